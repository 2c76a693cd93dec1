#pragma once
// Epoch seals as the signed log uses them: the record comes from the shared record library; the
// publication error is the signed log's own.

#include <string>
#include <utility>

#include "format/sello.hpp"

namespace signed_log {

using formato::ETIQUETA_SELLO;
using formato::MENSAJE_SELLO_BYTES;
using formato::SelloEpoca;

// Publishing a seal failed; `motivo` is the publishing side's reason.
struct ErrorPublicacion {
  std::string motivo;

  explicit ErrorPublicacion(std::string m) : motivo(std::move(m)) {}
  std::string display() const { return "no se pudo publicar el sello: " + motivo; }
  friend bool operator==(const ErrorPublicacion&, const ErrorPublicacion&) = default;
};

}  // namespace signed_log
