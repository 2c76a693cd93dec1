// The frame benchmark's scene without its window: the board, and over it
// 200 labels of 12 px in a wrapping row, laid out and painted by the
// compositor, so that most of its draws are glyph runs.
#pragma once

#include "vector/vector.hpp"

// `version` changes the labels' text as the frame benchmark's message does (seven versions).
vec::Scene labels_scene(int version = 0);
