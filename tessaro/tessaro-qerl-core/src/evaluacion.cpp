#include "tessaro-qerl-core/evaluacion.hpp"

#include <algorithm>

namespace tessaro {

Evaluacion evaluar(const Nivel& nivel, const Campo& campo, std::uint32_t usadas) {
  Evaluacion e;
  const std::uint32_t umbral = nivel.metricas.umbral;
  // A field whose lists are shorter than its size (never one from derivar_campo) is read only
  // as far as all three lists reach.
  const std::size_t n = std::min({std::size_t{campo.ancho} * campo.alto, campo.flujo.size(),
                                  campo.luz.size(), campo.cauce.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (campo.flujo[i] >= umbral || !campo.cauce[i] || campo.luz[i]) continue;
    ++e.secas;
    const auto x = static_cast<std::uint32_t>(i % campo.ancho);
    const auto y = static_cast<std::uint32_t>(i / campo.ancho);
    if (nivel.mascara.celda(x, y)) ++e.aciertos;
  }
  e.fuera = e.secas - e.aciertos;
  e.area = static_cast<std::uint32_t>(nivel.mascara.area());
  // Every hit is a distinct set entry of the mask, so aciertos <= area and the quotient is <= 1000.
  e.permille =
      e.area == 0 ? 0 : static_cast<std::uint16_t>(std::uint64_t{e.aciertos} * 1000 / e.area);
  e.usadas = usadas;
  return e;
}

bool resuelto(const Nivel& nivel, const Evaluacion& e) noexcept {
  return e.permille >= nivel.metricas.cobertura_min && e.fuera <= nivel.metricas.fuera_max &&
         e.usadas <= nivel.par;
}

}  // namespace tessaro
