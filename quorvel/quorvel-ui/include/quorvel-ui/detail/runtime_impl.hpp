#pragma once
// The runtime with every body it instantiates, for `run` and the runtime's tests.
#include "quorvel-ui/detail/input_runtime.hpp"
#include "quorvel-ui/detail/redraw.hpp"
#include "quorvel-ui/detail/runtime.hpp"
#include "quorvel-ui/detail/secondary_runtime.hpp"
