#pragma once
// The messages exchanged with the platform's assistant: a query with its context, a proposal of
// one action, and an error. Failures are the compact encoding's own errors, passed on unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/codec.hpp"
#include "format/cable.hpp"

namespace cable {

// The cases of the variants below stand outside them so that their default member values count
// when the variants are built.
namespace accion {

struct LanzarApp {
  std::uint32_t app = 0;
  template <class V>
  void fields(V& v) {
    v(app);
  }
  friend bool operator==(const LanzarApp&, const LanzarApp&) = default;
};

struct InstalarApp {
  Hash hash{};
  template <class V>
  void fields(V& v) {
    v(hash);
  }
  friend bool operator==(const InstalarApp&, const InstalarApp&) = default;
};

struct CambiarConfiguracion {
  Hash hash{};
  template <class V>
  void fields(V& v) {
    v(hash);
  }
  friend bool operator==(const CambiarConfiguracion&, const CambiarConfiguracion&) = default;
};

struct Notar {
  std::string texto;
  template <class V>
  void fields(V& v) {
    v(texto);
  }
  friend bool operator==(const Notar&, const Notar&) = default;
};

}  // namespace accion

struct AccionPropuesta {
  using LanzarApp = accion::LanzarApp;
  using InstalarApp = accion::InstalarApp;
  using CambiarConfiguracion = accion::CambiarConfiguracion;
  using Notar = accion::Notar;

  std::variant<LanzarApp, InstalarApp, CambiarConfiguracion, Notar> caso;

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const AccionPropuesta&, const AccionPropuesta&) = default;
};

struct Contexto {
  std::vector<std::string> textos;
  std::optional<Hash> hash_a;
  std::optional<Hash> hash_b;

  template <class V>
  void fields(V& v) {
    v(textos, hash_a, hash_b);
  }
  friend bool operator==(const Contexto&, const Contexto&) = default;
};

namespace asistente {

struct Consulta {
  std::uint64_t id_mensaje = 0;
  std::string texto;
  Contexto contexto;
  template <class V>
  void fields(V& v) {
    v(id_mensaje, texto, contexto);
  }
  friend bool operator==(const Consulta&, const Consulta&) = default;
};

struct Propuesta {
  std::uint64_t id_mensaje = 0;
  AccionPropuesta accion;
  std::string texto;
  float factor = 0;  // any four bytes, NaN patterns included, travel unchanged
  template <class V>
  void fields(V& v) {
    v(id_mensaje, accion, texto, factor);
  }
  friend bool operator==(const Propuesta&, const Propuesta&) = default;
};

struct Error {
  std::uint64_t id_mensaje = 0;
  std::string texto;
  template <class V>
  void fields(V& v) {
    v(id_mensaje, texto);
  }
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace asistente

struct MensajeAsistente {
  using Consulta = asistente::Consulta;
  using Propuesta = asistente::Propuesta;
  using Error = asistente::Error;

  std::variant<Consulta, Propuesta, Error> caso;

  // Encoding cannot fail short of running out of memory.
  codec::Result<codec::Bytes> serializar() const;
  static codec::Result<MensajeAsistente> deserializar(codec::ByteView entrada);

  template <class V>
  void fields(V& v) {
    v(caso);
  }
  friend bool operator==(const MensajeAsistente&, const MensajeAsistente&) = default;
};

}  // namespace cable
