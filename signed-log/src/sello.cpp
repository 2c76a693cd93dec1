/*
 * Defines a seal's signed message, its digest and its codec encoding. The message covers every
 * field except the signature, in a fixed order, and hash() of one seal is what the next epoch's
 * seal must carry as previo.
 */
#include <signed-log/sello.hpp>

#include <codec/preimage.hpp>

namespace signed_log {

Bytes SelloEpoca::mensaje() const {
    return codec::Preimagen(ETIQUETA_SELLO, 1)
        .u64(epoca)
        .u64(gastado)
        .raw(cabeza)
        .u64(longitud)
        .raw(previo)
        .raw(clave)
        .bytes();
}

Digest SelloEpoca::hash() const { return ::cable::hash(mensaje()); }

void SelloEpoca::codificar(Bytes& salida) const { codec::encode_into(salida, *this); }

codec::Resultado<std::pair<SelloEpoca, codec::ByteView>> SelloEpoca::decodificar(codec::ByteView entrada) {
    return codec::decode_prefix<SelloEpoca>(entrada);
}

}  // namespace signed_log
