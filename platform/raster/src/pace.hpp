// Whether a render spreads over the rasteriser's workers or runs on the
// calling thread alone. Spreading shortens a render, but every job of it
// costs each worker a wake-up and a hand-off, and the workers watch for the
// next job between them: for a render that comes with time to spare (an
// animation's tick, a redraw after input) and that one thread finishes
// well within a frame, that is processor time spent for nothing anyone
// sees. Renders that follow each other closely keep every thread: the next
// one waits for this one.
#pragma once

#include <chrono>
#include <optional>

namespace vec::raster {

class Pace {
 public:
  using Clock = std::chrono::steady_clock;

  // The most work a render may have taken last time to run alone now: half
  // a frame at 60 Hz, so that alone it still reaches the next refresh.
  static constexpr Clock::duration ALONE_MOST = std::chrono::milliseconds(8);

  // Whether the render starting at `now` runs alone: when the last one
  // took no more than ALONE_MOST of work, and the rasteriser has been idle
  // since it ended for at least as long as that work (it spends less than
  // half its time rendering). The first render, with nothing measured,
  // spreads.
  bool alone(Clock::time_point now) const {
    return last_end_ && last_work_ <= ALONE_MOST && now - *last_end_ >= last_work_;
  }

  // The render just ended at `end`, after `work` of busy time summed over
  // the threads it ran on.
  void finished(Clock::time_point end, Clock::duration work) {
    last_end_ = end;
    last_work_ = work;
  }

 private:
  std::optional<Clock::time_point> last_end_;
  Clock::duration last_work_{};
};

}  // namespace vec::raster
