// Options a record gives its fields in its `campos` declaration.
#pragma once

namespace druv_config::esquema {

inline constexpr unsigned kOmitirVacio = 1;  // not written when empty or absent
inline constexpr unsigned kRequerido = 2;    // no default: missing fails the read

}  // namespace druv_config::esquema
