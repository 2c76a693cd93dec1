/*
 * Parses SVG path data into a BezPath, returning an SvgPathError with a kind and byte offset on
 * the first malformed token. Parser walks the string, skipping whitespace and commas, and reads
 * numbers and single-character arc flags; parse_svg_path dispatches on command letters while
 * tracking the current point, the subpath start and the last control point for smooth curves. Arcs
 * are converted to cubic segments by append_svg_arc.
 */
#include <cctype>
#include <charconv>
#include <numbers>

#include "vector/geometry.hpp"

namespace vec {

std::string SvgPathError::display() const {
  const char* what = "";
  switch (kind) {
    case Kind::ExpectedCommand:
      what = "expected a path command";
      break;
    case Kind::ExpectedNumber:
      what = "expected a number";
      break;
    case Kind::BadFlag:
      what = "expected an arc flag (0 or 1)";
      break;
    case Kind::TooLong:
      what = "path data too long";
      break;
  }
  // E.g. ExpectedNumber at offset 6 reads "expected a number at byte 6".
  return std::string(what) + " at byte " + std::to_string(offset);
}

void append_svg_arc(BezPath& path, Point from, Point to, double rx, double ry, double x_rotation,
                    bool large_arc, bool sweep) {
  // Coincident endpoints add nothing, not even a line.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // Zero, NaN or infinite radii (after taking absolute values) degrade to a straight line to the
  // endpoint.
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
    path.line_to(to);
    return;
  }
  // Endpoint to centre parameterisation (SVG implementation notes, F.6.5).
  const double cs = std::cos(x_rotation), sn = std::sin(x_rotation);
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  // The half chord rotated into the ellipse's frame; e.g. rx = ry = 10 from (0, 0) to (20, 0) with
  // no rotation gives x1p = -10, y1p = 0.
  const double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // lambda > 1 means the radii cannot span the endpoints; both grow by sqrt(lambda) so the ellipse
  // just fits, which drives num to about 0 and puts the centre at the chord's midpoint.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // In the example num = 10⁴ - 0 - 10⁴ = 0, so coef is 0 and the centre is (10, 0); a slightly
  // negative num from rounding is also clamped to 0.
  double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0;
  // Of the two candidate centres, the sign picks the one matching the flags.
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (from.x + to.x) / 2;
  const double cy = sn * cxp + cs * cyp + (from.y + to.y) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  // dtheta is forced to the sweep's direction: negative for sweep 0, positive for sweep 1. In the
  // example theta1 = π and dtheta comes out as ±π, ending at π.
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  // A degenerate result, e.g. from overflowing intermediates, falls back to a straight line.
  if (!std::isfinite(dtheta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    path.line_to(to);
    return;
  }
  // At most a quarter turn per cubic keeps the error far below a pixel.
  const int n =
      std::max(1, static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dtheta / n;
  // Control arm length of the usual circular-arc cubic approximation for an angle of step, scaled
  // per axis by on_ellipse.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  // A point of the unit circle's frame (ox, oy) on the rotated ellipse.
  auto on_ellipse = [&](double ox, double oy) {
    const double ex = rx * ox, ey = ry * oy;
    return Point{cx + cs * ex - sn * ey, cy + sn * ex + cs * ey};
  };
  double t = theta1;
  for (int i = 0; i < n; ++i) {
    const double c0 = std::cos(t), s0 = std::sin(t);
    const double t1 = t + step;
    const double c1 = std::cos(t1), s1 = std::sin(t1);
    // Control points lie along the tangents at both ends of the step; in the example the first
    // cubic ends at angle 3π/2, i.e. (10, -10).
    const Point p1 = on_ellipse(c0 - k * s0, s0 + k * c0);
    const Point p2 = on_ellipse(c1 + k * s1, s1 - k * c1);
    // The last endpoint is the exact target, so rounding in the angles cannot leave a gap.
    const Point p3 = i + 1 == n ? to : on_ellipse(c1, s1);
    path.curve_to(p1, p2, p3);
    t = t1;
  }
}

namespace {

// Inputs over 1 MiB are rejected outright with TooLong at offset 0.
constexpr size_t MAX_SVG_PATH_BYTES = 1 << 20;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  void skip_separators() {
    // Any run of whitespace and commas counts as one separator, and none is needed between tokens.
    while (pos_ < s_.size() &&
           (std::isspace(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == ','))
      ++pos_;
  }
  bool at_end() {
    skip_separators();
    return pos_ >= s_.size();
  }
  bool number_follows() {
    skip_separators();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    // A number can begin with a digit, a sign or a dot, so ".5" and "-1" both count.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  std::expected<double, SvgPathError> number() {
    skip_separators();
    const size_t start = pos_;
    size_t p = pos_;
    if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
    // At least one digit, before or after the dot, is required: "-" and "." alone fail with
    // ExpectedNumber at their start.
    bool digits = false;
    while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p, digits = true;
    if (p < s_.size() && s_[p] == '.') {
      ++p;
      while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p, digits = true;
    }
    if (!digits) return std::unexpected(SvgPathError{SvgPathError::Kind::ExpectedNumber, start});
    // An exponent is taken only if digits follow it, so in "1e" the number ends before the e,
    // which the caller then reads as a command.
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
      size_t q = p + 1;
      if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) {
        while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q;
        p = q;
      }
    }
    // from_chars rejects a leading '+'.
    const size_t from = s_[start] == '+' ? start + 1 : start;
    double v = 0;
    auto r = std::from_chars(s_.data() + from, s_.data() + p, v);
    // Values beyond double range become ±infinity instead of failing.
    if (r.ec == std::errc::result_out_of_range) {
      v = s_[start] == '-' ? -HUGE_VAL : HUGE_VAL;
    } else if (r.ec != std::errc() || r.ptr != s_.data() + p) {
      return std::unexpected(SvgPathError{SvgPathError::Kind::ExpectedNumber, start});
    }
    pos_ = p;
    return v;
  }
  std::expected<bool, SvgPathError> flag() {
    skip_separators();
    // A flag is one character with no separator required after it, so "1120" reads as flags 1, 1
    // and then the number 20.
    if (pos_ < s_.size() && (s_[pos_] == '0' || s_[pos_] == '1')) return s_[pos_++] == '1';
    return std::unexpected(SvgPathError{SvgPathError::Kind::BadFlag, pos_});
  }
  // No bounds check: callers peek only after at_end has returned false.
  char peek() const { return s_[pos_]; }
  size_t pos() const { return pos_; }
  void advance() { ++pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::expected<BezPath, SvgPathError> parse_svg_path(std::string_view data) {
  if (data.size() > MAX_SVG_PATH_BYTES)
    return std::unexpected(SvgPathError{SvgPathError::Kind::TooLong, 0});
  Parser ps(data);
  BezPath path;
  Point cur, start;
  Point last_ctrl;  // reflected by S and T
  char last_cmd = 0;
  char cmd = 0;
  // Each pass handles one operand set: a letter selects a new command, otherwise the previous
  // command repeats if a number follows.
  while (!ps.at_end()) {
    const char c = ps.peek();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      cmd = c;
      ps.advance();
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z' || !ps.number_follows()) {
      return std::unexpected(SvgPathError{SvgPathError::Kind::ExpectedCommand, ps.pos()});
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    // The relative origin is fixed once per operand set, so all points of one c or s command are
    // relative to the same current point.
    const Point base = rel ? cur : Point{0, 0};
    auto pt = [&]() -> std::expected<Point, SvgPathError> {
      auto x = ps.number();
      if (!x) return std::unexpected(x.error());
      auto y = ps.number();
      if (!y) return std::unexpected(y.error());
      return Point{base.x + *x, base.y + *y};
    };
// Evaluates an expected, returns its error from parse_svg_path on failure, and otherwise binds the
// value to var.
#define SVG_TRY(var, expr)                               \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = *var##_r
    switch (cmd) {
      case 'M':
      case 'm': {
        SVG_TRY(p, pt());
        path.move_to(p);
        cur = start = p;
        // Further pairs after a move are implicit line-tos.
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L':
      case 'l': {
        SVG_TRY(p, pt());
        path.line_to(p);
        cur = p;
        break;
      }
      case 'H':
      case 'h': {
        SVG_TRY(x, ps.number());
        cur = {rel ? cur.x + x : x, cur.y};
        path.line_to(cur);
        break;
      }
      case 'V':
      case 'v': {
        SVG_TRY(y, ps.number());
        cur = {cur.x, rel ? cur.y + y : y};
        path.line_to(cur);
        break;
      }
      case 'C':
      case 'c': {
        SVG_TRY(p1, pt());
        SVG_TRY(p2, pt());
        SVG_TRY(p, pt());
        path.curve_to(p1, p2, p);
        last_ctrl = p2;
        cur = p;
        break;
      }
      case 'S':
      case 's': {
        const bool smooth =
            last_cmd == 'C' || last_cmd == 'c' || last_cmd == 'S' || last_cmd == 's';
        // Reflects the previous control point through the current point only after C or S;
        // otherwise the first control is the current point. E.g. last_ctrl (2, 2) and cur (3, 3)
        // give (4, 4).
        const Point p1 = smooth ? cur * 2 - last_ctrl : cur;
        SVG_TRY(p2, pt());
        SVG_TRY(p, pt());
        path.curve_to(p1, p2, p);
        last_ctrl = p2;
        cur = p;
        break;
      }
      case 'Q':
      case 'q': {
        SVG_TRY(p1, pt());
        SVG_TRY(p, pt());
        path.quad_to(p1, p);
        last_ctrl = p1;
        cur = p;
        break;
      }
      case 'T':
      case 't': {
        const bool smooth =
            last_cmd == 'Q' || last_cmd == 'q' || last_cmd == 'T' || last_cmd == 't';
        const Point p1 = smooth ? cur * 2 - last_ctrl : cur;
        SVG_TRY(p, pt());
        path.quad_to(p1, p);
        last_ctrl = p1;
        cur = p;
        break;
      }
      case 'A':
      case 'a': {
        SVG_TRY(rx, ps.number());
        SVG_TRY(ry, ps.number());
        SVG_TRY(rot, ps.number());
        SVG_TRY(large, ps.flag());
        SVG_TRY(sweep, ps.flag());
        SVG_TRY(p, pt());
        // Rotation is given in degrees; the current point moves to p even when the arc adds
        // nothing.
        append_svg_arc(path, cur, p, rx, ry, rot * std::numbers::pi / 180, large, sweep);
        cur = p;
        break;
      }
      case 'Z':
      case 'z':
        path.close_path();
        // After closing, the current point returns to the subpath's start for relative commands
        // that follow.
        cur = start;
        break;
      default:
        // The letter was already consumed, so pos() - 1 points at it, e.g. offset 5 for X in "M0 0
        // X1 1".
        return std::unexpected(SvgPathError{SvgPathError::Kind::ExpectedCommand, ps.pos() - 1});
    }
#undef SVG_TRY
    last_cmd = cmd;
    // Checked after every command: a path whose first element is not a MoveTo fails with
    // ExpectedCommand at offset 0, as "L10 10" does.
    if (path.elements().empty() || path.elements().front().verb != PathVerb::MoveTo)
      return std::unexpected(SvgPathError{SvgPathError::Kind::ExpectedCommand, 0});
  }
  return path;
}

}  // namespace vec
