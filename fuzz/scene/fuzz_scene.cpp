// Path text as a view's clip path would carry it: parsed, then filled,
// stroked and used as a clip in a small scene that is rendered across bands
// and fingerprinted. Nothing may crash, hang or fail the render.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "quorvel-raster/huella.hpp"
#include "raster/raster.hpp"
#include "vector/vector.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vec;
  // The first bytes choose a transform and a stroke; the rest is path text.
  double k[6] = {1, 0, 0, 1, 0, 0};
  size_t used = 0;
  for (double& v : k) {
    if (used + 1 > size) break;
    v = (static_cast<int8_t>(data[used++])) / 8.0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data + used), size - used);
  auto path = parse_svg_path(text);
  if (!path) {
    (void)path.error().display();
    return 0;
  }
  const Affine t{k[0], k[1], k[2], k[3], k[4] * 4, k[5] * 4};
  Scene s;
  s.push_layer(Mix::Multiply, 0.7f, t, *path, Fill::EvenOdd);
  s.fill(Fill::NonZero, Affine(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 16, 32});
  s.pop_layer();
  s.fill(Fill::EvenOdd, t,
         Gradient::sweep({8, 16}, 0, 3).with_stops({{0, Color{}}, {1, Color{0, 1, 0, 1}}}),
         std::nullopt, *path);
  s.stroke(Stroke::of_width(k[0] * 2).with_dashes(k[1], {1, k[2] + 2}), t, Color{0, 0, 1, 0.5f},
           std::nullopt, *path);
  s.stroke(Stroke::of_width(1.5), t, Color{1, 1, 1, 1}, std::nullopt, *path);
  static raster::Rasterizer raster(2);
  static std::vector<uint8_t> out(16 * 32 * 4);
  if (!raster.render(s, 16, 32, Color{0, 0, 0, 1}, out)) std::abort();
  (void)huella::huella_escena(s);
  return 0;
}
