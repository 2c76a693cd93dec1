#pragma once
// The witness on the wire: logs, fork proofs, checkpoints and whole witnesses as byte strings,
// the request and response messages of a witness service, and the server that answers them.
//
// Live records with fixed-size signatures travel as mirrors whose signatures are plain byte
// strings; turning a mirror back into a live record checks the length. Transport and framing are
// the caller's: a request is one byte string and its response is one byte string.
//
// Every decoder reads one record from the front of its input and ignores what follows; none
// reserves memory ahead of what the input actually holds.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/codec.hpp"
#include "signed-log/caso.hpp"
#include "signed-log/log.hpp"
#include "signed-log/sello.hpp"
#include "signed-log/testigo.hpp"

namespace cable {

using signed_log::Bytes;
using signed_log::ClavePublica;
using signed_log::Digest;

// A compact-encoding failure, or a signature of the wrong length in a mirror.
struct ErrorCable {
  std::string motivo;

  explicit ErrorCable(std::string m) : motivo(std::move(m)) {}
  explicit ErrorCable(codec::Error e) : motivo(e.display()) {}

  // One line: the fixed prefix, ": ", the reason.
  std::string display() const;
  friend bool operator==(const ErrorCable&, const ErrorCable&) = default;
};

// Why a mirror entry does not convert.
inline constexpr std::string_view FIRMA_NO_ES_DE_64 = "firma no es de 64 bytes";

struct EntradaMirror {
  std::uint64_t secuencia = 0;
  Digest previo{};
  Bytes datos;
  Bytes firma;  // 64 bytes in a valid entry

  static EntradaMirror de_entrada(const signed_log::EntradaFirmada& e);
  std::expected<signed_log::EntradaFirmada, ErrorCable> a_entrada() &&;

  template <class V>
  void fields(V& v) {
    v(secuencia, previo, datos, firma);
  }
  friend bool operator==(const EntradaMirror&, const EntradaMirror&) = default;
};

struct LogMirror {
  ClavePublica clave{};
  std::vector<EntradaMirror> entradas;

  static LogMirror de(const signed_log::LogFirmado& log);
  // The entries converted in order, or the failure of the first that does not convert.
  // Nothing is verified.
  std::expected<signed_log::LogFirmado, ErrorCable> a_log() &&;

  template <class V>
  void fields(V& v) {
    v(clave, entradas);
  }
  friend bool operator==(const LogMirror&, const LogMirror&) = default;
};

struct PruebaMirror {
  ClavePublica clave{};
  std::uint64_t secuencia = 0;
  Digest previo{};
  EntradaMirror primera;
  EntradaMirror segunda;

  template <class V>
  void fields(V& v) {
    v(clave, secuencia, previo, primera, segunda);
  }
  friend bool operator==(const PruebaMirror&, const PruebaMirror&) = default;
};

struct TestigoMirror {
  std::vector<LogMirror> logs;
  std::vector<signed_log::SelloEpoca> sellos;

  template <class V>
  void fields(V& v) {
    v(logs, sellos);
  }
  friend bool operator==(const TestigoMirror&, const TestigoMirror&) = default;
};

// The compact writer cannot fail, so the exports give their bytes directly.
Bytes exportar_log(const signed_log::LogFirmado& log);
std::expected<signed_log::LogFirmado, ErrorCable> importar_log(codec::ByteView bytes);

Bytes exportar_prueba(const signed_log::ForkProof& prueba);
// Converts both entries and checks nothing else; ForkProof::verificar is the caller's.
std::expected<signed_log::ForkProof, ErrorCable> importar_prueba(codec::ByteView bytes);

// Stored logs and seals, each in ascending order of the key bytes.
Bytes exportar_testigo(const signed_log::Testigo& testigo);
// Replays the logs, then the seals, through a fresh witness, so that whatever the witness would
// refuse is left out. Also takes a bare list of log mirrors (an export without seals).
std::expected<signed_log::Testigo, ErrorCable> importar_testigo(codec::ByteView bytes);

Bytes checkpoint_a_bytes(const signed_log::Checkpoint& c);
std::expected<signed_log::Checkpoint, ErrorCable> checkpoint_desde_bytes(codec::ByteView bytes);

// The verdict on a published log as it travels: no fork proof (the server keeps it) and no
// verification case.
struct VeredictoWire {
  struct Nuevo : signed_log::detail::CasoVacio {};
  struct SinCambios : signed_log::detail::CasoVacio {};
  struct Extendido {
    std::uint64_t nuevas = 0;
    template <class V>
    void fields(V& v) {
      v(nuevas);
    }
    friend bool operator==(const Extendido&, const Extendido&) = default;
  };
  struct Fork : signed_log::detail::CasoVacio {};
  struct Invalido : signed_log::detail::CasoVacio {};

  using Caso = std::variant<Nuevo, SinCambios, Extendido, Fork, Invalido>;
  Caso caso;

  VeredictoWire() = default;
  template <class T>
  requires std::is_constructible_v<Caso, T> VeredictoWire(T c) : caso(std::move(c)) {}

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const VeredictoWire&, const VeredictoWire&) = default;
};

struct Peticion {
  struct PublicarLog {  // 0: a log as `exportar_log` gives it
    Bytes log;
    template <class V>
    void fields(V& v) {
      v(log);
    }
    friend bool operator==(const PublicarLog&, const PublicarLog&) = default;
  };
  struct Checkpoint {  // 1: the checkpoint of this key
    ClavePublica clave{};
    template <class V>
    void fields(V& v) {
      v(clave);
    }
    friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
  };
  struct Prueba {  // 2: the stored fork proof of this key
    ClavePublica clave{};
    template <class V>
    void fields(V& v) {
      v(clave);
    }
    friend bool operator==(const Prueba&, const Prueba&) = default;
  };
  struct PublicarSello {  // 3
    signed_log::SelloEpoca sello;
    template <class V>
    void fields(V& v) {
      v(sello);
    }
    friend bool operator==(const PublicarSello&, const PublicarSello&) = default;
  };
  struct Sello {  // 4: the stored seal of this key
    ClavePublica clave{};
    template <class V>
    void fields(V& v) {
      v(clave);
    }
    friend bool operator==(const Sello&, const Sello&) = default;
  };

  using Caso = std::variant<PublicarLog, Checkpoint, Prueba, PublicarSello, Sello>;
  Caso caso;

  Peticion() = default;
  template <class T>
  requires std::is_constructible_v<Caso, T> Peticion(T c) : caso(std::move(c)) {}

  // `PublicarLog` holding `exportar_log` of `log`.
  static Peticion publicar(const signed_log::LogFirmado& log);

  Bytes a_bytes() const;
  static std::expected<Peticion, ErrorCable> desde_bytes(codec::ByteView bytes);

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const Peticion&, const Peticion&) = default;
};

struct Respuesta {
  struct Veredicto {  // 0
    VeredictoWire veredicto;
    template <class V>
    void fields(V& v) {
      v(veredicto);
    }
    friend bool operator==(const Veredicto&, const Veredicto&) = default;
  };
  struct Checkpoint {  // 1: none for a key without a stored log
    std::optional<signed_log::Checkpoint> checkpoint;
    template <class V>
    void fields(V& v) {
      v(checkpoint);
    }
    friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
  };
  struct Prueba {  // 2: a proof as `exportar_prueba` gives it, or none
    std::optional<Bytes> prueba;
    template <class V>
    void fields(V& v) {
      v(prueba);
    }
    friend bool operator==(const Prueba&, const Prueba&) = default;
  };
  struct VeredictoSello {  // 3
    signed_log::VeredictoSello veredicto;
    template <class V>
    void fields(V& v) {
      v(veredicto);
    }
    friend bool operator==(const VeredictoSello&, const VeredictoSello&) = default;
  };
  struct Sello {  // 4: none for a key without a stored seal
    std::optional<signed_log::SelloEpoca> sello;
    template <class V>
    void fields(V& v) {
      v(sello);
    }
    friend bool operator==(const Sello&, const Sello&) = default;
  };
  struct Error {  // 5: only for a published log whose bytes do not import
    std::string texto;
    template <class V>
    void fields(V& v) {
      v(texto);
    }
    friend bool operator==(const Error&, const Error&) = default;
  };

  using Caso = std::variant<Veredicto, Checkpoint, Prueba, VeredictoSello, Sello, Error>;
  Caso caso;

  Respuesta() = default;
  template <class T>
  requires std::is_constructible_v<Caso, T> Respuesta(T c) : caso(std::move(c)) {}

  Bytes a_bytes() const;
  static std::expected<Respuesta, ErrorCable> desde_bytes(codec::ByteView bytes);

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const Respuesta&, const Respuesta&) = default;
};

// The witness service. Requests are answered one at a time; serialising them is the caller's.
struct Servidor {
  signed_log::Testigo testigo;
  // The latest fork proof found for each key.
  std::map<ClavePublica, signed_log::ForkProof> pruebas;

  // Never fails: every problem is a response.
  Respuesta atender(Peticion peticion);
};

}  // namespace cable
