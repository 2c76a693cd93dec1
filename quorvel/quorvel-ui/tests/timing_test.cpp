/*
 * Tests the startup timing marks written to stderr and the on/off reading of switch variables.
 * Marks print only while QUORVEL_TIMING is set, even to the empty string, and the first-present
 * mark prints once however often it is called.
 */
#include "quorvel-ui/eventloop/timing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "captura.hpp"

namespace {

using namespace quorvel_ui::eventloop;

TEST(Timing, MarksAreWrittenWhileTheVariableIsSetEvenEmpty) {
  CapturaStderr captura;
  ::unsetenv("QUORVEL_TIMING");
  timing_hito("antes");
  ::setenv("QUORVEL_TIMING", "", 1);
  timing_hito("run:entrada");
  timing_primer_present();
  timing_primer_present();
  ::unsetenv("QUORVEL_TIMING");
  timing_hito("despues");
  EXPECT_THAT(captura.texto(),
              testing::MatchesRegex("\\[quorvel-timing\\] run:entrada epoch_ms=[0-9]{13}\n"
                                    "\\[quorvel-timing\\] primer-present epoch_ms=[0-9]{13}\n"));
}

// Only exact "no", "off" or "0" turn a switch off; unset, empty, upper case, padded or "00" leave
// it on.
TEST(Timing, SwitchesAreOffOnlyForExactlyNoOffOrZero) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"no", false}, {"off", false}, {"0", false}, {"OFF", true},
      {" 0", true},         {"", true},    {"yes", true},  {"00", true},
  };
  for (const auto& [value, on] : cases)
    EXPECT_EQ(interruptor(value), on) << value.value_or("(unset)");
}

}  // namespace
