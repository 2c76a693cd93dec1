/*
 * Supplies the name tables for roles and actions, lookup helpers for trees and action positions,
 * the test Recording with its adapter, and the choice of the desktop adapter. Recording keeps
 * handlers and state under one mutex; each trigger copies its handler out under the lock and calls
 * it after releasing it, so a handler may call back into Recording. RecordingAdapter installs its
 * handlers when made and clears them when destroyed; adapter_for tries AT-SPI first and falls back
 * to NullAdapter.
 */
#include <array>

#include "a11y/adapter.hpp"
#include "a11y/tree.hpp"
#include "atspi.hpp"

namespace a11y {
namespace {

constexpr std::array ROLE_NAMES = {
    "button",    "text input",    "heading",
    "check box", "label",         "link",
    "menu item", "tab",           "image",
    "slider",    "group",         "tab list",
    "toolbar",   "menu bar",      "menu",
    "list",      "list item",     "tree",
    "tree item", "table",         "row",
    "cell",      "column header", "progress indicator",
    "alert",     "status",        "tooltip",
    "switch",    "dialog",        "multi-line text input",
    "terminal",  "splitter",      "generic container",
    "window",
};
// Ties the table's length to the last role, so a role added to the enum without a name here fails
// to compile.
static_assert(ROLE_NAMES.size() == static_cast<std::size_t>(Role::Window) + 1);

constexpr std::array ACTION_NAMES = {
    "click",
    "focus",
    "blur",
    "collapse",
    "expand",
    "increment",
    "decrement",
    "show context menu",
    "scroll into view",
    "scroll up",
    "scroll down",
    "scroll left",
    "scroll right",
    "scroll to point",
    "set scroll offset",
    "set text selection",
    "set value",
    "replace selected text",
    "show tooltip",
    "hide tooltip",
};
// The same guard for actions; the names must stay in the enum's order, since name indexes this
// table by the action's value.
static_assert(ACTION_NAMES.size() == ACTION_COUNT);

}  // namespace

std::string_view name(Role role) { return ROLE_NAMES[static_cast<std::size_t>(role)]; }
std::string_view name(Action action) { return ACTION_NAMES[static_cast<std::size_t>(action)]; }

std::optional<Action> action_at(std::uint32_t position) {
  // Positions at or past ACTION_COUNT give none; below it the position is the enum value itself,
  // so 8 gives ScrollIntoView.
  if (position >= ACTION_COUNT) return std::nullopt;
  return static_cast<Action>(position);
}

const Node* TreeUpdate::find(NodeId id) const {
  // A linear scan that returns the first node with the id; a later node with the same id is never
  // found.
  for (const Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

void Recording::activate() {
  std::function<void()> h;
  {
    std::lock_guard lock(mutex_);
    active_ = true;
    // active_ is set before the handler runs, so an update made from inside activated is already
    // recorded.
    h = handlers_.activated;
  }
  // Called outside the lock, so a handler can call update_if_active or any getter without
  // deadlocking.
  if (h) h();
}

void Recording::request(ActionRequest request) {
  std::function<void(ActionRequest)> h;
  {
    std::lock_guard lock(mutex_);
    h = handlers_.action;
  }
  if (h) h(std::move(request));
}

void Recording::deactivate() {
  std::function<void()> h;
  {
    std::lock_guard lock(mutex_);
    active_ = false;
    h = handlers_.deactivated;
  }
  if (h) h();
}

bool Recording::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::vector<TreeUpdate> Recording::updates() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the test can read it while other threads add updates.
  return updates_;
}

std::optional<bool> Recording::window_visible_at_creation() const {
  std::lock_guard lock(mutex_);
  return visible_at_creation_;
}

int Recording::adapters_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

RecordingAdapter::RecordingAdapter(std::shared_ptr<Recording> recording,
                                   const window::Window& window, Handlers handlers)
    : recording_(std::move(recording)) {
  std::lock_guard lock(recording_->mutex_);
  recording_->handlers_ = std::move(handlers);
  // The window's visibility at this moment is kept so a test can check the adapter was made before
  // the window was shown.
  recording_->visible_at_creation_ = window.is_visible();
  ++recording_->created_;
}

RecordingAdapter::~RecordingAdapter() {
  // A released adapter calls no handler any more.
  std::lock_guard lock(recording_->mutex_);
  recording_->handlers_ = {};
  // active_ is cleared as well, so update_if_active records nothing until the test activates
  // again.
  recording_->active_ = false;
}

void RecordingAdapter::update_if_active(const std::function<TreeUpdate()>& build) {
  {
    std::lock_guard lock(recording_->mutex_);
    // The builder runs only while active and outside the lock, so a slow builder blocks no other
    // thread and may use Recording itself.
    if (!recording_->active_) return;
  }
  TreeUpdate update = build();
  std::lock_guard lock(recording_->mutex_);
  recording_->updates_.push_back(std::move(update));
}

std::unique_ptr<Adapter> adapter_for(const window::Window& window, Handlers handlers) {
  // connect gives null when the accessibility bus cannot be reached, leaving the handlers unmoved
  // for the adapter that never activates.
  if (auto adapter = atspi::connect(window, handlers)) return adapter;
  return std::make_unique<NullAdapter>();
}

AdapterFactory recording_factory(std::shared_ptr<Recording> recording) {
  // Every adapter made shares one Recording, so a new adapter replaces the previous one's
  // handlers.
  return [recording](const window::Window& window, Handlers handlers) -> std::unique_ptr<Adapter> {
    return std::make_unique<RecordingAdapter>(recording, window, std::move(handlers));
  };
}

}  // namespace a11y
