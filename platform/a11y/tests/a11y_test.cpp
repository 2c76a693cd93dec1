/*
 * Checks the accessibility interface without a desktop: the published positions of actions, and an
 * adapter from recording_factory driven by hand through its Recording. The adapter test creates a
 * window through the fake event loop, makes an adapter with counting handlers, then activates,
 * sends a request and deactivates through the Recording, checking when the build callback runs and
 * which handlers are reached.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "a11y/adapter.hpp"
#include "window/fake.hpp"

namespace {

using namespace a11y;

TEST(A11yTree, ActionsHaveFixedPublishedPositions) {
  // Requests carry positions, so the order is part of the interface.
  EXPECT_EQ(action_at(0), Action::Click);
  EXPECT_EQ(action_at(1), Action::Focus);
  EXPECT_EQ(action_at(3), Action::Collapse);
  EXPECT_EQ(action_at(4), Action::Expand);
  EXPECT_EQ(action_at(8), Action::ScrollIntoView);
  EXPECT_EQ(action_at(ACTION_COUNT - 1), Action::HideTooltip);
  // One past the last published position yields nullopt, so ACTION_COUNT bounds every valid
  // position.
  EXPECT_EQ(action_at(ACTION_COUNT), std::nullopt);
  EXPECT_GE(ACTION_COUNT, 16u);
  Actions set{Action::Click, Action::ScrollIntoView};
  EXPECT_TRUE(set.contains(Action::ScrollIntoView));
  EXPECT_FALSE(set.contains(Action::Focus));
}

struct OneWindow : window::ApplicationHandler<int> {
  std::shared_ptr<window::Window> win;
  void resumed(window::ActiveEventLoop& loop) override {
    win = *loop.create_window({"t", {}, false});
  }
  void window_event(window::ActiveEventLoop&, window::WindowId, window::WindowEvent) override {}
};

TEST(A11yAdapter, RecordingAdapterBuildsOnlyWhileActiveAndForwardsFromAnyThread) {
  auto script = std::make_shared<window::fake::Script>();
  auto loop = window::fake::event_loop<int>(script);
  OneWindow h;
  ASSERT_TRUE(loop.run_app(h));

  auto rec = std::make_shared<Recording>();
  std::atomic<int> activations = 0, deactivations = 0;
  std::vector<ActionRequest> requests;
  auto adapter = recording_factory(rec)(
      *h.win, Handlers{[&] { ++activations; }, [&](ActionRequest r) { requests.push_back(r); },
                       [&] { ++deactivations; }});
  EXPECT_EQ(rec->window_visible_at_creation(), false);

  int builds = 0;
  auto build = [&] {
    ++builds;
    Node root;
    root.id = 1;
    root.role = Role::Window;
    return TreeUpdate{{root}, 1, 1, ROOT_TREE_ID};
  };
  // The Recording has not been activated yet, so update_if_active must not call build and no
  // update is recorded.
  adapter->update_if_active(build);
  EXPECT_EQ(builds, 0);

  // Activation and the request come from another thread; join() orders their effects before the
  // checks below, which matters because requests is a plain vector.
  std::thread([&] {
    rec->activate();
    rec->request({Action::Click, 1004, std::nullopt});
  }).join();
  adapter->update_if_active(build);
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(rec->updates().size(), 1u);
  EXPECT_EQ(rec->updates()[0].find(1)->role, Role::Window);
  EXPECT_EQ(activations, 1);
  EXPECT_THAT(requests, testing::ElementsAre(ActionRequest{Action::Click, 1004, std::nullopt}));

  // After deactivation the build callback is skipped again: builds stays at 1.
  rec->deactivate();
  adapter->update_if_active(build);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(deactivations, 1);

  adapter.reset();
  // Once the adapter is released, activating the Recording no longer reaches its handlers, so
  // activations stays at 1.
  rec->activate();  // the released adapter's handlers are gone
  EXPECT_EQ(activations, 1);
}

}  // namespace
