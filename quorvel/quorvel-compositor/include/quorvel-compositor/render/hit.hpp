// Pointer questions about the mounted tree: which node is under a point for
// a given purpose, which scrollable nodes lie under it from the innermost
// outwards, how a scroll delta is offered along that chain, and the
// keyboard focus order.
//
// Every point query is one walk over the preorder list that honours node
// transforms, sticky offsets, clipping and over layers as the painter draws
// them, so what is hit is what is seen on top. Points are in window layout
// coordinates, the coordinates of the layout rectangles.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "fatal/fatal.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "quorvel-compositor/render/geometria.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-compositor/render/rango.hpp"
#include "vector/geometry.hpp"

namespace quorvel_compositor::hit {

// `v` limited to [0, r] (r ≥ 0) or [r, 0] (r < 0): a scroll handler can hand
// back part of what it was offered, never more and never the other way. A
// NaN value or rest gives 0.
float clamp_rest(float v, float r);

// The key after `current` in Tab order (`backwards`: before it), wrapping at
// either end; the first (last) key when `current` is absent or not in the
// order; none for an empty order.
std::optional<uint64_t> next_focus(std::span<const uint64_t> order, std::optional<uint64_t> current,
                                   bool backwards);

// A summary of one laid-out tree for point queries, made once per layout:
// for every node in preorder, a box that holds every point at which the
// node or anything in its subtree can be hit, in the coordinates the node
// itself is placed in, and where its subtree ends. A query that meets a
// node whose box misses the point passes over the whole subtree having read
// one small record. A subtree with a transform or a sticky shift in it has
// an unbounded box (it is always walked); a clipping node's box is its own
// rectangle. It answers for exactly the nodes and layout it was made from.
struct HitIndex {
  struct Caja {
    float x0, y0, x1, y1;  // half-open: x0 <= x < x1, y0 <= y < y1
    uint32_t end;          // where the walk goes on when the box misses
  };
  std::vector<Caja> cajas;  // empty: a tree it cannot summarise; nothing is skipped
};

namespace detail {

// `v` rounded to a float no smaller than it.
inline float float_up(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

}  // namespace detail

// The index of `nodes` as laid out in `layout`. A list whose subtree ends do
// not nest gets an empty index.
template <class Msg>
HitIndex hit_index(const std::vector<MountedNode<Msg>>& nodes,
                   const layout_bridge::ComputedLayout& layout) {
  HitIndex out;
  const size_t count = nodes.size();
  if (count >= UINT32_MAX) return out;
  // Ends must nest: each node's end lies past it and within every
  // ancestor's; the root level covers the list.
  {
    std::vector<size_t> open;
    for (size_t i = 0; i < count; ++i) {
      while (!open.empty() && i >= open.back()) open.pop_back();
      const size_t e = nodes[i].subtree_end;
      if (e <= i || e > count || (!open.empty() && e > open.back())) return out;
      open.push_back(e);
    }
  }
  constexpr float INF = std::numeric_limits<float>::infinity();
  out.cajas.resize(count);
  // From the last node back, so that every child's box is ready before its parent's.
  for (size_t i = count; i-- > 0;) {
    const MountedNode<Msg>& n = nodes[i];
    HitIndex::Caja& c = out.cajas[i];
    c = {INF, INF, -INF, -INF, static_cast<uint32_t>(n.subtree_end)};
    const ViewRare<Msg>* rare = n.rare.get();
    if (rare && (rare->transform || rare->translate_fraction || rare->sticky)) {
      c.x0 = c.y0 = -INF;
      c.x1 = c.y1 = INF;
      continue;
    }
    const std::optional<layout_bridge::Rect> r = layout.get_at(n.node_id, i);
    if (r) {
      // The same sums as the walk's inside test, so that whatever it finds
      // inside the rectangle lies inside the box.
      const double x0 = r->x, y0 = r->y, x1 = x0 + r->w, y1 = y0 + r->h;
      if (x0 < x1 && y0 < y1) c = {r->x, r->y, detail::float_up(x1), detail::float_up(y1), c.end};
      // Nothing of a clipping node's subtree is hit outside its rectangle.
      if (n.clip_children) continue;
    }
    for (size_t j = i + 1; j < n.subtree_end; j = out.cajas[j].end) {
      const HitIndex::Caja& h = out.cajas[j];
      c.x0 = std::min(c.x0, h.x0);
      c.y0 = std::min(c.y0, h.y0);
      c.x1 = std::max(c.x1, h.x1);
      c.y1 = std::max(c.y1, h.y1);
    }
  }
  return out;
}

namespace detail {

// The walk behind every point query. `visit(i, in_over_layer)` is called for
// each node, in preorder, that matches `pred` and contains the point as
// drawn. With `over_rule` a node inside an over-layer subtree is reported as
// such.
// With an index of these nodes and this layout, subtrees whose box misses
// the point are passed over.
template <class Msg, class Pred, class Visit>
void walk(const std::vector<MountedNode<Msg>>& nodes, const layout_bridge::ComputedLayout& layout,
          const HitIndex* index, float x, float y, bool over_rule, Pred&& pred, Visit&& visit) {
  struct Saved {
    size_t end;
    vec::Affine xf, inv;
    bool degenerate;
  };
  struct ClipBox {
    size_t end;
    layout_bridge::Rect rect;
  };
  std::vector<Saved> saved;
  std::vector<ClipBox> clips;
  vec::Affine current, inverse;
  bool degenerate = false;
  size_t over_end = 0;

  // The local transform applies first; the inverse is kept alongside so a
  // point is mapped with one multiplication per node.
  auto push = [&](size_t end, const vec::Affine& local) {
    saved.push_back({end, current, inverse, degenerate});
    current = current * local;
    const double det = current.determinant();
    degenerate = std::fabs(det) < 1e-9;
    if (!degenerate) {
      const vec::Affine& m = current;
      inverse = {m.d / det,
                 -m.b / det,
                 -m.c / det,
                 m.a / det,
                 (m.c * m.f - m.d * m.e) / det,
                 (m.b * m.e - m.a * m.f) / det};
    }
  };

  // The first index at which a transform or a clip ends: until then the
  // stacks need no look. (Computed by value, so that it stays in a register.)
  size_t next_end = SIZE_MAX;
  const auto first_end = [](const std::vector<Saved>& s, const std::vector<ClipBox>& c) {
    size_t e = s.empty() ? SIZE_MAX : s.back().end;
    if (!c.empty()) e = std::min(e, c.back().end);
    return e;
  };

  const size_t count = nodes.size();
  const MountedNode<Msg>* const list = nodes.data();
  const HitIndex::Caja* const cajas =
      index && index->cajas.size() == count && count > 0 ? index->cajas.data() : nullptr;
  for (size_t i = 0; i < count;) {
    if (i >= next_end) {
      while (!saved.empty() && i >= saved.back().end) {
        current = saved.back().xf;
        inverse = saved.back().inv;
        degenerate = saved.back().degenerate;
        saved.pop_back();
      }
      while (!clips.empty() && i >= clips.back().end) clips.pop_back();
      next_end = first_end(saved, clips);
    }

    // A node that neither matches nor could change how its subtree is
    // placed, clipped or layered has nothing to contribute: such nodes are
    // passed over in a loop of their own, without looking at rectangles.
    const size_t stop = std::min(count, next_end);
    bool matches = false;
    if (cajas) {
      // The point in the coordinates the nodes up to `stop` are placed in.
      double px = x, py = y;
      if (!saved.empty() && !degenerate) {
        const vec::Point p = inverse.apply({px, py});
        px = p.x;
        py = p.y;
      }
      while (i < stop) {
        const HitIndex::Caja& c = cajas[i];
        if (px < c.x0 || px >= c.x1 || py < c.y0 || py >= c.y1) {
          i = c.end;
          continue;
        }
        const MountedNode<Msg>& n = list[i];
        if ((over_rule & n.over_layer) | n.clip_children | (n.rare != nullptr)) {
          matches = pred(n);
          break;
        }
        if (pred(n)) {
          matches = true;
          break;
        }
        ++i;
      }
    } else {
      for (; i < stop; ++i) {
        const MountedNode<Msg>& n = list[i];
        if ((over_rule & n.over_layer) | n.clip_children | (n.rare != nullptr)) {
          matches = pred(n);
          break;
        }
        if (pred(n)) {
          matches = true;
          break;
        }
      }
    }
    if (i >= stop) continue;

    const MountedNode<Msg>& n = list[i];
    if (over_rule && n.over_layer && i >= over_end) over_end = n.subtree_end;
    const ViewRare<Msg>* rare = n.rare.get();
    const bool transformed = rare && (rare->transform || rare->translate_fraction);
    const bool sticky = rare && rare->sticky;
    if (!matches && !n.clip_children && !transformed && !sticky) {
      ++i;
      continue;
    }
    // Past a node's subtree even when its end is malformed.
    const size_t skip_to = n.subtree_end > i ? n.subtree_end : i + 1;
    // The list is in the layout's preorder, so the index finds the rectangle.
    const std::optional<layout_bridge::Rect> r = layout.get_at(n.node_id, i);
    if (!r) {
      ++i;
      continue;
    }
    if (sticky) {
      // The painter's shift, inside the innermost clipping ancestor or else
      // from the origin with an unbounded far corner.
      constexpr float FAR = std::numeric_limits<float>::max();
      const layout_bridge::Rect c =
          clips.empty() ? layout_bridge::Rect{0, 0, FAR, FAR} : clips.back().rect;
      const StickyOffsets& s = *rare->sticky;
      const double dy =
          quorvel_compositor::detail::sticky_shift(s.top, s.bottom, r->y, r->h, c.y, c.h);
      const double dx =
          quorvel_compositor::detail::sticky_shift(s.left, s.right, r->x, r->w, c.x, c.w);
      if (dx != 0 || dy != 0) push(skip_to, vec::Affine::translate(dx, dy));
    }
    if (n.clip_children) clips.push_back({skip_to, *r});
    if (transformed)
      if (std::optional<vec::Affine> local = resolve_node_transform(n, *r)) push(skip_to, *local);
    next_end = first_end(saved, clips);

    double px = x, py = y;
    if (!saved.empty()) {
      if (degenerate) {
        i = skip_to;
        continue;
      }
      const vec::Point p = inverse.apply({px, py});
      px = p.x;
      py = p.y;
    }
    // Half-open, so that neighbours sharing an edge never both contain a
    // point; any NaN fails.
    const double x0 = r->x, y0 = r->y;
    const bool inside = x0 <= px && px < x0 + r->w && y0 <= py && py < y0 + r->h;
    if (n.clip_children && !inside) {
      i = skip_to;
      continue;
    }
    if (inside && matches) visit(i, i < over_end);
    ++i;
  }
}

}  // namespace detail

// The topmost node under (x, y) that matches `pred`: a node inside an
// over-layer subtree beats every node outside one; otherwise the later node
// in preorder (painted on top) wins.
// Each query also comes with an index of the same nodes and layout, which
// gives the same answer sooner.
template <class Msg, class Pred>
std::optional<size_t> hit_test_pred(const std::vector<MountedNode<Msg>>& nodes,
                                    const layout_bridge::ComputedLayout& layout,
                                    const HitIndex& index, float x, float y, Pred&& pred) {
  std::optional<size_t> normal, over;
  detail::walk(nodes, layout, &index, x, y, true, pred,
               [&](size_t i, bool in_over) { (in_over ? over : normal) = i; });
  return over ? over : normal;
}

template <class Msg, class Pred>
std::optional<size_t> hit_test_pred(const std::vector<MountedNode<Msg>>& nodes,
                                    const layout_bridge::ComputedLayout& layout, float x, float y,
                                    Pred&& pred) {
  std::optional<size_t> normal, over;
  detail::walk(nodes, layout, nullptr, x, y, true, pred,
               [&](size_t i, bool in_over) { (in_over ? over : normal) = i; });
  return over ? over : normal;
}

#define QUORVEL_HIT_QUERY(name, test)                                                            \
  template <class Msg>                                                                           \
  bool name##_test(const MountedNode<Msg>& n) {                                                  \
    [[maybe_unused]] const ViewRare<Msg>* r = n.rare.get();                                      \
    return test;                                                                                 \
  }                                                                                              \
  template <class Msg>                                                                           \
  std::optional<size_t> name(const std::vector<MountedNode<Msg>>& nodes,                         \
                             const layout_bridge::ComputedLayout& layout, float x, float y) {    \
    return hit_test_pred(nodes, layout, x, y,                                                    \
                         [](const MountedNode<Msg>& n) { return name##_test(n); });              \
  }                                                                                              \
  template <class Msg>                                                                           \
  std::optional<size_t> name(const std::vector<MountedNode<Msg>>& nodes,                         \
                             const layout_bridge::ComputedLayout& layout, const HitIndex& index, \
                             float x, float y) {                                                 \
    return hit_test_pred(nodes, layout, index, x, y,                                             \
                         [](const MountedNode<Msg>& n) { return name##_test(n); });              \
  }
QUORVEL_HIT_QUERY(hit_test_click,
                  n.on_click || (r && (r->on_click_at || r->on_click_screen || r->on_drag ||
                                       r->on_drag_at || r->on_drag_velocity)))
QUORVEL_HIT_QUERY(hit_test_hover, n.hover_background.has_value())
QUORVEL_HIT_QUERY(hit_test_drop, r && r->on_drop)
QUORVEL_HIT_QUERY(hit_test_pointer_move, r && r->on_pointer_move_at)
QUORVEL_HIT_QUERY(hit_test_double_tap, r && (r->on_double_tap || r->on_double_tap_at))
QUORVEL_HIT_QUERY(hit_test_long_press, r && (r->on_long_press || r->on_long_press_at))
QUORVEL_HIT_QUERY(hit_test_right_click,
                  r && (r->on_right_click || r->on_right_click_at || r->on_right_click_global))
QUORVEL_HIT_QUERY(hit_test_middle_click, r && r->on_middle_click)
QUORVEL_HIT_QUERY(hit_test_scale, r && r->on_scale)
QUORVEL_HIT_QUERY(hit_test_rotate, r && r->on_rotate)
QUORVEL_HIT_QUERY(hit_test_ripple, r && r->ripple)
QUORVEL_HIT_QUERY(hit_test_selectable, r && r->selectable)
#undef QUORVEL_HIT_QUERY

template <class Msg>
bool hit_test_cursor_test(const MountedNode<Msg>& n) {
  return n.rare && n.rare->cursor;
}
template <class Msg>
bool hit_test_focusable_test(const MountedNode<Msg>& n) {
  return n.rare && n.rare->focus_key;
}

// The cursor code of the topmost node under the point that sets one;
// CURSOR_NONE when there is none.
template <class Msg>
uint8_t hit_test_cursor(const std::vector<MountedNode<Msg>>& nodes,
                        const layout_bridge::ComputedLayout& layout, float x, float y) {
  const auto i = hit_test_pred(nodes, layout, x, y, hit_test_cursor_test<Msg>);
  return i ? *nodes[*i].rare->cursor : CURSOR_NONE;
}
template <class Msg>
uint8_t hit_test_cursor(const std::vector<MountedNode<Msg>>& nodes,
                        const layout_bridge::ComputedLayout& layout, const HitIndex& index, float x,
                        float y) {
  const auto i = hit_test_pred(nodes, layout, index, x, y, hit_test_cursor_test<Msg>);
  return i ? *nodes[*i].rare->cursor : CURSOR_NONE;
}

// The focus key of the topmost node under the point that has one.
template <class Msg>
std::optional<uint64_t> hit_test_focusable(const std::vector<MountedNode<Msg>>& nodes,
                                           const layout_bridge::ComputedLayout& layout, float x,
                                           float y) {
  const auto i = hit_test_pred(nodes, layout, x, y, hit_test_focusable_test<Msg>);
  if (!i) return std::nullopt;
  return nodes[*i].rare->focus_key;
}

// The topmost node under the point for each predicate, found in one walk:
// the answers of one hit_test_pred per predicate.
template <class Msg, class... Preds>
std::array<std::optional<size_t>, sizeof...(Preds)> hit_test_each(
    const std::vector<MountedNode<Msg>>& nodes, const layout_bridge::ComputedLayout& layout,
    const HitIndex& index, float x, float y, Preds... preds) {
  std::array<std::optional<size_t>, sizeof...(Preds)> normal, over;
  // Which nodes a walk reports depends on its predicate, the course it takes
  // does not: one walk for all of them meets each one's nodes in order.
  detail::walk(
      nodes, layout, &index, x, y, true,
      [&](const MountedNode<Msg>& n) { return (preds(n) || ...); },
      [&](size_t i, bool in_over) {
        auto& out = in_over ? over : normal;
        size_t k = 0;
        auto mark = [&](bool hit) {
          if (hit) out[k] = i;
          ++k;
        };
        (mark(preds(nodes[i])), ...);
      });
  for (size_t k = 0; k < normal.size(); ++k)
    if (over[k]) normal[k] = over[k];
  return normal;
}

namespace detail {

template <class Msg>
std::vector<size_t> scroll_chain(const std::vector<MountedNode<Msg>>& nodes,
                                 const layout_bridge::ComputedLayout& layout, const HitIndex* index,
                                 float x, float y) {
  std::vector<size_t> chain;
  walk(
      nodes, layout, index, x, y, false,
      [](const MountedNode<Msg>& n) {
        return n.rare && (n.rare->on_scroll || n.rare->on_scroll_rest);
      },
      [&](size_t i, bool) { chain.push_back(i); });
  return {chain.rbegin(), chain.rend()};
}

}  // namespace detail

// Every node under the point with a scroll handler, innermost first. Over
// layers do not reorder the chain.
template <class Msg>
std::vector<size_t> hit_test_scroll_chain(const std::vector<MountedNode<Msg>>& nodes,
                                          const layout_bridge::ComputedLayout& layout, float x,
                                          float y) {
  return detail::scroll_chain(nodes, layout, nullptr, x, y);
}
template <class Msg>
std::vector<size_t> hit_test_scroll_chain(const std::vector<MountedNode<Msg>>& nodes,
                                          const layout_bridge::ComputedLayout& layout,
                                          const HitIndex& index, float x, float y) {
  return detail::scroll_chain(nodes, layout, &index, x, y);
}

// Offers the delta (dx, dy) along `chain` and returns the messages produced,
// in order. A scroll-rest handler takes what it wants and hands the rest on;
// a plain scroll handler that returns a message takes all of it.
template <class Msg>
std::vector<Msg> consume_scroll_chain(const std::vector<MountedNode<Msg>>& nodes,
                                      std::span<const size_t> chain, float dx, float dy) {
  constexpr float SPENT = 1e-4f;
  std::vector<Msg> out;
  float rx = dx, ry = dy;
  for (size_t i : chain) {
    if (i >= nodes.size()) fatal::fatal("scroll chain", "index beyond the node list");
    if (std::fabs(rx) <= SPENT && std::fabs(ry) <= SPENT) break;
    const ViewRare<Msg>& r = nodes[i].raro();
    if (r.on_scroll_rest) {
      ScrollRest<Msg> back = r.on_scroll_rest(rx, ry);
      if (back.msg) out.push_back(std::move(*back.msg));
      rx = clamp_rest(back.rest_x, rx);
      ry = clamp_rest(back.rest_y, ry);
    } else if (r.on_scroll) {
      if (std::optional<Msg> m = r.on_scroll(rx, ry)) {
        out.push_back(std::move(*m));
        break;
      }
    }
  }
  return out;
}

// The focus keys of every laid-out node that has one, in preorder (Tab order).
template <class Msg>
std::vector<uint64_t> focus_order(const std::vector<MountedNode<Msg>>& nodes,
                                  const layout_bridge::ComputedLayout& layout) {
  std::vector<uint64_t> out;
  for (const MountedNode<Msg>& n : nodes)
    if (n.rare && n.rare->focus_key && layout.get(n.node_id)) out.push_back(*n.rare->focus_key);
  return out;
}

}  // namespace quorvel_compositor::hit
