// Paint for the vector scene: colours, gradients, images, shared blobs and
// the styles and blend modes that fills, strokes and layers take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vector/geometry.hpp"

namespace vec {

// Straight (not premultiplied) sRGB colour, each component 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static constexpr Color rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  // The same colour with its alpha multiplied by `alpha`.
  constexpr Color multiply_alpha(float alpha) const { return {r, g, b, a * alpha}; }
  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A shared, immutable byte blob (image pixels, font files). Every blob made
// by `Blob::make` gets a fresh process-wide identifier; copies share it, so
// the scene refers to blobs by identifier and never reads their bytes.
class Blob {
 public:
  Blob() = default;
  static Blob make(std::vector<uint8_t> bytes);
  static Blob make(std::shared_ptr<const std::vector<uint8_t>> bytes);

  uint64_t id() const { return id_; }
  std::span<const uint8_t> bytes() const {
    return data_ ? std::span<const uint8_t>(*data_) : std::span<const uint8_t>();
  }
  size_t size() const { return data_ ? data_->size() : 0; }
  bool empty() const { return size() == 0; }
  friend bool operator==(const Blob& l, const Blob& r) { return l.id_ == r.id_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> data_;
  uint64_t id_ = 0;
};

enum class Extend : uint8_t { Pad = 0, Repeat = 1, Reflect = 2 };

struct ColorStop {
  float offset = 0;
  Color color;
  friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

struct LinearGradient {
  Point start, end;
};
// Two-point conical gradient; the common radial one has start == end centre and start radius 0.
struct RadialGradient {
  Point start_center;
  float start_radius = 0;
  Point end_center;
  float end_radius = 0;
};
// Angles in radians, measured clockwise on screen from the positive x axis.
struct SweepGradient {
  Point center;
  float start_angle = 0;
  float end_angle = 6.283185307179586f;
};

struct Gradient {
  std::variant<LinearGradient, RadialGradient, SweepGradient> kind;
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;

  static Gradient linear(Point start, Point end) {
    return {LinearGradient{start, end}, Extend::Pad, {}};
  }
  static Gradient radial(Point center, float radius) {
    return {RadialGradient{center, 0, center, radius}, Extend::Pad, {}};
  }
  static Gradient sweep(Point center, float start_angle, float end_angle) {
    return {SweepGradient{center, start_angle, end_angle}, Extend::Pad, {}};
  }
  Gradient&& with_stops(std::vector<ColorStop> s) && {
    stops = std::move(s);
    return std::move(*this);
  }
  Gradient&& with_extend(Extend e) && {
    extend = e;
    return std::move(*this);
  }
};

enum class ImageFormat : uint8_t { Rgba8 = 0 };
enum class ImageAlphaType : uint8_t { Alpha = 0, AlphaPremultiplied = 1 };
// Low: nearest pixel; Medium: bilinear; High: the best filter available.
enum class ImageQuality : uint8_t { Low = 0, Medium = 1, High = 2 };

// An image: `width` by `height` RGBA8 pixels, rows packed, in `data`.
// Images whose blob is shorter than width * height * 4 bytes draw nothing.
struct Image {
  Blob data;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  uint32_t width = 0, height = 0;
  Extend x_extend = Extend::Pad, y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1;

  static Image rgba8(Blob data, uint32_t width, uint32_t height) {
    Image im;
    im.data = std::move(data);
    im.width = width;
    im.height = height;
    return im;
  }
};

using Brush = std::variant<Color, Gradient, Image>;

enum class Fill : uint8_t { NonZero = 0, EvenOdd = 1 };
enum class Join : uint8_t { Bevel = 0, Miter = 1, Round = 2 };
enum class Cap : uint8_t { Butt = 0, Square = 1, Round = 2 };

struct Stroke {
  double width = 1;
  Join join = Join::Round;
  double miter_limit = 4;
  Cap start_cap = Cap::Round, end_cap = Cap::Round;
  std::vector<double> dash_pattern;  // empty: solid
  double dash_offset = 0;

  static Stroke of_width(double w) {
    Stroke s;
    s.width = w;
    return s;
  }
  Stroke&& with_caps(Cap c) && {
    start_cap = end_cap = c;
    return std::move(*this);
  }
  Stroke&& with_join(Join j) && {
    join = j;
    return std::move(*this);
  }
  Stroke&& with_miter_limit(double m) && {
    miter_limit = m;
    return std::move(*this);
  }
  Stroke&& with_dashes(double offset, std::vector<double> pattern) && {
    dash_offset = offset;
    dash_pattern = std::move(pattern);
    return std::move(*this);
  }
};

// How a layer's colour is mixed with what lies beneath (separable and
// non-separable blend modes of the W3C compositing model).
enum class Mix : uint8_t {
  Normal = 0,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
  // Clips without blending (the layer is only a clip).
  Clip = 128,
};
// Porter-Duff operators that place the mixed layer onto what lies beneath.
enum class Compose : uint8_t {
  Clear = 0,
  Copy,
  Dest,
  SrcOver,
  DestOver,
  SrcIn,
  DestIn,
  SrcOut,
  DestOut,
  SrcAtop,
  DestAtop,
  Xor,
  Plus,
  PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;

  constexpr BlendMode() = default;
  constexpr BlendMode(Mix m, Compose c = Compose::SrcOver) : mix(m), compose(c) {}
  constexpr BlendMode(Compose c) : mix(Mix::Normal), compose(c) {}
  friend constexpr bool operator==(const BlendMode&, const BlendMode&) = default;
};

// A font: the blob of the font file and the face index inside it.
struct FontData {
  Blob data;
  uint32_t index = 0;
};

// One positioned glyph of a run, in the run's coordinates (y down, baseline at y).
struct Glyph {
  uint32_t id = 0;
  float x = 0, y = 0;
};

}  // namespace vec
