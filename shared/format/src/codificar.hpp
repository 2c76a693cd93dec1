#pragma once
// The one way the records of this library are turned into bytes and back: the compact encoding,
// with every failure folded into the error the record reports (`fallo`).

#include <expected>
#include <new>

#include "codec/codec.hpp"
#include "format/error_registro.hpp"

namespace formato::detalle {

// The writer itself cannot fail: running out of memory is the only way encoding fails, and it is
// reported as the record's error instead of escaping the library.
template <class E, class Escribir>
std::expected<codec::Bytes, E> codificar_con(const E& fallo, Escribir&& escribir) noexcept {
  try {
    codec::Bytes out;
    codec::Writer w(out);
    escribir(w);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(fallo);
  }
}

template <class T, class E>
std::expected<codec::Bytes, E> codificar(const T& registro, const E& fallo) noexcept {
  return codificar_con(fallo, [&](codec::Writer& w) { w.put(registro); });
}

// Reads one record from the front of `entrada`; what follows it is ignored.
template <class T, class E>
std::expected<T, E> decodificar(codec::ByteView entrada, const E& fallo) noexcept {
  try {
    codec::Reader r(entrada);
    std::expected<T, E> out{std::in_place};
    r.get(*out);
    if (!r.ok()) out = std::unexpected(fallo);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(fallo);
  }
}

// The same for records that report one of their fixed texts.
template <class T>
ResultadoRegistro<codec::Bytes> serializar(const T& registro, std::string_view fallo) noexcept {
  return codificar(registro, ErrorRegistro{fallo});
}

template <class T>
ResultadoRegistro<T> deserializar(codec::ByteView entrada, std::string_view fallo) noexcept {
  return decodificar<T>(entrada, ErrorRegistro{fallo});
}

}  // namespace formato::detalle
