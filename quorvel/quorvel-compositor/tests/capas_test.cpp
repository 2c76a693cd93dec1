/*
 * Tests the layer probe SondaCapas and its helpers, using an injected clock and a private
 * directory. The probe turns on either from the variable switch or from a marker file that it
 * rechecks at most once a second. While it is on, reportar collects shapes. Once a second has
 * passed since a window's first report, it writes one summary line to the error descriptor and
 * appends that line to the report file through anexar_informe. Tests move the clock by adding to
 * Banco::t and read the written output back from a temporary file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quorvel-compositor/render/sonda_capas.hpp"

namespace quorvel_compositor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = SondaCapas::Clock;

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A probe on files of a private directory, with a clock the test moves.
struct Banco {
  fs::path dir;
  // The clock the probe reads. It only moves when a test adds to t.
  Clock::time_point t = Clock::time_point() + 1h;
  // The probe's error output goes to this temporary file's descriptor, so tests can read it back.
  FILE* err = std::tmpfile();
  SondaCapas sonda;

  // dir, t and err are declared before sonda, so they are ready when the probe's config is built
  // from them. The directory name joins the process id and the test name, giving each test its own
  // directory.
  explicit Banco(bool variable = false)
      : dir(fs::path(::testing::TempDir()) /
            ("capas-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        sonda(SondaCapas::Config{variable, (dir / "marca").string(), (dir / "informe.txt").string(),
                                 fileno(err), [this] { return t; }}) {
    // Clears anything left under the same name before creating the directory.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Banco() {
    std::fclose(err);
    fs::remove_all(dir);
  }
  // Flushes, rewinds and reads the whole file, so it returns everything written since the Banco
  // was made, not just the newest line.
  std::string errores() {
    std::fflush(err);
    std::string out;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) out += char(c);
    return out;
  }
};

TEST(SondaCapas, SwitchVariableReading) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"0", false},        {"", true},
               {"1", true},      {"00", true},        {"sí", true},
               {"\xff", false},  {"\xc0\x80", false}, {"\xed\xa0\x80", false}};
  // nullptr means the variable is unset. Unset and "0" are off, while an empty value, "1", "00"
  // and "sí" are on.
  for (const Case& c : cases)
    EXPECT_EQ(variable_sonda_encendida(c.value), c.on) << (c.value ? c.value : "unset");
}

// Trace: the first check finds no marker. After the file appears, the cached answer is still false
// 999 ms later, and at 1000 ms a new check sees the file. Its removal is noticed only at the next
// check, 1000 ms after that one.
TEST(SondaCapas, MarkerFileIsCheckedAtMostOnceASecond) {
  Banco b;
  EXPECT_FALSE(b.sonda.activa());
  std::ofstream(b.dir / "marca").put('x');
  b.t += 999ms;
  EXPECT_FALSE(b.sonda.activa());  // the answer of the last check
  b.t += 1ms;
  EXPECT_TRUE(b.sonda.activa());
  fs::remove(b.dir / "marca");
  b.t += 500ms;
  EXPECT_TRUE(b.sonda.activa());
  b.t += 500ms;
  EXPECT_FALSE(b.sonda.activa());

  // With the variable switch on, the probe is on even without a marker file.
  Banco siempre(true);
  EXPECT_TRUE(siempre.sonda.activa());
}

// Trace of the first window: the reports at 0, 10, 10 and 999 ms only collect three shapes and
// write nothing. The report at 1000 ms is counted too and triggers the line. Shapes group by the
// last argument: 5 is seen twice, 9 twice and 7 once, and the shapes seen twice come first. For
// shape 5, img sums the two reports' middle arguments to 1/1, while prof keeps the larger first
// argument, 2. The peak, 3, is the largest first argument seen so far.
TEST(SondaCapas, ReportsOnceASecondMostFrequentShapesFirst) {
  Banco b;
  b.sonda.reportar(1, 0, 0, 5);
  b.t += 10ms;
  b.sonda.reportar(3, 2, 1, 7);
  b.sonda.reportar(2, 1, 1, 5);
  b.t += 989ms;  // 999 ms after the first report
  b.sonda.reportar(0, 0, 0, 9);
  EXPECT_EQ(b.errores(), "");
  EXPECT_EQ(b.sonda.formas().size(), 3u);
  b.t += 1ms;
  b.sonda.reportar(0, 0, 0, 9);
  const std::string line =
      "quorvel-capas · en 1s por árbol: 5n×2 img 1/1 prof 2 | 9n×2 img 0/0 prof 0 | 7n×1 img 2/1 "
      "prof 3"
      " · pico histórico 3\n";
  EXPECT_EQ(b.errores(), line);
  EXPECT_EQ(leer(b.dir / "informe.txt"), line);
  EXPECT_TRUE(b.sonda.formas().empty());

  // Aggregation restarts; the peak does not.
  for (int i = 0; i < 60; ++i) b.sonda.reportar(2, 1, 1, 12);
  b.t += 1000ms;
  b.sonda.reportar(1, 0, 0, 12);
  // find, because errores returns the lines of both windows.
  EXPECT_NE(b.errores().find("12n×61 img 60/60 prof 2 · pico histórico 3\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((b.dir / "informe.txt").c_str(), &st), 0);
  // The report file is created with permission bits 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SondaCapas, PlantedReportFileGetsNothing) {
  Banco b;
  const fs::path informe = b.dir / "informe.txt";
  // A symlink to another file is not followed.
  const fs::path victima = b.dir / "victima";
  std::ofstream(victima) << "intacto";
  fs::create_symlink(victima, informe);
  // anexar_informe returns false for a symbolic link and leaves the link's target untouched.
  EXPECT_FALSE(anexar_informe(informe, "linea\n"));
  EXPECT_EQ(leer(victima), "intacto");

  // A FIFO without a reader does not block, nor does one with a reader get the line.
  fs::remove(informe);
  ASSERT_EQ(::mkfifo(informe.c_str(), 0600), 0);
  const auto start = Clock::now();
  // With the FIFO having no reader, the call returns false; the 5 s bound below checks that it did
  // not wait.
  EXPECT_FALSE(anexar_informe(informe, "linea\n"));
  const int reader = ::open(informe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(anexar_informe(informe, "linea\n"));
  char buf[16];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
  EXPECT_LT(Clock::now() - start, 5s);

  // The line still reaches standard error.
  b.sonda.reportar(1, 0, 0, 1);
  b.t += 1s;
  b.sonda.reportar(1, 0, 0, 1);
  EXPECT_EQ(b.errores(),
            "quorvel-capas · en 1s por árbol: 1n×2 img 0/0 prof 1 · pico histórico 1\n");
}

TEST(SondaCapas, LayerLimitIgnoresZero) {
  // The default limit is 4, and setting 0 leaves it unchanged. The last call puts 4 back because
  // the limit outlives this test.
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(0);
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(2);
  EXPECT_EQ(max_capas(), 2u);
  set_max_capas(4);
}

}  // namespace
}  // namespace quorvel_compositor
