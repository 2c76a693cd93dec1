/*
 * Finds the layered configuration files, reads them, and saves a configuration as a sparse layer.
 * The effective tree starts from the defaults' JSON and merges, in order, the user file, the
 * credentials file and the context file, stopping at the requested layer. load converts the full
 * merge back into a DruvConfig. Saving writes only what differs from the layers below the target,
 * and for the user layer it moves secret keys into a private credentials file, deleting that file
 * when none remain. A read or parse failure, other than a missing file, emits a warning event and
 * leaves that layer out.
 */
#include "druv-config/store.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "archivo.hpp"
#include "druv-config/evento.hpp"
#include "druv-config/texto.hpp"

namespace druv_config {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> en_config(const Directorios& dirs, std::string_view name) {
  if (!dirs.config) return std::nullopt;
  return *dirs.config / name;
}

// The path is quoted with citar, so control characters in it cannot break the event's text.
void avisar(std::string_view message, const fs::path& path, std::string error) {
  evento::emitir(evento::Nivel::Warn, evento::TARGET,
                 {{"message", std::string(message)},
                  {"path", citar(path.string())},
                  {"error", std::move(error)}});
}

// Reads a file and parses it with `parse`; a missing file is skipped silently, other failures
// with a warning event.
template <class Parse>
auto leer_y_analizar(const std::optional<fs::path>& path, Parse parse)
    -> std::optional<typename decltype(parse(std::string_view{}))::value_type> {
  if (!path) return std::nullopt;
  auto bytes = archivo::leer(*path);
  if (!bytes) {
    // A missing file is normal for an optional layer and stays silent.
    if (!archivo::es_ausente(bytes.error()))
      avisar("druv-config: read failed", *path, bytes.error().display());
    return std::nullopt;
  }
  auto parsed = parse(*bytes);
  if (!parsed) {
    avisar("druv-config: parse failed", *path, parsed.error().display());
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Reads a file as any JSON value.
std::optional<Json> leer_json(const std::optional<fs::path>& path) {
  // Only the tree is kept; the record of duplicate keys is dropped.
  auto analizado = leer_y_analizar(path, [](std::string_view text) { return analizar_json(text); });
  if (!analizado) return std::nullopt;
  return std::move(analizado->valor);
}

IoError de_error_code(const std::error_code& ec) { return IoError{ec, {}}; }

}  // namespace

std::optional<fs::path> config_dir(const Directorios& dirs) { return dirs.config; }
std::optional<fs::path> user_config_path(const Directorios& dirs) {
  return en_config(dirs, ARCHIVO_USUARIO);
}
std::optional<fs::path> context_config_path(const Directorios& dirs) {
  return en_config(dirs, ARCHIVO_CONTEXTO);
}
std::optional<fs::path> credentials_path(const Directorios& dirs) {
  return en_config(dirs, ARCHIVO_CREDENCIALES);
}

std::optional<fs::path> DruvConfig::path(const Directorios& dirs) { return user_config_path(dirs); }

// System has no file of its own, so saving to it ends with a no_dirs error.
std::optional<fs::path> DruvConfig::path_for(Layer layer, const Directorios& dirs) {
  switch (layer) {
    case Layer::System:
      return std::nullopt;
    case Layer::User:
      return user_config_path(dirs);
    case Layer::Context:
      return context_config_path(dirs);
  }
  return std::nullopt;
}

// Objects merge key by key, recursively, and every other pair is replaced wholesale by the
// overlay. Example: base {"a":{"x":1,"y":2}} with overlay {"a":{"y":3}} gives {"a":{"x":1,"y":3}}.
void merge_json(Json& base, Json overlay) {
  if (base.is_object() && overlay.is_object()) {
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
      auto found = base.find(it.key());
      if (found != base.end())
        merge_json(*found, std::move(it.value()));
      else
        base[it.key()] = std::move(it.value());
    }
    return;
  }
  base = std::move(overlay);
}

// Keeps only what current adds or changes against base: new keys in full, changed leaves as their
// current value, equal ones dropped. Keys present only in base leave no trace. Example: base
// {"a":1,"b":2} and current {"a":1,"b":3} give {"b":3}.
Json diff_sparse(const Json& base, const Json& current) {
  if (base.is_object() && current.is_object()) {
    Json out = Json::object();
    for (auto it = current.begin(); it != current.end(); ++it) {
      auto found = base.find(it.key());
      if (found == base.end()) {
        out[it.key()] = it.value();
        continue;
      }
      Json sub = diff_sparse(*found, it.value());
      if (!(sub.is_object() && sub.empty())) out[it.key()] = std::move(sub);
    }
    return out;
  }
  // An equal leaf becomes an empty object, which the level above then drops.
  if (json_igual(base, current)) return Json::object();
  return current;
}

// The tree for a layer is everything beneath it: only the defaults for System and User, the
// defaults plus the user and credentials files for Context, and every file when hasta is empty.
Json efectiva_hasta(std::optional<Layer> hasta, const Directorios& dirs) {
  Json tree = DruvConfig::default_().to_json();
  if (hasta == Layer::System) return tree;
  if (hasta == Layer::User) return tree;
  if (auto v = leer_json(user_config_path(dirs))) merge_json(tree, std::move(*v));
  // Credentials merge right after the user file, so secrets that save split out of it come back at
  // the same level.
  if (auto v = leer_json(credentials_path(dirs))) merge_json(tree, std::move(*v));
  if (hasta == Layer::Context) return tree;
  if (auto v = leer_json(context_config_path(dirs))) merge_json(tree, std::move(*v));
  return tree;
}

// If the merged tree fails to convert, the whole load falls back to the defaults.
DruvConfig DruvConfig::load(const Directorios& dirs) {
  auto r = from_json(efectiva_hasta(std::nullopt, dirs));
  return r ? std::move(*r) : default_();
}

// Reads one layer file alone, without defaults or other layers; System has no path and yields
// nothing.
std::optional<DruvConfig> DruvConfig::load_layer(Layer layer, const Directorios& dirs) {
  return leer_y_analizar(path_for(layer, dirs),
                         [](std::string_view text) { return from_text(text); });
}

// Reads only the user file under the given home, without warnings, and falls back to the defaults
// on any failure.
DruvConfig DruvConfig::de_casa(const fs::path& home) {
  auto bytes = archivo::leer(home / ".config" / "druv" / ARCHIVO_USUARIO);
  if (!bytes) return default_();
  auto r = from_text(*bytes);
  return r ? std::move(*r) : default_();
}

std::expected<fs::path, ConfigError> DruvConfig::save(const Directorios& dirs) const {
  return save_to(Layer::User, dirs);
}

std::expected<fs::path, ConfigError> DruvConfig::save_to(Layer layer,
                                                         const Directorios& dirs) const {
  auto target = path_for(layer, dirs);
  if (!target) return std::unexpected(ConfigError::no_dirs());
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(ConfigError::de_io(de_error_code(ec)));

  // For the user layer the base is the defaults alone, so each save rewrites into credentials
  // every secret that differs from its default.
  Json diff = diff_sparse(efectiva_hasta(layer, dirs), to_json());

  if (layer == Layer::User) {
    Json secretos = extraer_secretos(diff);
    if (auto cred = credentials_path(dirs)) {
      // With no secrets left the credentials file is removed, and a file that is already gone is
      // not an error.
      if (secretos.empty()) {
        // unlink(), unlike remove(), never takes away a directory of that name.
        if (::unlink(cred->c_str()) != 0 && errno != ENOENT)
          return std::unexpected(
              ConfigError::de_io(de_error_code(std::error_code(errno, std::generic_category()))));
      } else {
        fs::create_directories(cred->parent_path(), ec);
        if (ec) return std::unexpected(ConfigError::de_io(de_error_code(ec)));
        auto text = json_bonito(secretos);
        if (!text) return std::unexpected(ConfigError::de_json(text.error()));
        // Credentials are written before the layer file, so a failure here leaves the layer file
        // as it was.
        if (auto w = archivo::reemplazar(*cred, *text, archivo::Acceso::Privado); !w)
          return std::unexpected(ConfigError::de_io(w.error()));
      }
    }
  }

  auto text = json_bonito(diff);
  if (!text) return std::unexpected(ConfigError::de_json(text.error()));
  // Layer files may hold secrets too (a context layer, entries of `ai.ias`).
  if (auto w = archivo::reemplazar(*target, *text, archivo::Acceso::Privado); !w)
    return std::unexpected(ConfigError::de_io(w.error()));
  return *target;
}

}  // namespace druv_config
