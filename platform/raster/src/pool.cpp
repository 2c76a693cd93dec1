#include "pool.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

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

// Whether the job word has a task left to take.
bool has_task(uint64_t job) { return static_cast<uint32_t>(job) < job >> 32; }

}  // namespace

Pool::Pool(unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work_loop(); });
}

Pool::~Pool() {
  stop_.store(true);
  opened_.fetch_add(1);
  wake(opened_, INT_MAX);
  for (std::thread& t : threads_) t.join();
}

void Pool::work() {
  uint64_t job = job_.load(std::memory_order_acquire);
  while (has_task(job)) {
    if (!job_.compare_exchange_weak(job, job + 1, std::memory_order_acq_rel,
                                    std::memory_order_acquire))
      continue;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      (*task_)(static_cast<uint32_t>(job));
    } catch (...) {
      keep_failure(std::current_exception());
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    busy_ns_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                       std::memory_order_relaxed);
    const uint32_t done = finished_.fetch_add(1) + 1;
    if (done == job >> 32 && caller_asleep_.load()) wake(finished_, 1);
    job = job_.load(std::memory_order_acquire);
  }
}

void Pool::keep_failure(std::exception_ptr e) {
  const std::lock_guard lock(failure_mu_);
  if (!failure_) failure_ = std::move(e);
}

void Pool::work_loop() {
  for (;;) {
    work();
    const uint32_t opened = opened_.load();
    auto ready = [&] {
      return has_task(job_.load(std::memory_order_acquire)) ||
             wake_wanted_.load(std::memory_order_relaxed) ||
             resting_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed);
    };
    watching_.fetch_add(1);
    // A rest ends the watch as if it had run out.
    const bool seen = watch(ready) && !(resting_.load() && !has_task(job_.load()));
    watching_.fetch_sub(1);
    if (wake_wanted_.load(std::memory_order_relaxed) && wake_wanted_.exchange(false)) {
      opened_.fetch_add(1);
      wake(opened_, INT_MAX);
      continue;
    }
    if (!seen) {
      sleepers_.fetch_add(1);
      // A job opened, or a wake-up, since `opened` was read has moved it on.
      if (!has_task(job_.load()) && !stop_.load()) sleep_on(opened_, opened);
      // For a job the caller wakes one sleeper, which wakes the others: the
      // caller goes on at once. (After a wake of all, this finds none.)
      if (sleepers_.fetch_sub(1) > 1 && opened_.load() != opened) wake(opened_, INT_MAX);
    }
    if (stop_.load()) return;
  }
}

void Pool::rest() { resting_.store(true); }

void Pool::wake_up() {
  if (resting_.load(std::memory_order_relaxed)) resting_.store(false);
  if (sleepers_.load() == 0) return;
  // Waking threads takes the waker tens of microseconds: a worker still
  // watching wakes them, or else the caller does. All at once: a woken
  // worker that woke the others in turn would double the time they take.
  // The wish goes up before the watchers are counted: a worker that stops
  // watching in between finds it when it looks, after it has counted
  // itself out, so that one of the two takes it.
  wake_wanted_.store(true);
  if (watching_.load() > 0 || !wake_wanted_.exchange(false)) return;
  opened_.fetch_add(1);
  wake(opened_, INT_MAX);
}

void Pool::run(size_t n, const std::function<void(size_t)>& task) { run(n, task, false); }

void Pool::run_last(size_t n, const std::function<void(size_t)>& task) { run(n, task, true); }

void Pool::run(size_t n, const std::function<void(size_t)>& task, bool last) {
  if (n == 0) return;
  if (threads_.empty() || n == 1) {
    for (size_t i = 0; i < n; ++i) task(i);
    return;
  }
  // Too many tasks for the job word: in parts.
  constexpr size_t MOST = UINT32_MAX;
  if (n > MOST) {
    for (size_t base = 0; base < n; base += MOST)
      run(
          std::min(MOST, n - base), [&](size_t i) { task(base + i); }, last && n - base <= MOST);
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  // The last job's tasks are all done: nobody reads its description.
  if (resting_.load(std::memory_order_relaxed)) resting_.store(false);
  task_ = &task;
  finished_.store(0, std::memory_order_relaxed);
  job_.store(uint64_t{n} << 32);
  // Once the job is up, so that the watchers take its tasks first.
  if (last) resting_.store(true);
  opened_.fetch_add(1);
  if (sleepers_.load() > 0) wake(opened_, 1);
  work();
  // Every task is taken; some may still be running.
  const auto all = static_cast<uint32_t>(n);
  while (finished_.load(std::memory_order_acquire) != all) {
    if (watch([&] { return finished_.load(std::memory_order_acquire) == all; })) break;
    caller_asleep_.store(true);
    const uint32_t done = finished_.load();
    if (done != all) sleep_on(finished_, done);
    caller_asleep_.store(false);
  }
  in_runs_ += std::chrono::steady_clock::now() - t0;
  // Every task has finished: nobody keeps a failure now.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace vec::raster
