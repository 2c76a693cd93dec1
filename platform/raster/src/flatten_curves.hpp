// The flattening itself, built once for the baseline instruction set
// (flatten.cpp) and once for CPUs with AVX2 (flatten_avx2.cpp), whose
// three-operand forms of the same operations take fewer instructions. Both
// do the same operations in the same order, so give the same doubles: the
// build leaves products and sums unfused. Everything here is local to the
// file that includes it; the AVX2 build defines FLATTEN_CURVES_AVX2.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(FLATTEN_CURVES_AVX2)
#include <smmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "flatten.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

namespace {

#if defined(__SSE2__)
// True when both lanes of a comparison hold: one test and branch with
// SSE4.1 (which AVX2 brings), elsewhere through the sign bits.
inline bool both(__m128d mask) {
#if defined(FLATTEN_CURVES_AVX2)
  const __m128i m = _mm_castpd_si128(mask);
  return _mm_testc_si128(m, _mm_set1_epi32(-1)) != 0;
#else
  return _mm_movemask_pd(mask) == 3;
#endif
}
#endif

// A point as a pair of doubles that lives in one vector register where
// there are such, so that curve pieces pass through the recursion without
// a trip through memory. Every operation is the same per coordinate.
#if defined(__SSE2__)
struct V2 {
  __m128d v;
  explicit V2(Point p) : v(_mm_set_pd(p.y, p.x)) {}
  explicit V2(__m128d w) : v(w) {}
  double x() const { return _mm_cvtsd_f64(v); }
  double y() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  Point point() const { return {x(), y()}; }
  void store(Point& p) const { _mm_storeu_pd(&p.x, v); }
  friend V2 operator+(V2 a, V2 b) { return V2(_mm_add_pd(a.v, b.v)); }
  friend V2 operator-(V2 a, V2 b) { return V2(_mm_sub_pd(a.v, b.v)); }
  friend V2 operator*(V2 a, V2 b) { return V2(_mm_mul_pd(a.v, b.v)); }
  friend V2 operator*(V2 a, double s) { return V2(_mm_mul_pd(a.v, _mm_set1_pd(s))); }
  friend V2 operator/(V2 a, V2 b) { return V2(_mm_div_pd(a.v, b.v)); }
  // s and s.
  static V2 splat(double s) { return V2(_mm_set1_pd(s)); }
  // Per coordinate a < b ? a : b and a > b ? a : b, so b where either
  // is not a number.
  friend V2 min(V2 a, V2 b) { return V2(_mm_min_pd(a.v, b.v)); }
  friend V2 max(V2 a, V2 b) { return V2(_mm_max_pd(a.v, b.v)); }
  // y and x.
  V2 swapped() const { return V2(_mm_shuffle_pd(v, v, 1)); }
  // x and x, y and y.
  V2 xx() const { return V2(_mm_unpacklo_pd(v, v)); }
  V2 yy() const { return V2(_mm_unpackhi_pd(v, v)); }
  bool finite() const { return both(_mm_cmpeq_pd(_mm_sub_pd(v, v), _mm_setzero_pd())); }
  // The point whose coordinates are the two floats at `w`.
  static V2 floats(const uint32_t* w) {
    return V2(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)))));
  }
};
#else
struct V2 {
  Point p;
  explicit V2(Point q) : p(q) {}
  double x() const { return p.x; }
  double y() const { return p.y; }
  Point point() const { return p; }
  void store(Point& q) const { q = p; }
  friend V2 operator+(V2 a, V2 b) { return V2(a.p + b.p); }
  friend V2 operator-(V2 a, V2 b) { return V2(a.p - b.p); }
  friend V2 operator*(V2 a, V2 b) { return V2(Point{a.p.x * b.p.x, a.p.y * b.p.y}); }
  friend V2 operator*(V2 a, double s) { return V2(a.p * s); }
  friend V2 operator/(V2 a, V2 b) { return V2(Point{a.p.x / b.p.x, a.p.y / b.p.y}); }
  static V2 splat(double s) { return V2(Point{s, s}); }
  friend V2 min(V2 a, V2 b) {
    return V2(Point{a.p.x < b.p.x ? a.p.x : b.p.x, a.p.y < b.p.y ? a.p.y : b.p.y});
  }
  friend V2 max(V2 a, V2 b) {
    return V2(Point{a.p.x > b.p.x ? a.p.x : b.p.x, a.p.y > b.p.y ? a.p.y : b.p.y});
  }
  V2 swapped() const { return V2(Point{p.y, p.x}); }
  V2 xx() const { return V2(Point{p.x, p.x}); }
  V2 yy() const { return V2(Point{p.y, p.y}); }
  bool finite() const { return std::isfinite(p.x) && std::isfinite(p.y); }
  static V2 floats(const uint32_t* w) {
    return V2(Point{std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1])});
  }
};
#endif

// The square of a's length, and the cross product a.x b.y - a.y b.x.
inline double norm2(V2 a) {
  const V2 q = a * a;
  return q.x() + q.y();
}
inline double cross(V2 a, V2 b) {
  const V2 q = a * b.swapped();
  return q.x() - q.y();
}

// The least whole number not below y >= 0, as std::ceil gives it: one
// instruction with AVX2 (which brings SSE4.1's rounding), elsewhere through
// a conversion to int where y is small enough for one (the common case, a
// dozen instructions fewer than a ceil without an instruction of its own).
inline double ceil_count(double y) {
#if defined(FLATTEN_CURVES_AVX2)
  return std::ceil(y);
#else
  if (!(y < 0x1p30)) return std::ceil(y);
  const int i = static_cast<int>(y);
  return i + (i < y);
#endif
}

// Where flattened contours go: as polylines, each point kept. With
// `Marks`, each point also says whether it ends a path element and, where
// a curve leaves or reaches it, the curve's tangent there (for strokes,
// whose joins and caps belong to the path's own vertices and directions).
template <bool Marks = false>
class PolylineSink {
 public:
  static constexpr bool MARKS = Marks;
  explicit PolylineSink(Polylines& out) : out_(out) {}
  void begin(Point p) {
    out_.contours.push_back({static_cast<uint32_t>(out_.pts.size()), 0, false});
    out_.pts.push_back(p);
    if constexpr (Marks) out_.marks.push_back({});
  }
  void point(Point p) {
    out_.pts.push_back(p);
    if constexpr (Marks) out_.marks.push_back({{}, {}, false});
  }
  void end(bool closed) {
    out_.contours.back().closed = closed;
    out_.contours.back().end = static_cast<uint32_t>(out_.pts.size());
  }
  // The last point ends an element.
  void vertex() { out_.marks.back().vertex = true; }
  // A curve leaves the last point along `t`; one reaches it along `t`.
  void leave(Point t) { out_.marks.back().out = t; }
  void arrive(Point t) {
    out_.marks.back().in = t;
    out_.marks.back().vertex = true;
  }

  // One curve's points, put in one by one and kept only when `keep` is
  // called; `drop` takes back what was put since, for another try. `room`
  // comes before each try with the most points it may put.
  class Writer {
   public:
    Writer(PolylineSink& s, int) : pts_(s.out_.pts), marks_(s.out_.marks), at_(pts_.size()) {}
    void room(int) {}
    void put(V2 q) {
      pts_.push_back(q.point());
      if constexpr (Marks) marks_.push_back({{}, {}, false});
    }
    void keep() {}
    void drop() {
      pts_.resize(at_);
      if constexpr (Marks) marks_.resize(at_);
    }

   private:
    std::vector<Point>& pts_;
    std::vector<Polylines::Mark>& marks_;
    size_t at_;
  };

 private:
  Polylines& out_;
};

// Or as the segments between distinct neighbouring points, a contour of one
// point as a segment from it to itself, a closed one with its closing
// segment, written over the elements of `room` (grown as needed) and then
// handed on whole, or left there with `room` cut to them.
class SegmentSink {
 public:
  static constexpr bool MARKS = false;
  explicit SegmentSink(std::vector<Edge>& room) : room_(room) {
    if (room_.empty()) room_.resize(256);
    w_ = room_.data();
    limit_ = w_ + room_.size();
  }
  void begin(Point p) {
    put({p, p});
    dot_ = true;
    start_ = end_ = p;
  }
  void point(Point p) {
    if (p == end_) return;
    if (dot_) {
      w_[-1].b = p;
      dot_ = false;
    } else {
      put({end_, p});
    }
    end_ = p;
  }
  // Several points in turn, worked on in locals.
  [[gnu::always_inline]] void points(const Point* p, int n) {
    int i = 0;
    while (dot_ && i < n) point(p[i++]);
    if (i == n) return;
    if (static_cast<size_t>(limit_ - w_) < static_cast<size_t>(n - i)) [[unlikely]]
      grow(static_cast<size_t>(n - i));
    Edge* w = w_;
#if defined(__SSE2__)
    // x and y side by side: the same comparisons, two at once.
    __m128d end = _mm_loadu_pd(&end_.x);
    for (; i < n; ++i) {
      const __m128d q = _mm_loadu_pd(&p[i].x);
      if (both(_mm_cmpeq_pd(q, end))) continue;
      _mm_storeu_pd(&w->a.x, end);
      _mm_storeu_pd(&w->b.x, q);
      ++w;
      end = q;
    }
    _mm_storeu_pd(&end_.x, end);
#else
    Point end = end_;
    for (; i < n; ++i) {
      const Point q = p[i];
      if (q == end) continue;
      *w++ = {end, q};
      end = q;
    }
    end_ = end;
#endif
    w_ = w;
  }
  void end(bool closed) {
    if (closed && !(start_ == end_)) put({end_, start_});
  }

  // One curve's points, put in one by one and kept only when `keep` is
  // called; `drop` takes back what was put since, for another try; `room`
  // comes before each try with the most points it may put. The segments
  // are written straight into the room, the last point held in a
  // register. After `begin` the lone point's segment is written over: it
  // starts at that point, so its first distinct successor makes it whole.
  // Room is asked for no more than a try may fill, so that a list left by
  // the same path before has enough: where the room holds the most a
  // curve of `n` pieces may put, no try asks again.
  class Writer {
   public:
    Writer(SegmentSink& s, int n) : s_(s) {
      start_ = w_ = s.dot_ ? s.w_ - 1 : s.w_;
      roomy_ = static_cast<size_t>(s.limit_ - start_) >= static_cast<size_t>(n);
#if defined(__SSE2__)
      end_ = _mm_loadu_pd(&s.end_.x);
#else
      end_ = s.end_;
#endif
    }
    // Called with nothing put since the start or the last `drop`.
    void room(int n) {
      if (roomy_) return;
      if (static_cast<size_t>(s_.limit_ - start_) < static_cast<size_t>(n)) {
        s_.grow(static_cast<size_t>(n));
        start_ = w_ = s_.dot_ ? s_.w_ - 1 : s_.w_;
      }
    }
    [[gnu::always_inline]] void put(V2 q) {
#if defined(__SSE2__)
      if (both(_mm_cmpeq_pd(q.v, end_))) return;
      _mm_storeu_pd(&w_->a.x, end_);
      _mm_storeu_pd(&w_->b.x, q.v);
      end_ = q.v;
#else
      if (q.p == end_) return;
      *w_ = {end_, q.p};
      end_ = q.p;
#endif
      ++w_;
    }
    void keep() {
      if (w_ == start_) return;
      s_.w_ = w_;
      s_.dot_ = false;
#if defined(__SSE2__)
      _mm_storeu_pd(&s_.end_.x, end_);
#else
      s_.end_ = end_;
#endif
    }
    void drop() {
      w_ = start_;
#if defined(__SSE2__)
      end_ = _mm_loadu_pd(&s_.end_.x);
#else
      end_ = s_.end_;
#endif
      if (s_.dot_) *start_ = {s_.end_, s_.end_};
    }

   private:
    SegmentSink& s_;
    Edge *start_, *w_;
    bool roomy_;
#if defined(__SSE2__)
    __m128d end_;
#else
    Point end_;
#endif
  };
  void append_to(std::vector<Edge>& out) const { out.insert(out.end(), room_.data(), w_); }
  // The segments written into the room so far.
  size_t written() const { return static_cast<size_t>(w_ - room_.data()); }
  // Leaves the room holding just the segments written.
  void cut() { room_.resize(written()); }

 private:
  void put(const Edge& e) {
    if (w_ == limit_) [[unlikely]]
      grow(1);
    *w_++ = e;
  }
  // Room for at least `more` further segments: doubled when the list must
  // move, otherwise a little past what is asked, as every new element is
  // cleared first.
  void grow(size_t more) {
    const size_t n = static_cast<size_t>(w_ - room_.data()), need = n + more;
    room_.resize(need <= room_.capacity() ? std::min(room_.capacity(), need + 32)
                                          : std::max(2 * room_.size(), need));
    w_ = room_.data() + n;
    limit_ = room_.data() + room_.size();
  }

  std::vector<Edge>& room_;
  Edge *w_, *limit_;
  bool dot_ = false;
  Point start_, end_;
};

template <class Sink>
class Flattener {
 public:
  Flattener(double tolerance, const Rect& keep, Sink& out)
      : tol_(tolerance), keep_(keep), out_(out) {
    // Within these tolerances every bound below is a normal number, and
    // each lies within a few roundings of its constant times the
    // tolerance or its square.
    if (!(tolerance >= 1e-100 && tolerance <= 1e100)) return;
    const double tol2 = tolerance * tolerance;
    constexpr double BELOW = 1 - 1e-6, ABOVE = 1 + 1e-6;
    // n pieces hold while sqrt(0.75 sqrt(dd2) / tol) <= n (see `pieces`).
    constexpr double FEWEST_HALVED = square(SPLIT_PIECES - 1), MOST = square(MAX_PIECES);
    one_piece_ = tol2 * square(BELOW / 0.75);
    unhalved_ = tol2 * square(FEWEST_HALVED * BELOW / 0.75);
    halved_ = tol2 * square(FEWEST_HALVED * ABOVE / 0.75);
    not_too_long_ = tol2 * square(MOST * BELOW / 0.75);
    refused_ = tolerance * (8 * ABOVE);
    one_bend_ = tol2 * square(8 * BELOW);
  }

  void move_to(V2 p) {
    end_contour();
    p.store(cur_);
    start_ = cur_;
  }
  void line_to(V2 p) {
    ensure_open();
    out_.point(p.point());
    if constexpr (Sink::MARKS) out_.vertex();
    p.store(cur_);
  }
  void cubic_to(V2 p1, V2 p2, V2 p3) {
    ensure_open();
    // The end stored first, so that it need not be kept across the call.
    const V2 p0(cur_);
    p3.store(cur_);
    if constexpr (Sink::MARKS) {
      // The tangents at the ends: towards the first control point that
      // differs from the end.
      auto away = [](V2 from, V2 a, V2 b, V2 c) {
        for (const V2 q : {a, b, c})
          if (!(q.point() == from.point())) return (q - from).point();
        return Point{};
      };
      out_.leave(away(p0, p1, p2, p3));
      cubic(p0, p1, p2, p3, 0, -1);
      const Point back = away(p3, p2, p1, p0);
      out_.arrive({-back.x, -back.y});
      return;
    }
    cubic(p0, p1, p2, p3, 0, -1);
  }
  void close() {
    if (open_) {
      out_.end(true);
      open_ = false;
    }
    cur_ = start_;
  }
  void end_contour() {
    if (open_) out_.end(false);
    open_ = false;
  }

 private:
  void ensure_open() {
    if (open_) return;
    open_ = true;
    start_ = cur_;
    out_.begin(cur_);
  }

  bool meets_keep(V2 p0, V2 p1, V2 p2, V2 p3) const {
    const V2 lo = min(min(p0, p1), min(p2, p3)), hi = max(max(p0, p1), max(p2, p3));
#if defined(__SSE2__)
    // Both coordinates at once: hi >= (x0, y0) and lo <= (x1, y1).
    const __m128d k0 = _mm_loadu_pd(&keep_.x0), k1 = _mm_loadu_pd(&keep_.x1);
    return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(hi.v, k0), _mm_cmple_pd(lo.v, k1))) == 3;
#else
    return hi.x() >= keep_.x0 && lo.x() <= keep_.x1 && hi.y() >= keep_.y0 && lo.y() <= keep_.y1;
#endif
  }

  // The pieces that keep n even chords of the cubic within tolerance: the
  // chord error of n even pieces is at most 3/4 of the largest second
  // difference over n squared.
  double pieces(V2 p0, V2 p1, V2 p2, V2 p3) const {
    return pieces_of(second_difference(p0, p1, p2, p3));
  }
  // The square of the largest second difference, and the count it gives.
  static double second_difference(V2 p0, V2 p1, V2 p2, V2 p3) {
    const V2 d1 = p0 - p1 * 2 + p2, d2 = p1 - p2 * 2 + p3;
    const V2 q1 = d1 * d1, q2 = d2 * d2;
    return std::max(q1.x() + q1.y(), q2.x() + q2.y());
  }
  double pieces_of(double dd2) const { return ceil_count(std::sqrt(0.75 * std::sqrt(dd2) / tol_)); }
  static constexpr double square(double v) { return v * v; }

  // The counts of a cubic's two halves (p0, a, d, m) and (m, e, c, p3), as
  // `pieces` gives each; where there are vector registers the two go side
  // by side through the same operations, so the same values.
  void halves_pieces(V2 p0, V2 a, V2 d, V2 m, V2 e, V2 c, V2 p3, double& n0, double& n1) const {
#if defined(__SSE2__)
    const V2 d01 = p0 - a * 2 + d, d02 = a - d * 2 + m, d11 = m - e * 2 + c, d12 = e - c * 2 + p3;
    const V2 q01 = d01 * d01, q02 = d02 * d02, q11 = d11 * d11, q12 = d12 * d12;
    const __m128d s1 = _mm_add_pd(_mm_unpacklo_pd(q01.v, q11.v), _mm_unpackhi_pd(q01.v, q11.v));
    const __m128d s2 = _mm_add_pd(_mm_unpacklo_pd(q02.v, q12.v), _mm_unpackhi_pd(q02.v, q12.v));
    // As std::max(s1, s2) picks, lane by lane.
    const __m128d dd2 = _mm_max_pd(s2, s1);
    const __m128d r =
        _mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(_mm_set1_pd(0.75), _mm_sqrt_pd(dd2)), _mm_set1_pd(tol_)));
    n0 = ceil_count(_mm_cvtsd_f64(r));
    n1 = ceil_count(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r)));
#else
    n0 = pieces(p0, a, d, m);
    n1 = pieces(m, e, c, p3);
#endif
  }

  // `known` is the cubic's piece count when the caller has it already
  // (negative otherwise). The points travel as pairs in vector registers.
  void cubic(V2 p0, V2 p1, V2 p2, V2 p3, int depth, double known) {
    if (!meets_keep(p0, p1, p2, p3)) {
      out_.point(p3.point());
      return;
    }
    // Where the second difference lies clearly on one side of a bound, the
    // way on is taken before the roots that give the count exactly, which
    // take long (most curves are short): one piece, too few to halve, or
    // enough to try halves. Each bound lies a millionth or more past the
    // count's own, far beyond the roots' rounding, so the count agrees.
    double n_real = known;
    bool whole_only = false, halves_tried = false;
    if (known < 0) {
      const double dd2 = second_difference(p0, p1, p2, p3);
      whole_only = dd2 < unhalved_;
      n_real = dd2 < one_piece_ ? 1 : pieces_of(dd2);
      halves_tried = dd2 > halved_ && dd2 < not_too_long_ && depth < MAX_SPLITS;
    }
    if (!whole_only && halved(p0, p1, p2, p3, depth, n_real, halves_tried)) return;
    whole(p0, p1, p2, p3, n_real);
  }

  // Whether the cubic went on as its halves: when too long to flatten in
  // one go, so that the halves far outside `keep` collapse into chords; or
  // when its bend is uneven, and its halves each bounded on their own take
  // fewer pieces. `tried` says that the count asks for halves to be tried.
  [[gnu::always_inline]] bool halved(V2 p0, V2 p1, V2 p2, V2 p3, int depth, double n_real,
                                     bool tried) {
    const bool too_long = !tried && n_real > MAX_PIECES;
    if (!tried &&
        !(depth < MAX_DEPTH && (too_long || (n_real >= SPLIT_PIECES && depth < MAX_SPLITS))))
      return false;
    const V2 a = (p0 + p1) * 0.5, b = (p1 + p2) * 0.5, c = (p2 + p3) * 0.5;
    const V2 d = (a + b) * 0.5, e = (b + c) * 0.5, m = (d + e) * 0.5;
    if (too_long) {
      cubic(p0, a, d, m, depth + 1, -1);
      cubic(m, e, c, p3, depth + 1, -1);
      return true;
    }
    double n0, n1;
    halves_pieces(p0, a, d, m, e, c, p3, n0, n1);
    if (!(n0 + n1 < n_real)) return false;
    cubic(p0, a, d, m, depth + 1, n0);
    cubic(m, e, c, p3, depth + 1, n1);
    return true;
  }

  // The cubic in n_real even pieces, or fewer where they hold.
  [[gnu::always_inline]] void whole(V2 p0, V2 p1, V2 p2, V2 p3, double n_real) {
    const int n = n_real >= 1 ? static_cast<int>(std::min(n_real, MAX_PIECES)) : 1;
    // Polynomial form, evaluated afresh at each step so errors do not build up.
    const V2 c1 = (p1 - p0) * 3, c2 = (p0 - p1 * 2 + p2) * 3, c3 = p3 - p0 + (p1 - p2) * 3;
    typename Sink::Writer w(out_, n);
    if (n > 1 && fewer_pieces(p0, p3, c1, c2, c3, n, w)) return;
    w.room(n);
    // The parameter i / n in both lanes, i counted in doubles (exactly).
    const V2 one = V2::splat(1), count = V2::splat(n);
    V2 i = one;
    for (int k = 1; k < n; ++k, i = i + one) {
      const V2 s = i / count;
      w.put(p0 + (c1 + (c2 + c3 * s) * s) * s);
    }
    w.put(p3);
    w.keep();
  }

  // The count above bounds how far a curve strays from its chords along
  // both axes, where only its distance across each chord shows: a curve
  // that bends little across its chords, or that is run through at an
  // uneven pace, takes fewer. The curve's bend across its direction at
  // both ends and the middle gives a count to try, then one halfway to
  // `n`; a count is taken when every chord holds (see chords_hold), with
  // its points kept in `w`. False, with nothing kept, when neither is
  // below `n` or holds.
  template <class Writer>
  bool fewer_pieces(V2 p0, V2 p3, V2 c1, V2 c2, V2 c3, int n, Writer& w) const {
    // The square of the second derivative's part across the first.
    auto across = [](V2 acc, V2 vel) {
      const double x = cross(acc, vel), v2 = norm2(vel), a2 = norm2(acc);
      return v2 > 1e-12 * a2 ? x * x / v2 : a2;
    };
    const V2 acc0 = c2 * 2, acc1 = c2 * 2 + c3 * 6, vel1 = c1 + c2 * 2 + c3 * 3;
#if defined(__SSE2__)
    // The start and the end side by side, the same operations lane by lane.
    const __m128d ax = _mm_unpacklo_pd(acc0.v, acc1.v), ay = _mm_unpackhi_pd(acc0.v, acc1.v);
    const __m128d vx = _mm_unpacklo_pd(c1.v, vel1.v), vy = _mm_unpackhi_pd(c1.v, vel1.v);
    const __m128d x = _mm_sub_pd(_mm_mul_pd(ax, vy), _mm_mul_pd(ay, vx));
    const __m128d v2 = _mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy));
    const __m128d a2 = _mm_add_pd(_mm_mul_pd(ax, ax), _mm_mul_pd(ay, ay));
    const __m128d fast = _mm_cmpgt_pd(v2, _mm_mul_pd(_mm_set1_pd(1e-12), a2));
    const V2 ends(
        _mm_or_pd(_mm_and_pd(fast, _mm_div_pd(_mm_mul_pd(x, x), v2)), _mm_andnot_pd(fast, a2)));
    const double start = ends.x(), end = ends.y();
#else
    const double start = across(acc0, c1), end = across(acc1, vel1);
#endif
    // The count the largest bend asks: its square root rounded up is below
    // `n` just when the root itself is at most n - 1, compared before it is
    // converted, as a curve cut short of its halving may ask any number.
    // The root grows with the bend, so a curve the ends' bend already
    // refuses (most are) needs no look at the middle; the largest is taken
    // in the order std::max of the three would take it. As in `cubic`,
    // bounds a millionth past the roots' own tell before the roots are
    // taken a bend refused (past `refused`) and bends that ask one piece.
    auto count = [this](double b) { return std::sqrt(std::sqrt(b) / (8 * tol_)); };
    const double refused = square((n - 1) * (n - 1) * refused_);
    const double ends_bend = start < end ? end : start;
    if (ends_bend > refused) return false;
    const double mid = across(c2 * 2 + c3 * 3, c1 + c2 + c3 * 0.75);
    int m = 1;
    if (!(ends_bend < one_bend_ && mid < one_bend_)) {
      double want = count(ends_bend);
      if (!(want <= n - 1)) return false;
      if (ends_bend < mid) {
        if (mid > refused) return false;
        want = count(mid);
        if (!(want <= n - 1)) return false;
      }
      m = std::max(1, static_cast<int>(ceil_count(want)));
    }
    for (int k = 0; k < 2; ++k, m = (m + n + 1) / 2) {
      if (m >= n) return false;
      w.room(m);
      if (chords_hold(p0, p3, c1, c2, c3, m, w)) {
        w.keep();
        return true;
      }
      w.drop();
    }
    return false;
  }

  // Puts the cubic's `m` even pieces' ends into `w` (the last is `p3`
  // itself); true when each chord keeps its piece within tolerance. Over a
  // piece of parameter length h the curve strays from the chord's line by
  // at most h^2 / 8 of the second derivative's part across it, largest at
  // one of the piece's ends (the second derivative runs linearly), and no
  // point passes the chord's ends when the chord is four times as long as
  // h^2 / 8 of the whole second derivative; a piece that the whole second
  // derivative keeps within tolerance needs neither.
  template <class Writer>
  bool chords_hold(V2 p0, V2 p3, V2 c1, V2 c2, V2 c3, int m, Writer& w) const {
    const double h2_8 = 1.0 / (8.0 * m * m), tol2 = tol_ * tol_;
    const double step = 1.0 / m;
    // The second derivative at the piece's ends, and its step.
    V2 acc0 = c2 * 2;
    const V2 dacc = c3 * (6.0 * step);
    V2 prev = p0;
    double n0 = norm2(acc0);
    const double h4_64 = h2_8 * h2_8;
    // The piece from `prev` to `q`.
    auto holds = [&](V2 q) {
      const V2 acc1 = acc0 + dacc, c = q - prev;
      const double n1 = norm2(acc1);
      const double a2 = std::max(n0, n1) * h4_64;
      if (a2 > tol2) {
        const double l2 = norm2(c);
        const double x0 = cross(acc0, c), x1 = cross(acc1, c);
        if (l2 < 16 * a2 || std::max(x0 * x0, x1 * x1) * h4_64 > tol2 * l2) return false;
      }
      prev = q;
      acc0 = acc1;
      n0 = n1;
      return true;
    };
    const V2 one = V2::splat(1), steps = V2::splat(step);
    V2 i = one;
    for (int k = 1; k < m; ++k, i = i + one) {
      const V2 s = i * steps;
      const V2 q = p0 + (c1 + (c2 + c3 * s) * s) * s;
      if (!holds(q)) return false;
      w.put(q);
    }
    if (!holds(p3)) return false;
    w.put(p3);
    return true;
  }

  // Curves of fewer pieces are flattened whole; halving is tried this many
  // times deep.
  static constexpr double SPLIT_PIECES = 8;
  static constexpr int MAX_SPLITS = 3;
  static constexpr double MAX_PIECES = 256;
  static constexpr int MAX_DEPTH = 40;
  double tol_;
  // Squared second differences below which a cubic takes one piece, and
  // fewer than SPLIT_PIECES; above which it takes SPLIT_PIECES or more;
  // below which at most MAX_PIECES. And the bend's scale past which fewer
  // pieces are refused, and the bend below which one piece is tried
  // first. None holds where the tolerance is far from usual.
  double one_piece_ = -1, unhalved_ = -1, halved_ = INFINITY, not_too_long_ = -1;
  double refused_ = INFINITY, one_bend_ = -1;
  Rect keep_;
  Sink& out_;
  Point start_, cur_;
  bool open_ = false;
};

// Walks the path elements through `map` (the point of the two floats at
// a pointer) into `f`; false when a point is not finite.
template <class Sink, class Map>
bool flatten_into(std::span<const uint8_t> tags, std::span<const uint32_t> data, const Map& map,
                  Flattener<Sink>& f, Rect* hull) {
  V2 lo(Point{INFINITY, INFINITY}), hi(Point{-INFINITY, -INFINITY});
  const uint32_t* w = data.data();
  // The sum of every point less itself: zero while all are finite, and
  // not a number from the first that is not.
  V2 sum(Point{});
  auto pt = [&] {
    const V2 p = map(w);
    w += 2;
    sum = sum + (p - p);
    // As std::min(lo, p) and std::max(hi, p).
    lo = min(p, lo), hi = max(p, hi);
    return p;
  };
  // The last point read, mapped again: a quad's start (the origin before
  // any point).
  auto last = [&] { return w == data.data() ? V2(Point{}) : map(w - 2); };
  bool ok = true;
  for (const uint8_t tag : tags) {
    // Curves, the commonest element, are told apart before the others.
    if (tag == path_tag::CUBIC_TO) [[likely]] {
      const V2 p1 = pt(), p2 = pt(), p3 = pt();
      f.cubic_to(p1, p2, p3);
    } else {
      switch (tag) {
        case path_tag::MOVE_TO:
          f.move_to(pt());
          break;
        case path_tag::LINE_TO:
          f.line_to(pt());
          break;
        case path_tag::QUAD_TO: {
          const V2 cur = last(), q = pt(), p = pt();
          f.cubic_to(cur + (q - cur) * (2.0 / 3), p + (q - p) * (2.0 / 3), p);
          break;
        }
        case path_tag::CLOSE:
          f.close();
          break;
      }
    }
    if (!sum.finite()) {
      ok = false;
      break;
    }
  }
  f.end_contour();
  if (hull) *hull = {lo.x(), lo.y(), hi.x(), hi.y()};
  return ok;
}

// The map of `t` applied to the two floats at a pointer, each coordinate
// as Affine::apply works it out.
struct AffineMap {
  V2 ab, cd, ef;
  explicit AffineMap(const Affine& t)
      : ab(Point{t.a, t.b}), cd(Point{t.c, t.d}), ef(Point{t.e, t.f}) {}
  V2 operator()(const uint32_t* w) const {
    const V2 q = V2::floats(w);
    return ab * q.xx() + cd * q.yy() + ef;
  }
};
template <bool Marks = false>
[[gnu::always_inline]] inline bool polylines_of(std::span<const uint8_t> tags,
                                                std::span<const uint32_t> data, const Affine& t,
                                                double tolerance, const Rect& keep, Polylines& out,
                                                Rect* hull) {
  out.clear();
  PolylineSink<Marks> sink(out);
  Flattener f(tolerance, keep, sink);
  const bool ok = flatten_into(tags, data, AffineMap(t), f, hull);
  if (!ok) out.clear();
  return ok;
}

// Whether `t` neither scales nor turns.
inline bool is_shift(const Affine& t) {
#if defined(__SSE2__)
  return both(_mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(&t.a), _mm_set_pd(0, 1)),
                         _mm_cmpeq_pd(_mm_loadu_pd(&t.c), _mm_set_pd(1, 0))));
#else
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1;
#endif
}

// Where a thread's segments are written before they are copied out.
inline std::vector<Edge>& thread_room() {
  thread_local std::vector<Edge> room;
  return room;
}

// The segments appended to `out` through the thread's room, or, with `Over`,
// in place of what `out` holds, written over its elements (the list the
// same path left in an earlier render has about enough; grown, and cut
// unless `count` takes their number).
template <bool Over = false>
[[gnu::always_inline]] inline bool segments_of(std::span<const uint8_t> tags,
                                               std::span<const uint32_t> data, const Affine& t,
                                               double tolerance, const Rect& keep,
                                               std::vector<Edge>& out, Rect* hull,
                                               size_t* count = nullptr) {
  SegmentSink sink(Over ? out : thread_room());
  Flattener f(tolerance, keep, sink);
  // Without scale or turn the transform is a shift: the products by 1 and
  // by 0 it leaves out change no finite point (but the sign of a zero).
  const V2 ef(Point{t.e, t.f});
  const auto shift = [ef](const uint32_t* w) { return V2::floats(w) + ef; };
  const bool ok = is_shift(t) ? flatten_into(tags, data, shift, f, hull)
                              : flatten_into(tags, data, AffineMap(t), f, hull);
  if constexpr (Over) {
    if (!ok)
      out.clear();
    else if (!count)
      sink.cut();
    if (count) *count = ok ? sink.written() : 0;
  } else {
    if (ok) sink.append_to(out);
  }
  return ok;
}

}  // namespace

}  // namespace vec::raster
