#pragma once
// Building blocks for verdicts and outcomes written as a variant of small case structs.

namespace signed_log::detail {

// A case that carries nothing: it encodes to nothing and all its values are equal.
struct CasoVacio {
  template <class V>
  void fields(V&) {}
  friend bool operator==(const CasoVacio&, const CasoVacio&) = default;
};

}  // namespace signed_log::detail
