#include "druv-config/secreto.hpp"

#include <string.h>

namespace druv_config {

void Secreto::borrar() noexcept {
  // The whole buffer, not just the text, may hold an earlier longer value.
  if (s_.capacity() > 0) ::explicit_bzero(s_.data(), s_.capacity());
  s_.clear();
}

Secreto::Secreto(Secreto&& o) noexcept : s_(std::move(o.s_)) { o.borrar(); }

Secreto& Secreto::operator=(Secreto&& o) noexcept {
  if (this != &o) {
    borrar();
    s_ = std::move(o.s_);
    o.borrar();
  }
  return *this;
}

void Secreto::asignar(std::string_view text) {
  borrar();
  s_.assign(text);
}

}  // namespace druv_config
