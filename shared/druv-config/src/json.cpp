/*
 * Parses JSON text into a tree through a SAX handler that records repeated object keys and caps
 * nesting depth, and writes trees back out as text indented by two spaces. analizar_json rejects a
 * leading mark and cuts the text at the first NUL before parsing. analizar then runs the handler
 * and turns a failed parse into a JsonError whose message gives only a position. json_igual
 * compares trees with signed and unsigned integers treated as one kind. json_bonito lays out
 * objects and arrays itself and prints floats with escribir_real, so they read back to the same
 * value.
 */
#include "druv-config/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace druv_config {
namespace {

// SAX handler building the tree, tracking duplicate keys per object and
// bounding the nesting depth.
class Constructor {
 public:
  // The finished tree. A value at top level is stored here, and open containers are then filled in
  // place through the pointers held on the stack.
  Json raiz;
  // Maps the path of an object, as keys and array indices from the root, to the repeated keys met
  // in it, each with the ordinal of that member.
  Duplicados duplicados;
  // Empty unless a callback failed; analizar uses a generic message when it stays empty.
  std::string error;

  bool null() { return colocar(Json(nullptr), false); }
  bool boolean(bool v) { return colocar(Json(v), false); }
  bool number_integer(Json::number_integer_t v) { return colocar(Json(v), false); }
  bool number_unsigned(Json::number_unsigned_t v) { return colocar(Json(v), false); }
  bool number_float(Json::number_float_t v, const std::string&) { return colocar(Json(v), false); }
  bool string(std::string& v) { return colocar(Json(std::move(v)), false); }
  // JSON text cannot yield binary values, and returning false aborts the parse.
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }

  // Each key bumps the member counter, so miembro is the zero-based position of this key among all
  // keys of the object, repeats included. The path skips pila_[0], whose token is empty. Example:
  // in {"a":{"b":1,"b":2}} the second "b" records path ["a"] with member 1.
  bool key(std::string& k) {
    Nivel& n = pila_.back();
    const std::size_t miembro = n.miembros++;
    if (n.nodo->contains(k)) {
      std::vector<std::string> ruta;
      for (std::size_t i = 1; i < pila_.size(); ++i) ruta.push_back(pila_[i].token);
      duplicados[std::move(ruta)].emplace(k, miembro);
    }
    // The value that follows is assigned under this key, so among duplicates the last one stays in
    // the tree.
    n.clave = std::move(k);
    return true;
  }

  // Once the top-level value is complete, any further error can only be extra input after it.
  // Otherwise the library's exception id selects the out-of-range message, and everything else is
  // reported as invalid JSON.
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
  // One open container. Only the innermost open container is ever modified, so the pointers held
  // by the outer levels stay undisturbed.
  struct Nivel {
    Json* nodo;
    std::string token;         // this node's key or index in its parent
    std::string clave;         // pending key when the node is an object
    std::size_t miembros = 0;  // keys met so far when the node is an object
  };
  std::vector<Nivel> pila_;
  // Set once the top-level value is complete; parse_error uses it to tell trailing input apart
  // from a malformed value.
  bool terminado_ = false;

  // Fails when PROFUNDIDAD_MAXIMA containers are already open, so the limit counts nested
  // containers, not the scalars inside them.
  bool abrir(Json v) {
    if (pila_.size() >= PROFUNDIDAD_MAXIMA) {
      error = fmt::format("nesting deeper than {} levels", PROFUNDIDAD_MAXIMA);
      return false;
    }
    return colocar(std::move(v), true);
  }

  // Puts a value at the top level, appends it to the open array (its token is the index it
  // receives) or stores it under the open object's pending key. A container is then pushed, so
  // that later values go inside it.
  bool colocar(Json v, bool contenedor) {
    Json* slot;
    std::string token;
    if (pila_.empty()) {
      raiz = std::move(v);
      slot = &raiz;
      // A scalar at top level is the whole document and completes at once; a container completes
      // when cerrar empties the stack.
      if (!contenedor) terminado_ = true;
    } else if (Nivel& n = pila_.back(); n.nodo->is_array()) {
      token = std::to_string(n.nodo->size());
      n.nodo->push_back(std::move(v));
      slot = &n.nodo->back();
    } else {
      token = n.clave;
      slot = &((*n.nodo)[n.clave] = std::move(v));
    }
    if (contenedor) pila_.push_back(Nivel{slot, std::move(token), {}, 0});
    return true;
  }

  bool cerrar() {
    pila_.pop_back();
    if (pila_.empty()) terminado_ = true;
    return true;
  }
};

// A float in the shortest decimal form that reads back to the same value, laid
// out as the JSON library lays out its own: a fraction or an exponent always
// present, plain notation for decimal exponents from -4 to 15.
void escribir_real(std::string& out, double v) {
  // NaN and infinities have no JSON form, so they are written as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero keeps its sign and always takes the fixed fraction form.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  if (v < 0) {
    out += '-';
    v = -v;
  }
  char buf[32];
  // to_chars without a precision gives the shortest digits that read back to the same value.
  // Scientific form has one digit before the point, so dropping the point leaves the significant
  // digits, and the exponent places them. Example: 1234.5 gives "1.2345e+03", so digitos is
  // "12345", k is 5 and n is 4.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digitos;
  for (char c : sci.substr(0, e))
    if (c != '.') digitos += c;
  int exponente = 0;
  const std::string_view exp = sci.substr(e + 1);
  // from_chars does not accept a leading plus sign, so it is skipped.
  std::from_chars(exp.data() + (exp.front() == '+' ? 1 : 0), exp.data() + exp.size(), exponente);
  const int k = static_cast<int>(digitos.size());
  const int n = exponente + 1;  // position of the decimal point
  // Examples by case: 1e5 (k 1, n 6) gives "100000.0"; 1234.5 (k 5, n 4) gives "1234.5"; 0.00012
  // (n -3) gives "0.00012"; 1e-5 (n -4) and 1e16 (n 17) fall to exponent form.
  if (k <= n && n <= 15) {
    out += digitos;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 15) {
    out.append(digitos, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digitos, static_cast<std::size_t>(n));
  } else if (-4 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digitos;
  } else {
    out += digitos[0];
    if (k > 1) {
      out += '.';
      out.append(digitos, 1);
    }
    // The exponent always has a sign and at least two digits, as in 1.2e-05 or 1e+16.
    fmt::format_to(std::back_inserter(out), "e{}{:02}", n - 1 < 0 ? '-' : '+', std::abs(n - 1));
  }
}

// Writes two spaces per nesting level and one member or element per line, with empty containers as
// {} or []. Members follow the tree's own iteration order. Keys and non-float scalars go through
// the library's dump with strict error handling, so invalid UTF-8 throws.
template <class J>
void escribir_bonito(std::string& out, const J& v, int nivel) {
  const auto sangria = [&](int n) { out.append(static_cast<std::size_t>(2 * n), ' '); };
  switch (v.type()) {
    case J::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool primero = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!primero) out += ",\n";
        primero = false;
        sangria(nivel + 1);
        // Wrapping the key in a string value reuses the library's escaping for it.
        out += J(it.key()).dump(-1, ' ', false, J::error_handler_t::strict);
        out += ": ";
        escribir_bonito(out, it.value(), nivel + 1);
      }
      out += '\n';
      sangria(nivel);
      out += '}';
      return;
    }
    case J::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ",\n";
        sangria(nivel + 1);
        escribir_bonito(out, v[i], nivel + 1);
      }
      out += '\n';
      sangria(nivel);
      out += ']';
      return;
    }
    // Floats skip dump, so their text always comes from escribir_real.
    case J::value_t::number_float:
      escribir_real(out, v.template get<double>());
      return;
    default:
      out += v.dump(-1, ' ', false, J::error_handler_t::strict);
      return;
  }
}

// A library exception thrown by the writer is reported as a JsonError, and the partial output is
// dropped.
template <class J>
std::expected<std::string, JsonError> bonito(const J& value) {
  std::string out;
  try {
    escribir_bonito(out, value, 0);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(JsonError{"a text is not valid UTF-8"});
  }
  return out;
}

std::expected<Analizado, JsonError> analizar(std::string_view text) {
  Constructor c;
  bool ok = false;
  try {
    // sax_parse returns false when a callback refuses. Exceptions from the library or the handler
    // count as the same failure.
    ok = Json::sax_parse(text.begin(), text.end(), &c);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::unexpected(JsonError{c.error.empty() ? "invalid JSON" : c.error});
  return Analizado{std::move(c.raiz), std::move(c.duplicados)};
}

}  // namespace

std::expected<Analizado, JsonError> analizar_json(std::string_view text) {
  // The parser skips a leading byte-order mark and stops at a NUL byte as if
  // the text ended there; neither is JSON, so both fail like any stray byte.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError{"invalid JSON at byte 1"});
  // The part before the NUL is parsed first, so a malformed prefix reports its own error, and only
  // a valid prefix is then rejected because of the NUL. Positions are one-based: a NUL at offset 4
  // is byte 5.
  const std::size_t nul = text.find('\0');
  auto r = analizar(text.substr(0, nul));
  if (r && nul != std::string_view::npos)
    return std::unexpected(JsonError{fmt::format("trailing characters at byte {}", nul + 1)});
  return r;
}

// Compares values structurally. Integers compare by value whatever their storage, while any other
// type mismatch, including integer against float, is unequal.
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
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_float:
      // Plain double comparison, so NaN never equals itself and -0.0 equals 0.0.
      return a.get<double>() == b.get<double>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!json_igual(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Members are walked in step, so equal objects need matching keys and values in the same
      // iteration order.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !json_igual(ia.value(), ib.value())) return false;
      return true;
    }
    // Remaining types, such as binary, never compare equal.
    default:
      return false;
  }
}

// Both tree kinds share one writer, so an ordered tree keeps its insertion order in the output.
std::expected<std::string, JsonError> json_bonito(const Json& value) { return bonito(value); }
std::expected<std::string, JsonError> json_bonito(const nlohmann::ordered_json& value) {
  return bonito(value);
}

}  // namespace druv_config
