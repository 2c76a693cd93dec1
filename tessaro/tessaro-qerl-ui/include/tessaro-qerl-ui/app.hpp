#pragma once
// The game's start-up: command line, environment, catalogue search, level choice, player seed and
// where progress is kept. `arrancar` is a pure function of what it is handed; `arrancar_o_salir`
// is the thin wrapper the game runs, which prints and ends the process with exit code 2 on a data
// problem.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogo.hpp"
#include "codec/codec.hpp"
#include "tessaro-qerl-core/cielo.hpp"
#include "tessaro-qerl-core/nivel.hpp"
#include "tessaro-qerl-core/sesion.hpp"

namespace tessaro::app {

inline constexpr std::string_view NOMBRE_FIRMAMENTO = "qerl-firmamento.obj";
inline constexpr std::string_view CARPETA = "tessaro";
// A candidate larger than this is not a catalogue anyone forged; it is passed over unread.
inline constexpr std::uint64_t MAX_CATALOGO = std::uint64_t{256} << 20;
// How to make a catalogue, shown when none is found: run at the project root, it configures the
// release build directory exactly as scripts/play does (so that the two can share it, whichever
// comes first), builds the forge there and forges into the working directory, where the game
// looks last.
inline constexpr std::string_view ORDEN_FORJA =
    "scripts/install-deps && "
    "cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=OFF "
    "-DCMAKE_CXX_FLAGS=-w && "
    "cmake --build build-release --target tessaro-qerl-forge && "
    "build-release/tessaro/tessaro-qerl-gen/tessaro-qerl-forge --out catalogo-qerl-v1.bin";

// What start-up reads of the world.
struct Entorno {
  // The process's arguments, the program's own name first; bytes as given.
  std::vector<std::string> argumentos;
  // An environment variable's bytes, none when it is not set.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The running executable's path, none when it cannot be found.
  std::optional<std::filesystem::path> ejecutable;
  // A whole file, none when it cannot be read (or is not a file the game would take).
  std::function<std::optional<codec::Bytes>(const std::filesystem::path&)> leer;
};

// The chosen level with its sky, and what the model is built from.
struct Arranque {
  Cielo cielo;
  Nivel nivel;
  Semilla semilla{};
  std::filesystem::path ruta_firmamento;
  // "nivel {address} · par {par}\n", written once the level is chosen.
  std::string linea;
};

// A data problem: the whole text for standard error; the process ends with exit code 2.
struct ErrorArranque {
  std::string texto;

  const std::string& display() const noexcept { return texto; }
};

// The argument right after the first one equal to `nombre`, none when absent or last.
std::optional<std::string> arg(std::span<const std::string> argumentos, std::string_view nombre);
// Lower-case hexadecimal, two digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);

// The levels of the catalogue stored under their own address, in ascending address order.
std::vector<std::pair<Direccion, Nivel>> cargar_nivel(const Catalogo& catalogo);

// The catalogue candidates in the order they are tried.
std::vector<std::filesystem::path> candidatos(const Entorno& entorno);
// The player seed: `aleatoria`, overwritten by what QERL_ID spells, two hex digits a byte.
Semilla semilla(const Entorno& entorno, const Semilla& aleatoria);
std::filesystem::path ruta_firmamento(const Entorno& entorno);

// Every step of start-up after the tick, with `aleatoria` as the fresh random seed.
std::expected<Arranque, ErrorArranque> arrancar(const Entorno& entorno, const Semilla& aleatoria);

// This process's arguments (recorded by main), environment, executable and files.
Entorno entorno_del_proceso();
// Records the process's arguments for entorno_del_proceso; main calls it first.
void recordar_argumentos(int argc, const char* const* argv);
// 32 fresh random bytes.
Semilla semilla_aleatoria();

// `arrancar` on the given world: on success the level line goes to standard error and the result
// is returned; on a data problem the message goes to standard error and the process ends at once
// with exit code 2.
Arranque arrancar_o_salir(const Entorno& entorno, const Semilla& aleatoria);

}  // namespace tessaro::app
