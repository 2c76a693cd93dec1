#include "fonts.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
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

// Owned by the font face's user data: the FreeType face and the bytes under it.
struct FaceHolder {
  FT_Face face;
  Blob bytes;
};

void release_holder(void* p) {
  auto* h = static_cast<FaceHolder*>(p);
  {
    std::lock_guard lock(ft_mutex());
    FT_Done_Face(h->face);
  }
  delete h;
}

const cairo_user_data_key_t HOLDER_KEY{};

}  // namespace

FontCache::~FontCache() {
  for (Entry& e : entries_)
    if (e.face.face) cairo_font_face_destroy(e.face.face);
}

FontFace FontCache::get(const FontData& font, std::span<const int16_t> coords) {
  for (Entry& e : entries_) {
    if (e.blob_id == font.data.id() && e.index == font.index &&
        std::ranges::equal(e.coords, coords)) {
      e.used = true;
      return e.face;
    }
  }
  FontFace result;
  const auto bytes = font.data.bytes();
  FT_Face face = nullptr;
  {
    std::lock_guard lock(ft_mutex());
    FT_Library lib = ft_library();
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
  }
  if (face) {
    // Hinting follows each run's font options.
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    auto* holder = new FaceHolder{face, font.data};
    if (cairo_font_face_set_user_data(cf, &HOLDER_KEY, holder, release_holder) !=
        CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(cf);
      release_holder(holder);
    } else {
      result.face = cf;
      result.num_glyphs = static_cast<uint32_t>(face->num_glyphs);
    }
  }
  entries_.push_back({font.data.id(), font.index, {coords.begin(), coords.end()}, result, true});
  return result;
}

void FontCache::end_render() {
  if (entries_.size() > MAX_CACHED_FACES) {
    std::erase_if(entries_, [](Entry& e) {
      if (e.used) return false;
      if (e.face.face) cairo_font_face_destroy(e.face.face);
      return true;
    });
  }
  for (Entry& e : entries_) e.used = false;
}

}  // namespace vec::raster
