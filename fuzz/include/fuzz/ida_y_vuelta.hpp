// Checks shared by the record fuzz targets.
#pragma once

#include <concepts>
#include <cstdlib>

#include "codec/codec.hpp"

namespace fuzz {

inline void comprobar(bool ok) {
  if (!ok) std::abort();
}

// Whatever `R` decodes from `entrada` must encode to bytes that decode again and encode to the
// same bytes. With `VALORES` the second value must also equal the first; records that may hold
// a NaN (which equals nothing) are compared as bytes only.
template <class R, bool VALORES = std::equality_comparable<R>>
void ida_y_vuelta(codec::ByteView entrada) {
  auto r = R::deserializar(entrada);
  if (!r) return;
  auto bytes = r->serializar();
  comprobar(bytes.has_value());
  auto otra = R::deserializar(*bytes);
  comprobar(otra.has_value());
  if constexpr (VALORES) comprobar(*otra == *r);
  auto otra_vez = otra->serializar();
  comprobar(otra_vez.has_value() && *otra_vez == *bytes);
}

}  // namespace fuzz
