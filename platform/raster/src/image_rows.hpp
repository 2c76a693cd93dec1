// Image brushes sampled here, row by row like the gradients: every pixel
// is sampled at its centre in scene coordinates, so that no piece of the
// target can show in the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec::raster {

// An image's pixels as premultiplied native words, rows packed.
struct ImagePixels {
  std::vector<uint32_t> words;
  uint32_t width = 0, height = 0;
};

// The image's pixels premultiplied (straight ones multiplied by their alpha,
// premultiplied ones kept within it); none when it cannot be drawn: another
// format, no pixels, or a blob shorter than its size.
std::optional<ImagePixels> convert_image(const Image& im);

class ImageRows {
 public:
  // `device_to_image` maps pixel centres into image pixels; `alpha` (0 to
  // 255) scales every sample. `pixels` outlives the rows.
  ImageRows(const ImagePixels& pixels, const Affine& device_to_image, Extend x_extend,
            Extend y_extend, ImageQuality quality, uint32_t alpha);

  // Premultiplied native words of columns x0..x1 of row y into out[0..x1-x0).
  void row(int y, int x0, int x1, uint32_t* out) const;

 private:
  // The texel at column i, row j (whole numbers), folded by the extend modes.
  uint32_t texel(double i, double j) const;
  uint32_t nearest(double x, double y) const;
  // Bilinear between the four texels about (x, y), weights in 1/256.
  uint32_t bilinear(double x, double y) const;
  // The average of the bilinear samples spread over the pixel's footprint.
  uint32_t box(double x, double y) const;

  const ImagePixels* px_;
  Affine m_;
  Extend ex_, ey_;
  ImageQuality quality_;
  uint32_t alpha_;
  int nx_ = 1, ny_ = 1;  // the footprint's samples a side, for the box
};

}  // namespace vec::raster
