// A text that holds a credential: copied only on purpose, wiped on release.
#pragma once

#include <string>
#include <string_view>

namespace druv_config {

class Secreto {
 public:
  Secreto() = default;
  explicit Secreto(std::string_view text) : s_(text) {}
  explicit Secreto(const Secreto& o) : s_(o.s_) {}
  Secreto(Secreto&& o) noexcept;
  Secreto& operator=(Secreto&& o) noexcept;
  Secreto& operator=(const Secreto&) = delete;
  ~Secreto() { borrar(); }

  std::string_view ver() const { return s_; }
  bool empty() const { return s_.empty(); }
  void asignar(std::string_view text);

  friend bool operator==(const Secreto& a, const Secreto& b) { return a.s_ == b.s_; }
  friend bool operator==(const Secreto& a, std::string_view b) { return a.s_ == b; }

 private:
  void borrar() noexcept;
  std::string s_;
};

}  // namespace druv_config
