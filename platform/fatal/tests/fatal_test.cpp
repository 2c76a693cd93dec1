/*
 * Death tests for fatal: the default output line before abort, a chained hook choosing the exit
 * code, and restoring the default with null.
 */
#include "fatal/fatal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Set by the test from set_hook's return value, so exit_101 can run the hook it replaced.
fatal::Hook PREVIOUS = nullptr;

void exit_101(std::string_view label, std::string_view detail) {
  PREVIOUS(label, detail);
  // Exiting here means std::abort is never reached, so the exit code is 101.
  std::_Exit(101);
}

TEST(Fatal, PrintsOneLineThenAborts) {
  EXPECT_DEATH(fatal::fatal("renderer", "no adapter"), "^renderer: no adapter\n$");
}

TEST(Fatal, InstalledHookRunsThePreviousOneAndDecidesTheExit) {
  EXPECT_EXIT(
      {
        PREVIOUS = fatal::set_hook(&exit_101);
        std::thread([] { fatal::fatal("hal", "device lost"); }).join();
      },
      testing::ExitedWithCode(101), "^hal: device lost\n$");
}

TEST(Fatal, NullRestoresTheDefault) {
  fatal::Hook before = fatal::set_hook(&exit_101);
  EXPECT_EQ(fatal::set_hook(nullptr), &exit_101);
  EXPECT_EQ(fatal::set_hook(before), &fatal::print);
}

}  // namespace
