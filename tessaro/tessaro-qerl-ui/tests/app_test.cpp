/*
 * Tests the start-up logic against a simulated world instead of the real process. It covers
 * argument lookup, the ordered catalogue candidates, the progress-file path, seed bytes taken from
 * QERL_ID, level choice from a forged catalogue, every start-up error message, and the wrapper
 * that prints and exits. Mundo holds the arguments, variables, executable path and an in-memory
 * file map. entorno() turns these into an Entorno whose lookups read copies of those maps, so a
 * test edits the Mundo and builds a new Entorno. en_hijo runs the wrapper in a forked child to
 * capture its standard error and exit code.
 */
#include "tessaro-qerl-ui/app.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "fixtura.hpp"

namespace prueba {
namespace {

namespace fs = std::filesystem;
using app::Entorno;

// A world of named files and variables.
struct Mundo {
  std::vector<std::string> argumentos{"tessaro-qerl"};
  std::map<std::string, std::string> variables;
  std::optional<fs::path> ejecutable = fs::path("/opt/qerl/bin/tessaro-qerl");
  std::map<fs::path, codec::Bytes> archivos;

  // The lambdas capture copies of the maps as they are when entorno() runs, so later edits to the
  // Mundo need a fresh Entorno; ConCatalogo::arrancar builds one on every call for that reason.
  Entorno entorno() const {
    return Entorno{
        argumentos,
        [v = variables](std::string_view n) -> std::optional<std::string> {
          // A name missing from the map reads as an unset variable.
          auto it = v.find(std::string(n));
          if (it == v.end()) return std::nullopt;
          return it->second;
        },
        ejecutable,
        [a = archivos](const fs::path& p) -> std::optional<codec::Bytes> {
          // A path missing from the map reads as a file that cannot be read, which start-up passes
          // over as a candidate.
          auto it = a.find(p);
          if (it == a.end()) return std::nullopt;
          return it->second;
        },
    };
  }
};

// Byte i is 0xa0 + i (byte 5 is 0xa5), so a test can tell bytes QERL_ID wrote from bytes it left
// alone.
Semilla aleatoria() {
  Semilla s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0xa0 + i);
  return s;
}

// The candidate taken from the executable's directory: the catalogue name beside
// /opt/qerl/bin/tessaro-qerl.
const std::string CANDIDATO_EXE = "/opt/qerl/bin/catalogo-qerl-v1.bin";

// arg gives the element after the first exact match, even when that element looks like an option;
// a match in last place gives nullopt rather than trying a later match. hex writes two lower-case
// digits per byte.
TEST(Arg, TakesTheArgumentAfterTheFirstMatch) {
  const std::vector<std::string> a{"--level", "x", "--catalog", "c1", "--catalog", "c2", "--level"};
  EXPECT_EQ(app::arg(a, "--catalog"), "c1");
  EXPECT_EQ(app::arg(a, "--level"), "x");  // the program's name is scanned too
  EXPECT_EQ(app::arg(std::vector<std::string>{"p", "--level"}, "--level"), std::nullopt);
  EXPECT_EQ(app::arg(a, "--firmamento"), std::nullopt);
  EXPECT_EQ(app::arg(std::vector<std::string>{"p", "--catalog", "--level"}, "--catalog"),
            "--level");
  EXPECT_EQ(app::hex(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

// The order is: the --catalog value, the data-home file (XDG_DATA_HOME, else HOME/.local/share),
// the file beside the executable, share/tessaro one directory above it, then the bare name. A
// missing source drops out without leaving a gap. An executable at the root has no directory above
// it, so no share candidate appears.
TEST(Candidatos, FollowTheSearchOrder) {
  struct Caso {
    const char* nombre;
    std::map<std::string, std::string> variables;
    std::optional<fs::path> ejecutable;
    std::vector<std::string> argumentos;
    std::vector<std::string> esperado;
  } casos[] = {
      {"everything",
       {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/ana"}},
       fs::path("/opt/qerl/bin/tessaro-qerl"),
       {"p", "--catalog", "mio.bin"},
       {"mio.bin", "/xdg/tessaro/catalogo-qerl-v1.bin", CANDIDATO_EXE,
        "/opt/qerl/share/tessaro/catalogo-qerl-v1.bin", "catalogo-qerl-v1.bin"}},
      {"HOME only, no executable",
       {{"HOME", "/home/ana"}},
       std::nullopt,
       {"p"},
       {"/home/ana/.local/share/tessaro/catalogo-qerl-v1.bin", "catalogo-qerl-v1.bin"}},
      {"XDG_DATA_HOME not UTF-8 still counts",
       {{"XDG_DATA_HOME", "/d\xff"}, {"HOME", "/home/ana"}},
       std::nullopt,
       {"p"},
       {"/d\xff/tessaro/catalogo-qerl-v1.bin", "catalogo-qerl-v1.bin"}},
      {"neither variable, executable at the root",
       {},
       fs::path("/tessaro-qerl"),
       {"p"},
       {"/catalogo-qerl-v1.bin", "catalogo-qerl-v1.bin"}},
  };
  // A fresh Mundo per case, so the default executable path is replaced as well, by nullopt where
  // the case has none.
  for (const auto& c : casos) {
    Mundo m;
    m.variables = c.variables;
    m.ejecutable = c.ejecutable;
    m.argumentos = c.argumentos;
    std::vector<std::string> obtenido;
    // native() keeps the raw bytes, so the data home that is not UTF-8 is compared byte for byte.
    for (const auto& p : app::candidatos(m.entorno())) obtenido.push_back(p.native());
    EXPECT_EQ(obtenido, c.esperado) << c.nombre;
  }
}

// The order is --firmamento, then XDG_DATA_HOME, then HOME/.local/share. Unlike the catalogue
// search, a variable that is not valid UTF-8 is skipped here. With neither variable usable, the
// path is relative to ".".
TEST(RutaFirmamento, OptionThenValidDataDirectoryThenDot) {
  struct Caso {
    std::vector<std::string> argumentos;
    std::map<std::string, std::string> variables;
    std::string esperado;
  } casos[] = {
      {{"p", "--firmamento", "/f.obj"}, {{"XDG_DATA_HOME", "/xdg"}}, "/f.obj"},
      {{"p"}, {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/h"}}, "/xdg/tessaro/qerl-firmamento.obj"},
      {{"p"},
       {{"XDG_DATA_HOME", "/x\xff"}, {"HOME", "/h"}},
       "/h/.local/share/tessaro/qerl-firmamento.obj"},
      {{"p"}, {{"HOME", "/h\xfe"}}, "./.local/share/tessaro/qerl-firmamento.obj"},
      {{"p"}, {}, "./.local/share/tessaro/qerl-firmamento.obj"},
  };
  for (const auto& c : casos) {
    Mundo m;
    m.argumentos = c.argumentos;
    m.variables = c.variables;
    EXPECT_EQ(app::ruta_firmamento(m.entorno()).native(), c.esperado);
  }
}

// QERL_ID is read as two-digit pieces laid over the base seed: piece i sets byte i, so 64 digits
// fill all 32 bytes and fewer leave the rest of the base in place.
TEST(Semilla, QerlIdSpellsTheBytesItReaches) {
  const Semilla base = aleatoria();
  auto con = [&](std::optional<std::string> id) {
    Mundo m;
    if (id) m.variables["QERL_ID"] = *id;
    return app::semilla(m.entorno(), base);
  };
  EXPECT_EQ(con(std::nullopt), base);
  EXPECT_EQ(con("0a\xff"), base);  // not valid UTF-8: ignored whole

  // 64 lower-case digits spelling the bytes 0, 7, 14, …, 217, where i * 7 for i = 31 is 217, that
  // is 0xd9.
  std::string todo;
  for (int i = 0; i < 32; ++i)
    todo += app::hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i * 7)});
  Semilla esperada{};
  for (int i = 0; i < 32; ++i) esperada[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(con(todo), esperada);
  EXPECT_EQ(con(todo + "ffff"), esperada);  // beyond 64 digits ignored

  // 63 digits: the last byte from one digit.
  Semilla s = con(todo.substr(0, 63));
  EXPECT_EQ(s[31], 0x0d);  // "d9"[0]
  // Pieces that do not parse give 0; a leading "+" is taken; bytes not reached keep their value.
  s = con("zz+fFF+A+");
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0x0f);
  EXPECT_EQ(s[2], 0xff);
  EXPECT_EQ(s[3], 0x0a);
  EXPECT_EQ(s[4], 0);  // "+" alone
  EXPECT_EQ(s[5], base[5]);
  // A character split across pieces makes both invalid on their own; one whole in a piece is not
  // a digit.
  s =
      con("a\xc3\xa9"
          "b");
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 0);
  // Here the two bytes form one piece, which is valid text but not a digit, so byte 0 becomes 0
  // and byte 1 is never reached.
  s = con("\xc3\xa9");
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], base[1]);
}

// A forged catalogue of three levels, found through --catalog.
struct ConCatalogo : ::testing::Test {
  Mundo mundo;
  Catalogo catalogo;
  std::vector<std::pair<Direccion, Nivel>> niveles;

  // The forged catalogue must yield exactly three levels, and the catalogue is served at /c.bin
  // through --catalog. Tests change mundo and then call arrancar again.
  void SetUp() override {
    auto f = forja::forjar(11, 3);
    ASSERT_TRUE(f.has_value());
    catalogo = f->catalogo;
    niveles = app::cargar_nivel(catalogo);
    ASSERT_EQ(niveles.size(), 3u);
    mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin"};
    mundo.archivos["/c.bin"] = catalogo.codificar();
  }
  // The first 16 hex digits (8 bytes), the form in which level lines and level lists show an
  // address.
  std::string corta(const Direccion& d) { return app::hex(d).substr(0, 16); }
  std::expected<app::Arranque, app::ErrorArranque> arrancar() {
    return app::arrancar(mundo.entorno(), aleatoria());
  }
  // Expects a start-up failure and returns its display text; an unexpected success is recorded as
  // a test failure.
  std::string mensaje() {
    auto a = arrancar();
    EXPECT_FALSE(a.has_value());
    return a ? "" : a.error().display();
  }
};

// With no --level, niveles[0] wins because cargar_nivel lists addresses in ascending order, as the
// is_sorted check confirms. The start-up line names the 16-digit address and par. With no
// variables set, the progress path falls back to the current directory.
TEST_F(ConCatalogo, ChoosesTheLowestLevelOrTheFirstWithThePrefix) {
  auto a = arrancar();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->nivel, niveles[0].second);
  EXPECT_EQ(a->cielo, *catalogo.obtener_valor<Cielo>(niveles[0].second.cielo));
  EXPECT_EQ(a->linea, "nivel " + corta(niveles[0].first) + " · par " +
                          std::to_string(niveles[0].second.par) + "\n");
  EXPECT_EQ(a->semilla, aleatoria());
  EXPECT_EQ(a->ruta_firmamento, "./.local/share/tessaro/qerl-firmamento.obj");
  EXPECT_TRUE(std::is_sorted(niveles.begin(), niveles.end(),
                             [](auto& x, auto& y) { return x.first < y.first; }));

  // A 5-digit prefix, a full address and an empty prefix each pick a level; the empty prefix
  // matches every address, so the lowest is taken.
  for (const auto& [prefijo, indice] :
       std::vector<std::pair<std::string, int>>{{app::hex(niveles[2].first).substr(0, 5), 2},
                                                {app::hex(niveles[1].first), 1},
                                                {"", 0}}) {
    mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin", "--level", prefijo};
    auto b = arrancar();
    ASSERT_TRUE(b.has_value()) << prefijo;
    EXPECT_EQ(b->nivel, niveles[indice].second) << prefijo;
  }
  // --level as the last argument counts as absent.
  mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin", "--level"};
  EXPECT_EQ(arrancar()->nivel, niveles[0].second);
}

TEST_F(ConCatalogo, ASharedPrefixChoosesTheLowerAddress) {
  // Levels differing only in par, enough for two addresses to start with the same digit.
  Catalogo c = catalogo;
  Nivel n = niveles[0].second;
  for (int par = 1; par < 40; ++par) {
    n.par = static_cast<std::uint8_t>(par);
    c.poner(n.codificar());
  }
  const auto todos = app::cargar_nivel(c);
  std::map<char, std::vector<Direccion>> por_digito;  // ascending within each digit
  for (const auto& [d, nivel] : todos) por_digito[app::hex(d)[0]].push_back(d);
  const auto par_de = std::find_if(por_digito.begin(), por_digito.end(),
                                   [](const auto& e) { return e.second.size() >= 2; });
  ASSERT_NE(par_de, por_digito.end());
  mundo.archivos["/c.bin"] = c.codificar();
  mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin", "--level",
                      std::string(1, par_de->first)};
  auto a = arrancar();
  ASSERT_TRUE(a.has_value());
  // The shared one-digit prefix picks the front of the ascending group, the lower address.
  EXPECT_EQ(a->nivel.direccion(), par_de->second.front());
}

TEST_F(ConCatalogo, EveryDataProblemHasItsMessage) {
  // No level starts with the prefix (upper case never matches): the levels are listed.
  mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin", "--level",
                      "A" + app::hex(niveles[0].first).substr(1)};
  // The prefix is quoted as given, and then every level is listed in ascending order with its
  // short address and par.
  std::string lista =
      "no hay nivel que empiece con `" + mundo.argumentos.back() + "`. Los que hay:\n";
  for (const auto& [d, n] : niveles)
    lista += "  " + corta(d) + " · par " + std::to_string(n.par) + "\n";
  EXPECT_EQ(mensaje(), lista);

  // Only skies; a level under another key than its address is not offered.
  Catalogo sin_niveles;
  for (const auto& [k, v] : catalogo.objetos)
    if (!Nivel::decodificar(v) || Nivel::decodificar(v)->direccion() != k)
      sin_niveles.objetos[k] = v;
  Direccion falsa{};
  falsa.fill(0x55);
  // A real level stored under a key that is not its address, so the catalogue still reports no
  // level.
  sin_niveles.objetos[falsa] = niveles[0].second.codificar();
  mundo.archivos["/c.bin"] = sin_niveles.codificar();
  mundo.argumentos = {"tessaro-qerl", "--catalog", "/c.bin"};
  EXPECT_EQ(mensaje(), "el catalogo no tiene ni un nivel.\n");

  // The level's sky is missing, or is not a sky.
  Catalogo sin_cielo = catalogo;
  sin_cielo.objetos.erase(niveles[0].second.cielo);
  mundo.archivos["/c.bin"] = sin_cielo.codificar();
  EXPECT_EQ(mensaje(), "el nivel cita un cielo que no esta en el catalogo.\n");
  // A value that does not decode as a sky gets the same message as a missing sky.
  sin_cielo.objetos[niveles[0].second.cielo] = {0xff};
  mundo.archivos["/c.bin"] = sin_cielo.codificar();
  EXPECT_EQ(mensaje(), "el nivel cita un cielo que no esta en el catalogo.\n");

  // A catalogue that does not decode ends the search, even with a good one later.
  mundo.archivos["/c.bin"] = {0x05, 0x01};
  mundo.archivos["catalogo-qerl-v1.bin"] = catalogo.codificar();
  EXPECT_EQ(mensaje(),
            "el catalogo `/c.bin` no decodifica: " +
                std::string(Catalogo::decodificar(codec::Bytes{0x05, 0x01}).error().display()) +
                "\n");
}

// Only the file beside the executable exists. /c.bin and the data-home file read as missing and
// are skipped. With every file gone, the message lists each path tried in search order, then a
// command that builds the catalogue.
TEST_F(ConCatalogo, UnreadableCandidatesArePassedOver) {
  mundo.archivos.clear();
  mundo.archivos[CANDIDATO_EXE] = catalogo.codificar();
  mundo.variables["HOME"] = "/home/ana";
  auto a = arrancar();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->nivel, niveles[0].second);

  mundo.archivos.clear();
  EXPECT_EQ(
      mensaje(),
      "no encontre el catalogo `catalogo-qerl-v1.bin`. Busque en:\n"
      "  /c.bin\n"
      "  /home/ana/.local/share/tessaro/catalogo-qerl-v1.bin\n"
      "  /opt/qerl/bin/catalogo-qerl-v1.bin\n"
      "  /opt/qerl/share/tessaro/catalogo-qerl-v1.bin\n"
      "  catalogo-qerl-v1.bin\n"
      "\n"
      "forjalo con:\n"
      "  scripts/install-deps && cmake -S . -B build-release -G Ninja "
      "-DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-w && "
      "cmake --build build-release --target tessaro-qerl-forge && "
      "build-release/tessaro/tessaro-qerl-gen/tessaro-qerl-forge --out catalogo-qerl-v1.bin\n");
}

// The wrapper in a child process: what it writes on standard error and how the child ends.
struct Salida {
  int codigo = -1;
  std::string stderr_;
};

// Runs arrancar_o_salir in a forked child with standard error on a pipe, and reads until end of
// file before waiting. The code is -1 when the child did not exit normally.
Salida en_hijo(const Entorno& e) {
  int tubo[2];
  EXPECT_EQ(::pipe(tubo), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(tubo[1], STDERR_FILENO);
    ::close(tubo[0]);
    (void)app::arrancar_o_salir(e, aleatoria());
    // Reached only if arrancar_o_salir returns. std::_Exit ends the child with 0 without running
    // exit handlers or static destructors from the test binary.
    std::_Exit(0);
  }
  ::close(tubo[1]);
  Salida s;
  char buf[4096];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;)
    s.stderr_.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return s;
}

// On success the child prints the same line arrancar returns and exits 0. A one-byte catalogue
// fails to decode, and the child prints the start-up error and exits with code 2.
TEST_F(ConCatalogo, TheWrapperPrintsAndExitsWithCodeTwo) {
  const Salida bien = en_hijo(mundo.entorno());
  EXPECT_EQ(bien.codigo, 0);
  EXPECT_EQ(bien.stderr_, arrancar()->linea);

  mundo.archivos["/c.bin"] = {0x05};
  const Salida mal = en_hijo(mundo.entorno());
  EXPECT_EQ(mal.codigo, 2);
  EXPECT_EQ(mal.stderr_, mensaje());
  EXPECT_TRUE(mal.stderr_.starts_with("el catalogo `/c.bin` no decodifica: "));
}

}  // namespace
}  // namespace prueba
