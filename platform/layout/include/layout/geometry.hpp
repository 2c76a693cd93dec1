#pragma once

#include <cstdint>
#include <optional>

namespace layout {

// A pair of values, one per axis.
template <class T>
struct Size {
  T width{};
  T height{};
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Four values, one per side of a box.
template <class T>
struct Edges {
  T left{};
  T right{};
  T top{};
  T bottom{};
  friend bool operator==(const Edges&, const Edges&) = default;

  static constexpr Edges all(T v) { return {v, v, v, v}; }
};

inline float horizontal(const Edges<float>& e) { return e.left + e.right; }
inline float vertical(const Edges<float>& e) { return e.top + e.bottom; }
inline Size<float> sum_axes(const Edges<float>& e) { return {horizontal(e), vertical(e)}; }

// The room a box is given on one axis: a definite amount, or a request for the
// box's min-content or max-content size.
struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }

  bool is_definite() const { return kind == Kind::Definite; }
  std::optional<float> as_definite() const {
    return kind == Kind::Definite ? std::optional<float>(value) : std::nullopt;
  }
  friend bool operator==(const AvailableSpace& a, const AvailableSpace& b) {
    return a.kind == b.kind && (a.kind != Kind::Definite || a.value == b.value);
  }
};

}  // namespace layout
