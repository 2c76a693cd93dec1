// AT-SPI2 over D-Bus. The session bus tells where the accessibility bus is; on that bus the
// application's root object is embedded under the registry's desktop, and every node of the last
// published tree answers as an accessible object at a path made from its id. One thread owns the
// connection: it answers calls from the last published tree, raises the events that tell clients
// what changed since the tree it last announced, and follows which clients are there.
#include "atspi.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace a11y::atspi {
namespace {

using namespace std::string_view_literals;

// Calls made while the adapter is chosen, on the UI thread, give up after this long.
constexpr std::uint64_t CONNECT_TIMEOUT_US = 1'500'000;
// Calls the bridge's own thread makes (embedding, reading the registry's listeners).
constexpr std::uint64_t BRIDGE_TIMEOUT_US = 5'000'000;

// The application's own object; each node answers at PATH_PREFIX followed by its decimal id.
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
constexpr std::string_view PATH_PREFIX = "/org/a11y/atspi/accessible/";
// The reference answered where there is no object, as for a parent that cannot be found.
constexpr const char* NULL_PATH = "/org/a11y/atspi/null";
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";

constexpr const char* IFACE_ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* IFACE_APPLICATION = "org.a11y.atspi.Application";
constexpr const char* IFACE_COMPONENT = "org.a11y.atspi.Component";
constexpr const char* IFACE_ACTION = "org.a11y.atspi.Action";
constexpr const char* IFACE_TEXT = "org.a11y.atspi.Text";
constexpr const char* IFACE_PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr const char* EVENT_OBJECT = "org.a11y.atspi.Event.Object";
constexpr const char* EVENT_FOCUS = "org.a11y.atspi.Event.Focus";
constexpr const char* EVENT_WINDOW = "org.a11y.atspi.Event.Window";

// Error names used in replies, so a client can tell a missing object from a missing method or a
// bad argument.
constexpr const char* ERROR_UNKNOWN_OBJECT = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* ERROR_UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* ERROR_INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* ERROR_NOT_SUPPORTED = "org.freedesktop.DBus.Error.NotSupported";
constexpr const char* ERROR_UNKNOWN_PROPERTY = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* ERROR_READ_ONLY = "org.freedesktop.DBus.Error.PropertyReadOnly";

// AT-SPI role numbers and names; the table in the README says why each was chosen.
struct AtspiRole {
  std::uint32_t number;
  const char* name;
};
// What the application object reports as its role.
constexpr AtspiRole ROLE_APPLICATION{75, "application"};
// Indexed by Role's value, so the rows must stay in Role's order; TextInput and MultilineTextInput
// share the entry row and are told apart by their line states.
constexpr std::array<AtspiRole, static_cast<std::size_t>(Role::Window) + 1> ROLES = {{
    {43, "push button"},          // Button
    {79, "entry"},                // TextInput
    {83, "heading"},              // Heading
    {7, "check box"},             // CheckBox
    {29, "label"},                // Label
    {88, "link"},                 // Link
    {35, "menu item"},            // MenuItem
    {37, "page tab"},             // Tab
    {27, "image"},                // Image
    {51, "slider"},               // Slider
    {99, "grouping"},             // Group
    {38, "page tab list"},        // TabList
    {63, "tool bar"},             // Toolbar
    {34, "menu bar"},             // MenuBar
    {33, "menu"},                 // Menu
    {31, "list"},                 // List
    {32, "list item"},            // ListItem
    {65, "tree"},                 // Tree
    {91, "tree item"},            // TreeItem
    {55, "table"},                // Table
    {90, "table row"},            // Row
    {56, "table cell"},           // Cell
    {57, "table column header"},  // ColumnHeader
    {42, "progress bar"},         // ProgressIndicator
    {2, "alert"},                 // Alert
    {54, "status bar"},           // Status
    {64, "tool tip"},             // Tooltip
    {62, "toggle button"},        // Switch
    {16, "dialog"},               // Dialog
    {79, "entry"},                // MultilineTextInput
    {60, "terminal"},             // Terminal
    {50, "separator"},            // Splitter
    {39, "panel"},                // GenericContainer
    {23, "frame"},                // Window
}};

// AT-SPI state numbers, with the names their change events carry.
enum StateBit : unsigned {
  // Bit positions within the 64-bit States value, as clients number them.
  ACTIVE = 1,
  CHECKED = 4,
  COLLAPSED = 5,
  EDITABLE = 7,
  ENABLED = 8,
  EXPANDABLE = 9,
  EXPANDED = 10,
  FOCUSABLE = 11,
  FOCUSED = 12,
  MULTI_LINE = 17,
  PRESSED = 20,
  SENSITIVE = 24,
  SHOWING = 25,
  SINGLE_LINE = 26,
  VISIBLE = 30,
  REQUIRED = 33,
  CHECKABLE = 41,
  READ_ONLY = 43,
};
struct StateName {
  StateBit bit;
  const char* name;
};
// The states that change events are raised for; FOCUSED is absent because announce_latest raises
// focus changes on their own.
constexpr std::array STATE_NAMES = {
    StateName{ACTIVE, "active"},           StateName{CHECKED, "checked"},
    StateName{COLLAPSED, "collapsed"},     StateName{EDITABLE, "editable"},
    StateName{ENABLED, "enabled"},         StateName{EXPANDABLE, "expandable"},
    StateName{EXPANDED, "expanded"},       StateName{FOCUSABLE, "focusable"},
    StateName{MULTI_LINE, "multi-line"},   StateName{PRESSED, "pressed"},
    StateName{SENSITIVE, "sensitive"},     StateName{SHOWING, "showing"},
    StateName{SINGLE_LINE, "single-line"}, StateName{VISIBLE, "visible"},
    StateName{REQUIRED, "required"},       StateName{CHECKABLE, "checkable"},
    StateName{READ_ONLY, "read-only"},
};

using States = std::uint64_t;
// States is 64 bits wide so positions above 31 fit.
constexpr States bit(StateBit b) { return States{1} << b; }

// Component coordinate kinds.
constexpr std::uint32_t COORD_SCREEN = 0;
// Coordinate kinds as calls pass them; Component calls refuse anything above COORD_PARENT.
constexpr std::uint32_t COORD_WINDOW = 1;
constexpr std::uint32_t COORD_PARENT = 2;
// Component layers.
constexpr std::uint32_t LAYER_WIDGET = 3;
// The window node reports the window layer, every other node the widget layer.
constexpr std::uint32_t LAYER_WINDOW = 7;

// An action's name as clients invoke it ("scroll into view" is "scroll-into-view").
std::string action_key(Action a) {
  // Clients invoke an action by this key; GetActions and GetName give it, the localized calls give
  // the spaced name.
  std::string s(name(a));
  std::replace(s.begin(), s.end(), ' ', '-');
  return s;
}

std::vector<Action> actions_of(const Node& n) {
  std::vector<Action> list;
  // Actions in published order; DoAction's index and NActions refer to this list, not to the enum
  // values, so a node with Focus and Expand has Focus at 0 and Expand at 1.
  for (std::uint32_t i = 0; i < ACTION_COUNT; ++i)
    if (n.actions.contains(static_cast<Action>(i))) list.push_back(static_cast<Action>(i));
  return list;
}

// A published tree with what answering needs: where each node is, who holds it, where the window
// was on the screen and how big it was when the tree was published.
struct Snapshot {
  TreeUpdate tree;
  // id → position in tree.nodes; with duplicate ids the first node wins, as try_emplace keeps it.
  std::unordered_map<NodeId, std::size_t> index;
  // child id → the first node listing it as a child; the root is never entered, so it always
  // resolves to the application object.
  std::unordered_map<NodeId, NodeId> parent;
  double origin_x = 0, origin_y = 0;
  double width = 0, height = 0;
  bool active = false;  // the window has the keyboard focus

  const Node* find(NodeId id) const {
    auto it = index.find(id);
    return it == index.end() ? nullptr : &tree.nodes[it->second];
  }
  // The window node is the tree's root; none when the update lacks the root.
  const Node* window() const { return find(tree.root); }
};

// Builds the lookup tables once per publication, on the UI thread, so the bridge answers each call
// with map lookups.
std::shared_ptr<const Snapshot> snapshot_of(TreeUpdate tree,
                                            std::optional<window::PhysicalPosition> at,
                                            window::PhysicalSize size, bool active) {
  auto s = std::make_shared<Snapshot>();
  s->tree = std::move(tree);
  s->index.reserve(s->tree.nodes.size());
  // The id index lets find answer in constant time instead of scanning the node list.
  for (std::size_t i = 0; i < s->tree.nodes.size(); ++i)
    s->index.try_emplace(s->tree.nodes[i].id, i);
  // Each parent is taken from the first list naming the child; a root listed as a child keeps the
  // application object as its parent.
  for (const Node& n : s->tree.nodes)
    for (NodeId c : n.children)
      if (c != s->tree.root) s->parent.try_emplace(c, n.id);
  // The origin stays at (0, 0) when the position is unknown or not finite, so screen coordinates
  // then equal window coordinates.
  if (at && std::isfinite(at->x) && std::isfinite(at->y)) {
    s->origin_x = at->x;
    s->origin_y = at->y;
  }
  s->width = size.width;
  s->height = size.height;
  s->active = active;
  return s;
}

// A window-pixel rectangle in whole pixels, as clients get it; edges that are not finite or lie
// far outside any screen are pinned.
struct Extents {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};
std::int32_t pixel(double v) {
  if (!std::isfinite(v)) return 0;
  // Clamping to ±1e9 before rounding keeps the value inside int32; halves round away from zero, so
  // 12.5 gives 13.
  return static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0e9, 1.0e9)));
}
Extents extents_of(double x0, double y0, double x1, double y1) {
  Extents e{pixel(x0), pixel(y0), 0, 0};
  // The width is the difference of rounded edges, not a rounded width: x0 = 0.4 and x1 = 10.6 give
  // x = 0 and w = 11; a reversed box gets width 0.
  e.w = std::max(0, pixel(x1) - e.x);
  e.h = std::max(0, pixel(y1) - e.y);
  return e;
}

std::optional<Rect> rect_of(const Snapshot& s, const Node& n) {
  // A window node without bounds covers the window as it was at publication; any other node
  // without bounds has no rectangle.
  if (n.id == s.tree.root && !n.bounds) return Rect{0, 0, s.width, s.height};
  return n.bounds;
}

// Roles whose toggled value reads as checked; on other roles a true toggled value reads as
// pressed.
bool checks(Role r) { return r == Role::CheckBox || r == Role::Switch || r == Role::MenuItem; }
bool takes_text(Role r) { return r == Role::TextInput || r == Role::MultilineTextInput; }

States states_of(const Snapshot& s, const Node& n) {
  // Every node is visible; showing also needs a non-empty box overlapping the window, so a box
  // from (−20, 0) to (−5, 10) is visible but not showing.
  States st = bit(VISIBLE);
  if (!n.disabled) st |= bit(ENABLED) | bit(SENSITIVE);
  if (auto r = rect_of(s, n)) {
    const bool area = r->x1 > r->x0 && r->y1 > r->y0;
    const bool inside = r->x1 > 0 && r->y1 > 0 && r->x0 < s.width && r->y0 < s.height;
    if (area && inside) st |= bit(SHOWING);
  }
  // Only the window node is active, and only when the window had keyboard focus at publication.
  if (n.id == s.tree.root && s.active) st |= bit(ACTIVE);
  if (n.actions.contains(Action::Focus)) st |= bit(FOCUSABLE);
  // The window node is never reported focused, even when it is the focus id.
  if (n.id == s.tree.focus && n.id != s.tree.root) st |= bit(FOCUSED) | bit(FOCUSABLE);
  if (n.toggled) {
    if (checks(n.role)) {
      st |= bit(CHECKABLE);
      if (*n.toggled) st |= bit(CHECKED);
    } else if (*n.toggled) {
      st |= bit(PRESSED);
    }
  }
  // A node with an expanded value is expandable and exactly one of expanded or collapsed.
  if (n.expanded) st |= bit(EXPANDABLE) | bit(*n.expanded ? EXPANDED : COLLAPSED);
  if (n.read_only) st |= bit(READ_ONLY);
  if (n.required) st |= bit(REQUIRED);
  if (takes_text(n.role)) {
    // The line state is what tells the two text roles apart, since both report the entry role.
    st |= bit(n.role == Role::TextInput ? SINGLE_LINE : MULTI_LINE);
    if (!n.read_only && !n.disabled) st |= bit(EDITABLE);
  }
  return st;
}

std::string path_of(NodeId id) { return std::string(PATH_PREFIX) + std::to_string(id); }

// What a path names: the application's root object, a node id, or nothing of ours.
struct Target {
  bool application = false;
  NodeId id = 0;
};
std::optional<Target> target_of(std::string_view path) {
  // The application object maps to id 0 with the application flag set; node paths are read as
  // decimal ids.
  if (path == ROOT_PATH) return Target{true, 0};
  if (!path.starts_with(PATH_PREFIX)) return std::nullopt;
  path.remove_prefix(PATH_PREFIX.size());
  NodeId id = 0;
  const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), id);
  // Refuses trailing characters, an empty number and values beyond 64 bits, which from_chars
  // reports as out of range.
  if (ec != std::errc{} || end != path.data() + path.size() || path.empty()) return std::nullopt;
  // Leading zeros are refused so each id has one path: "07" names nothing while "7" and "0" are
  // read.
  if (path.size() > 1 && path.front() == '0') return std::nullopt;  // one spelling per id
  return Target{false, id};
}

// Byte offsets of UTF-8 character positions; bytes that start no character count as one.
std::vector<std::size_t> character_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// sd-bus hands back negative errno values; a message pointer that unreferences itself.
struct MessageRef {
  sd_bus_message* m = nullptr;
  MessageRef() = default;
  MessageRef(const MessageRef&) = delete;
  MessageRef& operator=(const MessageRef&) = delete;
  ~MessageRef() { sd_bus_message_unref(m); }
};
struct ErrorRef {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  // Frees whatever error text a failed call filled in.
  ~ErrorRef() { sd_bus_error_free(&e); }
};

// The state both threads share. The UI thread publishes into `published` and wakes the bridge; the
// bridge sets `active` as clients come and go.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<const Snapshot> published;  // guarded by mutex
  // Read by update_if_active without the mutex, so publishing costs one atomic load while no
  // client is there.
  std::atomic<bool> active = false;
  // Set by the adapter's destructor; the bridge loop checks it on every pass.
  std::atomic<bool> stop = false;
  // An eventfd: each write adds to its counter and makes it readable, which ends the bridge's
  // poll.
  int wake_fd = -1;

  // The descriptor is non-blocking, so a wake never blocks the publishing thread; the write's
  // result is discarded.
  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
  // Only the pointer is copied under the lock; the snapshot is const, so callers read it
  // afterwards without the lock.
  std::shared_ptr<const Snapshot> current() {
    std::lock_guard lock(mutex);
    return published;
  }
};

class Bridge {
 public:
  Bridge(sd_bus* bus, Shared& shared, Handlers handlers, std::string app_name)
      : bus_(bus), shared_(shared), handlers_(std::move(handlers)), app_name_(std::move(app_name)) {
    const char* unique = nullptr;
    // The connection's unique name goes into every object reference handed out; it stays empty if
    // it cannot be read.
    if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) unique_name_ = unique;
  }
  // The bridge owns the connection and flushes queued signals before closing it.
  ~Bridge() { sd_bus_flush_close_unref(bus_); }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void run() {
    // From here the bridge's own blocking calls, Embed and GetRegisteredEvents, may wait longer
    // than the calls made while connecting.
    sd_bus_set_method_call_timeout(bus_, BRIDGE_TIMEOUT_US);
    // One fallback handler answers every path under the accessible prefix, the root included, so
    // nodes need no registration as the tree changes.
    bool open = sd_bus_add_fallback(bus_, nullptr, "/org/a11y/atspi/accessible", &Bridge::on_call,
                                    this) >= 0;
    // Clients ask the cache for every object at once when they first meet the application. It
    // answers with none, so that they read each object when they need it, from the current tree,
    // and never keep a copy from before the tree they read.
    open = open &&
           sd_bus_add_object(bus_, nullptr, "/org/a11y/atspi/cache", &Bridge::on_cache, this) >= 0;
    // Listener signals are matched before embedding and before the registered listeners are read,
    // so a listener that registers in between is still seen.
    open = open && watch_listeners() && embed();
    read_listeners();
    while (!shared_.stop.load()) {
      while (open) {
        // Handles queued traffic until sd_bus_process reports nothing left (0) or an error
        // (negative).
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) open = false;  // the accessibility bus went away
        if (r <= 0) break;
      }
      // Once the bus is lost, every client is forgotten so follow_clients deactivates and drops
      // the published tree; was_active_ keeps this to a single time.
      if (!open && was_active_) {
        callers_.clear();
        listeners_.clear();
        follow_clients();
      }
      // Runs on every pass after the bus work, so a tree published through a wake is announced
      // even when no bus traffic arrives.
      announce_latest();
      std::array<pollfd, 2> fds{};
      fds[0] = {shared_.wake_fd, POLLIN, 0};
      // Without the bus, or with no bus deadline, poll waits only for the wake descriptor, without
      // a timeout.
      int timeout = -1;
      if (open) {
        fds[1] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
          timespec now{};
          ::clock_gettime(CLOCK_MONOTONIC, &now);
          const std::uint64_t now_us =
              static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
          // The time left is rounded up to whole milliseconds and capped at 60 seconds: 1500 µs
          // left gives 2 ms, a past deadline 0.
          timeout = until <= now_us ? 0
                                    : static_cast<int>(std::min<std::uint64_t>(
                                          (until - now_us + 999) / 1000, 60'000));
        }
      }
      ::poll(fds.data(), open ? 2 : 1, timeout);
      // Reading resets the eventfd counter so the next poll blocks again; several wakes fold into
      // one pass.
      if (fds[0].revents & POLLIN) {
        std::uint64_t n = 0;
        (void)!::read(shared_.wake_fd, &n, sizeof n);
      }
    }
    // Sends what is still queued before the destructor closes the connection.
    if (open) sd_bus_flush(bus_);
  }

 private:
  // --- registration and clients ---------------------------------------------------------------

  bool embed() {
    ErrorRef error;
    MessageRef reply;
    // Embed asks the registry to place the application object under the desktop; its reply names
    // the desktop object that becomes the root's parent.
    if (sd_bus_call_method(bus_, REGISTRY, ROOT_PATH, "org.a11y.atspi.Socket", "Embed", &error.e,
                           &reply.m, "(so)", unique_name_.c_str(), ROOT_PATH) < 0)
      return true;  // no registry: clients that know the bus name can still reach the tree
    const char* name = nullptr;
    const char* path = nullptr;
    // The desktop reference is what append_parent gives for the application object.
    if (sd_bus_message_read(reply.m, "(so)", &name, &path) >= 0) {
      desktop_name_ = name;
      desktop_path_ = path;
    }
    // The registry's unique name is kept so its own registrations and calls are not counted as a
    // client.
    if (const char* sender = sd_bus_message_get_sender(reply.m)) registry_name_ = sender;
    return true;
  }

  bool watch_listeners() {
    // Listener signals are matched from any sender on the registry's path, and NameOwnerChanged on
    // the bus daemon notices peers that leave.
    return sd_bus_match_signal(bus_, nullptr, nullptr, REGISTRY_PATH, REGISTRY,
                               "EventListenerRegistered", &Bridge::on_listener, this) >= 0 &&
           sd_bus_match_signal(bus_, nullptr, nullptr, REGISTRY_PATH, REGISTRY,
                               "EventListenerDeregistered", &Bridge::on_listener, this) >= 0 &&
           sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameOwnerChanged", &Bridge::on_owner,
                               this) >= 0;
  }

  // The listeners registered before this application came.
  void read_listeners() {
    // When the call fails no listener is counted; clients are then known only as they register or
    // call.
    ErrorRef error;
    MessageRef reply;
    if (sd_bus_call_method(bus_, REGISTRY, REGISTRY_PATH, REGISTRY, "GetRegisteredEvents", &error.e,
                           &reply.m, "") < 0)
      return;
    if (sd_bus_message_enter_container(reply.m, 'a', "(ss)") < 0) return;
    const char* name = nullptr;
    const char* event = nullptr;
    // Reads (bus name, event) pairs until the array ends (0) or a read fails; each pair from a
    // counted peer adds one to that peer's count.
    while (sd_bus_message_read(reply.m, "(ss)", &name, &event) > 0)
      if (counts(name)) ++listeners_[name];
    // Activation is decided once after the whole list, so activated runs at most once here.
    follow_clients();
  }

  static int on_listener(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<Bridge*>(self);
    const char* name = nullptr;
    // The first string of both signals is the listener's bus name; the registry and this
    // connection are ignored.
    if (sd_bus_message_read_basic(m, 's', &name) < 0 || !b.counts(name)) return 0;
    if (sd_bus_message_is_signal(m, REGISTRY, "EventListenerRegistered")) {
      ++b.listeners_[name];
    } else if (auto it = b.listeners_.find(name); it != b.listeners_.end() && --it->second <= 0) {
      b.listeners_.erase(it);
    }
    b.follow_clients();
    return 0;
  }

  static int on_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<Bridge*>(self);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    // Only a name that lost its owner, with an empty new owner, matters; that peer is dropped both
    // as a caller and as a listener.
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || *after != '\0') return 0;
    b.callers_.erase(name);
    b.listeners_.erase(name);
    b.follow_clients();
    return 0;
  }

  // Whether a peer's interest counts: the registry and this connection itself are no clients.
  bool counts(const char* name) const {
    // Compares against this connection, the registry's unique name and its well-known name; a null
    // or empty name never counts.
    return name && *name && name != unique_name_ && name != registry_name_ &&
           std::strcmp(name, REGISTRY) != 0;
  }

  // Active while some client listens for events or has called us and is still on the bus.
  void follow_clients() {
    // Any listener or caller keeps the bridge active; handlers run only when that changes.
    const bool now = !callers_.empty() || !listeners_.empty();
    if (now == was_active_) return;
    was_active_ = now;
    // The flag is set before the handler runs, so an update_if_active made in response to
    // activated already goes ahead.
    shared_.active.store(now);
    if (now) {
      if (handlers_.activated) handlers_.activated();
    } else {
      {
        std::lock_guard lock(shared_.mutex);
        // Dropping the published tree makes the next announce_latest remove the old window from
        // the root, and a later activation starts from no tree.
        shared_.published.reset();
      }
      if (handlers_.deactivated) handlers_.deactivated();
    }
  }

  // --- events --------------------------------------------------------------------------------

  // Raises what changed between the tree last announced and the one published last.
  void announce_latest() {
    auto latest = shared_.current();
    // Compared by pointer: the snapshot already announced raises nothing, while a republished
    // identical tree is a new snapshot and is diffed.
    if (latest == announced_) return;
    const Snapshot* before = announced_.get();
    const Snapshot* after = latest.get();
    const Node* old_window = before ? before->window() : nullptr;
    const Node* new_window = after ? after->window() : nullptr;
    // A missing or different window node is removed from the root first; clearing old_window then
    // makes the new window count as added and skips the node diff.
    if (old_window && (!new_window || old_window->id != new_window->id)) {
      children_changed(ROOT_PATH, "remove", 0, old_window->id);
      old_window = nullptr;
    }
    if (new_window && !old_window) children_changed(ROOT_PATH, "add", 0, new_window->id);
    // Screen readers follow the window that has the keyboard focus through these.
    const bool was_active = before && old_window && before->active;
    const bool is_active = after && new_window && after->active;
    if (is_active != was_active) {
      // When deactivating, was_active required the old window, so before->window() is present
      // here.
      const NodeId w = is_active ? new_window->id : before->window()->id;
      event(path_of(w).c_str(), EVENT_WINDOW, is_active ? "Activate" : "Deactivate", "", 0, 0,
            [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); });
    }
    // Only nodes present in both trees are compared; new nodes reach clients through their
    // parent's children-changed add.
    if (before && after && old_window) {
      for (const Node& n : after->tree.nodes) {
        const Node* was = before->find(n.id);
        if (!was) continue;
        if (n.name != was->name) property_changed(n.id, "accessible-name", n.name.value_or(""));
        if (n.description != was->description)
          property_changed(n.id, "accessible-description", n.description.value_or(""));
        // Focused is masked out here and raised once below for the old and the new focus.
        const States diff = (states_of(*before, *was) ^ states_of(*after, n)) & ~bit(FOCUSED);
        const States now = states_of(*after, n);
        for (const StateName& s : STATE_NAMES)
          if (diff & bit(s.bit)) state_changed(n.id, s.name, (now & bit(s.bit)) != 0);
        // Children are compared as sets: a child absent from the new list is removed at its old
        // index and a new one added at its new index, while a mere reordering raises nothing.
        if (n.children != was->children) {
          for (std::size_t i = 0; i < was->children.size(); ++i)
            if (std::find(n.children.begin(), n.children.end(), was->children[i]) ==
                n.children.end())
              children_changed(path_of(n.id).c_str(), "remove", static_cast<int>(i),
                               was->children[i]);
          for (std::size_t i = 0; i < n.children.size(); ++i)
            if (std::find(was->children.begin(), was->children.end(), n.children[i]) ==
                was->children.end())
              children_changed(path_of(n.id).c_str(), "add", static_cast<int>(i), n.children[i]);
        }
      }
    }
    // A tree without a window node counts as having focus 0.
    const NodeId old_focus = before && old_window ? before->tree.focus : 0;
    const NodeId new_focus = after && new_window ? after->tree.focus : 0;
    // Also raised when a window appears, so its initial focus is announced even if the id did not
    // change.
    if (old_focus != new_focus || (!old_window && new_window)) {
      // The old focus is cleared only if it is still in the new tree; the window node never gets
      // focus events, matching states_of.
      if (old_focus && after && after->find(old_focus) && old_focus != after->tree.root)
        state_changed(old_focus, "focused", false);
      if (new_focus && after->find(new_focus) && new_focus != after->tree.root) {
        state_changed(new_focus, "focused", true);
        event(path_of(new_focus).c_str(), EVENT_FOCUS, "Focus", "", 0, 0,
              [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); });
      }
    }
    // The announced snapshot is kept alive so the next diff can read it after newer ones are
    // published.
    announced_ = std::move(latest);
  }

  template <class Data>
  void event(const char* path, const char* iface, const char* member, const char* detail, int d1,
             int d2, Data&& data) {
    MessageRef m;
    // The body is a detail string, two integers, a variant from `data` and an empty property map;
    // any failed step drops the signal unsent.
    if (sd_bus_message_new_signal(bus_, &m.m, path, iface, member) < 0) return;
    if (sd_bus_message_append(m.m, "sii", detail, d1, d2) < 0 || data(m.m) < 0 ||
        sd_bus_message_append(m.m, "a{sv}", 0) < 0)
      return;
    sd_bus_send(bus_, m.m, nullptr);
  }
  void state_changed(NodeId id, const char* state, bool on) {
    // The new state travels in the first integer, 1 on and 0 off; the variant carries 0.
    event(path_of(id).c_str(), EVENT_OBJECT, "StateChanged", state, on ? 1 : 0, 0,
          [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", 0); });
  }
  void property_changed(NodeId id, const char* property, const std::string& value) {
    event(path_of(id).c_str(), EVENT_OBJECT, "PropertyChange", property, 0, 0,
          [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", value.c_str()); });
  }
  // The variant is the child's (bus name, path) reference; `index` is its place in the list that
  // holds or held it.
  void children_changed(const char* path, const char* what, int index, NodeId child) {
    const std::string p = path_of(child);
    event(path, EVENT_OBJECT, "ChildrenChanged", what, index, 0, [&](sd_bus_message* m) {
      return sd_bus_message_append(m, "v", "(so)", unique_name_.c_str(), p.c_str());
    });
  }

  // --- calls ---------------------------------------------------------------------------------

  static int on_call(sd_bus_message* m, void* self, sd_bus_error*) {
    std::uint8_t type = 0;
    // Other message kinds are declined with 0 so sd-bus goes on dispatching them; every method
    // call is answered here and claimed with 1.
    if (sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    static_cast<Bridge*>(self)->answer(m);
    return 1;
  }

  static int on_cache(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<Bridge*>(self);
    // GetItems gets an empty array, for the reason given in run; other calls on the cache path are
    // declined.
    if (!sd_bus_message_is_method_call(m, "org.a11y.atspi.Cache", "GetItems")) return 0;
    return b.reply(m, [](sd_bus_message* r) {
      return sd_bus_message_append(r, "a((so)(so)(so)iiassusau)", 0);
    });
  }

  int fail(sd_bus_message* m, const char* name, const std::string& text) {
    // The text goes through "%s" so a message holding % is not read as a format.
    return sd_bus_reply_method_errorf(m, name, "%s", text.c_str());
  }

  // A reply built by `fill`; an error when filling fails (the call's arguments did not fit).
  template <class Fill>
  int reply(sd_bus_message* m, Fill&& fill) {
    MessageRef r;
    // When no return message can be made, the call gets no reply at all.
    if (sd_bus_message_new_method_return(m, &r.m) < 0) return -1;
    // A fill error means an argument did not fit the reply; MessageRef frees the half-built reply
    // and an error is sent instead.
    if (fill(r.m) < 0) return fail(m, ERROR_INVALID_ARGS, "the reply could not be built");
    return sd_bus_send(bus_, r.m, nullptr);
  }

  // References are (bus name, path) pairs, each with this connection's unique name.
  int append_ref(sd_bus_message* r, NodeId id) {
    const std::string p = path_of(id);
    return sd_bus_message_append(r, "(so)", unique_name_.c_str(), p.c_str());
  }
  int append_root_ref(sd_bus_message* r) {
    return sd_bus_message_append(r, "(so)", unique_name_.c_str(), ROOT_PATH);
  }
  int append_null_ref(sd_bus_message* r) {
    return sd_bus_message_append(r, "(so)", unique_name_.c_str(), NULL_PATH);
  }

  void answer(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    // A counted sender becomes a client on its first call, which may activate the bridge before
    // the call is answered; it stays one until it leaves the bus.
    if (counts(sender) && callers_.insert(sender).second) follow_clients();
    const auto target = target_of(sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "");
    if (!target) {
      fail(m, ERROR_UNKNOWN_OBJECT, "no accessible object at this path");
      return;
    }
    // The snapshot is read once, so the whole answer comes from one tree even if a newer one is
    // published meanwhile.
    const auto snap = shared_.current();
    const Node* node = nullptr;
    if (!target->application) {
      // Before any publication, or after a deactivation, every node path is unknown and only the
      // application object answers.
      node = snap ? snap->find(target->id) : nullptr;
      if (!node) {
        fail(m, ERROR_UNKNOWN_OBJECT,
             "no accessible object " + std::to_string(target->id) + " in the current tree");
        return;
      }
    }
    const std::string_view iface =
        sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    const std::string_view member = sd_bus_message_get_member(m);
    // Properties calls reach every object; any other interface must be listed by interfaces for
    // that object, so Text on a node without a value is refused.
    if (iface == IFACE_PROPERTIES) {
      properties(m, snap.get(), node, member);
    } else if (!offers(node, iface)) {
      fail(m, ERROR_UNKNOWN_METHOD, "no such interface on this object");
    } else if (iface == IFACE_ACCESSIBLE) {
      accessible(m, snap.get(), node, member);
    } else if (iface == IFACE_APPLICATION) {
      if (member == "GetLocale"sv)
        reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "s", ""); });
      else
        fail(m, ERROR_UNKNOWN_METHOD, "no such method");
    } else if (iface == IFACE_COMPONENT) {
      // node is set here, as Component is offered only for nodes, and snap is set because the node
      // was found in it.
      component(m, *snap, *node, member);
    } else if (iface == IFACE_ACTION) {
      action(m, *node, member);
    } else if (iface == IFACE_TEXT) {
      text(m, *node, member);
    } else {
      fail(m, ERROR_UNKNOWN_METHOD, "no such interface on this object");
    }
  }

  // What an object implements: the application root, or a node (`n`).
  static std::vector<const char*> interfaces(const Node* n) {
    // The application object offers Accessible and Application; each node offers Accessible and
    // Component, plus Action when it has actions and Text when it has a value.
    if (!n) return {IFACE_ACCESSIBLE, IFACE_APPLICATION};
    std::vector<const char*> list{IFACE_ACCESSIBLE, IFACE_COMPONENT};
    if (!n->actions.empty()) list.push_back(IFACE_ACTION);
    if (n->value) list.push_back(IFACE_TEXT);
    return list;
  }
  static bool offers(const Node* n, std::string_view iface) {
    for (const char* i : interfaces(n))
      if (iface == i) return true;
    return false;
  }

  std::vector<NodeId> children_of(const Snapshot* s, const Node* n) const {
    if (!n) {
      // The application object's only child is the window node, when the tree has one.
      if (s && s->window()) return {s->tree.root};
      return {};
    }
    std::vector<NodeId> list;
    // Ids with no node in the snapshot are skipped, so child counts and indexes cover only nodes
    // that answer.
    for (NodeId c : n->children)
      if (s->find(c)) list.push_back(c);
    return list;
  }

  int append_parent(sd_bus_message* r, const Snapshot* s, const Node* n) {
    if (!n) {
      // Without an Embed reply the application object reports the null reference as its parent.
      if (desktop_name_.empty()) return append_null_ref(r);
      return sd_bus_message_append(r, "(so)", desktop_name_.c_str(), desktop_path_.c_str());
    }
    // The window node's parent is the application object.
    if (n->id == s->tree.root) return append_root_ref(r);
    auto it = s->parent.find(n->id);
    return it == s->parent.end() ? append_null_ref(r) : append_ref(r, it->second);
  }

  std::int32_t index_in_parent(const Snapshot* s, const Node* n) const {
    if (!n) return -1;
    // The window node is the application object's only child, at index 0.
    if (n->id == s->tree.root) return 0;
    auto it = s->parent.find(n->id);
    if (it == s->parent.end()) return -1;
    // The index counts only children that exist, as GetChildAtIndex does: with children [3, 9, 5]
    // and 9 absent, 5 is at index 1.
    const auto siblings = children_of(s, s->find(it->second));
    auto at = std::find(siblings.begin(), siblings.end(), n->id);
    return at == siblings.end() ? -1 : static_cast<std::int32_t>(at - siblings.begin());
  }

  void accessible(sd_bus_message* m, const Snapshot* s, const Node* n, std::string_view member) {
    if (member == "GetChildAtIndex") {
      std::int32_t i = 0;
      if (sd_bus_message_read(m, "i", &i) < 0) {
        fail(m, ERROR_INVALID_ARGS, "GetChildAtIndex takes an index");
        return;
      }
      const auto children = children_of(s, n);
      // Indexes count only existing children, as children_of lists them.
      if (i < 0 || static_cast<std::size_t>(i) >= children.size()) {
        fail(m, ERROR_INVALID_ARGS, "no child at index " + std::to_string(i));
        return;
      }
      reply(m, [&](sd_bus_message* r) { return append_ref(r, children[i]); });
    } else if (member == "GetChildren") {
      const auto children = children_of(s, n);
      reply(m, [&](sd_bus_message* r) {
        int e = sd_bus_message_open_container(r, 'a', "(so)");
        for (NodeId c : children)
          if (e >= 0) e = append_ref(r, c);
        return e < 0 ? e : sd_bus_message_close_container(r);
      });
    } else if (member == "GetIndexInParent") {
      reply(m, [&](sd_bus_message* r) {
        return sd_bus_message_append(r, "i", index_in_parent(s, n));
      });
    } else if (member == "GetRelationSet") {
      reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "a(ua(so))", 0); });
    } else if (member == "GetRole") {
      const std::uint32_t role =
          n ? ROLES[static_cast<std::size_t>(n->role)].number : ROLE_APPLICATION.number;
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "u", role); });
    } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
      const char* role = n ? ROLES[static_cast<std::size_t>(n->role)].name : ROLE_APPLICATION.name;
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "s", role); });
    } else if (member == "GetState") {
      // The application object reports no states.
      const States st = n ? states_of(*s, *n) : 0;
      reply(m, [&](sd_bus_message* r) {
        // Sent as two 32-bit words, low then high, so READ_ONLY (43) lands in bit 11 of the second
        // word.
        return sd_bus_message_append(r, "au", 2, static_cast<std::uint32_t>(st),
                                     static_cast<std::uint32_t>(st >> 32));
      });
    } else if (member == "GetAttributes") {
      reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "a{ss}", 0); });
    } else if (member == "GetApplication") {
      // Every object, the application object included, names the application object as its
      // application.
      reply(m, [&](sd_bus_message* r) { return append_root_ref(r); });
    } else if (member == "GetInterfaces") {
      const auto list = interfaces(n);
      reply(m, [&](sd_bus_message* r) {
        int e = sd_bus_message_open_container(r, 'a', "s");
        for (const char* i : list)
          if (e >= 0) e = sd_bus_message_append_basic(r, 's', i);
        return e < 0 ? e : sd_bus_message_close_container(r);
      });
    } else {
      fail(m, ERROR_UNKNOWN_METHOD, "no such method");
    }
  }

  Extents extents(const Snapshot& s, const Node& n, std::uint32_t coords) const {
    const auto r = rect_of(s, n);
    // A node without a rectangle gets all-zero extents.
    if (!r) return {};
    double dx = 0, dy = 0;
    // Screen coordinates add the window's origin at publication; parent coordinates subtract the
    // parent's top-left corner and stay window coordinates when the parent or its box is unknown;
    // window coordinates need no shift.
    if (coords == COORD_SCREEN) {
      dx = s.origin_x;
      dy = s.origin_y;
    } else if (coords == COORD_PARENT) {
      if (auto it = s.parent.find(n.id); it != s.parent.end())
        if (const Node* p = s.find(it->second))
          if (auto pr = rect_of(s, *p)) {
            dx = -pr->x0;
            dy = -pr->y0;
          }
    }
    return extents_of(r->x0 + dx, r->y0 + dy, r->x1 + dx, r->y1 + dy);
  }

  // The deepest node under `n` whose box holds the window point (x, y), `n` itself or none.
  const Node* at_point(const Snapshot& s, const Node& n, double x, double y) const {
    const auto inside = [&](const Node& c) {
      const auto r = rect_of(s, c);
      return r && x >= r->x0 && x < r->x1 && y >= r->y0 && y < r->y1;
    };
    // A point outside `n` itself gives none, so a child lying outside its parent's box is never
    // found.
    if (!inside(n)) return nullptr;
    const Node* found = &n;
    std::set<NodeId> seen{n.id};  // a malformed tree cannot loop
    for (bool deeper = true; deeper;) {
      deeper = false;
      // Children are tried last to first, so where siblings overlap, the later one in the list
      // wins.
      for (auto it = found->children.rbegin(); it != found->children.rend(); ++it) {
        const Node* c = s.find(*it);
        if (c && !seen.contains(c->id) && inside(*c)) {
          seen.insert(c->id);
          found = c;
          deeper = true;
          break;
        }
      }
    }
    return found;
  }

  void request(const Node& n, Action a) {
    // The request carries no data and the handler runs on this bridge thread.
    if (handlers_.action) handlers_.action(ActionRequest{a, n.id, std::nullopt});
  }

  void component(sd_bus_message* m, const Snapshot& s, const Node& n, std::string_view member) {
    if (member == "GetExtents" || member == "GetPosition") {
      std::uint32_t coords = 0;
      // Only the screen, window and parent kinds (0 to 2) are accepted.
      if (sd_bus_message_read(m, "u", &coords) < 0 || coords > COORD_PARENT) {
        fail(m, ERROR_INVALID_ARGS, "unknown coordinate kind");
        return;
      }
      const Extents e = extents(s, n, coords);
      if (member == "GetExtents")
        reply(m, [&](sd_bus_message* r) {
          return sd_bus_message_append(r, "(iiii)", e.x, e.y, e.w, e.h);
        });
      else
        reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "ii", e.x, e.y); });
    } else if (member == "GetSize") {
      // The size is the same in every coordinate kind, so window coordinates are used.
      const Extents e = extents(s, n, COORD_WINDOW);
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "ii", e.w, e.h); });
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
      std::int32_t x = 0, y = 0;
      std::uint32_t coords = 0;
      if (sd_bus_message_read(m, "iiu", &x, &y, &coords) < 0 || coords > COORD_PARENT) {
        fail(m, ERROR_INVALID_ARGS, "a point and a coordinate kind");
        return;
      }
      // Back to window pixels: the object's own extents in those coordinates give the shift.
      const Extents own = extents(s, n, coords);
      const auto r = rect_of(s, n);
      // Undoes the shift extents applied: the point less the object's rounded corner in that kind,
      // plus its window corner; a node at window x0 = 10 in a window at screen x 100 has screen x
      // 110, so screen x 115 becomes 115 − 110 + 10 = 15.
      const double wx = x - own.x + (r ? r->x0 : 0.0);
      const double wy = y - own.y + (r ? r->y0 : 0.0);
      const Node* hit = at_point(s, n, wx, wy);
      // Contains is true for any hit, `n` included; GetAccessibleAtPoint names only a descendant,
      // and the null reference for `n` itself or a miss.
      if (member == "Contains")
        reply(m,
              [&](sd_bus_message* r2) { return sd_bus_message_append(r2, "b", hit != nullptr); });
      else if (hit && hit != &n)
        reply(m, [&](sd_bus_message* r2) { return append_ref(r2, hit->id); });
      else
        reply(m, [&](sd_bus_message* r2) { return append_null_ref(r2); });
    } else if (member == "GetLayer") {
      const std::uint32_t layer = n.id == s.tree.root ? LAYER_WINDOW : LAYER_WIDGET;
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "u", layer); });
    } else if (member == "GetMDIZOrder") {
      reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "n", std::int16_t{0}); });
    } else if (member == "GetAlpha") {
      reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "d", 1.0); });
    } else if (member == "GrabFocus" || member == "ScrollTo") {
      const Action a = member == "GrabFocus" ? Action::Focus : Action::ScrollIntoView;
      // Replies true only when the node supports the mapped action, and only then forwards the
      // request.
      const bool can = n.actions.contains(a);
      if (can) request(n, a);
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "b", can); });
    } else {
      fail(m, ERROR_NOT_SUPPORTED, "this object cannot be moved, resized or scrolled that way");
    }
  }

  void action(sd_bus_message* m, const Node& n, std::string_view member) {
    // Actions are numbered by their place in this list, in the order GetActions gives them.
    const auto list = actions_of(n);
    if (member == "GetActions") {
      reply(m, [&](sd_bus_message* r) {
        int e = sd_bus_message_open_container(r, 'a', "(sss)");
        for (Action a : list)
          if (e >= 0) {
            const std::string key = action_key(a);
            // Each triple is the key, the spaced name and an empty key binding.
            e = sd_bus_message_append(r, "(sss)", key.c_str(), std::string(name(a)).c_str(), "");
          }
        return e < 0 ? e : sd_bus_message_close_container(r);
      });
      return;
    }
    std::int32_t i = 0;
    if (sd_bus_message_read(m, "i", &i) < 0) {
      fail(m, ERROR_INVALID_ARGS, "an action index");
      return;
    }
    if (i < 0 || static_cast<std::size_t>(i) >= list.size()) {
      fail(m, ERROR_INVALID_ARGS, "no action at index " + std::to_string(i));
      return;
    }
    const Action a = list[static_cast<std::size_t>(i)];
    std::string text;
    if (member == "DoAction") {
      request(n, a);
      // Once the index is valid DoAction always replies true; the request is only forwarded, not
      // carried out here.
      reply(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "b", 1); });
      return;
    }
    // GetName gives the key, the localized name and the description give the spaced name, and
    // GetKeyBinding keeps the text empty.
    if (member == "GetName")
      text = action_key(a);
    else if (member == "GetLocalizedName" || member == "GetDescription")
      text = name(a);
    else if (member != "GetKeyBinding") {
      fail(m, ERROR_UNKNOWN_METHOD, "no such method");
      return;
    }
    reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "s", text.c_str()); });
  }

  // The value as read-only text: whole, or between two character offsets (-1 is the end).
  void text(sd_bus_message* m, const Node& n, std::string_view member) {
    // Text is offered only for nodes with a value, so the value is present here.
    const std::string& value = *n.value;
    const auto starts = character_starts(value);
    const auto count = static_cast<std::int32_t>(starts.size());
    const auto byte_at = [&](std::int32_t c) {
      // Offsets at or past the character count map to the end of the string.
      return c >= count ? value.size() : starts[static_cast<std::size_t>(c)];
    };
    if (member == "GetText") {
      std::int32_t from = 0, to = 0;
      if (sd_bus_message_read(m, "ii", &from, &to) < 0) {
        fail(m, ERROR_INVALID_ARGS, "two character offsets");
        return;
      }
      // A negative or too large end means the end, and the start is pinned to [0, end]: for
      // "héllo" (6 bytes, 5 characters) GetText(1, 3) gives bytes 1 to 3, "él".
      if (to < 0 || to > count) to = count;
      from = std::clamp(from, 0, to);
      const std::string part = value.substr(byte_at(from), byte_at(to) - byte_at(from));
      reply(m, [&](sd_bus_message* r) { return sd_bus_message_append(r, "s", part.c_str()); });
    } else {
      fail(m, ERROR_NOT_SUPPORTED, "the text can only be read whole or by offsets");
    }
  }

  // --- properties ----------------------------------------------------------------------------

  std::vector<const char*> property_names(const Node* n, std::string_view iface) const {
    // Application properties exist only on the application object, Action and Text ones only where
    // those interfaces are offered.
    if (iface == IFACE_ACCESSIBLE)
      return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
    if (iface == IFACE_APPLICATION && !n) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (iface == IFACE_ACTION && n && !n->actions.empty()) return {"NActions"};
    if (iface == IFACE_TEXT && n && n->value) return {"CharacterCount", "CaretOffset"};
    return {};
  }

  // Appends the property as a variant; false when the object has no such property.
  bool append_property(sd_bus_message* r, const Snapshot* s, const Node* n, std::string_view iface,
                       std::string_view prop, int& e) {
    const auto names = property_names(n, iface);
    // A name outside the list is reported unknown before anything is appended.
    if (std::find_if(names.begin(), names.end(), [&](const char* p) { return prop == p; }) ==
        names.end())
      return false;
    // Append errors are left in `e` for the caller, which checks it after each property.
    const auto str = [&](const std::string& v) {
      e = sd_bus_message_append(r, "v", "s", v.c_str());
    };
    const auto num = [&](std::int32_t v) { e = sd_bus_message_append(r, "v", "i", v); };
    if (prop == "Name") {
      // The application object's name is the window title taken when the adapter was made.
      str(n ? n->name.value_or("") : app_name_);
    } else if (prop == "Description") {
      str(n ? n->description.value_or("") : "");
    } else if (prop == "Parent") {
      e = sd_bus_message_open_container(r, 'v', "(so)");
      if (e >= 0) e = append_parent(r, s, n);
      if (e >= 0) e = sd_bus_message_close_container(r);
    } else if (prop == "ChildCount") {
      num(static_cast<std::int32_t>(children_of(s, n).size()));
    } else if (prop == "Locale" || prop == "HelpText") {
      str("");
    } else if (prop == "AccessibleId") {
      str(n ? std::to_string(n->id) : "");
    } else if (prop == "ToolkitName") {
      str("quorvel");
    } else if (prop == "Version") {
      str("1");
    } else if (prop == "AtspiVersion") {
      str("2.1");
    } else if (prop == "Id") {
      // The number the registry wrote through Set, 0 until then.
      num(app_id_);
    } else if (prop == "NActions") {
      num(static_cast<std::int32_t>(actions_of(*n).size()));
    } else if (prop == "CharacterCount") {
      num(static_cast<std::int32_t>(character_starts(*n->value).size()));
    } else if (prop == "CaretOffset") {
      // -1: no caret position is reported.
      num(-1);
    }
    return true;
  }

  void properties(sd_bus_message* m, const Snapshot* s, const Node* n, std::string_view member) {
    const char* iface = nullptr;
    const char* prop = nullptr;
    if (member == "Get") {
      if (sd_bus_message_read(m, "ss", &iface, &prop) < 0) {
        fail(m, ERROR_INVALID_ARGS, "an interface and a property name");
        return;
      }
      MessageRef r;
      // Get builds its reply itself so an unknown property gets UnknownProperty rather than the
      // InvalidArgs that reply would send.
      if (sd_bus_message_new_method_return(m, &r.m) < 0) return;
      int e = 0;
      if (!append_property(r.m, s, n, iface, prop, e)) {
        fail(m, ERROR_UNKNOWN_PROPERTY, std::string("no property ") + iface + "." + prop);
        return;
      }
      if (e < 0) {
        fail(m, ERROR_INVALID_ARGS, "the reply could not be built");
        return;
      }
      sd_bus_send(bus_, r.m, nullptr);
    } else if (member == "GetAll") {
      if (sd_bus_message_read(m, "s", &iface) < 0) {
        fail(m, ERROR_INVALID_ARGS, "an interface name");
        return;
      }
      reply(m, [&](sd_bus_message* r) {
        int e = sd_bus_message_open_container(r, 'a', "{sv}");
        // Each property becomes one {name, variant} entry; after the first failed append nothing
        // more is added and the whole reply becomes an error.
        for (const char* p : property_names(n, iface)) {
          if (e >= 0) e = sd_bus_message_open_container(r, 'e', "sv");
          if (e >= 0) e = sd_bus_message_append_basic(r, 's', p);
          // The result is not checked: every name here comes from property_names, so
          // append_property always finds it.
          if (e >= 0) append_property(r, s, n, iface, p, e);
          if (e >= 0) e = sd_bus_message_close_container(r);
        }
        return e < 0 ? e : sd_bus_message_close_container(r);
      });
    } else if (member == "Set") {
      // The registry numbers the applications it embeds; nothing else can be written.
      std::int32_t id = 0;
      if (sd_bus_message_read(m, "ss", &iface, &prop) < 0) {
        fail(m, ERROR_INVALID_ARGS, "an interface, a property name and a value");
      } else if (!n && iface == std::string_view(IFACE_APPLICATION) && prop == "Id"sv) {
        if (sd_bus_message_read(m, "v", "i", &id) < 0) {
          fail(m, ERROR_INVALID_ARGS, "Id is a 32-bit integer");
        } else {
          app_id_ = id;
          // An empty method return acknowledges the write.
          reply(m, [](sd_bus_message*) { return 0; });
        }
      } else {
        fail(m, ERROR_READ_ONLY, std::string(iface) + "." + prop + " cannot be written");
      }
    } else {
      fail(m, ERROR_UNKNOWN_METHOD, "no such method");
    }
  }

  sd_bus* bus_;
  Shared& shared_;
  Handlers handlers_;
  std::string app_name_;
  std::string unique_name_;
  std::string registry_name_;
  std::string desktop_name_, desktop_path_;
  // Counted per peer because one client may register several events; the name is erased when its
  // count reaches zero.
  std::map<std::string, int, std::less<>> listeners_;  // bus name → listeners it registered
  // A caller is removed only when NameOwnerChanged reports it gone.
  std::set<std::string, std::less<>> callers_;         // bus names that called us
  // The activation last reported, so handlers run only on changes.
  bool was_active_ = false;
  std::int32_t app_id_ = 0;
  // The snapshot last diffed into events; null before the first and after a deactivation has been
  // announced.
  std::shared_ptr<const Snapshot> announced_;
};

class AtspiAdapter final : public Adapter {
 public:
  AtspiAdapter(const window::Window& window, sd_bus* bus, int wake_fd, Handlers handlers)
      : window_(window) {
    // The descriptor is set before the thread starts, since run polls it at once.
    shared_.wake_fd = wake_fd;
    bridge_ = std::make_unique<Bridge>(bus, shared_, std::move(handlers), window.title());
    // The thread gets a raw pointer; the bridge outlives it because the destructor joins before
    // resetting it.
    thread_ = std::thread([b = bridge_.get()] { b->run(); });
  }
  ~AtspiAdapter() override {
    // Stop is set, the thread woken and joined before the bridge and its bus are destroyed, and
    // the eventfd is closed last because the thread polled it.
    shared_.stop.store(true);
    shared_.wake();
    thread_.join();
    bridge_.reset();
    ::close(shared_.wake_fd);
  }
  AtspiAdapter(const AtspiAdapter&) = delete;
  AtspiAdapter& operator=(const AtspiAdapter&) = delete;

  void update_if_active(const std::function<TreeUpdate()>& build) override {
    if (!shared_.active.load()) return;
    // The tree is built only while active; the window's position, size and focus are sampled at
    // the same moment and stored with it.
    auto snap = snapshot_of(build(), window_.inner_position(), window_.inner_size(),
                            window_.has_focus().value_or(false));
    {
      std::lock_guard lock(shared_.mutex);
      // Swapping the pointer is all publishing does; the bridge diffs and announces on its next
      // pass, and a snapshot still held there stays alive.
      shared_.published = std::move(snap);
    }
    shared_.wake();
  }

 private:
  // Only a reference is kept, so the window has to outlive the adapter.
  const window::Window& window_;
  Shared shared_;
  std::unique_ptr<Bridge> bridge_;
  std::thread thread_;
};

struct BusRef {
  sd_bus* bus = nullptr;
  ~BusRef() { sd_bus_flush_close_unref(bus); }
  // Hands the connection on, so this destructor no longer closes it.
  sd_bus* release() { return std::exchange(bus, nullptr); }
};

// Where the accessibility bus listens: the environment's override, else the session bus's
// accessibility service.
std::optional<std::string> bus_address() {
  // A non-empty environment override wins and skips the session bus.
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
  BusRef session;
  if (sd_bus_open_user(&session.bus) < 0) return std::nullopt;
  // Bounds the GetAddress call, since this runs on the UI thread while the adapter is chosen.
  sd_bus_set_method_call_timeout(session.bus, CONNECT_TIMEOUT_US);
  ErrorRef error;
  MessageRef reply;
  if (sd_bus_call_method(session.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                         &error.e, &reply.m, "") < 0)
    return std::nullopt;
  const char* address = nullptr;
  // An empty address counts as no accessibility bus.
  if (sd_bus_message_read(reply.m, "s", &address) < 0 || !address || !*address) return std::nullopt;
  return std::string(address);
}

}  // namespace

// Every failure returns null before the handlers are moved, so the caller can still give them to
// another adapter.
std::unique_ptr<Adapter> connect(const window::Window& window, Handlers& handlers) {
  const auto address = bus_address();
  if (!address) return nullptr;
  BusRef bus;
  // The timeout also bounds the wait for the bus's greeting.
  if (sd_bus_new(&bus.bus) < 0 || sd_bus_set_address(bus.bus, address->c_str()) < 0 ||
      sd_bus_set_bus_client(bus.bus, 1) < 0 ||
      sd_bus_set_method_call_timeout(bus.bus, CONNECT_TIMEOUT_US) < 0 || sd_bus_start(bus.bus) < 0)
    return nullptr;
  const char* unique = nullptr;
  // Without a unique name the bridge could not build object references.
  if (sd_bus_get_unique_name(bus.bus, &unique) < 0) return nullptr;
  // Non-blocking so a wake never stalls the publishing thread; close-on-exec keeps the descriptor
  // out of child processes.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return nullptr;
  // The bus is released to the bridge, which closes it in its own destructor.
  return std::make_unique<AtspiAdapter>(window, bus.release(), wake, std::move(handlers));
}

}  // namespace a11y::atspi
