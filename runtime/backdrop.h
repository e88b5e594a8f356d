#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

struct Rom;

// One zone picture for behind the menu, made from the user's ROM.
struct BackdropSpec {
    std::uint16_t place = 0;  // the stage in the game's own numbering
    std::uint16_t level = 0;
    std::uint16_t time = 0;          // time of day: 0 morning, 2 day, 4 sunset, 6 night
    std::string key;                 // stem of the cached picture's file name
    std::int32_t widescreen = 0;     // render with 40 extra columns on each side
    std::string name;                // the name the MenuBackground setting uses
    std::string title;               // upper-case title
    std::int32_t walk_frames = 0;    // frames player 1 holds RIGHT (0: never)
    std::int32_t walk_after = 0;     // frames after the stage starts before RIGHT is held
    std::int32_t capture_after = 0;  // frames after the stage starts when the picture is taken
};

// The seven zone pictures; the index is the zone's number.
[[nodiscard]] std::vector<BackdropSpec> const& backdrop_specs();
// The zones in the order the menu's background choice steps through them:
// the hub first.
inline constexpr std::array<int, 7> backdrop_menu_order = {5, 6, 1, 0, 2, 4, 3};

// The index of the zone whose name equals `name` ignoring ASCII case, or -1.
[[nodiscard]] std::int32_t backdrop_find_zone(std::string const& name);

// A stage picture for the showcase: the stage as it stands after the
// leader has walked right for a while.
[[nodiscard]] BackdropSpec stage_backdrop_spec(std::uint16_t place, std::uint16_t level,
                                               std::uint16_t time);
// The cache file stem of a stage picture: "stage_p03_l1_t4".
[[nodiscard]] std::string stage_backdrop_key(std::uint16_t place, std::uint16_t level,
                                             std::uint16_t time);

// A rendered picture, `width` x `height` words 0xAARRGGBB in rows; the alpha
// byte carries nothing.
struct BackdropImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Shared between the thread that renders and the one that asked for it.
struct BackdropControl {
    std::atomic<bool> cancel{false};       // stop as soon as possible
    std::atomic<bool> hold{false};         // pause between frames
    std::atomic<std::uint64_t> frames{0};  // frames run so far
};

inline constexpr std::uint16_t kBackdropStart = 0x0080;  // player 1's START
inline constexpr std::uint16_t kBackdropRight = 0x0008;  // player 1's RIGHT

// Player 1's buttons for one frame of a backdrop run: START on six frames of
// every 24 (`pending_frame` counts the frames since the request was stored)
// while the request waits, then RIGHT on the frames whose count before the
// frame (`frame`) lies in the description's walk after the start frame `start`.
[[nodiscard]] constexpr std::uint16_t backdrop_buttons(BackdropSpec const& spec, bool pending,
                                                       std::uint64_t pending_frame,
                                                       std::uint64_t start, std::uint64_t frame) {
    if (pending) return pending_frame % 24 < 6 ? kBackdropStart : std::uint16_t{0};
    if (spec.walk_frames <= 0 || frame <= start) return 0;  // the start frame itself is free
    std::uint64_t const from =
        start + static_cast<std::uint64_t>(spec.walk_after < 0 ? 0 : spec.walk_after);
    std::uint64_t const to = from + static_cast<std::uint64_t>(spec.walk_frames);
    return frame >= from && frame < to ? kBackdropRight : std::uint16_t{0};
}

// True when at least 99 % of the pixels have red, green and blue all below 16.
[[nodiscard]] bool backdrop_is_blank(BackdropImage const& image);

// Runs the game on a machine of its own until the described stage has been on
// screen for `capture_after` frames, with the characters and the sprites of
// the hidden banks made invisible, and takes the output frame. False with one
// sentence in `error` when it cannot; `control` may be null.
[[nodiscard]] bool render_backdrop(Rom const& rom, BackdropSpec const& spec, BackdropImage& out,
                                   std::string* error, BackdropControl* control);

// The picture's mean colour at a third of its brightness, 0xFFRRGGBB.
[[nodiscard]] std::uint32_t backdrop_tint(BackdropImage const& image);
// The picture's dominant vivid hue at full brightness, 0xFFRRGGBB; a soft
// blue when no hue stands out.
[[nodiscard]] std::uint32_t backdrop_accent(BackdropImage const& image);

}  // namespace quarvel
