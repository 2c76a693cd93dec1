#pragma once
// The progress store: the addresses of the levels the player has solved, and the file they are
// kept in ("qerl-firmamento.obj"), which is the compact encoding of the set. Reading is quiet (an
// unreadable file is an empty store); a write never loses what the file held and says what went
// wrong.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tessaro-qerl-core/nivel.hpp"

namespace tessaro {

// What a write did that the player should hear of.
struct Guardado {
  bool escrito = false;
  // Lines for standard error, each ending in a newline: a file moved aside, or why nothing was
  // written.
  std::vector<std::string> avisos;
};

struct Firmamento {
  std::set<Direccion> tallados;  // ascending bytewise

  // The whole file decoded, or an empty store when it cannot be read or does not decode.
  static Firmamento leer(const std::filesystem::path& ruta);
  // A varint count, then that many 32-byte addresses; repeats collapse, order does not matter,
  // bytes after the last address are ignored.
  static codec::Result<Firmamento> decodificar(codec::ByteView bytes);
  codec::Bytes codificar() const;

  bool tiene(const Direccion& direccion) const { return tallados.contains(direccion); }
  // True when the address was not there yet.
  bool tallar(const Direccion& direccion) { return tallados.insert(direccion).second; }

  // Writes the store to `ruta`, or to what it names when it is a symbolic link. With the
  // directory locked (flock) against other games writing there: what the file holds now is added
  // to the store first, so no one's solves are lost; a file that cannot be read as a store is
  // moved aside to a sibling name rather than overwritten. Missing parent directories are
  // created; the bytes go to a new file beside the target, reach the disk, and are renamed over
  // it, so a crash leaves either the old file or the new one.
  Guardado escribir(const std::filesystem::path& ruta);

  template <class V>
  void fields(V& v) {
    v(tallados);
  }
  friend bool operator==(const Firmamento&, const Firmamento&) = default;
};

}  // namespace tessaro
