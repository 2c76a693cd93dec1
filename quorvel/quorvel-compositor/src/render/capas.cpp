/*
 * Collects per-tree layer statistics and, while the probe is on, writes a summary line at most
 * about once a second to cfg_.fd_errores and the informe file. The probe is on when
 * QUORVEL_DEBUG_CAPAS holds UTF-8 other than "0", or while the marker file exists, checked at most
 * once a second. reportar merges reports by largo under a mutex and tracks the deepest profundidad
 * in an atomic. The file also holds the layer limit, the over-debug switch and helpers for bounds
 * and debug text.
 */
#include "quorvel-compositor/render/capas.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "quorvel-compositor/render/sonda_capas.hpp"

namespace quorvel_compositor {

namespace {

std::atomic<uint32_t> MAX_CAPAS{4};

SondaCapas& sonda() {
  // Never destroyed: painting may still report while the process exits.
  static SondaCapas* const SONDA = new SondaCapas({
      .variable = variable_sonda_encendida(std::getenv("QUORVEL_DEBUG_CAPAS")),
      .marcador = "/tmp/quorvel-capas",
      .informe = "/tmp/quorvel-capas.txt",
  });
  return *SONDA;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // An interrupted write retries; any other error or a zero-byte write returns false with the
    // rest unwritten.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

uint32_t max_capas() { return MAX_CAPAS.load(std::memory_order_relaxed); }

void set_max_capas(uint32_t n) {
  // A zero request leaves the current limit in place.
  if (n != 0) MAX_CAPAS.store(n, std::memory_order_relaxed);
}

bool sonda_capas_activa() { return sonda().activa(); }

void reportar_capas(uint64_t profundidad, uint64_t imagenes, uint64_t nodos_con_imagen,
                    uint64_t largo) {
  sonda().reportar(profundidad, imagenes, nodos_con_imagen, largo);
}

bool es_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The n continuation bytes sit at i+1..i+n, so i+n must lie inside the string; a lone 0xC3 at
    // the end gives 0+1 >= 1 and fails.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    // MIN[n] is the smallest code point needing n continuation bytes; C0 80 decodes to 0, below
    // 0x80, and is rejected.
    if (cp < MIN[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n + 1;
  }
  return true;
}

bool variable_sonda_encendida(const char* value) {
  if (!value) return false;
  std::string_view v(value);
  // Only a null pointer, invalid UTF-8 or exactly "0" keep the probe off; "00" or "false" turn it
  // on.
  return es_utf8(v) && v != "0";
}

std::string linea_capas(std::vector<Forma> formas, uint64_t pico) {
  // Highest count first; the stable sort keeps shapes with equal counts in the order they were
  // first reported.
  std::stable_sort(formas.begin(), formas.end(),
                   [](const Forma& a, const Forma& b) { return a.cuenta > b.cuenta; });
  std::string joined;
  for (size_t i = 0; i < formas.size(); ++i) {
    const Forma& f = formas[i];
    if (i) joined += " | ";
    joined += fmt::format("{}n×{} img {}/{} prof {}", f.largo, f.cuenta, f.imagenes,
                          f.nodos_con_imagen, f.profundidad);
  }
  return fmt::format("quorvel-capas · en 1s por árbol: {} · pico histórico {}", joined, pico);
}

bool anexar_informe(const std::string& path, std::string_view line) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  // Writes only into a regular file owned by the effective user; the descriptor is closed on every
  // path after a successful open.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) ok = write_all(fd, line);
  ::close(fd);
  return ok;
}

bool SondaCapas::activa() {
  if (cfg_.variable) return true;
  std::lock_guard lock(cent_mutex_);
  const Clock::time_point now = cfg_.ahora();
  // Caching the marker check for one second costs at most one lstat per second; lstat counts a
  // dangling symlink as present.
  if (cent_ && now - cent_->first < std::chrono::seconds(1)) return cent_->second;
  struct stat st {};
  const bool present = ::lstat(cfg_.marcador.c_str(), &st) == 0;
  cent_ = {now, present};
  return present;
}

void SondaCapas::reportar(uint64_t profundidad, uint64_t imagenes, uint64_t nodos_con_imagen,
                          uint64_t largo) {
  std::lock_guard lock(formas_mutex_);
  auto f = std::find_if(formas_.begin(), formas_.end(),
                        [&](const Forma& x) { return x.largo == largo; });
  if (f != formas_.end()) {
    f->cuenta += 1;
    f->imagenes += imagenes;
    f->nodos_con_imagen += nodos_con_imagen;
    // Reports with the same largo merge: counts and image totals add up, depth keeps the maximum.
    f->profundidad = std::max(f->profundidad, profundidad);
  } else {
    formas_.push_back({largo, 1, imagenes, nodos_con_imagen, profundidad});
  }
  uint64_t seen = pico_.load(std::memory_order_relaxed);
  // Only raises pico_: a failed exchange reloads seen, and the loop stops once some thread has
  // stored a depth at least as large.
  while (profundidad > seen &&
         !pico_.compare_exchange_weak(seen, profundidad, std::memory_order_relaxed)) {}

  const Clock::time_point now = cfg_.ahora();
  if (!t0_) t0_ = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *t0_).count();
  // A clock going backwards yields 0 ms instead of wrapping.
  const uint64_t now_ms = elapsed > 0 ? uint64_t(elapsed) : 0;
  const uint64_t since = now_ms > ultimo_ms_ ? now_ms - ultimo_ms_ : 0;
  // A line goes out only after at least 1000 ms since ultimo_ms_.
  if (since <= 999) return;
  ultimo_ms_ = now_ms;

  const std::string line = linea_capas(formas_, pico_.load(std::memory_order_relaxed)) + "\n";
  write_all(cfg_.fd_errores, line);
  anexar_informe(cfg_.informe, line);
  // Shapes are cleared so each line covers its own window, while pico_ keeps the all-time peak.
  formas_.clear();
}

uint64_t SondaCapas::pico() const { return pico_.load(std::memory_order_relaxed); }

std::vector<Forma> SondaCapas::formas() const {
  std::lock_guard lock(formas_mutex_);
  return formas_;
}

bool debug_over_enabled() {
  static const bool ON = [] {
    const char* v = std::getenv("QUORVEL_DEBUG_OVER");
    // Read once per process; any UTF-8 value turns it on, "0" included.
    return v != nullptr && es_utf8(v);
  }();
  return ON;
}

namespace detail {

void extender_sobre(std::optional<OverBounds>& b, const layout_bridge::Rect& r,
                    const std::optional<BoxShadow>& shadow) {
  float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  if (shadow) {
    // Example: x0 = 10, ox = 4, reach = 2 gives 12, not below 10, so an edge only ever moves
    // outward.
    const float reach = static_cast<float>(3 * shadow->blur + shadow->spread);
    const float ox = static_cast<float>(shadow->offset_x),
                oy = static_cast<float>(shadow->offset_y);
    // Written so that a NaN keeps the rectangle's own edge.
    if (x0 + ox - reach < x0) x0 = x0 + ox - reach;
    if (y0 + oy - reach < y0) y0 = y0 + oy - reach;
    if (x1 + ox + reach > x1) x1 = x1 + ox + reach;
    if (y1 + oy + reach > y1) y1 = y1 + oy + reach;
  }
  // An empty bound takes this rectangle as is; later calls grow it to the union.
  if (!b) {
    b = OverBounds{x0, y0, x1, y1};
    return;
  }
  if (x0 < b->x0) b->x0 = x0;
  if (y0 < b->y0) b->y0 = y0;
  if (x1 > b->x1) b->x1 = x1;
  if (y1 > b->y1) b->y1 = y1;
}

namespace {
// A float as debug output shows it: always with a decimal part.
std::string debug_float(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", v);
  // 3 becomes "3.0", while 0.5 and 1e+20 already show a point or exponent and stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}
}  // namespace

std::string rect_debug(const std::optional<layout_bridge::Rect>& r) {
  if (!r) return "None";
  // Doubled braces are fmt escapes for literal { and }.
  return fmt::format("Some(Rect {{ x: {}, y: {}, w: {}, h: {} }})", debug_float(r->x),
                     debug_float(r->y), debug_float(r->w), debug_float(r->h));
}

}  // namespace detail

}  // namespace quorvel_compositor
