#pragma once
// One record read from the front of a byte view; bytes after it are ignored.

#include <codec/codec.hpp>

namespace tessaro::detalle {

// Reads straight into the result instead of going through codec::decode: moving a small record
// out of one expected into another trips g++ 12's maybe-uninitialized analysis under -Werror.
template <class T>
codec::Resultado<T> leer(codec::ByteView bytes) {
    codec::Reader r(bytes);
    codec::Resultado<T> salida{std::in_place};
    r.get(*salida);
    if (!r.ok()) salida = std::unexpected(*r.error());
    return salida;
}

}  // namespace tessaro::detalle
