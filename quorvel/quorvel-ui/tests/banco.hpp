#pragma once
// A runtime of application `A` over the scripted event loop and the scripted GPU, with a
// recording accessibility client, and hooks a test arms to act between the loop's callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "gpu_falsa.hpp"
#include "quorvel-ui/detail/runtime_impl.hpp"
#include "window/fake.hpp"

namespace prueba {

template <class A>
struct Banco : window::ApplicationHandler<quorvel_ui::UserEvent<typename A::Msg>> {
  using Msg = typename A::Msg;
  using Ev = quorvel_ui::UserEvent<Msg>;
  using Rt = quorvel_ui::detail::Runtime<A>;

  std::shared_ptr<window::fake::Script> script = std::make_shared<window::fake::Script>();
  std::shared_ptr<a11y::Recording> rec = std::make_shared<a11y::Recording>();
  std::shared_ptr<gpu::fake::Script> gpu = guion_gpu();
  window::EventLoop<Ev> loop = window::fake::event_loop<Ev>(script);
  const bool presentar_aparte = false;
  Rt rt{quorvel_ui::Handle<Msg>(typename quorvel_ui::Handle<Msg>::ConProxy{loop.create_proxy()}),
        a11y::recording_factory(rec), fabrica_falsa(gpu, presentar_aparte)};

  // After the first bring-up only.
  std::function<void(Rt&, window::ActiveEventLoop&)> tras_resume;
  std::function<void()> tras_suspender;
  // After every redraw, which `redraws` counts.
  std::function<void(Rt&)> tras_redraw;
  // After every event of a window other than a redraw.
  std::function<void(Rt&)> tras_evento;
  bool primero = true;
  int redraws = 0;

  Banco() { quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false); }
  // `aparte`: the window presents on its surface's own thread, as real windows do.
  explicit Banco(bool aparte) : presentar_aparte(aparte) {
    quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false);
  }
  ~Banco() override { quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false); }
  void correr() { ASSERT_TRUE(loop.run_app(*this)); }
  // A redraw of the primary window at `t`.
  void redraw_at(std::chrono::milliseconds t) { script->at(t, 1, window::ev::RedrawRequested{}); }
  // Delivers `e` to the primary window at `t` after the start.
  void en(window::Clock::duration t, window::WindowEvent e) { script->at(t, 1, std::move(e)); }

  void resumed(window::ActiveEventLoop& l) override {
    rt.resumed(l);
    if (std::exchange(primero, false) && tras_resume) tras_resume(rt, l);
  }
  void suspended(window::ActiveEventLoop& l) override {
    rt.suspended(l);
    if (tras_suspender) tras_suspender();
  }
  void window_event(window::ActiveEventLoop& l, window::WindowId id,
                    window::WindowEvent e) override {
    const bool redraw = std::holds_alternative<window::ev::RedrawRequested>(e);
    rt.window_event(l, id, std::move(e));
    if (redraw) {
      ++redraws;
      if (tras_redraw) tras_redraw(rt);
    } else if (tras_evento) {
      tras_evento(rt);
    }
  }
  void user_event(window::ActiveEventLoop& l, Ev e) override { rt.user_event(l, std::move(e)); }
  void about_to_wait(window::ActiveEventLoop& l) override { rt.about_to_wait(l); }
};

}  // namespace prueba
