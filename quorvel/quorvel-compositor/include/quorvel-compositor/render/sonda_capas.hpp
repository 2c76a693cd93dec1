// The layer probe: a diagnostic of the range painter. It owns the limit on
// blend and opacity layers open at once, tells the painter whether to
// collect nesting statistics, and turns them into one report line a second
// on standard error and in "/tmp/quorvel-capas.txt".
//
// It is on when QUORVEL_DEBUG_CAPAS is set to anything but "0" (read once),
// or while the marker file "/tmp/quorvel-capas" exists (checked at most once
// a second).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_compositor {

// Limit on blend and opacity layers the painter keeps open at once (4 at start).
uint32_t max_capas();
// 0 is ignored.
void set_max_capas(uint32_t n);

bool sonda_capas_activa();
// One painted range: its deepest layer nesting, images drawn, nodes with an
// image and its length in nodes.
void reportar_capas(uint64_t profundidad, uint64_t imagenes, uint64_t nodos_con_imagen,
                    uint64_t largo);

// Whether the bytes are well-formed UTF-8 (what environment switches require).
bool es_utf8(std::string_view s);

// The probe's switch variable: on when set to valid UTF-8 other than exactly "0".
bool variable_sonda_encendida(const char* value);

// The ranges of one length seen since the last report.
struct Forma {
  uint64_t largo = 0;  // range length, the key
  uint64_t cuenta = 0;
  uint64_t imagenes = 0;
  uint64_t nodos_con_imagen = 0;
  uint64_t profundidad = 0;  // deepest nesting
  friend bool operator==(const Forma&, const Forma&) = default;
};

// "quorvel-capas · en 1s por árbol: … · pico histórico N", the shapes most
// frequent first (ties in order of first appearance).
std::string linea_capas(std::vector<Forma> formas, uint64_t pico);

// Appends `line` to the report file at `path`. The file lives in a directory
// anyone can write to: a symlink is not followed, a FIFO does not block, and
// anything but a regular file owned by this user gets nothing.
bool anexar_informe(const std::string& path, std::string_view line);

// The probe's state. The process has one, on the fixed paths and the real
// clock; tests make their own.
class SondaCapas {
 public:
  using Clock = std::chrono::steady_clock;
  struct Config {
    bool variable = false;  // the switch variable's reading
    std::string marcador;   // marker file
    std::string informe;    // report file
    int fd_errores = 2;     // where the line is printed
    std::function<Clock::time_point()> ahora = [] { return Clock::now(); };
  };

  explicit SondaCapas(Config c) : cfg_(std::move(c)) {}

  bool activa();
  void reportar(uint64_t profundidad, uint64_t imagenes, uint64_t nodos_con_imagen, uint64_t largo);

  uint64_t pico() const;
  std::vector<Forma> formas() const;

 private:
  Config cfg_;
  std::mutex cent_mutex_;
  std::optional<std::pair<Clock::time_point, bool>> cent_;
  mutable std::mutex formas_mutex_;
  std::vector<Forma> formas_;
  std::optional<Clock::time_point> t0_;
  uint64_t ultimo_ms_ = 0;
  std::atomic<uint64_t> pico_{0};
};

}  // namespace quorvel_compositor
