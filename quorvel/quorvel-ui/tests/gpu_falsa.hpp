#pragma once
// The runtime's GPU stack on the scripted fake GPU: one CPU adapter and a surface that offers the
// usual formats.
#include <memory>

#include "gpu/fake.hpp"
#include "quorvel-ui/detail/gpu_factory.hpp"

namespace prueba {

inline std::shared_ptr<gpu::fake::Script> guion_gpu() {
  auto s = std::make_shared<gpu::fake::Script>();
  s->adapters.push_back(
      {{"fake-cpu", 1, 2, gpu::DeviceType::Cpu, "fake", gpu::Backend::Vulkan}, {}});
  s->capabilities.formats = {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm};
  s->capabilities.present_modes = {gpu::PresentMode::Fifo};
  s->capabilities.alpha_modes = {gpu::CompositeAlphaMode::Opaque};
  return s;
}

// `aparte`: the primary window presents on its surface's own thread.
inline quorvel_ui::detail::GpuFactory fabrica_falsa(std::shared_ptr<gpu::fake::Script> s,
                                                    bool aparte = false) {
  auto instancias = [s](gpu::Backends b) { return gpu::fake::instance(s, b); };
  return quorvel_ui::detail::GpuFactory{
      [instancias](quorvel_hal::SharedWindow) {
        return quorvel_hal::Hal::new_generico(instancias);
      },
      [instancias](quorvel_hal::SharedWindow v) {
        return quorvel_hal::Hal::recreate_for_window_con(instancias, std::move(v));
      },
      aparte,
  };
}

}  // namespace prueba
