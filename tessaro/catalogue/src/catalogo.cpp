#include "catalogue/catalogo.hpp"

namespace tessaro {

std::string_view texto(ErrorCatalogo e) noexcept {
  switch (e) {
    case ErrorCatalogo::Ausente:
      return "no hay ninguna entrada con esa clave";
    case ErrorCatalogo::Ilegible:
      return "la entrada no se puede decodificar";
  }
  return "error de catalogo desconocido";
}

codec::Result<Catalogo> Catalogo::decodificar(codec::ByteView bytes) {
  // The map reader is the file layout: a 64-bit count bounded by the bytes left, then key and
  // length-prefixed value per entry, later keys replacing earlier ones.
  codec::Reader r(bytes);
  Catalogo c;
  r.get(c.objetos);
  if (!r.ok()) return std::unexpected(*r.error());
  return c;
}

codec::Bytes Catalogo::codificar() const { return codec::encode(objetos); }

Clave Catalogo::poner(codec::Bytes valor) {
  const Clave clave = cable::hash(valor);
  objetos.insert_or_assign(clave, std::move(valor));
  return clave;
}

std::optional<codec::ByteView> Catalogo::obtener(const Clave& clave) const {
  auto it = objetos.find(clave);
  if (it == objetos.end()) return std::nullopt;
  return codec::ByteView(it->second);
}

bool Catalogo::verificar() const {
  for (const auto& [clave, valor] : objetos) {
    if (cable::hash(valor) != clave) return false;
  }
  return true;
}

}  // namespace tessaro
