// The rasteriser when memory runs out: the test binary's global allocator
// refuses blocks from a given size on while a test asks it to, on every
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "pool.hpp"
#include "raster/raster.hpp"
#include "test-support/refusing_new.hpp"
#include "test-support/wait.hpp"
#include "vector/vector.hpp"

using test_support::REFUSE_FROM;

namespace {

using vec::raster::Rasterizer;
using vec::raster::RasterizerError;

TEST(RasterMemory, WhatAWorkersTaskThrowsReachesTheCaller) {
  // The caller's own tasks wait until a worker has taken one, so that a
  // worker's task certainly throws, whichever thread takes which.
  vec::raster::Pool pool(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_workers{0}, finished{0};
  auto task = [&](size_t) {
    if (std::this_thread::get_id() != caller) {
      on_workers.fetch_add(1);
      finished.fetch_add(1);
      throw std::bad_alloc();
    }
    test_support::wait_until([&] { return on_workers.load() > 0; });
    finished.fetch_add(1);
  };
  EXPECT_THROW(pool.run(64, task), std::bad_alloc);
  EXPECT_GT(on_workers.load(), 0);
  // Every task ran to its end before the failure came back.
  EXPECT_EQ(finished.load(), 64);
  // The pool goes on with the next job.
  std::atomic<int> ran{0};
  pool.run(16, [&](size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 16);
}

// Clip layers nested over most of the target with a fill in each: every
// piece of every band asks for its layers' coverage.
vec::Scene layered_scene() {
  vec::Scene s;
  for (int i = 0; i < 4; ++i) {
    const double r = 120.0 - 20 * i;
    s.push_layer(vec::Mix::Normal, 1, vec::Affine(), vec::Circle{{128, 128}, r});
    s.fill(vec::Fill::NonZero, vec::Affine(), vec::Color{0.2f * i, 0.5f, 0.8f, 0.6f}, std::nullopt,
           vec::Rect{128 - r, 128 - r, 128 + r, 128 + r});
  }
  for (int i = 0; i < 4; ++i) s.pop_layer();
  return s;
}

TEST(RasterMemory, RefusedMemoryOnAnyThreadIsTheRendersError) {
  constexpr uint32_t W = 256, H = 256;
  const vec::Scene scene = layered_scene();
  std::vector<uint8_t> want(size_t{W} * H * 4);
  // On a thread of its own: the room each thread keeps for its layers is
  // then first asked for here, under refusal.
  bool drawn = false;
  std::thread([&] {
    drawn = Rasterizer(1).render(scene, W, H, {0, 0, 0, 1}, want).has_value();
  }).join();
  ASSERT_TRUE(drawn);
  for (unsigned threads : {1u, 8u}) {
    // Each render on a fresh thread as well: whichever threads take the
    // pieces (the caller may take them all where few processors are
    // free), none of them kept room from an earlier render.
    std::thread([&] {
      Rasterizer r(threads);
      std::vector<uint8_t> out(want.size());
      // A layer's coverage over a piece of 16 rows or more takes 4 KiB.
      REFUSE_FROM = 4096;
      const auto refused = r.render(scene, W, H, {0, 0, 0, 1}, out);
      REFUSE_FROM = SIZE_MAX;
      ASSERT_FALSE(refused.has_value()) << threads;
      EXPECT_EQ(refused.error().kind, RasterizerError::Kind::OutOfMemory) << threads;
      EXPECT_EQ(refused.error().display(), "out of memory: 256x256");
      // With memory again, the same rasteriser draws the scene as a fresh one.
      ASSERT_TRUE(r.render(scene, W, H, {0, 0, 0, 1}, out).has_value()) << threads;
      EXPECT_EQ(out, want) << threads;
    }).join();
  }
}

// `depth` circle clips about (cx, cy), each a little inside the last from
// radius `outer` to `inner`, with a fill in each.
vec::Scene deep_nest(int depth, double cx, double cy, double outer, double inner) {
  vec::Scene s;
  for (int i = 0; i < depth; ++i) {
    const double r = outer + (inner - outer) * i / depth;
    s.push_layer(vec::Mix::Normal, 1, vec::Affine(), vec::Circle{{cx, cy}, r});
    s.fill(vec::Fill::NonZero, vec::Affine(),
           vec::Color{static_cast<float>(i % 7) / 7, 0.4f, 0.6f, 0.5f}, std::nullopt,
           vec::Rect{cx - r, cy - r, cx + r, cy + r});
  }
  for (int i = 0; i < depth; ++i) s.pop_layer();
  return s;
}

// A tall target, so that eight threads have many bands to take.
constexpr uint32_t TALL_W = 32, TALL_H = 1024;

// The most a render of `scene` on `threads` threads held beyond what was
// held before it, on a fresh rasteriser and calling thread: none has room
// kept from another.
size_t held_bytes(const vec::Scene& scene, unsigned threads, std::vector<uint8_t>& out) {
  size_t most = 0;
  std::thread([&] {
    Rasterizer r(threads);
    out.assign(size_t{TALL_W} * TALL_H * 4, 0);
    const size_t before = test_support::live_bytes();
    test_support::reset_peak();
    ASSERT_TRUE(r.render(scene, TALL_W, TALL_H, {0, 0, 0, 1}, out).has_value());
    most = test_support::peak_bytes() - before;
  }).join();
  return most;
}

void expect_about_as_much_on_eight_threads_as_on_one(const vec::Scene& scene) {
  std::vector<uint8_t> one_out, eight_out;
  const size_t one = held_bytes(scene, 1, one_out), eight = held_bytes(scene, 8, eight_out);
  EXPECT_EQ(eight_out, one_out);
  EXPECT_LE(eight, one + one * 3 / 10) << "bytes on one thread " << one << ", on eight " << eight;
}

TEST(RasterMemory, ADeepNestHoldsAboutAsMuchOnEightThreadsAsOnOne) {
  // Clips that first hold all of the target, then cut its ends off: every
  // band meets every layer, and the ends' rows hold the clips' samples.
  expect_about_as_much_on_eight_threads_as_on_one(
      deep_nest(20'000, TALL_W / 2.0, TALL_H / 2.0, 600, 300));
}

TEST(RasterMemory, ThreadsDoNotEachCopyTheLayersOfTheirBand) {
  // Clips over all of the target change none of its pixels: what a thread
  // holds of them is only what it reads them through, and the decoded
  // draws, shared, are the most of what the render holds.
  expect_about_as_much_on_eight_threads_as_on_one(
      deep_nest(100'000, TALL_W / 2.0, TALL_H / 2.0, 4000, 3000));
}

}  // namespace
