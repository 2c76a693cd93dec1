// Feeds arbitrary bytes to the errand and grant decoders, which must round-trip whatever they
// accept and accept only bodies that pass their rules, and to the name patterns, split into a
// pattern and a name at the first zero byte.
#include <algorithm>

#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/recado.hpp"
#include "format/unidad.hpp"
#include "fuzz/ida_y_vuelta.hpp"

using fuzz::comprobar;
using fuzz::ida_y_vuelta;

namespace {

// Splits the input at its first zero byte: the bytes before it are the pattern and those after it
// the name, so "a.*\0a.b" gives pattern "a.*" and name "a.b"; with no zero byte the whole input is
// the pattern and the name is empty.
void patrones(codec::ByteView entrada) {
  const auto cero = std::find(entrada.begin(), entrada.end(), std::uint8_t{0});
  const std::string_view patron(reinterpret_cast<const char*>(entrada.data()),
                                static_cast<std::size_t>(cero - entrada.begin()));
  const std::string_view nombre =
      cero == entrada.end() ? std::string_view()
                            : std::string_view(reinterpret_cast<const char*>(&*cero) + 1,
                                               static_cast<std::size_t>(entrada.end() - cero - 1));
  const bool cubre = concesion_tejido::patron_cubre(patron, nombre);
  if (patron == "*") comprobar(cubre);
  // A covering ".*" pattern needs a name at least as long as itself that starts with everything up
  // to the star: "a.*" covers "a.b" (3 + 1 > 3, prefix "a."), but not "a." (2 + 1 > 3 fails).
  if (patron.ends_with(".*") && cubre)
    comprobar(nombre.size() + 1 > patron.size() &&
              nombre.starts_with(patron.substr(0, patron.size() - 1)));
  // Any other pattern, including one with a star elsewhere, covers only the identical name.
  if (patron != "*" && !patron.ends_with(".*")) comprobar(cubre == (patron == nombre));
  // A well-formed pattern holds no star outside its ending.
  if (concesion_tejido::patron_bien_formado(patron) && patron != "*")
    comprobar(patron.substr(0, patron.size() - 1).find('*') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const codec::ByteView entrada(data, size);
  // Every decoder is round-tripped first; the rule checks below then decode the same bytes again.
  ida_y_vuelta<recado::Recado>(entrada);
  ida_y_vuelta<concesion_tejido::ConcesionTejido>(entrada);
  ida_y_vuelta<agente::ConcesionAgente>(entrada);
  ida_y_vuelta<unidad::ConcesionUnidad>(entrada);

  // Decoding must already enforce the body's rules, so no accepted body may fail its own
  // validation.
  if (auto r = recado::Recado::deserializar(entrada)) comprobar(r->cuerpo.validar().has_value());
  if (auto c = concesion_tejido::ConcesionTejido::deserializar(entrada)) {
    comprobar(c->cuerpo.validar().has_value());
    // An accepted fabric grant must refuse the name "x.y" for its own key at its own `hasta`.
    comprobar(!c->cuerpo.permite(c->cuerpo.clave, "x.y", c->cuerpo.hasta));
  }
  if (auto a = agente::ConcesionAgente::deserializar(entrada)) {
    // Asked for its own agent name at its `desde`, a grant concedes exactly its permissions masked
    // to PERMISOS_DEFINIDOS, unless it has a `hasta` that is not after `desde`.
    comprobar(a->concede(a->nombre_agente, a->desde) ==
                  (a->permisos & agente::PERMISOS_DEFINIDOS) ||
              (a->hasta && *a->hasta <= a->desde));
    auto m = a->mensaje();
    // The message is 42 fixed bytes plus the name and text, plus 8 with a `hasta`: a 5-byte name
    // and 10-byte text with `hasta` give 65.
    comprobar(m &&
              m->size() == 42 + a->nombre_agente.size() + a->texto.size() + (a->hasta ? 8 : 0));
  }
  if (auto u = unidad::ConcesionUnidad::deserializar(entrada)) {
    auto m = u->mensaje();
    // Same layout with 37 fixed bytes: a 4-byte unit name without `hasta` gives 41.
    comprobar(m && m->size() == 37 + u->nombre_unidad.size() + (u->hasta ? 8 : 0));
  }
  patrones(entrada);
  return 0;
}
