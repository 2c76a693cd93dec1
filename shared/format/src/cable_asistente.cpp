/*
 * MensajeAsistente goes to and from bytes through the generic codec, which adds no rule of its
 * own.
 */
#include "format/cable_asistente.hpp"

namespace cable {

codec::Result<codec::Bytes> MensajeAsistente::serializar() const { return codec::encode(*this); }

codec::Result<MensajeAsistente> MensajeAsistente::deserializar(codec::ByteView entrada) {
  return codec::decode<MensajeAsistente>(entrada);
}

}  // namespace cable
