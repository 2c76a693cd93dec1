// The rasteriser against Cairo on the reference scene, the board at the
// game's densest setting, and one fill of a million crossing segments.
#pragma once

void reference_bench();

// Renders the named scene `frames` times on `threads` threads and nothing
// else; 2 when the name is unknown.
int profile_scene(const char* name, int frames, unsigned threads);
