// Throughput of blake3::hash on small, chunk-sized and large inputs, and of
// the b3sum tool (single-threaded) for comparison when it is installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blake3/blake3.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median over 31 samples; each sample repeats the hash until it has run for
// a few milliseconds, so timer resolution does not matter even at 64 bytes.
double hash_mb_per_s(std::size_t len) {
  std::vector<std::uint8_t> input(len);
  for (std::size_t i = 0; i < len; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  std::uint8_t sink = 0;
  std::size_t reps = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (std::size_t r = 0; r < reps; ++r) sink ^= blake3::hash(input)[0];
    if (Clock::now() - t0 > std::chrono::milliseconds(5)) break;
    reps *= 2;
  }
  std::vector<double> samples;
  for (int s = 0; s < 31; ++s) {
    const auto t0 = Clock::now();
    for (std::size_t r = 0; r < reps; ++r) {
      input[0] = sink;  // keeps the calls from being folded together
      sink ^= blake3::hash(input)[0];
    }
    const std::chrono::duration<double> dt = Clock::now() - t0;
    samples.push_back(static_cast<double>(len * reps) / 1e6 / dt.count());
  }
  return median(samples);
}

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all = path;
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(at, end - at) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string write_temp_file(std::size_t len) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir ? dir : "/tmp") + "/bench_blake3_XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  std::vector<char> buf(1 << 20);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(i % 251);
  bool ok = true;
  for (std::size_t left = len; ok && left > 0;) {
    const std::size_t n = std::min(left, buf.size());
    ok = write(fd, buf.data(), n) == static_cast<ssize_t>(n);
    left -= n;
  }
  close(fd);
  if (!ok) {
    unlink(name.c_str());
    return {};
  }
  return name;
}

// Wall time of one `b3sum --num-threads 1 [--no-mmap] <file>` run, output discarded.
double b3sum_seconds(const std::string& file, bool no_mmap) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "b3sum", a1 = "--num-threads", a2 = "1", a3 = "--no-mmap", a4 = file;
  char* with_mmap[] = {a0.data(), a1.data(), a2.data(), a4.data(), nullptr};
  char* without_mmap[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  char** argv = no_mmap ? without_mmap : with_mmap;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, "b3sum", &actions, nullptr, argv, environ);
  int status = 0;
  if (err == 0) waitpid(pid, &status, 0);
  const std::chrono::duration<double> dt = Clock::now() - t0;
  posix_spawn_file_actions_destroy(&actions);
  return (err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? dt.count() : -1.0;
}

// A single b3sum run on 1 MiB is almost all process start. So b3sum hashes a
// 1 MiB file and a 65 MiB file (both warm in the page cache); the difference
// of the median times is what hashing 64 MiB costs, and the rate is the
// single-thread throughput that a 1 MiB input gets in steady state. By
// default b3sum maps files of this size, and its page faults count; with
// --no-mmap it reads them into a buffer instead, which is measured too
// because it is the faster of its two paths.
struct B3sumRates {
  double mapped = -1.0;
  double read = -1.0;
};

B3sumRates b3sum_mb_per_s() {
  constexpr std::size_t MIB = 1 << 20;
  const std::string small = write_temp_file(MIB);
  const std::string large = write_temp_file(65 * MIB);
  B3sumRates rates;
  for (bool no_mmap : {false, true}) {
    if (small.empty() || large.empty()) break;
    std::vector<double> ts, tl;
    bool ok = b3sum_seconds(small, no_mmap) >= 0 && b3sum_seconds(large, no_mmap) >= 0;  // warm-up
    for (int i = 0; ok && i < 15; ++i) {
      ts.push_back(b3sum_seconds(small, no_mmap));
      tl.push_back(b3sum_seconds(large, no_mmap));
      ok = ts.back() >= 0 && tl.back() >= 0;
    }
    const double diff = ok ? median(tl) - median(ts) : 0.0;
    if (diff > 0)
      (no_mmap ? rates.read : rates.mapped) = static_cast<double>(64 * MIB) / 1e6 / diff;
  }
  if (!small.empty()) unlink(small.c_str());
  if (!large.empty()) unlink(large.c_str());
  return rates;
}

}  // namespace

int main() {
  std::printf("blake3_64b: %.1f MB/s\n", hash_mb_per_s(64));
  std::printf("blake3_1kib: %.1f MB/s\n", hash_mb_per_s(1024));
  std::printf("blake3_1mib: %.1f MB/s\n", hash_mb_per_s(1 << 20));
  if (on_path("b3sum")) {
    const B3sumRates rates = b3sum_mb_per_s();
    if (rates.mapped > 0) std::printf("b3sum_1mib_threads_1: %.1f MB/s\n", rates.mapped);
    if (rates.read > 0) std::printf("b3sum_1mib_threads_1_no_mmap: %.1f MB/s\n", rates.read);
    if (rates.mapped <= 0 || rates.read <= 0) std::fprintf(stderr, "b3sum could not be measured\n");
  }
  return 0;
}
