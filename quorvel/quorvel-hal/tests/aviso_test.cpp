/*
 * Checks aviso::escribir, which formats its arguments and writes them to standard error followed
 * by one line feed, and aviso::enmudecido. Output is captured with apoyo::Stderr. Two threads
 * check that long notices are never interleaved, and child processes point descriptor 2 at a
 * closed pipe or /dev/full to check which write failures mute later notices.
 */
#include "quorvel-hal/aviso.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "apoyo.hpp"

namespace {

// Counts how often it is formatted.
struct Contado {
  int* veces;
};

}  // namespace

template <>
struct fmt::formatter<Contado> : fmt::formatter<int> {
  // Each call increments the counter and prints its new value, so a count of 0 proves escribir
  // skipped formatting entirely.
  auto format(const Contado& c, fmt::format_context& ctx) const {
    ++*c.veces;
    return fmt::formatter<int>::format(*c.veces, ctx);
  }
};

namespace {

TEST(Aviso, WritesTheTextAndExactlyOneLineFeed) {
  apoyo::Stderr err;
  aviso::escribir("quorvel-hal: {} y {}", 1, "dos");
  aviso::escribir("");
  aviso::escribir("a\nb");
  EXPECT_EQ(err.texto(), "quorvel-hal: 1 y dos\n\na\nb\n");
  EXPECT_FALSE(aviso::enmudecido());
}

TEST(Aviso, ConcurrentNoticesStayWholeLines) {
  apoyo::Stderr err;
  const std::string a(3000, 'a'), b(3000, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 100; ++i) aviso::escribir("{}", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 100; ++i) aviso::escribir("{}", b);
  });
  t1.join();
  t2.join();
  auto lines = err.lineas();
  ASSERT_EQ(lines.size(), 200u);
  // A notice written in pieces and mixed with the other thread's would leave a line that is
  // neither a nor b, or a count other than 200.
  for (const auto& l : lines) EXPECT_TRUE(l == a || l == b);
}

// Muting lasts for the process, so each case runs in a child process.
TEST(AvisoDeathTest, BrokenPipeMutesForTheRestOfTheRun) {
  EXPECT_EXIT(
      {
        int p[2];
        if (::pipe(p) != 0) _exit(10);
        ::close(p[0]);
        ::dup2(p[1], 2);
        aviso::escribir("se pierde");
        if (!aviso::enmudecido()) _exit(11);
        // Standard error writable again: still nothing, and nothing formatted.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        int veces = 0;
        aviso::escribir("{}", Contado{&veces});
        _exit(veces == 0 ? 0 : 12);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AvisoDeathTest, OtherWriteFailuresDoNotMute) {
  EXPECT_EXIT(
      {
        int full = ::open("/dev/full", O_WRONLY);
        if (full < 0) _exit(0);  // no /dev/full here: nothing to check
        ::dup2(full, 2);
        aviso::escribir("disco lleno");
        int veces = 0;
        aviso::escribir("{}", Contado{&veces});
        _exit(!aviso::enmudecido() && veces == 1 ? 0 : 13);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
