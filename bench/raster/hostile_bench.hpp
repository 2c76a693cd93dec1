// The rasteriser on scenes built to cost the most, each in a process of
// its own under a 4 GiB address-space limit: a million crossing cubics,
// layers nested 8,000 and a million deep and groups nested 8,000 deep, at
// 1 and 8 threads.
#pragma once

#include "vector/vector.hpp"

void hostile_bench();

// One even-odd fill of `n` cubics between random points of a 512 x 512
// target, each crossing most of the others.
vec::Scene crossing_cubics(int n);

// `n` layers each clipped to a circle a little inside its parent's, around
// the middle of a 512 x 512 target, each with a fill of its own; below an
// `alpha` of 1, each is a group painted back at that alpha.
vec::Scene nested_layers(int n, float alpha = 1);
