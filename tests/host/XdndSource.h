#pragma once

#include <string>

namespace kx::test
{

/** Plays the dragging side of the X drag-and-drop protocol against a real window: enters it,
    moves to (x, y) in the window, drops, and serves the payload as mimeType when the window asks.
    Returns an empty text on success, else what went wrong. */
std::string dropOntoWindow (const std::string& display, unsigned long window, int x, int y,
                            const std::string& mimeType, const std::string& payload);

} // namespace kx::test
