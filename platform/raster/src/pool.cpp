#include "pool.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace vec::raster {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// Sleeps unless `a` no longer holds `seen`; may also return for no reason.
void sleep_on(std::atomic<uint32_t>& a, uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&a), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr,
          0);
}

void wake(std::atomic<uint32_t>& a, int threads) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&a), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr,
          0);
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread watches for what it waits for before it sleeps: about
// the gap between two jobs of one render, well under the time between
// renders.
constexpr auto WATCH = std::chrono::microseconds(100);

// Spins until ready() or the watch is over; whether ready() came true.
template <class Ready>
bool watch(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + WATCH;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

Pool::Pool(unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work_loop(); });
}

Pool::~Pool() {
  stop_.store(true);
  job_.fetch_add(1u << JOB_SHIFT);
  wake(job_, INT_MAX);
  for (std::thread& t : threads_) t.join();
}

void Pool::drain() {
  const std::function<void(size_t)>& task = *task_;
  const size_t n = n_;
  for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < n;
       i = next_.fetch_add(1, std::memory_order_relaxed))
    task(i);
}

void Pool::work_loop() {
  uint32_t seen = 0;  // the last job joined
  auto joinable = [&](uint32_t s) { return !(s & CLOSED) && s >> JOB_SHIFT != seen; };
  for (;;) {
    uint32_t s = job_.load(std::memory_order_acquire);
    if (!joinable(s) && !stop_.load(std::memory_order_relaxed) && !watch([&] {
          s = job_.load(std::memory_order_acquire);
          return joinable(s) || stop_.load(std::memory_order_relaxed);
        })) {
      // The job word changes when a job opens, so a job opened since `s`
      // was read is not slept through.
      sleepers_.fetch_add(1);
      sleep_on(job_, s);
      sleepers_.fetch_sub(1);
      continue;
    }
    if (stop_.load()) return;
    if (!joinable(s) ||
        !job_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
      continue;
    seen = s >> JOB_SHIFT;
    drain();
    const uint32_t before = job_.fetch_sub(1);
    if ((before & BUSY_MASK) == 1 && caller_asleep_.load()) {
      done_.fetch_add(1);
      wake(done_, 1);
    }
  }
}

void Pool::run(size_t n, const std::function<void(size_t)>& task) {
  if (n == 0) return;
  if (threads_.empty() || n == 1) {
    for (size_t i = 0; i < n; ++i) task(i);
    return;
  }
  // Between jobs the word is closed and nobody reads the description.
  const uint32_t open = ((job_.load(std::memory_order_relaxed) >> JOB_SHIFT) + 1) << JOB_SHIFT;
  task_ = &task;
  n_ = n;
  next_.store(0, std::memory_order_relaxed);
  job_.store(open);
  if (sleepers_.load() > 0) wake(job_, INT_MAX);
  drain();
  // Every task is taken: the job is over once the workers holding one have
  // left. A worker joining late finds nothing and leaves at once.
  for (uint32_t idle = open; !job_.compare_exchange_weak(idle, open | CLOSED); idle = open) {
    if (watch([&] { return (job_.load(std::memory_order_acquire) & BUSY_MASK) == 0; })) continue;
    const uint32_t d = done_.load();
    caller_asleep_.store(true);
    if ((job_.load() & BUSY_MASK) != 0) sleep_on(done_, d);
    caller_asleep_.store(false);
  }
}

}  // namespace vec::raster
