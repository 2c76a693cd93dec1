#include "druv-config/texto.hpp"

#include <array>

#include <fmt/format.h>

namespace druv_config {
namespace {

// UTF-8 encodings of every code point with the White_Space property.
constexpr std::array<std::string_view, 25> kEspacios = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

}  // namespace

std::string_view recortar(std::string_view text) {
  for (bool again = true; again && !text.empty();) {
    again = false;
    for (auto ws : kEspacios) {
      if (text.starts_with(ws)) {
        text.remove_prefix(ws.size());
        again = true;
        break;
      }
    }
  }
  for (bool again = true; again && !text.empty();) {
    again = false;
    for (auto ws : kEspacios) {
      if (text.ends_with(ws)) {
        text.remove_suffix(ws.size());
        again = true;
        break;
      }
    }
  }
  return text;
}

std::string citar(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace druv_config
