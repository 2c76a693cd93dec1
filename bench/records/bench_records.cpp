// Throughput of the record coders and of the bridge framing: a manifest of 1,000 applications
// encoded and decoded, and an 89,000-byte message split into its 64 fragments and reassembled.
// Targets: manifest decoding at least 300 MB/s, reassembly at least 1 GB/s.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/timing.hpp"
#include "format/cable_puente.hpp"
#include "format/tipos.hpp"

namespace {

constexpr int REPETICIONES = 201;
// Runs per timed sample, so that one sample is long enough to measure.
constexpr int VUELTAS_MANIFIESTO = 20;
constexpr int VUELTAS_PUENTE = 200;
constexpr std::size_t BYTES_MENSAJE = 89000;

tipos::Manifiesto manifiesto() {
  tipos::Manifiesto m;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    tipos::EntradaApp e;
    e.texto = "org.plataforma.aplicacion-" + std::to_string(i);
    e.hash.fill(static_cast<std::uint8_t>(i));
    e.valor_1 = i;
    e.valor_2 = i * 7;
    e.valor_3 = 1u << (i % 32);
    e.valor_4 = 3;
    e.valor_5 = i * 1000;
    e.valor_6 = 0;
    if (i % 2) e.hash_x = e.hash;
    e.valor_7 = 70000 + i;
    if (i % 3) e.hash_y = e.hash;
    m.entradas.push_back(std::move(e));
  }
  m.hash_a = m.entradas[0].hash;
  return m;
}

double mb_por_s(std::size_t bytes, int vueltas, double ms) {
  return static_cast<double>(bytes) * vueltas / (ms / 1000.0) / 1e6;
}

void exigir(bool ok, const char* que) {
  if (!ok) {
    std::fprintf(stderr, "bench_records: %s failed\n", que);
    std::exit(1);
  }
}

}  // namespace

int main() {
  const tipos::Manifiesto m = manifiesto();
  auto codificado = m.serializar();
  exigir(codificado.has_value(), "encoding the manifest");
  const std::size_t bytes_manifiesto = codificado->size();

  // Each result replaces the one before, as a program holding the current manifest would do, so
  // that the allocator reuses the previous one's memory instead of returning it to the kernel.
  std::size_t total = 0;
  codec::Bytes salida;
  const double codificar = bench::median_ms(REPETICIONES, [&] {
    for (int i = 0; i < VUELTAS_MANIFIESTO; ++i) salida = *m.serializar();
  });
  tipos::Manifiesto leido;
  const double decodificar = bench::median_ms(REPETICIONES, [&] {
    for (int i = 0; i < VUELTAS_MANIFIESTO; ++i)
      leido = *tipos::Manifiesto::deserializar(*codificado);
  });
  total += salida.size() + leido.entradas.size();
  exigir(tipos::Manifiesto::deserializar(*codificado) == m, "decoding the manifest");

  codec::Bytes mensaje(BYTES_MENSAJE);
  for (std::size_t i = 0; i < mensaje.size(); ++i) mensaje[i] = static_cast<std::uint8_t>(i * 31);
  auto fragmentos = cable::trocear_puente(1, 42, mensaje);
  exigir(fragmentos && fragmentos->size() == 64, "splitting the message");
  codec::Bytes destino(BYTES_MENSAJE);

  const double trocear = bench::median_ms(REPETICIONES, [&] {
    for (int i = 0; i < VUELTAS_PUENTE; ++i) total += cable::trocear_puente(1, 42, mensaje)->size();
  });
  const double reensamblar = bench::median_ms(REPETICIONES, [&] {
    for (int i = 0; i < VUELTAS_PUENTE; ++i) {
      cable::ArmadorPuente armador;
      for (const codec::Bytes& f : *fragmentos) total += armador.absorber(f, destino).longitud;
    }
  });
  const double ida_y_vuelta = bench::median_ms(REPETICIONES, [&] {
    for (int i = 0; i < VUELTAS_PUENTE; ++i) {
      cable::ArmadorPuente armador;
      const auto trozos = cable::trocear_puente(1, 42, mensaje);
      for (const codec::Bytes& f : *trozos) total += armador.absorber(f, destino).longitud;
    }
  });
  exigir(destino == mensaje, "reassembling the message");

  std::printf("manifest_1000_bytes: %zu bytes\n", bytes_manifiesto);
  std::printf("manifest_1000_encode: %.1f MB/s\n",
              mb_por_s(bytes_manifiesto, VUELTAS_MANIFIESTO, codificar));
  std::printf("manifest_1000_decode: %.1f MB/s\n",
              mb_por_s(bytes_manifiesto, VUELTAS_MANIFIESTO, decodificar));
  std::printf("bridge_split_89000: %.1f MB/s\n", mb_por_s(BYTES_MENSAJE, VUELTAS_PUENTE, trocear));
  std::printf("bridge_reassemble_89000: %.1f MB/s\n",
              mb_por_s(BYTES_MENSAJE, VUELTAS_PUENTE, reensamblar));
  std::printf("bridge_split_reassemble_89000: %.1f MB/s\n",
              mb_por_s(BYTES_MENSAJE, VUELTAS_PUENTE, ida_y_vuelta));
  // Keeps the work above from being optimised away.
  if (total == 0) std::puts("");
  return 0;
}
