#include <tessaro-qerl-core/campo.hpp>

namespace tessaro {

std::int32_t radio_brillo(std::int16_t magnitud) noexcept {
  if (magnitud < 0) return 6;
  if (magnitud < 100) return 5;
  if (magnitud < 200) return 4;
  if (magnitud < 350) return 3;
  return 2;
}

namespace {

constexpr std::uint32_t FLUJO_ENTRADA = 1000;

// Lit cells as one byte each: the hot loops below index them per row of a column.
std::vector<std::uint8_t> discos(const Cielo& cielo, const std::set<std::uint16_t>& elegidas) {
  const std::int32_t w = cielo.ancho;
  const std::int32_t h = cielo.alto;
  std::vector<std::uint8_t> luz(static_cast<std::size_t>(cielo.celdas()), 0);
  for (const std::uint16_t s : elegidas) {
    if (s >= cielo.estrellas.size()) continue;
    const Estrella& e = cielo.estrellas[s];
    const std::int32_t r = radio_brillo(e.magnitud);
    for (std::int32_t dy = -r; dy <= r; ++dy) {
      for (std::int32_t dx = -r; dx <= r; ++dx) {
        if (dx * dx + dy * dy > r * r) continue;
        const std::int32_t x = std::int32_t{e.x} + dx;
        const std::int32_t y = std::int32_t{e.y} + dy;
        if (x < 0 || x >= w || y < 0 || y >= h) continue;
        luz[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
            static_cast<std::size_t>(x)] = 1;
      }
    }
  }
  return luz;
}

}  // namespace

Campo derivar_campo(const Cielo& cielo, const Nivel& nivel,
                    const std::set<std::uint16_t>& elegidas) {
  const std::size_t w = cielo.ancho;
  const std::size_t h = cielo.alto;
  const std::size_t n = w * h;

  Campo campo;
  campo.ancho = cielo.ancho;
  campo.alto = cielo.alto;
  campo.flujo.assign(n, 0);
  campo.cauce.assign(n, false);
  if (n == 0) {
    campo.luz.clear();
    return campo;
  }

  const std::vector<std::uint8_t> luz = discos(cielo, elegidas);
  campo.luz.assign(luz.begin(), luz.end());

  std::vector<std::int32_t> centros(w);
  for (std::size_t x = 0; x < w; ++x)
    centros[x] = cielo.centro_banda(static_cast<std::uint16_t>(x));
  // Band membership as Cielo::en_banda gives it, from the centres computed once per column.
  const std::int32_t semiancho = cielo.banda.semiancho;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t d = static_cast<std::int32_t>(y) - centros[x];
      campo.cauce[y * w + x] = (d < 0 ? -d : d) <= semiancho;
    }
  }
  const auto lit = [&](std::size_t x, std::size_t y) { return luz[y * w + x] != 0; };

  // Column 0: the inflow.
  std::vector<std::uint32_t> f(h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    f[y] = campo.cauce[y * w] && !lit(0, y) ? FLUJO_ENTRADA : 0;
    campo.flujo[y * w] = f[y];
  }

  const std::uint64_t difusion = nivel.metricas.difusion;
  const std::int32_t hi = static_cast<std::int32_t>(h);
  std::vector<std::uint32_t> g(h);
  std::vector<std::uint32_t> pre(h);
  // Nearest unlit row above / below each row of the current column, -1 or h when there is none,
  // so that parting flow around a lit run costs O(1) instead of a walk along the column.
  std::vector<std::int32_t> arriba(h);
  std::vector<std::int32_t> abajo(h);

  for (std::size_t j = 1; j < w; ++j) {
    const std::int32_t s = centros[j] - centros[j - 1];

    bool hay_luz = false;
    for (std::size_t y = 0; y < h && !hay_luz; ++y) hay_luz = lit(j, y);
    if (hay_luz) {
      std::int32_t ultimo = -1;
      for (std::size_t y = 0; y < h; ++y) {
        arriba[y] = ultimo;
        if (!lit(j, y)) ultimo = static_cast<std::int32_t>(y);
      }
      ultimo = -1;
      for (std::size_t y = h; y-- > 0;) {
        abajo[y] = ultimo;
        if (!lit(j, y)) ultimo = static_cast<std::int32_t>(y);
      }
    }

    // Transport.
    std::fill(g.begin(), g.end(), 0u);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint32_t p = f[y];
      if (p == 0) continue;
      const std::int32_t k = static_cast<std::int32_t>(y) + s;
      if (k < 0 || k >= hi) continue;  // leaves the sky
      const auto kk = static_cast<std::size_t>(k);
      if (!lit(j, kk)) {
        g[kk] += p;
        continue;
      }
      const std::int32_t u = arriba[kk];
      const std::int32_t d = abajo[kk];
      if (u >= 0 && d >= 0) {
        const std::uint32_t mitad = p / 2;
        g[static_cast<std::size_t>(u)] += p - mitad;  // the odd unit goes up
        g[static_cast<std::size_t>(d)] += mitad;
      } else if (u >= 0) {
        g[static_cast<std::size_t>(u)] += p;
      } else if (d >= 0) {
        g[static_cast<std::size_t>(d)] += p;
      }
    }

    // Diffusion: every share comes from the values right after transport.
    if (difusion != 0) {
      pre = g;
      for (std::size_t y = 0; y < h; ++y) {
        if (lit(j, y)) continue;
        // D * pre < 2^48: exact in 64 bits, then taken modulo 2^32.
        const auto r = static_cast<std::uint32_t>(difusion * pre[y] / 1000);
        if (r == 0) continue;
        if (y > 0 && !lit(j, y - 1)) {
          g[y] -= r;
          g[y - 1] += r;
        }
        if (y + 1 < h && !lit(j, y + 1)) {
          g[y] -= r;
          g[y + 1] += r;
        }
      }
    }

    for (std::size_t y = 0; y < h; ++y) campo.flujo[y * w + j] = g[y];
    std::swap(f, g);
  }
  return campo;
}

}  // namespace tessaro
