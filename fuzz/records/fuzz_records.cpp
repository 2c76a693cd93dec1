// Feeds arbitrary bytes to every decoder of the platform's object records, signed records, content
// graph and assistant messages, which must round-trip whatever they accept.
#include "format/cable_asistente.hpp"
#include "format/firma_registros.hpp"
#include "format/grafo.hpp"
#include "format/tipos.hpp"
#include "fuzz/ida_y_vuelta.hpp"

using fuzz::comprobar;
using fuzz::ida_y_vuelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView entrada(data, size);
  ida_y_vuelta<tipos::Objeto>(entrada);
  ida_y_vuelta<tipos::SuperBloque>(entrada);
  ida_y_vuelta<tipos::Manifiesto>(entrada);
  ida_y_vuelta<tipos::ManifiestoFirmado>(entrada);
  ida_y_vuelta<tipos::Canal>(entrada);
  ida_y_vuelta<tipos::Configuracion>(entrada);
  ida_y_vuelta<firma::ConcesionCapacidad>(entrada);
  ida_y_vuelta<firma::CuadernoFirmado>(entrada);
  ida_y_vuelta<firma::OverlayRevocacion>(entrada);
  ida_y_vuelta<grafo::Arbol>(entrada);
  ida_y_vuelta<grafo::ValorConflictuado>(entrada);
  // An assistant's factor may be a NaN, which equals nothing: compared as bytes.
  ida_y_vuelta<cable::MensajeAsistente, false>(entrada);

  if (auto arbol = grafo::Arbol::deserializar(entrada)) {
    // Every entry becomes one link, and the object's data is again a tree of the same entries.
    const std::size_t n = arbol->entradas.size();
    auto objeto = grafo::objeto_arbol(std::move(arbol->entradas));
    comprobar(objeto.has_value() && objeto->enlaces.size() == n);
    auto de_nuevo = grafo::Arbol::deserializar(objeto->datos);
    comprobar(de_nuevo.has_value() && de_nuevo->entradas.size() == n);
  }
  if (auto valor = grafo::ValorConflictuado::deserializar(entrada)) {
    auto objeto = grafo::objeto_conflicto(*valor);
    comprobar(objeto.has_value() &&
              objeto->enlaces.size() <= valor->lados.size() + valor->bases.size());
  }
  if (auto celdas = grafo::deserializar_celdas(entrada)) {
    auto bytes = grafo::serializar_celdas(*celdas);
    comprobar(bytes.has_value() && grafo::deserializar_celdas(*bytes) == *celdas);
  }
  return 0;
}
