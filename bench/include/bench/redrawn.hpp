#pragma once
// A scene that a rasteriser draws whole at every render: it alternates with a twin whose first
// draw differs (a fill of nothing), so that no render begins with the draws of the one before
// it and none starts from the pixels the rasteriser kept of them. The figures of a scene drawn
// again and again are then what drawing it costs.

#include "vector/vector.hpp"

namespace bench {

class Redrawn {
 public:
  explicit Redrawn(const vec::Scene& scene) : scene_(scene) {
    twin_.fill(vec::Fill::NonZero, vec::Affine(), vec::Color{0, 0, 0, 0}, std::nullopt,
               vec::Rect{0, 0, 0, 0});
    twin_.append(scene);
  }
  // The scene for the next render: the same pixels, every time.
  const vec::Scene& next() {
    flip_ = !flip_;
    return flip_ ? twin_ : scene_;
  }

 private:
  const vec::Scene& scene_;
  vec::Scene twin_;
  bool flip_ = false;
};

}  // namespace bench
