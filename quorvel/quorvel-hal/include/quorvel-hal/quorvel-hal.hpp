#pragma once
// Everything of the toolkit's GPU layer.
#include "quorvel-hal/aviso.hpp"
#include "quorvel-hal/compositors.hpp"
#include "quorvel-hal/formato.hpp"
#include "quorvel-hal/gpu_atlas.hpp"
#include "quorvel-hal/hal.hpp"
#include "quorvel-hal/raw_surface.hpp"
#include "quorvel-hal/surface.hpp"
