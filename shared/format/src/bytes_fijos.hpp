#pragma once
// Fixed-width numbers at fixed places: the byte layouts of signing messages (little-endian) and of
// the bridge's headers (big-endian).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "codec/codec.hpp"

namespace formato::detalle {

template <class T>
void poner_le(std::uint8_t* p, T v) noexcept {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class T>
void poner_be(std::uint8_t* p, T v) noexcept {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
}

template <class T>
T leer_be(const std::uint8_t* p) noexcept {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | p[i]);
  return v;
}

// Whether a text's length can be written as a 32-bit number.
inline bool cabe_en_32_bits(std::string_view t) noexcept {
  return t.size() <= std::numeric_limits<std::uint32_t>::max();
}

inline codec::ByteView bytes_de(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A signing message built by concatenation: fixed-width little-endian numbers and raw values,
// reserved once at its final length.
class Mensaje {
 public:
  explicit Mensaje(std::size_t longitud) { bytes_.reserve(longitud); }
  // A domain-tagged message starts with its ASCII tag and the version byte 1.
  Mensaje(std::string_view etiqueta, std::size_t longitud) : Mensaje(longitud) {
    raw(bytes_de(etiqueta));
    u8(1);
  }

  Mensaje& u8(std::uint8_t v) { return le(v); }
  Mensaje& u32(std::uint32_t v) { return le(v); }
  Mensaje& u64(std::uint64_t v) { return le(v); }
  // A text behind its 32-bit length; the caller has checked that the length fits.
  Mensaje& texto(std::string_view t) {
    return u32(static_cast<std::uint32_t>(t.size())).raw(bytes_de(t));
  }
  // The presence byte, then the number when there is one.
  Mensaje& opcional(std::optional<std::uint64_t> v) {
    u8(v ? 1 : 0);
    if (v) u64(*v);
    return *this;
  }
  Mensaje& raw(codec::ByteView b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  codec::Bytes fin() noexcept { return std::move(bytes_); }

 private:
  template <class T>
  Mensaje& le(T v) {
    const std::size_t n = bytes_.size();
    bytes_.resize(n + sizeof(T));
    poner_le(bytes_.data() + n, v);
    return *this;
  }

  codec::Bytes bytes_;
};

}  // namespace formato::detalle
