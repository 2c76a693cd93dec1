// The rasteriser against Cairo on the reference scene, the board at the
// game's densest setting, and one fill of a million crossing segments.
#pragma once

// `scene_only`: the reference scene and nothing after it.
void reference_bench(bool scene_only = false);
// The fill of a million crossing segments alone, at 1 and 8 threads, with
// the peak memory of each.
void crossing_bench();

// The frame benchmark's board and 200 labels, on 1, 2 and every hardware
// thread.
void labels_bench();

// Renders the named scene `frames` times on `threads` threads and nothing
// else; 2 when the name is unknown.
int profile_scene(const char* name, int frames, unsigned threads);
