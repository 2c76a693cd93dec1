/*
 * Forges a reproducible catalogue. One splitmix64 stream, seeded once, drives every draw, so the
 * same seed and level count give the same bytes. forjar alternates between making a sky with
 * forjar_cielo, storing it, and asking intentar_nivel for up to two levels on it. Each attempt
 * picks a solution from selectable band stars and derives the field with and without it. The mask
 * is the cells only the solution dries. comprobar then reads each level back out of the catalogue
 * and plays its solution through a session and journal, the way the game does.
 */
#include "tessaro-qerl-gen/forja.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/evaluacion.hpp"
#include "tessaro-qerl-core/sesion.hpp"

namespace tessaro::forja {
namespace {

// splitmix64: tiny, and its output is fixed by its definition, so catalogues are reproducible
// everywhere.
class Azar {
 public:
  // The state starts as the seed itself, and every draw first adds the increment, so any seed, 0
  // included, gives a full stream.
  explicit Azar(std::uint64_t semilla) : estado_(semilla) {}

  std::uint64_t siguiente() {
    // Each call advances the state by the same odd increment, wrapping modulo 2^64. The xor-shifts
    // and multiplies below only mix that value into the output and leave the state alone.
    std::uint64_t z = (estado_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [lo, hi]; hi - lo is tiny next to 2^64.
  std::int64_t entre(std::int64_t lo, std::int64_t hi) {
    // span counts the values in [lo, hi]. For entre(4, 7) it is 4, the remainder picks 0..3, and
    // the result is 4..7. lo must not exceed hi.
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(siguiente() % span);
  }

 private:
  std::uint64_t estado_;
};

// Larger magnitudes are fainter. Stars above this cannot be selected in a forged level, and it
// becomes every level's magnitud_max.
constexpr std::int16_t MAGNITUD_MAX = 400;
constexpr std::size_t ESTRELLAS = 40;
// With 40 stars and 8 faint ones, every fifth index is faint (see below).
constexpr std::size_t ESTRELLAS_TENUES = 8;
constexpr std::size_t ESTRELLAS_EN_BANDA = 22;
// A draw whose target has fewer cells than this is discarded.
constexpr std::uint32_t AREA_MINIMA = 12;
// A sky gets at most two levels, and at most 200 attempts are made on it.
constexpr int NIVELES_POR_CIELO = 2;
constexpr int INTENTOS = 200;

// The address as lower-case hex, the first `bytes` bytes only. forjar and comprobar pass 4, which
// gives an 8-digit name for messages.
std::string hex(const Direccion& d, std::size_t bytes = 32) {
  std::string s;
  for (std::size_t i = 0; i < bytes && i < d.size(); ++i) s += fmt::format("{:02x}", d[i]);
  return s;
}

Cielo forjar_cielo(Azar& azar) {
  Cielo c;
  c.ancho = ANCHO_CIELO;
  c.alto = ALTO_CIELO;
  // Wide enough that one glow disc rarely closes the band on its own.
  const auto semiancho = static_cast<std::uint16_t>(azar.entre(4, 7));
  const auto amplitud = static_cast<std::uint16_t>(azar.entre(0, 5));
  // The whole band stays inside the sky: centre +- (amplitude + half-width) within the rows.
  const std::int64_t margen = amplitud + semiancho;
  const auto centro = static_cast<std::uint16_t>(azar.entre(margen, ALTO_CIELO - 1 - margen));
  const auto frecuencia = static_cast<std::uint16_t>(azar.entre(8, 32));
  c.banda = Banda{centro, semiancho, amplitud, frecuencia};

  // Cells already holding a star. A draw that lands on one is dropped and redrawn under the same
  // index i, so the sky ends with 40 stars on distinct cells.
  std::set<std::pair<std::uint16_t, std::uint16_t>> ocupadas;
  while (c.estrellas.size() < ESTRELLAS) {
    const std::size_t i = c.estrellas.size();
    Estrella e;
    if (i < ESTRELLAS_EN_BANDA) {
      // Band stars, kept clear of the left edge so there is flow for them to block.
      e.x = static_cast<std::uint16_t>(azar.entre(4, ANCHO_CIELO - 4));
      const std::int64_t y = c.centro_banda(e.x) + azar.entre(-semiancho, semiancho);
      // The clamp keeps the row within 0..31 before the unsigned cast.
      e.y = static_cast<std::uint16_t>(std::clamp<std::int64_t>(y, 0, ALTO_CIELO - 1));
    } else {
      e.x = static_cast<std::uint16_t>(azar.entre(0, ANCHO_CIELO - 1));
      e.y = static_cast<std::uint16_t>(azar.entre(0, ALTO_CIELO - 1));
    }
    // Every few stars one too faint for the levels' limit, band stars included.
    const bool tenue = i % (ESTRELLAS / ESTRELLAS_TENUES) == 3;
    // Faint stars get 420..700, all above the limit. The rest get -80..400, all selectable.
    e.magnitud = static_cast<std::int16_t>(tenue ? azar.entre(MAGNITUD_MAX + 20, 700)
                                                 : azar.entre(-80, MAGNITUD_MAX));
    if (ocupadas.insert({e.x, e.y}).second) c.estrellas.push_back(e);
  }
  return c;
}

// A cell counts as dry when it lies in the channel, is not lit, and carries less flow than the
// level's threshold.
std::vector<bool> secas(const Nivel& nivel, const Campo& campo) {
  std::vector<bool> s(campo.flujo.size(), false);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = campo.cauce[i] && !campo.luz[i] && campo.flujo[i] < nivel.metricas.umbral;
  }
  return s;
}

// One level on the given sky, or none when this draw gives too small a target.
std::optional<NivelForjado> intentar_nivel(Azar& azar, const Cielo& cielo, const Clave& clave_cielo,
                                           Catalogo& catalogo) {
  // Only stars that are both selectable and inside the band can enter a solution.
  std::vector<std::uint16_t> candidatas;
  for (std::size_t i = 0; i < cielo.estrellas.size(); ++i) {
    const Estrella& e = cielo.estrellas[i];
    if (e.magnitud <= MAGNITUD_MAX && cielo.en_banda(e.x, e.y))
      candidatas.push_back(static_cast<std::uint16_t>(i));
  }
  // k is both the solution's size and the level's par. A sky with fewer candidates than k gives
  // nothing this attempt.
  const auto k = static_cast<std::size_t>(azar.entre(2, 4));
  if (candidatas.size() < k) return std::nullopt;
  std::set<std::uint16_t> solucion;
  // Draws are made with replacement into a set, so a repeat is simply drawn again. Since there are
  // at least k distinct candidates, the loop ends.
  while (solucion.size() < k) {
    solucion.insert(candidatas[static_cast<std::size_t>(
        azar.entre(0, static_cast<std::int64_t>(candidatas.size()) - 1))]);
  }

  Nivel nivel;
  nivel.cielo = clave_cielo;
  nivel.par = static_cast<std::uint8_t>(k);
  // The metrics are set before either field is derived, since both derivations and secas read this
  // nivel.
  nivel.metricas.umbral = static_cast<std::uint16_t>(azar.entre(300, 600));
  nivel.metricas.difusion = static_cast<std::uint16_t>(azar.entre(40, 160));
  nivel.metricas.magnitud_max = MAGNITUD_MAX;

  // The target is what the solution dries and the sky left alone does not.
  const auto con = secas(nivel, derivar_campo(cielo, nivel, solucion));
  // The same level with the empty selection.
  const auto sin = secas(nivel, derivar_campo(cielo, nivel, {}));
  nivel.mascara = Mascara::vacia(cielo.ancho, cielo.alto);
  std::uint32_t area = 0;
  std::uint32_t derrame = 0;
  // The bounding box starts inverted (x0 at the width, x1 at 0), so the first target cell sets it.
  std::uint16_t x0 = cielo.ancho, y0 = cielo.alto, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i < con.size(); ++i) {
    if (!con[i]) continue;
    // Cells the empty sky already dries are counted as spill, not target. They raise fuera_max
    // below.
    if (sin[i]) {
      ++derrame;
      continue;
    }
    nivel.mascara.celdas[i] = true;
    ++area;
    const auto x = static_cast<std::uint16_t>(i % cielo.ancho);
    const auto y = static_cast<std::uint16_t>(i / cielo.ancho);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // Returning none here spends one of the sky's attempts.
  if (area < AREA_MINIMA) return std::nullopt;
  // The size is inclusive, computed in 32 bits: target columns 10..14 give a width of 5.
  nivel.region = RegionCielo{x0, y0, std::uint32_t{x1} - x0 + 1u, std::uint32_t{y1} - y0 + 1u};
  nivel.metricas.cobertura_min = static_cast<std::uint16_t>(azar.entre(850, 950));
  // Never below the spill, with 0 to 3 cells of slack on top.
  nivel.metricas.fuera_max =
      static_cast<std::uint16_t>(derrame + static_cast<std::uint32_t>(azar.entre(0, 3)));

  // A draw that repeats an earlier level would list it twice.
  codec::Bytes bytes = nivel.codificar();
  // The check on the content hash comes before poner, so a repeated level is neither stored nor
  // listed.
  if (catalogo.contiene(cable::hash(bytes))) return std::nullopt;
  // The key returned is the one comprobar later requires to equal the decoded level's own address.
  const Clave direccion = catalogo.poner(std::move(bytes));
  return NivelForjado{direccion, std::move(solucion)};
}

}  // namespace

// Flags come in pairs, and a later repeat overwrites an earlier one. --out is required, while the
// seed and the level count keep their defaults of 1 and 12.
std::expected<Opciones, std::string> leer_argumentos(std::span<const std::string_view> args) {
  // The whole text must be decimal digits that fit in 64 bits. "12x" leaves p short of the end,
  // "-1" is rejected by the unsigned parse, and 2^64 is out of range.
  const auto numero = [](std::string_view texto, std::uint64_t& valor) {
    const char* fin = texto.data() + texto.size();
    auto [p, ec] = std::from_chars(texto.data(), fin, valor);
    return !texto.empty() && ec == std::errc{} && p == fin;
  };
  Opciones o;
  bool con_salida = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a != "--out" && a != "--seed" && a != "--levels")
      return std::unexpected(fmt::format("opcion desconocida: {}", a));
    if (i + 1 >= args.size()) return std::unexpected(fmt::format("falta el valor de {}", a));
    // Consuming the value here means a value spelled like a flag is taken as a value.
    const std::string_view v = args[++i];
    if (a == "--out") {
      if (v.empty()) return std::unexpected(std::string("--out necesita un archivo"));
      o.salida = std::string(v);
      con_salida = true;
    } else if (a == "--seed") {
      if (!numero(v, o.semilla)) return std::unexpected(fmt::format("semilla invalida: {}", v));
    } else {
      std::uint64_t n = 0;
      // Only 1..MAX_NIVELES levels are accepted.
      if (!numero(v, n) || n == 0 || n > MAX_NIVELES) {
        return std::unexpected(
            fmt::format("numero de niveles invalido: {} (de 1 a {})", v, MAX_NIVELES));
      }
      o.niveles = static_cast<std::uint32_t>(n);
    }
  }
  if (!con_salida) return std::unexpected(std::string("falta --out <archivo>"));
  return o;
}

// Skies keep coming until the count is reached, each stored before any level is tried on it. With
// niveles = 3 the first sky gives two levels and the second gives one. A sky that yields no level
// in 200 attempts ends the whole forge with its short address.
std::expected<Forja, std::string> forjar(std::uint64_t semilla, std::uint32_t niveles) {
  Forja forja;
  Azar azar(semilla);
  while (forja.niveles.size() < niveles) {
    const Cielo cielo = forjar_cielo(azar);
    const Clave clave_cielo = forja.catalogo.poner(cielo.codificar());
    int hechos = 0;
    for (int intento = 0;
         intento < INTENTOS && hechos < NIVELES_POR_CIELO && forja.niveles.size() < niveles;
         ++intento) {
      auto nivel = intentar_nivel(azar, cielo, clave_cielo, forja.catalogo);
      if (!nivel) continue;
      forja.niveles.push_back(std::move(*nivel));
      ++hechos;
    }
    if (hechos == 0)
      return std::unexpected(fmt::format("el cielo {} no da ningun nivel", hex(clave_cielo, 4)));
  }
  return forja;
}

// Everything is read back from the catalogue, so the encoded bytes are what gets checked, not the
// structures forjar built.
std::expected<void, std::string> comprobar(const Catalogo& catalogo, const NivelForjado& forjado) {
  const std::string nombre = hex(forjado.direccion, 4);
  const auto fallo = [&](std::string_view que) {
    return std::unexpected(fmt::format("nivel {}: {}", nombre, que));
  };

  auto nivel = catalogo.obtener_valor<Nivel>(forjado.direccion);
  if (!nivel) return fallo(texto(nivel.error()));
  // The key must equal what the decoded level reports as its own address.
  if (nivel->direccion() != forjado.direccion)
    return fallo("la clave no es la direccion del nivel");
  auto cielo = catalogo.obtener_valor<Cielo>(nivel->cielo);
  if (!cielo) return fallo(fmt::format("cielo: {}", texto(cielo.error())));
  if (nivel->mascara.ancho != cielo->ancho || nivel->mascara.alto != cielo->alto ||
      !nivel->mascara.completa()) {
    return fallo("la mascara no cubre el cielo");
  }
  // At least one star must be fainter than the level's limit.
  const bool hay_tenues =
      std::any_of(cielo->estrellas.begin(), cielo->estrellas.end(),
                  [&](const Estrella& e) { return e.magnitud > nivel->metricas.magnitud_max; });
  if (!hay_tenues) return fallo("ninguna estrella es invisible");
  if (forjado.solucion.size() != nivel->par) return fallo("la solucion no usa exactamente el par");

  // Play the solution the way the game does: through a journal, under the rules.
  Sesion sesion = Sesion::nueva(*nivel, Semilla{});
  // Each star goes in as a player action. The first one the session rejects fails the level,
  // together with the reason.
  for (const std::uint16_t i : forjado.solucion) {
    if (auto r = sesion.hacer(*cielo, *nivel, Accion::poner(i)); !r) {
      return fallo(fmt::format("estrella {} rechazada: {}", i, texto(r.error())));
    }
  }
  // Replaying the journal from the start must reach exactly the session's state.
  auto repetida = bitacora::reproducir(*cielo, *nivel, sesion.escritor.log());
  if (!repetida || *repetida != sesion.estado) return fallo("la bitacora no se reproduce");

  // The count comes from the session's state, not from the forged solution.
  const auto usadas = static_cast<std::uint32_t>(sesion.estado.elegidas.size());
  const Evaluacion con =
      evaluar(*nivel, derivar_campo(*cielo, *nivel, sesion.estado.elegidas), usadas);
  if (!resuelto(*nivel, con)) return fallo("la solucion no lo resuelve");
  // The empty selection, with zero stars used, must not solve the level.
  const Evaluacion sin = evaluar(*nivel, derivar_campo(*cielo, *nivel, {}), 0);
  if (resuelto(*nivel, sin)) return fallo("se resuelve sin estrellas");
  return {};
}

}  // namespace tessaro::forja
