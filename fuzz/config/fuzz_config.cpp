// Arbitrary text through the configuration reader and the recording-clock reader: neither may
// crash, hang or throw, and whatever they accept must survive being written and read back.
#include <cstdlib>
#include <string_view>

#include "druv-config/config.hpp"
#include "druv-config/json.hpp"
#include "druv-config/reloj.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto config = druv_config::DruvConfig::from_text(text)) {
    auto written = druv_config::json_bonito(config->to_json());
    if (!written) std::abort();
    auto again = druv_config::DruvConfig::from_text(*written);
    if (!again || !druv_config::json_igual(again->to_json(), config->to_json())) std::abort();
  }

  const auto reloj = druv_config::reloj::leer_texto_del_reloj(text);
  if (auto written = druv_config::reloj::texto_del_reloj(reloj)) {
    const auto again = druv_config::reloj::leer_texto_del_reloj(*written);
    auto rewritten = druv_config::reloj::texto_del_reloj(again);
    if (!rewritten || *rewritten != *written) std::abort();
  }
  return 0;
}
