// The AT-SPI2 back end as a screen reader meets it: a private session bus with the desktop's
// accessibility bus and registry behind it, a window published through the adapter, and the
// desktop's own client library reading and acting on it from another process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "a11y-testing/client.hpp"
#include "a11y/adapter.hpp"

namespace {

using namespace a11y;
using namespace std::chrono_literals;
using a11y_testing::Client;
using nlohmann::json;

const char* const TITLE = "atspi probe";

// A window with no surface behind it, placed at (300, 200) with an inner size of 800 by 600, scale
// 1 and keyboard focus; the screen extents the tests expect follow from these numbers.
class ProbeWindow final : public window::Window {
 public:
  window::WindowId id() const override { return 7; }
  std::string title() const override { return TITLE; }
  void set_title(std::string_view) override {}
  bool is_visible() const override { return false; }
  void set_visible(bool) override {}
  void set_minimized(bool) override {}
  void focus_window() override {}
  void set_fullscreen(bool) override {}
  window::Fullscreen fullscreen() const override { return window::Fullscreen::None; }
  void request_redraw() override {}
  void pre_present_notify() override {}
  void set_cursor(window::CursorIcon) override {}
  double scale_factor() const override { return 1; }
  window::PhysicalSize inner_size() const override { return {800, 600}; }
  std::optional<bool> has_focus() const override { return true; }
  std::optional<window::PhysicalPosition> inner_position() const override {
    return window::PhysicalPosition{300, 200};
  }
  std::shared_ptr<const gpu::WindowHandle> gpu_handle() const override { return nullptr; }
};

// What the adapter's handlers were asked, from whichever thread asked.
struct Calls {
  // Guards every field below, since the handlers may run on threads other than the test's.
  std::mutex mutex;
  std::condition_variable changed;
  int activations = 0, deactivations = 0;
  std::vector<ActionRequest> actions;

  Handlers handlers() {
    // Applies a change under the lock and then wakes every waiter, so a wait() that is blocked
    // re-checks its predicate after each handler call.
    const auto note = [this](auto&& f) {
      std::lock_guard lock(mutex);
      f();
      changed.notify_all();
    };
    // Each handler captures this, so a Calls must outlive the adapter that holds its handlers.
    return Handlers{[this, note] { note([this] { ++activations; }); },
                    [this, note](ActionRequest r) { note([&] { actions.push_back(r); }); },
                    [this, note] { note([this] { ++deactivations; }); }};
  }
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    // Returns false if pred still fails after 10 seconds, so the ASSERTs that use it fail instead
    // of hanging.
    return changed.wait_for(lock, 10s, [&] { return pred(*this); });
  }
};

// Bounds are given as left, top, right, bottom: {10, 20, 110, 60} is expected to surface as a 100
// by 40 area.
Node node(NodeId id, Role role, std::string name, Rect bounds, Actions actions = {}) {
  Node n;
  n.id = id;
  n.role = role;
  n.name = std::move(name);
  n.bounds = bounds;
  n.actions = actions;
  return n;
}

// A window with buttons (one disabled, one that expands, one pressed), a checked box, a label and a
// read-only text field.
TreeUpdate probe_tree(NodeId focus, bool with_cancel = true) {
  Node root;
  root.id = 1;
  root.role = Role::Window;
  root.name = "Probe";
  root.children = {1000};
  Node panel = node(1000, Role::GenericContainer, "", {0, 0, 800, 600});
  // node() always sets a name; resetting it leaves the panel with no name at all rather than an
  // empty one.
  panel.name.reset();
  Node save = node(1001, Role::Button, "Save", {10, 20, 110, 60}, {Action::Click, Action::Focus});
  save.description = "Writes the file";
  Node cancel = node(1002, Role::Button, "Cancel", {120, 20, 220, 60}, {Action::Click});
  cancel.disabled = true;
  Node sound =
      node(1003, Role::CheckBox, "Sound", {10, 80, 200, 100}, {Action::Click, Action::Focus});
  sound.toggled = true;
  // Its top of 700 lies past the window's inner height of 600, which is why the client must not
  // report it as showing.
  Node label = node(1004, Role::Label, "Ready", {10, 700, 200, 720});  // below the window
  Node field = node(1005, Role::TextInput, "Owner", {10, 120, 300, 140}, {Action::Focus});
  field.value = "Ana Núñez";
  field.read_only = true;
  field.required = true;
  Node more = node(1006, Role::Button, "More", {10, 150, 60, 170}, {Action::Click, Action::Expand});
  more.expanded = false;
  Node bold = node(1007, Role::Button, "Bold", {70, 150, 120, 170}, {Action::Click});
  bold.toggled = true;
  TreeUpdate u;
  u.nodes = {root, panel, save, sound, label, field, more, bold};
  // nodes[1] is the panel; this list, not the order of nodes, sets the child order the client
  // reads.
  u.nodes[1].children = {1001, 1003, 1004, 1005, 1006, 1007};
  if (with_cancel) {
    u.nodes.push_back(cancel);
    // Cancel is appended last to nodes but inserted second among the panel's children, giving
    // Save, Cancel, Sound, Ready, Owner, More, Bold.
    u.nodes[1].children.insert(u.nodes[1].children.begin() + 1, 1002);
  }
  u.root = 1;
  u.focus = focus;
  return u;
}

// One private session bus for the suite.
class AtspiBridge : public testing::Test {
 protected:
  // Runs before any fixture is constructed, so each test's adapter_for connects through the
  // private bus address set in the environment.
  static void SetUpTestSuite() {
    bus_ = std::make_unique<a11y_testing::PrivateBus>();
    ASSERT_TRUE(bus_->up());
  }
  static void TearDownTestSuite() { bus_.reset(); }

  // Publishes `tree` once the client has activated the adapter.
  void publish(const TreeUpdate& tree) {
    // update_if_active builds nothing until a client activates the adapter, so publishing waits up
    // to 10 seconds for that activation first.
    ASSERT_TRUE(calls.wait([](const Calls& c) { return c.activations > 0; }));
    adapter->update_if_active([&] { return tree; });
  }

  ProbeWindow window;
  Calls calls;
  // Declared after window and calls, so it is built after them and destroyed before them, while
  // its handlers can still reach calls.
  std::unique_ptr<Adapter> adapter = adapter_for(window, calls.handlers());
  static inline std::unique_ptr<a11y_testing::PrivateBus> bus_;
};

// Collects the name of each child the client reported for a node.
std::vector<std::string> names_of(const json& node) {
  std::vector<std::string> names;
  for (const json& c : node["children"]) names.push_back(c["name"]);
  return names;
}

// True when the client's state list for the node contains this state name.
bool has(const json& node, const std::string& state) {
  for (const json& s : node["states"])
    if (s == state) return true;
  return false;
}

TEST_F(AtspiBridge, AClientReadsTheWindowFollowsTheFocusAndActs) {
  // With the private bus up, the adapter must be a connected one, not the NullAdapter fallback.
  ASSERT_EQ(dynamic_cast<NullAdapter*>(adapter.get()), nullptr);
  int builds = 0;
  adapter->update_if_active([&] { return ++builds, probe_tree(1001); });
  EXPECT_EQ(builds, 0);  // nobody listens yet

  Client client;
  // The client's listen command activates the adapter through the bus.
  ASSERT_EQ(client.ask("listen"), (json{{"ok", true}}));
  publish(probe_tree(1001));
  const json app = client.ask(std::string("tree ") + "atspi_probe");
  ASSERT_EQ(app.value("role", ""), "application") << app.dump();
  ASSERT_EQ(app["children"].size(), 1u);
  const json& win = app["children"][0];
  EXPECT_EQ(win["role"], "frame");
  EXPECT_EQ(win["name"], "Probe");
  EXPECT_EQ(win["screen"], json({300, 200, 800, 600}));
  // ProbeWindow reports has_focus() as true.
  EXPECT_TRUE(has(win, "active"));  // it has the keyboard focus
  ASSERT_EQ(win["children"].size(), 1u);
  const json& panel = win["children"][0];
  EXPECT_EQ(panel["role"], "panel");
  EXPECT_EQ(names_of(panel), (std::vector<std::string>{"Save", "Cancel", "Sound", "Ready", "Owner",
                                                       "More", "Bold"}));

  const json& save = panel["children"][0];
  EXPECT_EQ(save["role"], "push button");
  EXPECT_EQ(save["description"], "Writes the file");
  // Save's bounds shifted by the window's position: x 10 + 300 = 310, y 20 + 200 = 220, width 110
  // - 10 = 100, height 60 - 20 = 40.
  EXPECT_EQ(save["screen"], json({310, 220, 100, 40}));  // window position plus node bounds
  EXPECT_EQ(save["actions"], json({"click", "focus"}));
  for (const char* s : {"focused", "focusable", "enabled", "sensitive", "showing", "visible"})
    EXPECT_TRUE(has(save, s)) << s;
  const json& cancel = panel["children"][1];
  EXPECT_FALSE(has(cancel, "enabled"));
  EXPECT_FALSE(has(cancel, "sensitive"));
  EXPECT_FALSE(has(cancel, "focused"));
  const json& sound = panel["children"][2];
  EXPECT_EQ(sound["role"], "check box");
  EXPECT_TRUE(has(sound, "checked"));
  const json& ready = panel["children"][3];
  EXPECT_EQ(ready["role"], "label");
  EXPECT_FALSE(has(ready, "showing"));  // laid out below the window
  EXPECT_TRUE(has(ready, "visible"));
  EXPECT_FALSE(ready.contains("actions"));
  const json& owner = panel["children"][4];
  EXPECT_EQ(owner["role"], "entry");
  EXPECT_EQ(owner["text"], "Ana Núñez");
  EXPECT_TRUE(has(owner, "read-only"));
  EXPECT_TRUE(has(owner, "single-line"));
  // read_only on a text input is expected to show as read-only and to withhold editable.
  EXPECT_FALSE(has(owner, "editable"));
  EXPECT_TRUE(has(owner, "required"));
  const json& more = panel["children"][5];
  EXPECT_EQ(more["actions"], json({"click", "expand"}));
  EXPECT_TRUE(has(more, "expandable"));
  // An Expand action with expanded set to false is expected as expandable and collapsed, and not
  // expanded.
  EXPECT_TRUE(has(more, "collapsed"));
  EXPECT_FALSE(has(more, "expanded"));
  const json& bold = panel["children"][6];
  // toggled on a button is expected as pressed, while on the check box above it is expected as
  // checked.
  EXPECT_TRUE(has(bold, "pressed"));
  EXPECT_FALSE(has(bold, "checked"));

  // The window's arrival announces its activation and its focused node; a moved focus is
  // announced again.
  EXPECT_EQ(client.ask("window"), (json{{"window", "Probe"}}));
  EXPECT_EQ(client.ask("focus"), (json{{"focus", "Save"}}));
  // Focus moves to node 1003, the Sound check box, and the client is expected to hear of it again.
  adapter->update_if_active([] { return probe_tree(1003); });
  EXPECT_EQ(client.ask("focus"), (json{{"focus", "Sound"}}));

  EXPECT_EQ(client.ask("act atspi_probe Save click"), (json{{"ok", true}}));
  ASSERT_TRUE(calls.wait([](const Calls& c) { return !c.actions.empty(); }));
  // The click reaches the action handler as a Click on Save's id, 1001, carrying no data.
  EXPECT_EQ(calls.actions[0], (ActionRequest{Action::Click, 1001, std::nullopt}));

  // The last client goes: the adapter deactivates and publishing builds nothing.
  client.quit();
  ASSERT_TRUE(calls.wait([](const Calls& c) { return c.deactivations > 0; }));
  adapter->update_if_active([&] { return ++builds, probe_tree(1001); });
  EXPECT_EQ(builds, 0);
}

TEST_F(AtspiBridge, BadRequestsGetErrorsAndReachNoHandler) {
  Client client;
  ASSERT_EQ(client.ask("listen"), (json{{"ok", true}}));
  publish(probe_tree(1001));
  const auto call = [&](const std::string& path, const std::string& iface,
                        const std::string& member, const std::string& sig, const json& args) {
    return client.ask("call atspi_probe " + path + " " + iface + " " + member + " " + sig + " " +
                      args.dump());
  };
  // Each node is addressed by this prefix followed by its id in decimal.
  const std::string at = "/org/a11y/atspi/accessible/";
  const std::string accessible = "org.a11y.atspi.Accessible", action = "org.a11y.atspi.Action";
  const json unknown_object = {{"error", "org.freedesktop.DBus.Error.UnknownObject"}};
  const json invalid_args = {{"error", "org.freedesktop.DBus.Error.InvalidArgs"}};

  EXPECT_EQ(call(at + "1001", accessible, "GetRole", "-", json::array()), (json{{"reply", {43}}}));
  // Only an exact decimal id of a node in the tree names an object: an absent id, a leading zero,
  // a trailing character and 2^64, one past the largest 64-bit value, all fail.
  for (const char* path : {"999", "01001", "1001x", "18446744073709551616"})
    EXPECT_EQ(call(at + path, accessible, "GetRole", "-", json::array()), unknown_object) << path;
  // Save has two actions, click and focus, so indices 2 and -1 fall outside them, and a string
  // where an integer index belongs is refused.
  EXPECT_EQ(call(at + "1001", action, "DoAction", "i", {2}), invalid_args);
  EXPECT_EQ(call(at + "1001", action, "DoAction", "i", {-1}), invalid_args);
  EXPECT_EQ(call(at + "1001", action, "DoAction", "s", {"click"}), invalid_args);
  // The panel has seven children, so index 9 is out of range.
  EXPECT_EQ(call(at + "1000", accessible, "GetChildAtIndex", "i", {9}), invalid_args);
  EXPECT_EQ(call(at + "1004", action, "DoAction", "i", {0}),
            (json{{"error", "org.freedesktop.DBus.Error.UnknownMethod"}}));  // a label has none
  EXPECT_EQ(call(at + "1001", "org.freedesktop.DBus.Properties", "Set", "ssv",
                 json({accessible, "Name", "x"})),
            (json{{"error", "org.freedesktop.DBus.Error.PropertyReadOnly"}}));

  // A rebuild without the disabled button: a request for it meets the new tree.
  adapter->update_if_active([] { return probe_tree(1001, false); });
  // After the rebuild, id 1002 no longer resolves and the panel lists six children.
  EXPECT_EQ(call(at + "1002", action, "DoAction", "i", {0}), unknown_object);
  EXPECT_EQ(call(at + "1000", accessible, "GetChildren", "-", json::array())["reply"][0].size(),
            6u);

  // Sound's actions are click and focus, so index 1 reaches the handler as Focus on 1003.
  EXPECT_EQ(call(at + "1003", action, "DoAction", "i", {1}), (json{{"reply", {true}}}));
  ASSERT_TRUE(calls.wait([](const Calls& c) { return !c.actions.empty(); }));
  // Held while reading actions, since the handler writes it from another thread.
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(calls.actions, (std::vector<ActionRequest>{{Action::Focus, 1003, std::nullopt}}));
}

// An unreachable session bus and no AT_SPI_BUS_ADDRESS leave adapter_for to return the
// NullAdapter, whose activation handler is never called.
TEST(AtspiAdapter, WithoutAReachableBusTheNullAdapterServes) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = before ? before : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ProbeWindow window;
  int activations = 0;
  auto adapter = adapter_for(window, Handlers{[&] { ++activations; }, {}, {}});
  EXPECT_NE(dynamic_cast<NullAdapter*>(adapter.get()), nullptr);
  // Puts back the caller's bus address, or removes it if there was none, so later tests in the
  // process are unaffected.
  before ? ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1)
         : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(activations, 0);
}

}  // namespace
