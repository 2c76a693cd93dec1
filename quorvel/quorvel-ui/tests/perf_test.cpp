// Frame statistics: the period switches, the summary's figures and its exact line.
#include "quorvel-ui/eventloop/perf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quorvel_ui::eventloop::perf;

// Each row pairs a raw switch value with the expected period: absent, empty and "0" give no
// period; "1", "00", signed negatives, doubled signs, spaces, trailing text and values past the
// 64-bit range fall back to the default 60; "+30", "2" and the 64-bit maximum are read as given.
TEST(Perf, PeriodSwitchesReadTheirValueOrFallBackToTheDefault) {
  struct Caso {
    std::optional<std::string> valor;
    std::optional<std::uint64_t> n;
  } casos[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"1", 60},
      {"00", 60},
      {"abc", 60},
      {"-5", 60},
      {"+30", 30},
      {"2", 2},
      {"++3", 60},
      {" 5", 60},
      {"5x", 60},
      {"99999999999999999999", 60},
      {"18446744073709551615", 18446744073709551615u},
  };
  // The raw value, or "-" when absent, is streamed into the failure message so a failing row can
  // be identified.
  for (const Caso& c : casos) EXPECT_EQ(leer_periodo(c.valor, 60), c.n) << c.valor.value_or("-");
}

TEST(Perf, PercentileOfTwoIsTheLargerAndValuesThatAreNotNumbersGoLast) {
  // With samples 3 and 1, p95 is the larger value 3 and the mean is (3+1)/2 = 2.
  EXPECT_EQ(resumir({3, 1}).p95, 3);
  EXPECT_EQ(resumir({3, 1}).media, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v(40, 1.0);
  v[5] = nan;
  v[0] = 9;
  // Index 38 of 40 sorted values: the largest number stays below the NaN at the end.
  EXPECT_EQ(resumir(v).p95, 9);
  // One NaN among the samples makes the mean NaN, even though p95 stays a number.
  EXPECT_TRUE(std::isnan(resumir(v).media));
  // A lone NaN sample leaves nothing else to pick, so p95 is NaN.
  EXPECT_TRUE(std::isnan(resumir({nan}).p95));
}

TEST(Perf, TheSummaryLineCarriesEveryFigure) {
  std::vector<FrameSample> s(2);
  s[0].total_us = 1000;
  s[1].total_us = 3000;
  s[0].view_us = s[1].view_us = 100.4;
  s[0].entre_us = s[1].entre_us = 30000;
  s[0].otros_us = s[1].otros_us = 500;
  s[0].acquire_us = s[1].acquire_us = 1000;
  s[0].nodes = 7;
  s[1].nodes = 9;
  s[0].tree_reused = s[1].tree_reused = true;
  s[1].had_prev_mount = true;
  Contexto ctx;
  ctx.tam_view = 152;
  // Worked figures: total mean (1000+3000)/2 = 2000, p95 3000; pared 30000+1000+2000 = 33000, so
  // 1e6/33000 ≈ 30.3 fps; ocio 30000-500 = 29500; view 100.4 prints as 100; both tree_reused flags
  // give layout-reuso 2/2.
  EXPECT_EQ(linea_reporte(s, ctx),
            "[quorvel-perf] n=2 nodes=9 View=152B | total 2000/3000 | view 100/100 mount 0/0 "
            "layout 0/0 paint 0/0 raster 0/0 gpu 0/0 present 0/0 µs (media/p95) | pared 33000 = "
            "entre 30000/30000 (eventos 500 + ocio 29500) + acquire 1000/1000 + total 2000 ⇒ 30.3 "
            "fps | layout-reuso 2/2 mount-reciclo 1/2 layout-reciclo 0/2 | alloc n/a "
            "(--features quorvel-ui/perf-alloc)");

  // Once alloc counters are set, the n/a note gives way to real figures.
  s[0].boundary_hits = 4;
  s[1].boundary_hits = 10;
  s[1].boundary_misses = 1;
  s[1].over_paint_us = 20;
  s[1].submit_us = 10;
  s[1].over_cache_hit = true;
  s[0].allocs_total = 10;
  s[1].allocs_total = 30;
  s[0].allocs_view = s[1].allocs_view = 4;
  s[0].bytes_total = s[1].bytes_total = 4096;
  s[0].bytes_paint = s[1].bytes_paint = 1024;
  ctx.censo_views = 3;
  ctx.censo_rare = 1;
  ctx.retenidos = 5;
  ctx.asignaciones = 1;
  const std::string l = linea_reporte(s, ctx);
  EXPECT_THAT(l, testing::HasSubstr("View=152B rare=1/3(33%) | total"));
  // Alloc mean (10+30)/2 = 20, p95 30; resto is 20-4 = 16 allocs and 4096-1024 = 3072 bytes, shown
  // as 3K.
  EXPECT_THAT(l, testing::EndsWith(
                     "layout-reciclo 0/2 | salteados 0/2 retenidos 5 tapados 0 | boundary 6 hits / "
                     "1 miss | over-paint 10 over-tex 0 over-raster 0 over-cache 1/2 submit 5 | "
                     "alloc 20/30 (4 KB) [view 4·0K mount 0·0K layout 0·0K paint 0·1K resto "
                     "16·3K]"));
}

TEST(Perf, TheBoundaryReportNamesEverySuggestion) {
  std::vector<Sugerencia> s{{12, "a"}, {30, "b"}};
  // The node count 42 is 12+30, and each suggestion's text follows on its own line.
  EXPECT_EQ(texto_boundaries(s),
            "\n[quorvel] 2 subárbol(es) quieto(s), 42 nodos que se repintan de gusto — poneles "
            ".repaint_boundary(clave):\na\nb\n");
}

}  // namespace
