#pragma once
// Domain-tagged preimages: the byte strings that are hashed or signed to name a record.
// Layout: the ASCII tag bytes (no terminator, no length), a 16-bit little-endian format version,
// then the fields, integers little-endian and fixed-size values raw.

#include <cstdint>
#include <string_view>

#include "codec/codec.hpp"

namespace codec {

class Preimage {
 public:
  explicit Preimage(std::string_view tag, std::uint16_t version = 1) {
    raw(ByteView(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()));
    u16(version);
  }

  Preimage& u8(std::uint8_t v) { return le(v); }
  Preimage& u16(std::uint16_t v) { return le(v); }
  Preimage& u32(std::uint32_t v) { return le(v); }
  Preimage& u64(std::uint64_t v) { return le(v); }
  Preimage& i64(std::int64_t v) { return le(static_cast<std::uint64_t>(v)); }
  // Fixed-size values (32-byte digests and keys, signatures) go in raw.
  Preimage& raw(ByteView b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }

  const Bytes& bytes() const& noexcept { return bytes_; }
  Bytes bytes() && noexcept { return std::move(bytes_); }

 private:
  template <class T>
  Preimage& le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }

  Bytes bytes_;
};

}  // namespace codec
