// The small records a view's properties are made of: accessibility
// semantics, filter entries, mask compose and placement, drag payloads, the
// size handed to a layout builder, and the external accessible tree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vector/brush.hpp"

namespace quorvel_compositor {

// Accessible roles; the numbering is shared with external accessible trees.
enum class SemanticRole : uint8_t {
  Button = 0,
  TextInput = 1,
  Heading = 2,
  CheckBox = 3,
  Label = 4,
  Link = 5,
  MenuItem = 6,
  Tab = 7,
  Image = 8,
  Slider = 9,
  Group = 10,
  TabList = 11,
  Toolbar = 12,
  MenuBar = 13,
  Menu = 14,
  List = 15,
  ListItem = 16,
  Tree = 17,
  TreeItem = 18,
  Table = 19,
  Row = 20,
  Cell = 21,
  ColumnHeader = 22,
  ProgressIndicator = 23,
  Alert = 24,
  Status = 25,
  Tooltip = 26,
  Switch = 27,
  Dialog = 28,
  MultilineTextInput = 29,
  Terminal = 30,
  Splitter = 31,
  GenericContainer = 32,
};

using SharedText = std::shared_ptr<const std::string>;

inline SharedText shared_text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The accessibility semantics a view may carry.
struct SemanticsSpec {
  std::optional<bool> checked;   // published as the toggled state
  std::optional<bool> pressed;   // toggled state when `checked` is absent
  std::optional<bool> expanded;  // true expanded, false collapsed
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  bool hidden = false;   // the node and its subtree leave the accessible tree
  bool focused = false;  // asks for accessibility focus when nothing else has it
  SharedText label;
  SharedText description;
  SharedText value;
  SemanticRole role = SemanticRole::GenericContainer;
};

// One entry of a view's filter list. Blur and colour-matrix entries become
// post-effect passes; drop shadows are drawn by the painter.
struct FilterOp {
  struct Blur {
    double std_dev = 0;
  };
  // Four rows of four coefficients and a bias; each output channel is
  // clamp(row · colour + bias, 0, 1).
  struct ColorMatrix {
    std::array<float, 20> m{};
  };
  struct DropShadow {
    vec::Color color;
    double blur = 0;  // standard deviation
    double offset_x = 0, offset_y = 0;
    double spread = 0;
  };

  std::variant<Blur, ColorMatrix, DropShadow> op;

  // 0 blur, 1 colour matrix, 2 drop shadow.
  uint8_t kind() const { return static_cast<uint8_t>(op.index()); }
};

// How an extra mask image combines with the mask built so far.
enum class MaskCompose : uint8_t { Add = 0, Subtract = 1, Intersect = 2, Exclude = 3 };

// Where a mask image is placed, as CSS mask-clip, mask-origin,
// mask-position, mask-size, mask-repeat and mask-mode describe it.
struct MaskPlacement {
  enum class ClipBox : uint8_t { Box = 0, Inset = 1 };
  enum class PositionKind : uint8_t { None = 0, Px = 1, Percent = 2 };
  // Natural, Cover and Contain are whole-size modes, stored in the width kind.
  enum class SizeKind : uint8_t {
    Auto = 0,
    Px = 1,
    Percent = 2,
    Natural = 3,
    Cover = 4,
    Contain = 5
  };

  ClipBox clip_box = ClipBox::Box;
  std::array<float, 4> clip_insets{};                 // top, right, bottom, left
  std::optional<std::array<float, 4>> origin_insets;  // none: the node box
  PositionKind x_kind = PositionKind::None;
  float x = 0;
  PositionKind y_kind = PositionKind::None;
  float y = 0;
  SizeKind width_kind = SizeKind::Auto;
  float width = 0;
  SizeKind height_kind = SizeKind::Auto;
  float height = 0;
  bool repeat_x = false;
  bool repeat_y = false;
  bool alpha = false;  // clear: the mask's luminance is used
};

// What a drag carries, shared between the dragged view and the drag.
struct CargaArrastre {
  std::string texto;                  // label of the dragged item(s)
  uint64_t cantidad = 0;              // number of items
  std::vector<std::string> archivos;  // paths handed to the desktop when dragged out
};

// The laid-out size handed to a layout builder; (0, 0) when the builder's
// node has no layout.
struct Constraints {
  float width = 0;
  float height = 0;
  friend bool operator==(const Constraints&, const Constraints&) = default;
};

// The fixed content size of a leaf.
struct IntrinsicSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const IntrinsicSize&, const IntrinsicSize&) = default;
};

// One node of an accessible tree published for content a view paints itself.
struct NodoAccesible {
  std::vector<uint32_t> hijos;  // indices of the children
  std::optional<std::string> nombre, descripcion, valor;
  std::array<float, 4> rect{};  // x, y, width, height relative to the host's box
  std::optional<SemanticRole> rol;
  bool deshabilitado = false;
  bool solo_lectura = false;
  bool requerido = false;
  bool pulsable = false;
  bool enfocable = false;
  std::optional<bool> marcado, expandido;
};

struct ArbolAccesible {
  std::vector<NodoAccesible> nodos;  // index 0 is the root
  std::optional<uint32_t> foco;
};

}  // namespace quorvel_compositor
