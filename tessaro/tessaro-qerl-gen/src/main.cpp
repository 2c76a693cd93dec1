// tessaro-qerl-forge --out <file> [--seed N] [--levels N]
// Writes a deterministic level catalogue; every level is checked with the rules before anything is
// written, and the file appears whole or not at all.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tessaro-qerl-gen/forja.hpp"

namespace {

// The bytes go to a sibling ".tmp" file that is renamed over the target only after the write and
// close both succeed. On any failure the temporary file is removed.
bool escribir_entero(const std::string& ruta, const codec::Bytes& bytes) {
  const std::string temporal = ruta + ".tmp";
  std::FILE* f = std::fopen(temporal.c_str(), "wb");
  if (!f) return false;
  const bool escrito = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked too, since buffered bytes may fail only when they are flushed.
  const bool cerrado = std::fclose(f) == 0;
  if (!escrito || !cerrado || std::rename(temporal.c_str(), ruta.c_str()) != 0) {
    std::remove(temporal.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program name, is skipped.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto opciones = tessaro::forja::leer_argumentos(args);
  if (!opciones) {
    fmt::print(
        stderr,
        "tessaro-qerl-forge: {}\nuso: tessaro-qerl-forge --out <archivo> [--seed N] [--levels N]\n",
        opciones.error());
    // A bad command line exits with 2. Every failure after parsing exits with 1.
    return 2;
  }
  auto forja = tessaro::forja::forjar(opciones->semilla, opciones->niveles);
  if (!forja) {
    fmt::print(stderr, "tessaro-qerl-forge: {}\n", forja.error());
    return 1;
  }
  // The catalogue and every level are checked before anything is encoded or written.
  if (!forja->catalogo.verificar()) {
    fmt::print(stderr, "tessaro-qerl-forge: el catalogo no verifica\n");
    return 1;
  }
  for (const auto& nivel : forja->niveles) {
    if (auto r = tessaro::forja::comprobar(forja->catalogo, nivel); !r) {
      fmt::print(stderr, "tessaro-qerl-forge: {}\n", r.error());
      return 1;
    }
  }
  const codec::Bytes bytes = forja->catalogo.codificar();
  // What is written must read back as exactly this catalogue.
  auto leido = tessaro::Catalogo::decodificar(bytes);
  if (!leido || *leido != forja->catalogo) {
    fmt::print(stderr, "tessaro-qerl-forge: el catalogo no se relee igual\n");
    return 1;
  }
  if (!escribir_entero(opciones->salida, bytes)) {
    fmt::print(stderr, "tessaro-qerl-forge: no se pudo escribir {}\n", opciones->salida);
    return 1;
  }
  for (const auto& nivel : forja->niveles) {
    std::string hex;
    // The full 32-byte address, unlike the 8-digit names in error messages.
    for (const auto b : nivel.direccion) hex += fmt::format("{:02x}", b);
    fmt::print("nivel {} par {}\n", hex, nivel.solucion.size());
  }
  fmt::print("{}: {} niveles, {} entradas, {} bytes\n", opciones->salida, forja->niveles.size(),
             forja->catalogo.objetos.size(), bytes.size());
  return 0;
}
