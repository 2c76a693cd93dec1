/*
 * Presents CPU-drawn frames to an X11 window by filling one of two System V shared-memory segments
 * attached to the server, then sending it with a MIT-SHM PutImage on a private XCB connection.
 * acquire hands out the image not presented last. present marks it busy until the server's
 * completion event arrives, and wait or ready check that flag. Every event read goes through
 * tratar, which also tracks mapping, visibility, exposures and loss. A size change waits for both
 * images, frees them and allocates new ones; once perdido_ is set it is never cleared.
 */
#include "gpu-window/x11_shm.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace gpu {
namespace {

// Owns a reply that XCB allocated with malloc and frees it on scope exit; it is not copyable, so
// the reply is freed once.
template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Whether `visual` at `depth` stores a pixel as one little-endian 32-bit word 0xXXRRGGBB.
bool bgrx(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth) {
  // bits32 keeps the answer for the last pixmap format listed at that depth. The image byte order
  // must also be LSB first, so 0xXXRRGGBB lies in memory as B, G, R, X.
  bool bits32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) bits32 = f.data->bits_per_pixel == 32;
  if (!bits32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  // The visual is looked up under that depth on every screen. Only a true- or direct-colour visual
  // with exactly these masks passes, and a visual that is not found fails.
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != depth) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                  v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                 v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                 v.data->blue_mask == 0xff;
    }
  return false;
}

class XShmPresenter final : public HostPresenter {
 public:
  ~XShmPresenter() override {
    // abrir's failure paths also reach here with c_ already set, so the connection is closed
    // whenever the presenter is dropped.
    if (!c_) return;
    // The server may still read an image; its memory goes only after it is done.
    for (auto& b : images_) (void)esperar(b);
    liberar();
    if (gc_) xcb_free_gc(c_, gc_);
    xcb_disconnect(c_);
  }

  static std::unique_ptr<HostPresenter> abrir(const char* display, std::uint32_t window) {
    // The constructor is private, so std::make_unique cannot be used here.
    auto p = std::unique_ptr<XShmPresenter>(new XShmPresenter);
    p->c_ = xcb_connect(display, nullptr);
    // xcb_connect returns a connection object even on failure, so its error state is checked
    // rather than a null pointer.
    if (xcb_connection_has_error(p->c_)) return nullptr;
    p->window_ = window;
    if (!p->iniciar()) return nullptr;
    return p;
  }

  std::expected<Image, Failure> acquire(std::uint32_t width, std::uint32_t height) override {
    // Pending events are read first, so a lost or hidden window is seen before any image is handed
    // out.
    if (!leer_eventos()) return std::unexpected(Failure::Lost);
    if (!mapped_ || obscured_) return std::unexpected(Failure::Hidden);
    // PutImage carries sizes as 16-bit values, so sizes above 0xffff are refused, as are zero
    // sizes.
    if (width == 0 || height == 0 || width > 0xffff || height > 0xffff)
      return std::unexpected(Failure::Lost);
    // The server may still be reading either image, so both are waited for before their memory is
    // freed and reallocated. If an allocation fails, both are freed and the size stays 0, so the
    // next call tries again.
    if (width != width_ || height != height_) {
      for (auto& b : images_)
        if (!esperar(b)) return std::unexpected(Failure::Lost);
      liberar();
      width_ = width;
      height_ = height;
      for (auto& b : images_)
        if (!reservar(b)) {
          liberar();
          return std::unexpected(Failure::Lost);
        }
    }
    // last_ starts at 1, so the images go 0, 1, 0, … as each is presented; rows are width_ * 4
    // bytes apart.
    const std::uint32_t i = 1 - last_;
    return Image{images_[i].pixels, width_, height_, width_ * 4, i};
  }

  bool ready(const Image& image) override {
    (void)leer_eventos();
    // Does not block: events are polled once. The image counts as ready once its completion has
    // arrived or an error event has cleared every busy flag.
    return !images_[image.index].busy;
  }

  std::expected<void, Failure> wait(const Image& image) override {
    if (!esperar(images_[image.index])) return std::unexpected(Failure::Lost);
    return {};
  }

  std::expected<void, Failure> present(const Image& image) override {
    Buffer& b = images_[image.index];
    // An image handed out before the last size change, or one whose memory was freed, is refused.
    if (!b.pixels || image.width != width_ || image.height != height_)
      return std::unexpected(Failure::Lost);
    // send_event is 1, so the server sends a completion event once it has finished reading the
    // segment; the offset into the segment is 0.
    xcb_shm_put_image(c_, window_, gc_, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_), 0, 0, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_), 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP,
                      1, b.seg, 0);
    if (xcb_flush(c_) <= 0) return std::unexpected(Failure::Lost);
    // busy is set only after a successful flush. tratar clears it on the matching completion or on
    // any error.
    b.busy = true;
    last_ = image.index;
    return {};
  }

  bool take_damage() override {
    (void)leer_eventos();
    // Exposure and re-mapping set damage_; each burst is reported once, because reading it clears
    // it.
    const bool d = damage_;
    damage_ = false;
    return d;
  }

 private:
  struct Buffer {
    int shmid = -1;
    std::uint8_t* pixels = nullptr;
    xcb_shm_seg_t seg = 0;
    bool busy = false;  // put, and its completion not yet seen
  };

  XShmPresenter() = default;

  bool iniciar() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    // Completion events carry a code assigned per connection: the extension's first event number
    // plus XCB_SHM_COMPLETION.
    completion_ = static_cast<std::uint8_t>(ext->first_event + XCB_SHM_COMPLETION);
    // The version query only confirms that the extension answers; its contents are not used.
    Reply<xcb_shm_query_version_reply_t> v(
        xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
    if (!v) return false;
    // Masks are per client: these do not disturb the window's owner. Selected before the map
    // state is read, so that a map in between still reaches us.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE |
                               XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr));
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
    // The window's visual and depth must store pixels as 32-bit B G R X, or no presenter is made.
    if (!a || !g || !bgrx(xcb_get_setup(c_), a->visual, g->depth)) return false;
    depth_ = g->depth;
    mapped_ = a->map_state == XCB_MAP_STATE_VIEWABLE;
    // Graphics exposures are turned off, so each PutImage does not produce a NoExposure event.
    gc_ = xcb_generate_id(c_);
    const std::uint32_t no_exposures = 0;
    xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    // A tiny segment proves that the server can attach our memory (it cannot from another host).
    width_ = height_ = 1;
    for (auto& b : images_)
      if (!reservar(b)) return false;
    return true;
  }

  bool reservar(Buffer& b) {
    // The product is computed in size_t because 65535 * 65535 * 4 would overflow 32 bits.
    const std::size_t bytes = std::size_t{width_} * height_ * 4;
    b.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (b.shmid < 0) return false;
    // shmat signals failure with (void*)-1; the segment is then marked for removal so it does not
    // linger.
    void* at = shmat(b.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(b.shmid, IPC_RMID, nullptr);
      b.shmid = -1;
      return false;
    }
    b.pixels = static_cast<std::uint8_t*>(at);
    b.seg = xcb_generate_id(c_);
    // Checking the attach forces a round trip, so the server has attached before IPC_RMID runs.
    // The final 1 makes the server's attachment read-only.
    xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_checked(c_, b.seg, b.shmid, 1));
    // Once both sides are attached, the segment goes away with its last user, even if we crash.
    shmctl(b.shmid, IPC_RMID, nullptr);
    if (e) {
      std::free(e);
      shmdt(b.pixels);
      // Resetting shmid, pixels, seg and busy makes the buffer read as empty to liberar and
      // present.
      b = Buffer{};
      return false;
    }
    return true;
  }

  void liberar() {
    for (auto& b : images_) {
      if (!b.pixels) continue;
      // Detach requests are flushed once after the loop. Zeroing the size makes the next acquire
      // allocate again.
      xcb_shm_detach(c_, b.seg);
      shmdt(b.pixels);
      b = Buffer{};
    }
    xcb_flush(c_);
    width_ = height_ = 0;
  }

  void tratar(xcb_generic_event_t* ev) {
    // The top bit marks events sent by another client; masking it off lets those match as well.
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == 0) {
      // An error on one of our requests: the window is gone or the server refused the image, whose
      // completion then never comes.
      perdido_ = true;
      for (auto& b : images_) b.busy = false;
    } else if (type == completion_) {
      const auto* c = reinterpret_cast<xcb_shm_completion_event_t*>(ev);
      // Only the buffer whose segment id matches is released, so the two images complete
      // independently.
      for (auto& b : images_)
        if (b.pixels && b.seg == c->shmseg) b.busy = false;
    } else if (type == XCB_EXPOSE) {
      damage_ = true;
    } else if (type == XCB_MAP_NOTIFY) {
      mapped_ = true;
      damage_ = true;
    } else if (type == XCB_UNMAP_NOTIFY) {
      mapped_ = false;
    } else if (type == XCB_VISIBILITY_NOTIFY) {
      // A partially obscured window still counts as visible; only a fully obscured one hides it.
      obscured_ = reinterpret_cast<xcb_visibility_notify_event_t*>(ev)->state ==
                  XCB_VISIBILITY_FULLY_OBSCURED;
    } else if (type == XCB_DESTROY_NOTIFY) {
      perdido_ = true;
    }
    std::free(ev);
  }

  bool leer_eventos() {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) tratar(ev);
    return !perdido_ && !xcb_connection_has_error(c_);
  }

  bool esperar(Buffer& b) {
    while (b.busy && !perdido_) {
      // Blocks for the next event. A null event means the connection is broken, which counts as
      // loss.
      xcb_generic_event_t* ev = xcb_wait_for_event(c_);
      if (!ev) {
        b.busy = false;
        perdido_ = true;
        return false;
      }
      tratar(ev);
    }
    return !perdido_;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint8_t depth_ = 24;
  // Event code of MIT-SHM completions on this connection, set by iniciar.
  std::uint8_t completion_ = 0;
  std::array<Buffer, 2> images_{};
  std::uint32_t width_ = 0, height_ = 0;
  // Index of the last presented image; acquire returns the other one.
  std::uint32_t last_ = 1;
  // iniciar sets mapped_ from the window's real map state; perdido_ is never reset.
  bool mapped_ = true, obscured_ = false, damage_ = false, perdido_ = false;
};

}  // namespace

std::unique_ptr<HostPresenter> x11_shm_presenter(const char* display, std::uint32_t window) {
  return XShmPresenter::abrir(display, window);
}

}  // namespace gpu
