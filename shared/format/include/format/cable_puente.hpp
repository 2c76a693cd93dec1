#pragma once
// Framing for the platform's bridge: the 12-byte wire header, messages split into numbered
// fragments of at most 1400 payload bytes behind a 16-byte header and reassembled in the caller's
// buffer, records padded to 512-byte blocks, and the request and response layouts of
// length-prefixed texts followed by a body. Numbers are big-endian except a padded record's
// length. Everything is byte manipulation on the caller's buffers or new byte lists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"

namespace cable {

inline constexpr std::size_t CABECERA_CABLE_BYTES = 12;
inline constexpr std::size_t CABECERA_PUENTE_BYTES = 16;
inline constexpr std::size_t CARGA_POR_FRAGMENTO = 1400;
inline constexpr std::size_t FRAGMENTOS_MAXIMOS = 64;
inline constexpr std::size_t MENSAJE_PUENTE_MAXIMO = CARGA_POR_FRAGMENTO * FRAGMENTOS_MAXIMOS;
inline constexpr std::size_t BLOQUE_REGISTRO = 512;
inline constexpr std::size_t TEXTO_PUENTE_MAXIMO = 0xFFFF;

// "AS", the type (16-bit, high byte 0) and the message id. Gives 12; none when `buffer` is shorter.
std::optional<std::size_t> escribir_cabecera_cable(std::span<std::uint8_t> buffer,
                                                   std::uint8_t tipo,
                                                   std::uint64_t id_mensaje) noexcept;
// "PR", the type, the message id, the fragment's index and the message's fragment count. Gives 16;
// none when `buffer` is shorter.
std::optional<std::size_t> escribir_cabecera_puente(std::span<std::uint8_t> buffer,
                                                    std::uint8_t tipo, std::uint64_t id_mensaje,
                                                    std::uint16_t indice,
                                                    std::uint16_t cuenta) noexcept;

// The fragments of `carga` in index order, every one but the last full; an empty payload is one
// bare header. None when the payload needs more than 64 fragments.
std::optional<std::vector<codec::Bytes>> trocear_puente(std::uint8_t tipo, std::uint64_t id_mensaje,
                                                        codec::ByteView carga);

// What became of one fragment given to the reassembler.
struct Absorcion {
  enum class Caso : std::uint8_t { Rechazada = 0, Incompleta = 1, Completa = 2, Desbordada = 3 };

  Caso caso = Caso::Rechazada;
  // Of a complete message: the message is the first `longitud` bytes of the destination.
  std::uint16_t tipo = 0;
  std::uint64_t id_mensaje = 0;
  std::size_t longitud = 0;

  friend bool operator==(const Absorcion&, const Absorcion&) = default;
};

// Rebuilds one bridge stream's messages from their fragments, copying each payload straight to its
// final place in the caller's destination. A message starts with its fragment 0 and takes the
// rest in order; anything else ends the assembly. Packets that are not bridge fragments of types 1
// to 3 are refused without disturbing an assembly in progress.
struct ArmadorPuente {
  std::uint64_t id_mensaje = 0;
  std::size_t escrito = 0;
  std::uint16_t siguiente = 0;
  std::uint16_t total = 0;
  std::uint16_t tipo = 0;
  bool activo = false;

  // `destino` must be the same buffer for every fragment of one message.
  Absorcion absorber(codec::ByteView fragmento, std::span<std::uint8_t> destino) noexcept;
};

// The data's length (32-bit little-endian), the data, then zeros up to a multiple of 512 bytes.
// None for data of 4 GiB or more, whose length does not fit.
std::optional<codec::Bytes> componer_registro(codec::ByteView datos);

// A request as laid out on the bridge. A parsed request refers into the bytes it was read from
// and is only valid while they are.
struct SolicitudPuente {
  std::uint8_t metodo = 0;  // 1 to 5 in a request that parses
  std::string_view texto_a;
  std::string_view texto_b;
  codec::ByteView cuerpo;
};

// A response as laid out on the bridge; a parsed one refers into its input like a request.
struct RespuestaPuente {
  std::uint16_t codigo = 0;
  std::string_view texto;
  codec::ByteView cuerpo;
};

// Writers give the length written, or none (and write nothing) when a text is longer than 65535
// bytes or the buffer is too short. Readers give none for any malformed input.
std::optional<std::size_t> escribir_solicitud_puente(std::span<std::uint8_t> buffer,
                                                     const SolicitudPuente& solicitud) noexcept;
std::optional<SolicitudPuente> leer_solicitud_puente(codec::ByteView entrada) noexcept;
std::optional<std::size_t> escribir_respuesta_puente(std::span<std::uint8_t> buffer,
                                                     const RespuestaPuente& respuesta) noexcept;
std::optional<RespuestaPuente> leer_respuesta_puente(codec::ByteView entrada) noexcept;

// A parsed form would point into a temporary that is gone by the next statement.
std::optional<SolicitudPuente> leer_solicitud_puente(const codec::Bytes&&) = delete;
std::optional<RespuestaPuente> leer_respuesta_puente(const codec::Bytes&&) = delete;

}  // namespace cable
