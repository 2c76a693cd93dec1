#pragma once
// The progress store: the addresses of the levels the player has solved, and the file they are
// kept in ("qerl-firmamento.obj"), which is the compact encoding of the set. Every failure of the
// store is quiet: an unreadable file is an empty store, a failed write is forgotten.

#include <tessaro-qerl-core/nivel.hpp>

#include <codec/codec.hpp>

#include <filesystem>
#include <set>

namespace tessaro {

struct Firmamento {
  std::set<Direccion> tallados;  // ascending bytewise

  // The whole file decoded, or an empty store when it cannot be read or does not decode.
  static Firmamento leer(const std::filesystem::path& ruta);
  // A varint count, then that many 32-byte addresses; repeats collapse, order does not matter,
  // bytes after the last address are ignored.
  static codec::Resultado<Firmamento> decodificar(codec::ByteView bytes);
  codec::Bytes codificar() const;

  bool tiene(const Direccion& direccion) const { return tallados.contains(direccion); }
  // True when the address was not there yet.
  bool tallar(const Direccion& direccion) { return tallados.insert(direccion).second; }

  // Creates the missing parent directories and replaces the file whole: the bytes go to a new
  // file beside it, reach the disk, and are renamed over the target, so a crash leaves either the
  // old file or the new one. Failures are ignored.
  void escribir(const std::filesystem::path& ruta) const;

  template <class V>
  void campos(V& v) {
    v(tallados);
  }
  friend bool operator==(const Firmamento&, const Firmamento&) = default;
};

}  // namespace tessaro
