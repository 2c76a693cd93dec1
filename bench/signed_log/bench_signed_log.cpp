// Appends and verifies a log of 10,000 entries with 64-byte payloads, and compares verification
// with 10,000 bare libsodium verifications of 32-byte messages (the entry digests' size), which is
// the floor: everything above it is hashing and bookkeeping.
#include <signed-log/log.hpp>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int ENTRADAS = 10'000;
constexpr int REPETICIONES = 7;

template <class F>
double mediana_ms(F&& f) {
    std::vector<double> t;
    for (int i = 0; i < REPETICIONES; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        const auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    signed_log::Semilla semilla{};
    semilla.fill(0x5a);

    std::vector<codec::Bytes> payloads(ENTRADAS, codec::Bytes(64));
    for (int i = 0; i < ENTRADAS; ++i)
        for (int k = 0; k < 64; ++k) payloads[i][k] = static_cast<std::uint8_t>(i * 31 + k);

    signed_log::LogFirmado log;
    const double anexar = mediana_ms([&] {
        auto w = signed_log::Escritor::desde_semilla(semilla);
        for (const auto& p : payloads) w.anexar(p);
        log = w.log();
    });

    bool ok = true;
    const double verificar = mediana_ms([&] { ok = ok && log.verificar().has_value(); });
    if (!ok) {
        std::fputs("verification failed\n", stderr);
        return 1;
    }

    std::vector<signed_log::Digest> digests;
    for (const auto& e : log.entradas) digests.push_back(e.hash());
    const double sodio = mediana_ms([&] {
        for (std::size_t i = 0; i < digests.size(); ++i)
            ok = ok && crypto_sign_verify_detached(log.entradas[i].firma.data(), digests[i].data(), digests[i].size(),
                                                   log.clave.data()) == 0;
    });
    if (!ok) return 1;

    std::printf("signed_log_append_10000: %.2f ms\n", anexar);
    std::printf("signed_log_verify_10000: %.2f ms\n", verificar);
    std::printf("sodium_verify_10000: %.2f ms\n", sodio);
    std::printf("verify_over_sodium: %.3f ratio\n", verificar / sodio);
    return 0;
}
