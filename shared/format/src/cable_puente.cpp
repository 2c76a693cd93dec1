/*
 * Lays out the bridge's big-endian byte formats: wire and bridge headers, splitting a payload into
 * headed fragments and putting them back together in order, length-prefixed records padded to
 * whole blocks, and requests and responses with 16-bit-length UTF-8 texts. Writers fill a caller's
 * buffer and return the byte count, or none when the buffer is too small or a text is too long.
 * Readers return none on any short or malformed input. ArmadorPuente keeps one assembly's state
 * between calls to absorber, so a message's fragments must arrive from index 0 upward with no
 * other bridge message among them.
 */
#include "format/cable_puente.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "bytes_fijos.hpp"
#include "unicode/utf8.hpp"

namespace cable {
namespace {

using formato::detalle::leer_be;
using formato::detalle::poner_be;

constexpr std::uint8_t MARCA_CABLE[2] = {'A', 'S'};
constexpr std::uint8_t MARCA_PUENTE[2] = {'P', 'R'};
constexpr std::uint8_t METODO_MINIMO = 1;
constexpr std::uint8_t METODO_MAXIMO = 5;

// Only types 1 to 3 are bridge fragments; any other type is refused before the assembly state is
// touched.
bool tipo_de_puente(std::uint16_t tipo) noexcept { return tipo >= 1 && tipo <= 3; }

std::string_view texto_de(codec::ByteView b) noexcept {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A 16-bit length and the text it counts, at `p`.
std::uint8_t* poner_texto(std::uint8_t* p, std::string_view t) noexcept {
  poner_be(p, static_cast<std::uint16_t>(t.size()));
  if (!t.empty()) std::memcpy(p + 2, t.data(), t.size());
  // Returns the place after the text so that the next field can follow it.
  return p + 2 + t.size();
}

// Reads a 16-bit length and the UTF-8 text it counts from the front of `resto`.
std::optional<std::string_view> leer_texto(codec::ByteView& resto) noexcept {
  // Needs two bytes in `resto`, and every caller checks for them before calling.
  const std::size_t n = leer_be<std::uint16_t>(resto.data());
  // Because at least two bytes are there, this subtraction cannot wrap.
  if (resto.size() - 2 < n) return std::nullopt;
  const codec::ByteView t = resto.subspan(2, n);
  // `resto` moves past the text before the UTF-8 check, so on failure it is left advanced; every
  // caller then gives up the whole read.
  resto = resto.subspan(2 + n);
  if (!unicode::is_valid_utf8(t)) return std::nullopt;
  return texto_de(t);
}

}  // namespace

std::optional<std::size_t> escribir_cabecera_cable(std::span<std::uint8_t> buffer,
                                                   std::uint8_t tipo,
                                                   std::uint64_t id_mensaje) noexcept {
  if (buffer.size() < CABECERA_CABLE_BYTES) return std::nullopt;
  std::uint8_t* p = buffer.data();
  p[0] = MARCA_CABLE[0];
  p[1] = MARCA_CABLE[1];
  // The two-byte mark, the type widened to 16 bits and the 64-bit id, all big-endian, at offsets
  // 0, 2 and 4.
  poner_be<std::uint16_t>(p + 2, tipo);
  poner_be(p + 4, id_mensaje);
  return CABECERA_CABLE_BYTES;
}

std::optional<std::size_t> escribir_cabecera_puente(std::span<std::uint8_t> buffer,
                                                    std::uint8_t tipo, std::uint64_t id_mensaje,
                                                    std::uint16_t indice,
                                                    std::uint16_t cuenta) noexcept {
  if (buffer.size() < CABECERA_PUENTE_BYTES) return std::nullopt;
  std::uint8_t* p = buffer.data();
  p[0] = MARCA_PUENTE[0];
  p[1] = MARCA_PUENTE[1];
  poner_be<std::uint16_t>(p + 2, tipo);
  poner_be(p + 4, id_mensaje);
  // The bridge header adds the index at offset 12 and the count at offset 14.
  poner_be(p + 12, indice);
  poner_be(p + 14, cuenta);
  return CABECERA_PUENTE_BYTES;
}

std::optional<std::vector<codec::Bytes>> trocear_puente(std::uint8_t tipo, std::uint64_t id_mensaje,
                                                        codec::ByteView carga) {
  // One fragment for each CARGA_POR_FRAGMENTO bytes, rounded up, and one even for an empty
  // payload: a payload one byte longer than a single share needs 2 fragments.
  const std::size_t n =
      std::max<std::size_t>(1, (carga.size() + CARGA_POR_FRAGMENTO - 1) / CARGA_POR_FRAGMENTO);
  // A payload over MENSAJE_PUENTE_MAXIMO is refused before any fragment is made.
  if (carga.size() > MENSAJE_PUENTE_MAXIMO) return std::nullopt;
  std::vector<codec::Bytes> fragmentos;
  fragmentos.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Every fragment but the last takes a full share; the last takes what is left.
    const codec::ByteView trozo =
        carga.subspan(i * CARGA_POR_FRAGMENTO,
                      std::min(CARGA_POR_FRAGMENTO, carga.size() - i * CARGA_POR_FRAGMENTO));
    // Each fragment is sized to a header plus its share, so the header write cannot fail.
    codec::Bytes& f = fragmentos.emplace_back(CABECERA_PUENTE_BYTES + trozo.size());
    escribir_cabecera_puente(f, tipo, id_mensaje, static_cast<std::uint16_t>(i),
                             static_cast<std::uint16_t>(n));
    std::copy(trozo.begin(), trozo.end(), f.begin() + CABECERA_PUENTE_BYTES);
  }
  return fragmentos;
}

Absorcion ArmadorPuente::absorber(codec::ByteView fragmento,
                                  std::span<std::uint8_t> destino) noexcept {
  const Absorcion rechazada{};
  const std::uint8_t* p = fragmento.data();
  // Not a bridge fragment at all: an assembly in progress is not disturbed.
  if (fragmento.size() < CABECERA_PUENTE_BYTES || p[0] != MARCA_PUENTE[0] ||
      p[1] != MARCA_PUENTE[1])
    return rechazada;
  const auto tipo_fragmento = leer_be<std::uint16_t>(p + 2);
  if (!tipo_de_puente(tipo_fragmento)) return rechazada;

  // A count of 0 or one above FRAGMENTOS_MAXIMOS ends any assembly in progress, which a foreign
  // fragment does not.
  const auto cuenta = leer_be<std::uint16_t>(p + 14);
  if (cuenta < 1 || cuenta > FRAGMENTOS_MAXIMOS) {
    activo = false;
    return rechazada;
  }
  const auto id = leer_be<std::uint64_t>(p + 4);
  const auto indice = leer_be<std::uint16_t>(p + 12);

  // Index 0 always starts afresh and drops any assembly in progress, even one of the same message.
  if (indice == 0) {
    activo = true;
    tipo = tipo_fragmento;
    id_mensaje = id;
    siguiente = 0;
    total = cuenta;
    escrito = 0;
  } else {
    // A later fragment counts only within the assembly its index 0 started, with the same type and
    // id; any other fragment ends that assembly.
    if (!activo) return rechazada;
    if (tipo_fragmento != tipo || id != id_mensaje) {
      activo = false;
      return rechazada;
    }
  }
  // Fragments must come in order under a constant count: for a count of 3, that means indices 0, 1
  // and 2, and a repeat or a skip ends the assembly. For index 0 the reset above already meets
  // this check.
  if (indice != siguiente || cuenta != total) {
    activo = false;
    return rechazada;
  }

  const codec::ByteView carga = fragmento.subspan(CABECERA_PUENTE_BYTES);
  // Written as a difference so that it cannot wrap, whatever `escrito` and the sizes are.
  if (escrito > destino.size() || carga.size() > destino.size() - escrito) {
    activo = false;
    return Absorcion{Absorcion::Caso::Desbordada};
  }
  // Payloads are appended one after another, so the whole message lies contiguous from the start
  // of `destino`.
  if (!carga.empty()) std::memcpy(destino.data() + escrito, carga.data(), carga.size());
  escrito += carga.size();
  siguiente = static_cast<std::uint16_t>(indice + 1);

  // With a count of 3, fragments 0 and 1 give Incompleta, and fragment 2 gives Completa with the
  // bytes written.
  if (siguiente != total) return Absorcion{Absorcion::Caso::Incompleta};
  activo = false;
  return Absorcion{Absorcion::Caso::Completa, tipo, id_mensaje, escrito};
}

std::optional<codec::Bytes> componer_registro(codec::ByteView datos) {
  // The length goes in a 32-bit field, so larger data is refused.
  if (datos.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const std::size_t usado = 4 + datos.size();
  // The record is 4 + size rounded up to whole BLOQUE_REGISTRO blocks, with the rest left zero:
  // data of BLOQUE_REGISTRO − 4 bytes fills one block, and one byte more needs two.
  codec::Bytes registro((usado + BLOQUE_REGISTRO - 1) / BLOQUE_REGISTRO * BLOQUE_REGISTRO);
  // The record length is little-endian, unlike the bridge headers.
  formato::detalle::poner_le(registro.data(), static_cast<std::uint32_t>(datos.size()));
  std::copy(datos.begin(), datos.end(), registro.begin() + 4);
  return registro;
}

std::optional<std::size_t> escribir_solicitud_puente(std::span<std::uint8_t> buffer,
                                                     const SolicitudPuente& s) noexcept {
  if (s.texto_a.size() > TEXTO_PUENTE_MAXIMO || s.texto_b.size() > TEXTO_PUENTE_MAXIMO)
    return std::nullopt;
  // The method byte and two 2-byte lengths make 5 bytes, plus the texts, before the body.
  const std::size_t cabeza = 5 + s.texto_a.size() + s.texto_b.size();
  // Checked as a difference so that the sum with the body size cannot wrap.
  if (buffer.size() < cabeza || buffer.size() - cabeza < s.cuerpo.size()) return std::nullopt;
  std::uint8_t* p = buffer.data();
  *p++ = s.metodo;
  p = poner_texto(p, s.texto_a);
  p = poner_texto(p, s.texto_b);
  if (!s.cuerpo.empty()) std::memcpy(p, s.cuerpo.data(), s.cuerpo.size());
  return cabeza + s.cuerpo.size();
}

std::optional<SolicitudPuente> leer_solicitud_puente(codec::ByteView entrada) noexcept {
  // Five bytes hold the method and the first length, and they leave the two bytes that leer_texto
  // needs.
  if (entrada.size() < 5) return std::nullopt;
  SolicitudPuente s;
  s.metodo = entrada[0];
  // Only methods 1 to 5 are accepted.
  if (s.metodo < METODO_MINIMO || s.metodo > METODO_MAXIMO) return std::nullopt;
  codec::ByteView resto = entrada.subspan(1);
  auto a = leer_texto(resto);
  // The second length must be there as well as the first text.
  if (!a || resto.size() < 2) return std::nullopt;
  auto b = leer_texto(resto);
  if (!b) return std::nullopt;
  s.texto_a = *a;
  s.texto_b = *b;
  // Whatever follows the second text is the body, and it may be empty.
  s.cuerpo = resto;
  return s;
}

std::optional<std::size_t> escribir_respuesta_puente(std::span<std::uint8_t> buffer,
                                                     const RespuestaPuente& r) noexcept {
  if (r.texto.size() > TEXTO_PUENTE_MAXIMO) return std::nullopt;
  // A 2-byte code and a 2-byte length come before the text.
  const std::size_t cabeza = 4 + r.texto.size();
  if (buffer.size() < cabeza || buffer.size() - cabeza < r.cuerpo.size()) return std::nullopt;
  std::uint8_t* p = buffer.data();
  poner_be(p, r.codigo);
  p = poner_texto(p + 2, r.texto);
  if (!r.cuerpo.empty()) std::memcpy(p, r.cuerpo.data(), r.cuerpo.size());
  return cabeza + r.cuerpo.size();
}

std::optional<RespuestaPuente> leer_respuesta_puente(codec::ByteView entrada) noexcept {
  // Four bytes make sure the code and the text length are present.
  if (entrada.size() < 4) return std::nullopt;
  RespuestaPuente r;
  r.codigo = leer_be<std::uint16_t>(entrada.data());
  codec::ByteView resto = entrada.subspan(2);
  auto t = leer_texto(resto);
  if (!t) return std::nullopt;
  r.texto = *t;
  // The rest after the text is the body.
  r.cuerpo = resto;
  return r;
}

}  // namespace cable
