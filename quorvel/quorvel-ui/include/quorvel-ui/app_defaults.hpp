#pragma once
// The default behaviour of the application operations an application may leave out.
#include <filesystem>
#include <optional>
#include <utility>

namespace quorvel_ui {

// `on_file_drop`, or the default: the path is released and no message given.
template <class A>
std::optional<typename A::Msg> on_file_drop(const typename A::Model& model,
                                            std::filesystem::path path) {
  if constexpr (requires { A::on_file_drop(model, std::move(path)); })
    return A::on_file_drop(model, std::move(path));
  else
    return std::nullopt;
}

// `view_overlay`, or the default: no overlay.
template <class A>
auto view_overlay(const typename A::Model& model) {
  if constexpr (requires { A::view_overlay(model); })
    return A::view_overlay(model);
  else
    return std::optional<decltype(A::view(model))>{};
}

}  // namespace quorvel_ui
