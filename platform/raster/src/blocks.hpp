// A list grown in blocks of one size: growing it never asks for room
// beside a copy of what it holds, nor for up to twice what it needs, and
// the blocks past what it holds can be let go. The clips' state of a deep
// nest holds a good part of the render's memory in such lists.
#pragma once

#include <bit>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace vec::raster {

template <class T>
class Blocks {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr size_t BLOCK_BYTES = size_t{64} << 10;
  static constexpr int SHIFT = std::bit_width(BLOCK_BYTES / sizeof(T)) - 1;
  static constexpr size_t PER_BLOCK = size_t{1} << SHIFT;

 public:
  size_t size() const { return size_; }
  T& operator[](size_t i) { return blocks_[i >> SHIFT][i & (PER_BLOCK - 1)]; }
  const T& operator[](size_t i) const { return blocks_[i >> SHIFT][i & (PER_BLOCK - 1)]; }

  void push_back(const T& v) {
    if (size_ == room_) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(PER_BLOCK));
      room_ += PER_BLOCK;
    }
    (*this)[size_++] = v;
  }
  // Keeps the first `n` (at most size()).
  void shrink(size_t n) { size_ = n; }
  // Empties the list, keeping blocks for about `kept` bytes.
  void clear(size_t kept) {
    size_ = 0;
    const size_t keep = (kept + BLOCK_BYTES - 1) / BLOCK_BYTES;
    if (blocks_.size() > keep) {
      blocks_.resize(keep);
      room_ = keep * PER_BLOCK;
    }
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0, room_ = 0;
};

}  // namespace vec::raster
