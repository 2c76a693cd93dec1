// The coverage path on its own: fills against a supersampled reference,
// strokes against their exact areas, and the span and run kernels against
// each other.
#include "coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "clip_samples.hpp"
#include "flatten.hpp"
#include "gradient_rows.hpp"
#include "path_coverage.hpp"
#include "pool.hpp"
#include "rect_fill.hpp"
#include "ring_cells.hpp"
#include "span.hpp"
#include "stroker.hpp"
#include "thin_stroke.hpp"
#include "transmittance.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {
namespace {

using Poly = std::vector<Point>;

std::vector<uint8_t> fill_mask(const std::vector<Poly>& polys, const PixelBox& box, Fill rule) {
  Coverage cov;
  cov.begin(box);
  for (const Poly& p : polys)
    for (size_t i = 0; i < p.size(); ++i) cov.line(p[i], p[(i + 1) % p.size()]);
  const int w = box.x1 - box.x0;
  std::vector<uint8_t> out(static_cast<size_t>(w * (box.y1 - box.y0)), 0);
  cov.resolve(rule, [&](int y, int x0, int x1, const uint8_t* m) {
    for (int x = x0; x < x1; ++x) out[static_cast<size_t>((y - box.y0) * w + x - box.x0)] = m[x];
  });
  return out;
}

// 32 x 32 samples per pixel, winding counted by crossings.
std::vector<uint8_t> reference_mask(const std::vector<Poly>& polys, const PixelBox& box,
                                    Fill rule) {
  const int w = box.x1 - box.x0, n = 32;
  std::vector<uint8_t> out(static_cast<size_t>(w * (box.y1 - box.y0)));
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      int inside = 0;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          const double px = x + (sx + 0.5) / n, py = y + (sy + 0.5) / n;
          int wind = 0;
          for (const Poly& p : polys)
            for (size_t i = 0; i < p.size(); ++i) {
              const Point a = p[i], b = p[(i + 1) % p.size()];
              if ((a.y <= py) == (b.y <= py)) continue;
              const double cx = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
              if (cx < px) wind += b.y > a.y ? 1 : -1;
            }
          inside += rule == Fill::EvenOdd ? (wind & 1) : (wind != 0);
        }
      out[static_cast<size_t>((y - box.y0) * w + x - box.x0)] =
          static_cast<uint8_t>(std::lround(inside * 255.0 / (n * n)));
    }
  return out;
}

Poly star(Point c, double r) {
  Poly p;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 4 * std::numbers::pi / 5 - std::numbers::pi / 2;
    p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return p;
}

// Every sample of every pixel asked for against the winding counted at its
// centre. Vertices on a grid of 1/32 pixel put crossings exactly on sample
// centres and on the edges between samples, where a rounding of the
// column a crossing counts from would show.
TEST(ClipSamples, EachSampleIsTheWindingAtItsCentre) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(-2 * 32, 14 * 32), pick(0, 2);
  for (int round = 0; round < 300; ++round) {
    std::vector<Poly> polys(1 + round % 3);
    std::vector<Edge> edges;
    for (Poly& p : polys) {
      p.resize(3 + static_cast<size_t>(round % 5));
      for (Point& q : p) q = {grid(rng) / 32.0, grid(rng) / 32.0};
      for (size_t i = 0; i < p.size(); ++i) edges.push_back({p[i], p[(i + 1) % p.size()]});
    }
    const Fill rule = round % 2 ? Fill::EvenOdd : Fill::NonZero;
    const int y = round % 12;
    std::vector<int> xs;
    for (int x = -3; x < 15; ++x)
      if (pick(rng) != 0) xs.push_back(x);
    std::vector<PixelSamples> got(xs.size());
    sample_pixels(edges, rule, y, xs, got.data());
    for (size_t i = 0; i < xs.size(); ++i)
      for (int sy = 0; sy < CLIP_SAMPLES; ++sy)
        for (int sx = 0; sx < CLIP_SAMPLES; ++sx) {
          const double px = xs[i] + (sx + 0.5) / CLIP_SAMPLES, py = y + (sy + 0.5) / CLIP_SAMPLES;
          int wind = 0;
          for (const Edge& e : edges) {
            if ((e.a.y <= py) == (e.b.y <= py)) continue;
            const double cx = e.a.x + (py - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
            if (cx < px) wind += e.b.y > e.a.y ? 1 : -1;
          }
          const bool in = rule == Fill::EvenOdd ? (wind & 1) != 0 : wind != 0;
          ASSERT_EQ((got[i][static_cast<size_t>(sy)] >> sx) & 1, in ? 1 : 0)
              << "round " << round << " pixel " << xs[i] << "," << y << " sample " << sx << ","
              << sy;
        }
  }
}

TEST(Coverage, FillsMatchTheSupersampledReference) {
  struct Case {
    const char* name;
    std::vector<Poly> polys;
    Fill rule;
    int max_far;  // pixels allowed off by more than 4 (where edges cross)
  };
  const PixelBox box{3, 2, 35, 30};
  const std::vector<Case> cases = {
      {"rect at quarter pixels",
       {{{5.25, 4.75}, {20.5, 4.75}, {20.5, 17.25}, {5.25, 17.25}}},
       Fill::NonZero,
       0},
      {"triangle", {{{4.3, 28.9}, {33.7, 3.1}, {20.2, 29.5}}}, Fill::NonZero, 0},
      {"sliver", {{{4, 10}, {34, 10.3}, {34, 10.6}}}, Fill::NonZero, 0},
      {"past every side", {{{-40, 15.5}, {18.5, -60}, {90, 12.25}, {20, 80}}}, Fill::NonZero, 0},
      {"far away corners", {{{-1e7, -1e7}, {1e7, 1e7 + 0.5}, {-1e7, 1e7}}}, Fill::NonZero, 0},
      {"star non-zero", {star({19, 16}, 13)}, Fill::NonZero, 6},
      {"star even-odd", {star({19, 16}, 13)}, Fill::EvenOdd, 6},
      {"nested squares even-odd",
       {{{6, 5}, {30, 5}, {30, 27}, {6, 27}},
        {{12.5, 11.5}, {24.5, 11.5}, {24.5, 21.5}, {12.5, 21.5}}},
       Fill::EvenOdd,
       0},
      {"opposite squares non-zero",
       {{{6, 5}, {30, 5}, {30, 27}, {6, 27}},
        {{12.5, 11.5}, {12.5, 21.5}, {24.5, 21.5}, {24.5, 11.5}}},
       Fill::NonZero,
       0},
  };
  for (const Case& c : cases) {
    const auto got = fill_mask(c.polys, box, c.rule);
    const auto want = reference_mask(c.polys, box, c.rule);
    int far = 0;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int d = std::abs(int{got[i]} - int{want[i]});
      far += d > 4;
      sum += d;
    }
    EXPECT_LE(far, c.max_far) << c.name;
    EXPECT_LE(sum / static_cast<double>(got.size()), 0.6) << c.name;
  }
}

TEST(Coverage, RowsDoNotDependOnTheBoxSplit) {
  const std::vector<Poly> polys = {star({19.3, 16.7}, 13.1),
                                   {{{-1e7, 3.3}, {1e7, 29.1}, {17, 40}}}};
  const PixelBox whole{0, 0, 40, 32};
  const auto want = fill_mask(polys, whole, Fill::NonZero);
  for (int split : {1, 7, 16, 31}) {
    auto top = fill_mask(polys, {0, 0, 40, split}, Fill::NonZero);
    const auto bottom = fill_mask(polys, {0, split, 40, 32}, Fill::NonZero);
    top.insert(top.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(top, want) << split;
  }
}

// Pieces of a render start at any row and column: a pixel's coverage is
// the same whichever box it is worked in, for plain cells and for the rows
// PathCoverage makes exactly where edges cross, under both rules.
TEST(Coverage, PixelsDoNotDependOnTheBoxSplit) {
  std::mt19937 rng(11);
  auto uniform = [&](double lo, double hi) {
    return static_cast<double>(
        static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)));
  };
  const PixelBox whole{0, 0, 300, 24};
  PathCoverage paths;
  auto mask_of = [&](const std::vector<Edge>& edges, Fill rule, const PixelBox& box) {
    std::vector<uint8_t> out(static_cast<size_t>((whole.x1 - whole.x0) * (whole.y1 - whole.y0)));
    paths.cover(edges, rule, box, [&](int y, int x0, int x1, const uint8_t* m) {
      for (int x = x0; x < x1; ++x) out[static_cast<size_t>(y * whole.x1 + x)] = m[x];
    });
    return out;
  };
  struct Split {
    PixelBox first, second;
  };
  std::vector<Split> splits;
  for (const int x : {1, 16, 37, 64, 123, 299})
    splits.push_back({{0, 0, x, whole.y1}, {x, 0, whole.x1, whole.y1}});
  for (const int y : {1, 5, 12, 23})
    splits.push_back({{0, 0, whole.x1, y}, {0, y, whole.x1, whole.y1}});
  for (int round = 0; round < 40; ++round) {
    // Long thin slivers, many vertices and a few points far off the box.
    std::vector<Edge> edges;
    const int n = 3 + static_cast<int>(rng() % 30);
    std::vector<Point> p;
    for (int k = 0; k < n; ++k)
      p.push_back(k % 7 == 3 ? Point{uniform(-900, 1200), uniform(-5, 30)}
                             : Point{uniform(-20, 320), uniform(-3, 27)});
    for (int k = 0; k < n; ++k) edges.push_back({p[static_cast<size_t>(k)], p[(k + 1) % n]});
    for (const Fill rule : {Fill::NonZero, Fill::EvenOdd}) {
      const auto want = mask_of(edges, rule, whole);
      for (const Split& split : splits) {
        const auto a = mask_of(edges, rule, split.first);
        const auto b = mask_of(edges, rule, split.second);
        int off = 0;
        for (size_t i = 0; i < a.size(); ++i) off += std::max(a[i], b[i]) != want[i];
        EXPECT_EQ(off, 0) << "round " << round << " split at " << split.second.x0 << ","
                          << split.second.y0 << " rule " << static_cast<int>(rule);
      }
    }
  }
}

TEST(Coverage, VectorRowsMatchThePortableOnes) {
  // Random polygons of many sizes over boxes narrow and wide (past 512
  // columns a row's chunk bits take several words), some reaching past the
  // box's sides, their edges walked into the cells by every build this CPU
  // runs and the rows read back with vectors or without: the same runs and
  // the same bytes every way.
  std::mt19937 rng(5);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  for (const PixelBox& box : {PixelBox{0, 0, 13, 9}, PixelBox{5, 3, 126, 70},
                              PixelBox{-7, 0, 700, 40}, PixelBox{4, 0, 9, 7}}) {
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    for (int round = 0; round < 30; ++round) {
      std::vector<Poly> polys(1 + round % 3);
      for (Poly& p : polys)
        for (int k = 0, n = 3 + static_cast<int>(rng() % 40); k < n; ++k)
          p.push_back({box.x0 + uniform(-0.2 * w, 1.2 * w), box.y0 + uniform(-0.2 * h, 1.2 * h)});
      const std::span<const LinesFn> kernels = line_kernels();
      std::vector<std::vector<std::vector<uint8_t>>> rows(kernels.size());
      for (size_t k = 0; k < kernels.size(); ++k) {
        Coverage cov;
        cov.use_vectors(k > 0);
        cov.use_lines(kernels[k]);
        // Twice, so the second draw starts from the cells the first left.
        for (int pass = 0; pass < 2; ++pass) {
          cov.begin(box);
          std::vector<Edge> edges;
          for (const Poly& p : polys)
            for (size_t i = 0; i < p.size(); ++i) edges.push_back({p[i], p[(i + 1) % p.size()]});
          cov.lines(edges);
          cov.resolve(Fill::NonZero, [&](int y, int x0, int x1, const uint8_t* m) {
            std::vector<uint8_t> row{static_cast<uint8_t>(y), static_cast<uint8_t>(x0 & 255),
                                     static_cast<uint8_t>(x1 & 255)};
            row.insert(row.end(), m + x0, m + x1);
            rows[k].push_back(std::move(row));
          });
        }
      }
      for (size_t k = 1; k < kernels.size(); ++k)
        EXPECT_EQ(rows[0], rows[k]) << box.x1 << " " << round << " build " << k;
    }
  }
}

void stroke_into(Coverage& cov, const Polylines& p, const StrokeShape& shape) {
  std::vector<Edge> edges;
  stroke(p, shape, edges);
  for (const Edge& e : edges) cov.line(e.a, e.b);
}

double stroke_area(const std::vector<Point>& pts, bool closed, StrokeShape shape) {
  Polylines p;
  p.pts = pts;
  p.contours.push_back({0, static_cast<uint32_t>(pts.size()), closed});
  Coverage cov;
  cov.begin({-20, -20, 120, 120});
  stroke_into(cov, p, shape);
  double area = 0;
  cov.resolve(Fill::NonZero, [&](int, int x0, int x1, const uint8_t* m) {
    for (int x = x0; x < x1; ++x) area += m[x] / 255.0;
  });
  return area;
}

TEST(Stroker, EveryJoinAndCapCoversItsArea) {
  const double pi = std::numbers::pi;
  auto shape = [](Join j, Cap c, double miter = 4) {
    StrokeShape s;
    s.width = 4;
    s.join = j;
    s.start_cap = s.end_cap = c;
    s.miter_limit = miter;
    return s;
  };
  const std::vector<Point> bar{{10, 10}, {40, 10}};
  const std::vector<Point> ell{{10, 10.5}, {40, 10.5}, {40, 40.5}};
  const std::vector<Point> sharp{
      {10, 30}, {60, 30}, {60 - 50 * std::cos(pi / 9), 30 - 50 * std::sin(pi / 9)}};
  struct Case {
    const char* name;
    std::vector<Point> pts;
    bool closed;
    StrokeShape shape;
    double area;
  };
  const std::vector<Case> cases = {
      {"butt", bar, false, shape(Join::Miter, Cap::Butt), 120},
      {"square", bar, false, shape(Join::Miter, Cap::Square), 136},
      {"round", bar, false, shape(Join::Miter, Cap::Round), 120 + 4 * pi},
      {"miter", ell, false, shape(Join::Miter, Cap::Butt), 240},
      {"bevel", ell, false, shape(Join::Bevel, Cap::Butt), 238},
      {"round join", ell, false, shape(Join::Round, Cap::Butt), 236 + pi},
      {"closed square",
       {{20, 20}, {60, 20}, {60, 60}, {20, 60}},
       true,
       shape(Join::Miter, Cap::Round),
       44 * 44 - 36 * 36},
      {"round dot", {{50, 50}}, false, shape(Join::Round, Cap::Round), 4 * pi},
      {"square dot", {{50, 50}}, false, shape(Join::Round, Cap::Square), 16},
      {"butt dot", {{50, 50}}, false, shape(Join::Round, Cap::Butt), 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(stroke_area(c.pts, c.closed, c.shape), c.area, 0.15 + 0.002 * c.area) << c.name;

  // A turn of 160 degrees has a miter 5.76 widths long: within a limit of
  // 6 it adds its tip, over a limit of 5 it bevels.
  const double bevel = stroke_area(sharp, false, shape(Join::Bevel, Cap::Butt));
  const double tip = 2 * 2 / std::tan(pi / 18) * 2 / 2 - 2 * std::sin(pi / 9) * 2 / 2;
  EXPECT_NEAR(stroke_area(sharp, false, shape(Join::Miter, Cap::Butt, 5)), bevel, 1e-9);
  EXPECT_NEAR(stroke_area(sharp, false, shape(Join::Miter, Cap::Butt, 6)), bevel + tip, 0.3);

  // A pen squashed by the transform: the width counts in path space.
  StrokeShape squashed = shape(Join::Miter, Cap::Butt);
  squashed.linear = Affine::scale(1, 3);
  EXPECT_NEAR(stroke_area({{10, 30}, {40, 30}}, false, squashed), 30 * 12, 0.5);
}

TEST(Stroker, FarReachingPathsAreDrawnWhereTheyCross) {
  // A line between points ten million pixels apart, flattened and cut to
  // the target with a margin, strokes the same pixels as a short one.
  const Rect keep{-10, -10, 50, 50};
  std::vector<uint32_t> data;
  for (float v : {-1e7f, 20.0f, 1e7f, 20.0f}) data.push_back(std::bit_cast<uint32_t>(v));
  const uint8_t tags[] = {0x04, 0x01};
  Polylines flat, cut;
  ASSERT_TRUE(flatten(tags, data, Affine(), 0.1, keep, flat));
  clip_polylines(flat, keep, cut);
  ASSERT_EQ(cut.contours.size(), 1u);
  StrokeShape s;
  s.width = 4;
  s.start_cap = s.end_cap = Cap::Butt;
  Coverage cov;
  cov.begin({0, 0, 40, 40});
  stroke_into(cov, cut, s);
  int rows = 0;
  cov.resolve(Fill::NonZero, [&](int y, int x0, int x1, const uint8_t* m) {
    EXPECT_TRUE(y >= 18 && y < 22) << y;
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 40);
    EXPECT_EQ(m[0], 255);
    ++rows;
  });
  EXPECT_EQ(rows, 4);
}

// The thin-stroke mask of `segments` over `box`, row by row.
std::vector<uint8_t> thin_mask(ThinStroke& thin, const std::vector<Edge>& segments, float hw,
                               const PixelBox& box, std::span<const Edge> stretches = {}) {
  const int w = box.x1 - box.x0;
  std::vector<uint8_t> out(static_cast<size_t>(w * (box.y1 - box.y0)), 0);
  thin.cover(segments, stretches, hw, box, [&](int y, int x0, int x1, const uint8_t* m) {
    for (int x = x0; x < x1; ++x) out[static_cast<size_t>((y - box.y0) * w + x - box.x0)] = m[x];
  });
  return out;
}
// The same through cover_block, told where the stroke lies.
std::vector<uint8_t> thin_block_mask(ThinStroke& thin, const std::vector<Edge>& segments, float hw,
                                     const PixelBox& box, BoxFit fit,
                                     std::span<const Edge> stretches = {}) {
  const int w = box.x1 - box.x0;
  std::vector<uint8_t> out(static_cast<size_t>(w * (box.y1 - box.y0)), 0);
  thin.cover_block(
      segments, stretches, hw, box,
      [&](int y, int, const MaskRows& m) {
        for (int r = 0; r < m.rows; ++r) {
          uint8_t* row = m.mask + r * m.stride;
          for (int x = m.lo[r]; x <= m.hi[r]; ++x) {
            if (x < w) out[static_cast<size_t>((y - box.y0 + r) * w + x)] = row[x];
            row[x] = 0;
          }
        }
      },
      0, fit);
  return out;
}
std::vector<uint8_t> thin_mask(const std::vector<Edge>& segments, float hw, const PixelBox& box,
                               const ThinKernel& kernel = thin_kernels().back()) {
  ThinStroke thin(kernel);
  return thin_mask(thin, segments, hw, box);
}

TEST(ThinStroke, CapsulesMatchTheSupersampledUnion) {
  // Each case is a chain of segments; the reference counts the samples
  // within the half width of any of them.
  auto chain = [](std::vector<Point> pts) {
    std::vector<Edge> e;
    for (size_t i = 1; i < pts.size(); ++i) e.push_back({pts[i - 1], pts[i]});
    if (pts.size() == 1) e.push_back({pts[0], pts[0]});
    return e;
  };
  std::vector<Point> wave;
  for (int i = 0; i <= 40; ++i) wave.push_back({2 + i * 0.75, 16 + 9 * std::sin(i * 0.3)});
  struct Case {
    const char* name;
    std::vector<Edge> segments;
    float hw;
  };
  const std::vector<Case> cases = {
      {"level", chain({{3.3, 10.5}, {30.2, 10.5}}), 0.75f},
      {"upright on a pixel edge", chain({{12, 2.5}, {12, 28.5}}), 0.75f},
      {"diagonal", chain({{2.2, 3.1}, {29.7, 27.4}}), 0.75f},
      {"shallow", chain({{2.6, 8.2}, {31.1, 14.9}}), 1.2f},
      {"hairline", chain({{2.6, 20.2}, {31.1, 5.9}}), 0.3f},
      {"sharp bend", chain({{3, 28}, {16, 4}, {30, 27}}), 0.75f},
      {"wave", chain(wave), 0.75f},
      {"dot", chain({{15.4, 15.7}}), 1.1f},
  };
  const PixelBox box{0, 0, 34, 32};
  for (const Case& c : cases) {
    const auto got = thin_mask(c.segments, c.hw, box);
    int far = 0;
    double sum = 0;
    const int n = 16;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) {
        int inside = 0;
        for (int sy = 0; sy < n; ++sy)
          for (int sx = 0; sx < n; ++sx) {
            const Point p{x + (sx + 0.5) / n, y + (sy + 0.5) / n};
            for (const Edge& e : c.segments) {
              const Point d = e.b - e.a;
              const double l2 = d.x * d.x + d.y * d.y;
              const double t =
                  l2 > 0 ? std::clamp(((p.x - e.a.x) * d.x + (p.y - e.a.y) * d.y) / l2, 0.0, 1.0)
                         : 0;
              const Point q = e.a + d * t;
              if (std::hypot(p.x - q.x, p.y - q.y) <= c.hw) {
                ++inside;
                break;
              }
            }
          }
        const int want = static_cast<int>(std::lround(inside * 255.0 / (n * n)));
        const int d = std::abs(want - got[static_cast<size_t>((y - box.y0) * 34 + x - box.x0)]);
        far += d > 24;
        sum += d;
      }
    // Where capsules overlap within a pixel (a bend tighter than the
    // width) the larger of their coverages falls short of their union.
    EXPECT_LE(far, 4) << c.name;
    EXPECT_LE(sum / (34.0 * 32.0), 0.5) << c.name;
  }
}

TEST(ThinStroke, RowsDependOnNeitherTheBoxSplitNorTheKernel) {
  std::vector<Edge> segments;
  for (int i = 0; i < 30; ++i)
    segments.push_back({{3 + i * 1.1, 16 + 12 * std::sin(i * 0.4)},
                        {4.1 + i * 1.1, 16 + 12 * std::sin((i + 1) * 0.4)}});
  const auto want = thin_mask(segments, 0.75f, {0, 0, 40, 32});
  for (int split : {1, 9, 16, 31}) {
    auto top = thin_mask(segments, 0.75f, {0, 0, 40, split});
    const auto bottom = thin_mask(segments, 0.75f, {0, split, 40, 32});
    top.insert(top.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(top, want) << split;
  }
  // Long shallow segments too, whose rows run from one group to several.
  const std::vector<Edge> shallow = {{{1.3, 4.2}, {38.6, 9.1}},
                                     {{2.5, 20.5}, {14.25, 21.75}},
                                     {{36.2, 27.9}, {5.1, 25.3}},
                                     {{20.4, 12.6}, {29.9, 13.1}},
                                     {{9.5, 30.5}, {9.5, 30.5}}};
  for (const ThinKernel& k : thin_kernels()) {
    EXPECT_EQ(thin_mask(segments, 0.75f, {0, 0, 40, 32}, k), want) << k.name;
    EXPECT_EQ(thin_mask(segments, 1.2f, {3, 2, 29, 31}, k),
              thin_mask(segments, 1.2f, {3, 2, 29, 31}, thin_kernels().front()))
        << k.name;
    EXPECT_EQ(thin_mask(shallow, 0.75f, {0, 0, 40, 32}, k),
              thin_mask(shallow, 0.75f, {0, 0, 40, 32}, thin_kernels().front()))
        << k.name;
  }
  // Random strokes of every angle, length and thin width, some reaching
  // past the box, over boxes of odd corners and sizes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> at(-6, 46), step(-9, 9), width(0.2, 1.25);
  for (int stroke = 0; stroke < 40; ++stroke) {
    std::vector<Edge> chain;
    Point p{at(rng), at(rng)};
    for (int i = 0, n = 1 + stroke % 13; i < n; ++i) {
      const Point q{p.x + step(rng) * (stroke % 3 == 0 ? 0.1 : 1), p.y + step(rng)};
      chain.push_back({p, q});
      p = q;
    }
    const float hw = static_cast<float>(width(rng));
    const PixelBox box{stroke % 5 - 2, stroke % 7, 41 + stroke % 9, 37 + stroke % 4};
    const auto want = thin_mask(chain, hw, box, thin_kernels().front());
    for (const ThinKernel& k : thin_kernels())
      EXPECT_EQ(thin_mask(chain, hw, box, k), want) << k.name << " stroke " << stroke;
  }
}

TEST(ThinStroke, ADrawCutByItsBoxLeavesNothingBehind) {
  // A stroke from near the box's right side on past it, over an odd number
  // of rows, then a faint one over a wider box: the second draw is what a
  // fresh stroke gives.
  const std::vector<Edge> cut{{{17.5, 1.5}, {35, 1.5}}}, faint{{{0.5, 0.9}, {39.5, 0.9}}};
  const PixelBox wide{0, 0, 40, 32};
  for (const ThinKernel& k : thin_kernels()) {
    ThinStroke thin(k);
    (void)thin_mask(thin, cut, 1.2f, {0, 0, 20, 3});
    EXPECT_EQ(thin_mask(thin, faint, 0.5f, wide), thin_mask(faint, 0.5f, wide, k)) << k.name;
  }
}

TEST(ThinStroke, OneSegmentStraightIntoTheTransmittanceMatchesTheMask) {
  // Each segment over each box and room: the transmittance its coverage
  // leaves straight is what its mask through absorb_block leaves, rows cut
  // by the limit included.
  std::vector<Edge> segments = {
      {{3.6, 8.9}, {40.1, 8.9}},     // level, as a flow line's straight curve
      {{40.1, 12.4}, {3.6, 12.4}},   // level, drawn back
      {{9.5, 2.5}, {9.5, 20.5}},     // upright on a pixel edge
      {{2.2, 3.1}, {29.7, 19.4}},    // slanting
      {{30.2, 18.6}, {52.5, 15.1}},  // shallow, past the right side
      {{17.3, 6.8}, {19.1, 7.2}},    // short
      {{44.2, 4.4}, {44.2, 4.4}},    // a dot at the right side
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> at(-4, 50), step(-12, 12);
  for (int i = 0; i < 24; ++i) {
    const Point p{at(rng), at(rng) * 0.5};
    segments.push_back({p, {p.x + step(rng), p.y + step(rng) * (i % 3 == 0 ? 0.05 : 1)}});
  }
  const PixelBox boxes[] = {{0, 0, 46, 24}, {3, 5, 30, 19}, {-2, 1, 41, 13}};
  const uint32_t w = absorb_weight(0.45f);
  int cases = 0;
  for (const ThinKernel& k : thin_kernels()) {
    if (!k.absorb) {
      ThinStroke thin(k);
      EXPECT_FALSE(thin.absorb_one(segments[0], 0.5f, boxes[0], {})) << k.name;
      continue;
    }
    for (const PixelBox& box : boxes)
      for (const int room : {0, box.x1 + 3, box.x1 + 40})
        for (size_t s = 0; s < segments.size(); ++s) {
          const float hw = 0.25f + 0.2f * static_cast<float>(s % 5);
          const ptrdiff_t stride = box.x1 - box.x0 + 32;
          std::vector<uint16_t> start(static_cast<size_t>(stride * (box.y1 - box.y0)));
          for (uint16_t& v : start) v = static_cast<uint16_t>(1 + rng() % 65535);
          auto want = start;
          ThinStroke masked(k);
          masked.cover_block(
              std::span(&segments[s], 1), {}, hw, box,
              [&](int y, int x, const MaskRows& m) {
                absorb_block_portable(want.data() + (y - box.y0) * stride + (x - box.x0), stride, m,
                                      w);
              },
              room);
          auto got = start;
          ThinStroke straight(k);
          EXPECT_TRUE(straight.absorb_one(segments[s], hw, box, {got.data(), stride, 0, w}, room));
          EXPECT_EQ(got, want) << k.name << " segment " << s << " box " << box.x0 << " room "
                               << room;
          cases += got != start;
        }
  }
  if (thin_kernels().back().absorb) {
    EXPECT_GT(cases, 100);
  }
}

TEST(StrokeSize, EachStrokeGetsItsOwnSizeWhateverCameBefore) {
  // Neighbours that share a width but not a join, caps, miter limit or
  // transform, and the other way round: one kept through them all gives
  // what one made afresh for each does.
  const Affine turn{0.6, 0.8, -0.8, 0.6, 5, 5};
  struct Case {
    Stroke stroke;
    Affine t;
  };
  Stroke miter = Stroke::of_width(2);
  miter.join = Join::Miter;
  Stroke miter_long = miter;
  miter_long.miter_limit = 10;
  Stroke butt = Stroke::of_width(2);
  butt.start_cap = butt.end_cap = Cap::Butt;
  const Case cases[] = {
      {Stroke::of_width(2), Affine()},
      {miter, Affine()},
      {miter_long, Affine()},
      {miter_long, Affine::scale(3)},
      {Stroke::of_width(2), Affine::scale(3)},
      {butt, Affine::scale(3)},
      {butt, Affine()},
      {Stroke::of_width(2), Affine()},
      {Stroke::of_width(1), turn},
      {Stroke::of_width(1), Affine{1, 0, 0.5, 1, 0, 0}},
      {Stroke::of_width(NAN), Affine()},
      {Stroke::of_width(0.5), Affine()},
  };
  StrokeSize kept;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Style s = Style::stroke(cases[k].stroke);
    const double reach = kept.reach(s, cases[k].t), thin = kept.thin_half_width(s, cases[k].t);
    StrokeSize fresh, fresh_thin;
    EXPECT_EQ(std::bit_cast<uint64_t>(reach), std::bit_cast<uint64_t>(fresh.reach(s, cases[k].t)))
        << k;
    EXPECT_EQ(thin, fresh_thin.thin_half_width(s, cases[k].t)) << k;
  }
  // Round joins and caps: the bevel's reach; a miter reaches its limit.
  const double scale3 = std::sqrt(18.0);
  EXPECT_DOUBLE_EQ(StrokeSize().reach(Style::stroke(Stroke::of_width(2)), Affine::scale(3)),
                   scale3 * 1.415);
  EXPECT_DOUBLE_EQ(StrokeSize().reach(Style::stroke(miter_long), Affine::scale(3)), scale3 * 10);
  // Thin: round all round under an even scale or a turn, within the width.
  EXPECT_DOUBLE_EQ(StrokeSize().thin_half_width(Style::stroke(Stroke::of_width(1)), turn), 0.5);
  EXPECT_EQ(StrokeSize().thin_half_width(Style::stroke(butt), Affine()), 0);
  EXPECT_EQ(
      StrokeSize().thin_half_width(Style::stroke(Stroke::of_width(1)), Affine{1, 0, 0.5, 1, 0, 0}),
      0);
  EXPECT_EQ(StrokeSize().thin_half_width(Style::stroke(Stroke::of_width(2)), Affine::scale(3)), 0);
}

TEST(ThinStroke, EverySetUpGivesTheSameValues) {
  // Level, upright, diagonal, a point, a hair off level, both directions,
  // rows cut by the box, one past the box, and a run that ends mid-vector.
  const std::vector<Edge> segments = {
      {{3.3, 10.5}, {30.2, 10.5}},  {{12, 2.5}, {12, 28.5}},   {{2.2, 3.1}, {29.7, 27.4}},
      {{15.4, 15.7}, {15.4, 15.7}}, {{1, 7}, {40, 7 + 1e-12}}, {{29.7, 27.4}, {2.2, 3.1}},
      {{-5, -3.25}, {44.5, 40.75}}, {{8, 60}, {9, 70}},        {{-0.0, 4}, {0.0, 9}},
      {{17.125, 6}, {17.5, 5.75}},  {{20, 30}, {10, 31}},
  };
  const PixelBox box{-2, 1, 37, 33};
  for (const ThinKernel& k : thin_kernels()) {
    for (int n = 1; n <= CapsuleRun::N; ++n) {
      for (size_t first = 0; first + n <= segments.size(); first += 3) {
        CapsuleRun want{}, got{};
        // In a row, and every other one (where the run has segments
        // enough), as boxes take them.
        std::vector<uint32_t> taken;
        const size_t step =
            first % 2 && first + 2 * static_cast<size_t>(n - 1) < segments.size() ? 2 : 1;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
          taken.push_back(static_cast<uint32_t>(first + step * i));
        const RunRows want_rows =
            prepare_portable(segments.data(), taken.data(), n, 0.75f, box, want);
        const RunRows got_rows = k.prepare(segments.data(), taken.data(), n, 0.75f, box, got);
        EXPECT_EQ(want_rows.lo, got_rows.lo) << k.name << " from " << first << " n " << n;
        EXPECT_EQ(want_rows.hi, got_rows.hi) << k.name << " from " << first << " n " << n;
        for (int i = 0; i < n; ++i) {
          const float* w[] = {want.ax,     want.ay,     want.ux,    want.uy,      want.len,
                              want.k1,     want.k2,     want.inv_a, want.inv_2ab, want.far_side,
                              want.slope,  want.across, want.tilt,  want.back,    want.ahead,
                              want.box_lo, want.box_hi, want.col};
          const float* g[] = {got.ax,     got.ay,     got.ux,    got.uy,      got.len,
                              got.k1,     got.k2,     got.inv_a, got.inv_2ab, got.far_side,
                              got.slope,  got.across, got.tilt,  got.back,    got.ahead,
                              got.box_lo, got.box_hi, got.col};
          for (size_t f = 0; f < std::size(w); ++f)
            EXPECT_EQ(w[f][i], g[f][i]) << k.name << " segment " << taken[i] << " field " << f;
          EXPECT_EQ(want.y0[i], got.y0[i]) << k.name << " segment " << taken[i];
          EXPECT_EQ(want.y1[i], got.y1[i]) << k.name << " segment " << taken[i];
        }
      }
    }
  }
}

TEST(ThinStroke, StretchesSkipOnlyWhatMissesTheBox) {
  // Long random walks and loose segments that jump about, drawn over bands
  // and columns, some of which hold whole stretches: each box gets what it
  // gets from every segment.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> at(0, 120), step(-6, 6);
  std::vector<std::vector<Edge>> strokes;
  for (int n : {9, 16, 17, 37, 101}) {
    std::vector<Edge> chain;
    Point p{at(rng), at(rng)};
    for (int i = 0; i < n; ++i) {
      const Point q{std::clamp(p.x + step(rng), -4.0, 124.0),
                    std::clamp(p.y + step(rng), -4.0, 124.0)};
      chain.push_back({p, q});
      p = q;
    }
    strokes.push_back(chain);
  }
  std::vector<Edge> loose;
  for (int i = 0; i < 45; ++i) {
    const Point p{at(rng), at(rng)};
    loose.push_back({p, {p.x + step(rng), p.y + step(rng)}});
  }
  strokes.push_back(loose);
  ThinStroke every(thin_kernels().front());
  for (size_t s = 0; s < strokes.size(); ++s) {
    std::vector<Edge> stretches;
    stretch_bounds(strokes[s], stretches);
    EXPECT_EQ(stretches.empty(), strokes[s].size() <= THIN_SHORT) << s;
    for (const ThinKernel& k : thin_kernels()) {
      // Each kernel's own bounds.
      std::vector<Edge> own(stretches.size());
      if (!own.empty()) k.bounds(strokes[s], own.data());
      ThinStroke thin(k);
      for (const PixelBox box :
           {PixelBox{0, 0, 120, 120}, PixelBox{0, 7, 120, 23}, PixelBox{0, 64, 120, 96},
            PixelBox{16, 0, 48, 120}, PixelBox{80, 40, 112, 56}, PixelBox{3, 101, 117, 102}}) {
        const auto want = thin_mask(every, strokes[s], 0.75f, box);
        EXPECT_EQ(thin_mask(thin, strokes[s], 0.75f, box, own), want)
            << k.name << " stroke " << s << " rows " << box.y0 << " columns " << box.x0;
        // Taken whole, or looked for by rows alone, as a stroke said to lie
        // within the box or its columns is, even where it does not.
        EXPECT_EQ(thin_block_mask(thin, strokes[s], 0.75f, box, BoxFit::Within), want)
            << k.name << " stroke " << s << " whole, rows " << box.y0 << " columns " << box.x0;
        EXPECT_EQ(thin_block_mask(thin, strokes[s], 0.75f, box, BoxFit::InColumns, own), want)
            << k.name << " stroke " << s << " by rows, rows " << box.y0 << " columns " << box.x0;
      }
    }
  }
}

TEST(RectFill, MatchesTheEdgeCoverage) {
  auto sides = [](Rect r) {
    return std::vector<Edge>{{{r.x0, r.y0}, {r.x1, r.y0}},
                             {{r.x1, r.y0}, {r.x1, r.y1}},
                             {{r.x1, r.y1}, {r.x0, r.y1}},
                             {{r.x0, r.y1}, {r.x0, r.y0}}};
  };
  const PixelBox box{3, 2, 35, 30};
  const int w = box.x1 - box.x0;
  for (const Rect r : {Rect{5.25, 4.75, 20.5, 17.25}, Rect{6, 5, 7, 6}, Rect{10.1, 3.3, 10.6, 3.7},
                       Rect{-1e12, 11.5, 1e12, 1e12}, Rect{30.5, -4, 60, 2.5}}) {
    const auto edges = sides(r);
    ASSERT_TRUE(rect_region(edges)) << r.x0;
    Coverage cov;
    cov.begin(box);
    for (const Edge& e : edges) cov.line(e.a, e.b);
    std::vector<uint8_t> want(static_cast<size_t>(w * (box.y1 - box.y0))), got(want.size());
    cov.resolve(Fill::NonZero, [&](int y, int x0, int x1, const uint8_t* m) {
      for (int x = x0; x < x1; ++x) want[static_cast<size_t>((y - box.y0) * w + x - box.x0)] = m[x];
    });
    RectFill fill;
    fill.cover(*rect_region(edges), box, [&](int y, int x0, int x1, const uint8_t* m) {
      for (int x = x0; x < x1; ++x) got[static_cast<size_t>((y - box.y0) * w + x - box.x0)] = m[x];
    });
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_LE(std::abs(got[i] - want[i]), 1) << r.x0 << " " << i;
  }
  // Four full sides that go round nothing are not a rectangle.
  EXPECT_FALSE(rect_region(
      std::vector<Edge>{{{6, 5}, {6, 9}}, {{6, 9}, {12, 9}}, {{12, 9}, {6, 9}}, {{6, 9}, {6, 5}}}));
}

TEST(RectFill, WholePixelsOnlyOnPixelEdges) {
  const struct {
    Rect r;
    bool whole;
  } cases[] = {{{2, -3, 18, 0}, true},
               {{-0.5, 0, 4, 4}, false},
               {{0, 0, 4, 4.25}, false},
               {{-1e9, 0, 4, 4}, true},
               {{0, 0, 4, double(1 << 30)}, false},
               {{NAN, 0, 4, 4}, false},
               {{0, 0, INFINITY, 4}, false}};
  for (const auto& k : cases) {
    const auto got = whole_pixels(k.r);
    ASSERT_EQ(got.has_value(), k.whole) << k.r.x0 << " " << k.r.y1;
    if (got) {
      EXPECT_EQ(got->x0, static_cast<int>(k.r.x0));
      EXPECT_EQ(got->y0, static_cast<int>(k.r.y0));
      EXPECT_EQ(got->x1, static_cast<int>(k.r.x1));
      EXPECT_EQ(got->y1, static_cast<int>(k.r.y1));
    }
  }
}

// A path of one move and three lines, closed, is outlined from its corners,
// and so is one with a fourth line back to its start (a rounded rectangle
// without radii): the same four sides, and a rectangle exactly where
// rect_region finds one.
TEST(Outliner, FourCornerPathsMatchTheirSides) {
  const std::vector<std::vector<Point>> loops = {
      {{2, 3}, {9, 3}, {9, 8}, {2, 8}},   // across first
      {{2, 3}, {2, 8}, {9, 8}, {9, 3}},   // down first
      {{9, 8}, {2, 8}, {2, 3}, {9, 3}},   // from the far corner
      {{2, 3}, {9, 3}, {9, 3}, {2, 3}},   // no height
      {{2, 3}, {9, 4}, {9, 8}, {2, 8}},   // one side slanted
      {{2, 3}, {9, 3}, {2, 8}, {9, 8}},   // crossed
      {{6, 5}, {6, 9}, {12, 9}, {6, 9}},  // back along itself
      {{0.5, -1e9}, {1e9, -1e9}, {1e9, 0.25}, {0.5, 0.25}},
  };
  using namespace path_tag;
  const std::vector<uint8_t> three = {MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE, PATH},
                             four = {MOVE_TO, LINE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE, PATH};
  for (const auto& loop : loops)
    for (const auto* tags : {&three, &four}) {
      std::vector<uint32_t> data;
      for (const Point& p : loop)
        for (double v : {p.x, p.y}) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
      if (tags == &four) data.insert(data.end(), {data[0], data[1]});
      std::vector<Edge> sides;
      for (size_t i = 0; i < 4; ++i) sides.push_back({loop[i], loop[(i + 1) % 4]});
      Outliner outliner;
      std::vector<Edge> got;
      const OutlineForm form =
          outliner.outline({*tags, data, Affine(), nullptr}, {0, 0, 64, 64}, got);
      ASSERT_EQ(got.size(), 4u) << loop[1].x;
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].a, sides[i].a);
        EXPECT_EQ(got[i].b, sides[i].b);
      }
      const auto want = rect_region(sides);
      ASSERT_EQ(form.rect, want.has_value()) << loop[0].x << "," << loop[1].x << "," << loop[1].y;
      if (want) {
        EXPECT_EQ(form.box.x0, want->x0);
        EXPECT_EQ(form.box.y0, want->y0);
        EXPECT_EQ(form.box.x1, want->x1);
        EXPECT_EQ(form.box.y1, want->y1);
      }
    }
}

// A path outlined for some rows alone (as a clip opened again strip by
// strip is) gives, of the edges that reach those rows, exactly the whole
// outline's, in its order, with the same form: circles like a deep stack
// of clips, partly off the target, and loops of random cubics.
TEST(Outliner, RowsOutlinedAloneKeepTheEdgesThatReachThem) {
  using namespace path_tag;
  const std::vector<uint8_t> tags = {MOVE_TO, CUBIC_TO, CUBIC_TO, CUBIC_TO, CUBIC_TO, CLOSE, PATH};
  std::vector<std::vector<double>> paths;
  for (const auto& [cx, cy, r] : std::vector<std::array<double, 3>>{
           {256, 256, 256}, {256, 256, 100.3}, {40, 500, 90}, {300, 20, 0.7}}) {
    const double k = 0.5522847498 * r;
    paths.push_back({cx + r, cy,     cx + r, cy + k, cx + k, cy + r, cx,     cy + r, cx - k,
                     cy + r, cx - r, cy + k, cx - r, cy,     cx - r, cy - k, cx - k, cy - r,
                     cx,     cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy});
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> any(-100, 612);
  for (int i = 0; i < 20; ++i) {
    paths.emplace_back(26);
    for (double& v : paths.back()) v = any(rng);
    paths.back()[24] = paths.back()[0], paths.back()[25] = paths.back()[1];
  }
  auto reaching = [](std::span<const Edge> edges, int y0, int y1) {
    std::vector<Edge> out;
    for (const Edge& e : edges)
      if (std::max(e.a.y, e.b.y) > y0 && std::min(e.a.y, e.b.y) < y1) out.push_back(e);
    return out;
  };
  for (const auto& path : paths) {
    std::vector<uint32_t> data;
    for (double v : path) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
    const PathGeometry g{tags, data, Affine(), nullptr};
    Outliner outliner;
    std::vector<Edge> whole, rows;
    const OutlineForm form = outliner.outline(g, {0, 0, 512, 512}, whole);
    for (const auto& [y0, y1] : std::vector<std::pair<int, int>>{
             {0, 1}, {1, 2}, {255, 256}, {256, 259}, {300, 332}, {511, 512}, {0, 512}}) {
      const OutlineForm cut = outliner.outline(g, {0, y0, 512, y1}, rows);
      EXPECT_EQ(cut.rule, form.rule);
      EXPECT_EQ(cut.convex, form.convex);
      if (rows.size() > 4) {
        EXPECT_FALSE(cut.rect);
      }
      const std::vector<Edge> want = reaching(whole, y0, y1), got = reaching(rows, y0, y1);
      ASSERT_EQ(got.size(), want.size()) << path[0] << " rows " << y0 << "-" << y1;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(std::memcmp(&got[i], &want[i], sizeof(Edge)) == 0) << "edge " << i;
    }
  }
}

// A fill's rectangle found from its corners alone is the one outlining
// finds: the same box to the bit and the same rule, and no rectangle where
// outlining finds none, whatever the winding, the transform or the values.
TEST(Outliner, RectanglesFoundFromTheirCornersMatchTheOutline) {
  auto windings = [](Point a, Point b) {
    const Point c[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
    std::vector<std::vector<Point>> out;
    for (int k = 0; k < 4; ++k)
      for (const int step : {1, 3})
        out.push_back({c[k], c[(k + step) % 4], c[(k + 2 * step) % 4], c[(k + 3 * step) % 4]});
    return out;
  };
  std::vector<std::vector<Point>> loops;
  for (const auto& [a, b] : std::vector<std::pair<Point, Point>>{
           {{2, 3}, {9, 8}},                // inside the target, on pixel edges
           {{2.25, 3.5}, {9.75, 8.125}},    // between pixel edges
           {{-30, 10}, {40, 70}},           // partly off the target
           {{100, 100}, {120, 130}},        // wholly off it
           {{5, 3}, {5, 8}},                // no width
           {{-20, -7}, {-4, -1}},           // negative
           {{0.5, -1e9}, {1e9, 0.25}},      // huge
           {{-3e38, -3e38}, {3e38, 3e38}},  // overflowing once scaled
       })
    for (auto& l : windings(a, b)) loops.push_back(std::move(l));
  loops.push_back({{2, 3}, {9, 4}, {9, 8}, {2, 8}});    // one side slanted
  loops.push_back({{2, 3}, {9, 3}, {2, 8}, {9, 8}});    // crossed
  loops.push_back({{6, 5}, {6, 9}, {12, 9}, {6, 9}});   // back along itself
  loops.push_back({{2, 3}, {NAN, 3}, {9, 8}, {2, 8}});  // not a number
  loops.push_back({{2, 3}, {INFINITY, 3}, {INFINITY, 8}, {2, 8}});
  const Affine transforms[] = {
      Affine(),
      Affine::translate(0.5, -3.25),
      Affine{2, 0, 0, 0.5, 7, 1},
      Affine{-1, 0, 0, -1, 64, 64},  // half a turn
      Affine{0, 1, -1, 0, 40, 0},    // a quarter turn, exactly
      Affine::rotate(std::numbers::pi),
      Affine::rotate(0.3),
      Affine::skew(0.5, 0),
      Affine::scale(1e300),
  };
  const Style even_odd = Style::fill(Fill::EvenOdd);
  const Style stroke = Style::stroke(Stroke::of_width(2));
  // Paths written as one move, three lines and a close are all found
  // (`whole`); others may be left to outlining.
  using namespace path_tag;
  const struct {
    std::vector<uint8_t> tags;
    bool whole;
  } shapes[] = {
      {{MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE, PATH}, true},
      {{TRANSFORM, STYLE, MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE, PATH}, true},
      {{MOVE_TO, LINE_TO, LINE_TO, LINE_TO}, false},                        // not closed
      {{MOVE_TO, LINE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE}, true},         // back to the start
      {{MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE, PATH, MOVE_TO}, false},  // a move after
  };
  int rects = 0;
  for (const auto& loop : loops) {
    std::vector<uint32_t> data;
    for (const Point& p : loop)
      for (double v : {p.x, p.y}) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
    for (int k = 0; k < 2; ++k) data.push_back(data[static_cast<size_t>(k)]);
    for (const Affine& t : transforms)
      for (const Style* style : {static_cast<const Style*>(nullptr), &even_odd, &stroke})
        for (size_t s = 0; s < std::size(shapes); ++s) {
          const PathGeometry g{shapes[s].tags, data, t, style};
          Outliner outliner;
          std::vector<Edge> edges;
          const OutlineForm want = outliner.outline(g, {0, 0, 64, 64}, edges);
          const std::optional<OutlineForm> got = rect_form(g);
          const auto where = [&] {
            return testing::Message()
                   << "shape " << s << " corners " << loop[0].x << "," << loop[0].y << " "
                   << loop[1].x << "," << loop[1].y << " transform " << t.a << " " << t.b << " "
                   << t.c << " " << t.d << " style " << (style ? style->flags_and_miter : 0);
          };
          if (shapes[s].whole) {
            ASSERT_EQ(got.has_value(), want.rect) << where();
          }
          if (!got) continue;
          ++rects;
          ASSERT_TRUE(want.rect) << where();
          EXPECT_EQ(got->rule, want.rule) << where();
          EXPECT_EQ(got->thin_half_width, want.thin_half_width) << where();
          EXPECT_EQ(std::bit_cast<uint64_t>(got->box.x0), std::bit_cast<uint64_t>(want.box.x0));
          EXPECT_EQ(std::bit_cast<uint64_t>(got->box.y0), std::bit_cast<uint64_t>(want.box.y0));
          EXPECT_EQ(std::bit_cast<uint64_t>(got->box.x1), std::bit_cast<uint64_t>(want.box.x1));
          EXPECT_EQ(std::bit_cast<uint64_t>(got->box.y1), std::bit_cast<uint64_t>(want.box.y1));
        }
  }
  // Not a table of refusals only.
  EXPECT_GT(rects, 0);
}

TEST(Outliner, ThinStrokesAreTheSegmentsOfTheirCutPolylines) {
  // Each path as tags and points; the target is 64 px square, and a thin
  // stroke keeps what lies within about 3 px of it.
  struct Case {
    std::vector<uint8_t> tags;
    std::vector<Point> pts;
  };
  using namespace path_tag;
  const std::vector<Case> cases = {
      // A closed triangle with a repeated corner.
      {{MOVE_TO, LINE_TO, LINE_TO, LINE_TO, CLOSE}, {{5, 5}, {30, 5}, {30, 5}, {20, 25}}},
      // A lone point, then a second contour.
      {{MOVE_TO, LINE_TO, MOVE_TO, CUBIC_TO},
       {{8, 8}, {8, 8}, {10, 40}, {20, 30}, {40, 50}, {60, 40}}},
      // Control points past the kept box, the curve within it.
      {{MOVE_TO, CUBIC_TO}, {{10, 10}, {20, -7}, {40, -7}, {50, 10}}},
      // A curve that leaves the target and comes back.
      {{MOVE_TO, CUBIC_TO}, {{10, 10}, {20, -40}, {40, -40}, {50, 10}}},
  };
  const Style style = Style::stroke(Stroke::of_width(1.5));
  const PixelBox target{0, 0, 64, 64};
  const double margin = 2 + stroke_reach(style, Affine());
  const Rect keep{-margin, -margin, 64 + margin, 64 + margin};
  for (size_t k = 0; k < cases.size(); ++k) {
    std::vector<uint8_t> tags = cases[k].tags;
    tags.push_back(PATH);
    std::vector<uint32_t> data;
    for (const Point& p : cases[k].pts)
      for (double v : {p.x, p.y}) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
    // What the stroke is made of: the flattened contours, cut to the kept
    // box, as segments between distinct neighbouring points.
    Polylines flat, cut;
    ASSERT_TRUE(flatten(tags, data, Affine(), 0.1, keep, flat));
    const Polylines* path = &flat;
    if (reaches_outside(flat, keep)) {
      clip_polylines(flat, keep, cut);
      path = &cut;
    }
    std::vector<Edge> want;
    for (const auto& c : path->contours) {
      std::vector<Point> pts;
      for (uint32_t i = c.begin; i < c.end; ++i)
        if (pts.empty() || !(path->pts[i] == pts.back())) pts.push_back(path->pts[i]);
      if (pts.size() == 1) want.push_back({pts[0], pts[0]});
      for (size_t i = 1; i < pts.size(); ++i) want.push_back({pts[i - 1], pts[i]});
      if (c.closed && pts.size() > 1 && !(pts.back() == pts[0]))
        want.push_back({pts.back(), pts[0]});
    }
    Outliner outliner;
    std::vector<Edge> got;
    const OutlineForm form = outliner.outline({tags, data, Affine(), &style}, target, got);
    EXPECT_EQ(form.thin_half_width, 0.75f);
    ASSERT_EQ(got.size(), want.size()) << k;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].a, want[i].a) << k << " " << i;
      EXPECT_EQ(got[i].b, want[i].b) << k << " " << i;
    }
    // Written over a longer list that keeps its length: the same edges
    // lead it, and their count says where they end.
    std::vector<Edge> longer(want.size() + 9, Edge{{-1, -1}, {-2, -2}});
    size_t count = 0;
    outliner.outline({tags, data, Affine(), &style}, target, longer, &count);
    ASSERT_EQ(count, want.size()) << k;
    ASSERT_GE(longer.size(), count) << k;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(longer[i].a, want[i].a) << k << " " << i;
      EXPECT_EQ(longer[i].b, want[i].b) << k << " " << i;
    }
    // Only the curve that leaves was cut.
    EXPECT_EQ(path == &cut, k == 3) << k;
  }
}

TEST(GradientRows, RunsMatchPixelByPixel) {
  // A run's pixels come four at a time where the CPU allows; one pixel at
  // a time they come one by one, and the two must agree.
  const std::vector<ColorStop> stops = {
      {0, Color{1, 0.5f, 0.2f, 0.9f}}, {0.6f, Color{0.1f, 0.8f, 1, 0.4f}}, {1, Color{0, 0, 0, 0}}};
  const ColorTable table(stops, Extend::Pad);
  const Affine to_brush = Affine::rotate(0.3) * Affine::scale(1.3, 0.8);
  for (const auto kind : {GradientRows::Kind::Concentric, GradientRows::Kind::Sweep})
    for (const Extend e : {Extend::Pad, Extend::Repeat, Extend::Reflect}) {
      const GradientRows rows(kind, to_brush, {20, 15}, 3, 25, table, e);
      for (int y : {0, 7, 31}) {
        std::vector<uint32_t> run(37), one(37);
        rows.row(y, -3, 34, run.data());
        for (int x = -3; x < 34; ++x) rows.row(y, x, x + 1, one.data() + (x + 3));
        EXPECT_EQ(run, one) << y;
      }
    }
}

TEST(GradientRows, PaddedRingKernelsMatchThePortableOne) {
  // Rows across the centre, past both radii, and rows whose positions are
  // not finite.
  uint32_t lut[256];
  for (uint32_t i = 0; i < 256; ++i) lut[i] = i * 0x01010101u;
  const PaddedRing rings[] = {{1, 0, -40.5f, 3, 2, 1 / 30.0f, lut},
                              {0.8f, -0.6f, -9, 17.25f, 0, 1 / 7.0f, lut},
                              {1, 0, NAN, 0, 0, 1, lut},
                              {1e30f, 1e30f, 0, 0, 0, 1e30f, lut}};
  std::vector<std::pair<const char*, PaddedRingFn>> kernels{{"sse2", padded_ring_sse2}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", padded_ring_avx2});
#endif
  for (const PaddedRing& g : rings)
    for (int x0 : {0, 3, 31})
      for (int n : {1, 7, 8, 45}) {
        std::vector<uint32_t> want(static_cast<size_t>(n)), got(want.size());
        padded_ring_portable(g, x0, n, want.data());
        for (const auto& [name, k] : kernels) {
          k(g, x0, n, got.data());
          EXPECT_EQ(got, want) << name << " " << x0 << " " << n;
        }
      }
}

TEST(GradientRows, RingSpansMatchTheRowThroughTheSourceSpan) {
  // A translucent ramp through coverage that is partial, whole and empty by
  // turns, group by group; columns past the span stay as they were.
  uint32_t lut[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t a = 255 - i / 2;
    lut[i] = a << 24 | (i * 7 % (a + 1)) << 16 | (i % (a + 1)) << 8 | (a / 3);
  }
  const PaddedRing rings[] = {{1, 0, -40.5f, 3, 2, 1 / 30.0f, lut},
                              {0.8f, -0.6f, -9, 17.25f, 0, 1 / 7.0f, lut},
                              {1, 0, NAN, 0, 0, 1, lut}};
  std::vector<std::pair<const char*, RingSpanFn>> kernels{{"rows", ring_span_rows}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", ring_span_avx2});
#endif
  std::mt19937 rng(11);
  for (const PaddedRing& g : rings)
    for (int x0 : {0, 5})
      for (int n : {1, 7, 8, 13, 45, 150}) {
        std::vector<uint8_t> mask(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          const int group = i / 8 % 3;
          mask[static_cast<size_t>(i)] = group == 0   ? static_cast<uint8_t>(rng())
                                         : group == 1 ? 255
                                                      : 0;
        }
        std::vector<uint32_t> dst(static_cast<size_t>(n) + 8);
        for (uint32_t& d : dst) d = 0xff000000u | (rng() & 0xffffff);
        std::vector<uint32_t> src(static_cast<size_t>(n)), want = dst;
        padded_ring_portable(g, x0, n, src.data());
        source_span_portable(want.data(), mask.data(), n, src.data());
        for (const auto& [name, k] : kernels) {
          std::vector<uint32_t> got = dst;
          k(g, x0, n, mask.data(), got.data());
          EXPECT_EQ(got, want) << name << " " << x0 << " " << n;
        }
      }
}

TEST(GradientRows, RingCellsMatchTheRunsThroughTheRingSpan) {
#if defined(__x86_64__) || defined(__i386__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
#endif
  // Random polygons, some past the box's sides, over boxes of every width
  // mod eight (one past 512 columns), composited from the cells and through
  // the runs: the same pixels, none outside the box touched.
  ColorTable table;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t a = 255 - i / 2;
    table.words[i] = a << 24 | (i * 7 % (a + 1)) << 16 | (i % (a + 1)) << 8 | (a / 3);
  }
  std::mt19937 rng(3);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  for (const PixelBox& box :
       {PixelBox{0, 0, 13, 9}, PixelBox{5, 3, 126, 70}, PixelBox{-7, 0, 600, 20},
        PixelBox{2, 1, 34, 20}, PixelBox{4, 0, 9, 7}, PixelBox{1, 1, 9, 6}}) {
    const int w = box.x1 - box.x0, h = box.y1 - box.y0, stride = w + 16;
    for (int round = 0; round < 12; ++round) {
      // Rotated and scaled every other round.
      const Affine to_brush =
          round % 2 ? Affine{0.8, 0.6, -0.6, 0.8, 3, -2} : Affine{1, 0, 0, 1, 0.25, 0};
      const GradientRows rows(GradientRows::Kind::Concentric, to_brush, {40.5, 9}, 2, 32, table,
                              Extend::Pad);
      std::vector<Poly> polys(1 + round % 2);
      for (Poly& p : polys)
        for (int k = 0, n = 3 + static_cast<int>(rng() % 30); k < n; ++k)
          p.push_back({box.x0 + uniform(-0.3 * w, 1.3 * w), box.y0 + uniform(-0.2 * h, 1.2 * h)});
      std::vector<uint32_t> image(static_cast<size_t>(stride * h));
      for (uint32_t& px : image) px = 0xff000000u | (rng() & 0xffffff);
      auto want = image, got = image;
      // dst[r][x] is the pixel of box row r at target column x.
      auto at = [&](std::vector<uint32_t>& img, int y) {
        return img.data() + static_cast<ptrdiff_t>(y - box.y0) * stride + 8 - box.x0;
      };
      Coverage cov;
      cov.use_vectors(false);
      auto edges = [&] {
        cov.begin(box);
        for (const Poly& p : polys)
          for (size_t i = 0; i < p.size(); ++i) cov.line(p[i], p[(i + 1) % p.size()]);
      };
      edges();
      cov.resolve(Fill::NonZero, [&](int y, int x0, int x1, const uint8_t* m) {
        std::vector<uint32_t> src(static_cast<size_t>(x1 - x0));
        padded_ring_portable(rows.ring(y), x0, x1 - x0, src.data());
        source_span_portable(at(want, y) + x0, m + x0, x1 - x0, src.data());
      });
      edges();
      ring_cells_avx2(cov, rows, at(got, box.y0) + box.x0, stride);
      EXPECT_EQ(got, want) << box.x1 << " " << round;
      // The cells were left clear: the next draw reads as on a fresh start.
      const Poly tri{{box.x0 + 0.5, box.y0 + 0.25},
                     {box.x1 - 0.3, box.y0 + 0.7 * h},
                     {box.x0 + 0.2 * w, box.y1 - 0.1}};
      std::vector<std::vector<uint8_t>> next[2];
      for (int fresh = 0; fresh < 2; ++fresh) {
        Coverage other;
        Coverage& c = fresh ? other : cov;
        c.begin(box);
        for (size_t i = 0; i < tri.size(); ++i) c.line(tri[i], tri[(i + 1) % tri.size()]);
        c.resolve(Fill::NonZero, [&](int y, int x0, int x1, const uint8_t* m) {
          next[fresh].push_back({static_cast<uint8_t>(y), static_cast<uint8_t>(x0 & 255)});
          next[fresh].back().insert(next[fresh].back().end(), m + x0, m + x1);
        });
      }
      EXPECT_EQ(next[0], next[1]);
    }
  }
}

TEST(Flatten, CurvesStayWithinToleranceAndFarOnesCollapse) {
  // A quarter circle of radius 100 as one cubic.
  const double k = 0.5522847498 * 100;
  std::vector<uint32_t> data;
  for (double v : {100.0, 0.0, 100.0, k, k, 100.0, 0.0, 100.0})
    data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
  const uint8_t tags[] = {0x04, 0x03};
  Polylines p;
  ASSERT_TRUE(flatten(tags, data, Affine(), 0.1, {-1e9, -1e9, 1e9, 1e9}, p));
  ASSERT_EQ(p.contours.size(), 1u);
  for (size_t i = 1; i < p.pts.size(); ++i) {
    const Point m = (p.pts[i - 1] + p.pts[i]) * 0.5;
    EXPECT_NEAR(std::hypot(m.x, m.y), 100, 0.1 + 0.03);
  }
  EXPECT_LT(p.pts.size(), 40u);
  // Far outside the kept box the same curve is one chord.
  ASSERT_TRUE(flatten(tags, data, Affine(), 0.1, {500, 500, 600, 600}, p));
  EXPECT_EQ(p.pts.size(), 2u);
  // A point beyond the float range refuses the path.
  data[2] = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(flatten(tags, data, Affine(), 0.1, {-1e9, -1e9, 1e9, 1e9}, p));
}

TEST(Flatten, EveryPointOfACurveLiesNearItsChords) {
  // Bends, cusps, a loop, an inflection, lines run through at an uneven
  // pace or running back past their ends, a point, a hairpin, curves huge
  // and tiny: each curve's points lie within tolerance of the polyline, and
  // the uneven line takes a few chords (its second derivative alone would
  // ask 27).
  struct Case {
    const char* name;
    Point p[4];
  };
  const Case cases[] = {
      {"s-curve", {{0, 0}, {60, -40}, {40, 80}, {100, 30}}},
      {"cusp", {{0, 0}, {100, 60}, {0, 60}, {100, 0}}},
      {"loop", {{0, 0}, {140, 70}, {-40, 70}, {100, 0}}},
      {"tight", {{0, 0}, {3, 2}, {-1, 2}, {2, 0}}},
      {"uneven line", {{0, 0}, {90, 45}, {95, 47.5}, {100, 50}}},
      {"line doubling back", {{0, 0}, {-1.2, -1.6}, {-1.2, -1.6}, {0.3, 0.4}}},
      {"long line doubling back", {{0, 0}, {300, 0}, {-200, 0}, {100, 0}}},
      {"inflection", {{0, 0}, {40, 30}, {60, -30}, {100, 0}}},
      {"near-straight", {{0, 0}, {33, 0.3}, {66, -0.2}, {100, 0.1}}},
      {"tight turn then straight", {{0, 0}, {0, 40}, {10, 50}, {200, 50}}},
      {"cusp at the start", {{0, 0}, {0, 0}, {100, 100}, {0, 100}}},
      {"point", {{7, 7}, {7, 7}, {7, 7}, {7, 7}}},
      {"huge", {{-40000, 0}, {30000, 90000}, {-20000, -80000}, {50000, 10000}}},
      {"tiny", {{5, 5}, {5.2, 5.1}, {4.9, 5.15}, {5.1, 5}}},
      {"hairpin", {{0, 0}, {200, 1}, {200, -1}, {0, 0.5}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> data;
    for (const Point& q : c.p)
      for (double v : {q.x, q.y}) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
    const uint8_t tags[] = {0x04, 0x03};
    Polylines p;
    ASSERT_TRUE(flatten(tags, data, Affine(), 0.1, {-1e9, -1e9, 1e9, 1e9}, p)) << c.name;
    const Point a = c.p[0], b = c.p[1], d = c.p[2], e = c.p[3];
    double worst = 0;
    for (int i = 0; i <= 4000; ++i) {
      const double t = i / 4000.0, u = 1 - t;
      const Point q = a * (u * u * u) + b * (3 * u * u * t) + d * (3 * u * t * t) + e * (t * t * t);
      double near = INFINITY;
      for (size_t k = 1; k < p.pts.size(); ++k) {
        const Point s = p.pts[k - 1], v = p.pts[k] - s, w = q - s;
        const double l2 = v.x * v.x + v.y * v.y;
        const double f = l2 > 0 ? std::clamp((w.x * v.x + w.y * v.y) / l2, 0.0, 1.0) : 0;
        near = std::min(near, std::hypot(w.x - f * v.x, w.y - f * v.y));
      }
      worst = std::max(worst, near);
    }
    EXPECT_LE(worst, 0.1 + 1e-4) << c.name;
    if (std::string_view(c.name) == "uneven line") {
      EXPECT_LT(p.pts.size(), 8u);
    }
  }
}

TEST(Flatten, SegmentsAreTheNeighbouringPointsOfThePolylines) {
  // Each path's segments, appended after what `out` holds or put in its
  // place, are its polylines' distinct neighbours: a contour of one point
  // a segment to itself, a closed one with its closing segment. The curves
  // right after a move take either count: a first try that holds ("uneven
  // line"), one that fails ("s-curve"), one that collapses onto its start
  // ("dot").
  using P = Point;
  constexpr uint8_t M = path_tag::MOVE_TO, L = path_tag::LINE_TO, Q = path_tag::QUAD_TO,
                    C = path_tag::CUBIC_TO, Z = path_tag::CLOSE;
  struct Case {
    const char* name;
    std::vector<uint8_t> tags;
    std::vector<P> pts;
    Affine t;
  };
  const Case cases[] = {
      {"dot", {M, C}, {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {}},
      {"dot then line", {M, C, L}, {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {9, 5}}, {}},
      {"s-curve", {M, C}, {{0, 0}, {60, -40}, {40, 80}, {100, 30}}, {}},
      {"uneven line", {M, C, Z}, {{0, 0}, {90, 45}, {95, 47.5}, {100, 50}}, {}},
      {"closed, back at its start",
       {M, Q, L, Z},
       {{0, 0}, {50, 90}, {100, 0}, {0, 0}},
       {2, 0.5, -0.5, 2, 10, 20}},
      {"two contours, one far outside",
       {M, C, L, M, C},
       {{0, 0}, {10, 40}, {30, 40}, {40, 0}, {40, 0}, {3000, 0}, {3100, 90}, {3200, 90}, {3300, 0}},
       {1, 0, 0, 1, 0.5, 0.25}},
  };
  const Rect keep{-10, -10, 500, 500};
  const Edge mark{{-1, -2}, {-3, -4}};
  for (const Case& c : cases) {
    std::vector<uint32_t> data;
    for (const P& q : c.pts)
      for (double v : {q.x, q.y}) data.push_back(std::bit_cast<uint32_t>(static_cast<float>(v)));
    Polylines poly;
    ASSERT_TRUE(flatten(c.tags, data, c.t, 0.1, keep, poly)) << c.name;
    std::vector<Edge> want{mark}, got{mark};
    polyline_segments(poly, want);
    ASSERT_TRUE(flatten_segments(c.tags, data, c.t, 0.1, keep, got)) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].a, want[i].a) << c.name << " " << i;
      EXPECT_EQ(got[i].b, want[i].b) << c.name << " " << i;
    }
    // Written over a list of fewer, as many or more elements, the same
    // segments replace them; one too short grows, one too long is cut.
    const size_t n = want.size() - 1;
    for (size_t held : {size_t{0}, size_t{1}, n - 1, n, n + 40}) {
      std::vector<Edge> over(held, mark);
      ASSERT_TRUE(flatten_segments_over(c.tags, data, c.t, 0.1, keep, over)) << c.name;
      ASSERT_EQ(over.size(), n) << c.name << " " << held;
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(over[i].a, want[i + 1].a) << c.name << " " << held << " " << i;
        EXPECT_EQ(over[i].b, want[i + 1].b) << c.name << " " << held << " " << i;
      }
    }
    // Asked for their count, the segments lead a list that keeps its length.
    std::vector<Edge> kept(n + 7, mark);
    size_t count = 0;
    ASSERT_TRUE(flatten_segments_over(c.tags, data, c.t, 0.1, keep, kept, nullptr, &count));
    ASSERT_EQ(count, n) << c.name;
    EXPECT_EQ(kept.size(), n + 7) << c.name;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(kept[i].b, want[i + 1].b) << c.name << " " << i;
    // A point that is not finite refuses the path and leaves `out` as it
    // was, or empty when written over.
    data[data.size() - 1] = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    std::vector<Edge> refused{mark}, refused_over(n, mark);
    EXPECT_FALSE(flatten_segments(c.tags, data, c.t, 0.1, keep, refused)) << c.name;
    ASSERT_EQ(refused.size(), 1u) << c.name;
    EXPECT_EQ(refused[0].a, mark.a) << c.name;
    EXPECT_FALSE(flatten_segments_over(c.tags, data, c.t, 0.1, keep, refused_over)) << c.name;
    EXPECT_TRUE(refused_over.empty()) << c.name;
  }
}

// A random path of every element, at scales from a pixel to far past the
// kept box, repeated points among them, under a shift or a full transform.
// Only exact arithmetic goes into it, so it is the same on every machine.
struct RandomPath {
  std::vector<uint8_t> tags{path_tag::MOVE_TO};
  std::vector<uint32_t> data;
  Affine t;
  Rect keep;
  double tolerance;
};

RandomPath random_path(std::mt19937& rng, int round) {
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr uint8_t TAGS[] = {path_tag::LINE_TO,  path_tag::QUAD_TO, path_tag::CUBIC_TO,
                              path_tag::CUBIC_TO, path_tag::CLOSE,   path_tag::MOVE_TO};
  const int POINTS[] = {1, 2, 3, 3, 0, 1};
  constexpr double SCALES[] = {0.1, 1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  RandomPath r;
  const double scale = SCALES[rng() % std::size(SCALES)] * (1 + unit(rng) * 9);
  std::vector<float> pts;
  auto point = [&] {
    // One point in eight repeats the one before.
    if (!pts.empty() && rng() % 8 == 0) {
      pts.push_back(pts[pts.size() - 2]), pts.push_back(pts[pts.size() - 2]);
      return;
    }
    pts.push_back(static_cast<float>((unit(rng) - 0.3) * scale));
    pts.push_back(static_cast<float>((unit(rng) - 0.3) * scale));
  };
  point();
  for (int n = 1 + static_cast<int>(rng() % 14); n > 0; --n) {
    const size_t k = rng() % std::size(TAGS);
    r.tags.push_back(TAGS[k]);
    for (int i = 0; i < POINTS[k]; ++i) point();
  }
  if (round % 50 == 7) pts[rng() % pts.size()] = NAN;
  for (float v : pts) r.data.push_back(std::bit_cast<uint32_t>(v));
  // A turn through its half-angle's tangent u, scaled.
  const double u = unit(rng) * 4 - 2, zoom = 0.1 + unit(rng) * 3;
  const double c = zoom * (1 - u * u) / (1 + u * u), s = zoom * 2 * u / (1 + u * u);
  r.t = round % 3 == 0 ? Affine{1, 0, 0, 1, unit(rng) * 50, unit(rng) * 50}
                       : Affine{c, s, -s, c, unit(rng) * 100, -unit(rng) * 100};
  r.keep = round % 2 ? Rect{-1e9, -1e9, 1e9, 1e9} : Rect{-20, -20, 700, 500};
  r.tolerance = round % 5 == 0 ? 0.25 : 0.1;
  return r;
}

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(Flatten, EveryBuildGivesTheSameBits) {
  // Each build's polylines, segments, hulls and verdicts on random paths.
#if defined(__x86_64__) || defined(__i386__)
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
#endif
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    const RandomPath r = random_path(rng, round);
    Polylines want, got;
    Rect want_hull, got_hull;
    const bool ok = flatten_portable(r.tags, r.data, r.t, r.tolerance, r.keep, want, &want_hull);
    ASSERT_EQ(flatten_avx2(r.tags, r.data, r.t, r.tolerance, r.keep, got, &got_hull), ok) << round;
    ASSERT_EQ(got.pts.size(), want.pts.size()) << round;
    for (size_t i = 0; i < got.pts.size(); ++i)
      ASSERT_TRUE(same_bits(got.pts[i].x, want.pts[i].x) && same_bits(got.pts[i].y, want.pts[i].y))
          << round << " " << i;
    ASSERT_EQ(got.contours.size(), want.contours.size()) << round;
    for (size_t i = 0; i < got.contours.size(); ++i) {
      EXPECT_EQ(got.contours[i].begin, want.contours[i].begin) << round;
      EXPECT_EQ(got.contours[i].end, want.contours[i].end) << round;
      EXPECT_EQ(got.contours[i].closed, want.contours[i].closed) << round;
    }
    if (ok) {
      EXPECT_TRUE(same_bits(got_hull.x0, want_hull.x0) && same_bits(got_hull.y0, want_hull.y0) &&
                  same_bits(got_hull.x1, want_hull.x1) && same_bits(got_hull.y1, want_hull.y1))
          << round;
    }

    std::vector<Edge> want_segments, got_segments;
    ASSERT_EQ(
        flatten_segments_portable(r.tags, r.data, r.t, r.tolerance, r.keep, want_segments, nullptr),
        ok);
    ASSERT_EQ(
        flatten_segments_avx2(r.tags, r.data, r.t, r.tolerance, r.keep, got_segments, nullptr), ok);
    // And written over lists of a length the round picks.
    std::vector<Edge> over_portable(round % 37 + 1), over_avx2(round % 23 + 1);
    ASSERT_EQ(flatten_segments_over_portable(r.tags, r.data, r.t, r.tolerance, r.keep,
                                             over_portable, nullptr),
              ok);
    ASSERT_EQ(
        flatten_segments_over_avx2(r.tags, r.data, r.t, r.tolerance, r.keep, over_avx2, nullptr),
        ok);
    for (const auto* got : {&got_segments, &over_portable, &over_avx2}) {
      ASSERT_EQ(got->size(), want_segments.size()) << round;
      for (size_t i = 0; i < got->size(); ++i) {
        const Edge &g = (*got)[i], &w = want_segments[i];
        ASSERT_TRUE(same_bits(g.a.x, w.a.x) && same_bits(g.a.y, w.a.y) && same_bits(g.b.x, w.b.x) &&
                    same_bits(g.b.y, w.b.y))
            << round << " " << i;
      }
    }
  }
}

TEST(Flatten, RandomPathsKeepTheirBits) {
  // Every byte the flattening gives for a set of random paths, folded into
  // one figure: the points, contours and segments are as they were when
  // the figure was taken, for whichever build this CPU runs. Work that
  // means to move a point gives the new figure and says why.
  uint64_t h = 0xcbf29ce484222325;
  auto fold = [&](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3;
  };
  std::mt19937 rng(77);
  for (int round = 0; round < 1000; ++round) {
    const RandomPath r = random_path(rng, round);
    Polylines p;
    const bool ok = flatten(r.tags, r.data, r.t, r.tolerance, r.keep, p);
    fold(&ok, 1);
    for (const Point& q : p.pts) fold(&q, sizeof q);
    for (const auto& c : p.contours) {
      fold(&c.begin, 4), fold(&c.end, 4);
      fold(&c.closed, 1);
    }
    std::vector<Edge> segments;
    const bool segments_ok = flatten_segments(r.tags, r.data, r.t, r.tolerance, r.keep, segments);
    fold(&segments_ok, 1);
    for (const Edge& e : segments) fold(&e, sizeof e);
  }
  EXPECT_EQ(h, 0x7f15c139207ced02u) << std::hex << h;
}

TEST(Flatten, CurvesOnTheEdgeOfAPieceCountKeepTheirBits) {
  // Curves scaled to where the count of their pieces, or of the fewer
  // pieces tried, changes: the scale where it changes is found to the
  // last bit, and the segments there and a little either side are folded
  // into one figure, taken when the figure was first printed. A count
  // decided by a bound that is off, however slightly, moves a change or
  // the segments beside it.
  uint64_t h = 0xcbf29ce484222325;
  auto fold = [&](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3;
  };
  const uint8_t tags[] = {path_tag::MOVE_TO, path_tag::CUBIC_TO};
  const Rect keep{-1e9, -1e9, 1e9, 1e9};
  // A line run through at an uneven pace, an arch, an S and a near cusp.
  constexpr float SHAPES[][8] = {{0, 0, 0, 0, 1, 0, 2, 0},
                                 {0, 0, 1, 1, 2, 1, 3, 0},
                                 {0, 0, 1, 1, 2, -1, 3, 0},
                                 {0, 0, 3, 1, 0, 1, 3, 0}};
  std::vector<Edge> segments;
  for (const auto& shape : SHAPES) {
    std::vector<uint32_t> data;
    for (float v : shape) data.push_back(std::bit_cast<uint32_t>(v));
    for (const double tolerance : {0.1, 0.025, 0.25}) {
      auto count = [&](double a) {
        segments.clear();
        EXPECT_TRUE(
            flatten_segments(tags, data, Affine{a, 0, 0, a, 0, 0}, tolerance, keep, segments));
        return segments.size();
      };
      auto fold_at = [&](double a) {
        count(a);
        fold(&a, sizeof a);
        for (const Edge& e : segments) fold(&e, sizeof e);
      };
      double a = 0.01;
      size_t n = count(a);
      for (int step = 0; step < 420; ++step) {
        const double b = a * 1.04;
        if (const size_t m = count(b); m != n) {
          // Down to neighbouring doubles.
          double lo = a, hi = b;
          while (std::nextafter(lo, hi) < hi) {
            const double mid = lo + (hi - lo) / 2;
            if (mid <= lo || mid >= hi) break;
            (count(mid) == n ? lo : hi) = mid;
          }
          for (const double d : {0.0, 1e-12, 1e-9, 1e-7, 1e-6, 1e-5, 1e-4}) {
            fold_at(lo * (1 - d));
            fold_at(hi * (1 + d));
          }
          n = m;
        }
        a = b;
      }
    }
  }
  EXPECT_EQ(h, 0x2acbaa20e53d5daeu) << std::hex << h;
}

TEST(Span, KernelsAgreeBitForBit) {
  std::mt19937 rng(7);
  const int n = 203;
  std::vector<uint8_t> mask(n);
  std::vector<uint32_t> dst(n), src(n);
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < n; ++i) {
      const uint32_t r = rng();
      // Every other round holds whole groups at full coverage.
      const bool full = round % 2 == 0 && i >= 16 && i < 96;
      mask[static_cast<size_t>(i)] = full || i % 7 == 0 ? 255
                                     : i % 5 == 0       ? 0
                                                        : static_cast<uint8_t>(r);
      const uint32_t a = rng() & 255, d_a = rng() & 255;
      src[static_cast<size_t>(i)] =
          a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
      dst[static_cast<size_t>(i)] =
          d_a << 24 | (rng() % (d_a + 1)) << 16 | (rng() % (d_a + 1)) << 8 | rng() % (d_a + 1);
    }
    // Opaque every other round, and now and then a colour whose channels
    // pass its alpha, as no premultiplied colour's do.
    const uint32_t solid = round % 2   ? src[0] | 0xff000000u
                           : round % 4 ? (src[0] >> 1 & 0x7f000000u) | 0x00ff7fc0u
                                       : src[0];
    auto want_solid = dst, want_source = dst;
    solid_span_portable(want_solid.data(), mask.data(), n, solid);
    source_span_portable(want_source.data(), mask.data(), n, src.data());
    for (const SpanKernels& k : available_span_kernels()) {
      auto a = dst, b = dst;
      k.solid(a.data(), mask.data(), n, solid);
      k.source(b.data(), mask.data(), n, src.data());
      EXPECT_EQ(a, want_solid) << k.name;
      EXPECT_EQ(b, want_source) << k.name;
      std::vector<uint8_t> bytes(n * 4), want_bytes(n * 4);
      std::memcpy(bytes.data(), dst.data(), bytes.size());
      want_bytes = bytes;
      to_rgba_portable(want_bytes.data(), n);
      k.to_rgba(bytes.data(), n);
      EXPECT_EQ(bytes, want_bytes) << k.name;
    }
  }
  // The largest sums: a source whose channels all equal its alpha over
  // white, at every alpha and coverage.
  std::vector<uint8_t> ramp(256);
  std::iota(ramp.begin(), ramp.end(), 0);
  for (uint32_t a = 0; a < 256; ++a) {
    std::vector<uint32_t> want(256, 0xffffffffu);
    solid_span_portable(want.data(), ramp.data(), 256, a * 0x01010101u);
    for (const SpanKernels& k : available_span_kernels()) {
      std::vector<uint32_t> got(256, 0xffffffffu);
      k.solid(got.data(), ramp.data(), 256, a * 0x01010101u);
      EXPECT_EQ(got, want) << k.name << " alpha " << a;
    }
  }
  // Half-covered opaque red over opaque blue.
  EXPECT_EQ(over_pixel(0xff0000ffu, 0xffff0000u, 128), 0xff80007fu);
  // Full coverage of an opaque source hides a bright target, none keeps it,
  // and a translucent source at full coverage is source-over within a level.
  EXPECT_EQ(over_pixel(0xffffffffu, 0xff102030u, 255), 0xff102030u);
  EXPECT_EQ(over_pixel(0x80ff4020u, 0xff102030u, 0), 0x80ff4020u);
  for (uint32_t d : {0xffffffffu, 0xff808080u, 0x40402010u})
    for (uint32_t s_a : {1u, 89u, 128u, 254u}) {
      const uint32_t src = s_a << 24 | (s_a / 2) << 16 | (s_a / 3) << 8 | s_a;
      const uint32_t got = over_pixel(d, src, 255);
      for (int shift = 0; shift < 32; shift += 8) {
        const double want = ((src >> shift) & 255) + ((d >> shift) & 255) * (1 - s_a / 255.0);
        EXPECT_NEAR(static_cast<double>((got >> shift) & 255), want, 1.0) << d << " " << s_a;
      }
    }
  EXPECT_EQ(premultiplied_word(1, 0.5f, 0, 0.5f), 0x80804000u);
}

// Fills set exactly their words, short ones and long ones alike.
TEST(Span, FillWordsSetsExactlyItsWords) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{511},
                         size_t{512}, size_t{1283}}) {
    std::vector<uint32_t> words(n + 6, 0x11223344u);
    fill_words(words.data() + 3, n, 0xff141820u);
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(words[i], i >= 3 && i < n + 3 ? 0xff141820u : 0x11223344u) << n << " " << i;
  }
}

// Blocks of coverage rows through each kernel give the pixels of the span
// kernel over each row's extent, and leave the mask all 0.
TEST(Span, BlockKernelsMatchTheirRowsSpans) {
  constexpr int STRIDE = 1040, NONE = INT_MAX;
  struct Case {
    const char* name;
    int limit;
    std::vector<std::pair<int, int>> rows;  // first and last written column
    bool sparse;                            // only a few groups hold coverage
  };
  const Case cases[] = {
      {"empty rows", 112, {{NONE, -1}, {NONE, -1}}, false},
      {"single groups", 112, {{0, 7}, {NONE, -1}, {3, 10}, {17, 17}, {104, 111}}, false},
      {"ragged extents", 112, {{5, 9}, {2, 30}, {11, 44}, {0, 63}, {1, 100}}, false},
      {"long sparse rows", 112, {{0, 111}, {6, 97}, {30, 79}}, true},
      {"rows of many groups", 296, {{0, 295}, {13, 270}, {40, 199}, {5, 290}}, true},
      {"rows of more groups than a scan takes", 1040, {{0, 1031}, {3, 700}, {9, 1034}}, true},
      {"rows past the edge", 101, {{96, 103}, {90, 104}, {99, 99}, {3, 104}, {100, 111}}, false},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const int rows = static_cast<int>(c.rows.size());
    std::vector<uint8_t> mask(static_cast<size_t>(rows * STRIDE));
    std::vector<int> lo, hi;
    std::vector<uint32_t> dst(mask.size());
    for (uint32_t& d : dst) {
      const uint32_t a = rng() & 255;
      d = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
    }
    for (int r = 0; r < rows; ++r) {
      const auto [first, last] = c.rows[static_cast<size_t>(r)];
      lo.push_back(first);
      hi.push_back(last);
      for (int x = first; x <= last && first <= last; ++x) {
        const bool empty = c.sparse && (x / 8) % 3 != 1;
        const uint32_t v = rng();
        mask[static_cast<size_t>(r * STRIDE + x)] = empty ? 0 : x % 7 == 0 ? 255 : v & 255;
      }
    }
    // Kernels read the rows' columns past the last row.
    lo.resize(static_cast<size_t>(rows + 7), NONE);
    hi.resize(static_cast<size_t>(rows + 7), -1);
    for (const uint32_t src : {0x80402010u, 0xff204060u, 0x40ff80c0u}) {
      auto want = dst;
      for (int r = 0; r < rows; ++r) {
        const auto [first, last] = c.rows[static_cast<size_t>(r)];
        if (first > last) continue;
        const int end = std::min(first + ((last + 8 - first) & ~7), c.limit);
        solid_span_portable(want.data() + r * STRIDE + first, mask.data() + r * STRIDE + first,
                            end - first, src);
      }
      for (const SpanKernels& k : available_span_kernels()) {
        auto got = dst;
        auto m = mask;
        k.solid_block(got.data(), STRIDE, {m.data(), STRIDE, lo.data(), hi.data(), rows, c.limit},
                      src);
        EXPECT_EQ(got, want) << c.name << " " << k.name;
        EXPECT_EQ(std::count(m.begin(), m.end(), 0), static_cast<ptrdiff_t>(m.size()))
            << c.name << " " << k.name;
      }
    }
  }
}

// A run's transmittance through every kernel gives the portable kernels'
// values, and the composited pixel is the blend of its draws in turn
// within a level.
TEST(Transmittance, KernelsAgreeAndFollowTheBlendsInTurn) {
  std::mt19937 rng(5);
  constexpr int STRIDE = 96, ROWS = 11;
  const std::pair<int, int> extents[ROWS] = {{0, 7},   {3, 40},  {INT_MAX, -1}, {17, 95},
                                             {88, 95}, {5, 20},  {60, 83},      {41, 46},
                                             {9, 9},   {30, 77}, {0, 90}};
  const int limit = 91;  // some rows are cut by it
  std::vector<uint8_t> mask(STRIDE * ROWS);
  std::vector<int> lo, hi;
  for (int r = 0; r < ROWS; ++r) {
    const auto [first, last] = extents[r];
    lo.push_back(first);
    hi.push_back(last);
    for (int x = first; x <= last && first <= last; ++x)
      mask[static_cast<size_t>(r * STRIDE + x)] = x % 5 == 0 ? 0 : x % 7 == 0 ? 255 : rng() & 255;
  }
  // Kernels read the rows' columns eight rows at a time.
  lo.resize(ROWS + 7, INT_MAX);
  hi.resize(ROWS + 7, -1);
  std::vector<uint16_t> t(mask.size());
  std::vector<uint32_t> dst(mask.size());
  for (size_t i = 0; i < t.size(); ++i) {
    t[i] = i % 9 == 0 ? OPEN : static_cast<uint16_t>(1 + rng() % 65535);
    const uint32_t a = rng() & 255;
    dst[i] = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
  }
  struct Run {
    float r, g, b, a;
  };
  for (const Run& run :
       {Run{0.7f, 0.35f, 0.1f, 0.35f}, Run{0.1f, 0.25f, 0.4f, 1}, Run{0, 1, 1, 0.005f}}) {
    const uint32_t w = absorb_weight(run.a);
    const uint64_t c64 = run_color(run.r, run.g, run.b);
    auto want_t = t;
    auto want_span = t;
    for (int r = 0; r < ROWS; ++r) {
      const auto [first, last] = extents[r];
      if (first > last) continue;
      const int end = std::min(first + ((last + 8 - first) & ~7), limit);
      absorb_span_portable(want_t.data() + r * STRIDE + first, mask.data() + r * STRIDE + first,
                           end - first, w);
    }
    absorb_span_portable(want_span.data(), mask.data(), STRIDE * ROWS - 3, w);
    auto want_dst = dst;
    auto opened = want_t;
    run_composite_portable(want_dst.data(), opened.data(), STRIDE * ROWS - 5, c64);
    EXPECT_EQ(std::count(opened.begin(), opened.end() - 5, OPEN),
              static_cast<ptrdiff_t>(opened.size()) - 5);
    for (const TransmittanceKernels& k : available_transmittance_kernels()) {
      auto got_t = t;
      auto m = mask;
      k.absorb_block(got_t.data(), STRIDE, {m.data(), STRIDE, lo.data(), hi.data(), ROWS, limit},
                     w);
      EXPECT_EQ(got_t, want_t) << k.name;
      EXPECT_EQ(std::count(m.begin(), m.end(), 0), static_cast<ptrdiff_t>(m.size())) << k.name;
      auto got_span = t;
      k.absorb_span(got_span.data(), mask.data(), STRIDE * ROWS - 3, w);
      EXPECT_EQ(got_span, want_span) << k.name;
      auto got_dst = dst;
      k.composite(got_dst.data(), got_t.data(), STRIDE * ROWS - 5, c64);
      EXPECT_EQ(got_dst, want_dst) << k.name;
      EXPECT_EQ(got_t, opened) << k.name;
    }
  }

  // Against the blends in turn, in real numbers, at one alpha and at a
  // different one for every draw.
  for (const Run& run :
       {Run{0.7f, 0.35f, 0.1f, 0.35f}, Run{0, 1, 0.5f, 1}, Run{0.3f, 0.3f, 1, 0.05f}})
    for (const uint32_t d : {0xff000000u, 0x80402010u, 0u})
      for (const bool varied : {false, true}) {
        const double straight[4] = {run.b, run.g, run.r, 1};
        for (int draws : {1, 2, 13, 60}) {
          uint16_t tr = OPEN;
          double want[4];
          for (int ch = 0; ch < 4; ++ch) want[ch] = (d >> (ch * 8)) & 255;
          for (int i = 0; i < draws; ++i) {
            const uint32_t m = i % 3 == 0 ? 255 : static_cast<uint32_t>(40 + 37 * i) % 256;
            const float a = varied ? run.a * static_cast<float>(1 + i % 4) / 4 : run.a;
            tr = absorb_pixel(tr, m, absorb_weight(a));
            for (int ch = 0; ch < 4; ++ch)
              want[ch] = straight[ch] * 255 * a * (m / 255.0) + want[ch] * (1 - a * m / 255.0);
          }
          const uint32_t got = run_pixel(d, tr, run_color(run.r, run.g, run.b));
          for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(static_cast<double>((got >> (ch * 8)) & 255), want[ch], 1.0)
                << std::hex << d << std::dec << ", alpha " << run.a << (varied ? " varied, " : ", ")
                << draws << " draws";
        }
        // No coverage keeps the pixel as it was.
        EXPECT_EQ(absorb_pixel(OPEN, 0, absorb_weight(run.a)), OPEN);
        EXPECT_EQ(run_pixel(d, OPEN, run_color(run.r, run.g, run.b)), d);
      }
}

TEST(Pool, EveryTaskRunsOnceWhetherTheWorkersWatchOrSleep) {
  // Jobs back to back find the workers watching; after a pause they are
  // asleep; a slow task leaves the caller asleep until the last worker is out.
  // A render's wake-up comes now and then, with the workers watching or
  // asleep, and leaves them all to come to the next jobs; so does a job
  // after a rest, which sends watching workers to sleep, or after a last
  // job, whose workers sleep as they run out of its tasks.
  Pool pool(3);
  for (int round = 0; round < 300; ++round) {
    if (round % 3 == 0) pool.wake_up();
    if (round % 4 == 1) pool.rest();
    const size_t n = round % 10 == 9 ? 2000 : static_cast<size_t>(round % 7);
    std::vector<std::atomic<int>> hits(n);
    const bool slow = round % 30 == 9;
    const std::function<void(size_t)> task = [&](size_t i) {
      if (slow && i % 500 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hits[i].fetch_add(1);
    };
    if (round % 5 == 2)
      pool.run_last(n, task);
    else
      pool.run(n, task);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(hits[i].load(), 1) << "round " << round << " task " << i;
    if (round % 50 == 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pool.wake_up();
    }
  }
}

}  // namespace
}  // namespace vec::raster
