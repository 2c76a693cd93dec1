// A fixed pool of worker threads that runs the tasks of one job at a time;
// the thread that submits the job works on it too.
//
// A render submits several jobs in quick succession, so a worker that runs
// out of work watches for the next job for a short while before it sleeps,
// and the submitter waits for the last task the same way: a sleeping
// thread takes tens of microseconds to wake, a good part of a job. Nobody
// waits for a worker that holds no task: one that wakes late, or is put
// off the processor between jobs, costs the job nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vec::raster {

class Pool {
 public:
  explicit Pool(unsigned workers);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Calls task(i) for every i below n, spread over the workers and the
  // caller; returns when all have finished. What a task throws (memory
  // that cannot be had, mostly) is thrown again here, on the caller's
  // thread, once every task has finished: the first of them, should
  // several throw.
  void run(size_t n, const std::function<void(size_t)>& task);
  // Like run, for the last job for a while (a render's pieces): a worker
  // that finds no task of it left sleeps at once, as after rest(), instead
  // of watching while the others finish theirs.
  void run_last(size_t n, const std::function<void(size_t)>& task);

  // Wakes the sleeping workers, so that they watch for the jobs about to
  // come: a render calls it first thing, and its first jobs find them awake.
  void wake_up();

  // The jobs are over for a while: watching workers go to sleep at once
  // rather than spin for a next job that will not come soon (a render calls
  // it last; an idle program renders a few dozen times a second).
  void rest();

  // The threads besides the caller's.
  size_t workers() const { return threads_.size(); }

  // So far: the time tasks of jobs handed out have run, summed over the
  // threads that ran them, and the time callers spent in run and run_last
  // for those jobs (on their tasks and waiting for the others'). What a
  // caller did meanwhile outside them, plus the first, is the work done.
  std::chrono::nanoseconds busy() const {
    return std::chrono::nanoseconds(busy_ns_.load(std::memory_order_relaxed));
  }
  std::chrono::nanoseconds in_runs() const { return in_runs_; }

 private:
  void run(size_t n, const std::function<void(size_t)>& task, bool last);
  void work_loop();
  // Runs tasks of the current job while it has any left.
  void work();
  // Keeps what a task threw, unless another task's was kept first.
  void keep_failure(std::exception_ptr e);

  std::vector<std::thread> threads_;
  // The job's task count (high half) and its next task (low half): a task
  // is taken by a compare-and-swap, so whoever takes one takes it from the
  // job whose description it then reads, which stays until that task is done.
  alignas(64) std::atomic<uint64_t> job_{0};
  const std::function<void(size_t)>* task_ = nullptr;
  alignas(64) std::atomic<uint32_t> finished_{0};  // the job's tasks done
  std::atomic<bool> caller_asleep_{false};
  alignas(64) std::atomic<uint32_t> opened_{0};  // moves on with every job, for sleeping workers
  std::atomic<uint32_t> sleepers_{0};
  std::atomic<uint32_t> watching_{0};     // workers watching for a job
  std::atomic<bool> wake_wanted_{false};  // by wake_up, of a watching worker
  std::atomic<bool> resting_{false};      // by rest, until the next wake-up or job
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> busy_ns_{0};
  std::chrono::nanoseconds in_runs_{0};  // the caller's alone
  std::mutex failure_mu_;
  std::exception_ptr failure_;  // the current job's, for run to throw
};

}  // namespace vec::raster
