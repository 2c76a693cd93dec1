#pragma once
// Writing expected bytes by hand: runs of one byte, texts and concatenation, so that a golden
// value reads like its layout.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "codec/codec.hpp"

namespace prueba {

using codec::Bytes;

// A piece of a golden value.
struct Trozo {
  Bytes bytes;
  Trozo(std::initializer_list<std::uint8_t> b) : bytes(b) {}
  Trozo(const Bytes& b) : bytes(b) {}
  template <std::size_t N>
  Trozo(const std::array<std::uint8_t, N>& a) : bytes(a.begin(), a.end()) {}
};

inline Bytes cat(std::initializer_list<Trozo> trozos) {
  Bytes out;
  for (const Trozo& t : trozos) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  return out;
}

inline Bytes rep(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <std::size_t N>
std::array<std::uint8_t, N> lleno(std::uint8_t b) {
  std::array<std::uint8_t, N> a;
  a.fill(b);
  return a;
}

// Every proper prefix of `golden`, the empty one included, is refused by `decodificar`.
template <class Decodificar>
void prefijos_rechazados(const Bytes& golden, Decodificar&& decodificar) {
  for (std::size_t n = 0; n < golden.size(); ++n)
    EXPECT_FALSE(decodificar(codec::ByteView(golden.data(), n)).has_value())
        << "a prefix of " << n << " of " << golden.size() << " bytes decoded";
}

// A record whose golden encoding is `golden`: it encodes to exactly those bytes, decodes from them
// (and from them with bytes after), and no shorter prefix decodes.
template <class R>
void golden(const R& registro, const Bytes& golden) {
  auto bytes = registro.serializar();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, golden);
  auto leido = R::deserializar(golden);
  ASSERT_TRUE(leido.has_value());
  EXPECT_TRUE(*leido == registro);
  Bytes con_cola = golden;
  con_cola.insert(con_cola.end(), {0xEE, 0x00, 0xFF});
  auto con_resto = R::deserializar(con_cola);
  ASSERT_TRUE(con_resto.has_value());
  EXPECT_TRUE(*con_resto == registro);
  prefijos_rechazados(golden, [](codec::ByteView b) { return R::deserializar(b); });
}

// The fixed text with which a record's decoder refuses `b`, or "ok".
template <class R>
std::string_view texto_de(codec::ByteView b) {
  auto r = R::deserializar(b);
  return r ? std::string_view("ok") : r.error().display();
}

// The error of a result, or none when it holds a value.
template <class R>
auto error_de(const R& r) -> std::optional<typename R::error_type> {
  if (r) return std::nullopt;
  return r.error();
}

// 4 GiB and one byte of address space that is never touched, for inputs too long for a 32-bit
// length: only the length is looked at before such an input is refused.
class Enorme {
 public:
  static constexpr std::size_t BYTES = (std::size_t{1} << 32) + 1;
  Enorme() {
    void* p = mmap(nullptr, BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    datos_ = p == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(p);
  }
  ~Enorme() {
    if (datos_) munmap(const_cast<std::uint8_t*>(datos_), BYTES);
  }
  Enorme(const Enorme&) = delete;
  Enorme& operator=(const Enorme&) = delete;

  bool ok() const { return datos_ != nullptr; }
  codec::ByteView bytes() const { return {datos_, BYTES}; }
  std::string_view texto() const { return {reinterpret_cast<const char*>(datos_), BYTES}; }

 private:
  const std::uint8_t* datos_ = nullptr;
};

}  // namespace prueba
