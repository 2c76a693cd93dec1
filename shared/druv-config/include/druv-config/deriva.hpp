// The accent gradient's turn and the theme drift, both driven by time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace druv_config {

struct DruvConfig;

// Three sines of the gradient time, rounded to halves.
float giro_del_gradiente(double t);
float giro_del_gradiente_con(const DruvConfig& config);
float giro_continuo_con(const DruvConfig& config);
float giro_del_gradiente_ahora();

// Step 0..719 of the drift cycle of max(hours, 1) hours.
std::uint32_t paso_de_deriva(std::uint64_t secs, std::uint32_t hours);

// 100000 + twice the turn while the accent follows the gradient, the drift
// step otherwise; none while drift is off or on battery power.
std::optional<std::uint32_t> paso_de_deriva_ahora(const DruvConfig& config);
// Whether the combined step changed since the previous call in the process.
bool deriva_paso_nuevo(const DruvConfig& config);

inline constexpr const char* FUENTES_DE_ENERGIA = "/sys/class/power_supply";

// On mains power; read at most every 10 seconds.
bool en_corriente();
// Read now: false only with a battery present and no mains supply online. A
// system without the directory counts as on mains.
bool en_corriente_ahora(const std::filesystem::path& raiz = FUENTES_DE_ENERGIA);

}  // namespace druv_config
