// Appends and verifies a log of 10,000 entries with 64-byte payloads, and compares verification
// with 10,000 bare libsodium verifications of 32-byte messages (the entry digests' size), which is
// the floor: everything above it is hashing and bookkeeping.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/timing.hpp"
#include "signed-log/log.hpp"

namespace {

constexpr int ENTRADAS = 10'000;
constexpr int REPETICIONES = 7;

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  signed_log::Semilla semilla{};
  semilla.fill(0x5a);

  std::vector<codec::Bytes> payloads(ENTRADAS, codec::Bytes(64));
  for (int i = 0; i < ENTRADAS; ++i)
    for (int k = 0; k < 64; ++k) payloads[i][k] = static_cast<std::uint8_t>(i * 31 + k);

  signed_log::LogFirmado log;
  const double anexar = bench::median_ms(REPETICIONES, [&] {
    auto w = signed_log::Escritor::desde_semilla(semilla);
    for (const auto& p : payloads) w.anexar(p);
    log = w.log();
  });

  bool ok = true;
  const double verificar =
      bench::median_ms(REPETICIONES, [&] { ok = ok && log.verificar().has_value(); });
  if (!ok) {
    std::fputs("verification failed\n", stderr);
    return 1;
  }

  std::vector<signed_log::Digest> digests;
  for (const auto& e : log.entradas) digests.push_back(e.hash());
  const double sodio = bench::median_ms(REPETICIONES, [&] {
    for (std::size_t i = 0; i < digests.size(); ++i)
      ok = ok && crypto_sign_verify_detached(log.entradas[i].firma.data(), digests[i].data(),
                                             digests[i].size(), log.clave.data()) == 0;
  });
  if (!ok) return 1;

  std::printf("signed_log_append_10000: %.2f ms\n", anexar);
  std::printf("signed_log_verify_10000: %.2f ms\n", verificar);
  std::printf("sodium_verify_10000: %.2f ms\n", sodio);
  std::printf("verify_over_sodium: %.3f ratio\n", verificar / sodio);
  return 0;
}
