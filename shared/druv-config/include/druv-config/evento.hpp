// Structured diagnostic events with named fields. Nothing is shown unless a
// program installs a sink; the library only emits.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace druv_config::evento {

enum class Nivel { Error, Warn, Info, Debug, Trace };

struct Campo {
  std::string_view nombre;
  std::string valor;
};

struct Evento {
  Nivel nivel;
  std::string_view target;
  std::span<const Campo> campos;

  // The value of a named field, empty when the event has none.
  std::string_view campo(std::string_view nombre) const;
};

using Sink = std::function<void(const Evento&)>;

// Installs the process-wide sink; an empty function removes it. The sink may
// be called from any thread, concurrently.
void instalar(Sink sink);

void emitir(Nivel nivel, std::string_view target, std::initializer_list<Campo> campos);

inline constexpr std::string_view TARGET = "druv_config";

}  // namespace druv_config::evento
