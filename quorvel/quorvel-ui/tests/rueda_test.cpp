/*
 * Tests seeding of the wheel-scroll policy (mouse and touchpad directions) from a configuration
 * file under a throwaway directory tree. `ConfigTemporal` gives each test process its own root and
 * removes it before and after use, and `escribir` replaces the JSON file in one rename. `esperar`
 * polls the global policy until it matches. The tests share the process environment and the global
 * policy, so they unset XDG_CURRENT_DESKTOP around the cases that set it.
 */
#include "quorvel-ui/rueda.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "input-vocabulary/entrada.hpp"
#include "test-support/wait.hpp"

namespace {

using namespace quorvel_ui::rueda;
using quorvel_entrada::PoliticaRueda;
using quorvel_entrada::SentidoRueda;
namespace fs = std::filesystem;

// Both directions classic: the policy expected whenever nothing is read.
constexpr PoliticaRueda CLASICA{SentidoRueda::Clasico, SentidoRueda::Clasico};

struct ConfigTemporal {
  // The process id in the name keeps test processes that run at once from sharing or deleting each
  // other's root.
  fs::path raiz = fs::temp_directory_path() / ("quorvel-ui-rueda-" + std::to_string(::getpid()));
  druv_config::Directorios dirs = druv_config::Directorios::bajo(raiz);
  ConfigTemporal() { fs::remove_all(raiz); }
  ~ConfigTemporal() { fs::remove_all(raiz); }
  void escribir(const std::string& raton, const std::string& touchpad) {
    // Dereferenced without a check: the path is expected to resolve under the temporary root.
    const auto path = *druv_config::DruvConfig::path(dirs);
    fs::create_directories(path.parent_path());
    // Through a temporary file, as the configuration library writes it.
    std::ofstream(path.string() + ".tmp") << R"({"entrada": {"rueda_raton": ")" << raton
                                          << R"(", "rueda_touchpad": ")" << touchpad << R"("}})";
    // The rename makes the complete new content appear at the path in one step.
    fs::rename(path.string() + ".tmp", path);
  }
};

// Returns the value read after waiting, so a failed expectation prints what the policy actually
// was rather than only a timeout.
PoliticaRueda esperar(PoliticaRueda quiero) {
  test_support::wait_until([&] { return quorvel_entrada::politica_rueda() == quiero; });
  return quorvel_entrada::politica_rueda();
}

TEST(Rueda, SeedsFromTheConfigurationAndFollowsItsChanges) {
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ConfigTemporal cfg;
  // The expectation below shows surrounding spaces are trimmed but the capitalised "Natural" does
  // not match and falls back to classic.
  cfg.escribir(" natural ", "Natural");
  EXPECT_TRUE(sembrar_en(cfg.dirs));
  EXPECT_EQ(quorvel_entrada::politica_rueda(),
            (PoliticaRueda{SentidoRueda::Natural, SentidoRueda::Clasico}));
  // No second `sembrar_en` call here, so the new values can only arrive if seeding left the file
  // being followed.
  cfg.escribir("clasico", "\\tnatural ");  // a JSON-escaped tab
  EXPECT_EQ(esperar({SentidoRueda::Clasico, SentidoRueda::Natural}),
            (PoliticaRueda{SentidoRueda::Clasico, SentidoRueda::Natural}));
}

TEST(Rueda, ADesktopThatTurnsTheWheelItselfLeavesBothClassicAndReadsNothing) {
  ConfigTemporal cfg;
  cfg.escribir("natural", "natural");
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME: PALVEK", 1);
  // Presetting both to natural proves `sembrar_en` resets the policy to classic instead of leaving
  // it untouched.
  quorvel_entrada::fijar_politica_rueda({SentidoRueda::Natural, SentidoRueda::Natural});
  EXPECT_FALSE(sembrar_en(cfg.dirs));
  EXPECT_EQ(quorvel_entrada::politica_rueda(), CLASICA);
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(Rueda, SessionEntriesAreTrimmedAndComparedWithoutAsciiCase) {
  // Per the table, the variable is split on ':', each entry trimmed and compared
  // case-insensitively with the whole word: "palveks", "xpalvek" and "pal vek" fail, and
  // "::palvek" matches despite empty entries.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},   {"", false},          {"palvek", true},   {"PalVek", true},
      {"GNOME: PALVEK", true}, {" palvek :X", true}, {"palveks", false}, {"xpalvek", false},
      {"gnome:kde", false},    {"::palvek", true},   {"pal vek", false},
  };
  for (const auto& [value, expected] : cases) {
    if (value)
      ::setenv("XDG_CURRENT_DESKTOP", value->c_str(), 1);
    else
      ::unsetenv("XDG_CURRENT_DESKTOP");
    // Streaming the value names the failing case in the report.
    EXPECT_EQ(la_sesion_ya_aplica_la_rueda(), expected) << value.value_or("(unset)");
  }
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(Rueda, MissingConfigurationGivesClassicAndSeedingHappensOnce) {
  ConfigTemporal cfg;  // no files at all
  // Pointing the XDG directories at subdirectories that do not exist keeps the user's real
  // configuration out of the test.
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
    ::setenv(var, (cfg.raiz / var).c_str(), 1);
  quorvel_entrada::fijar_politica_rueda({SentidoRueda::Natural, SentidoRueda::Natural});
  sembrar_politica_rueda();
  EXPECT_EQ(quorvel_entrada::politica_rueda(), CLASICA);
  quorvel_entrada::fijar_politica_rueda({SentidoRueda::Natural, SentidoRueda::Clasico});
  // The policy set just before survives, so seeding from the environment runs at most once per
  // process.
  sembrar_politica_rueda();  // does nothing the second time
  EXPECT_EQ(quorvel_entrada::politica_rueda(),
            (PoliticaRueda{SentidoRueda::Natural, SentidoRueda::Clasico}));
}

}  // namespace
