// Feeds arbitrary bytes to the compact reader through records of every field kind and through the
// signed-log records. Whatever decodes must re-encode to bytes that decode to the same value.
#include <cstdlib>

#include "codec/codec.hpp"
#include "signed-log/log.hpp"

namespace {

enum class Tono : std::uint8_t { A, B, C };
constexpr std::uint32_t variant_count(Tono) { return 3; }

struct Vacio {
  template <class V>
  void fields(V&) {}
  friend bool operator==(const Vacio&, const Vacio&) = default;
};

struct Mezcla {
  bool b = false;
  std::int8_t i8 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  std::array<std::uint8_t, 3> fijo{};
  std::string texto;
  std::vector<std::uint16_t> lista;
  std::vector<bool> celdas;
  std::optional<std::string> quizas;
  std::map<std::uint32_t, codec::Bytes> mapa;
  std::variant<Vacio, std::uint16_t, std::string> caso;
  Tono tono = Tono::A;
  template <class V>
  void fields(V& v) {
    v(b, i8, u16, i32, u64, i64, fijo, texto, lista, celdas, quizas, mapa, caso, tono);
  }
  friend bool operator==(const Mezcla&, const Mezcla&) = default;
};

template <class T>
void ida_y_vuelta(codec::ByteView in) {
  auto r = codec::decode<T>(in);
  if (!r) return;
  auto again = codec::decode<T>(codec::encode(*r));
  if (!again || !(*again == *r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView in(data, size);
  ida_y_vuelta<Mezcla>(in);
  ida_y_vuelta<signed_log::LogFirmado>(in);
  ida_y_vuelta<signed_log::ForkProof>(in);
  if (auto log = codec::decode<signed_log::LogFirmado>(in)) (void)log->verificar();
  return 0;
}
