#pragma once
#include <cstdint>
#include <string>

namespace quarvel::ghost {

// The ghost that a time-attack run races.
enum class Mode : std::int32_t {
    Off = 0,
    Best = 1,  // the fastest kept run of the stage
    Last = 2,  // the last run of the stage
};

[[nodiscard]] Mode default_mode();
// "BEST", "LAST", or "OFF" for any other value.
[[nodiscard]] char const* mode_name(Mode mode);
// Compares the text in upper case: "0", "OFF", "FALSE" give Off; "1", "ON",
// "TRUE", "BEST" give Best; "LAST" gives Last; anything else the fallback.
[[nodiscard]] Mode parse_mode(std::string const& text, Mode fallback);

}  // namespace quarvel::ghost
