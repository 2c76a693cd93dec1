#include "druv-config/evento.hpp"

#include <memory>
#include <mutex>

namespace druv_config::evento {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: detached threads may still emit while the process exits.
std::shared_ptr<const Sink>& sink_slot() {
  static auto* s = new std::shared_ptr<const Sink>();
  return *s;
}

}  // namespace

std::string_view Evento::campo(std::string_view nombre) const {
  for (const auto& c : campos)
    if (c.nombre == nombre) return c.valor;
  return {};
}

void instalar(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex());
  sink_slot() = std::move(next);
}

void emitir(Nivel nivel, std::string_view target, std::initializer_list<Campo> campos) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  // Called outside the lock so that a sink may emit or reinstall.
  if (sink) (*sink)(Evento{nivel, target, std::span<const Campo>(campos.begin(), campos.size())});
}

}  // namespace druv_config::evento
