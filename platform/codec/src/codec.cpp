/*
 * Implements the codec's out-of-line pieces: the error texts, varint writing, and the Reader's
 * byte-level reads. The Reader methods share a read position and an error state. byte() and take()
 * return nullopt at once when ok() is false, and varint() and count() read through byte(). So
 * after the first failure, every later read yields nothing and the position stays where it was.
 */
#include "codec/codec.hpp"

namespace codec {

// A kind value outside the listed enumerators leaves the switch and gets the generic text.
std::string_view Error::display() const noexcept {
  switch (kind) {
    case Kind::EndOfData:
      return "Hit the end of buffer, expected more data";
    case Kind::UnterminatedVarint:
      return "Found a varint that didn't terminate";
    case Kind::InvalidBool:
      return "Found a bool that wasn't 0 or 1";
    case Kind::InvalidOptionalTag:
      return "Found an optional value whose tag byte wasn't 0 or 1";
    case Kind::InvalidUtf8:
      return "Tried to parse invalid utf-8";
    case Kind::UnknownVariant:
      return "Failed to decode the record: unknown variant index";
  }
  return "Failed to decode the record";
}

// Writes seven bits per byte, lowest group first, with the high bit set on every byte but the
// last. For example, 300 (0x12C) becomes 0xAC then 0x02.
void Writer::varint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

std::optional<std::uint8_t> Reader::byte() {
  if (!ok()) return std::nullopt;
  if (pos_ >= in_.size()) {
    fail(Error::Kind::EndOfData);
    return std::nullopt;
  }
  return in_[pos_++];
}

// Fails without consuming anything when fewer than n bytes remain. The view is a subspan of the
// input, so it is valid only while the input is.
std::optional<ByteView> Reader::take(std::size_t n) {
  if (!ok()) return std::nullopt;
  if (n > remaining()) {
    fail(Error::Kind::EndOfData);
    return std::nullopt;
  }
  ByteView out = in_.subspan(pos_, n);
  pos_ += n;
  return out;
}

// Reads at most width.max_bytes bytes and accepts non-minimal encodings. For a u16 the tests use
// three bytes: 0xff 0xff 0x03 gives 0x7f | 0x7f<<7 | 3<<14 = 65535.
std::optional<std::uint64_t> Reader::varint(Width width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width.max_bytes; ++i) {
    auto b = byte();
    if (!b) return std::nullopt;
    const bool last_allowed = i == width.max_bytes - 1;
    // A last allowed byte above last_max would carry a continuation bit or bits past the type. It
    // ends the loop before being merged, so it is reported as UnterminatedVarint, like running out
    // of allowed bytes.
    if (last_allowed && *b > width.last_max) break;
    value |= static_cast<std::uint64_t>(*b & 0x7f) << (7 * i);
    if ((*b & 0x80) == 0) return value;
  }
  fail(Error::Kind::UnterminatedVarint);
  return std::nullopt;
}

std::optional<std::size_t> Reader::count() {
  auto n = varint(WIDTH_64);
  if (!n) return std::nullopt;
  // Every element of every record takes at least one byte, so a count beyond the bytes left
  // cannot be satisfied; refusing it here also bounds every allocation by the input's size.
  if (*n > remaining()) {
    fail(Error::Kind::EndOfData);
    return std::nullopt;
  }
  // The cast cannot truncate, because *n was just checked against remaining().
  return static_cast<std::size_t>(*n);
}

}  // namespace codec
