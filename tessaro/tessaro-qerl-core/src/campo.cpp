#include "tessaro-qerl-core/campo.hpp"

#include <algorithm>
#include <cstddef>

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
// Columns of flow kept before they are written out row by row: the field is row-major while the
// flow moves column by column, and one store per row and column would touch a page per row.
constexpr std::size_t BLOQUE = 64;

// The lit cells, column by column (cell (x, y) at x * alto + y), as the column walk reads them;
// the field's own row-major list is set disc by disc, and `columnas` tells which columns hold any.
struct Luz {
  std::vector<std::uint8_t> celdas;
  std::vector<std::uint8_t> columnas;
};

Luz discos(const Cielo& cielo, const std::set<std::uint16_t>& elegidas, std::vector<bool>& campo) {
  const std::int32_t w = cielo.ancho;
  const std::int32_t h = cielo.alto;
  Luz luz{std::vector<std::uint8_t>(static_cast<std::size_t>(cielo.celdas()), 0),
          std::vector<std::uint8_t>(static_cast<std::size_t>(w), 0)};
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
        const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
        luz.celdas[ux * static_cast<std::size_t>(h) + uy] = 1;
        luz.columnas[ux] = 1;
        campo[uy * static_cast<std::size_t>(w) + ux] = true;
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

  campo.luz.assign(n, false);
  const Luz luz = discos(cielo, elegidas, campo.luz);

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

  // Flow of the columns not yet written out, column by column.
  std::vector<std::uint32_t> bloque(std::min(BLOQUE, w) * h);
  std::size_t primera = 0;  // the column bloque starts at
  const auto volcar = [&](std::size_t hasta) {
    for (std::size_t y = 0; y < h; ++y) {
      std::uint32_t* fila = &campo.flujo[y * w];
      for (std::size_t x = primera; x < hasta; ++x) fila[x] = bloque[(x - primera) * h + y];
    }
    primera = hasta;
  };

  // Column 0: the inflow.
  const std::uint8_t* lit = luz.celdas.data();
  std::vector<std::uint32_t> f(h, 0);
  for (std::size_t y = 0; y < h; ++y) f[y] = campo.cauce[y * w] && !lit[y] ? FLUJO_ENTRADA : 0;
  std::copy(f.begin(), f.end(), bloque.begin());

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
    lit = &luz.celdas[j * h];

    if (luz.columnas[j]) {
      std::int32_t ultimo = -1;
      for (std::size_t y = 0; y < h; ++y) {
        arriba[y] = ultimo;
        if (!lit[y]) ultimo = static_cast<std::int32_t>(y);
      }
      ultimo = -1;
      for (std::size_t y = h; y-- > 0;) {
        abajo[y] = ultimo;
        if (!lit[y]) ultimo = static_cast<std::int32_t>(y);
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
      if (!lit[kk]) {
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
        if (lit[y]) continue;
        // D * pre < 2^48: exact in 64 bits, then taken modulo 2^32.
        const auto r = static_cast<std::uint32_t>(difusion * pre[y] / 1000);
        if (r == 0) continue;
        if (y > 0 && !lit[y - 1]) {
          g[y] -= r;
          g[y - 1] += r;
        }
        if (y + 1 < h && !lit[y + 1]) {
          g[y] -= r;
          g[y + 1] += r;
        }
      }
    }

    if (j - primera == BLOQUE) volcar(j);
    std::copy(g.begin(), g.end(), bloque.begin() + static_cast<std::ptrdiff_t>((j - primera) * h));
    std::swap(f, g);
  }
  volcar(w);
  return campo;
}

}  // namespace tessaro
