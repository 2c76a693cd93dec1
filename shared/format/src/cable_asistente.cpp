#include <format/cable_asistente.hpp>

namespace cable {

codec::Resultado<codec::Bytes> MensajeAsistente::serializar() const { return codec::encode(*this); }

codec::Resultado<MensajeAsistente> MensajeAsistente::deserializar(codec::ByteView entrada) {
  return codec::decode<MensajeAsistente>(entrada);
}

}  // namespace cable
