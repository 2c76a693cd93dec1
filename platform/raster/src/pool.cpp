#include "pool.hpp"

namespace vec::raster {

Pool::Pool(unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work_loop(); });
}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Pool::drain(const std::function<void(size_t)>& task, size_t n) {
  for (size_t i = next_.fetch_add(1); i < n; i = next_.fetch_add(1)) task(i);
}

void Pool::work_loop() {
  uint64_t seen = 0;
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    ++busy_;
    const auto* task = task_;
    const size_t n = n_;
    lock.unlock();
    if (task) drain(*task, n);
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

void Pool::run(size_t n, const std::function<void(size_t)>& task) {
  if (n == 0) return;
  if (threads_.empty() || n == 1) {
    for (size_t i = 0; i < n; ++i) task(i);
    return;
  }
  {
    std::unique_lock lock(mu_);
    // A worker still finishing the previous job holds its counter.
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = &task;
    n_ = n;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  drain(task, n);
  std::unique_lock lock(mu_);
  // Workers that woke late find no task left and leave at once.
  done_.wait(lock, [&] { return busy_ == 0; });
  // A worker that wakes only now finds no job.
  task_ = nullptr;
}

}  // namespace vec::raster
