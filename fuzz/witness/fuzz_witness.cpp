// Feeds arbitrary bytes to the witness service as a sequence of requests to one server, so that
// later requests meet the state earlier ones left. Each request that decodes must re-encode to
// itself, its response must survive the trip through bytes, and the same bytes are also tried as
// a witness export and as a published log.
#include <cstdlib>

#include "signed-log/cable.hpp"

namespace {

// Enough requests to publish, extend, fork and query within one input.
constexpr int MAX_PETICIONES = 16;

void comprobar(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codec::ByteView resto(data, size);
  cable::Servidor servidor;
  for (int i = 0; i < MAX_PETICIONES && !resto.empty(); ++i) {
    auto decodificada = codec::decode_prefix<cable::Peticion>(resto);
    if (!decodificada) {
      // The message decoder must agree with the record decoder it wraps.
      comprobar(!cable::Peticion::desde_bytes(resto).has_value());
      break;
    }
    auto [peticion, despues] = std::move(*decodificada);
    resto = despues;
    comprobar(cable::Peticion::desde_bytes(peticion.a_bytes()) == peticion);

    const cable::Respuesta r = servidor.atender(std::move(peticion));
    comprobar(cable::Respuesta::desde_bytes(r.a_bytes()) == r);
  }

  // Whatever the witness holds exports and imports back to the same witness.
  auto otra = cable::importar_testigo(cable::exportar_testigo(servidor.testigo));
  comprobar(otra.has_value() && *otra == servidor.testigo);

  if (auto t = cable::importar_testigo(codec::ByteView(data, size))) {
    comprobar(cable::importar_testigo(cable::exportar_testigo(*t)) == *t);
  }
  (void)cable::Respuesta::desde_bytes(codec::ByteView(data, size));
  return 0;
}
