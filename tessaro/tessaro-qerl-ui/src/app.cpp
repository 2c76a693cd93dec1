/*
 * Turns the process's arguments and environment into an Arranque. candidatos lists catalogue paths
 * by priority, and arrancar decodes the first readable one. arrancar then picks a level, either by
 * a --level hex prefix or the lowest address, takes the sky that level cites, and adds the seed
 * and progress path. arrancar_o_salir writes the level line or the error to standard error, and
 * exits with status 2 on failure. recordar_argumentos must run before entorno_del_proceso copies
 * the saved argv.
 */
#include "tessaro-qerl-ui/app.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "fatal/fatal.hpp"
#include "tessaro-qerl-ui/archivo.hpp"
#include "unicode/utf8.hpp"

namespace tessaro::app {
namespace {

namespace fs = std::filesystem;

// Messages show the first 8 bytes of an address.
std::string corta(const Direccion& d) { return hex(std::span(d).first(8)); }

// An absent value passes through, and a present one that is not valid UTF-8 becomes absent, so
// callers fall back as if the variable were unset.
std::optional<std::string> utf8(std::optional<std::string> v) {
  if (v && !unicode::is_valid_utf8(std::string_view(*v))) return std::nullopt;
  return v;
}

// Rust-like: a path has a parent when it has something below its root.
std::optional<fs::path> padre(const fs::path& p) {
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// One piece of QERL_ID as a byte: an optional "+", then one or two hex digits.
std::uint8_t byte_hex(std::string_view pieza) {
  // A two-byte slice can split a multi-byte character; such a piece gives 0, as any non-hex piece
  // does.
  if (!unicode::is_valid_utf8(pieza)) return 0;
  if (!pieza.empty() && pieza.front() == '+') pieza.remove_prefix(1);
  if (pieza.empty()) return 0;
  unsigned v = 0;
  for (const char c : pieza) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return 0;
    // Example: "1a" gives 1 * 16 + 10 = 26, and "+f" gives 15; the two-character pieces that
    // semilla passes keep v at most 255.
    v = v * 16 + d;
  }
  return static_cast<std::uint8_t>(v);
}

void escribir_stderr(std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, texto.data(), texto.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    texto.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::mutex ARGUMENTOS_MUTEX;
std::vector<std::string> ARGUMENTOS;

}  // namespace

std::optional<std::string> arg(std::span<const std::string> argumentos, std::string_view nombre) {
  const auto it = std::find(argumentos.begin(), argumentos.end(), nombre);
  // Only the first exact match counts, and a flag that is the last argument has no value. Example:
  // {"prog", "--level", "ab"} gives "ab".
  if (it == argumentos.end() || it + 1 == argumentos.end()) return std::nullopt;
  return *(it + 1);
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITOS[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High nibble first, in lowercase: {0x0a, 0xff} becomes "0aff".
    s += DIGITOS[b >> 4];
    s += DIGITOS[b & 15];
  }
  return s;
}

std::vector<std::pair<Direccion, Nivel>> cargar_nivel(const Catalogo& catalogo) {
  std::vector<std::pair<Direccion, Nivel>> niveles;
  for (const auto& [clave, bytes] : catalogo.objetos) {
    auto nivel = Nivel::decodificar(bytes);
    // Objects that are not levels, or whose recomputed address differs from their key, are
    // skipped.
    if (!nivel || nivel->direccion() != clave) continue;
    niveles.emplace_back(clave, std::move(*nivel));
  }
  // The catalogue's map walks its keys in ascending byte order, so the list is already in address
  // order: no sort needed.
  return niveles;
}

std::vector<fs::path> candidatos(const Entorno& e) {
  std::vector<fs::path> c;
  if (auto v = arg(e.argumentos, "--catalog")) c.emplace_back(*v);
  std::optional<fs::path> datos;
  if (auto x = e.variable("XDG_DATA_HOME"))
    datos = fs::path(*x);
  else if (auto home = e.variable("HOME"))
    datos = fs::path(*home) / ".local/share";
  // The order sets the priority, since arrancar takes the first candidate that reads: --catalog
  // first, then the data directory, then the executable's directory and its ../share, and last the
  // working directory.
  if (datos) c.push_back(*datos / CARPETA / NOMBRE_CATALOGO);
  if (e.ejecutable) {
    if (auto dir = padre(*e.ejecutable)) {
      c.push_back(*dir / NOMBRE_CATALOGO);
      if (auto arriba = padre(*dir)) c.push_back(*arriba / "share" / CARPETA / NOMBRE_CATALOGO);
    }
  }
  c.emplace_back(NOMBRE_CATALOGO);
  return c;
}

Semilla semilla(const Entorno& e, const Semilla& aleatoria) {
  Semilla s = aleatoria;
  const auto id = utf8(e.variable("QERL_ID"));
  if (!id) return s;
  const std::string_view texto(*id);
  // Each pair of hex digits overrides one leading seed byte and the rest stay random; QERL_ID
  // "0a1" sets s[0] = 0x0a and s[1] = 1.
  for (std::size_t i = 0; i < s.size() && 2 * i < texto.size(); ++i)
    s[i] = byte_hex(texto.substr(2 * i, 2));
  return s;
}

fs::path ruta_firmamento(const Entorno& e) {
  if (auto v = arg(e.argumentos, "--firmamento")) return fs::path(*v);
  fs::path datos;
  // Values that are not valid UTF-8 are skipped like unset ones; with neither variable usable, the
  // path is relative to the working directory.
  if (auto x = utf8(e.variable("XDG_DATA_HOME")))
    datos = fs::path(*x);
  else if (auto home = utf8(e.variable("HOME")))
    datos = fs::path(*home) / ".local/share";
  else
    datos = fs::path(".") / ".local/share";
  return datos / CARPETA / NOMBRE_FIRMAMENTO;
}

std::expected<Arranque, ErrorArranque> arrancar(const Entorno& e, const Semilla& aleatoria) {
  const std::vector<fs::path> lista = candidatos(e);
  std::optional<codec::Bytes> bytes;
  const fs::path* ruta = nullptr;
  for (const fs::path& c : lista) {
    if ((bytes = e.leer(c))) {
      ruta = &c;
      break;
    }
  }
  if (!bytes) {
    std::string m = "no encontre el catalogo `" + std::string(NOMBRE_CATALOGO) + "`. Busque en:\n";
    for (const fs::path& c : lista) m += "  " + c.native() + "\n";
    m += "\nforjalo con:\n  " + std::string(ORDEN_FORJA) + "\n";
    return std::unexpected(ErrorArranque{std::move(m)});
  }

  auto catalogo = Catalogo::decodificar(*bytes);
  bytes.reset();
  if (!catalogo)
    return std::unexpected(ErrorArranque{"el catalogo `" + ruta->native() + "` no decodifica: " +
                                         std::string(catalogo.error().display()) + "\n"});

  auto niveles = cargar_nivel(*catalogo);
  if (niveles.empty()) return std::unexpected(ErrorArranque{"el catalogo no tiene ni un nivel.\n"});

  auto elegido = niveles.begin();
  if (auto prefijo = arg(e.argumentos, "--level")) {
    elegido = std::find_if(niveles.begin(), niveles.end(),
                           [&](const auto& n) { return hex(n.first).starts_with(*prefijo); });
    if (elegido == niveles.end()) {
      std::string m = "no hay nivel que empiece con `" + *prefijo + "`. Los que hay:\n";
      for (const auto& [d, n] : niveles)
        m += "  " + corta(d) + " · par " + std::to_string(n.par) + "\n";
      return std::unexpected(ErrorArranque{std::move(m)});
    }
  }

  std::optional<Cielo> cielo;
  if (auto b = catalogo->obtener(elegido->second.cielo))
    if (auto c = Cielo::decodificar(*b)) cielo = std::move(*c);
  if (!cielo)
    return std::unexpected(ErrorArranque{"el nivel cita un cielo que no esta en el catalogo.\n"});

  Arranque a{std::move(*cielo), std::move(elegido->second), semilla(e, aleatoria),
             ruta_firmamento(e), ""};
  // This line is built after the move, so the par is read from a.nivel because elegido->second has
  // been moved from, while elegido->first is untouched.
  a.linea = "nivel " + corta(elegido->first) + " · par " + std::to_string(a.nivel.par) + "\n";
  return a;
}

void recordar_argumentos(int argc, const char* const* argv) {
  std::lock_guard lock(ARGUMENTOS_MUTEX);
  ARGUMENTOS.assign(argv, argv + argc);
}

Entorno entorno_del_proceso() {
  Entorno e;
  {
    std::lock_guard lock(ARGUMENTOS_MUTEX);
    e.argumentos = ARGUMENTOS;
  }
  e.variable = [](std::string_view nombre) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(nombre).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc/self/exe, the executable-relative candidates are left out.
  if (!ec && !exe.empty()) e.ejecutable = std::move(exe);
  e.leer = [](const fs::path& p) { return leer_archivo(p, MAX_CATALOGO); };
  return e;
}

Semilla semilla_aleatoria() {
  Semilla s{};
  std::size_t hecho = 0;
  while (hecho < s.size()) {
    // Flags of 0 draw from the kernel pool and block until it is initialised; short reads are
    // continued, and any failure ends the process.
    const ssize_t n = ::getrandom(s.data() + hecho, s.size() - hecho, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fatal::fatal("random", "getrandom failed");
    hecho += static_cast<std::size_t>(n);
  }
  return s;
}

Arranque arrancar_o_salir(const Entorno& e, const Semilla& aleatoria) {
  auto a = arrancar(e, aleatoria);
  if (!a) {
    escribir_stderr(a.error().display());
    // std::_Exit ends the process at once with status 2, running no atexit handlers or static
    // destructors.
    std::_Exit(2);
  }
  escribir_stderr(a->linea);
  return std::move(*a);
}

}  // namespace tessaro::app
