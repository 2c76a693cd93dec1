#pragma once
// Small fixtures shared by the counter, witness and wire tests.

#include <cstdlib>
#include <string>

#include "format/firma.hpp"
#include "signed-log/cuenta.hpp"
#include "signed-log/log.hpp"
#include "signed-log/sello.hpp"

namespace ayudas {

using namespace signed_log;

inline Semilla semilla(std::uint8_t b) {
  Semilla s{};
  s.fill(b);
  return s;
}

inline Digest lleno(std::uint8_t b) {
  Digest d{};
  d.fill(b);
  return d;
}

inline Bytes texto(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes hex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The key pair a counter or writer made from `s` signs with (the seed is hashed first).
inline firma::ParClaves par_de(const Semilla& s) {
  auto par = firma::ParClaves::desde_semilla(::cable::hash(s));
  if (!par) std::abort();
  return std::move(*par);
}

// `sello` with the key of seed `s` and a valid signature, whatever its other fields say.
inline SelloEpoca firmado(SelloEpoca sello, const Semilla& s) {
  const auto par = par_de(s);
  sello.clave = par.publica();
  sello.firma = par.firmar(sello.mensaje());
  return sello;
}

// A log of `n` entries written from the zero root by seed `s`, payloads tagged with `rama` from
// entry `desde` on.
inline LogFirmado log_de(const Semilla& s, int n, int desde = 0, const std::string& rama = "") {
  auto w = Escritor::desde_semilla(s);
  for (int i = 0; i < n; ++i)
    w.anexar(texto("entrada " + std::to_string(i) + (i >= desde ? rama : "")));
  return w.log();
}

}  // namespace ayudas
