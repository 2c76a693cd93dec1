#pragma once
// The accessibility tree as the toolkit publishes it: nodes with a 64-bit id, a role, texts,
// states, the actions they support, bounds in window pixels and their children's ids. A tree
// update is always complete: every node of the tree, the root and the focused node.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace a11y {

using NodeId = std::uint64_t;

// The roles a node can have, the first 32 in the toolkit's semantic-role order.
enum class Role : std::uint8_t {
  Button,
  TextInput,
  Heading,
  CheckBox,
  Label,
  Link,
  MenuItem,
  Tab,
  Image,
  Slider,
  Group,
  TabList,
  Toolbar,
  MenuBar,
  Menu,
  List,
  ListItem,
  Tree,
  TreeItem,
  Table,
  Row,
  Cell,
  ColumnHeader,
  ProgressIndicator,
  Alert,
  Status,
  Tooltip,
  Switch,
  Dialog,
  MultilineTextInput,
  Terminal,
  Splitter,
  GenericContainer,
  Window,
};

std::string_view name(Role role);

// Actions in their published order; requests name them by this position.
enum class Action : std::uint8_t {
  Click,
  Focus,
  Blur,
  Collapse,
  Expand,
  Increment,
  Decrement,
  ShowContextMenu,
  ScrollIntoView,
  ScrollUp,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
  ScrollToPoint,
  SetScrollOffset,
  SetTextSelection,
  SetValue,
  ReplaceSelectedText,
  ShowTooltip,
  HideTooltip,
};
inline constexpr std::size_t ACTION_COUNT = 20;

std::string_view name(Action action);
// The action at a published position, none past the end.
std::optional<Action> action_at(std::uint32_t position);

// A set of actions.
class Actions {
 public:
  Actions() = default;
  Actions(std::initializer_list<Action> actions) {
    for (Action a : actions) add(a);
  }
  void add(Action a) { bits_ |= bit(a); }
  bool contains(Action a) const { return (bits_ & bit(a)) != 0; }
  bool empty() const { return bits_ == 0; }
  friend bool operator==(const Actions&, const Actions&) = default;

 private:
  static std::uint32_t bit(Action a) { return std::uint32_t{1} << static_cast<unsigned>(a); }
  std::uint32_t bits_ = 0;
};

// Window pixels, (x0, y0) the top-left and (x1, y1) the bottom-right corner.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Node {
  NodeId id = 0;
  Role role = Role::GenericContainer;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<bool> toggled;
  std::optional<bool> expanded;
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  Actions actions;
  std::optional<Rect> bounds;
  std::vector<NodeId> children;
  friend bool operator==(const Node&, const Node&) = default;
};

// Which tree of the window an update describes; the toolkit publishes one.
struct TreeId {
  std::uint64_t value = 0;
  friend bool operator==(const TreeId&, const TreeId&) = default;
};
inline constexpr TreeId ROOT_TREE_ID{0};

struct TreeUpdate {
  std::vector<Node> nodes;
  NodeId root = 0;
  NodeId focus = 0;
  TreeId tree_id = ROOT_TREE_ID;
  friend bool operator==(const TreeUpdate&, const TreeUpdate&) = default;
  // The node with this id, when the update has it.
  const Node* find(NodeId id) const;
};

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// What some actions carry: a value to set, a numeric value, a point to scroll to.
using ActionData = std::variant<std::string, double, Point>;

struct ActionRequest {
  Action action = Action::Click;
  NodeId target = 0;
  std::optional<ActionData> data;
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

}  // namespace a11y
