// The rasteriser against Cairo on a scene of image and gradient brushes:
// images of every quality and extend, linear, two-circle and concentric
// gradients with hard stops, on 1, 2 and 8 threads.
#pragma once

void brush_bench();
