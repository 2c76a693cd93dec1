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
//     struct Punto {
//         std::uint16_t x, y;
//         template <class V> void campos(V& v) { v(x, y); }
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

#include <unicode/utf8.hpp>

namespace codec {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Why a byte string did not decode.
enum class Fallo : std::uint8_t {
  FinDeDatos,           // the input ends before the record is complete
  VarintSinFin,         // a varint runs past its last allowed byte or beyond its width
  BoolInvalido,         // a boolean byte other than 0 or 1
  EtiquetaOpcional,     // an optional value's tag byte other than 0 or 1
  Utf8Invalido,         // a text that is not valid UTF-8
  VarianteDesconocida,  // a case index that names no case of its type
};

struct Error {
  Fallo fallo;
  // One line saying what went wrong, e.g. "Hit the end of buffer, expected more data".
  std::string_view display() const noexcept;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Resultado = std::expected<T, Error>;

// Varint limits per width: the number of bytes allowed and the largest value of the last one.
struct Anchura {
  int max_bytes;
  std::uint8_t ultimo_max;
};
inline constexpr Anchura ANCHO_16{3, 0x03};
inline constexpr Anchura ANCHO_32{5, 0x0f};
inline constexpr Anchura ANCHO_64{10, 0x01};

// Elements a sequence decoder reserves ahead of what it has actually read: the declared count, as
// long as that takes no more than RESERVA_POR_BYTE bytes of memory per input byte left (and at
// least RESERVA_MAXIMA elements), so that memory stays proportional to the input.
inline constexpr std::size_t RESERVA_MAXIMA = 64;
inline constexpr std::size_t RESERVA_POR_BYTE = 8;

class Writer;
class Reader;

template <class T>
concept Registro = requires(T& t, Writer& w, Reader& r) {
  t.campos(w);
  t.campos(r);
};

template <class T>
concept Enumeracion = std::is_enum_v<T> && requires(T e) {
  { variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

template <class T>
concept CodificacionPropia = requires(Writer& w, Reader& r, const T& c, T& m) {
  encode_field(w, c);
  decode_field(r, m);
};

template <class T>
struct es_vector : std::false_type {};
template <class T, class A>
struct es_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct es_optional : std::false_type {};
template <class T>
struct es_optional<std::optional<T>> : std::true_type {};
template <class T>
struct es_array : std::false_type {};
template <class T, std::size_t N>
struct es_array<std::array<T, N>> : std::true_type {};
template <class T>
struct es_map : std::false_type {};
template <class K, class V, class C, class A>
struct es_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct es_set : std::false_type {};
template <class K, class C, class A>
struct es_set<std::set<K, C, A>> : std::true_type {};
template <class T>
struct es_variant : std::false_type {};
template <class... T>
struct es_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct es_pair : std::false_type {};
template <class A, class B>
struct es_pair<std::pair<A, B>> : std::true_type {};

template <class T>
inline constexpr bool siempre_falso = false;

// Appends encodings to a byte buffer. Writing cannot fail.
class Writer {
 public:
  explicit Writer(Bytes& out) noexcept : out_(out) {}

  template <class... T>
  void operator()(const T&... campos) {
    (put(campos), ...);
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

  Bytes& salida() noexcept { return out_; }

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
  void operator()(T&... campos) {
    (get(campos), ...);
  }

  // A varint within the given width; nullopt (and the reader failed) on error.
  std::optional<std::uint64_t> varint(Anchura ancho);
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
  void fail(Fallo f) noexcept {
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
  if constexpr (CodificacionPropia<T>) {
    encode_field(*this, x);
  } else if constexpr (Registro<T>) {
    // `campos` names the fields as non-const lvalues so one declaration serves both directions;
    // the writer only reads them.
    const_cast<T&>(x).campos(*this);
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
  } else if constexpr (Enumeracion<T>) {
    varint(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(x)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    bytes(ByteView(reinterpret_cast<const std::uint8_t*>(x.data()), x.size()));
  } else if constexpr (es_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      raw(x);
    } else {
      for (const auto& e : x) put(e);
    }
  } else if constexpr (es_vector<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      bytes(x);
    } else {
      varint(x.size());
      // Spelled with the element type so that std::vector<bool>'s proxies convert to bool.
      for (const typename T::value_type& e : x) put(e);
    }
  } else if constexpr (es_optional<T>::value) {
    out_.push_back(x.has_value() ? 1 : 0);
    if (x) put(*x);
  } else if constexpr (es_map<T>::value) {
    varint(x.size());
    for (const auto& [k, v] : x) {
      put(k);
      put(v);
    }
  } else if constexpr (es_set<T>::value) {
    varint(x.size());
    for (const auto& k : x) put(k);
  } else if constexpr (es_pair<T>::value) {
    put(x.first);
    put(x.second);
  } else if constexpr (es_variant<T>::value) {
    varint(x.index());
    std::visit([&](const auto& alt) { put(alt); }, x);
  } else {
    static_assert(siempre_falso<T>, "no compact encoding for this type");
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
  if constexpr (CodificacionPropia<T>) {
    decode_field(*this, x);
  } else if constexpr (Registro<T>) {
    x.campos(*this);
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = byte();
    if (!b) return;
    if (*b > 1) return fail(Fallo::BoolInvalido);
    x = *b == 1;
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
    if (auto b = byte()) x = static_cast<T>(*b);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    if (auto v = varint(ANCHO_16)) x = static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (auto v = varint(ANCHO_32)) x = static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (auto v = varint(ANCHO_64)) x = *v;
  } else if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
                       std::is_same_v<T, std::int64_t>) {
    using U = std::make_unsigned_t<T>;
    constexpr Anchura ancho = sizeof(T) == 2 ? ANCHO_16 : sizeof(T) == 4 ? ANCHO_32 : ANCHO_64;
    if (auto v = varint(ancho)) {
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
  } else if constexpr (Enumeracion<T>) {
    auto v = varint(ANCHO_32);
    if (!v) return;
    if (*v >= variant_count(T{})) return fail(Fallo::VarianteDesconocida);
    x = static_cast<T>(static_cast<std::underlying_type_t<T>>(*v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto n = count();
    if (!n) return;
    auto b = take(*n);
    if (!b) return;
    if (!unicode::is_valid_utf8(*b)) return fail(Fallo::Utf8Invalido);
    x.assign(reinterpret_cast<const char*>(b->data()), b->size());
  } else if constexpr (es_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      if (auto b = take(x.size())) std::memcpy(x.data(), b->data(), x.size());
    } else {
      for (auto& e : x) get(e);
    }
  } else if constexpr (es_vector<T>::value) {
    auto n = count();
    if (!n) return;
    x.clear();
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      // The count is bounded by the bytes left, so this reserves no more than the input holds.
      if (auto b = take(*n)) x.assign(b->begin(), b->end());
    } else {
      x.reserve(std::min(*n, std::max(RESERVA_MAXIMA, RESERVA_POR_BYTE * remaining() /
                                                          sizeof(typename T::value_type))));
      for (std::size_t i = 0; i < *n && ok(); ++i) {
        typename T::value_type e{};
        get(e);
        if (ok()) x.push_back(std::move(e));
      }
    }
  } else if constexpr (es_optional<T>::value) {
    auto tag = byte();
    if (!tag) return;
    if (*tag > 1) return fail(Fallo::EtiquetaOpcional);
    if (*tag == 0) {
      x.reset();
    } else {
      typename T::value_type v{};
      get(v);
      if (ok()) x = std::move(v);
    }
  } else if constexpr (es_map<T>::value) {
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
  } else if constexpr (es_set<T>::value) {
    auto n = count();
    if (!n) return;
    x.clear();
    for (std::size_t i = 0; i < *n && ok(); ++i) {
      typename T::key_type k{};
      get(k);
      if (ok()) x.insert(std::move(k));
    }
  } else if constexpr (es_pair<T>::value) {
    get(x.first);
    get(x.second);
  } else if constexpr (es_variant<T>::value) {
    auto v = varint(ANCHO_32);
    if (!v) return;
    if (*v >= std::variant_size_v<T>) return fail(Fallo::VarianteDesconocida);
    detail::decode_alternative(*this, x, static_cast<std::size_t>(*v));
  } else {
    static_assert(siempre_falso<T>, "no compact encoding for this type");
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
Resultado<std::pair<T, ByteView>> decode_prefix(ByteView in) {
  Reader r(in);
  T x{};
  r.get(x);
  if (!r.ok()) return std::unexpected(*r.error());
  return std::pair<T, ByteView>{std::move(x), r.rest()};
}

// One value read from the front of `in`; bytes after it are ignored. Reads straight into the
// result, so a record is never moved from one expected into another.
template <class T>
Resultado<T> decode(ByteView in) {
  Reader r(in);
  Resultado<T> out{std::in_place};
  r.get(*out);
  if (!r.ok()) out = std::unexpected(*r.error());
  return out;
}

}  // namespace codec
