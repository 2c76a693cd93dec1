// Typesetter speed: laying out 1,000 distinct labels of 20 to 40 characters
// at 14 px, first cold, then the same labels again from the cache; the
// per-thread label measure; a wrapped paragraph cold and cached; one long
// word broken anywhere, then again at another width; a text where lines could
// break inside graphemes at every turn, broken anywhere and wrapped only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel-text/draw.hpp"
#include "quorvel-text/medir.hpp"
#include "quorvel-text/typesetter.hpp"

using namespace quorvel_text;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> etiquetas(std::size_t n, uint64_t semilla) {
  static const char* palabras[] = {"nivel", "cielo",  "estrella", "banda",  "flujo",   "mascara",
                                   "par",   "seco",   "luz",      "cauce",  "ventana", "texto",
                                   "borde", "marco",  "guardar",  "abrir",  "cerrar",  "opciones",
                                   "ayuda", "cuenta", "tema",     "acento", "rueda",   "sesión"};
  std::vector<std::string> out;
  uint64_t x = semilla;
  auto siguiente = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t objetivo = 20 + siguiente() % 21;
    std::string s = std::to_string(i) + " ";
    while (s.size() < objetivo) {
      s += palabras[siguiente() % std::size(palabras)];
      s += ' ';
    }
    s.resize(objetivo);
    if (s.back() == ' ') s.back() = 'x';
    out.push_back(std::move(s));
  }
  return out;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The calling thread's CPU time, which a loaded machine inflates far less than wall time.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
double microsegundos(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The labels as layout requests of the same style as `etiqueta`.
std::vector<Encargo> encargos_de(const std::vector<std::string>& textos) {
  std::vector<Encargo> encargos;
  for (const auto& t : textos) {
    Encargo e;
    e.text = t;
    e.size = 14;
    encargos.push_back(e);
  }
  return encargos;
}

PlainLayout etiqueta(Typesetter& ts, const std::string& s) {
  return ts.layout(s, 14, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt, 400, false,
                   false, 0, 0);
}

}  // namespace

int main() {
  constexpr int REPETICIONES = 7;
  constexpr std::size_t N = 1000;
  std::vector<double> frio, caliente, medida, parrafo_frio, parrafo_caliente;
  // Labels laid out ahead in batches of a frame's 200, on 2 and on 8 threads.
  std::vector<double> anticipado_2, anticipado_8;
  volatile float sumidero = 0;

  {
    // Font set-up and the first fontset are paid once per process, not per label.
    Typesetter calentar;
    sumidero = sumidero + etiqueta(calentar, "calentar").width();
  }
  const std::string parrafo =
      "La banda cruza el cielo de izquierda a derecha y el flujo se reparte alrededor de las "
      "celdas "
      "iluminadas; las celdas secas que quedan dentro de la mascara cuentan como aciertos, las de "
      "fuera "
      "como derrame. Elige pocas estrellas y cubre la mascara entera.";

  // The helper threads and their engines are made once, as a window's are.
  Typesetter con_2, con_8;
  for (auto [hilos, ts] : {std::pair{2u, &con_2}, std::pair{8u, &con_8}}) {
    const auto textos = etiquetas(200, 1);
    ts->anticipar(encargos_de(textos), hilos);
  }
  for (int r = 0; r < REPETICIONES; ++r) {
    Typesetter ts;  // a fresh cache per repetition
    const auto textos = etiquetas(N, 0x9E3779B97F4A7C15ull + r);
    frio.push_back(microsegundos([&] {
                     for (const auto& s : textos) sumidero = sumidero + etiqueta(ts, s).width();
                   }) /
                   N);
    caliente.push_back(microsegundos([&] {
                         for (const auto& s : textos) sumidero = sumidero + etiqueta(ts, s).width();
                       }) /
                       N);
    const std::vector<Encargo> encargos = encargos_de(textos);
    for (auto [hilos, v, otro] :
         {std::tuple{2u, &anticipado_2, &con_2}, std::tuple{8u, &anticipado_8, &con_8}}) {
      v->push_back(microsegundos([&] {
                     for (std::size_t i = 0; i < encargos.size(); i += 200)
                       otro->anticipar(std::span(encargos).subspan(i, 200), hilos);
                   }) /
                   N);
    }
    medida.push_back(microsegundos([&] {
                       for (int i = 0; i < 1000; ++i)
                         sumidero = sumidero + text_width("arrastrando 3 archivos", 12);
                     }) /
                     1000);
    parrafo_frio.push_back(microsegundos([&] {
      sumidero = sumidero + ts.layout(parrafo + std::to_string(r), 14, 320.0f, TextAlign::Justify,
                                      1.4f, false, std::nullopt, 400, false, false, 0, 0)
                                .height();
    }));
    parrafo_caliente.push_back(microsegundos([&] {
                                 for (int i = 0; i < 100; ++i)
                                   sumidero =
                                       sumidero + ts.layout(parrafo + std::to_string(r), 14, 320.0f,
                                                            TextAlign::Justify, 1.4f, false,
                                                            std::nullopt, 400, false, false, 0, 0)
                                                      .height();
                               }) /
                               100);
  }

  // One word of 64 KiB broken anywhere into lines of 300 px, as node text
  // measurement asks for it; a fresh typesetter each time, so nothing is cached.
  std::string palabra;
  while (palabra.size() < 64 * 1024) palabra += "supercalifragilisticoespialidoso";
  palabra.resize(64 * 1024);
  // Then the same word at another width on that typesetter, as the next
  // measurement of the node does: the word is not shaped again.
  std::vector<double> palabra_larga, otro_ancho, palabra_larga_cpu;
  for (int r = 0; r < REPETICIONES; ++r) {
    Typesetter ts;
    auto partida = [&](float ancho) {
      return microsegundos([&] {
               sumidero =
                   sumidero +
                   ts.layout_inner(
                         {.text = palabra, .size = 14, .max_width = ancho, .break_anywhere = true})
                       .height();
             }) /
             1000;
    };
    const double cpu0 = cpu_ms();
    palabra_larga.push_back(partida(300.0f));
    palabra_larga_cpu.push_back(cpu_ms() - cpu0);
    otro_ancho.push_back(partida(180.0f));
  }

  // 16 KiB of letters with spaces, line breaks and zero-width joiners at
  // random (a joiner after a space is a place where a line could break inside
  // a grapheme), in lines of 300 px; the fuzz corpus holds the same text
  // behind its four bytes of settings. Fresh typesetters, so nothing is cached.
  std::ifstream archivo(MEZCLA_16KIB, std::ios::binary);
  const std::string entrada{std::istreambuf_iterator<char>(archivo), {}};
  if (entrada.size() <= 4) {
    std::fprintf(stderr, "no se pudo leer %s\n", MEZCLA_16KIB);
    return 1;
  }
  const std::string_view mezcla = std::string_view(entrada).substr(4);
  std::vector<double> mezcla_partida, mezcla_partida_cpu, mezcla_ajustada;
  for (int r = 0; r < REPETICIONES; ++r) {
    for (bool partir : {true, false}) {
      Typesetter ts;
      const double cpu0 = cpu_ms();
      const double us = microsegundos([&] {
        sumidero =
            sumidero +
            ts.layout_inner(
                  {.text = mezcla, .size = 14, .max_width = 300.0f, .break_anywhere = partir})
                .height();
      });
      (partir ? mezcla_partida : mezcla_ajustada).push_back(us / 1000);
      if (partir) mezcla_partida_cpu.push_back(cpu_ms() - cpu0);
    }
  }

  std::printf("label_layout_cold: %.2f us\n", mediana(frio));
  std::printf("label_layout_cached: %.3f us\n", mediana(caliente));
  std::printf("label_layout_ahead_threads_2: %.2f us\n", mediana(anticipado_2));
  std::printf("label_layout_ahead_threads_8: %.2f us\n", mediana(anticipado_8));
  std::printf("label_text_width_cached: %.3f us\n", mediana(medida));
  std::printf("paragraph_layout_cold: %.1f us\n", mediana(parrafo_frio));
  std::printf("paragraph_layout_cached: %.2f us\n", mediana(parrafo_caliente));
  std::printf("break_anywhere_64kib: %.1f ms\n", mediana(palabra_larga));
  std::printf("break_anywhere_64kib_cpu: %.1f ms\n", mediana(palabra_larga_cpu));
  std::printf("break_anywhere_64kib_other_width: %.1f ms\n", mediana(otro_ancho));
  std::printf("break_anywhere_mixed_16kib: %.1f ms\n", mediana(mezcla_partida));
  std::printf("break_anywhere_mixed_16kib_cpu: %.1f ms\n", mediana(mezcla_partida_cpu));
  std::printf("wrapped_mixed_16kib: %.1f ms\n", mediana(mezcla_ajustada));
  return sumidero < 0 ? 1 : 0;
}
