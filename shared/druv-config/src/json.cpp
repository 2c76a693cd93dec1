#include "druv-config/json.hpp"

#include <fmt/format.h>

namespace druv_config {
namespace {

// SAX handler building the tree, tracking duplicate keys per object and
// bounding the nesting depth.
class Constructor {
 public:
  Json raiz;
  Duplicados duplicados;
  std::string error;

  bool null() { return colocar(Json(nullptr), false); }
  bool boolean(bool v) { return colocar(Json(v), false); }
  bool number_integer(Json::number_integer_t v) { return colocar(Json(v), false); }
  bool number_unsigned(Json::number_unsigned_t v) { return colocar(Json(v), false); }
  bool number_float(Json::number_float_t v, const std::string&) { return colocar(Json(v), false); }
  bool string(std::string& v) { return colocar(Json(std::move(v)), false); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }

  bool key(std::string& k) {
    Nivel& n = pila_.back();
    if (n.nodo->contains(k)) {
      std::vector<std::string> ruta;
      for (std::size_t i = 1; i < pila_.size(); ++i) ruta.push_back(pila_[i].token);
      duplicados[std::move(ruta)].insert(k);
    }
    n.clave = std::move(k);
    return true;
  }

  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) {
    // The library's own message quotes the offending token, which may be part
    // of a secret, so only the position is kept.
    if (terminado_) {
      error = fmt::format("trailing characters at byte {}", pos);
    } else if (ex.id == 406) {
      error = fmt::format("number out of range at byte {}", pos);
    } else {
      error = fmt::format("invalid JSON at byte {}", pos);
    }
    return false;
  }

 private:
  struct Nivel {
    Json* nodo;
    std::string token;  // this node's key or index in its parent
    std::string clave;  // pending key when the node is an object
  };
  std::vector<Nivel> pila_;
  bool terminado_ = false;

  bool abrir(Json v) {
    if (pila_.size() >= kProfundidadMaxima) {
      error = fmt::format("nesting deeper than {} levels", kProfundidadMaxima);
      return false;
    }
    return colocar(std::move(v), true);
  }

  bool colocar(Json v, bool contenedor) {
    Json* slot;
    std::string token;
    if (pila_.empty()) {
      raiz = std::move(v);
      slot = &raiz;
      if (!contenedor) terminado_ = true;
    } else if (Nivel& n = pila_.back(); n.nodo->is_array()) {
      token = std::to_string(n.nodo->size());
      n.nodo->push_back(std::move(v));
      slot = &n.nodo->back();
    } else {
      token = n.clave;
      slot = &((*n.nodo)[n.clave] = std::move(v));
    }
    if (contenedor) pila_.push_back(Nivel{slot, std::move(token), {}});
    return true;
  }

  bool cerrar() {
    pila_.pop_back();
    if (pila_.empty()) terminado_ = true;
    return true;
  }
};

template <class J>
std::expected<std::string, JsonError> bonito(const J& value) {
  try {
    return value.dump(2, ' ', false, J::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(JsonError{"a text is not valid UTF-8"});
  }
}

}  // namespace

std::expected<Analizado, JsonError> analizar_json(std::string_view text) {
  Constructor c;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &c);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::unexpected(JsonError{c.error.empty() ? "invalid JSON" : c.error});
  return Analizado{std::move(c.raiz), std::move(c.duplicados)};
}

bool json_igual(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // Signed and unsigned storage are one kind: the parser stores every
    // non-negative integer as unsigned, code may store it as signed.
    const bool a_neg = a.is_number_unsigned() ? false : a.get<std::int64_t>() < 0;
    const bool b_neg = b.is_number_unsigned() ? false : b.get<std::int64_t>() < 0;
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_float: return a.get<double>() == b.get<double>();
    case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!json_igual(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !json_igual(ia.value(), ib.value())) return false;
      return true;
    }
    default: return false;
  }
}

std::expected<std::string, JsonError> json_bonito(const Json& value) { return bonito(value); }
std::expected<std::string, JsonError> json_bonito(const nlohmann::ordered_json& value) {
  return bonito(value);
}

}  // namespace druv_config
