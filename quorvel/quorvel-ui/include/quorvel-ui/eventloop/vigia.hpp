#pragma once
// The slow-work watchdog. All application code runs on the UI thread, so a slow `view` or
// `update` freezes the window: every call the runtime makes into them goes through here, is
// timed, and a call that took at least the threshold gets a one-line notice. Per name or call
// site the first slow call explains itself and later ones are reported only when they set a new
// worst time. A thread's first slow `view` is told apart: it pays for cold caches.
#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quorvel-ui/app_defaults.hpp"

namespace quorvel_ui::eventloop::vigia {

struct Peor {
  double ms = 0;
  std::uint32_t veces = 0;
};

class Vigia {
 public:
  // The notice for a slow `view`-like call, or none (not slow, or not a new worst).
  std::optional<std::string> registrar_vista(std::string_view name, double ms, double threshold);
  // The same for a slow `update` at a call site.
  std::optional<std::string> registrar(std::string_view site, double ms, double threshold);

 private:
  std::unordered_map<std::string, Peor> peores_;
};

// This thread's watchdog (created empty on first use).
Vigia& vigia_del_hilo();
// True the first time a thread asks after a slow `view`; false from then on.
bool tomar_primer_view();

void avisar_vista(std::string_view name, double ms, double threshold);
void avisar(std::string_view site, double ms, double threshold);
void avisar_vista_primera(std::string_view name, double ms);

// The part of a source path after its last "quorvel-ui/", or the whole path.
std::string_view nombre_corto(std::string_view path);

// A threshold variable's value: valid, non-empty text that parses whole as a decimal 64-bit
// float; otherwise the default.
double leer_umbral(const std::optional<std::string>& value, double defecto);
// For `view` and `view_overlay`: QUORVEL_UI_SLOW_VIEW_MS, default 1000/60 ms. Read once.
double umbral_view_ms();
// For `update` and `init`: QUORVEL_UI_SLOW_MS, default 100 ms. Read once.
double umbral_ms();

// Milliseconds since `start` as a 64-bit float.
inline double ms_desde(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The runtime's only way to call `App::view`.
template <class A>
auto aplicar_view(const typename A::Model& model) {
  const double t = umbral_view_ms();
  if (t <= 0) return A::view(model);
  const auto start = std::chrono::steady_clock::now();
  auto view = A::view(model);
  const double ms = ms_desde(start);
  if (ms >= t) {
    if (tomar_primer_view())
      avisar_vista_primera("view()", ms);
    else
      avisar_vista("view()", ms, t);
  }
  return view;
}

// The timed call of the overlay view; applications without one give none.
template <class A>
auto aplicar_view_overlay(const typename A::Model& model) {
  const double t = umbral_view_ms();
  if (t <= 0) return quorvel_ui::view_overlay<A>(model);
  const auto start = std::chrono::steady_clock::now();
  auto view = quorvel_ui::view_overlay<A>(model);
  const double ms = ms_desde(start);
  if (ms >= t) avisar_vista("view_overlay()", ms, t);
  return view;
}

// The runtime's only way to call `App::update`; `site` is where the runtime applies the message.
template <class A>
typename A::Model aplicar_update(typename A::Model model, typename A::Msg msg,
                                 std::source_location site = std::source_location::current()) {
  const double t = umbral_ms();
  if (t <= 0) return A::update(std::move(model), std::move(msg));
  const auto start = std::chrono::steady_clock::now();
  typename A::Model next = A::update(std::move(model), std::move(msg));
  const double ms = ms_desde(start);
  if (ms >= t)
    avisar(std::string(nombre_corto(site.file_name())) + ":" + std::to_string(site.line()), ms, t);
  return next;
}

}  // namespace quorvel_ui::eventloop::vigia
