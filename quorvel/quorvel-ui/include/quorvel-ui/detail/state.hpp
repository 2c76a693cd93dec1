#pragma once
// What the runtime owns for its primary window (`RuntimeState`) and what the last full frame left
// for the fast path and for hit testing (`RenderCache`). Not part of the application contract: the
// frame, the input handlers and the tests work on it directly.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/adapter.hpp"
#include "input-vocabulary/entrada.hpp"
#include "layout-bridge/computed_layout.hpp"
#include "layout-bridge/layout_tree.hpp"
#include "quorvel-compositor/anim.hpp"
#include "quorvel-compositor/hero.hpp"
#include "quorvel-compositor/render/cache.hpp"
#include "quorvel-compositor/render/hit.hpp"
#include "quorvel-compositor/render/memo.hpp"
#include "quorvel-compositor/render/montaje.hpp"
#include "quorvel-compositor/render/retenido.hpp"
#include "quorvel-compositor/ripple.hpp"
#include "quorvel-compositor/sugerencia.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/surface.hpp"
#include "quorvel-raster/renderer.hpp"
#include "quorvel-text/typesetter.hpp"
#include "quorvel-ui/eventloop/input.hpp"
#include "quorvel-ui/file_drop.hpp"
#include "vector/scene.hpp"
#include "window/event_loop.hpp"

namespace quorvel_ui::detail {

using Clock = window::Clock;

inline constexpr std::string_view TITULO_VENTANA = "tessaro · qerl";
inline constexpr double ANCHO_VENTANA = 1280;
inline constexpr double ALTO_VENTANA = 760;

// The hit index of one laid-out tree, made at its first point query: a tree no query asks about
// costs nothing, and every query after the first passes over the subtrees that miss its point.
// It answers for the one tree and layout it is first asked with, which never change after.
class LazyHitIndex {
 public:
  template <class Msg>
  const quorvel_compositor::hit::HitIndex& of(
      const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes,
      const layout_bridge::ComputedLayout& layout) const {
    if (!index_) index_ = quorvel_compositor::hit::hit_index(nodes, layout);
    return *index_;
  }

 private:
  mutable std::optional<quorvel_compositor::hit::HitIndex> index_;
};

// A mounted tree with its layout and hit index, as the point queries take them.
template <class Msg>
struct HitTree {
  const std::vector<quorvel_compositor::MountedNode<Msg>>& nodes;
  const layout_bridge::ComputedLayout& layout;
  const quorvel_compositor::hit::HitIndex& index;
};

// What the last full frame of the primary window left for the fast path and for hit testing.
// Present means the frame's tree and layout are current for the current model and size.
template <class Msg>
struct OverlayCache {
  std::optional<std::size_t> hover;
  quorvel_compositor::Mounted<Msg> mounted;
  layout_bridge::ComputedLayout layout;
  LazyHitIndex hits;

  HitTree<Msg> tree() const { return {mounted.nodes, layout, hits.of(mounted.nodes, layout)}; }
};

template <class Msg>
struct RenderCache {
  std::optional<std::size_t> drop_target;
  std::optional<OverlayCache<Msg>> overlay;
  quorvel_compositor::Mounted<Msg> mounted;
  layout_bridge::ComputedLayout layout;
  LazyHitIndex hits;

  // The main tree, overlay or not.
  HitTree<Msg> main_tree() const { return {mounted.nodes, layout, hits.of(mounted.nodes, layout)}; }
};

// The over-layer pass's texture, kept across frames while its size holds.
struct OverScratch {
  gpu::Texture texture;
  gpu::TextureView view;
  std::uint32_t width = 0, height = 0;
};

// End-of-frame GPU state: the frame recorded no GPU work, some, or there is no retained frame.
inline constexpr std::uint8_t GPU_NONE = 0;
inline constexpr std::uint8_t GPU_USED = 1;
inline constexpr std::uint8_t GPU_NO_FRAME = 2;

// A software key repeat: when it is due next and the press it repeats.
struct KeyRepeat {
  Clock::time_point deadline;
  window::KeyboardInput event;
};

// A long press waiting for its deadline: the node's handler with the pressed point relative to
// the node's box and the box's size, or the node's fixed message.
template <class Msg>
struct PendingLongPress {
  struct Handler {
    quorvel_compositor::PointHandler<Msg> handler;
    float x = 0, y = 0, width = 0, height = 0;
  };
  std::variant<Handler, std::optional<Msg>> action;
  window::PhysicalPosition press;
  Clock::time_point deadline;
};

// A click whose message waits until the double-tap window has passed.
template <class Msg>
struct PendingClick {
  std::optional<Clock::time_point> deadline;
  window::PhysicalPosition press;
  std::optional<Msg> msg;
  bool released = false;
};

// Everything built for the primary window, released as a whole at suspension and exit.
template <class A>
struct RuntimeState {
  using Model = typename A::Model;
  using Msg = typename A::Msg;

  // window and GPU; the GPU objects are absent only in tests of the logic around them
  std::shared_ptr<window::Window> window;
  std::optional<quorvel_hal::Hal> gpu;
  std::optional<quorvel_hal::WindowSurface> surface;
  std::optional<quorvel_raster::Renderer> renderer;
  std::optional<quorvel_hal::OverlayCompositor> overlay_compositor;
  std::optional<quorvel_hal::BlurCompositor> blur;
  std::optional<quorvel_hal::ColorFilterCompositor> color_filter;
  std::optional<OverScratch> over_scratch;
  vec::Scene scene;
  // The retained scene's fingerprint as the last full frame rasterised it, so that the fast path
  // need not compute it again; none when that frame did not give one.
  std::optional<std::uint64_t> huella_retenida;
  std::optional<std::uint64_t> last_over_fingerprint;
  std::array<std::uint64_t, 6> last_over_streams{};
  std::vector<float> last_over_coords;
  std::uint32_t acquire_failures = 0;
  bool needs_gpu_rebuild = false;

  // text and layout
  std::unique_ptr<quorvel_text::Typesetter> typesetter;
  layout_bridge::LayoutTree layout_tree;
  std::optional<quorvel_compositor::RetainedLayout> retained;

  std::optional<Model> model;

  // frame cache and the end-of-frame flags
  std::optional<RenderCache<Msg>> render_cache;
  std::optional<quorvel_compositor::Mounted<Msg>> prev_mounted;
  std::optional<layout_bridge::ComputedLayout> prev_layout;
  std::pair<std::uint32_t, std::uint32_t> last_frame_size{0, 0};
  bool frame_animating = false;
  bool frame_ripples = false;
  bool frame_overlay = false;
  std::uint8_t frame_gpu_passes = GPU_NO_FRAME;

  // compositor registries
  quorvel_compositor::AnimRegistry anims;
  quorvel_compositor::SizeAnimRegistry size_anims;
  quorvel_compositor::HeroRegistry heroes;
  quorvel_compositor::RippleRegistry ripples;
  quorvel_compositor::RepaintCache repaint_cache;
  quorvel_compositor::MemoRegistry<Msg> memos;
  std::optional<quorvel_compositor::DetectorBoundaries> boundary_detector;

  std::unique_ptr<a11y::Adapter> accesibilidad;

  window::PhysicalPosition cursor;
  quorvel_entrada::Modifiers modifiers;
  std::optional<std::uint64_t> focus;
  std::optional<KeyRepeat> key_repeat;
  bool key_repeat_polled = false;
  bool platform_key_repeat = false;
  std::optional<PendingLongPress<Msg>> long_press;
  std::optional<PendingClick<Msg>> pending_click;
  std::optional<std::pair<float, float>> pending_wheel;
  std::optional<file_drop::Puente> bridge;
  // Pointer and selection state between frames.
  std::optional<std::size_t> hover;
  std::optional<eventloop::input::DragState<Msg>> drag;
  std::optional<eventloop::input::PendingRightClick<Msg>> pending_right_click;
  std::optional<eventloop::input::UltimoToque> last_tap;
  std::optional<eventloop::input::Seleccion> selection;
  bool handed_out = false;
  std::uint8_t cursor_icon = quorvel_compositor::CURSOR_NONE;
  window::Fullscreen fullscreen = window::Fullscreen::None;

  // Discards the last frame's cache, keeping its tree and layout for the next frame to recycle.
  // Never asks for a redraw itself: its callers do.
  void invalidar_render() {
    if (!render_cache) return;
    RenderCache<Msg> cache = std::move(*render_cache);
    render_cache.reset();
    prev_mounted = std::move(cache.mounted);
    prev_layout = std::move(cache.layout);
  }
};

}  // namespace quorvel_ui::detail
