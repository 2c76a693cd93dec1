// The game as a player meets it: the real executable in a window under X, a forged catalogue,
// clicks and keys through xdotool, the progress file read back and the window's pixels checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "a11y-testing/client.hpp"
#include "fixtura.hpp"
#include "tessaro-qerl-ui/app.hpp"
#include "tessaro-qerl-ui/archivo.hpp"
#include "tessaro-qerl-ui/firmamento.hpp"
#include "test-support/child.hpp"
#include "test-support/wait.hpp"
#include "test-support/x11.hpp"

namespace prueba {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Child;
using test_support::XDisplay;
using test_support::XWindow;

const std::string QERL_ID = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    char plantilla[] = "/tmp/qerl-e2e-XXXXXX";
    ruta = ::mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
};

// The game's own variables never come from the environment the tests run in.
const std::vector<std::string> PROPIAS = {"QERL_ID", "XDG_DATA_HOME", "HOME", "QUORVEL_TIMING"};

int correr(const std::string& programa, std::vector<std::string> args) {
  return test_support::launch({.program = programa,
                               .args = std::move(args),
                               .cwd = "/",
                               .unset = PROPIAS,
                               .set = {{"HOME", "/"}}})
      .wait();
}

void xdotool(std::vector<std::string> args) {
  ASSERT_EQ(correr("/usr/bin/xdotool", std::move(args)), 0);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The window's pixels, read at fractional positions clamped to the window.
struct Captura {
  int ancho = 0, alto = 0;
  test_support::Image imagen;
  Rgb en(double x, double y) const {
    const auto ix = static_cast<std::uint32_t>(std::clamp(static_cast<int>(x), 0, ancho - 1));
    const auto iy = static_cast<std::uint32_t>(std::clamp(static_cast<int>(y), 0, alto - 1));
    const std::uint32_t p = imagen.at(ix, iy);
    return {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
  }
};

Captura capturar(XDisplay* d, XWindow w) {
  test_support::Image i = test_support::capture(d, w);
  return {static_cast<int>(i.width), static_cast<int>(i.height), std::move(i)};
}

// The window's pixels once `listo` holds for them, or the last ones read at the deadline.
template <class Listo>
Captura capturar_cuando(XDisplay* d, XWindow w, Listo listo) {
  Captura c;
  test_support::wait_until([&] { return listo(c = capturar(d, w)); });
  return c;
}

bool cerca(Rgb a, Rgb b, int tolerancia) {
  return std::abs(a.r - b.r) <= tolerancia && std::abs(a.g - b.g) <= tolerancia &&
         std::abs(a.b - b.b) <= tolerancia;
}

Rgb rgb(const vec::Color& c, double alfa = 1, Rgb fondo = {}) {
  auto canal = [&](float v, int f) {
    return static_cast<int>(std::lround(v * 255 * alfa + f * (1 - alfa)));
  };
  return {canal(c.r, fondo.r), canal(c.g, fondo.g), canal(c.b, fondo.b)};
}

// The whole 1280 by 760 window, its corners the board's background.
void ventana_entera(const Captura& c) {
  ASSERT_EQ(c.ancho, 1280);
  ASSERT_EQ(c.alto, 760);
  EXPECT_TRUE(cerca(c.en(3, 3), rgb(PALETA[0]), 2));
  EXPECT_TRUE(cerca(c.en(1276, 756), rgb(PALETA[0]), 2));
}

// A star's dot: a bright pixel within one pixel of its centre.
bool brilla(const Captura& c, const Geometria& g, const Estrella& e) {
  const double cx = g.ox + (e.x + 0.5) * g.u, cy = g.oy + (e.y + 0.5) * g.u;
  int mejor = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) mejor = std::max(mejor, c.en(cx + dx, cy + dy).g);
  return mejor >= 180;
}

// The forged catalogue of the tests and the level the game chooses without --level.
struct Partida : ::testing::Test {
  static constexpr std::uint64_t SEMILLA = 7;
  static constexpr std::uint32_t NIVELES = 3;
  Carpeta carpeta;
  fs::path catalogo;
  Cielo cielo;
  Nivel nivel;
  Direccion direccion{};
  std::set<std::uint16_t> solucion;
  XDisplay* x = nullptr;

  void SetUp() override {
    x = test_support::open_display();
    ASSERT_NE(x, nullptr) << "needs an X server";
    catalogo = carpeta.ruta / "catalogo.bin";
    ASSERT_EQ(correr(FORJA, {"--out", catalogo.native(), "--seed", std::to_string(SEMILLA),
                             "--levels", std::to_string(NIVELES)}),
              0);
    // The same forge in this process tells the planted solutions.
    auto f = forja::forjar(SEMILLA, NIVELES);
    ASSERT_TRUE(f.has_value());
    const auto menor = std::min_element(f->niveles.begin(), f->niveles.end(),
                                        [](auto& a, auto& b) { return a.direccion < b.direccion; });
    direccion = menor->direccion;
    solucion = menor->solucion;
    nivel = *f->catalogo.obtener_valor<Nivel>(direccion);
    cielo = *f->catalogo.obtener_valor<Cielo>(nivel.cielo);
  }
  void TearDown() override { test_support::close_display(x); }

  // The game with its timing marks on, so that a test can tell when its first frame went out.
  Child jugar(std::vector<std::string> args, const std::string& nombre) {
    Child c = test_support::launch(
        {.program = JUEGO,
         .args = std::move(args),
         .cwd = carpeta.ruta,
         .stderr_path = carpeta.ruta / (nombre + ".err"),
         .unset = PROPIAS,
         .set = {{"QERL_ID", QERL_ID}, {"HOME", carpeta.ruta.native()}, {"QUORVEL_TIMING", ""}}});
    EXPECT_TRUE(c.started());
    return c;
  }

  // The level line the game prints once it has chosen.
  std::string linea(const Child& p) {
    std::string l;
    test_support::wait_until([&] {
      const std::string t = p.stderr_text();
      const auto at = t.find("nivel ");
      if (at == std::string::npos || t.find('\n', at) == std::string::npos) return false;
      l = t.substr(at, t.find('\n', at) + 1 - at);
      return true;
    });
    return l;
  }

  // Whether the game's first frame went out: from then on its board answers clicks.
  static bool primer_frame(const Child& p) {
    const char* marca = "[quorvel-timing] primer-present";
    return p.stderr_with(marca).find(marca) != std::string::npos;
  }

  std::pair<int, int> pixel_de(std::uint16_t estrella, float celebracion = 0) const {
    const Geometria g = geometria(cielo, 1280, 760, celebracion);
    const Estrella& e = cielo.estrellas[estrella];
    return {static_cast<int>(std::lround(g.ox + (e.x + 0.5) * g.u)),
            static_cast<int>(std::lround(g.oy + (e.y + 0.5) * g.u))};
  }

  // Focuses the window and selects the solution's stars with the keyboard: the cursor starts on
  // the first visible star and Tab walks the visible ones in order, Space selects.
  void resolver_con_teclas(XWindow w, const Cielo& c, const Nivel& n,
                           const std::set<std::uint16_t>& estrellas) {
    xdotool({"windowfocus", "--sync", std::to_string(w)});
    std::vector<std::uint16_t> visibles;
    for (std::size_t i = 0; i < c.estrellas.size(); ++i)
      if (c.estrellas[i].magnitud <= n.metricas.magnitud_max)
        visibles.push_back(static_cast<std::uint16_t>(i));
    std::size_t en = 0;
    for (const std::uint16_t objetivo : estrellas) {
      const auto hasta = static_cast<std::size_t>(
          std::find(visibles.begin(), visibles.end(), objetivo) - visibles.begin());
      ASSERT_LT(hasta, visibles.size());
      std::vector<std::string> teclas{"key", "--delay", "60"};
      for (; en < hasta; ++en) teclas.push_back("Tab");
      teclas.push_back("space");
      xdotool(teclas);
    }
  }

  // Whether the progress file comes to hold the level (the chosen one unless told).
  bool resuelto_en(const fs::path& firmamento, std::optional<Direccion> nivel_resuelto = {}) {
    const Direccion d = nivel_resuelto.value_or(direccion);
    return test_support::wait_until([&] { return Firmamento::leer(firmamento).tiene(d); });
  }
};

TEST_F(Partida, TheBoardIsPaintedInTheWindowAndClosingExits0) {
  Child juego =
      jugar({"--catalog", catalogo.native(), "--firmamento", (carpeta.ruta / "nada.obj").native()},
            "tablero");
  EXPECT_EQ(linea(juego), "nivel " + app::hex(direccion).substr(0, 16) + " · par " +
                              std::to_string(nivel.par) + "\n");
  const XWindow w = test_support::window_of(x, juego.pid());
  ASSERT_NE(w, 0u) << juego.stderr_text();
  EXPECT_EQ(test_support::title(x, w), "tessaro · qerl");

  const Geometria g = geometria(cielo, 1280, 760, 0);
  std::optional<std::uint16_t> cursor;
  for (std::size_t i = 0; i < cielo.estrellas.size() && !cursor; ++i)
    if (cielo.estrellas[i].magnitud <= nivel.metricas.magnitud_max)
      cursor = static_cast<std::uint16_t>(i);
  ASSERT_TRUE(cursor.has_value());
  // How many visible stars shine, of how many, and how much of the keyboard cursor's ring around
  // the first of them shows.
  struct Tablero {
    int brillantes = 0, visibles = 0, anillo = 0;
    bool bien() const { return brillantes >= visibles * 3 / 4 && anillo >= 2; }
  };
  const auto tablero = [&](const Captura& c) {
    Tablero t;
    if (c.ancho != 1280 || c.alto != 760) return t;
    for (const Estrella& e : cielo.estrellas) {
      if (e.magnitud > nivel.metricas.magnitud_max) continue;
      ++t.visibles;
      t.brillantes += brilla(c, g, e);
    }
    const Estrella& e = cielo.estrellas[*cursor];
    const double r = radio_brillo(e.magnitud) * g.u + 2;
    const double cx = g.ox + (e.x + 0.5) * g.u, cy = g.oy + (e.y + 0.5) * g.u;
    for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
      t.anillo += cerca(c.en(cx + dx * r, cy + dy * r), rgb(PALETA[6]), 40);
    return t;
  };
  const Captura c = capturar_cuando(x, w, [&](const Captura& c) { return tablero(c).bien(); });
  ASSERT_NO_FATAL_FAILURE(ventana_entera(c));
  const Tablero t = tablero(c);
  EXPECT_GE(t.brillantes, t.visibles * 3 / 4);
  EXPECT_GE(t.anillo, 2);

  test_support::request_close(x, w);
  EXPECT_EQ(juego.wait(), 0) << juego.stderr_text();
}

TEST_F(Partida, SolvingByClicksRecordsTheLevelAndTheBoardShowsIt) {
  const fs::path firmamento = carpeta.ruta / "datos" / "progreso.obj";
  Child juego =
      jugar({"--catalog", catalogo.native(), "--firmamento", firmamento.native()}, "clics");
  EXPECT_EQ(linea(juego), "nivel " + app::hex(direccion).substr(0, 16) + " · par " +
                              std::to_string(nivel.par) + "\n");
  const XWindow w = test_support::window_of(x, juego.pid());
  ASSERT_NE(w, 0u) << juego.stderr_text();
  EXPECT_EQ(test_support::title(x, w), "tessaro · qerl");
  ASSERT_TRUE(primer_frame(juego)) << juego.stderr_text();

  const std::string id = std::to_string(w);
  for (const std::uint16_t i : solucion) {
    const auto [px, py] = pixel_de(i);
    xdotool({"mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"});
  }
  ASSERT_TRUE(resuelto_en(firmamento)) << juego.stderr_text();
  EXPECT_EQ(Firmamento::leer(firmamento).tallados, std::set{direccion});

  // Once the celebration has run (84 ticks), the board stands at 70 % of its size.
  const Geometria g = geometria(cielo, 1280, 760, 1);
  const Rgb fondo = rgb(PALETA[0]);
  const Mascara& m = nivel.mascara;
  // What the solved board shows: how many selected stars have their glow disc, how many visible
  // stars away from the discs shine, and how many inner target cells show the mask's colour.
  struct Resuelto {
    int discos = 0, brillantes = 0, sueltas = 0, diana = 0, vistas = 0;
  };
  const auto resuelto = [&](const Captura& c) {
    Resuelto r;
    if (c.ancho != 1280 || c.alto != 760) return r;
    // Inside a selected star's glow disc, clear of its dot and rings: the disc's colour.
    for (const std::uint16_t i : solucion) {
      const Estrella& e = cielo.estrellas[i];
      const double radio = radio_brillo(e.magnitud) * g.u;
      const double cx = g.ox + (e.x + 0.5) * g.u, cy = g.oy + (e.y + 0.5) * g.u;
      int dentro = 0;
      for (const auto& [dx, dy] : {std::pair{0.5, 0.0}, {-0.5, 0.0}, {0.0, 0.5}, {0.0, -0.5}})
        dentro += cerca(c.en(cx + dx * radio, cy + dy * radio), rgb(PALETA[3]), 6);
      r.discos += dentro >= 2;
    }
    for (std::size_t i = 0; i < cielo.estrellas.size(); ++i) {
      const Estrella& e = cielo.estrellas[i];
      if (e.magnitud > nivel.metricas.magnitud_max ||
          solucion.contains(static_cast<std::uint16_t>(i)))
        continue;
      ++r.sueltas;
      r.brillantes += brilla(c, g, e);
    }
    // Target cells away from lines and discs are the mask's colour at full progress.
    for (std::uint32_t y = 1; y + 1 < m.alto; ++y)
      for (std::uint32_t xx = 1; xx + 1 < m.ancho; ++xx) {
        if (!m.celda(xx, y) || !m.celda(xx - 1, y) || !m.celda(xx + 1, y) || !m.celda(xx, y - 1) ||
            !m.celda(xx, y + 1))
          continue;
        ++r.vistas;
        r.diana += cerca(c.en(g.ox + (xx + 0.5) * g.u, g.oy + (y + 0.5) * g.u),
                         rgb(PALETA[2], 0.15, fondo), 10);
      }
    return r;
  };
  const auto bien = [&](const Resuelto& r) {
    return r.discos == static_cast<int>(solucion.size()) && r.brillantes >= r.sueltas * 3 / 4 &&
           r.diana * 2 >= r.vistas;
  };
  const Captura c = capturar_cuando(x, w, [&](const Captura& c) { return bien(resuelto(c)); });
  ASSERT_NO_FATAL_FAILURE(ventana_entera(c));
  const Resuelto r = resuelto(c);
  EXPECT_EQ(r.discos, static_cast<int>(solucion.size()));
  EXPECT_GE(r.brillantes, r.sueltas * 3 / 4);
  // Most inner target cells show the mask's colour at their centre.
  EXPECT_GE(r.diana * 2, r.vistas) << r.diana << " of " << r.vistas;

  test_support::request_close(x, w);
  EXPECT_EQ(juego.wait(), 0) << juego.stderr_text();
}

TEST_F(Partida, SolvingWithTabAndSpaceRecordsTheLevel) {
  const fs::path firmamento = carpeta.ruta / "teclas.obj";
  Child juego =
      jugar({"--catalog", catalogo.native(), "--firmamento", firmamento.native()}, "teclas");
  ASSERT_FALSE(linea(juego).empty()) << juego.stderr_text();
  const XWindow w = test_support::window_of(x, juego.pid());
  ASSERT_NE(w, 0u) << juego.stderr_text();
  ASSERT_TRUE(primer_frame(juego)) << juego.stderr_text();
  ASSERT_NO_FATAL_FAILURE(resolver_con_teclas(w, cielo, nivel, solucion));
  ASSERT_TRUE(resuelto_en(firmamento)) << juego.stderr_text();
  test_support::request_close(x, w);
  EXPECT_EQ(juego.wait(), 0) << juego.stderr_text();
}

// How many times `linea` stands whole in `texto`.
int veces(const std::string& texto, const std::string& linea) {
  int n = 0;
  for (auto at = texto.find(linea); at != std::string::npos; at = texto.find(linea, at + 1)) ++n;
  return n;
}

// Progress files the game cannot simply overwrite: it says so and plays on, keeps what it cannot
// read, and writes through a link.
TEST_F(Partida, ProgressIsNeitherLostNorSilentlyUnsaved) {
  const fs::path r = carpeta.ruta;
  const codec::Bytes roto = {0x02, 0x11, 0x22};  // a count of 2 and no whole address
  Direccion otra{};
  otra.fill(0xab);
  fs::create_directories(r / "real");
  struct Caso {
    const char* nombre;
    fs::path ruta;
    std::function<void()> preparar;
    // Where the solve must end up, and the line the game must print once; either may be empty.
    fs::path guardado;
    std::set<Direccion> tallados;
    std::string aviso;
  } casos[] = {
      {"the parent is a file",
       r / "archivo" / "p.obj",
       [&] { std::ofstream(r / "archivo") << "x"; },
       {},
       {},
       "no pude guardar el progreso en `" + (r / "archivo" / "p.obj").native() +
           "`: Not a directory\n"},
      {"the path is a directory",
       r / "carpeta.obj",
       [&] { fs::create_directory(r / "carpeta.obj"); },
       {},
       {},
       "no pude guardar el progreso en `" + (r / "carpeta.obj").native() + "`: Is a directory\n"},
      {"a damaged file",
       r / "roto.obj",
       [&] {
         std::ofstream(r / "roto.obj", std::ios::binary)
             .write(reinterpret_cast<const char*>(roto.data()), 3);
       },
       r / "roto.obj",
       {direccion},
       "el progreso en `" + (r / "roto.obj").native() + "` no se podia leer: lo aparte en `" +
           (r / "roto.obj.ilegible").native() + "`\n"},
      {"a symbolic link",
       r / "enlace.obj",
       [&] {
         Firmamento f;
         f.tallar(otra);
         f.escribir(r / "real" / "p.obj");
         fs::create_symlink("real/p.obj", r / "enlace.obj");
       },
       r / "real" / "p.obj",
       {otra, direccion},
       ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.preparar();
    Child juego = jugar({"--catalog", catalogo.native(), "--firmamento", c.ruta.native()}, "p");
    ASSERT_FALSE(linea(juego).empty()) << juego.stderr_text();
    const XWindow w = test_support::window_of(x, juego.pid());
    ASSERT_NE(w, 0u) << juego.stderr_text();
    ASSERT_TRUE(primer_frame(juego)) << juego.stderr_text();
    ASSERT_NO_FATAL_FAILURE(resolver_con_teclas(w, cielo, nivel, solucion));
    if (!c.guardado.empty()) {
      ASSERT_TRUE(resuelto_en(c.guardado)) << juego.stderr_text();
      EXPECT_EQ(Firmamento::leer(c.guardado).tallados, c.tallados);
    }
    if (!c.aviso.empty()) {
      EXPECT_NE(juego.stderr_with(c.aviso).find(c.aviso), std::string::npos) << juego.stderr_text();
    }
    // The play goes on: the window is there until it is closed, and the line was said once.
    test_support::request_close(x, w);
    EXPECT_EQ(juego.wait(), 0) << juego.stderr_text();
    if (!c.aviso.empty()) {
      EXPECT_EQ(veces(juego.stderr_text(), c.aviso), 1) << juego.stderr_text();
    }
  }
  EXPECT_EQ(leer_archivo(r / "roto.obj.ilegible", 100), roto);
  EXPECT_TRUE(fs::is_symlink(r / "enlace.obj"));
  EXPECT_TRUE(fs::is_directory(r / "carpeta.obj"));
}

// Two games on one progress file, both started before either solves: each keeps the other's solve.
TEST_F(Partida, TwoGamesSharingAProgressFileKeepBothSolves) {
  auto f = forja::forjar(SEMILLA, NIVELES);
  ASSERT_TRUE(f.has_value());
  ASSERT_GE(f->niveles.size(), 2u);
  const fs::path firmamento = carpeta.ruta / "compartido.obj";
  struct Jugada {
    Direccion direccion;
    Nivel nivel;
    Cielo cielo;
    std::set<std::uint16_t> solucion;
    std::optional<Child> juego;
    XWindow w = 0;
  };
  std::vector<Jugada> jugadas;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& n = f->niveles[k];
    Jugada j{n.direccion, *f->catalogo.obtener_valor<Nivel>(n.direccion), {}, n.solucion, {}, 0};
    j.cielo = *f->catalogo.obtener_valor<Cielo>(j.nivel.cielo);
    jugadas.push_back(std::move(j));
  }
  for (std::size_t k = 0; k < jugadas.size(); ++k) {
    Jugada& j = jugadas[k];
    j.juego.emplace(jugar({"--catalog", catalogo.native(), "--level", app::hex(j.direccion),
                           "--firmamento", firmamento.native()},
                          "compartido" + std::to_string(k)));
    ASSERT_FALSE(linea(*j.juego).empty()) << j.juego->stderr_text();
    j.w = test_support::window_of(x, j.juego->pid());
    ASSERT_NE(j.w, 0u) << j.juego->stderr_text();
    ASSERT_TRUE(primer_frame(*j.juego)) << j.juego->stderr_text();
  }
  for (Jugada& j : jugadas) {
    ASSERT_NO_FATAL_FAILURE(resolver_con_teclas(j.w, j.cielo, j.nivel, j.solucion));
    ASSERT_TRUE(resuelto_en(firmamento, j.direccion)) << j.juego->stderr_text();
  }
  EXPECT_EQ(Firmamento::leer(firmamento).tallados,
            (std::set{jugadas[0].direccion, jugadas[1].direccion}));
  for (Jugada& j : jugadas) {
    test_support::request_close(x, j.w);
    EXPECT_EQ(j.juego->wait(), 0) << j.juego->stderr_text();
  }
}

TEST_F(Partida, EveryDataProblemEndsWithItsMessageAndCode2) {
  const fs::path exe = fs::canonical(JUEGO);
  Catalogo forjado = *Catalogo::decodificar(*leer_archivo(catalogo, 1 << 30));
  auto guardar = [&](const std::string& nombre, const codec::Bytes& b) {
    const fs::path p = carpeta.ruta / nombre;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p.native();
  };
  Catalogo solo_cielos;
  for (const auto& [k, v] : forjado.objetos)
    if (!Nivel::decodificar(v)) solo_cielos.objetos[k] = v;
  Catalogo sin_cielo = forjado;
  sin_cielo.objetos.erase(nivel.cielo);
  std::string lista = "no hay nivel que empiece con `ABC`. Los que hay:\n";
  for (const auto& [d, n] : app::cargar_nivel(forjado))
    lista += "  " + app::hex(d).substr(0, 16) + " · par " + std::to_string(n.par) + "\n";
  const std::string falta = (carpeta.ruta / "falta.bin").native();

  struct Caso {
    std::vector<std::string> args;
    std::string mensaje;
  } casos[] = {
      {{"--catalog", falta},
       "no encontre el catalogo `catalogo-qerl-v1.bin`. Busque en:\n  " + falta + "\n  " +
           (carpeta.ruta / ".local/share/tessaro/catalogo-qerl-v1.bin").native() + "\n  " +
           (exe.parent_path() / "catalogo-qerl-v1.bin").native() + "\n  " +
           (exe.parent_path().parent_path() / "share/tessaro/catalogo-qerl-v1.bin").native() +
           "\n  catalogo-qerl-v1.bin\n\nforjalo con:\n  " + std::string(app::ORDEN_FORJA) + "\n"},
      {{"--catalog", guardar("roto.bin", {0x03, 0x01})},
       "el catalogo `" + (carpeta.ruta / "roto.bin").native() + "` no decodifica: " +
           std::string(Catalogo::decodificar(codec::Bytes{0x03, 0x01}).error().display()) + "\n"},
      {{"--catalog", guardar("cielos.bin", solo_cielos.codificar())},
       "el catalogo no tiene ni un nivel.\n"},
      {{"--catalog", catalogo.native(), "--level", "ABC"}, lista},
      {{"--catalog", guardar("sin-cielo.bin", sin_cielo.codificar())},
       "el nivel cita un cielo que no esta en el catalogo.\n"},
  };
  for (auto& c : casos) {
    Child juego = jugar(c.args, "fallo");
    EXPECT_EQ(juego.wait(), 2) << c.args[1];
    // The toolkit or the GPU driver may have written before; the message is what ends it.
    const std::string err = juego.stderr_text();
    EXPECT_TRUE(err.ends_with(c.mensaje)) << err << "\nexpected the end:\n" << c.mensaje;
  }
}

// A screen reader under a private desktop bus reads the window and clicks the board: the accessible
// click acts on the keyboard cursor's star, wherever the cursor has been moved, and takes it back
// the second time.
TEST_F(Partida, AScreenReaderReadsTheBoardAndItsClickActsOnTheCursorsStar) {
  a11y_testing::PrivateBus bus;
  ASSERT_TRUE(bus.up());
  Child juego =
      jugar({"--catalog", catalogo.native(), "--firmamento", (carpeta.ruta / "nada.obj").native()},
            "lector");
  ASSERT_NE(linea(juego), "") << juego.stderr_text();
  const XWindow w = test_support::window_of(x, juego.pid());
  ASSERT_NE(w, 0u) << juego.stderr_text();
  ASSERT_TRUE(primer_frame(juego)) << juego.stderr_text();

  a11y_testing::Client lector;
  ASSERT_EQ(lector.ask("listen"), (nlohmann::json{{"ok", true}}));
  const nlohmann::json app = lector.ask("tree tessaro_·_qerl");
  ASSERT_EQ(app.value("role", ""), "application") << app.dump() << juego.stderr_text();
  ASSERT_EQ(app["children"].size(), 1u);
  const nlohmann::json& ventana = app["children"][0];
  EXPECT_EQ(ventana["role"], "frame");
  EXPECT_EQ(ventana["name"], "tessaro · qerl");
  ASSERT_EQ(ventana["children"].size(), 1u) << ventana.dump();
  // The board paints itself and has no semantics: a nameless container that offers a click.
  const nlohmann::json& tablero = ventana["children"][0];
  EXPECT_EQ(tablero["role"], "panel");
  EXPECT_EQ(tablero["name"], "");
  EXPECT_EQ(tablero["actions"], nlohmann::json({"click"}));
  EXPECT_EQ(tablero["screen"], ventana["screen"]);
  EXPECT_EQ(tablero["screen"][2], 1280);
  EXPECT_EQ(tablero["screen"][3], 760);

  // The cursor starts on the first visible star; two Tabs take it to the third.
  std::vector<std::uint16_t> visibles;
  for (std::size_t i = 0; i < cielo.estrellas.size(); ++i)
    if (cielo.estrellas[i].magnitud <= nivel.metricas.magnitud_max)
      visibles.push_back(static_cast<std::uint16_t>(i));
  ASSERT_GE(visibles.size(), 3u);
  const Geometria g = geometria(cielo, 1280, 760, 0);
  // Inside a selected star's glow disc, clear of its dot and rings: the disc's colour.
  const auto elegida = [&](const Captura& c, std::uint16_t i) {
    const Estrella& e = cielo.estrellas[i];
    const double r = radio_brillo(e.magnitud) * g.u;
    const double cx = g.ox + (e.x + 0.5) * g.u, cy = g.oy + (e.y + 0.5) * g.u;
    int dentro = 0;
    for (const auto& [dx, dy] : {std::pair{0.5, 0.0}, {-0.5, 0.0}, {0.0, 0.5}, {0.0, -0.5}})
      dentro += cerca(c.en(cx + dx * r, cy + dy * r), rgb(PALETA[3]), 6);
    return dentro >= 2;
  };
  const auto llega = [&](std::uint16_t i, bool esperada) {
    return test_support::wait_until([&] { return elegida(capturar(x, w), i) == esperada; });
  };
  const std::uint16_t objetivo = visibles[2];
  EXPECT_FALSE(elegida(capturar(x, w), objetivo));
  xdotool({"windowfocus", "--sync", std::to_string(w)});
  xdotool({"key", "--delay", "60", "Tab", "Tab"});
  // The ring has moved once the cursor has: wait for it before clicking.
  const Estrella& e = cielo.estrellas[objetivo];
  const double anillo = radio_brillo(e.magnitud) * g.u + 2;
  const auto con_anillo = [&] {
    const Captura c = capturar(x, w);
    int n = 0;
    for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
      n += cerca(
          c.en(g.ox + (e.x + 0.5) * g.u + dx * anillo, g.oy + (e.y + 0.5) * g.u + dy * anillo),
          rgb(PALETA[6]), 40);
    return n >= 2;
  };
  ASSERT_TRUE(test_support::wait_until(con_anillo)) << "the cursor did not reach star " << objetivo;

  EXPECT_EQ(lector.ask("act tessaro_·_qerl * click"), (nlohmann::json{{"ok", true}}));
  EXPECT_TRUE(llega(objetivo, true)) << "star " << objetivo;
  EXPECT_EQ(lector.ask("act tessaro_·_qerl * click"), (nlohmann::json{{"ok", true}}));
  EXPECT_TRUE(llega(objetivo, false)) << "star " << objetivo;

  test_support::request_close(x, w);
  EXPECT_EQ(juego.wait(), 0) << juego.stderr_text();
}

}  // namespace
}  // namespace prueba
