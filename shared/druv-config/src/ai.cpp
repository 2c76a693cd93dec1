/*
 * Keeps the principal model settings, a list of named extra entries, and role and app maps that
 * route to entries by name. The principal is addressed by its label, so each lookup, rename,
 * removal and promotion checks the label before the list. Removal and rename rewrite the maps so
 * routes follow the names. Resolution falls back to the principal for any missing, blank or
 * unknown target.
 */
#include "druv-config/ai.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "unicode/white_space.hpp"

namespace druv_config {
namespace {

// Drops every route whose target is the given name, so a removed entry leaves no dangling route.
void quitar_destino(std::map<std::string, std::string>& m, std::string_view nombre) {
  std::erase_if(m, [&](const auto& kv) { return kv.second == nombre; });
}

// Repoints every route aimed at `viejo` to `nuevo`.
void cambiar_destino(std::map<std::string, std::string>& m, std::string_view viejo,
                     const std::string& nuevo) {
  for (auto& [k, v] : m)
    if (v == viejo) v = nuevo;
}

}  // namespace

NamedLlm* AiConfig::entrada(std::string_view nombre) {
  for (auto& e : ias)
    if (e.nombre == nombre) return &e;
  return nullptr;
}

const NamedLlm* AiConfig::entrada(std::string_view nombre) const {
  for (const auto& e : ias)
    if (e.nombre == nombre) return &e;
  return nullptr;
}

// The trimmed stored name, or "principal" when that is blank. Since por_nombre and resolve check
// it first, a list entry with the same name is shadowed by the principal.
std::string AiConfig::principal_label() const {
  auto t = unicode::trim_white_space(principal_nombre);
  return t.empty() ? std::string("principal") : std::string(t);
}

std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> out{principal_label()};
  for (const auto& e : ias) out.push_back(e.nombre);
  return out;
}

const LlmSettings* AiConfig::por_nombre(std::string_view nombre) const {
  if (nombre == principal_label()) return &llm;
  if (const NamedLlm* e = entrada(nombre)) return &e->llm;
  return nullptr;
}

// An app route wins over a role route: with app "x"→"A" and role "r"→"B", resolve("r", "x") gives
// A's settings. A blank or unknown target, or one equal to the label, yields the principal.
const LlmSettings& AiConfig::resolve(std::optional<std::string_view> rol,
                                     std::optional<std::string_view> app) const {
  const std::string* destino = nullptr;
  if (app) {
    if (auto it = por_app.find(std::string(*app)); it != por_app.end()) destino = &it->second;
  }
  if (!destino && rol) {
    if (auto it = por_rol.find(std::string(*rol)); it != por_rol.end()) destino = &it->second;
  }
  if (!destino) return llm;
  if (*destino == principal_label()) return llm;
  if (unicode::trim_white_space(*destino).empty()) return llm;
  if (const NamedLlm* e = entrada(*destino)) return e->llm;
  return llm;
}

bool AiConfig::nombre_libre(std::string_view candidato) const {
  return candidato != principal_label() && entrada(candidato) == nullptr;
}

// Blank `base` becomes "IA". A taken name gets " 2", " 3" and so on appended: with "IA" and "IA 2"
// taken, the result is "IA 3".
std::string AiConfig::nombre_ia_unico(std::string_view base) const {
  auto t = unicode::trim_white_space(base);
  const std::string stem = t.empty() ? std::string("IA") : std::string(t);
  if (nombre_libre(stem)) return stem;
  // At most ias.size() + 1 names are taken, so a free one comes long before
  // the counter's end.
  for (std::int32_t n = 2; n < std::numeric_limits<std::int32_t>::max(); ++n) {
    auto candidato = fmt::format("{} {}", stem, n);
    if (nombre_libre(candidato)) return candidato;
  }
  return fmt::format("{} {}", stem, std::numeric_limits<std::int32_t>::max());
}

std::string AiConfig::agregar_ia() {
  std::string nombre = nombre_ia_unico("IA");
  NamedLlm e;
  e.nombre = nombre;
  ias.push_back(std::move(e));
  return nombre;
}

// Duplicating "IA" twice gives "IA copia" then "IA copia 2". Returns nullopt when no principal or
// entry has that name.
std::optional<std::string> AiConfig::duplicar_ia(std::string_view nombre) {
  const LlmSettings* fuente = por_nombre(nombre);
  if (!fuente) return std::nullopt;
  // Copied before the append, which may move the source.
  NamedLlm copia;
  copia.llm = LlmSettings(*fuente);
  copia.nombre = nombre_ia_unico(fmt::format("{} copia", nombre));
  std::string out = copia.nombre;
  ias.push_back(std::move(copia));
  return out;
}

// The principal cannot be removed; only list entries can.
bool AiConfig::eliminar_ia(std::string_view nombre) {
  if (nombre == principal_label()) return false;
  auto it =
      std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == nombre; });
  if (it == ias.end()) return false;
  // The argument may be a view of the entry's own name.
  const std::string quitado(nombre);
  ias.erase(it);
  quitar_destino(por_rol, quitado);
  quitar_destino(por_app, quitado);
  return true;
}

// The new name is trimmed and must be non-blank and free, though keeping the same name is allowed.
// Both names are copied first because the views may point into the names being changed.
bool AiConfig::renombrar_ia(std::string_view viejo_arg, std::string_view nuevo_arg) {
  const std::string viejo(viejo_arg);
  const std::string nuevo(unicode::trim_white_space(nuevo_arg));
  if (nuevo.empty()) return false;
  if (nuevo != viejo) {
    if (nuevo == principal_label()) return false;
    if (entrada(nuevo) != nullptr) return false;
  }
  if (viejo == principal_label()) {
    principal_nombre = nuevo;
  } else if (NamedLlm* e = entrada(viejo)) {
    e->nombre = nuevo;
  } else {
    return false;
  }
  cambiar_destino(por_rol, viejo, nuevo);
  cambiar_destino(por_app, viejo, nuevo);
  return true;
}

// An unknown name or field returns false and changes nothing.
bool AiConfig::set_ia_campo(std::string_view nombre, std::string_view campo,
                            std::string_view valor) {
  LlmSettings* destino = nullptr;
  if (nombre == principal_label())
    destino = &llm;
  else if (NamedLlm* e = entrada(nombre))
    destino = &e->llm;
  if (!destino) return false;
  if (campo == "backend")
    destino->backend = valor;
  else if (campo == "model")
    destino->model = valor;
  else if (campo == "api_key")
    destino->api_key.asignar(valor);
  else if (campo == "endpoint")
    destino->endpoint = valor;
  else
    return false;
  return true;
}

// The promoted entry's settings and name become the principal. The former principal, under its
// current label, takes the entry's place in the list. Routes are untouched, so one naming the
// promoted entry still reaches the same settings.
bool AiConfig::hacer_principal(std::string_view nombre) {
  if (nombre == principal_label()) return false;
  auto it =
      std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == nombre; });
  if (it == ias.end()) return false;
  const auto pos = it - ias.begin();
  NamedLlm promovido = std::move(*it);
  ias.erase(it);
  NamedLlm degradado;
  degradado.nombre = principal_label();
  degradado.llm = std::move(llm);
  llm = std::move(promovido.llm);
  principal_nombre = std::move(promovido.nombre);
  ias.insert(ias.begin() + pos, std::move(degradado));
  return true;
}

}  // namespace druv_config
