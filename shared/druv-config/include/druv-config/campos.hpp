// Options a record gives its fields in its `campos` declaration.
#pragma once

namespace druv_config::esquema {

inline constexpr unsigned OMITIR_VACIO = 1;  // not written when empty or absent
inline constexpr unsigned REQUERIDO = 2;     // no default: missing fails the read

}  // namespace druv_config::esquema
