// The agent settings section (`agente`): stored, merged and written, never
// interpreted by this library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "druv-config/campos.hpp"

namespace druv_config {

// `campos` lists every member with its key, in order, for one visitor `v`.
struct AgenteSettings {
  static constexpr std::string_view NOMBRE = "struct AgenteSettings";
  static constexpr bool ADMITE_ARREGLO = true;

  std::string perfil;
  // Optional so an unset permission differs from an explicit false.
  std::optional<bool> turno;
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> document_write;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  // Zero by default; a default-built record carries no grant time.
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;
  std::vector<std::uint64_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  std::vector<std::string> documentos;

  // The defaulted comparison covers every member, vectors included element by element and in
  // order.
  bool operator==(const AgenteSettings&) const = default;

  // One template serves both const and mutable records through `S`; each call passes the JSON key,
  // the member and optional flags.
  template <class S, class V>
  static void campos(S& s, V& v) {
    // Applied to the optional permissions and to every list except `autoridades`; the remaining
    // fields are passed with no flag.
    constexpr unsigned omit = esquema::OMITIR_VACIO;
    v("perfil", s.perfil);
    v("turno", s.turno, omit);
    v("observe", s.observe, omit);
    v("compositor", s.compositor, omit);
    v("control_plane", s.control_plane, omit);
    v("deploy", s.deploy, omit);
    v("unit_restart", s.unit_restart, omit);
    v("identity_bus", s.identity_bus, omit);
    v("network", s.network, omit);
    v("document_write", s.document_write, omit);
    v("root", s.root, omit);
    v("vencimiento", s.vencimiento);
    v("sesion", s.sesion);
    v("concedido_en", s.concedido_en);
    v("revocado", s.revocado);
    v("exigir_firma", s.exigir_firma);
    v("autoridades", s.autoridades);
    v("concesion_path", s.concesion_path);
    v("escritorios", s.escritorios, omit);
    v("unidades", s.unidades, omit);
    v("deploy_origenes", s.deploy_origenes, omit);
    v("deploy_destinos", s.deploy_destinos, omit);
    v("equipos", s.equipos, omit);
    v("documentos", s.documentos, omit);
  }
};

}  // namespace druv_config
