/*
 * Tests the watchdog that turns slow view and update times into warning text. A `Vigia` keeps a
 * count and a worst time for each name or call site: the first slow call gets the long
 * explanation, later ones return text only when they beat the worst, naming how many slow calls
 * were seen, and a zero threshold disables reporting. Also covered are the per-thread first-view
 * flag, path shortening and the parsing of threshold values.
 */
#include "quorvel-ui/eventloop/vigia.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace quorvel_ui::eventloop::vigia;
using testing::HasSubstr;
using testing::StartsWith;

TEST(Vigia, SlowViewsExplainThemselvesOnceThenReportOnlyNewWorstTimes) {
  Vigia v;
  const double t = 1000.0 / 60.0;
  // 16ms is under 1000/60 ≈ 16.7ms, so it is neither reported nor counted, leaving 20, 19 and 40
  // as the three frames.
  EXPECT_EQ(v.registrar_vista("view()", 16.0, t), std::nullopt);  // below: not even counted
  // The ceiling is 1000 / 20 = 50 fps; 40ms below gives 1000 / 40 = 25.
  EXPECT_EQ(v.registrar_vista("view()", 20.0, t),
            "quorvel: view() tardó 20.0 ms y corre en CADA cuadro — si la ventana repinta en "
            "continuo, eso es un techo de 50 fps; el trabajo pesado se precomputa en `update` o va "
            "a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_EQ(v.registrar_vista("view()", 19.0, t), std::nullopt);
  EXPECT_EQ(v.registrar_vista("view()", 40.0, t),
            "quorvel: view() tardó 40.0 ms (techo 25 fps) — peor de 3 cuadros");
  // A call of exactly the threshold is slow; another name keeps its own count.
  EXPECT_THAT(v.registrar_vista("view_overlay()", t, t).value_or(""),
              StartsWith("quorvel: view_overlay() tardó 16.7 ms y corre en CADA cuadro"));
  EXPECT_EQ(v.registrar_vista("view()", 50.0, 0), std::nullopt);  // switched off
}

TEST(Vigia, SlowUpdatesAreCountedPerCallSite) {
  Vigia v;
  // 150.4 is printed rounded to 150.
  EXPECT_EQ(v.registrar("runtime.hpp:10", 150.4, 100),
            "quorvel: update bloqueó el hilo de UI 150 ms (runtime.hpp:10) — el trabajo pesado va "
            "a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_THAT(v.registrar("runtime.hpp:20", 120, 100).value_or(""),
              HasSubstr("el trabajo pesado va a un worker"));
  // 140 does not beat the worst of 150.4, so it returns nothing but is counted; 300 is then the
  // third call at this site, while runtime.hpp:20 keeps its own count.
  EXPECT_EQ(v.registrar("runtime.hpp:10", 140, 100), std::nullopt);
  EXPECT_EQ(v.registrar("runtime.hpp:10", 300, 100),
            "quorvel: update bloqueó el hilo de UI 300 ms (runtime.hpp:10) — peor de 3 veces en "
            "este sitio");
}

TEST(Vigia, FirstSlowViewIsAThreadsOwn) {
  // Each thread has its own flag: true then false in one thread, true again in a new one.
  std::thread([] {
    EXPECT_TRUE(tomar_primer_view());
    EXPECT_FALSE(tomar_primer_view());
  }).join();
  std::thread([] { EXPECT_TRUE(tomar_primer_view()); }).join();
}

TEST(Vigia, ShortNamesAndThresholds) {
  // Keeps the text after the last "quorvel-ui/"; a path without it is returned unchanged.
  EXPECT_EQ(nombre_corto("/src/quorvel/quorvel-ui/src/eventloop/mod.cpp"), "src/eventloop/mod.cpp");
  EXPECT_EQ(nombre_corto("/a/quorvel-ui/b/quorvel-ui/c.hpp"), "c.hpp");
  EXPECT_EQ(nombre_corto("/elsewhere/app.cpp"), "/elsewhere/app.cpp");

  const std::pair<std::optional<std::string>, double> cases[] = {
      {std::nullopt, 100}, {"", 100},    {"abc", 100},  {" 5", 100},   {"5 ", 100},  {"0", 0},
      {"-3", -3},          {"250", 250}, {"+7.5", 7.5}, {"1e3", 1000}, {"+-1", 100}, {"12ms", 100},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(leer_umbral(value, 100), expected) << value.value_or("(unset)");
}

}  // namespace
