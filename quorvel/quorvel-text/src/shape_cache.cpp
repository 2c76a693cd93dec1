/*
 * Caches plain layouts in two generations, keyed by every input that shapes them. Owned ShapeKey
 * entries are found from borrowed ShapeKeyRef views through heterogeneous hashing and comparison,
 * so lookups copy no strings. Entries go into the current map until it reaches CAPACITY. The next
 * insert then turns it into the previous map and drops the old previous one. Any entry read or
 * touched from the previous map moves back into the current one, and each new map hashes with a
 * seed of its own.
 */
#include <xxhash.h>

#include <atomic>
#include <cstring>
#include <random>

#include "quorvel-text/typesetter.hpp"

namespace quorvel_text {

namespace {

// Borrows k's strings, so the view lives only as long as k; the Hash and Eq overloads rely on it
// carrying the same fields to_owned would store.
ShapeKeyRef vista(const ShapeKey& k) {
  ShapeKeyRef r;
  r.text = k.text;
  r.size = k.size;
  r.max_width = k.max_width;
  r.align = k.align;
  r.line_height = k.line_height;
  r.italic = k.italic;
  if (k.family) r.family = std::string_view(*k.family);
  r.weight = k.weight;
  r.underline = k.underline;
  r.strikethrough = k.strikethrough;
  r.letter_spacing = k.letter_spacing;
  r.word_spacing = k.word_spacing;
  r.break_anywhere = k.break_anywhere;
  r.features = k.features;
  r.variations = k.variations;
  r.width = k.width;
  return r;
}

uint64_t hash(const ShapeKeyRef& k, uint64_t seed) {
  // Fixed-width fields packed without padding, then the strings in turn.
  uint8_t e[7 * 4 + 8] = {};
  const uint32_t w[7] = {k.size,           k.max_width.value_or(0), k.line_height, k.weight,
                         k.letter_spacing, k.word_spacing,          k.width};
  std::memcpy(e, w, sizeof w);
  uint8_t* b = e + sizeof w;
  b[0] = k.max_width.has_value();
  b[1] = static_cast<uint8_t>(k.align);
  b[2] = k.italic;
  b[3] = k.family.has_value();
  b[4] = k.underline;
  b[5] = k.strikethrough;
  b[6] = k.break_anywhere;
  // Each string is hashed with the previous result as its seed, so both the bytes and the field
  // they fall in change the result; family is hashed only when present.
  uint64_t h = XXH3_64bits_withSeed(e, sizeof e, seed);
  h = XXH3_64bits_withSeed(k.text.data(), k.text.size(), h);
  if (k.family)
    h = XXH3_64bits_withSeed(k.family->data(), k.family->size(), h ^ 0x9E3779B97F4A7C15ull);
  h = XXH3_64bits_withSeed(k.features.data(), k.features.size(), h ^ 0xC2B2AE3D27D4EB4Full);
  h = XXH3_64bits_withSeed(k.variations.data(), k.variations.size(), h ^ 0x165667B19E3779F9ull);
  return h;
}

// Fresh seeds for every generation map: a random base, then a splitmix walk.
uint64_t semilla() {
  // Drawn once per process from the random device; static initialisation is thread-safe.
  static const uint64_t base = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> n{0};
  // The atomic counter gives every call a distinct input, also across threads; the shifts and
  // multiplies then spread it over all 64 bits.
  uint64_t z = base + 0x9E3779B97F4A7C15ull * (n.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// Copies every string, so the key no longer depends on the caller's buffers.
ShapeKey ShapeKeyRef::to_owned() const {
  ShapeKey k;
  k.text = std::string(text);
  k.size = size;
  k.max_width = max_width;
  k.align = align;
  k.line_height = line_height;
  k.italic = italic;
  if (family) k.family = std::string(*family);
  k.weight = weight;
  k.underline = underline;
  k.strikethrough = strikethrough;
  k.letter_spacing = letter_spacing;
  k.word_spacing = word_spacing;
  k.break_anywhere = break_anywhere;
  k.features = std::string(features);
  k.variations = std::string(variations);
  k.width = width;
  return k;
}

// Both overloads hash through the same function, so a view and the key made from it with to_owned
// land in the same bucket.
std::size_t ShapeCache::Hash::operator()(const ShapeKey& k) const { return hash(vista(k), seed); }
std::size_t ShapeCache::Hash::operator()(const ShapeKeyRef& k) const { return hash(k, seed); }
bool ShapeCache::Eq::operator()(const ShapeKeyRef& a, const ShapeKey& b) const {
  return a == vista(b);
}

// Buckets are sized for CAPACITY entries up front, and each map gets a fresh seed.
ShapeCache::Map ShapeCache::nueva_generacion() { return Map(CAPACITY, Hash{semilla()}, Eq{}); }

ShapeCache::ShapeCache() : current_(nueva_generacion()), previous_(nueva_generacion()) {}

std::optional<PlainLayout> ShapeCache::get(const ShapeKeyRef& key) {
  // Returns a copy; the stored layout stays in place.
  if (auto it = current_.find(key); it != current_.end()) return it->second;
  if (auto it = previous_.find(key); it != previous_.end()) {
    // Used again: it moves into the current generation, past the capacity if need be.
    auto node = previous_.extract(it);
    return current_.insert(std::move(node)).position->second;
  }
  return std::nullopt;
}

// Like get, but without copying the layout out: it keeps an entry alive by moving it into the
// current generation.
bool ShapeCache::touch(const ShapeKeyRef& key) {
  if (current_.contains(key)) return true;
  if (auto it = previous_.find(key); it != previous_.end()) {
    current_.insert(previous_.extract(it));
    return true;
  }
  return false;
}

void ShapeCache::insert(ShapeKey key, const PlainLayout& layout) {
  // Rotation drops everything not read or touched since the last rotation; e.g. with CAPACITY 4
  // and nine inserts of new keys and no reads, keys 1 to 4 are gone and keys 5 to 9 remain.
  if (current_.size() >= CAPACITY) {
    previous_ = std::move(current_);
    current_ = nueva_generacion();
  }
  // When an equal key is already in the current map, its layout is replaced.
  current_.insert_or_assign(std::move(key), layout);
}

void ShapeCache::clear() {
  // Both maps keep their seeds.
  current_.clear();
  previous_.clear();
}

}  // namespace quorvel_text
