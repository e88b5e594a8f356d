#pragma once
// The debug overlay's text lines: frame timing, how much translated code
// runs, the shell's video line and one of four pages of processor state.
// Main thread only; the shell keeps the page and draws the lines.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/fps_counter.h"

namespace quarvel {

struct Machine;

// The 68000 status register assembled from the state's flag fields.
[[nodiscard]] std::uint16_t debug_overlay_sr(std::uint8_t t, std::uint8_t s, std::uint8_t mask,
                                             std::uint8_t x, std::uint8_t n, std::uint8_t z,
                                             std::uint8_t v, std::uint8_t c);

// Page 0 summary, 1 68000 registers, 2 SH-2 registers, 3 memory watches;
// any other page adds no page lines. `video_line` is shown as the fourth
// line; `watches` are 68000 addresses. Reads the machine without changing it.
[[nodiscard]] std::vector<std::string> build_debug_overlay(
    Machine const& machine, FrameTiming const& timing, int page, std::string const& video_line,
    std::vector<std::uint32_t> const& watches);

}  // namespace quarvel
