// The declarative view tree an application returns: text, layout,
// decoration, effects and input handlers, rebuilt from the model on every
// full frame and consumed by mounting.
//
// The toolkit is generic over the application's message type `Msg`. The
// properties most nodes use sit inline in `View`; the rarely used ones live in
// a separately allocated `ViewRare`, created on first use, so that a plain
// node carries no handler slots or effects at all. The text and the
// semantics, large records most nodes lack, are allocated on first use too.
//
// Builders consume the view and hand it back, so trees are written as
// chained expressions:
//
//   View<Msg>().text("hola", 14, blanco).background(gris).on_click(Msg::Ok)
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/style.hpp"
#include "quorvel-compositor/callback.hpp"
#include "quorvel-compositor/registros.hpp"
#include "quorvel-text/typesetter.hpp"
#include "vector/brush.hpp"
#include "vector/geometry.hpp"

namespace vec {
class Scene;
}
namespace gpu {
class Device;
class Queue;
class CommandEncoder;
class TextureView;
}  // namespace gpu

namespace quorvel_compositor {

using Color = vec::Color;
using Length = layout::Length;

inline constexpr Length px(float v) { return Length::px(v); }
// Percentage points: pct(50) is 50%.
inline constexpr Length pct(float p) { return Length::percent(p); }
inline constexpr Length automatic() { return Length::automatic(); }

// A node's laid-out rectangle as handed to custom painters: absolute layout
// coordinates, no transform or pass origin applied.
struct PaintRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

enum class DragPhase : uint8_t { Move, End };
enum class GesturePhase : uint8_t { Started, Moved, Ended, Cancelled };

// Eases a progress in 0..1.
using Easing = float (*)(float);

// 1 − (1 − t)³ with t limited to 0..1 (NaN counts as 0).
inline float ease_out_cubic(float t) {
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const float u = 1 - t;
  return 1 - u * u * u;
}

using Duration = std::chrono::nanoseconds;

// Implicit transitions and the exit animation of a keyed node.
struct AnimSpec {
  uint64_t key = 0;
  Duration duration{};
  Easing easing = ease_out_cubic;
  bool enter = false;
  std::optional<vec::Affine> enter_transform;
  bool crossfade = false;
  // Identity of the node's content; a different token means new content.
  // Held shared so that an address is never reused while it is compared.
  std::shared_ptr<const void> content_token;
  bool exit = false;
  std::optional<vec::Affine> exit_transform;
  bool fade_on_change = false;
  bool ghost_under = false;
  bool ghost_hold = false;
};

// Animated changes of the view's fixed width and height.
struct SizeAnimSpec {
  uint64_t key = 0;
  Easing easing = ease_out_cubic;
  std::optional<Duration> duration;
};

// Shared-element transition; a hero only when the duration is present.
struct HeroSpec {
  uint64_t key = 0;
  Easing easing = ease_out_cubic;
  std::optional<Duration> duration;
};

// Press ripple; enabled only when the duration is present.
struct RippleSpec {
  Color color;
  uint64_t key = 0;
  std::optional<Duration> duration;
};

struct BoxShadow {
  Color color;
  double blur = 0;  // standard deviation
  double offset_x = 0, offset_y = 0;
  double spread = 0;
};

struct Border {
  Color color;
  double width = 0;
};

struct ExtraMask {
  vec::Image image;
  MaskCompose compose = MaskCompose::Add;
};

struct TransformOrigin {
  double offset_x = 0, offset_y = 0;          // pixels
  double fraction_x = 0.5, fraction_y = 0.5;  // of the box size
};

// An ellipse clip: centre as (x pixels, x percent, y pixels, y percent);
// each radius as (pixels, percent of width, percent of height, percent of
// diagonal / √2) with a mode: 0 that length, 1 closest side, 2 farthest side,
// 3 closest side on its axis, other farthest side on its axis.
struct ClipEllipse {
  std::array<float, 4> center{};
  std::array<float, 4> radius_x{};
  uint8_t mode_x = 0;
  std::array<float, 4> radius_y{};
  uint8_t mode_y = 0;
};

// A polygon clip: each point (x pixels, x percent, y pixels, y percent).
struct ClipPolygon {
  std::vector<std::array<float, 4>> points;
  uint8_t fill_rule = 0;  // 0 non-zero, 1 even-odd
};

// A clip in SVG path syntax, relative to the clip box's origin.
struct ClipPath {
  std::string path;
  uint8_t fill_rule = 0;  // 0 non-zero, 1 even-odd
};

// Sticky offsets inside the nearest clipping ancestor.
struct StickyOffsets {
  std::optional<float> top, right, bottom, left;
};

// Per-corner radii: top-left, top-right, bottom-right, bottom-left.
using CornerRadii = std::array<double, 4>;

// Colour of a byte range of a text drawn with coloured runs.
using TextRun = quorvel_text::BrushRun;

// A view's text with its style.
struct TextSpec {
  std::optional<uint64_t> max_lines;
  std::string text;
  std::string features;
  std::string variations;
  std::optional<std::string> family;
  // A text with runs is drawn without width limit and is not measured.
  std::optional<std::vector<TextRun>> runs;
  std::optional<std::vector<quorvel_text::TextSpan>> spans;
  Color color;
  float size = 16;
  float weight = 400;
  float line_height = 1.2f;
  float letter_spacing = 0;
  float word_spacing = 0;
  float width = 100;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  // 0 start, 1 centre, 2 end, 3 justify.
  uint8_t align = 1;
};

// An optional record in an allocation of its own, made when first asked
// for: what holds one that was never made holds a null pointer. It reads as
// the std::optional it keeps; copies copy the record.
template <class T>
class BoxedOptional {
 public:
  BoxedOptional() = default;
  BoxedOptional(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional(const BoxedOptional& o)
      : p_(o.p_ ? std::make_unique<std::optional<T>>(*o.p_) : nullptr) {}
  BoxedOptional& operator=(const BoxedOptional& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<std::optional<T>>(*o.p_) : nullptr;
    return *this;
  }

  // The optional itself, made empty when there is none.
  std::optional<T>& make() {
    if (!p_) p_ = std::make_unique<std::optional<T>>();
    return *p_;
  }
  // The optional, or an empty one when none was made.
  const std::optional<T>& get() const { return p_ ? *p_ : none(); }
  operator const std::optional<T>&() const { return get(); }  // NOLINT: reads as the optional

  bool has_value() const { return p_ && p_->has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return **p_; }
  const T& operator*() const { return **p_; }
  T* operator->() { return &**p_; }
  const T* operator->() const { return &**p_; }
  template <class... A>
  T& emplace(A&&... a) {
    return make().emplace(std::forward<A>(a)...);
  }
  void reset() { p_.reset(); }
  // Hands the record over and leaves none; an empty record is dropped.
  BoxedOptional take() noexcept {
    BoxedOptional out;
    if (has_value()) out.p_ = std::move(p_);
    p_.reset();
    return out;
  }

 private:
  static const std::optional<T>& none() {
    static const std::optional<T> NONE;
    return NONE;
  }
  std::unique_ptr<std::optional<T>> p_;
};

// Cursor codes: 0 default, 1 pointer, 2 text, 3 crosshair, 4 move, 5 grab,
// 6 grabbing, 7 not-allowed, 8 copy, 9 no-drop, 10 wait, 11 progress, 12 help,
// 13 col-resize, 14 row-resize, 15 ew-resize, 16 ns-resize, 17 nesw-resize,
// 18 nwse-resize, 19 zoom-in, 20 zoom-out; 21 means none.
inline constexpr uint8_t CURSOR_NONE = 21;

template <class Msg>
class View;

// What a scroll-rest handler gives back: its message and the part of the
// delta it did not take.
template <class Msg>
struct ScrollRest {
  std::optional<Msg> msg;
  float rest_x = 0, rest_y = 0;
};

using PaintCallback =
    SharedCallback<void(vec::Scene&, quorvel_text::Typesetter&, const PaintRect&)>;
// Draws into the over-layer scene; the rectangle is moved by minus the pass origin.
using OverPainter = PaintCallback;
// Records GPU work into the frame's encoder: device, queue, encoder, target
// view, the node's rectangle in window coordinates, target width and height.
using GpuPainter =
    SharedCallback<void(gpu::Device&, gpu::Queue&, gpu::CommandEncoder&, const gpu::TextureView&,
                        const PaintRect&, uint32_t, uint32_t)>;

// x, y, width, height.
template <class Msg>
using PointHandler = SharedCallback<std::optional<Msg>(float, float, float, float)>;
// Phase, pointer delta x, y.
template <class Msg>
using DragHandler = SharedCallback<std::optional<Msg>(DragPhase, float, float)>;
// Phase, pointer delta x, y, press point x, y relative to the box.
template <class Msg>
using DragAtHandler = SharedCallback<std::optional<Msg>(DragPhase, float, float, float, float)>;
// Phase, pointer delta x, y, release velocity x, y (zero while moving).
template <class Msg>
using DragVelocityHandler =
    SharedCallback<std::optional<Msg>(DragPhase, float, float, float, float)>;
// The dragged node's drag value.
template <class Msg>
using DropHandler = SharedCallback<std::optional<Msg>(uint64_t)>;
// Delta x, y.
template <class Msg>
using ScrollHandler = SharedCallback<std::optional<Msg>(float, float)>;
template <class Msg>
using ScrollRestHandler = SharedCallback<ScrollRest<Msg>(float, float)>;
// Phase, scale factor, focal point x, y relative to the box.
template <class Msg>
using ScaleHandler = SharedCallback<std::optional<Msg>(GesturePhase, float, float, float)>;
// Phase, rotation, point x, y relative to the box.
template <class Msg>
using RotateHandler = SharedCallback<std::optional<Msg>(GesturePhase, float, float, float)>;
// The index of the external accessible node the action is aimed at.
template <class Msg>
using ExternalActionHandler = SharedCallback<std::optional<Msg>(uint32_t)>;
// The node's children, built from its laid-out size.
template <class Msg>
using LayoutBuilder = SharedCallback<View<Msg>(Constraints)>;
template <class Msg>
using MemoBuilder = SharedCallback<View<Msg>()>;

// A memoised subtree: rebuilt only when `hash` or its laid-out size changes.
template <class Msg>
struct MemoNode {
  uint64_t key = 0;
  uint64_t hash = 0;
  MemoBuilder<Msg> builder;
};

// The rarely used properties and every handler slot of a view.
template <class Msg>
struct ViewRare {
  // shape
  std::optional<CornerRadii> corner_radii;
  // decoration
  std::optional<BoxShadow> shadow;
  std::optional<Border> border;
  std::optional<vec::Gradient> gradient;
  bool gradient_absolute = false;
  std::optional<Color> drop_background;
  std::optional<vec::Image> image;
  uint8_t image_fit = 4;  // 0 contain, 1 cover, 2 stretch, 3 natural; other: contain
  // effects
  std::vector<FilterOp> filters;
  std::optional<float> blur;
  std::optional<vec::BlendMode> blend;
  std::optional<vec::Image> mask_image;
  std::vector<ExtraMask> masks;
  std::optional<MaskPlacement> mask_placement;
  // clip shape
  std::optional<std::array<float, 4>> clip_box_insets;   // top, right, bottom, left
  std::optional<std::array<float, 4>> clip_rect_insets;  // top, right, bottom, left
  std::optional<ClipEllipse> clip_ellipse;
  std::optional<ClipPolygon> clip_polygon;
  std::optional<ClipPath> clip_path;
  // position and transform
  std::optional<StickyOffsets> sticky;
  std::optional<vec::Affine> transform;
  std::optional<std::array<double, 2>> translate_fraction;
  std::optional<TransformOrigin> transform_origin;
  // identity
  std::optional<uint64_t> focus_key;
  std::optional<uint64_t> selectable;
  std::optional<uint64_t> measure_key;
  std::optional<uint64_t> repaint_boundary;
  std::optional<std::string> alt_text;
  // animation
  std::optional<AnimSpec> animation;
  std::optional<SizeAnimSpec> size_animation;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
  // layout
  std::optional<IntrinsicSize> intrinsic_size;
  LayoutBuilder<Msg> layout_builder;
  std::optional<MemoNode<Msg>> memo;
  // drag and drop
  std::optional<uint64_t> drag_value;
  std::shared_ptr<const CargaArrastre> drag_payload;
  // accessibility
  std::shared_ptr<const ArbolAccesible> external_tree;
  // input
  std::optional<uint8_t> cursor;
  bool defer_single_tap = false;

  // handler slots
  GpuPainter gpu_painter;
  OverPainter over_painter;
  PointHandler<Msg> on_click_at;
  PointHandler<Msg> on_click_screen;
  DragHandler<Msg> on_drag;
  DragAtHandler<Msg> on_drag_at;
  DragVelocityHandler<Msg> on_drag_velocity;
  DropHandler<Msg> on_drop;
  PointHandler<Msg> on_pointer_move_at;
  ScrollHandler<Msg> on_scroll;
  ScrollRestHandler<Msg> on_scroll_rest;
  ScaleHandler<Msg> on_scale;
  RotateHandler<Msg> on_rotate;
  PointHandler<Msg> on_double_tap_at;
  PointHandler<Msg> on_long_press_at;
  PointHandler<Msg> on_right_click_at;
  PointHandler<Msg> on_right_click_global;
  ExternalActionHandler<Msg> on_external_action;

  // message slots
  std::optional<Msg> on_right_click;
  std::optional<Msg> on_middle_click;
  std::optional<Msg> on_pointer_enter;
  std::optional<Msg> on_pointer_leave;
  std::optional<Msg> on_drag_dwell;
  std::optional<Msg> on_double_tap;
  std::optional<Msg> on_long_press;
};

// The style a new view starts with: as wide and as tall as its parent.
inline layout::Style default_view_style() {
  layout::Style s;
  s.size = {pct(100), pct(100)};
  return s;
}

// A view node. Its properties are read through accessors named after them
// (`text()`, `children()`, ...); the builders of the same names with
// arguments consume the view and hand it back changed. Builders marked
// "rare" create the rare part with its defaults first.
template <class Msg>
class View {
 public:
  View() = default;
  View(View&&) noexcept = default;
  // Safe when the view is assigned to itself (`v = std::move(v).text(...)`)
  // or to one of its own descendants: the old contents are released last.
  View& operator=(View&& o) noexcept {
    if (this != &o) {
      View taken(std::move(o));
      swap(taken);
    }
    return *this;
  }
  void swap(View& o) noexcept {
    using std::swap;
    swap(text_, o.text_);
    swap(style_, o.style_);
    swap(children_, o.children_);
    swap(opacity_, o.opacity_);
    swap(semantics_, o.semantics_);
    swap(corner_radius_, o.corner_radius_);
    swap(painter_, o.painter_);
    swap(rare_, o.rare_);
    swap(background_, o.background_);
    swap(hover_background_, o.hover_background_);
    swap(on_click_, o.on_click_);
    swap(over_layer_, o.over_layer_);
    swap(clip_children_, o.clip_children_);
  }
  // Views move through the tree; a copy would duplicate a whole subtree.
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- properties
  // The text and the semantics: asking a view for them to change them makes
  // their (empty) records; asking a const view makes nothing.
  std::optional<TextSpec>& text() & { return text_.make(); }
  const std::optional<TextSpec>& text() const& { return text_.get(); }
  // Moves the text out, leaving none; makes no record for a view without text.
  BoxedOptional<TextSpec> take_text() noexcept { return text_.take(); }
  layout::Style& style() & { return style_; }
  const layout::Style& style() const& { return style_; }
  std::vector<View>& children() & { return children_; }
  const std::vector<View>& children() const& { return children_; }
  std::optional<float>& opacity() & { return opacity_; }
  const std::optional<float>& opacity() const& { return opacity_; }
  std::optional<SemanticsSpec>& semantics() & { return semantics_.make(); }
  const std::optional<SemanticsSpec>& semantics() const& { return semantics_.get(); }
  // Moves the semantics out, leaving none; makes no record for a view without them.
  BoxedOptional<SemanticsSpec> take_semantics() noexcept { return semantics_.take(); }
  double& corner_radius() & { return corner_radius_; }
  double corner_radius() const& { return corner_radius_; }
  PaintCallback& painter() & { return painter_; }
  const PaintCallback& painter() const& { return painter_; }
  std::unique_ptr<ViewRare<Msg>>& rare() & { return rare_; }
  const ViewRare<Msg>* rare() const& { return rare_.get(); }
  std::optional<Color>& background() & { return background_; }
  const std::optional<Color>& background() const& { return background_; }
  std::optional<Color>& hover_background() & { return hover_background_; }
  const std::optional<Color>& hover_background() const& { return hover_background_; }
  std::optional<Msg>& on_click() & { return on_click_; }
  const std::optional<Msg>& on_click() const& { return on_click_; }
  bool& over_layer() & { return over_layer_; }
  bool over_layer() const& { return over_layer_; }
  bool& clip_children() & { return clip_children_; }
  bool clip_children() const& { return clip_children_; }

  // The rare part, created with every default when absent.
  ViewRare<Msg>& raro() & {
    if (!rare_) rare_ = std::make_unique<ViewRare<Msg>>();
    return *rare_;
  }

  // ---- text
  // A fresh text: every field but the text, size and colour at its default.
  View&& text(std::string s, float size, Color color) && {
    std::optional<TextSpec>& t = text();
    t.emplace();
    t->text = std::move(s);
    t->size = size;
    t->color = color;
    return std::move(*this);
  }
  // At most `n` lines (at least 1), the last one ending in an ellipsis. A
  // view without text is returned unchanged.
  View&& ellipsis(uint64_t n) && {
    if (text_) {
      text_->max_lines = n < 1 ? 1 : n;
      text_->ellipsis = true;
    }
    return std::move(*this);
  }
  // `f(TextSpec&)` changes the text's style; a view without text is returned unchanged.
  template <class F>
  View&& text_with(F&& f) && {
    if (text_) f(*text_);
    return std::move(*this);
  }

  // ---- tree
  View&& children(std::vector<View> c) && {
    children_ = std::move(c);
    return std::move(*this);
  }
  View&& child(View c) && {
    children_.push_back(std::move(c));
    return std::move(*this);
  }

  // ---- layout
  // `f(layout::Style&)` changes the layout style.
  template <class F>
  View&& style_with(F&& f) && {
    f(style_);
    return std::move(*this);
  }
  View&& style(layout::Style s) && {
    style_ = std::move(s);
    return std::move(*this);
  }
  View&& size(Length w, Length h) && {
    style_.size = {w, h};
    return std::move(*this);
  }
  View&& min_size(Length w, Length h) && {
    style_.min_size = {w, h};
    return std::move(*this);
  }
  View&& max_size(Length w, Length h) && {
    style_.max_size = {w, h};
    return std::move(*this);
  }
  View&& padding(Length left, Length right, Length top, Length bottom) && {
    style_.padding = {left, right, top, bottom};
    return std::move(*this);
  }
  View&& padding(float left, float right, float top, float bottom) && {
    return std::move(*this).padding(px(left), px(right), px(top), px(bottom));
  }
  View&& margin(Length left, Length right, Length top, Length bottom) && {
    style_.margin = {left, right, top, bottom};
    return std::move(*this);
  }
  View&& gap(Length column, Length row) && {
    style_.gap = {column, row};
    return std::move(*this);
  }
  View&& gap(float column, float row) && { return std::move(*this).gap(px(column), px(row)); }
  View&& flex_grow(float g) && {
    style_.flex_grow = g;
    return std::move(*this);
  }
  View&& flex_shrink(float s) && {
    style_.flex_shrink = s;
    return std::move(*this);
  }
  View&& flex_direction(layout::FlexDirection d) && {
    style_.flex_direction = d;
    return std::move(*this);
  }
  View&& inset(Length left, Length right, Length top, Length bottom) && {
    style_.inset = {left, right, top, bottom};
    return std::move(*this);
  }

  // ---- decoration and effects
  View&& background(Color c) && {
    background_ = c;
    return std::move(*this);
  }
  View&& hover_background(Color c) && {
    hover_background_ = c;
    return std::move(*this);
  }
  View&& corner_radius(double r) && {
    corner_radius_ = r;
    return std::move(*this);
  }
  View&& opacity(float o) && {
    opacity_ = o;
    return std::move(*this);
  }
  View&& semantics(SemanticsSpec s) && {
    semantics() = std::move(s);
    return std::move(*this);
  }
  View&& over_layer(bool on) && {
    over_layer_ = on;
    return std::move(*this);
  }
  View&& clip_children(bool on) && {
    clip_children_ = on;
    return std::move(*this);
  }
  // Rare.
  View&& border(double width, Color c) && {
    raro().border = Border{c, width};
    return std::move(*this);
  }
  // Takes the callable (and what it captured) into a new shared callback,
  // releasing the previous painter.
  template <class F>
  View&& paint_with(F&& f) && {
    painter_ = PaintCallback(std::forward<F>(f));
    return std::move(*this);
  }
  // `f(ViewRare&)` sets rare properties (rare).
  template <class F>
  View&& with_rare(F&& f) && {
    f(raro());
    return std::move(*this);
  }

  // ---- messages
  View&& on_click(Msg m) && {
    on_click_ = std::move(m);
    return std::move(*this);
  }
#define QUORVEL_VIEW_MESSAGE_SLOT(slot) \
  View&& slot(Msg m)&& {                \
    raro().slot = std::move(m);         \
    return std::move(*this);            \
  }
  QUORVEL_VIEW_MESSAGE_SLOT(on_right_click)
  QUORVEL_VIEW_MESSAGE_SLOT(on_middle_click)
  QUORVEL_VIEW_MESSAGE_SLOT(on_pointer_enter)
  QUORVEL_VIEW_MESSAGE_SLOT(on_pointer_leave)
  QUORVEL_VIEW_MESSAGE_SLOT(on_drag_dwell)
  QUORVEL_VIEW_MESSAGE_SLOT(on_double_tap)
  QUORVEL_VIEW_MESSAGE_SLOT(on_long_press)
#undef QUORVEL_VIEW_MESSAGE_SLOT

  // ---- handlers (rare); each takes any callable of the slot's kind.
#define QUORVEL_VIEW_HANDLER_SLOT(slot, Kind) \
  template <class F>                          \
  View&& slot(F&& f)&& {                      \
    raro().slot = Kind(std::forward<F>(f));   \
    return std::move(*this);                  \
  }
  QUORVEL_VIEW_HANDLER_SLOT(gpu_painter, GpuPainter)
  QUORVEL_VIEW_HANDLER_SLOT(over_painter, OverPainter)
  QUORVEL_VIEW_HANDLER_SLOT(on_click_at, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_click_screen, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_drag, DragHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_drag_at, DragAtHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_drag_velocity, DragVelocityHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_drop, DropHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_pointer_move_at, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_scroll, ScrollHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_scroll_rest, ScrollRestHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_scale, ScaleHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_rotate, RotateHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_double_tap_at, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_long_press_at, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_right_click_at, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_right_click_global, PointHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(on_external_action, ExternalActionHandler<Msg>)
  QUORVEL_VIEW_HANDLER_SLOT(layout_builder, LayoutBuilder<Msg>)
#undef QUORVEL_VIEW_HANDLER_SLOT

  // ---- other rare properties
#define QUORVEL_VIEW_RARE_VALUE(slot, T) \
  View&& slot(T v)&& {                   \
    raro().slot = std::move(v);          \
    return std::move(*this);             \
  }
  QUORVEL_VIEW_RARE_VALUE(corner_radii, CornerRadii)
  QUORVEL_VIEW_RARE_VALUE(shadow, BoxShadow)
  QUORVEL_VIEW_RARE_VALUE(gradient, vec::Gradient)
  QUORVEL_VIEW_RARE_VALUE(drop_background, Color)
  QUORVEL_VIEW_RARE_VALUE(image, vec::Image)
  QUORVEL_VIEW_RARE_VALUE(image_fit, uint8_t)
  QUORVEL_VIEW_RARE_VALUE(filters, std::vector<FilterOp>)
  QUORVEL_VIEW_RARE_VALUE(blur, float)
  QUORVEL_VIEW_RARE_VALUE(blend, vec::BlendMode)
  QUORVEL_VIEW_RARE_VALUE(transform, vec::Affine)
  QUORVEL_VIEW_RARE_VALUE(transform_origin, TransformOrigin)
  QUORVEL_VIEW_RARE_VALUE(sticky, StickyOffsets)
  QUORVEL_VIEW_RARE_VALUE(focus_key, uint64_t)
  QUORVEL_VIEW_RARE_VALUE(selectable, uint64_t)
  QUORVEL_VIEW_RARE_VALUE(measure_key, uint64_t)
  QUORVEL_VIEW_RARE_VALUE(repaint_boundary, uint64_t)
  QUORVEL_VIEW_RARE_VALUE(alt_text, std::string)
  QUORVEL_VIEW_RARE_VALUE(animation, AnimSpec)
  QUORVEL_VIEW_RARE_VALUE(size_animation, SizeAnimSpec)
  QUORVEL_VIEW_RARE_VALUE(hero, HeroSpec)
  QUORVEL_VIEW_RARE_VALUE(ripple, RippleSpec)
  QUORVEL_VIEW_RARE_VALUE(intrinsic_size, IntrinsicSize)
  QUORVEL_VIEW_RARE_VALUE(drag_value, uint64_t)
  QUORVEL_VIEW_RARE_VALUE(drag_payload, std::shared_ptr<const CargaArrastre>)
  QUORVEL_VIEW_RARE_VALUE(external_tree, std::shared_ptr<const ArbolAccesible>)
  QUORVEL_VIEW_RARE_VALUE(cursor, uint8_t)
  QUORVEL_VIEW_RARE_VALUE(defer_single_tap, bool)
#undef QUORVEL_VIEW_RARE_VALUE

  // A memoised subtree under `key`, rebuilt by `builder` only when `hash` or
  // the node's laid-out size changes (rare).
  template <class F>
  View&& memo(uint64_t key, uint64_t hash, F&& builder) && {
    raro().memo = MemoNode<Msg>{key, hash, MemoBuilder<Msg>(std::forward<F>(builder))};
    return std::move(*this);
  }

 private:
  // The small fields that every walk over a view tree reads come first; the
  // text and the semantics are records of their own, made when first asked
  // for, so that a view without them is that much smaller to build and walk.
  std::vector<View> children_;
  std::unique_ptr<ViewRare<Msg>> rare_;
  std::optional<float> opacity_;
  double corner_radius_ = 0;
  PaintCallback painter_;
  std::optional<Color> background_;
  std::optional<Color> hover_background_;
  std::optional<Msg> on_click_;
  bool over_layer_ = false;
  bool clip_children_ = false;
  layout::Style style_ = default_view_style();
  BoxedOptional<SemanticsSpec> semantics_;
  BoxedOptional<TextSpec> text_;
};

}  // namespace quorvel_compositor
