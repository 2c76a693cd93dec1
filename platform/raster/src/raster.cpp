#include "raster/raster.hpp"

#include <cairo.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "band_painter.hpp"
#include "cairo_handles.hpp"
#include "kept_picture.hpp"
#include "pace.hpp"
#include "pieces.hpp"
#include "pool.hpp"
#include "prepared.hpp"
#include "span.hpp"

namespace vec::raster {

std::string RasterizerError::display() const {
  switch (kind) {
    case Kind::TooLarge:
      return "target size out of range: " + detail;
    case Kind::BufferTooSmall:
      return "output buffer too small: " + detail;
    case Kind::Malformed:
      return "malformed scene encoding: " + detail;
    case Kind::Cairo:
      return "cairo: " + detail;
    case Kind::OutOfMemory:
      return "out of memory: " + detail;
  }
  return detail;
}

namespace {

// Runs of consecutive draws that are fills or strokes of one colour, at
// any alpha, with nothing between them: decided once over the whole list, so that every
// band composites the same draws together. A run's transmittance covers
// its box: runs that spread wider are drawn draw by draw.
inline constexpr uint64_t MAX_RUN_AREA = uint64_t{1} << 24;

// Found part by part as the decoder hands the draws over: in each part
// its stretches of draws each joining the one before, then those across
// the parts' ends joined, in order.
class RunFinder {
 public:
  void start(size_t parts) {
    n_parts_ = parts;
    if (parts_.size() < parts) parts_.resize(parts);
  }

  void part(const Encoding& enc, const DrawList& list, size_t k, size_t from, size_t to) {
    Part& p = parts_[k];
    p.first = from;
    p.found.clear();
    for (size_t first = from; first < to;) {
      size_t end = first + 1;
      IBox box = list.cmds[first].box;
      for (; end < to && joins(enc, list, end); ++end) grow(box, list.cmds[end].box);
      // A lone draw inside the part makes no run; at its ends it may.
      if (end - first > 1 || first == from || end == to) p.found.push_back({first, end, box});
      first = end;
    }
  }

  void finish(const Encoding& enc, const DrawList& list, std::vector<uint32_t>& run_of,
              std::vector<IBox>& run_box) const {
    run_of.assign(list.cmds.size(), NO_RUN);
    run_box.clear();
    auto close = [&](const Stretch& s) {
      const uint64_t area = uint64_t(s.box.x1 - s.box.x0) * uint64_t(s.box.y1 - s.box.y0);
      if (s.end - s.first > 1 && area <= MAX_RUN_AREA) {
        std::fill(run_of.begin() + static_cast<ptrdiff_t>(s.first),
                  run_of.begin() + static_cast<ptrdiff_t>(s.end),
                  static_cast<uint32_t>(run_box.size()));
        run_box.push_back(s.box);
      }
    };
    std::optional<Stretch> open;
    for (size_t k = 0; k < n_parts_; ++k)
      for (const Stretch& s : parts_[k].found) {
        if (open && s.first == parts_[k].first && joins(enc, list, s.first)) {
          open->end = s.end;
          grow(open->box, s.box);
          continue;
        }
        if (open) close(*open);
        open = s;
      }
    if (open) close(*open);
  }

  // Whether draw i goes on with the run of the one before it.
  static bool joins(const Encoding& enc, const DrawList& list, size_t i) {
    if (i == 0) return false;
    const DrawCmd& a = list.cmds[i - 1];
    const DrawCmd& b = list.cmds[i];
    if (!solid(a) || !solid(b)) return false;
    const uint32_t* x = &enc.draw_data[a.draw_data];
    const uint32_t* y = &enc.draw_data[b.draw_data];
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
  }

 private:
  struct Stretch {
    size_t first, end;
    IBox box;
  };
  struct alignas(64) Part {
    size_t first = 0;
    std::vector<Stretch> found;
  };

  // Draws of one colour, whatever their alpha, give the same words.
  static bool solid(const DrawCmd& c) { return (c.tag & 0xff) == draw_tag::COLOR && outlined(c); }
  static void grow(IBox& box, const IBox& b) {
    box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
           std::max(box.y1, b.y1)};
  }

  std::vector<Part> parts_;
  size_t n_parts_ = 0;
};

// What the open layers of all pieces painted at once may hold together:
// about the target's own size, or the decoded draws' where they are more
// (a million nested clips hold about 110 MB in a row of 512 pixels, in
// the rings of the clips' edges crossing it). A piece whose layers come to
// hold more is drawn again as shorter ones, and a strip of one row as
// narrower ones where its band allows (see columns_free). Kept small, what
// they hold stays in cache and its room is used again.
size_t layer_bytes(uint32_t width, uint32_t height, size_t draws) {
  constexpr size_t AT_LEAST = size_t{16} << 20;
  return std::max({AT_LEAST, size_t{4} * width * height, draws * sizeof(DrawCmd)});
}

// The most pixels across that the boxes of groups open together cover: a
// row of a band holds that much of the groups' pixels at most.
size_t widest_groups(const DrawList& list) {
  std::vector<uint32_t> open;
  size_t across = 0, widest = 1;
  for (const DrawCmd& c : list.cmds) {
    const uint32_t kind = c.tag & 0xff;
    if (kind == draw_tag::BEGIN_CLIP) {
      const auto w = c.clip_only || c.box.empty() ? 0u : static_cast<uint32_t>(c.box.x1 - c.box.x0);
      open.push_back(w);
      across += w;
      widest = std::max(widest, across);
    } else if (kind == draw_tag::END_CLIP && !open.empty()) {
      across -= open.back();
      open.pop_back();
    }
  }
  return widest;
}

// The rows of the bands the threads take in turn (one band, drawing alone).
uint32_t piece_rows_for(uint32_t height, unsigned threads) {
  constexpr unsigned PER_THREAD = 2;
  if (threads <= 1) return height;
  return std::max<uint32_t>(32, (height + threads * PER_THREAD - 1) / (threads * PER_THREAD));
}

// Bands: one per thread would leave threads idle where the scene is
// sparse, so there are two per thread, taken in turn, costly bands cut
// into columns and the last pieces into halves (see cut_pieces). Each band
// sets up again every segment that crosses into it, so there are no more,
// and none is under 32 rows.
// Every band lists each draw that meets it: where draws that span the
// target are many (a deep nest of layers), thin bands would multiply the
// draws' own size, and with the threads. The bands are then made taller,
// down to lists of a few bands a draw, and cut into pieces of the rows
// they would have had (see cut_rows), so that the threads keep as many.
// Every open group holds pixels over its box within the band: deep
// nesting of groups gets thinner bands, so that a band's groups together
// stay within about 64 full bands of 16 rows, or, where that is less, what
// the open layers of pieces painted at once may hold (see layer_bytes)
// over the widest the boxes of groups open together come to. Layers that
// only clip hold only their clips' edges (see ClipState) and do not count.
// FIXME: nested groups that span the target still thin the bands to a row
// (8,000 of them on 512 x 512 hold 8 MB a row); each group then costs a
// group and a clip in every row it meets, and a draw is listed in every
// row it spans: 10^6 such groups run out of memory.
uint32_t band_height_for(uint32_t width, uint32_t height, unsigned threads, const DrawList& list) {
  uint32_t band_h = piece_rows_for(height, threads);
  constexpr size_t LAYER_ROWS = 64 * 16;
  const size_t depth = list.max_group_depth;
  if (depth * band_h > LAYER_ROWS) {
    const size_t share = layer_bytes(width, height, list.cmds.size()) / threads;
    const size_t rows = std::max(LAYER_ROWS / depth, share / (4 * widest_groups(list)));
    return static_cast<uint32_t>(std::clamp<size_t>(rows, 1, band_h));
  }
  // How many entries the bands' lists would have, bands `h` rows high.
  auto entries = [&](uint32_t h) {
    size_t n = 0;
    for (const DrawCmd& c : list.cmds)
      if (!c.box.empty())
        n += static_cast<size_t>(c.box.y1 - 1) / h - static_cast<size_t>(c.box.y0) / h + 1;
    return n;
  };
  constexpr size_t AT_LEAST = size_t{1} << 18, PER_DRAW = 2;
  const size_t allowed = std::max(AT_LEAST, PER_DRAW * list.cmds.size());
  const size_t n_bands = (height + band_h - 1) / band_h;
  if (list.cmds.size() * n_bands > allowed)
    while (band_h < height && entries(band_h) > allowed) band_h = std::min(height, band_h * 2);
  return band_h;
}

// Cuts pieces taller than `rows` into strips of `rows` from their tops,
// where bands were made taller than the threads would have them: a strip
// replays the draws of its band that meet it, and its rows are those of
// the band it would have had.
void cut_rows(std::vector<Piece>& pieces, int rows) {
  std::vector<Piece> strips;
  for (const Piece& p : pieces) {
    const int n = (p.box.y1 - p.box.y0 + rows - 1) / rows;
    for (int y = p.box.y0; y < p.box.y1; y += rows)
      strips.push_back({p.band,
                        {p.box.x0, y, p.box.x1, std::min(p.box.y1, y + rows)},
                        p.cost / static_cast<uint64_t>(n)});
  }
  // Costly pieces still go first.
  std::stable_sort(strips.begin(), strips.end(),
                   [](const Piece& a, const Piece& b) { return a.cost > b.cost; });
  pieces = std::move(strips);
}

// Whether the pixels of a piece do not depend on which columns of its
// band it covers: every draw in it is composited pixel by pixel, and every
// layer only clips, drawn onto its backdrop by our own path.
bool columns_free(const Binner& bins, const DrawList& list, const Piece& piece) {
  for (const uint32_t i : bins.band(piece.band, piece.box)) {
    const DrawCmd& c = list.cmds[i];
    const uint32_t kind = c.tag & 0xff;
    if (!c.per_pixel && kind != draw_tag::END_CLIP &&
        !(kind == draw_tag::BEGIN_CLIP && c.clip_only))
      return false;
  }
  return true;
}

// What follows decoding, done as the decoder hands the draws over: the
// runs of one colour and the bins.
class Front final : public DrawParts {
 public:
  Front(const Encoding& enc, uint32_t width, uint32_t height, unsigned threads, RunFinder& runs,
        Binner& bins)
      : enc_(enc), width_(width), height_(height), threads_(threads), runs_(runs), bins_(bins) {}

  void parts(const DrawList& list, size_t n) override {
    runs_.start(n);
    bins_.start(static_cast<int>(width_), static_cast<int>(height_),
                band_height_for(width_, height_, threads_, list), n);
  }
  void part(const DrawList& list, size_t k, size_t first, size_t end) override {
    runs_.part(enc_, list, k, first, end);
    bins_.part(list, k, first, end);
  }

  // Once every draw is handed over: the runs and the bins.
  void finish(DrawList& list, std::vector<uint32_t>& run_of, std::vector<IBox>& run_box) const {
    runs_.finish(enc_, list, run_of, run_box);
    bins_.finish(list);
  }

 private:
  const Encoding& enc_;
  uint32_t width_, height_;
  unsigned threads_;
  RunFinder& runs_;
  Binner& bins_;
};

}  // namespace

struct Rasterizer::Impl {
  unsigned threads;
  Spread spread;
  raster::Pace pace;
  raster::Pool pool;
  raster::FontCache fonts;
  // Converted images, by their blob and everything of the image the
  // conversion reads besides its bytes.
  struct ImageKey {
    uint64_t blob;
    uint32_t width, height;
    ImageFormat format;
    ImageAlphaType alpha_type;
    friend auto operator<=>(const ImageKey&, const ImageKey&) = default;
  };
  struct CachedImage {
    std::optional<raster::ImagePixels> pixels;  // none when the image cannot be drawn
    bool used;
  };
  std::map<ImageKey, CachedImage> images;
  raster::Outlines outlines;
  raster::ColorTables color_tables;
  raster::Prepared prep;  // the last render's, for its storage
  raster::RunFinder runs;
  raster::Binner bins;
  raster::KeptPicture kept;
  std::mutex error_mu;

  Impl(unsigned n, Spread s) : threads(n), spread(s), pool(n - 1) {}

  const raster::ImagePixels* image(const Image& im) {
    const ImageKey key{im.data.id(), im.width, im.height, im.format, im.alpha_type};
    auto it = images.find(key);
    if (it == images.end())
      it = images.emplace(key, CachedImage{raster::convert_image(im), false}).first;
    it->second.used = true;
    return it->second.pixels ? &*it->second.pixels : nullptr;
  }
  void end_render() {
    // Images not drawn this time are let go; they are converted again when they return.
    std::erase_if(images, [](const auto& kv) { return !kv.second.used; });
    for (auto& [id, im] : images) im.used = false;
    fonts.end_render();
    color_tables.end_render();
  }
};

namespace {

// The processors the calling thread may run on: a process confined to a few (by taskset or a
// cgroup's cpuset) that started one worker per processor of the machine would have them take
// turns on those few, each waiting for the others at the end of every job.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    if (const int n = CPU_COUNT(&set); n > 0) return static_cast<unsigned>(n);
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Rasterizer::Rasterizer(unsigned threads, Spread spread) {
  if (threads == 0) threads = usable_processors();
  impl_ = std::make_unique<Impl>(threads, spread);
}

Rasterizer::~Rasterizer() = default;

unsigned Rasterizer::threads() const { return impl_->threads; }

void Rasterizer::mark_image_changed(uint64_t blob_id) {
  std::erase_if(impl_->images, [&](const auto& kv) { return kv.first.blob == blob_id; });
  impl_->kept.image_changed(blob_id);
}

std::expected<void, RasterizerError> Rasterizer::render(const Encoding& enc, uint32_t width,
                                                        uint32_t height, const Color& base,
                                                        std::span<uint8_t> out, PixelOrder order) {
  // Memory refused anywhere in the render, on whichever thread, fails it
  // (the pool hands a worker's failure to this thread) and leaves the
  // rasteriser as ready for the next render as a finished one does.
  try {
    return render_or_throw(enc, width, height, base, out, order);
  } catch (const std::bad_alloc&) {
    impl_->prep.faces.clear();
    impl_->prep.gradients.clear();
    impl_->pool.rest();
    impl_->end_render();
    impl_->kept.drop();
    // The target's size, short enough to need no memory of its own.
    return std::unexpected(RasterizerError{RasterizerError::Kind::OutOfMemory,
                                           std::to_string(width) + "x" + std::to_string(height)});
  }
}

std::expected<void, RasterizerError> Rasterizer::render_or_throw(const Encoding& enc,
                                                                 uint32_t width, uint32_t height,
                                                                 const Color& base,
                                                                 std::span<uint8_t> out,
                                                                 PixelOrder order) {
  using raster::IBox;
  if (width == 0 || height == 0 || width > MAX_TARGET_SIDE || height > MAX_TARGET_SIDE)
    return std::unexpected(RasterizerError{RasterizerError::Kind::TooLarge,
                                           std::to_string(width) + "x" + std::to_string(height)});
  const size_t stride = size_t{width} * 4;
  if (out.size() < stride * height)
    return std::unexpected(
        RasterizerError{RasterizerError::Kind::BufferTooSmall,
                        std::to_string(out.size()) + " < " + std::to_string(stride * height)});
  // Alone, the render is the one a rasteriser of one thread makes, and the workers sleep on.
  const auto start = raster::Pace::Clock::now();
  const bool alone =
      impl_->spread == Spread::ByCost && impl_->pool.workers() > 0 && impl_->pace.alone(start);
  raster::Pool* const pool = alone ? nullptr : &impl_->pool;
  const auto busy_before = impl_->pool.busy(), runs_before = impl_->pool.in_runs();
  // The workers are needed in a moment.
  if (pool) pool->wake_up();
  const unsigned n_threads = alone ? 1 : impl_->threads;
  raster::Front front(enc, width, height, n_threads, impl_->runs, impl_->bins);
  auto list = raster::decode(enc, static_cast<int>(width), static_cast<int>(height), pool,
                             std::move(impl_->prep.list), &front);
  if (!list)
    return std::unexpected(RasterizerError{RasterizerError::Kind::Malformed, list.error()});

  raster::Prepared& prep = impl_->prep;
  prep.enc = &enc;
  prep.target = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  prep.list = std::move(*list);
  prep.images.assign(enc.resources.patches.size(), nullptr);
  prep.faces.assign(enc.resources.glyph_runs.size(), {});
  prep.gradient_slot.assign(prep.list.cmds.size(), -1);
  prep.tables = &impl_->color_tables;

  // The base colour, premultiplied, as the drawing library stores pixels.
  auto q = [](float v) { return static_cast<uint32_t>(raster::unit(v) * 255.0f + 0.5f); };
  const float ba = raster::unit(base.a);
  const uint32_t base_px = q(ba) << 24 | q(raster::unit(base.r) * ba) << 16 |
                           q(raster::unit(base.g) * ba) << 8 | q(raster::unit(base.b) * ba);

  // What the pieces need besides the outlines: the runs of one colour, the
  // resources, the bins and the pieces themselves.
  std::vector<raster::Piece> pieces;
  auto prepare = [&] {
    front.finish(prep.list, prep.run_of, prep.run_box);
    int32_t n_gradients = 0;
    // Only draws with resources have gradients, images or faces to look up.
    for (const uint32_t i : prep.list.resource_draws) {
      if (i == raster::NO_DRAW) continue;
      const raster::DrawCmd& c = prep.list.cmds[i];
      if (c.box.empty()) continue;
      if (c.glyph_run < 0 && raster::gradient_brush(c)) prep.gradient_slot[i] = n_gradients++;
      if (c.image >= 0)
        prep.images[static_cast<size_t>(c.image)] = impl_->image(
            std::get<ImagePatch>(enc.resources.patches[static_cast<size_t>(c.image)]).image);
      if (c.glyph_run >= 0) {
        const GlyphRun& run = enc.resources.glyph_runs[static_cast<size_t>(c.glyph_run)];
        prep.faces[static_cast<size_t>(c.glyph_run)] = impl_->fonts.get(
            run.font, std::span(enc.resources.normalized_coords)
                          .subspan(run.normalized_coords.begin, run.normalized_coords.size()));
      }
    }
    prep.gradient_once = std::make_unique<std::once_flag[]>(static_cast<size_t>(n_gradients));
    prep.gradients.resize(static_cast<size_t>(n_gradients));
    pieces =
        raster::cut_pieces(prep.list, static_cast<int>(width), static_cast<int>(height), n_threads);
    if (const uint32_t rows = raster::piece_rows_for(height, n_threads);
        prep.list.band_height > rows)
      raster::cut_rows(pieces, static_cast<int>(rows));
  };
  prepare();
  // Where the draws this render shares with the last begin to differ.
  const raster::KeptPicture::Plan plan =
      impl_->kept.plan(enc, prep.list, width, height, base_px, &raster::RunFinder::joins);
  prep.outlines = nullptr;
  if (pieces.size() > 1) {
    impl_->outlines.start(prep.list,
                          [&](const raster::DrawCmd& c) { return raster::shares_outline(enc, c); });
    prep.outlines = &impl_->outlines;
  }

  std::optional<RasterizerError> failure;
  // Paints `box` of band `band`; false, to be painted again in shorter
  // pieces, when its layers would hold more than `held`.
  auto paint = [&](size_t band, const IBox& box, size_t held) {
    const auto x0 = static_cast<size_t>(box.x0), y0 = static_cast<size_t>(box.y0);
    const auto w = static_cast<size_t>(box.x1 - box.x0), h = static_cast<size_t>(box.y1 - box.y0);
    uint8_t* const corner = out.data() + stride * y0 + x0 * 4;
    thread_local std::vector<uint32_t> listed;
    const raster::Binner::Draws draws = impl_->bins.band(band, box).listed(listed);
    const std::optional<uint32_t> cover = raster::opaque_cover(draws, prep, box);
    // The piece starts at its cover, or from the kept pixels of the draws
    // before the cut, or else keeps them once it has drawn them.
    uint32_t first = cover.value_or(0);
    const auto cut = static_cast<uint32_t>(plan.cut);
    bool keep = false;
    if (cut > 0 && first < cut && !draws.between(first, cut).empty()) {
      if (plan.restore && impl_->kept.restore(box, corner, stride))
        first = cut;
      else
        keep = true;
    }
    if (first == 0 && !cover)
      for (size_t y = 0; y < h; ++y)
        raster::fill_words(reinterpret_cast<uint32_t*>(corner + stride * y), w, base_px);
    cairo_status_t st;
    bool whole = true;
    {
      // The piece's pixels as the drawing library's surface, let go before
      // the bytes are reordered.
      const raster::CairoSurface surface(
          cairo_image_surface_create_for_data(corner, CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                              static_cast<int>(h), static_cast<int>(stride)));
      cairo_surface_set_device_offset(surface.get(), -static_cast<double>(x0),
                                      -static_cast<double>(y0));
      {
        const raster::CairoContext cr(cairo_create(surface.get()));
        if (keep) {
          whole = raster::BandPainter(cr.get(), prep, box).paint(draws.between(first, cut), held);
          cairo_surface_flush(surface.get());
          if (whole) impl_->kept.keep(box, corner, stride);
          first = cut;
        }
        if (whole)
          whole = raster::BandPainter(cr.get(), prep, box)
                      .paint(draws.between(first, UINT32_MAX), held);
        st = cairo_status(cr.get());
      }
      cairo_surface_flush(surface.get());
    }
    if (!whole) return false;
    if (st != CAIRO_STATUS_SUCCESS) {
      std::lock_guard lock(impl_->error_mu);
      if (!failure)
        failure = RasterizerError{RasterizerError::Kind::Cairo, cairo_status_to_string(st)};
    }
    if (order == PixelOrder::Bgra) return true;
    // Native 0xAARRGGBB words to R, G, B, A bytes.
    const raster::SpanKernels& k = raster::span_kernels();
    if (w == width)
      k.to_rgba(corner, w * h);
    else
      for (size_t y = 0; y < h; ++y) k.to_rgba(corner + stride * y, w);
    return true;
  };
  // What each piece's open layers may hold, the pieces painted at once
  // sharing the render's allowance.
  // FIXME: a deep nest of clips still holds more with the threads: 10^6
  // of them on 512 x 512 add about 27 MiB a thread past the first (the
  // render peaks at 550 MiB on one thread, 742 MiB on eight). Each thread's
  // stack of open layers is 5 MB of it; a piece may hold up to its share
  // of this allowance in its clips' changes (24 MB there) and keeps where
  // each layer's changes begin (8 bytes a layer that recorded any).
  const size_t held = layer_bytes(width, height, prep.list.cmds.size()) /
                      std::max<size_t>(1, std::min<size_t>(n_threads, pieces.size()));
  // The strip height and, for strips of one row, the width the last piece
  // drawn again came down to: later pieces start there rather than be
  // drawn again as often.
  std::atomic<int> fitting_rows{INT_MAX}, fitting_columns{INT_MAX};
  auto narrow = [](std::atomic<int>& fitting, int to) {
    int seen = fitting.load(std::memory_order_relaxed);
    while (to < seen && !fitting.compare_exchange_weak(seen, to))
      ;
  };
  // A strip of one row whose layers still hold too much is drawn in
  // pieces of fewer columns, where its band allows (see columns_free), and
  // otherwise holds what it must.
  auto paint_row = [&](const raster::Piece& piece, const IBox& row, bool free_columns) {
    constexpr int MIN_COLUMNS = 16;
    if (!free_columns) {
      paint(piece.band, row, SIZE_MAX);
      return;
    }
    int columns = std::min(row.x1 - row.x0, fitting_columns.load(std::memory_order_relaxed));
    for (int left = row.x0; left < row.x1;) {
      const IBox box{left, row.y0, std::min(row.x1, left + columns), row.y1};
      const bool narrowest = box.x1 - box.x0 < 2 * MIN_COLUMNS;
      if (!paint(piece.band, box, narrowest ? SIZE_MAX : held)) {
        columns = std::max(MIN_COLUMNS, (box.x1 - box.x0) / 2 / MIN_COLUMNS * MIN_COLUMNS);
        narrow(fitting_columns, columns);
        continue;
      }
      left = box.x1;
    }
  };
  std::function<void(size_t)> task = [&](size_t index) {
    const raster::Piece& piece = pieces[index];
    std::optional<bool> free_columns;
    // The piece in strips of `rows`, as many as its layers allow: a strip
    // whose layers would hold too much is drawn again as two.
    int rows = std::min(piece.box.y1 - piece.box.y0, fitting_rows.load(std::memory_order_relaxed));
    for (int top = piece.box.y0; top < piece.box.y1;) {
      const IBox box{piece.box.x0, top, piece.box.x1, std::min(piece.box.y1, top + rows)};
      if (rows == 1) {
        if (!free_columns) free_columns = raster::columns_free(impl_->bins, prep.list, piece);
        paint_row(piece, box, *free_columns);
      } else if (!paint(piece.band, box, held)) {
        rows = std::max(1, (box.y1 - box.y0) / 2);
        narrow(fitting_rows, rows);
        continue;
      }
      top = box.y1;
    }
  };
  // A worker out of pieces has nothing to watch for until the next render.
  if (pool)
    pool->run_last(pieces.size(), task);
  else
    for (size_t i = 0; i < pieces.size(); ++i) task(i);
  // What holds on to this render's faces and gradients goes (the gradients
  // point into colour tables that end_render may let go); the room stays.
  prep.faces.clear();
  prep.gradients.clear();
  if (pool) pool->rest();
  impl_->end_render();
  // The work: the caller's time outside the jobs, and every thread's on their tasks.
  const auto end = raster::Pace::Clock::now();
  impl_->pace.finished(end, (end - start) - (impl_->pool.in_runs() - runs_before) +
                                (impl_->pool.busy() - busy_before));
  impl_->kept.finish(enc, !failure);
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace vec::raster
