#include "fonts.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <memory>
#include <mutex>

namespace vec::raster {

namespace {

constexpr size_t MAX_CACHED_FACES = 64;

// One FreeType library for the process, never released: the drawing library
// may release a face (and so call FT_Done_Face) after every rasteriser is gone.
std::mutex& ft_mutex() {
  static std::mutex m;
  return m;
}
FT_Library ft_library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// A FreeType face, released under the library's lock.
struct FtFaceRelease {
  void operator()(FT_Face face) const {
    std::lock_guard lock(ft_mutex());
    FT_Done_Face(face);
  }
};
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceRelease>;

// Owned by the font face's user data: the FreeType face and the bytes under it.
struct FaceHolder {
  FtFace face;
  Blob bytes;
};

void release_holder(void* p) { delete static_cast<FaceHolder*>(p); }

const cairo_user_data_key_t HOLDER_KEY{};

}  // namespace

FontFace FontCache::get(const FontData& font, std::span<const int16_t> coords) {
  for (Entry& e : entries_) {
    if (e.blob_id == font.data.id() && e.index == font.index &&
        std::ranges::equal(e.coords, coords)) {
      e.used = true;
      return e.face;
    }
  }
  FontFace result;
  CairoFontFace owner;
  const auto bytes = font.data.bytes();
  FtFace ft;
  {
    std::lock_guard lock(ft_mutex());
    FT_Library lib = ft_library();
    FT_Face face = nullptr;
    if (lib && !bytes.empty() &&
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(font.index), &face) != 0)
      face = nullptr;
    if (face && !coords.empty() && FT_HAS_MULTIPLE_MASTERS(face)) {
      // F2Dot14 to 16.16; the drawing library takes the face's coordinates as its default.
      std::vector<FT_Fixed> fixed;
      for (int16_t c : coords) fixed.push_back(static_cast<FT_Fixed>(c) * 4);
      FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()), fixed.data());
    }
    // Owned from here on; its release takes the lock, so it happens outside.
    ft.reset(face);
  }
  if (ft) {
    // Hinting follows each run's font options.
    const uint32_t num_glyphs = static_cast<uint32_t>(ft->num_glyphs);
    // The holder outlives the drawing library's face when that is let go here.
    auto holder = std::make_unique<FaceHolder>(std::move(ft), font.data);
    CairoFontFace cf(cairo_ft_font_face_create_for_ft_face(holder->face.get(), 0));
    if (cairo_font_face_set_user_data(cf.get(), &HOLDER_KEY, holder.get(), release_holder) ==
        CAIRO_STATUS_SUCCESS) {
      // The face's user data owns the holder now.
      (void)holder.release();
      result.face = cf.get();
      result.num_glyphs = num_glyphs;
      owner = std::move(cf);
    }
  }
  entries_.push_back(
      {font.data.id(), font.index, {coords.begin(), coords.end()}, std::move(owner), result, true});
  return result;
}

void FontCache::end_render() {
  if (entries_.size() > MAX_CACHED_FACES) {
    std::erase_if(entries_, [](const Entry& e) { return !e.used; });
  }
  for (Entry& e : entries_) e.used = false;
}

}  // namespace vec::raster
