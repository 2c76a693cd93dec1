// A fixed pool of worker threads that runs the tasks of one job at a time;
// the thread that submits the job works on it too.
//
// A render submits several jobs in quick succession, so a worker that runs
// out of work watches for the next job for a short while before it sleeps,
// and the submitter waits for the last task the same way: a sleeping
// thread takes tens of microseconds to wake, a good part of a job.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // caller; returns when all have finished.
  void run(size_t n, const std::function<void(size_t)>& task);

  // The threads besides the caller's.
  size_t workers() const { return threads_.size(); }

 private:
  void work_loop();
  void drain();

  // The job word: the job's number above JOB_SHIFT, CLOSED while the job's
  // description is being written or after it finished, and below it the
  // workers that joined and have not yet left. Joining is a compare-and-swap
  // on an open job, so a worker that joins reads that job's description, and
  // the job closes only with nobody in it.
  static constexpr uint32_t BUSY_MASK = 0x7fff, CLOSED = 0x8000, JOB_SHIFT = 16;

  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t n_ = 0;
  alignas(64) std::atomic<size_t> next_{0};
  alignas(64) std::atomic<uint32_t> job_{CLOSED};
  std::atomic<uint32_t> sleepers_{0};  // workers asleep on job_
  alignas(64) std::atomic<uint32_t> done_{
      0};  // moved on by the last worker out, for a sleeping caller
  std::atomic<bool> caller_asleep_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace vec::raster
