#pragma once
// Seeds the process-wide wheel direction from the desktop configuration, once, before any window
// exists, and keeps it in step with the configuration for the rest of the process. A desktop
// session that applies the wheel direction itself leaves both directions classic.
#include <utility>

#include "druv-config/config.hpp"
#include "druv-config/dirs.hpp"

namespace quorvel_ui::rueda {

// True when XDG_CURRENT_DESKTOP names the desktop that turns the wheel itself.
bool la_sesion_ya_aplica_la_rueda();

// Only the first call in the process does anything.
void sembrar_politica_rueda();

// The seeding itself, without the once-guard, on the given directories; gives whether a watcher
// was started (it is kept for the rest of the process).
bool sembrar_en(const druv_config::Directorios& dirs);

// (mouse natural, touchpad natural) of a configuration.
std::pair<bool, bool> de_config(const druv_config::DruvConfig& config);

// What the configuration watcher calls after every settled change.
void al_cambiar_config(druv_config::DruvConfig config);

}  // namespace quorvel_ui::rueda
