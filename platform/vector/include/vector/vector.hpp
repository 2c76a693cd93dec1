// Everything of the vector layer: geometry, brushes, the scene and its encoding.
#pragma once

#include "vector/brush.hpp"
#include "vector/encoding.hpp"
#include "vector/geometry.hpp"
#include "vector/scene.hpp"
