#include "quorvel-compositor/render/hit.hpp"

#include <algorithm>

namespace quorvel_compositor::hit {

float clamp_rest(float v, float r) {
  // Written out so that a NaN on either side gives 0 rather than whatever a
  // clamp would make of it.
  if (r >= 0) {
    if (v > r) return r;
    if (v >= 0) return v;
    return 0;
  }
  if (r < 0) {
    if (v < r) return r;
    if (v <= 0) return v;
    return 0;
  }
  return 0;
}

std::optional<uint64_t> next_focus(std::span<const uint64_t> order, std::optional<uint64_t> current,
                                   bool backwards) {
  if (order.empty()) return std::nullopt;
  const size_t n = order.size();
  if (current) {
    auto it = std::find(order.begin(), order.end(), *current);
    if (it != order.end()) {
      const size_t p = static_cast<size_t>(it - order.begin());
      return backwards ? order[p == 0 ? n - 1 : p - 1] : order[p + 1 == n ? 0 : p + 1];
    }
  }
  return backwards ? order.back() : order.front();
}

}  // namespace quorvel_compositor::hit
