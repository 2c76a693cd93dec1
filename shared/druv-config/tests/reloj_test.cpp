/*
 * Tests the recording clock: its file's exact text, number formatting and tolerant reading, where
 * the file lives and how it is saved, the speed and gradient queries, stake numbering, and parsing
 * of a typed local time. Reading is lenient as a whole, because any broken file yields the default
 * record instead of an error. The fake-time tests pass a fixed zone function, so gaps and overlaps
 * are checked independently of the machine's zone.
 */
#include "druv-config/reloj.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "druv-config/config.hpp"
#include "util.hpp"

namespace druv_config::reloj {
namespace {

namespace fs = std::filesystem;

// A recording sample with two stakes, the second naming stake 0 as its start and a file, so most
// fields differ from their defaults.
RelojDeGrabacion muestra() {
  RelojDeGrabacion r;
  r.grabando = true;
  r.real_inicio = 1700000000.5;
  r.hora_inicio = 1700000000;
  r.gradiente_inicio = 0.25;
  r.velocidad = 1.5;
  r.arco = 180;
  r.hora_pedida = "2024-01-02";
  r.estacas.push_back(Estaca{0, 1700000000.0, 0.25, std::nullopt, 1700000000.5, ""});
  r.estacas.push_back(Estaca{1, 1700000100.0, 150.25, 0u, 1700000200.0, "toma-1.mkv"});
  r.toma_desde = 1;
  return r;
}

TEST(ClockFile, GoldenTextKeepsRecordOrder) {
  // Fields are written in record order, not sorted, with two-space indentation. Doubles always
  // show a fraction or an exponent, and empty optionals are written as null.
  EXPECT_EQ(*texto_del_reloj(RelojDeGrabacion{}),
            "{\n"
            "  \"grabando\": false,\n"
            "  \"real_inicio\": 0.0,\n"
            "  \"hora_inicio\": 0.0,\n"
            "  \"gradiente_inicio\": 0.0,\n"
            "  \"velocidad\": 0.0,\n"
            "  \"arco\": 0,\n"
            "  \"hora_pedida\": \"\",\n"
            "  \"hora_fin\": 0.0,\n"
            "  \"gradiente_fin\": 0.0,\n"
            "  \"estacas\": [],\n"
            "  \"desde\": null,\n"
            "  \"toma_desde\": null\n"
            "}");
  const std::string text = *texto_del_reloj(muestra());
  EXPECT_NE(text.find("  \"estacas\": [\n"
                      "    {\n"
                      "      \"n\": 0,\n"
                      "      \"hora\": 1700000000.0,\n"
                      "      \"gradiente\": 0.25,\n"
                      "      \"desde\": null,\n"
                      "      \"creada\": 1700000000.5,\n"
                      "      \"archivo\": \"\"\n"
                      "    },\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"toma_desde\": 1\n}"), std::string::npos);
  EXPECT_EQ(leer_texto_del_reloj(text), muestra());
}

TEST(ClockFile, FloatsAreWrittenInTheShortestFormThatReadsBack) {
  // Each double is written with the fewest digits that read back to the same value. Integral
  // values keep .0, and the notation switches to an exponent from 1e15 up and below 1e-4, with at
  // least two exponent digits.
  const std::pair<double, const char*> cases[] = {
      {3.1322315702267408e+16, "3.132231570226741e+16"},
      {-2.5229237582082789e-228, "-2.522923758208279e-228"},
      {4.1752050594835004e+78, "4.1752050594835e+78"},
      {1700000000.5, "1700000000.5"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    RelojDeGrabacion r;
    r.velocidad = value;
    EXPECT_NE(texto_del_reloj(r)->find(std::string("\"velocidad\": ") + text + ",\n"),
              std::string::npos)
        << text << "\n"
        << *texto_del_reloj(r);
  }
  // Every finite value reads back exactly.
  std::mt19937_64 bits(7);
  // The seeded generator makes the 20000 bit patterns repeatable. Non-finite patterns are skipped,
  // and bits are compared, so the sign of zero counts too.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t b = bits();
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    RelojDeGrabacion r;
    r.hora_fin = v;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(leer_texto_del_reloj(*texto_del_reloj(r)).hora_fin), b)
        << v;
  }
}

TEST(ClockFile, NonFiniteValuesSurviveAsZero) {
  RelojDeGrabacion r = muestra();
  r.gradiente_fin = std::numeric_limits<double>::infinity();
  r.estacas[1].gradiente = std::nan("");
  const std::string text = *texto_del_reloj(r);
  // Infinity and NaN are written as null and read back as 0.0 without discarding the rest of the
  // record.
  EXPECT_NE(text.find("\"gradiente_fin\": null"), std::string::npos);
  RelojDeGrabacion back = leer_texto_del_reloj(text);
  ASSERT_EQ(back.estacas.size(), 2u);  // the stakes are not lost
  EXPECT_EQ(back.gradiente_fin, 0.0);
  EXPECT_EQ(back.estacas[1].gradiente, 0.0);
  EXPECT_EQ(back.estacas[1].archivo, "toma-1.mkv");
}

TEST(ClockFile, BrokenFilesReadAsTheDefaultRecord) {
  const char* broken[] = {
      R"({"arco": 1.5})",
      R"({"grabando": true, "grabando": false})",
      R"({"estacas": [{"n": 0, "hora": 1}]})",
      R"({"estacas": [[0, 1]]})",
      R"({"desde": -1})",
      R"({"hora_pedida": 3})",
      R"({} trailing)",
      R"({"otra": 1, "otra": 2})",
      R"({"estacas": [{"n": 0, "hora": 1, "gradiente": 2, "x": 0, "x": 0}]})",
      "{\"hora_pedida\": \"\xFF\"}",
      R"([false, 0, 0, 0, 0, 0, "", 0, 0, [], null, null, 1])",
  };
  // Each text must give the default record, not a partial one. The cases are a fraction for an
  // integer, a repeated key at any level, a stake lacking gradiente, a negative desde, a wrong
  // type, trailing text, a stray high byte in a string, and 13 array values for 12 fields.
  for (const char* text : broken) EXPECT_EQ(leer_texto_del_reloj(text), RelojDeGrabacion{}) << text;
  using namespace std::string_literals;
  // A NUL after the object and a byte-order mark before it fail as well.
  for (const std::string& text : {"{\"arco\": 7}\0{"s, "\xEF\xBB\xBF{\"arco\": 7}"s})
    EXPECT_EQ(leer_texto_del_reloj(text), RelojDeGrabacion{});
  // Unknown keys are ignored; arrays give values in key order.
  auto r = leer_texto_del_reloj(R"({"otra": [1], "arco": 7, "estacas": [[3, 1.0, 2]]})");
  EXPECT_EQ(r.arco, 7u);
  ASSERT_EQ(r.estacas.size(), 1u);
  EXPECT_EQ(r.estacas[0].n, 3u);
  EXPECT_EQ(r.estacas[0].gradiente, 2.0);
  EXPECT_EQ(r.estacas[0].archivo, "");
}

TEST(ClockFile, LocationAndSaveUnderAHome) {
  test::TempDir tmp;
  Directorios dirs{std::nullopt, tmp.path / "state", tmp.path / "data"};
  // With a home, the file sits under its .local/state/druv. Without one, the state directory is
  // used, then the data directory, and with neither there is no path.
  EXPECT_EQ(ruta_del_reloj(tmp.path, dirs), tmp.path / ".local/state/druv/reloj-de-grabacion.json");
  EXPECT_EQ(ruta_del_reloj(std::nullopt, dirs), tmp.path / "state/reloj-de-grabacion.json");
  dirs.state.reset();
  EXPECT_EQ(ruta_del_reloj(std::nullopt, dirs), tmp.path / "data/reloj-de-grabacion.json");
  EXPECT_EQ(ruta_del_reloj(std::nullopt, Directorios{}), std::nullopt);

  EXPECT_EQ(reloj_de_grabacion_en(tmp.path, dirs), RelojDeGrabacion{});
  guardar(muestra(), tmp.path, dirs);
  EXPECT_EQ(reloj_de_grabacion_en(tmp.path, dirs), muestra());
  // Saving writes exactly the text of texto_del_reloj, so the file compares byte for byte.
  EXPECT_EQ(test::leer(*ruta_del_reloj(tmp.path, dirs)), *texto_del_reloj(muestra()));
  guardar(muestra(), std::nullopt, Directorios{});  // no path: nothing happens
}

TEST(ClockQueries, SpeedsGradientAndStakeNumbers) {
  DruvConfig c = DruvConfig::default_();
  EXPECT_EQ(velocidad_del_escritorio(c), 1.0);
  c.accent_gradient_speed = 5000;
  // Desktop speed is 1.0 by default and 5000 is capped at 10.0; the recording speed has the same
  // cap.
  EXPECT_EQ(velocidad_del_escritorio(c), 10.0);
  c.accent_gradient_speed = 0;
  EXPECT_EQ(gradiente_en(RelojDeGrabacion{}, c, 1234.0), 0.0);
  c.accent_gradient_speed = 250;
  EXPECT_EQ(gradiente_en(RelojDeGrabacion{}, c, 100.0), 250.0);
  c.recording_gradient_speed = 4294967295u;
  EXPECT_EQ(velocidad_de_grabacion(c), 10.0);

  RelojDeGrabacion r = muestra();
  // While recording, the gradient advances from gradiente_inicio at velocidad per second of real
  // time: 10 s after real_inicio gives 10 * 1.5 + 0.25 = 15.25.
  EXPECT_DOUBLE_EQ(gradiente_en(r, c, 1700000010.5), 10 * 1.5 + 0.25);

  // proxima is one past the highest stake number, and 0 when there are none; after 4294967295 it
  // comes back as 0.
  EXPECT_EQ(r.proxima(), 2u);
  EXPECT_EQ(RelojDeGrabacion{}.proxima(), 0u);
  r.estacas.push_back(Estaca{4294967295u, 0, 0, {}, 0, ""});
  EXPECT_EQ(r.proxima(), 0u);
  EXPECT_EQ(r.estaca(1)->archivo, "toma-1.mkv");
  EXPECT_EQ(r.estaca(9), nullptr);
  r.desde = 0;
  EXPECT_EQ(r.partida(), 0u);
  r.desde = 9;  // names no stake
  EXPECT_EQ(r.partida(), 1u);
}

TEST(ClockQueries, RealTimeQueriesWithoutAFile) {
  // The default location may hold a real user's file; only bounds are checked.
  const double before = reloj_real();
  EXPECT_GT(before, 1.6e9);
  EXPECT_GE(reloj_real(), before);
}

// A zone at UTC+1 that moves to UTC+2 at instant 1000000 and back at 2000000.
std::optional<long> zona(std::int64_t t) {
  if (t >= 1000000 && t < 2000000) return 7200;
  return 3600;
}

TEST(FakeTime, AcceptedFormsAndLocalTimeRules) {
  // 1970-01-12 13:46:40 UTC is instant 1000000.
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1970-01-01 01:00:00", 0.0},
      {"  1970-01-01 01:00  ", 0.0},
      {"1970-01-02", 86400.0 - 3600},
      {"1970-1-2 1:00", 86400.0},
      // Clocks forward at 14:46:40 local: 15:00 does not occur.
      {"1970-01-12 15:00:00", std::nullopt},
      {"1970-01-12 14:46:39", 999999.0},
      {"1970-01-12 15:46:40", 1000000.0},
      // Clocks back at 2000000 (03:33:20 UTC on 1970-01-24, 05:33:20 local):
      // 05:00 local occurs twice and the earlier instant wins.
      {"1970-01-24 05:00:00", 1998000.0},
      {"1970-01-24 06:00:00", 2005200.0},  // after the overlap: UTC+1 only
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-02-29", 1709164800.0 - 3600},
      {"2024-13-01", std::nullopt},
      {"2024-01-01 24:00", std::nullopt},
      {"2024-01-01 10:60", std::nullopt},
      {"2024-01-01T10:00", std::nullopt},
      {"2024-01-01 10", std::nullopt},
      {"ayer", std::nullopt},
      {"2024-01-01 10:00:00 x", std::nullopt},
  };
  // Seconds, and the whole time, are optional; fields may lack leading zeros, and outer blanks are
  // ignored. A T separator, an hour alone, 24:00, minute 60, impossible dates and extra text are
  // refused. For example, 05:00 local at UTC+2 on day 24 is 03:00 UTC, which is 23 days plus 10800
  // s, or 1998000.
  for (const auto& c : cases) EXPECT_EQ(leer_hora_falsa(c.text, zona), c.value) << c.text;
}

TEST(FakeTime, SystemZoneRoundTrips) {
  auto v = leer_hora_falsa("2023-06-15 12:34:56");
  ASSERT_TRUE(v);
  const time_t t = static_cast<time_t>(*v);
  tm local{};
  ASSERT_TRUE(::localtime_r(&t, &local));
  // Without a zone function the system zone is used. tm_year counts from 1900 and tm_mon from 0,
  // so 123 and 5 mean June 2023.
  EXPECT_EQ(local.tm_year, 123);
  EXPECT_EQ(local.tm_mon, 5);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 34);
  EXPECT_EQ(local.tm_sec, 56);
}

}  // namespace
}  // namespace druv_config::reloj
