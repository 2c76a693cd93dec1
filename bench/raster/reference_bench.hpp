// The rasteriser against Cairo on the reference scene, the board at the
// game's densest setting, and one fill of a million crossing segments.
#pragma once

void reference_bench();
