#pragma once
// How other threads reach the UI thread: user events posted through the event loop's proxy, and
// the application's handle with its periodic message threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "a11y/tree.hpp"
#include "fatal/fatal.hpp"
#include "window/event_loop.hpp"

namespace quorvel_ui {

// A one-shot reply: one value from the sending end to the receiving end; either end may go away.
template <class T>
class Respuesta {
  struct Estado {
    std::mutex mutex;
    std::condition_variable listo;
    std::optional<T> valor;
    bool emisor_vivo = true;
    bool receptor_vivo = true;
  };

 public:
  class Emisor {
   public:
    Emisor(Emisor&&) noexcept = default;
    Emisor& operator=(Emisor&&) noexcept = default;
    ~Emisor() {
      if (!e_) return;
      {
        std::lock_guard lock(e_->mutex);
        e_->emisor_vivo = false;
      }
      e_->listo.notify_all();
    }
    // False when the receiving end is gone.
    bool enviar(T v) {
      {
        std::lock_guard lock(e_->mutex);
        if (!e_->receptor_vivo) return false;
        e_->valor = std::move(v);
      }
      e_->listo.notify_all();
      return true;
    }

   private:
    friend class Respuesta;
    explicit Emisor(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
    std::shared_ptr<Estado> e_;
  };
  class Receptor {
   public:
    Receptor(Receptor&&) noexcept = default;
    Receptor& operator=(Receptor&&) noexcept = default;
    ~Receptor() {
      if (!e_) return;
      std::lock_guard lock(e_->mutex);
      e_->receptor_vivo = false;
    }
    // The value, or none when the sending end went away without one.
    std::optional<T> recibir() {
      std::unique_lock lock(e_->mutex);
      e_->listo.wait(lock, [&] { return e_->valor || !e_->emisor_vivo; });
      return std::exchange(e_->valor, std::nullopt);
    }

   private:
    friend class Respuesta;
    explicit Receptor(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
    std::shared_ptr<Estado> e_;
  };

  static std::pair<Emisor, Receptor> canal() {
    auto e = std::make_shared<Estado>();
    return {Emisor(e), Receptor(e)};
  }
};

// An event of the window's accessibility adapter.
struct PedidoArbolInicial {};
struct PedidoAccion {
  a11y::ActionRequest pedido;
};
struct AccesibilidadDesactivada {};
using EventoAccesibilidad =
    std::variant<PedidoArbolInicial, PedidoAccion, AccesibilidadDesactivada>;

// The messages other threads post to the event loop, carrying the application's message type.
template <class M>
struct UserEvent {
  struct Msg {
    M msg;
  };
  struct Exit {};
  struct OpenWindow {
    std::string title;
    std::uint64_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  struct CloseWindow {
    std::uint64_t id = 0;
  };
  struct SetMinimized {
    bool minimized = false;
  };
  struct SetFullscreen {
    bool fullscreen = false;
  };
  struct Wake {};
  struct Accessibility {
    window::WindowId window = 0;
    EventoAccesibilidad event;
  };
  struct Text {
    std::string text;
  };
  struct PickFile {
    typename Respuesta<std::optional<std::filesystem::path>>::Emisor reply;
  };
  std::variant<Msg, Exit, OpenWindow, CloseWindow, SetMinimized, SetFullscreen, Wake, Accessibility,
               Text, PickFile>
      caso;
};

// The application's handle to the running loop: cheap to copy, usable from any thread.
template <class M>
class Handle {
 public:
  using Proxy = window::EventLoopProxy<UserEvent<M>>;
  // Over a running event loop.
  struct ConProxy {
    Proxy proxy;
  };
  // No event loop: periodic tasks are not started.
  struct SinLoop {};
  // A host that runs the application without this runtime's loop takes each message itself.
  struct Lifteado {
    std::shared_ptr<const std::function<void(M)>> callback;
  };
  using Kind = std::variant<ConProxy, SinLoop, Lifteado>;

  explicit Handle(Kind kind, std::shared_ptr<std::atomic<bool>> shared_flag = nullptr)
      : kind_(std::move(kind)), shared_flag_(std::move(shared_flag)) {}

  const Kind& kind() const { return kind_; }
  // The loop's proxy, for a handle over a running loop.
  const Proxy* proxy() const {
    auto* p = std::get_if<ConProxy>(&kind_);
    return p ? &p->proxy : nullptr;
  }
  const std::shared_ptr<std::atomic<bool>>& shared_flag() const { return shared_flag_; }

  // Starts a detached thread that, every `period`, makes a message and posts it to the loop,
  // until a post fails because the loop has ended. The first message comes one period after the
  // call. A thread that cannot be started is a fatal error.
  template <class Make>
  void spawn_periodic(std::chrono::nanoseconds period, Make make) const {
    if (auto* p = std::get_if<ConProxy>(&kind_)) {
      iniciar([period, make = std::move(make), proxy = p->proxy]() mutable {
        for (;;) {
          std::this_thread::sleep_for(period);
          typename UserEvent<M>::Msg m{make()};
          if (!proxy.send_event(UserEvent<M>{std::move(m)})) return;
        }
      });
    } else if (auto* l = std::get_if<Lifteado>(&kind_)) {
      iniciar([period, make = std::move(make), callback = l->callback]() mutable {
        for (;;) {
          std::this_thread::sleep_for(period);
          (*callback)(make());
        }
      });
    }
  }

 private:
  template <class F>
  static void iniciar(F&& body) {
    try {
      std::thread(std::forward<F>(body)).detach();
    } catch (const std::system_error& e) {
      fatal::fatal("failed to spawn thread", e.what());
    }
  }

  Kind kind_;
  std::shared_ptr<std::atomic<bool>> shared_flag_;
};

}  // namespace quorvel_ui
