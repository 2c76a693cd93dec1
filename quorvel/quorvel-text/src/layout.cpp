#include "quorvel-text/layout.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel_text {

Caret TextLayout::caret_at(float x, float y) const {
  if (lines_.empty()) return {};
  // The line under y; above the first or below the last, that line.
  std::size_t li = lines_.size() - 1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!(y >= lines_[i].top + lines_[i].height)) {
      li = i;
      break;
    }
  }
  const LayoutLine& line = lines_[li];
  const bool ultima = li + 1 == lines_.size();
  // The end of a wrapped line is the same offset as the start of the next one;
  // upstream affinity keeps the caret on this line.
  const Caret fin{line.text_end, ultima ? Caret::Affinity::Downstream : Caret::Affinity::Upstream};

  const LayoutCluster* izquierda = nullptr;
  const LayoutCluster* derecha = nullptr;
  for (const GlyphRunInfo& r : runs(line)) {
    for (const LayoutCluster& c : clusters(r)) {
      if (!izquierda) izquierda = &c;
      derecha = &c;
      if (x >= c.x && x < c.x + c.advance) {
        const bool antes = x < c.x + c.advance / 2;
        const uint64_t i = (antes != c.rtl) ? c.text_start : c.text_end;
        if (i >= line.text_end) return fin;
        return {i, Caret::Affinity::Downstream};
      }
    }
  }
  if (!izquierda) return {line.text_start, Caret::Affinity::Downstream};
  // Outside every cluster: the visual start or end of the line.
  if (!(x >= izquierda->x)) {
    const uint64_t i = izquierda->rtl ? izquierda->text_end : izquierda->text_start;
    return i >= line.text_end ? fin : Caret{i, Caret::Affinity::Downstream};
  }
  const uint64_t i = derecha->rtl ? derecha->text_start : derecha->text_end;
  return i >= line.text_end ? fin : Caret{i, Caret::Affinity::Downstream};
}

std::vector<TextRect> TextLayout::selection_rects(uint64_t a, uint64_t b) const {
  const uint64_t lo = std::min(a, b), hi = std::max(a, b);
  std::vector<TextRect> out;
  if (lo == hi) return out;
  for (const LayoutLine& line : lines_) {
    bool abierto = false;
    TextRect r;
    for (const GlyphRunInfo& run : runs(line)) {
      for (const LayoutCluster& c : clusters(run)) {
        const bool dentro = c.text_start < hi && c.text_end > lo;
        if (dentro && abierto && std::fabs(r.x + r.width - c.x) < 0.01f) {
          r.width += c.advance;
        } else if (dentro) {
          if (abierto) out.push_back(r);
          r = {c.x, line.top, c.advance, line.height};
          abierto = true;
        } else if (abierto) {
          out.push_back(r);
          abierto = false;
        }
      }
    }
    if (abierto) out.push_back(r);
  }
  return out;
}

}  // namespace quorvel_text
