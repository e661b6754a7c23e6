#pragma once

#include <cstdint>

// A count of the changes that can move, cover or hide any widget's pixels in its window: a
// widget moved, resized, shown, hidden, restacked, reparented or given children, a window
// exposed or hidden, a mask set. Whoever keeps where a widget's pixels go keeps the count with
// it and works it out again once the count has moved on.
std::uint64_t GetLayoutGeneration();
// For a change that Qt sends no event for (a widget's mask).
void NoteLayoutChange();
