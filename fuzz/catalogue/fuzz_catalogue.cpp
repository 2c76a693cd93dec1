// Arbitrary bytes as a catalogue file, a level, a sky, a star and an action payload. Whatever
// decodes must re-encode to bytes that decode to the same value; a small decoded sky with a level
// read after it is derived and evaluated, and the field's invariants must hold.
#include <cstdlib>

#include "catalogue/catalogo.hpp"
#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/evaluacion.hpp"
#include "tessaro-qerl-core/reglas.hpp"

namespace {

using namespace tessaro;

void exigir(bool ok) {
  if (!ok) std::abort();
}

void jugar(const Cielo& cielo, const Nivel& nivel, codec::ByteView acciones) {
  Estado estado;
  // Two bytes per action: the low bit picks select or deselect, the rest names a star.
  for (std::size_t i = 0; i + 1 < acciones.size() && i < 64; i += 2) {
    const auto estrella = static_cast<std::uint16_t>((acciones[i] >> 1) | (acciones[i + 1] << 7));
    const Accion a = (acciones[i] & 1) ? Accion::quitar(estrella) : Accion::poner(estrella);
    const Estado antes = estado;
    if (!estado.aplicar(cielo, nivel, a)) exigir(estado == antes);
  }
  exigir(estado.elegidas.size() <= nivel.par || estado.elegidas.empty());
  const Campo campo = derivar_campo(cielo, nivel, estado.elegidas);
  exigir(campo.flujo.size() == cielo.celdas() && campo.luz.size() == campo.flujo.size() &&
         campo.cauce.size() == campo.flujo.size());
  for (std::size_t i = 0; i < campo.flujo.size(); ++i) {
    if (campo.luz[i]) exigir(campo.flujo[i] == 0);
  }
  const Evaluacion e = evaluar(nivel, campo, static_cast<std::uint32_t>(estado.elegidas.size()));
  exigir(e.secas == e.aciertos + e.fuera && e.aciertos <= e.area && e.permille <= 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView in(data, size);

  if (auto c = Catalogo::decodificar(in)) {
    auto otra = Catalogo::decodificar(c->codificar());
    exigir(otra && *otra == *c);
    (void)c->verificar();
    for (const auto& [clave, valor] : c->objetos) {
      if (auto n = c->obtener_valor<Nivel>(clave)) (void)c->obtener_valor<Cielo>(n->cielo);
    }
  }
  if (auto n = Nivel::decodificar(in)) {
    exigir(Nivel::decodificar(n->codificar()) == n);
    (void)n->direccion();
  }
  if (auto e = Estrella::decodificar(in)) exigir(Estrella::decodificar(codec::encode(*e)) == e);
  if (auto a = Accion::decodificar(in)) exigir(Accion::decodificar(a->codificar()) == a);

  if (auto c = codec::decode_prefix<Cielo>(in)) {
    const Cielo& cielo = c->first;
    auto otro = Cielo::decodificar(cielo.codificar());
    exigir(otro.has_value() == (cielo.celdas() <= MAX_CELDAS));
    if (otro) exigir(*otro == cielo);
    // Derivation is linear in the cells; keep each run short.
    if (cielo.celdas() <= 4096) {
      if (auto n = codec::decode_prefix<Nivel>(c->second)) jugar(cielo, n->first, n->second);
    }
  }
  return 0;
}
