// Feeds arbitrary bytes to the bridge framing. The input is read as a destination size and a run
// of length-prefixed packets for one reassembler, whose writes must stay inside the destination;
// the whole input is also parsed as a request and a response, which must write back to exactly
// the input, and split into fragments, which must reassemble to it.
#include <cstdlib>
#include <cstring>

#include "format/cable_puente.hpp"

namespace {

void comprobar(bool ok) {
  if (!ok) std::abort();
}

std::uint16_t u16(codec::ByteView& resto) {
  if (resto.size() < 2) {
    resto = {};
    return 0;
  }
  const auto v = static_cast<std::uint16_t>(resto[0] << 8 | resto[1]);
  resto = resto.subspan(2);
  return v;
}

void reensamblar(codec::ByteView entrada) {
  codec::ByteView resto = entrada;
  // Small destinations, so that overflows are met as often as completions.
  codec::Bytes destino(u16(resto) % 4096);
  cable::ArmadorPuente armador;
  while (!resto.empty()) {
    const std::size_t n = std::min<std::size_t>(u16(resto), resto.size());
    const codec::ByteView paquete = resto.first(n);
    resto = resto.subspan(n);
    const cable::Absorcion a = armador.absorber(paquete, destino);
    comprobar(armador.escrito <= destino.size());
    if (a.caso == cable::Absorcion::Caso::Completa)
      comprobar(!armador.activo && a.longitud <= destino.size() && a.tipo >= 1 && a.tipo <= 3);
  }
}

void leer_y_escribir(codec::ByteView entrada) {
  codec::Bytes buffer(entrada.size());
  if (auto s = cable::leer_solicitud_puente(entrada)) {
    comprobar(s->metodo >= 1 && s->metodo <= 5);
    comprobar(cable::escribir_solicitud_puente(buffer, *s) == entrada.size());
    comprobar(std::equal(buffer.begin(), buffer.end(), entrada.begin()));
  }
  if (auto r = cable::leer_respuesta_puente(entrada)) {
    comprobar(cable::escribir_respuesta_puente(buffer, *r) == entrada.size());
    comprobar(std::equal(buffer.begin(), buffer.end(), entrada.begin()));
  }
}

void trocear(codec::ByteView entrada) {
  auto fragmentos = cable::trocear_puente(2, 0x0102030405060708, entrada);
  comprobar(fragmentos.has_value());
  codec::Bytes destino(entrada.size());
  cable::ArmadorPuente armador;
  cable::Absorcion ultima;
  for (const codec::Bytes& f : *fragmentos) ultima = armador.absorber(f, destino);
  comprobar(ultima.caso == cable::Absorcion::Caso::Completa && ultima.longitud == entrada.size());
  comprobar(destino == codec::Bytes(entrada.begin(), entrada.end()));

  auto registro = cable::componer_registro(entrada);
  comprobar(registro.has_value() && registro->size() % cable::BLOQUE_REGISTRO == 0 &&
            registro->size() >= entrada.size() + 4 &&
            std::equal(entrada.begin(), entrada.end(), registro->begin() + 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView entrada(data, size);
  reensamblar(entrada);
  leer_y_escribir(entrada);
  trocear(entrada);
  return 0;
}
