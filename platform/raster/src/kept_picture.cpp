/*
 * Keeps the target's pixels as they stand after a leading run of draws, so that a later render
 * whose encoding begins with the same draws can copy them back instead of drawing them again. plan
 * compares the new encoding with the last one stream by stream and finds the longest prefix of
 * shared draws. It then moves the cut back to a point outside clips where no run goes on, and
 * either reuses the kept pixels or, when that is worth it, makes room to keep them. During the
 * render, pieces call restore or keep with chunk-aligned boxes, and finish stores the encoding for
 * the next comparison, copying only what differs. image_changed and drop discard the kept pixels
 * when their sources change or memory runs short.
 */
#include "kept_picture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <variant>

namespace vec::raster {

namespace {

// The first element at which two streams of plain words differ (the
// shorter one's size when one begins the other), compared as bytes: floats
// by their bits.
template <class T>
size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
  // memcmp compares raw bytes, which needs trivially copyable elements. Floats that compare equal
  // but differ in bits (0 and -0) count as different, and a NaN matches its own bits.
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t n = std::min(a.size(), b.size());
  // Blocks first: memcmp is far quicker at telling that they agree than at
  // telling where they do not.
  constexpr size_t BLOCK = 1024;
  size_t i = 0;
  // Agreeing blocks are skipped whole, and the element loop below searches the first block that
  // differs. With a difference at 2500 of 3000, blocks 0 and 1 match, so the scan starts at 2048.
  while (i < n) {
    const size_t m = std::min(BLOCK, n - i);
    if (std::memcmp(a.data() + i, b.data() + i, m * sizeof(T)) != 0) break;
    i += m;
  }
  for (; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return i;
  return n;
}

template <class T>
bool same_range(const std::vector<T>& a, IndexRange ra, const std::vector<T>& b, IndexRange rb) {
  // Ranges of different length, or running past their vector, compare unequal; two empty ranges
  // inside their vectors compare equal.
  if (ra.size() != rb.size() || ra.end > a.size() || rb.end > b.size() || ra.begin > ra.end)
    return false;
  return ra.size() == 0 ||
         std::memcmp(a.data() + ra.begin, b.data() + rb.begin, ra.size() * sizeof(T)) == 0;
}

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_style(const GlyphStyle& a, const GlyphStyle& b) {
  // Both must hold the same alternative before either is read. Fills use their own equality, and
  // strokes compare doubles by bits.
  if (a.index() != b.index()) return false;
  if (const Fill* f = std::get_if<Fill>(&a)) return *f == std::get<Fill>(b);
  const Stroke& x = std::get<Stroke>(a);
  const Stroke& y = std::get<Stroke>(b);
  return same_bits(x.width, y.width) && x.join == y.join &&
         same_bits(x.miter_limit, y.miter_limit) && x.start_cap == y.start_cap &&
         x.end_cap == y.end_cap && same_bits(x.dash_offset, y.dash_offset) &&
         x.dash_pattern.size() == y.dash_pattern.size() &&
         std::equal(x.dash_pattern.begin(), x.dash_pattern.end(), y.dash_pattern.begin(),
                    [](double p, double q) { return same_bits(p, q); });
}

bool same_run(const Encoding& ea, const GlyphRun& a, const Encoding& eb, const GlyphRun& b) {
  const auto& ra = ea.resources;
  const auto& rb = eb.resources;
  // Fonts match by blob id and index, not by bytes. Coordinates and glyphs are compared by content
  // within each encoding's own resource arrays, so runs stored at different offsets still match.
  return a.font.data.id() == b.font.data.id() && a.font.index == b.font.index &&
         same_bits(a.transform, b.transform) &&
         a.glyph_transform.has_value() == b.glyph_transform.has_value() &&
         (!a.glyph_transform || same_bits(*a.glyph_transform, *b.glyph_transform)) &&
         same_bits(a.font_size, b.font_size) && a.hint == b.hint &&
         same_range(ra.normalized_coords, a.normalized_coords, rb.normalized_coords,
                    b.normalized_coords) &&
         same_style(a.style, b.style) && same_range(ra.glyphs, a.glyphs, rb.glyphs, b.glyphs);
}

bool same_image(const Image& a, const Image& b) {
  // Pixels match by blob id only, so bytes that change under the same id must be reported through
  // image_changed.
  return a.data.id() == b.data.id() && a.format == b.format && a.alpha_type == b.alpha_type &&
         a.width == b.width && a.height == b.height && a.x_extend == b.x_extend &&
         a.y_extend == b.y_extend && a.quality == b.quality && same_bits(a.alpha, b.alpha);
}

// Patch k of both encodings, with what it points at.
bool same_patch(const Encoding& ea, const Encoding& eb, size_t k) {
  const ResourcePatch& pa = ea.resources.patches[k];
  const ResourcePatch& pb = eb.resources.patches[k];
  // k must be below both patch counts, which the caller ensures.
  if (pa.index() != pb.index()) return false;
  if (const auto* a = std::get_if<RampPatch>(&pa)) {
    const auto& b = std::get<RampPatch>(pb);
    return a->draw_data_offset == b.draw_data_offset && a->extend == b.extend &&
           same_range(ea.resources.color_stops, a->stops, eb.resources.color_stops, b.stops);
  }
  if (const auto* a = std::get_if<ImagePatch>(&pa)) {
    const auto& b = std::get<ImagePatch>(pb);
    return a->draw_data_offset == b.draw_data_offset && same_image(a->image, b.image);
  }
  const uint32_t ia = std::get<GlyphRunPatch>(pa).glyph_run;
  const uint32_t ib = std::get<GlyphRunPatch>(pb).glyph_run;
  // Both runs must share an index that lies within both run arrays, which also keeps common_draws'
  // marking of runs_same_ in range.
  return ia == ib && ia < ea.resources.glyph_runs.size() && ib < eb.resources.glyph_runs.size() &&
         same_run(ea, ea.resources.glyph_runs[ia], eb, eb.resources.glyph_runs[ib]);
}

// `to` becomes `from`, its elements before `same` already equal.
template <class T>
void copy_after(std::vector<T>& to, const std::vector<T>& from, size_t same) {
  // The resize keeps at most the agreeing prefix, and the insert appends the rest of from. With to
  // of 10, same 6 and from of 8, to becomes 6 old elements followed by from[6..8).
  to.resize(std::min(same, to.size()));
  to.insert(to.end(), from.begin() + static_cast<ptrdiff_t>(to.size()), from.end());
}

}  // namespace

size_t KeptPicture::common_draws(const Encoding& enc, const DrawList& list) {
  const Encoding& old = last_;
  // Each stream's agreeing length stays in same_, so finish can copy only beyond it.
  same_.path_tags = first_difference(old.path_tags, enc.path_tags);
  same_.path_data = first_difference(old.path_data, enc.path_data);
  same_.draw_tags = first_difference(old.draw_tags, enc.draw_tags);
  same_.draw_data = first_difference(old.draw_data, enc.draw_data);
  same_.transforms = first_difference(old.transforms, enc.transforms);
  same_.styles = first_difference(old.styles, enc.styles);
  same_.known = true;
  // The patches in order up to the first that differs, and the glyph runs
  // those that agree point at.
  const size_t n_patches = std::min(old.resources.patches.size(), enc.resources.patches.size());
  size_t patches = 0;
  // There is one flag per glyph run of the new encoding. All start cleared and are set only for
  // runs whose patch lies in the agreeing prefix of patches.
  runs_same_.assign(enc.resources.glyph_runs.size(), 0);
  for (; patches < n_patches && same_patch(old, enc, patches); ++patches)
    if (const auto* g = std::get_if<GlyphRunPatch>(&enc.resources.patches[patches]))
      runs_same_[g->glyph_run] = 1;

  // Draw i's tag sits at index i of draw_tags, so only draws below the agreeing tag count can be
  // shared.
  const size_t n = std::min<size_t>(list.cmds.size(), same_.draw_tags);
  for (size_t i = 0; i < n; ++i) {
    const DrawCmd& c = list.cmds[i];
    const PathRec& p = list.paths[i];
    // A draw is shared when everything it reads lies inside the agreeing prefixes: its draw data,
    // path tags, path data, transform and style, its ramp or image patch (below the agreeing patch
    // count) and its glyph run. A negative index means the draw uses none.
    const bool same = c.draw_data + draw_tag::data_words(c.tag) <= same_.draw_data &&
                      p.tags_end <= same_.path_tags && p.data_end <= same_.path_data &&
                      (c.transform < 0 || static_cast<size_t>(c.transform) < same_.transforms) &&
                      (c.style < 0 || static_cast<size_t>(c.style) < same_.styles) &&
                      (c.ramp < 0 || static_cast<size_t>(c.ramp) < patches) &&
                      (c.image < 0 || static_cast<size_t>(c.image) < patches) &&
                      (c.glyph_run < 0 || runs_same_[static_cast<size_t>(c.glyph_run)] != 0);
    // Shared draws form a prefix, so the first draw that reads something changed ends it.
    if (!same) return i;
  }
  return n;
}

size_t KeptPicture::cut_at_or_before(const Encoding& enc, const DrawList& list, size_t common,
                                     JoinsRun joins) const {
  size_t cut = 0, depth = 0;
  for (size_t i = 0; i < common; ++i) {
    const uint32_t kind = list.cmds[i].tag & 0xff;
    if (kind == draw_tag::BEGIN_CLIP) ++depth;
    // An END_CLIP with no open clip is not counted.
    if (kind == draw_tag::END_CLIP && depth > 0) --depth;
    // A cut after draw i needs no open clip and no run carried into the next draw, and the last
    // such point wins. For A, BEGIN_CLIP, B, END_CLIP, C with common 4, a cut may fall after A and
    // after END_CLIP, giving 4 when C starts its own run.
    if (depth == 0 && (i + 1 == list.cmds.size() || !joins(enc, list, i + 1))) cut = i + 1;
  }
  return cut;
}

bool KeptPicture::worth_keeping(const DrawList& list, size_t cut) const {
  uint64_t cost = 0;
  for (size_t i = 0; i < cut; ++i) {
    const IBox& b = list.cmds[i].box;
    cost += COST_PER_DRAW;
    // Each draw costs 256 plus its box's area; an empty box adds only the 256.
    if (!b.empty()) cost += uint64_t(b.x1 - b.x0) * uint64_t(b.y1 - b.y0);
  }
  // WORTH_AREAS is 64-bit, so the product cannot overflow 32 bits. For a 1000 by 1000 target the
  // bar is 3,000,000, and ten draws each covering the target cost 10,002,560, so they are kept.
  return cost >= WORTH_AREAS * width_ * height_;
}

KeptPicture::Plan KeptPicture::plan(const Encoding& enc, const DrawList& list, uint32_t width,
                                    uint32_t height, uint32_t base, JoinsRun joins) {
  // same_ is valid only after this plan compares encodings, and finish relies on it.
  same_.known = false;
  const size_t common = have_last_ ? common_draws(enc, list) : 0;
  const bool same_target = width == width_ && height == height_ && base == base_;
  // Draws that now go on with a run the kept ones ended would have been
  // composited with them.
  if (cut_ > 0 && same_target && common >= cut_ &&
      (cut_ == list.cmds.size() || !joins(enc, list, cut_)))
    return {cut_, true};
  // The old kept pixels cannot serve here, so they are forgotten; their buffer stays for reuse at
  // the same size.
  forget();
  width_ = width;
  height_ = height;
  base_ = base;
  const size_t cut = cut_at_or_before(enc, list, common, joins);
  // There is no plan when no cut is possible, when the shared draws cost too little, or when
  // keeping runs out of memory.
  if (cut == 0 || !worth_keeping(list, cut) || !start(enc, list, cut)) return {};
  return {cut, false};
}

bool KeptPicture::start(const Encoding& enc, const DrawList& list, size_t cut) {
  // The render needs none of this memory: without it, it keeps nothing.
  try {
    const size_t n = size_t{width_} * height_;
    // The buffer is reallocated only on a size change and left uninitialised, because kept_ marks
    // which chunks hold drawn pixels. The old buffer is freed and the size zeroed first, so a
    // failed allocation leaves no stale size.
    if (pixels_size_ != n) {
      pixels_.reset();
      pixels_size_ = 0;
      pixels_ = std::make_unique_for_overwrite<uint32_t[]>(n);
      pixels_size_ = n;
    }
    // Chunks per row round up: a width of 100 gives 7 chunks, the last covering columns 96 to 99.
    chunks_per_row_ = static_cast<int>((width_ + CHUNK - 1) / CHUNK);
    kept_.assign(size_t{height_} * static_cast<size_t>(chunks_per_row_), 0);
    // These are the blob ids of the images the kept draws read, checked by image_changed.
    for (size_t i = 0; i < cut; ++i)
      if (const int32_t im = list.cmds[i].image; im >= 0)
        images_.push_back(
            std::get<ImagePatch>(enc.resources.patches[static_cast<size_t>(im)]).image.data.id());
  } catch (const std::bad_alloc&) {
    drop();
    return false;
  }
  // cut_ is set only after every allocation succeeded, so restore and keep see either the whole
  // state or none of it.
  cut_ = cut;
  return true;
}

void KeptPicture::forget() {
  // The last encoding and the pixel buffer stay; drop frees those as well.
  cut_ = 0;
  kept_.clear();
  images_.clear();
}

void KeptPicture::drop() {
  forget();
  pixels_.reset();
  pixels_size_ = 0;
  have_last_ = false;
}

bool KeptPicture::chunks(const IBox& box, int& c0, int& c1) const {
  // A box must start on a chunk edge and end on one or at the right edge, so its chunks are whole.
  // With width 100, columns 96 to 100 give chunks 6 to 7.
  if (box.x0 % CHUNK != 0 || (box.x1 % CHUNK != 0 && box.x1 != static_cast<int>(width_)))
    return false;
  c0 = box.x0 / CHUNK;
  c1 = (box.x1 + CHUNK - 1) / CHUNK;
  return true;
}

bool KeptPicture::restore(const IBox& box, uint8_t* corner, size_t stride) const {
  int c0, c1;
  if (cut_ == 0 || !chunks(box, c0, c1)) return false;
  const size_t per_row = static_cast<size_t>(chunks_per_row_);
  for (int y = box.y0; y < box.y1; ++y) {
    const uint8_t* row = kept_.data() + static_cast<size_t>(y) * per_row;
    // Every chunk of every row is checked before anything is copied, so a false return leaves the
    // target untouched.
    if (std::find(row + c0, row + c1, 0) != row + c1) return false;
  }
  const size_t w = static_cast<size_t>(box.x1 - box.x0);
  // Each row copies w four-byte words from the kept rows, which lie width_ words apart, into rows
  // stride bytes apart.
  for (int y = box.y0; y < box.y1; ++y)
    std::memcpy(
        corner + stride * static_cast<size_t>(y - box.y0),
        pixels_.get() + size_t{width_} * static_cast<size_t>(y) + static_cast<size_t>(box.x0),
        w * 4);
  return true;
}

void KeptPicture::keep(const IBox& box, const uint8_t* corner, size_t stride) {
  int c0, c1;
  if (cut_ == 0 || !chunks(box, c0, c1)) return;
  const size_t w = static_cast<size_t>(box.x1 - box.x0);
  const size_t per_row = static_cast<size_t>(chunks_per_row_);
  for (int y = box.y0; y < box.y1; ++y) {
    std::memcpy(
        pixels_.get() + size_t{width_} * static_cast<size_t>(y) + static_cast<size_t>(box.x0),
        corner + stride * static_cast<size_t>(y - box.y0), w * 4);
    // Marking is by whole chunks, which the aligned boxes write completely.
    std::fill(kept_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * per_row + c0),
              kept_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * per_row + c1), 1);
  }
}

void KeptPicture::finish(const Encoding& enc, bool ok) {
  if (!ok) {
    drop();
    return;
  }
  // Only what follows the part both agree on is copied. The render is
  // done: without the memory for the copy, the next compares with none.
  const Same s = same_.known ? same_ : Same{};
  same_.known = false;
  // last_ is partly overwritten while the copies run, so it counts as absent until they all
  // finish.
  have_last_ = false;
  try {
    copy_after(last_.path_tags, enc.path_tags, s.path_tags);
    copy_after(last_.path_data, enc.path_data, s.path_data);
    copy_after(last_.draw_tags, enc.draw_tags, s.draw_tags);
    copy_after(last_.draw_data, enc.draw_data, s.draw_data);
    copy_after(last_.transforms, enc.transforms, s.transforms);
    copy_after(last_.styles, enc.styles, s.styles);
    last_.resources = enc.resources;
  } catch (const std::bad_alloc&) {
    drop();
    return;
  }
  have_last_ = true;
  // Nothing kept: its room goes.
  if (cut_ == 0) {
    pixels_.reset();
    pixels_size_ = 0;
  }
}

void KeptPicture::image_changed(uint64_t blob) {
  // Only kept pixels that read this blob are forgotten. The last encoding stays, so the next plan
  // still compares with it and can keep again.
  if (std::find(images_.begin(), images_.end(), blob) != images_.end()) forget();
}

}  // namespace vec::raster
