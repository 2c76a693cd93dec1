// The frame benchmark's scene without its window: the board, and over it
// 200 labels of 12 px in a wrapping row, laid out and painted by the
// compositor, so that most of its draws are glyph runs.
#pragma once

#include <fmt/core.h>

#include "quorvel-compositor/view.hpp"
#include "vector/vector.hpp"

// The labels both benchmarks draw: 200 texts of 12 px, 120 by 18 px each, in a wrapping row as
// wide as its container; `version` changes their text (seven versions).
template <class Msg>
quorvel_compositor::View<Msg> labels_view(int version) {
  namespace qc = quorvel_compositor;
  using V = qc::View<Msg>;
  V labels = V().style_with([](layout::Style& s) {
    s.flex_wrap = layout::FlexWrap::Wrap;
    s.size = {qc::pct(100), qc::automatic()};
  });
  for (int i = 0; i < 200; ++i)
    labels = std::move(labels).child(V().size(qc::px(120), qc::px(18))
                                         .text(fmt::format("estrella {} · {}", i, version % 7), 12,
                                               qc::Color::rgba8(230, 230, 240)));
  return labels;
}

// `version` changes the labels' text as the frame benchmark's message does (seven versions).
vec::Scene labels_scene(int version = 0);
