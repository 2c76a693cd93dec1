/*
 * Epoch seals. mensaje lays the fields out in a fixed order behind ETIQUETA_SELLO, and hash hashes
 * exactly those bytes. codificar and decodificar are the ordinary codec form; the decoder returns
 * the seal together with the bytes left after it.
 */
#include "format/sello.hpp"

#include "codec/preimage.hpp"

namespace formato {

codec::Bytes SelloEpoca::mensaje() const {
  return codec::Preimage(ETIQUETA_SELLO, 1)
      .u64(epoca)
      .u64(gastado)
      .raw(cabeza)
      .u64(longitud)
      .raw(previo)
      .raw(clave)
      .bytes();
}

cable::Hash SelloEpoca::hash() const { return cable::hash(mensaje()); }

void SelloEpoca::codificar(codec::Bytes& salida) const { codec::encode_into(salida, *this); }

codec::Result<std::pair<SelloEpoca, codec::ByteView>> SelloEpoca::decodificar(
    codec::ByteView entrada) {
  return codec::decode_prefix<SelloEpoca>(entrada);
}

}  // namespace formato
