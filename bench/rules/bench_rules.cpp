// Field derivation plus evaluation on a window-sized sky and on a large one.
// Prints microseconds per derive+evaluate (median over repetitions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "tessaro-qerl-core/campo.hpp"
#include "tessaro-qerl-core/evaluacion.hpp"

namespace {

using namespace tessaro;

// One measured configuration: sky size, star count, how many stars are selected, and how many
// timed repetitions the median is taken over.
struct Caso {
  const char* nombre;
  std::uint16_t ancho, alto;
  std::size_t estrellas, elegidas;
  int repeticiones;
};

double medir(const Caso& caso) {
  // The fixed seed means every run measures the same stars and the same selection.
  std::mt19937 rng(42);
  Cielo cielo;
  cielo.ancho = caso.ancho;
  cielo.alto = caso.alto;
  // The band's fields scale with the height. For 32 rows they are 16, 5 and 4, followed by 24.
  cielo.banda =
      Banda{static_cast<std::uint16_t>(caso.alto / 2), static_cast<std::uint16_t>(caso.alto / 6),
            static_cast<std::uint16_t>(caso.alto / 8), 24};
  for (std::size_t i = 0; i < caso.estrellas; ++i) {
    // The third field is rng() % 500 - 50, which gives -50 to 449.
    cielo.estrellas.push_back({static_cast<std::uint16_t>(rng() % caso.ancho),
                               static_cast<std::uint16_t>(rng() % caso.alto),
                               static_cast<std::int16_t>(static_cast<int>(rng() % 500) - 50)});
  }
  Nivel nivel;
  nivel.mascara = Mascara::vacia(caso.ancho, caso.alto);
  // Every third cell is set. For 64 by 32 these are cells 0, 3, ..., 2046, which is 683 of the
  // 2048 cells.
  for (std::size_t i = 0; i < nivel.mascara.celdas.size(); i += 3) nivel.mascara.celdas[i] = true;
  nivel.metricas = Metricas{900, 10, 500, 120, 400};
  std::set<std::uint16_t> elegidas;
  // Draws until the set holds that many distinct indices, so elegidas must not exceed estrellas or
  // the loop never ends.
  while (elegidas.size() < caso.elegidas)
    elegidas.insert(static_cast<std::uint16_t>(rng() % caso.estrellas));

  std::vector<double> tiempos;
  std::uint64_t sumidero = 0;
  for (int r = 0; r < caso.repeticiones; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    // Only derivation and evaluation are timed, because the sky, level and selection are built
    // once.
    const Campo campo = derivar_campo(cielo, nivel, elegidas);
    const Evaluacion e = evaluar(nivel, campo, static_cast<std::uint32_t>(elegidas.size()));
    const auto t1 = std::chrono::steady_clock::now();
    sumidero += e.secas;
    tiempos.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  // Partially sorts up to the middle index. With 5000 samples that index is 2500, the upper of the
  // two middle values.
  std::nth_element(tiempos.begin(),
                   tiempos.begin() + static_cast<std::ptrdiff_t>(tiempos.size() / 2),
                   tiempos.end());
  if (sumidero == 1) std::puts("");  // keeps the work observable
  return tiempos[tiempos.size() / 2];
}

}  // namespace

int main() {
  const Caso casos[] = {
      {"rules_64x32_40_stars_10_selected", 64, 32, 40, 10, 5000},
      {"rules_512x512_400_stars_40_selected", 512, 512, 400, 40, 101},
  };
  for (const Caso& c : casos) std::printf("%s: %.1f us\n", c.nombre, medir(c));
  return 0;
}
