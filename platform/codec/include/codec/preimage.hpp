#pragma once
// Domain-tagged preimages: the byte strings that are hashed or signed to name a record.
// Layout: the ASCII tag bytes (no terminator, no length), a 16-bit little-endian format version,
// then the fields, integers little-endian and fixed-size values raw.

#include <codec/codec.hpp>

#include <cstdint>
#include <string_view>

namespace codec {

class Preimagen {
 public:
  explicit Preimagen(std::string_view etiqueta, std::uint16_t version = 1) {
    raw(ByteView(reinterpret_cast<const std::uint8_t*>(etiqueta.data()), etiqueta.size()));
    u16(version);
  }

  Preimagen& u8(std::uint8_t v) { return le(v); }
  Preimagen& u16(std::uint16_t v) { return le(v); }
  Preimagen& u32(std::uint32_t v) { return le(v); }
  Preimagen& u64(std::uint64_t v) { return le(v); }
  Preimagen& i64(std::int64_t v) { return le(static_cast<std::uint64_t>(v)); }
  // Fixed-size values (32-byte digests and keys, signatures) go in raw.
  Preimagen& raw(ByteView b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }

  const Bytes& bytes() const& noexcept { return bytes_; }
  Bytes bytes() && noexcept { return std::move(bytes_); }

 private:
  template <class T>
  Preimagen& le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }

  Bytes bytes_;
};

}  // namespace codec
