#pragma once
// How the platform's object records report a refusal: one fixed text per record and case, and no
// other detail of what went wrong.

#include <expected>
#include <string_view>

namespace formato {

struct ErrorRegistro {
  std::string_view texto;  // always one of the records' fixed texts, with static storage

  std::string_view display() const noexcept { return texto; }
  friend bool operator==(const ErrorRegistro&, const ErrorRegistro&) = default;
};

template <class T>
using ResultadoRegistro = std::expected<T, ErrorRegistro>;

}  // namespace formato
