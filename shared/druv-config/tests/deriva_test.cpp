#include "druv-config/deriva.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "druv-config/config.hpp"
#include "util.hpp"

namespace druv_config {
namespace {

namespace fs = std::filesystem;

TEST(Gradient, TurnFormula) {
  const double expected = 10.918000996828203 * std::sin(2.0) + 6.9478188161634025 * std::sin(4.0);
  EXPECT_NEAR(expected, 4.66, 0.01);
  EXPECT_EQ(giro_del_gradiente(0.0), 4.5f);
  // Halves are rounded away from zero and every result is a multiple of 0.5.
  for (double t : {1.0, 17.0, 500.0, 1091.0 * 0.25, -272.75, 1.7e9, -1.7e9}) {
    const float g = giro_del_gradiente(t);
    EXPECT_EQ(g * 2.0f, std::round(g * 2.0f)) << t;
    EXPECT_LE(std::fabs(g), 35.5f) << t;
  }
  // A negative time uses the negative fraction; the sines agree.
  EXPECT_EQ(giro_del_gradiente(-0.25 * 1091 * 1699 * 2609),
            giro_del_gradiente(0.75 * 1091 * 1699 * 2609));
  EXPECT_TRUE(std::isnan(giro_del_gradiente(std::numeric_limits<double>::infinity())));
}

TEST(Drift, StepTable) {
  struct Case {
    std::uint64_t secs;
    std::uint32_t hours;
    std::uint32_t step;
  };
  const Case cases[] = {
      {0, 24, 0},     {86399, 24, 719}, {120, 24, 1},   {119, 24, 0},
      {86400, 24, 0}, {3599, 0, 719},   {3599, 1, 719}, {5, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paso_de_deriva(c.secs, c.hours), c.step) << c.secs << " " << c.hours;
  // The widest inputs stay in range without overflowing.
  EXPECT_LT(paso_de_deriva(18446744073709551615u, 4294967295u), 720u);
  EXPECT_EQ(paso_de_deriva(4294967295ull * 3600 - 1, 4294967295u), 719u);
}

TEST(Drift, CombinedStepFollowsTheMode) {
  DruvConfig c = DruvConfig::default_();
  c.theme_drift = false;
  EXPECT_EQ(paso_de_deriva_ahora(c), std::nullopt);
  EXPECT_FALSE(deriva_paso_nuevo(c));
  c.theme_drift = true;
  // The machine under test may run on battery; then no step at all.
  if (!en_corriente()) GTEST_SKIP() << "on battery power";
  auto gradient = paso_de_deriva_ahora(c);
  ASSERT_TRUE(gradient);
  EXPECT_GE(*gradient, 99929u);
  EXPECT_LE(*gradient, 100071u);
  c.palette["accent"] = "#fff";  // a palette accent stops the gradient
  auto drift = paso_de_deriva_ahora(c);
  ASSERT_TRUE(drift);
  EXPECT_LT(*drift, 720u);

  // The first step seen in the process is not a change, nor is a repeat.
  c.theme_drift_hours = 4294967295u;  // one step lasts longer than the test
  EXPECT_FALSE(deriva_paso_nuevo(c));
  EXPECT_FALSE(deriva_paso_nuevo(c));
  c.palette.clear();
  EXPECT_TRUE(deriva_paso_nuevo(c));  // switching modes always counts
}

class Power : public ::testing::Test {
 protected:
  test::TempDir tmp;
  void supply(const std::string& name, const std::string& type, const char* online = nullptr) {
    test::escribir(tmp.path / name / "type", type);
    if (online) test::escribir(tmp.path / name / "online", online);
  }
};

TEST_F(Power, BatteryWithoutOnlineMainsIsBatteryPower) {
  supply("BAT0", "Battery\n");
  supply("AC", "Mains\n", "0\n");
  EXPECT_FALSE(en_corriente_ahora(tmp.path));
  test::escribir(tmp.path / "AC" / "online", "1\n");
  EXPECT_TRUE(en_corriente_ahora(tmp.path));
}

TEST_F(Power, OtherCases) {
  EXPECT_TRUE(en_corriente_ahora(tmp.path));  // no entries
  EXPECT_TRUE(en_corriente_ahora(tmp.path / "missing"));
  supply("usb", "USB", "1");
  supply("weird", "battery");  // case counts: not a battery
  EXPECT_TRUE(en_corriente_ahora(tmp.path));
  supply("BAT1", " Battery ");
  supply("AC", "Mains");  // no online file
  EXPECT_FALSE(en_corriente_ahora(tmp.path));
  fs::create_directory(tmp.path / "AC" / "online");  // unreadable online
  EXPECT_FALSE(en_corriente_ahora(tmp.path));
}

}  // namespace
}  // namespace druv_config
