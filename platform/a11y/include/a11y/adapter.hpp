#pragma once
// The bridge between a window's accessibility tree and the desktop's assistive technology.
//
// An adapter is created for a window before that window is first shown, with three handlers: a
// client became active (it wants the initial tree), a client asks for an action, the last client
// went away. The handlers may be called on any thread, so they should only forward the request to
// the thread that owns the tree. The owner publishes with update_if_active, whose builder runs
// only while a client is active: without one, publishing costs a check.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "a11y/tree.hpp"
#include "window/window.hpp"

namespace a11y {

struct Handlers {
  std::function<void()> activated;
  std::function<void(ActionRequest)> action;
  std::function<void()> deactivated;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual void update_if_active(const std::function<TreeUpdate()>& build) = 0;
};

// For windows with no reachable accessibility service: never active.
class NullAdapter final : public Adapter {
 public:
  void update_if_active(const std::function<TreeUpdate()>&) override {}
};

// A stand-in client for tests: it activates, asks for actions and goes away when told, and keeps
// every update it was given. Shared between the test and the adapter; any thread.
class Recording {
 public:
  // Calls the adapter's handlers as a desktop client would.
  void activate();
  void request(ActionRequest request);
  void deactivate();

  bool active() const;
  std::vector<TreeUpdate> updates() const;
  // Whether the window was visible when its adapter was created (it must not be).
  std::optional<bool> window_visible_at_creation() const;
  int adapters_created() const;

 private:
  friend class RecordingAdapter;
  mutable std::mutex mutex_;
  Handlers handlers_;
  bool active_ = false;
  std::vector<TreeUpdate> updates_;
  std::optional<bool> visible_at_creation_;
  int created_ = 0;
};

class RecordingAdapter final : public Adapter {
 public:
  RecordingAdapter(std::shared_ptr<Recording> recording, const window::Window& window,
                   Handlers handlers);
  ~RecordingAdapter() override;
  void update_if_active(const std::function<TreeUpdate()>& build) override;

 private:
  std::shared_ptr<Recording> recording_;
};

// Makes the adapter for a window.
using AdapterFactory =
    std::function<std::unique_ptr<Adapter>(const window::Window& window, Handlers handlers)>;

// The desktop's adapter for a window (AT-SPI2 over D-Bus); the null adapter when a short bounded
// try finds no accessibility bus.
std::unique_ptr<Adapter> adapter_for(const window::Window& window, Handlers handlers);

// A factory whose adapters report to `recording`.
AdapterFactory recording_factory(std::shared_ptr<Recording> recording);

}  // namespace a11y
