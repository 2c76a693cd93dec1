/*
 * Builds cache keys by feeding paint inputs into a HashPintura field by field; fin flushes pending
 * input and mixes h_ with words_ into the final value.
 */
#include "quorvel-compositor/render/cache.hpp"

#include <xxhash.h>

namespace quorvel_compositor {

void HashPintura::text(std::string_view s) {
  // The length goes in before the content hash, so consecutive texts split at different points
  // hash differently.
  u64(s.size());
  u64(XXH3_64bits(s.data(), s.size()));
}

uint64_t HashPintura::fin() {
  flush();
  return mum(h_ ^ 0x8ebc6af09c88c6e3ull, words_ ^ 0x589965cc75374cc3ull);
}

void hash_color(HashPintura& h, const Color& c) { h.f32(c.r), h.f32(c.g), h.f32(c.b), h.f32(c.a); }

void hash_gradient(HashPintura& h, const vec::Gradient& g) {
  // The variant index comes first, so gradient kinds with equal coordinates do not collide.
  h.u8(uint8_t(g.kind.index()));
  if (const auto* l = std::get_if<vec::LinearGradient>(&g.kind)) {
    h.f64(l->start.x), h.f64(l->start.y), h.f64(l->end.x), h.f64(l->end.y);
  } else if (const auto* r = std::get_if<vec::RadialGradient>(&g.kind)) {
    h.f64(r->start_center.x), h.f64(r->start_center.y), h.f32(r->start_radius);
    h.f64(r->end_center.x), h.f64(r->end_center.y), h.f32(r->end_radius);
  } else if (const auto* s = std::get_if<vec::SweepGradient>(&g.kind)) {
    h.f64(s->center.x), h.f64(s->center.y), h.f32(s->start_angle), h.f32(s->end_angle);
  }
  h.u8(uint8_t(g.extend));
  // The stop count precedes the stops, keeping a gradient's stops apart from whatever is hashed
  // after it.
  h.u64(g.stops.size());
  for (const vec::ColorStop& s : g.stops) h.f32(s.offset), hash_color(h, s.color);
}

void hash_image(HashPintura& h, const vec::Image& im) {
  // Pixels are identified by the data's id rather than its contents, so hashing costs the same for
  // any image size.
  h.u64(im.data.id());
  h.u8(uint8_t(im.format)), h.u8(uint8_t(im.alpha_type));
  h.u32(im.width), h.u32(im.height);
  h.u8(uint8_t(im.x_extend)), h.u8(uint8_t(im.y_extend)), h.u8(uint8_t(im.quality));
  h.f32(im.alpha);
}

void hash_text(HashPintura& h, const TextSpec& t) {
  h.text(t.text);
  h.f32(t.size);
  hash_color(h, t.color);
  h.f32(t.weight), h.f32(t.line_height);
  h.flag(t.italic);
  h.u8(t.align);
}

}  // namespace quorvel_compositor
