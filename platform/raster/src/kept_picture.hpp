// The pixels a render had after the draws it shares with the render before
// it, kept so that the next render that begins with those draws again starts
// from them instead of drawing them (a static backdrop under changing
// content, as a browser keeps a layer). What is kept is exactly what drawing
// those draws gives, so the pixels are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "draw_list.hpp"
#include "vector/encoding.hpp"

namespace vec::raster {

class KeptPicture {
 public:
  // Whether draw i goes on with the transmittance run of the one before it
  // (see RunFinder): a cut falls only where none does.
  using JoinsRun = bool (*)(const Encoding&, const DrawList&, size_t i);

  // What a render does: its pieces start from the kept pixels of the draws
  // before `cut` (`restore`), or keep their pixels once those are drawn.
  // No cut: nothing kept, and nothing to keep.
  struct Plan {
    size_t cut = 0;
    bool restore = false;
  };

  // Compares the render's encoding with the last one's and decides the
  // plan for a target of `width` by `height` over the base word `base`.
  Plan plan(const Encoding& enc, const DrawList& list, uint32_t width, uint32_t height,
            uint32_t base, JoinsRun joins);

  // Copies the kept pixels of `box` to `corner` (its first pixel, rows
  // `stride` bytes apart); false, copying nothing, when some are not kept.
  bool restore(const IBox& box, uint8_t* corner, size_t stride) const;
  // Keeps the pixels of `box`, drawn up to the cut.
  void keep(const IBox& box, const uint8_t* corner, size_t stride);

  // After the render: the encoding is the one the next is compared with. A
  // failed render keeps nothing.
  void finish(const Encoding& enc, bool ok);
  // Keeps nothing, and compares the next render with none (needs no memory).
  void drop();
  // The image of this blob reads other bytes from now on.
  void image_changed(uint64_t blob);

 private:
  // Columns of pixels whose keeping is tracked together: pieces' column
  // edges fall on them, so no two pieces share one.
  static constexpr int CHUNK = 16;
  // Kept only when its draws cost about this many times the target's area:
  // restoring a pixel reads and writes it, and keeping it once more.
  static constexpr uint64_t WORTH_AREAS = 3;
  static constexpr uint64_t COST_PER_DRAW = 256;

  // How far each stream of the last encoding and this one agree.
  struct Same {
    size_t path_tags = 0, path_data = 0, draw_tags = 0, draw_data = 0, transforms = 0, styles = 0;
    bool known = false;
  };

  size_t common_draws(const Encoding& enc, const DrawList& list);
  size_t cut_at_or_before(const Encoding& enc, const DrawList& list, size_t common,
                          JoinsRun joins) const;
  bool worth_keeping(const DrawList& list, size_t cut) const;
  bool start(const Encoding& enc, const DrawList& list, size_t cut);
  void forget();
  bool chunks(const IBox& box, int& c0, int& c1) const;

  // The last render's encoding, the one the kept pixels (when any) were
  // drawn from up to the cut.
  Encoding last_;
  bool have_last_ = false;
  // The kept pixels, in the drawing library's words, and which chunks of
  // each row hold them.
  std::unique_ptr<uint32_t[]> pixels_;
  size_t pixels_size_ = 0;
  std::vector<uint8_t> kept_;
  size_t cut_ = 0;  // 0: nothing kept
  uint32_t width_ = 0, height_ = 0, base_ = 0;
  int chunks_per_row_ = 0;
  std::vector<uint64_t> images_;  // the blobs the kept draws read
  Same same_;
  std::vector<uint8_t> runs_same_;  // per glyph run of this render, whether the last had it
};

}  // namespace vec::raster
