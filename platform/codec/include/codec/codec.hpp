#pragma once
// The compact record encoding shared by every stored and signed record.
//
// Fields are written in declaration order with no names or framing. Unsigned integers wider than
// 8 bits are little-endian base-128 varints (signed ones zig-zag first); 8-bit integers, bools and
// fixed byte arrays are raw; optionals carry a 0/1 tag byte; byte strings, texts, sequences and
// maps carry a varint count; maps are written in ascending key order; variants are a varint case
// index followed by the case's fields; 32-bit floats are their four little-endian bytes.
//
// A record is declared once, by a member template that names its fields to a visitor:
//
//     struct Point {
//         std::uint16_t x, y;
//         template <class V> void fields(V& v) { v(x, y); }
//     };
//
// and the same declaration drives both `Writer` and `Reader`, so the two directions cannot drift.
// Types whose encoding is not a plain field list provide `encode_field(Writer&, const T&)` and
// `decode_field(Reader&, T&)` found by argument-dependent lookup. Enumerations are encoded as a
// case index and declare their number of cases with `constexpr std::uint32_t variant_count(E)`.
//
// Reading is total: every byte string yields a value or an `Error`, and a declared count never
// makes the reader reserve more than a small fixed amount ahead of the elements it has read.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "unicode/utf8.hpp"

namespace codec {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct Error {
  // Why a byte string did not decode.
  enum class Kind : std::uint8_t {
    EndOfData,           // the input ends before the record is complete
    UnterminatedVarint,  // a varint runs past its last allowed byte or beyond its width
    InvalidBool,         // a boolean byte other than 0 or 1
    InvalidOptionalTag,  // an optional value's tag byte other than 0 or 1
    InvalidUtf8,         // a text that is not valid UTF-8
    UnknownVariant,      // a case index that names no case of its type
  };

  Kind kind;
  // One line saying what went wrong, e.g. "Hit the end of buffer, expected more data".
  std::string_view display() const noexcept;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Varint limits per width: the number of bytes allowed and the largest value of the last one.
struct Width {
  int max_bytes;
  std::uint8_t last_max;
};
inline constexpr Width WIDTH_16{3, 0x03};
inline constexpr Width WIDTH_32{5, 0x0f};
inline constexpr Width WIDTH_64{10, 0x01};

// Elements a sequence decoder reserves ahead of what it has actually read: the declared count, as
// long as that takes no more than RESERVE_PER_BYTE bytes of memory per input byte left (and at
// least MIN_RESERVE elements), so that memory stays proportional to the input.
inline constexpr std::size_t MIN_RESERVE = 64;
inline constexpr std::size_t RESERVE_PER_BYTE = 8;

class Writer;
class Reader;

template <class T>
concept Record = requires(T& t, Writer& w, Reader& r) {
  t.fields(w);
  t.fields(r);
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires(T e) {
  { variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

template <class T>
concept CustomEncoding = requires(Writer& w, Reader& r, const T& c, T& m) {
  encode_field(w, c);
  decode_field(r, m);
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class K, class C, class A>
struct is_set<std::set<K, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
inline constexpr bool always_false = false;

// Appends encodings to a byte buffer. Writing cannot fail.
class Writer {
 public:
  explicit Writer(Bytes& out) noexcept : out_(out) {}

  template <class... T>
  void operator()(const T&... fields) {
    (put(fields), ...);
  }

  void varint(std::uint64_t v);
  void raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void byte(std::uint8_t b) { out_.push_back(b); }
  // A varint count followed by the bytes.
  void bytes(ByteView b) {
    varint(b.size());
    raw(b);
  }

  template <class T>
  void put(const T& x);

  Bytes& output() noexcept { return out_; }

 private:
  template <class T>
  void put_fixed_le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  Bytes& out_;
};

// Reads encodings from the front of a byte view. The first failure is kept and every later read
// is a no-op that leaves its target value-initialised, so a record decoder can read all its fields
// and check `ok()` once.
class Reader {
 public:
  explicit Reader(ByteView in) noexcept : in_(in) {}

  template <class... T>
  void operator()(T&... fields) {
    (get(fields), ...);
  }

  // A varint within the given width; nullopt (and the reader failed) on error.
  std::optional<std::uint64_t> varint(Width width);
  std::optional<std::uint8_t> byte();
  // The next n bytes; fails with the end-of-input error when fewer remain.
  std::optional<ByteView> take(std::size_t n);
  // A varint count (64-bit width) that cannot exceed the bytes left, each element taking at least
  // one.
  std::optional<std::size_t> count();

  template <class T>
  void get(T& x);

  bool ok() const noexcept { return !error_.has_value(); }
  const std::optional<Error>& error() const noexcept { return error_; }
  void fail(Error::Kind f) noexcept {
    if (!error_) error_ = Error{f};
  }
  // What is left after what has been read.
  ByteView rest() const noexcept { return in_.subspan(pos_); }
  std::size_t remaining() const noexcept { return in_.size() - pos_; }

 private:
  ByteView in_;
  std::size_t pos_ = 0;
  std::optional<Error> error_;
};

template <class T>
void Writer::put(const T& x) {
  if constexpr (CustomEncoding<T>) {
    encode_field(*this, x);
  } else if constexpr (Record<T>) {
    // `fields` names the fields as non-const lvalues so one declaration serves both directions;
    // the writer only reads them.
    const_cast<T&>(x).fields(*this);
  } else if constexpr (std::is_same_v<T, bool>) {
    out_.push_back(x ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
    out_.push_back(static_cast<std::uint8_t>(x));
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    varint(x);
  } else if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
                       std::is_same_v<T, std::int64_t>) {
    using U = std::make_unsigned_t<T>;
    const U u = static_cast<U>(x);
    const U zz = static_cast<U>((u << 1) ^ (x < 0 ? static_cast<U>(~U{0}) : U{0}));
    varint(zz);
  } else if constexpr (std::is_same_v<T, float>) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    put_fixed_le(bits);
  } else if constexpr (std::is_same_v<T, double>) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    put_fixed_le(bits);
  } else if constexpr (Enumeration<T>) {
    varint(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(x)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    bytes(ByteView(reinterpret_cast<const std::uint8_t*>(x.data()), x.size()));
  } else if constexpr (is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      raw(x);
    } else {
      for (const auto& e : x) put(e);
    }
  } else if constexpr (is_vector<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      bytes(x);
    } else {
      varint(x.size());
      // Spelled with the element type so that std::vector<bool>'s proxies convert to bool.
      for (const typename T::value_type& e : x) put(e);
    }
  } else if constexpr (is_optional<T>::value) {
    out_.push_back(x.has_value() ? 1 : 0);
    if (x) put(*x);
  } else if constexpr (is_map<T>::value) {
    varint(x.size());
    for (const auto& [k, v] : x) {
      put(k);
      put(v);
    }
  } else if constexpr (is_set<T>::value) {
    varint(x.size());
    for (const auto& k : x) put(k);
  } else if constexpr (is_pair<T>::value) {
    put(x.first);
    put(x.second);
  } else if constexpr (is_variant<T>::value) {
    varint(x.index());
    std::visit([&](const auto& alt) { put(alt); }, x);
  } else {
    static_assert(always_false<T>, "no compact encoding for this type");
  }
}

namespace detail {
template <class V, std::size_t I = 0>
void decode_alternative(Reader& r, V& out, std::size_t index) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      std::variant_alternative_t<I, V> alt{};
      r.get(alt);
      out = std::move(alt);
    } else {
      decode_alternative<V, I + 1>(r, out, index);
    }
  }
}
}  // namespace detail

template <class T>
void Reader::get(T& x) {
  if (!ok()) return;
  if constexpr (CustomEncoding<T>) {
    decode_field(*this, x);
  } else if constexpr (Record<T>) {
    x.fields(*this);
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = byte();
    if (!b) return;
    if (*b > 1) return fail(Error::Kind::InvalidBool);
    x = *b == 1;
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
    if (auto b = byte()) x = static_cast<T>(*b);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    if (auto v = varint(WIDTH_16)) x = static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (auto v = varint(WIDTH_32)) x = static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (auto v = varint(WIDTH_64)) x = *v;
  } else if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
                       std::is_same_v<T, std::int64_t>) {
    using U = std::make_unsigned_t<T>;
    constexpr Width width = sizeof(T) == 2 ? WIDTH_16 : sizeof(T) == 4 ? WIDTH_32 : WIDTH_64;
    if (auto v = varint(width)) {
      const U u = static_cast<U>(*v);
      x = static_cast<T>(static_cast<U>(u >> 1) ^ static_cast<U>(U{0} - (u & 1)));
    }
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    if (auto b = take(sizeof(T))) {
      U bits = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>((*b)[i]) << (8 * i);
      std::memcpy(&x, &bits, sizeof x);
    }
  } else if constexpr (Enumeration<T>) {
    auto v = varint(WIDTH_32);
    if (!v) return;
    if (*v >= variant_count(T{})) return fail(Error::Kind::UnknownVariant);
    x = static_cast<T>(static_cast<std::underlying_type_t<T>>(*v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto n = count();
    if (!n) return;
    auto b = take(*n);
    if (!b) return;
    if (!unicode::is_valid_utf8(*b)) return fail(Error::Kind::InvalidUtf8);
    x.assign(reinterpret_cast<const char*>(b->data()), b->size());
  } else if constexpr (is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      if (auto b = take(x.size())) std::memcpy(x.data(), b->data(), x.size());
    } else {
      for (auto& e : x) get(e);
    }
  } else if constexpr (is_vector<T>::value) {
    auto n = count();
    if (!n) return;
    x.clear();
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      // The count is bounded by the bytes left, so this reserves no more than the input holds.
      if (auto b = take(*n)) x.assign(b->begin(), b->end());
    } else {
      x.reserve(std::min(*n, std::max(MIN_RESERVE, RESERVE_PER_BYTE * remaining() /
                                                       sizeof(typename T::value_type))));
      for (std::size_t i = 0; i < *n && ok(); ++i) {
        typename T::value_type e{};
        get(e);
        if (ok()) x.push_back(std::move(e));
      }
    }
  } else if constexpr (is_optional<T>::value) {
    auto tag = byte();
    if (!tag) return;
    if (*tag > 1) return fail(Error::Kind::InvalidOptionalTag);
    if (*tag == 0) {
      x.reset();
    } else {
      typename T::value_type v{};
      get(v);
      if (ok()) x = std::move(v);
    }
  } else if constexpr (is_map<T>::value) {
    auto n = count();
    if (!n) return;
    x.clear();
    for (std::size_t i = 0; i < *n && ok(); ++i) {
      typename T::key_type k{};
      typename T::mapped_type v{};
      get(k);
      get(v);
      // A key that comes again replaces the earlier value.
      if (ok()) x.insert_or_assign(std::move(k), std::move(v));
    }
  } else if constexpr (is_set<T>::value) {
    auto n = count();
    if (!n) return;
    x.clear();
    for (std::size_t i = 0; i < *n && ok(); ++i) {
      typename T::key_type k{};
      get(k);
      if (ok()) x.insert(std::move(k));
    }
  } else if constexpr (is_pair<T>::value) {
    get(x.first);
    get(x.second);
  } else if constexpr (is_variant<T>::value) {
    auto v = varint(WIDTH_32);
    if (!v) return;
    if (*v >= std::variant_size_v<T>) return fail(Error::Kind::UnknownVariant);
    detail::decode_alternative(*this, x, static_cast<std::size_t>(*v));
  } else {
    static_assert(always_false<T>, "no compact encoding for this type");
  }
}

// The encoding of one value appended to `out`.
template <class T>
void encode_into(Bytes& out, const T& x) {
  Writer w(out);
  w.put(x);
}

// The encoding of one value.
template <class T>
Bytes encode(const T& x) {
  Bytes out;
  encode_into(out, x);
  return out;
}

// One value read from the front of `in`, with the bytes after it.
template <class T>
Result<std::pair<T, ByteView>> decode_prefix(ByteView in) {
  Reader r(in);
  T x{};
  r.get(x);
  if (!r.ok()) return std::unexpected(*r.error());
  return std::pair<T, ByteView>{std::move(x), r.rest()};
}

// One value read from the front of `in`; bytes after it are ignored. Reads straight into the
// result, so a record is never moved from one expected into another.
template <class T>
Result<T> decode(ByteView in) {
  Reader r(in);
  Result<T> out{std::in_place};
  r.get(*out);
  if (!r.ok()) out = std::unexpected(*r.error());
  return out;
}

}  // namespace codec
