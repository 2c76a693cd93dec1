// Environment switches, swapchain format and present mode, device limits.
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "gpu/fake.hpp"
#include "quorvel-hal/entorno.hpp"
#include "quorvel-hal/formato.hpp"
#include "quorvel-hal/hal.hpp"

namespace {

using namespace quorvel_hal;
using gpu::PresentMode;
using gpu::TextureFormat;
using F = TextureFormat;

// normalizar trims leading and trailing space, including non-ASCII spaces such as U+00A0 and
// U+3000, and lowercases only A–Z. A value made only of whitespace becomes empty.
TEST(Entorno, TrimsUnicodeSpaceAndLowersAscii) {
  EXPECT_EQ(entorno::normalizar("  VK \t"), "vk");
  EXPECT_EQ(entorno::normalizar("\u00a0Integrada\u3000"), "integrada");
  EXPECT_EQ(entorno::normalizar("ÑU"), "Ñu");  // only ASCII letters change case
  EXPECT_EQ(entorno::normalizar(" \n "), "");
  EXPECT_FALSE(entorno::utf8_valido("\xff"));
  EXPECT_FALSE(entorno::utf8_valido("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(entorno::utf8_valido("\xc0\xaf"));      // overlong
  // leer yields an empty result for a value that fails the UTF-8 check, even though the variable
  // is set.
  apoyo::Entorno bad("QUORVEL_GPU_BACKEND", "v\xffk");
  EXPECT_FALSE(entorno::leer("QUORVEL_GPU_BACKEND"));
}

// Unset returns no override and prints nothing. An empty value, like any unknown name, also
// returns none but prints a notice naming PRIMARY as the default and quoting the raw, untrimmed
// value, as in « DX12». Recognised names are matched after trimming and case folding.
TEST(Switches, BackendOverride) {
  struct Case {
    std::optional<std::string> value;
    std::optional<gpu::Backends> want;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ""},
      {" VK ", gpu::Backends::only(gpu::Backend::Vulkan),
       "quorvel-hal: backend Backends(VULKAN) pedido por QUORVEL_GPU_BACKEND\n"},
      {"OpenGL", gpu::Backends::only(gpu::Backend::Gl),
       "quorvel-hal: backend Backends(GL) pedido por QUORVEL_GPU_BACKEND\n"},
      {"primary", gpu::Backends::primary(),
       "quorvel-hal: backend Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU) pedido por "
       "QUORVEL_GPU_BACKEND\n"},
      {"all", gpu::Backends::all(),
       "quorvel-hal: backend Backends(VULKAN | GL | METAL | DX12 | BROWSER_WEBGPU | NOOP) pedido "
       "por "
       "QUORVEL_GPU_BACKEND\n"},
      {" DX12", std::nullopt,
       "quorvel-hal: backend « DX12» (QUORVEL_GPU_BACKEND) no reconocido; uso el default "
       "(PRIMARY)\n"},
      {"", std::nullopt,
       "quorvel-hal: backend «» (QUORVEL_GPU_BACKEND) no reconocido; uso el default (PRIMARY)\n"},
  };
  for (const auto& c : cases) {
    // env is declared first so it is destroyed last: standard error is restored before the
    // variable, and each case starts from fresh guards.
    apoyo::Entorno env("QUORVEL_GPU_BACKEND", c.value);
    apoyo::Stderr err;
    EXPECT_EQ(backend_override(), c.want) << c.value.value_or("(unset)");
    EXPECT_EQ(err.texto(), c.notice);
  }
}

TEST(Switches, PowerPreferenceAndMemoryHint) {
  auto script = std::make_shared<gpu::fake::Script>();
  // Two fake adapters on different backends. Restricting each instance to one backend makes
  // request_adapter return the CPU or the discrete GPU.
  script->adapters.push_back({{"cpu", 0, 0, gpu::DeviceType::Cpu, "", gpu::Backend::Vulkan}, {}});
  script->adapters.push_back(
      {{"gpu", 0, 0, gpu::DeviceType::DiscreteGpu, "", gpu::Backend::Gl}, {}});
  const auto cpu =
      *gpu::fake::instance(script, gpu::Backends::only(gpu::Backend::Vulkan)).request_adapter({});
  const auto discrete =
      *gpu::fake::instance(script, gpu::Backends::only(gpu::Backend::Gl)).request_adapter({});
  using P = gpu::PowerPreference;
  using M = gpu::MemoryHints;
  struct PowerCase {
    std::optional<std::string> value;
    P want;
    std::string notice;
  };
  // Unset and empty both give HighPerformance silently. Only an unknown word prints a notice, and
  // that notice quotes the normalized value (turbo), unlike the backend notice.
  for (const auto& c : std::vector<PowerCase>{
           {std::nullopt, P::HighPerformance, ""},
           {"", P::HighPerformance, ""},
           {"INTEGRADA", P::LowPower, ""},
           {" ahorro ", P::LowPower, ""},
           {"discreta", P::HighPerformance, ""},
           {"Turbo", P::HighPerformance,
            "quorvel-hal: QUORVEL_GPU_POWER=«turbo» no reconocido; uso HighPerformance\n"},
       }) {
    apoyo::Entorno env("QUORVEL_GPU_POWER", c.value);
    apoyo::Stderr err;
    EXPECT_EQ(power_preference_override(), c.want) << c.value.value_or("(unset)");
    EXPECT_EQ(err.texto(), c.notice);
  }
  struct MemCase {
    std::optional<std::string> value;
    M on_cpu, on_gpu;
    bool notice;
  };
  // Unset, empty or unknown values are decided per adapter: MemoryUsage for the CPU device,
  // Performance for the discrete one. A recognised value applies to both.
  for (const auto& c : std::vector<MemCase>{
           {std::nullopt, M::MemoryUsage, M::Performance, false},
           {"", M::MemoryUsage, M::Performance, false},
           {"velocidad", M::Performance, M::Performance, false},
           {"RAM", M::MemoryUsage, M::MemoryUsage, false},
           {"Mucha", M::MemoryUsage, M::Performance, true},
       }) {
    apoyo::Entorno env("QUORVEL_GPU_MEM", c.value);
    apoyo::Stderr err;
    EXPECT_EQ(resolver_memory_hint(cpu), c.on_cpu) << c.value.value_or("(unset)");
    EXPECT_EQ(resolver_memory_hint(discrete), c.on_gpu) << c.value.value_or("(unset)");
    // resolver_memory_hint is called twice per case and reports the unknown value on each call,
    // hence two identical lines.
    EXPECT_EQ(err.texto(),
              c.notice
                  ? std::string("quorvel-hal: QUORVEL_GPU_MEM=«mucha» no reconocido; autodetecto\n"
                                "quorvel-hal: QUORVEL_GPU_MEM=«mucha» no reconocido; autodetecto\n")
                  : "");
  }
}

// Only the 2D limit is rounded down to a power of two: 16383 becomes 8192, 3 becomes 2, 0xFFFFFFFF
// becomes 0x80000000, and 0 stays 0. The 1D and 3D limits pass through unchanged, max_bind_groups
// drops from 32 to 4, and the last two fields are expected at fixed values.
TEST(Limits, TwoDimensionRoundedDownToAPowerOfTwoRestDefault) {
  for (auto [have, want] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {16383, 8192}, {16384, 16384}, {0, 0}, {1, 1}, {3, 2}, {0xFFFFFFFF, 0x80000000}}) {
    auto script = std::make_shared<gpu::fake::Script>();
    gpu::Limits l;
    l.max_texture_dimension_1d = 12345;
    l.max_texture_dimension_2d = have;
    l.max_texture_dimension_3d = 999;
    l.max_bind_groups = 32;
    script->adapters.push_back({{"a", 0, 0, gpu::DeviceType::Cpu, "", gpu::Backend::Vulkan}, l});
    auto adapter = *gpu::fake::instance(script, gpu::Backends::all()).request_adapter({});
    gpu::Limits got = limites_para(adapter);
    EXPECT_EQ(got.max_texture_dimension_2d, want) << have;
    EXPECT_EQ(got.max_texture_dimension_1d, 12345u);
    EXPECT_EQ(got.max_texture_dimension_3d, 999u);
    EXPECT_EQ(got.max_bind_groups, 4u);
    EXPECT_EQ(got.max_non_sampler_bindings, 1000000u);
    EXPECT_EQ(got.max_immediate_size, 0u);
  }
}

TEST(SwapchainFormat, TiersFallBackAndReport) {
  struct Case {
    std::optional<std::string> color;
    std::vector<F> offered;
    std::optional<F> want;
    std::vector<std::string> notices;
  };
  // Unset or empty targets choose without any notice. An explicit target reports either the
  // granted format or a DEGRADADO fallback, tagged with the label passed in. HDR and f16 are read
  // as float16, and 10 as rgb10. For srgb8, Bgra8Unorm is chosen although Rgba8Unorm is offered
  // first.
  const std::vector<Case> cases = {
      {std::nullopt, {F::Bgra8UnormSrgb, F::Rgba16Float}, F::Bgra8UnormSrgb, {}},
      {"", {F::Rgba8Unorm}, F::Rgba8Unorm, {}},
      {"HDR",
       {F::Bgra8Unorm, F::Rgb10a2Unorm},
       F::Rgb10a2Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=float16 DEGRADADO a Rgb10a2Unorm: la surface no "
        "ofrece ninguno de "
        "[Rgba16Float]; ofrece [Bgra8Unorm, Rgb10a2Unorm]"}},
      {"srgb8",
       {F::Rgba8Unorm, F::Bgra8Unorm},
       F::Bgra8Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=srgb8 concedido: Bgra8Unorm"}},
      {"10",
       {F::Rgba16Float, F::Rgb10a2Unorm},
       F::Rgb10a2Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=rgb10 concedido: Rgb10a2Unorm"}},
      {"12bit",
       {F::Rgba8Unorm},
       F::Rgba8Unorm,
       {"quorvel-hal: QUORVEL_COLOR=«12bit» no reconocido; uso srgb8",
        "quorvel-hal: QUORVEL_COLOR=«12bit» no reconocido; uso srgb8",
        "quorvel-hal[ventana]: QUORVEL_COLOR=srgb8 concedido: Rgba8Unorm"}},
      {"f16",
       {},
       std::nullopt,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=float16: la surface no ofrece ningún formato"}},
      {std::nullopt, {}, std::nullopt, {}},
      {"f16",
       {F::Bgra8UnormSrgb},
       F::Bgra8UnormSrgb,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=float16 DEGRADADO a Bgra8UnormSrgb: la surface no "
        "ofrece ninguno de "
        "[Rgba16Float]; ofrece [Bgra8UnormSrgb]"}},
  };
  for (const auto& c : cases) {
    apoyo::Entorno env("QUORVEL_COLOR", c.color);
    apoyo::Stderr err;
    EXPECT_EQ(formato_de_swapchain(c.offered, "ventana"), c.want) << c.color.value_or("(unset)");
    // lineas() drops the final line feed, so each expected entry is one notice. An unknown value
    // is reported twice before the granted line. With nothing offered, an explicit target gives
    // one notice while an unset target gives none.
    EXPECT_EQ(err.lineas(), c.notices) << c.color.value_or("(unset)");
  }
  // Without the first-offered fallback.
  const F only_srgb[] = {F::Bgra8UnormSrgb};
  // elegir_formato alone returns nothing for Float16 when only Bgra8UnormSrgb is offered, whereas
  // formato_de_swapchain returned that format with a DEGRADADO notice in the last case above.
  EXPECT_EQ(elegir_formato(only_srgb, ColorTarget::Float16), std::nullopt);
}

// Unset picks Mailbox when offered, else Fifo, never Immediate. A requested mode is used only if
// offered: immediate and tearing fall back to Mailbox when Immediate is missing, and immediate to
// Fifo when Mailbox is missing too. vsync forces Fifo even when Mailbox is offered, and no case
// prints a notice.
TEST(PresentMode, RequestedWhenOfferedElseMailboxElseFifo) {
  using M = PresentMode;
  struct Case {
    std::optional<std::string> value;
    std::vector<M> offered;
    M want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {M::Fifo, M::Mailbox}, M::Mailbox},
      {std::nullopt, {M::Fifo, M::Immediate}, M::Fifo},
      {"immediate", {M::Fifo, M::Mailbox}, M::Mailbox},
      {"immediate", {M::Fifo}, M::Fifo},
      {" NoVsync ", {M::Fifo, M::Immediate, M::Mailbox}, M::Immediate},
      {"vsync", {M::Fifo, M::Mailbox}, M::Fifo},
      {"fifo_relaxed", {M::Fifo, M::FifoRelaxed}, M::FifoRelaxed},
      {"tearing", {M::Fifo, M::Mailbox}, M::Mailbox},
  };
  for (const auto& c : cases) {
    apoyo::Entorno env("QUORVEL_PRESENT_MODE", c.value);
    apoyo::Stderr err;
    EXPECT_EQ(choose_present_mode(c.offered), c.want) << c.value.value_or("(unset)");
    EXPECT_EQ(err.texto(), "");
  }
}

}  // namespace
