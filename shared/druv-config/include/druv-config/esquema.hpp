// One typed reader and writer for every record of the configuration library.
//
// A record declares its fields once, in declaration order:
//
//   static constexpr std::string_view NOMBRE = "struct EntradaConfig";
//   static constexpr bool ADMITE_ARREGLO = true;
//   template <class S, class V> static void campos(S& s, V& v) {
//     v("rueda_raton", s.rueda_raton);
//     v("rueda_touchpad", s.rueda_touchpad);
//   }
//
// and a default-constructed record holds the value each key takes when it is
// missing. Reading matches keys exactly, skips unknown keys, fails on a value
// of the wrong kind or out of range, accepts the array form, and for parsed
// text fails on any key given twice in any one object: a record's, a map's or
// one inside a value it skips.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "druv-config/campos.hpp"
#include "druv-config/json.hpp"
#include "druv-config/secreto.hpp"

namespace druv_config::esquema {

template <class T>
concept Registro = requires {
  { T::NOMBRE } -> std::convertible_to<std::string_view>;
  { T::ADMITE_ARREGLO } -> std::convertible_to<bool>;
};

template <class T>
concept Entero = std::unsigned_integral<T> && !std::same_as<T, bool>;

struct Contexto {
  const Duplicados* duplicados = nullptr;  // set when reading parsed text
  std::vector<std::string> ruta;           // keys and indices from the root, as read
  std::vector<std::string> vista;          // the same steps as error texts show them

  // A record's own key or an array index: shown as it is.
  void entrar(std::string paso) {
    vista.push_back(paso);
    ruta.push_back(std::move(paso));
  }
  // A map entry: its key comes from the input, which error texts never quote,
  // so it is shown by its position among the map's keys.
  void entrar_en_mapa(std::string clave, std::size_t posicion) {
    ruta.push_back(std::move(clave));
    vista.push_back(fmt::format("#{}", posicion));
  }
  void salir() {
    ruta.pop_back();
    vista.pop_back();
  }

  bool texto() const { return duplicados != nullptr; }
  // The first repeat, by its position among the members, of the object being
  // read; none for a tree or an object without repeats.
  const std::pair<const std::string, std::size_t>* repetida() const {
    if (!duplicados) return nullptr;
    auto it = duplicados->find(ruta);
    if (it == duplicados->end()) return nullptr;
    return &*std::min_element(it->second.begin(), it->second.end(),
                              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  std::string donde() const {
    std::string out;
    for (const auto& t : vista) out += "/" + t;
    return out.empty() ? std::string("/") : out;
  }
  JsonError error(std::string what) const {
    return JsonError{fmt::format("{} at {}", what, donde())};
  }
};

using Resultado = std::expected<void, JsonError>;

inline std::string_view clase(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

inline std::unexpected<JsonError> tipo_invalido(const Json& j, std::string_view esperado,
                                                const Contexto& cx) {
  return std::unexpected(
      cx.error(fmt::format("invalid type: {}, expected {}", clase(j), esperado)));
}

template <Registro T>
Resultado leer(const Json& j, T& out, Contexto& cx);

inline Resultado leer(const Json& j, std::string& out, Contexto& cx) {
  if (!j.is_string()) return tipo_invalido(j, "a string", cx);
  out = j.get_ref<const std::string&>();
  return {};
}

inline Resultado leer(const Json& j, Secreto& out, Contexto& cx) {
  if (!j.is_string()) return tipo_invalido(j, "a string", cx);
  out.asignar(j.get_ref<const std::string&>());
  return {};
}

inline Resultado leer(const Json& j, bool& out, Contexto& cx) {
  if (!j.is_boolean()) return tipo_invalido(j, "a boolean", cx);
  out = j.get<bool>();
  return {};
}

template <Entero T>
Resultado leer(const Json& j, T& out, Contexto& cx) {
  const auto nombre = fmt::format("u{}", std::numeric_limits<T>::digits);
  if (!j.is_number_integer()) return tipo_invalido(j, nombre, cx);
  std::uint64_t v;
  if (j.is_number_unsigned()) {
    v = j.get<std::uint64_t>();
  } else {
    const auto s = j.get<std::int64_t>();
    if (s < 0)
      return std::unexpected(
          cx.error(fmt::format("invalid value: negative integer, expected {}", nombre)));
    v = static_cast<std::uint64_t>(s);
  }
  if (v > std::numeric_limits<T>::max())
    return std::unexpected(
        cx.error(fmt::format("invalid value: integer out of range, expected {}", nombre)));
  out = static_cast<T>(v);
  return {};
}

// Any JSON number. A null reads as 0: the clock file writes non-finite values
// as null, and refusing them would lose the whole file.
inline Resultado leer(const Json& j, double& out, Contexto& cx) {
  if (j.is_null()) {
    out = 0.0;
    return {};
  }
  if (!j.is_number()) return tipo_invalido(j, "f64", cx);
  out = j.get<double>();
  return {};
}

// An optional reads null as absent.
template <class T>
Resultado leer(const Json& j, std::optional<T>& out, Contexto& cx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T v{};
  if (auto r = leer(j, v, cx); !r) return r;
  out = std::move(v);
  return {};
}

template <class T>
Resultado leer(const Json& j, std::vector<T>& out, Contexto& cx) {
  if (!j.is_array()) return tipo_invalido(j, "a sequence", cx);
  out.clear();
  for (std::size_t i = 0; i < j.size(); ++i) {
    cx.entrar(std::to_string(i));
    T v{};
    auto r = leer(j[i], v, cx);
    cx.salir();
    if (!r) return r;
    out.push_back(std::move(v));
  }
  return {};
}

// Maps are plain objects. Entries are counted in ascending byte order of
// their keys, the order of a saved file; a repeat, in the order of the text.
template <class T>
Resultado leer(const Json& j, std::map<std::string, T>& out, Contexto& cx) {
  if (!j.is_object()) return tipo_invalido(j, "a map", cx);
  if (const auto* r = cx.repetida())
    return std::unexpected(
        cx.error(fmt::format("duplicate field (map key, member {})", r->second)));
  out.clear();
  std::size_t posicion = 0;
  for (auto it = j.begin(); it != j.end(); ++it, ++posicion) {
    cx.entrar_en_mapa(it.key(), posicion);
    T v{};
    auto r = leer(it.value(), v, cx);
    cx.salir();
    if (!r) return r;
    out.emplace(it.key(), std::move(v));
  }
  return {};
}

namespace detail {

struct Contador {
  std::size_t n = 0;
  std::size_t requeridos = 0;
  template <class F>
  void operator()(std::string_view, F&, unsigned opciones = 0) {
    ++n;
    if (opciones & REQUERIDO) requeridos = n;
  }
};

struct EsClave {
  std::string_view buscada;
  bool hallada = false;
  template <class F>
  void operator()(std::string_view clave, F&, unsigned = 0) {
    hallada = hallada || clave == buscada;
  }
};

struct LectorObjeto {
  const Json& j;
  Contexto& cx;
  std::optional<JsonError> error;
  std::string_view registro;

  template <class F>
  void operator()(std::string_view clave, F& campo, unsigned opciones = 0) {
    if (error) return;
    auto it = j.find(std::string(clave));
    if (it == j.end()) {
      if (opciones & REQUERIDO) error = cx.error(fmt::format("missing field `{}`", clave));
      return;
    }
    cx.entrar(std::string(clave));
    auto r = leer(*it, campo, cx);
    cx.salir();
    if (!r) error = r.error();
  }
};

struct LectorArreglo {
  const Json& j;
  Contexto& cx;
  std::optional<JsonError> error;
  std::size_t i = 0;

  template <class F>
  void operator()(std::string_view, F& campo, unsigned = 0) {
    if (error) return;
    const std::size_t k = i++;
    if (k >= j.size()) return;
    cx.entrar(std::to_string(k));
    auto r = leer(j[k], campo, cx);
    cx.salir();
    if (!r) error = r.error();
  }
};

}  // namespace detail

template <Registro T>
Resultado leer(const Json& j, T& out, Contexto& cx) {
  out = T{};
  if (j.is_object()) {
    // Every repeated key fails, unknown ones too. The first repeat in the
    // text is reported; a key the record does not know is input, shown by
    // its position only.
    if (const auto* r = cx.repetida()) {
      detail::EsClave b{r->first};
      T::campos(out, b);
      if (b.hallada)
        return std::unexpected(cx.error(fmt::format("duplicate field `{}`", r->first)));
      return std::unexpected(
          cx.error(fmt::format("duplicate field (unknown key, member {})", r->second)));
    }
    // The value of an unknown key is never read, yet an object in it obeys
    // the same rule. Objects under the record's own keys are checked as they
    // are read.
    if (cx.duplicados) {
      for (auto it = cx.duplicados->upper_bound(cx.ruta); it != cx.duplicados->end(); ++it) {
        const auto& ruta = it->first;
        if (ruta.size() <= cx.ruta.size() ||
            !std::equal(cx.ruta.begin(), cx.ruta.end(), ruta.begin()))
          break;
        detail::EsClave b{ruta[cx.ruta.size()]};
        T::campos(out, b);
        if (!b.hallada) return std::unexpected(cx.error("duplicate field (inside an unknown key)"));
      }
    }
    detail::LectorObjeto v{j, cx, {}, T::NOMBRE};
    T::campos(out, v);
    if (v.error) return std::unexpected(*v.error);
    return {};
  }
  if (j.is_array() && T::ADMITE_ARREGLO) {
    detail::Contador c;
    T::campos(out, c);
    if (j.size() > c.n) {
      // Parsed text is read as a stream, where the surplus element is met as
      // text after the record.
      if (cx.texto()) return std::unexpected(cx.error("trailing characters"));
      return std::unexpected(
          cx.error(fmt::format("invalid length {}, expected fewer elements in array", j.size())));
    }
    if (j.size() < c.requeridos)
      return std::unexpected(cx.error(fmt::format("invalid length {}, expected {} with {} elements",
                                                  j.size(), T::NOMBRE, c.requeridos)));
    detail::LectorArreglo v{j, cx, {}};
    T::campos(out, v);
    if (v.error) return std::unexpected(*v.error);
    return {};
  }
  return tipo_invalido(j, T::NOMBRE, cx);
}

// Writing. Every overload is declared before any is defined so that
// containers of records find the record writer.

template <class J, class T>
J escribir(const std::optional<T>& v);
template <class J, class T>
J escribir(const std::vector<T>& v);
template <class J, class T>
J escribir(const std::map<std::string, T>& v);
template <class J, Registro T>
J escribir(const T& v);

template <class J>
J escribir(const std::string& v) {
  return J(v);
}
template <class J>
J escribir(const Secreto& v) {
  return J(std::string(v.ver()));
}
template <class J>
J escribir(const bool& v) {
  return J(v);
}
template <class J, Entero T>
J escribir(const T& v) {
  return J(static_cast<std::uint64_t>(v));
}
// Non-finite values are written as null.
template <class J>
J escribir(const double& v) {
  return J(v);
}
template <class J, class T>
J escribir(const std::optional<T>& v) {
  return v ? escribir<J>(*v) : J(nullptr);
}
template <class J, class T>
J escribir(const std::vector<T>& v) {
  J out = J::array();
  for (const auto& e : v) out.push_back(escribir<J>(e));
  return out;
}
template <class J, class T>
J escribir(const std::map<std::string, T>& v) {
  J out = J::object();
  for (const auto& [k, e] : v) out[k] = escribir<J>(e);
  return out;
}

namespace detail {

template <class T>
bool vacio(const T& v) {
  if constexpr (requires { v.has_value(); })
    return !v.has_value();
  else if constexpr (requires { v.empty(); })
    return v.empty();
  else
    return false;
}

template <class J>
struct Escritor {
  J& obj;
  template <class F>
  void operator()(std::string_view clave, const F& campo, unsigned opciones = 0) {
    if ((opciones & OMITIR_VACIO) && vacio(campo)) return;
    obj[std::string(clave)] = escribir<J>(campo);
  }
};

}  // namespace detail

template <class J, Registro T>
J escribir(const T& v) {
  J out = J::object();
  detail::Escritor<J> w{out};
  T::campos(v, w);
  return out;
}

}  // namespace druv_config::esquema

namespace druv_config {

// Reads a record from a JSON tree.
template <esquema::Registro T>
std::expected<T, JsonError> desde_arbol(const Json& j) {
  esquema::Contexto cx;
  T out{};
  if (auto r = esquema::leer(j, out, cx); !r) return std::unexpected(r.error());
  return out;
}

// Reads a record from the bytes of one JSON text.
template <esquema::Registro T>
std::expected<T, JsonError> desde_texto(std::string_view text) {
  auto parsed = analizar_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  esquema::Contexto cx;
  cx.duplicados = &parsed->duplicados;
  T out{};
  if (auto r = esquema::leer(parsed->valor, out, cx); !r) return std::unexpected(r.error());
  return out;
}

// Writes a record as an object with sorted keys.
template <esquema::Registro T>
Json a_arbol(const T& v) {
  return esquema::escribir<Json>(v);
}

// Writes a record as an object that keeps the declaration order of its keys.
template <esquema::Registro T>
nlohmann::ordered_json a_arbol_ordenado(const T& v) {
  return esquema::escribir<nlohmann::ordered_json>(v);
}

}  // namespace druv_config
