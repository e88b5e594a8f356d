#pragma once
// Scripted pad input for headless runs: player 1's buttons by frame. The
// coverage run and the tests that replay its input read the same text.
//
// One step a line, "FRAME BUTTONS": from frame FRAME (counted from 0 after
// reset) on, player 1 holds BUTTONS until the next step's frame. BUTTONS is
// "none" or names joined by '+' (up, down, left, right, a, b, c, start, x, y,
// z, mode). Frames rise strictly from line to line; '#' starts a comment.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::pad_script {

struct Step {
    std::uint64_t frame = 0;
    std::uint16_t pad = 0;  // the machine's pad bits of player 1
};

struct Script {
    std::vector<Step> steps;  // frames strictly rising
};

// Parses `text`; `label` names it in the error sentence ("LABEL:LINE: ...").
[[nodiscard]] bool parse(std::string_view text, std::string const& label, Script& out,
                         std::string* error);

// The built-in script: START on the title, then the direction buttons one by
// one and a few held together, with rests between.
[[nodiscard]] std::string_view default_text();
[[nodiscard]] Script default_script();

// Player 1's pad bits during `frame`.
[[nodiscard]] std::uint16_t pad_at(Script const& script, std::uint64_t frame);

}  // namespace quarvel::pad_script
