// A fixed pool of worker threads that runs the tasks of one job at a time;
// the thread that submits the job works on it too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
  // caller; returns when all have finished.
  void run(size_t n, const std::function<void(size_t)>& task);

  // The threads besides the caller's.
  size_t workers() const { return threads_.size(); }

 private:
  void work_loop();
  void drain(const std::function<void(size_t)>& task, size_t n);

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t n_ = 0;
  std::atomic<size_t> next_{0};
  size_t busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace vec::raster
