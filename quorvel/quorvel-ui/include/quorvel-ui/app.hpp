#pragma once
// What an application gives the runtime. The runtime is generic over one application type and
// calls its operations statically, all on the UI thread:
//
//   struct Juego {
//     using Model = Modelo;
//     using Msg = Mensaje;                     // posted from other threads: must be movable
//     static Model init(const quorvel_ui::Handle<Msg>&);
//     static quorvel_compositor::View<Msg> view(const Model&);
//     static Model update(Model, Msg);
//     static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&);
//     // optional: on_file_drop(const Model&, std::filesystem::path) -> std::optional<Msg>
//     // optional: view_overlay(const Model&) -> std::optional<View<Msg>>
//   };
#include <concepts>
#include <optional>
#include <utility>

#include "input-vocabulary/entrada.hpp"
#include "quorvel-compositor/view.hpp"
#include "quorvel-ui/app_defaults.hpp"
#include "quorvel-ui/handle.hpp"

namespace quorvel_ui {

template <class A>
concept App = std::movable<typename A::Model> && std::movable<typename A::Msg> &&
    requires(const Handle<typename A::Msg>& handle, const typename A::Model& model,
             typename A::Model owned, typename A::Msg msg, const quorvel_entrada::KeyEvent& key) {
  { A::init(handle) } -> std::same_as<typename A::Model>;
  { A::view(model) } -> std::same_as<quorvel_compositor::View<typename A::Msg>>;
  { A::update(std::move(owned), std::move(msg)) } -> std::same_as<typename A::Model>;
  { A::on_key(model, key) } -> std::same_as<std::optional<typename A::Msg>>;
};

}  // namespace quorvel_ui
