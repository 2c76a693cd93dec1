/*
 * Turns an RGBA8 image into premultiplied packed words and samples it for an image brush, one
 * device row at a time. convert_image builds the ImagePixels once; ImageRows holds a pointer to
 * them with the device-to-image map, and row maps each pixel centre through that map, then picks
 * nearest, bilinear or a box of bilinear samples by quality. Every texel lookup goes through taps,
 * which takes the index directly inside the image and otherwise calls fold for the extend mode, so
 * the indices stay within the image.
 */
#include "image_rows.hpp"

#include <algorithm>
#include <cmath>

#include "span.hpp"

namespace vec::raster {

std::optional<ImagePixels> convert_image(const Image& im) {
  // Only RGBA8 with both sides non-zero is converted; anything else gives none.
  if (im.format != ImageFormat::Rgba8 || im.width == 0 || im.height == 0) return std::nullopt;
  const uint64_t n = uint64_t{im.width} * im.height;  // below 2^64: both sides are 32 bits
  const auto bytes = im.data.bytes();
  // Dividing the byte count instead of multiplying n by 4 cannot overflow: a blob with fewer than
  // four bytes a pixel gives none, and bytes past the last pixel are ignored.
  if (n > bytes.size() / 4) return std::nullopt;
  ImagePixels out;
  out.width = im.width;
  out.height = im.height;
  out.words.resize(n);
  const bool premul = im.alpha_type == ImageAlphaType::AlphaPremultiplied;
  const uint8_t* in = bytes.data();
  for (uint32_t& w : out.words) {
    const uint32_t a = in[3];
    uint32_t r = in[0], g = in[1], b = in[2];
    if (premul) {
      // Premultiplied input may hold a channel above its alpha; capping it keeps the word a valid
      // premultiplied pixel, so r 200 under alpha 128 becomes 128.
      r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
    } else {
      // Straight input is scaled by a/255, rounded to nearest: r 200 with a 128 gives (25600 +
      // 127) / 255 = 100.
      r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
    }
    // Alpha goes in the top byte, then red, green and blue, the order that channel() reads with
    // shifts 24, 16, 8 and 0.
    w = a << 24 | r << 16 | g << 8 | b;
    in += 4;
  }
  return out;
}

namespace {

// A whole number folded into 0..n-1 by the extend mode, and the fold of
// the number after it. Beyond 2^52 or so the fold loses its meaning, but
// stays within the image.
[[gnu::noinline]] void fold(double i, int64_t n, Extend e, int64_t& at, int64_t& next) {
  const auto size = static_cast<double>(n);
  switch (e) {
    case Extend::Repeat: {
      // Repeat takes i modulo n, and the clamp catches a remainder that rounding pushes to n. With
      // n 4 and i -1, at is -1 + 4 = 3 and next wraps to 0.
      at = static_cast<int64_t>(std::clamp(i - std::floor(i / size) * size, 0.0, size - 1));
      next = at + 1 == n ? 0 : at + 1;
      return;
    }
    case Extend::Reflect: {
      // Within the period of the image and its mirror image.
      const auto m = static_cast<int64_t>(
          std::clamp(i - std::floor(i / (2 * size)) * (2 * size), 0.0, 2 * size - 1));
      // Reflect folds into 0..2n-1 and mirrors the upper half: with n 4, i 5 gives m 5, at 2 and
      // next 1, while i -1 gives m 7, at 0 and next 0 because m1 wraps to 0.
      const int64_t m1 = m + 1 == 2 * n ? 0 : m + 1;
      at = m < n ? m : 2 * n - 1 - m;
      next = m1 < n ? m1 : 2 * n - 1 - m1;
      return;
    }
    case Extend::Pad:
      break;
  }
  // Pad clamps both taps to the edge: with n 4 and i -1, at and next are both 0, so the edge texel
  // repeats.
  at = static_cast<int64_t>(std::clamp(i, 0.0, size - 1));
  next = static_cast<int64_t>(std::clamp(i + 1, 0.0, size - 1));
}

// The same, straight where both lie inside the image, as most do.
inline void taps(double i, int64_t n, Extend e, int64_t& at, int64_t& next) {
  // When both taps lie inside the image, the index is taken directly without fold's divisions.
  if (i >= 0 && i + 1 < static_cast<double>(n)) {
    at = static_cast<int64_t>(i);
    next = at + 1;
    return;
  }
  fold(i, n, e, at, next);
}

constexpr uint32_t channel(uint32_t w, int shift) { return (w >> shift) & 255; }

}  // namespace

ImageRows::ImageRows(const ImagePixels& pixels, const Affine& device_to_image, Extend x_extend,
                     Extend y_extend, ImageQuality quality, uint32_t alpha)
    : px_(&pixels),
      m_(device_to_image),
      ex_(x_extend),
      ey_(y_extend),
      quality_(quality),
      alpha_(alpha) {
  if (quality_ == ImageQuality::High) {
    // Shrunk, a pixel's footprint spans several texels: as many samples a
    // side as it spans, up to eight; grown or kept, one.
    static constexpr double MOST = 8;
    // The hypot of a column of the map is how many texels one device pixel steps along that axis.
    // The 1e-9 keeps a step of 2 that carries round-off at 2 samples, and a step of 2.5 gives 3.
    auto samples = [](double a, double b) {
      const double len = std::ceil(std::hypot(a, b) - 1e-9);
      return static_cast<int>(len > 1 ? std::min(len, MOST) : 1);
    };
    nx_ = samples(m_.a, m_.b);
    ny_ = samples(m_.c, m_.d);
  }
}

uint32_t ImageRows::texel(double i, double j) const {
  int64_t x, y, unused;
  // Only the first tap is used; the second is dropped.
  taps(i, px_->width, ex_, x, unused);
  taps(j, px_->height, ey_, y, unused);
  return px_->words[static_cast<size_t>(y) * px_->width + static_cast<size_t>(x)];
}

uint32_t ImageRows::nearest(double x, double y) const {
  return texel(std::floor(x), std::floor(y));
}

uint32_t ImageRows::bilinear(double x, double y) const {
  // Taking 0.5 off puts texel centres on whole numbers, so i, j is the upper-left of the four
  // texels and the fractions weight the next ones.
  const double fx = x - 0.5, fy = y - 0.5;
  const double i = std::floor(fx), j = std::floor(fy);
  // Weights run from 0 to 256; a fraction near 1 rounds to 256 and leaves the first tap with
  // weight 0.
  const auto wx = static_cast<uint32_t>((fx - i) * 256 + 0.5),
             wy = static_cast<uint32_t>((fy - j) * 256 + 0.5);
  int64_t x0, x1, y0, y1;
  taps(i, px_->width, ex_, x0, x1);
  taps(j, px_->height, ey_, y0, y1);
  const uint32_t* row0 = &px_->words[static_cast<size_t>(y0) * px_->width];
  const uint32_t* row1 = &px_->words[static_cast<size_t>(y1) * px_->width];
  const uint32_t t00 = row0[x0], t10 = row0[x1], t01 = row1[x0], t11 = row1[x1];
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const uint32_t top = channel(t00, s) * (256 - wx) + channel(t10, s) * wx;
    const uint32_t bottom = channel(t01, s) * (256 - wx) + channel(t11, s) * wx;
    // top is at most 255 * 256, and top * 256 plus the rounding stays below 2^32. With taps 0 and
    // 255, wx 128 and wy 0, the result is (32640 * 256 + 32768) >> 16 = 128.
    out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << s;
  }
  return out;
}

uint32_t ImageRows::box(double x, double y) const {
  if (nx_ == 1 && ny_ == 1) return bilinear(x, y);
  uint32_t sum[4] = {};
  for (int j = 0; j < ny_; ++j) {
    // Samples sit at the centres of an nx by ny grid over the pixel, offset from -0.5 to 0.5 (for
    // 3: -1/3, 0 and 1/3), and are carried into the image by the map's linear part.
    const double v = (j + 0.5) / ny_ - 0.5;
    for (int i = 0; i < nx_; ++i) {
      const double u = (i + 0.5) / nx_ - 0.5;
      const uint32_t w = bilinear(x + u * m_.a + v * m_.c, y + u * m_.b + v * m_.d);
      for (int k = 0; k < 4; ++k) sum[k] += channel(w, 8 * k);
    }
  }
  const auto n = static_cast<uint32_t>(nx_ * ny_);
  uint32_t out = 0;
  // Each channel's sum is at most 64 * 255, so the rounded average fits and is again a byte.
  for (int k = 0; k < 4; ++k) out |= (sum[k] + n / 2) / n << (8 * k);
  return out;
}

void ImageRows::row(int y, int x0, int x1, uint32_t* out) const {
  const Affine& m = m_;
  // The row's own term of the map is computed once; each pixel adds its column's term at its
  // centre x + 0.5.
  const double row_x = m.c * (y + 0.5) + m.e, row_y = m.d * (y + 0.5) + m.f;
  for (int x = x0; x < x1; ++x) {
    const double ix = m.a * (x + 0.5) + row_x, iy = m.b * (x + 0.5) + row_y;
    uint32_t w = 0;
    // A non-finite coordinate gives a transparent word instead of a sample.
    if (std::isfinite(ix) && std::isfinite(iy)) {
      w = quality_ == ImageQuality::Low    ? nearest(ix, iy)
          : quality_ == ImageQuality::High ? box(ix, iy)
                                           : bilinear(ix, iy);
      // At alpha 255 the sample is left as it is. Below 255, all four channels, alpha included,
      // are scaled, so the word stays premultiplied.
      if (alpha_ < 255)
        w = div255(channel(w, 24) * alpha_) << 24 | div255(channel(w, 16) * alpha_) << 16 |
            div255(channel(w, 8) * alpha_) << 8 | div255(channel(w, 0) * alpha_);
    }
    out[x - x0] = w;
  }
}

}  // namespace vec::raster
