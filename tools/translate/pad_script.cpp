/*
 * Turns script text into a list of steps and looks up the pad bits for a frame. Parsing takes the
 * text line by line, turns button names into a bit mask through one table, and accepts only rising
 * frames, which the lookup relies on to stop early. The built-in script goes through the same
 * parser as a file's text.
 */
#include "tools/translate/pad_script.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace quarvel::pad_script {

namespace {

struct Button {
    char const* name;
    std::uint16_t bit;
};

// The machine's pad bits.
constexpr Button kButtons[] = {
    {"up", 1}, {"down", 2},    {"left", 4}, {"right", 8}, {"a", 16},   {"b", 32},
    {"c", 64}, {"start", 128}, {"x", 256},  {"y", 512},   {"z", 1024}, {"mode", 2048},
};

constexpr char kDefault[] =
    "# frame buttons\n"
    "0 none\n"
    "20 start\n"
    "24 none\n"
    "40 right\n"
    "120 down\n"
    "160 right+down\n"
    "200 none\n"
    "220 left\n"
    "300 up\n"
    "340 up+left+a\n"
    "380 none\n"
    "400 start\n"
    "404 right+b\n"
    "500 down+c\n"
    "540 none\n";

bool parse_buttons(std::string const& word, std::uint16_t& pad) {
    pad = 0;
    if (word == "none") return true;
    std::size_t at = 0;
    // With `<=`, an empty last name is still looked up: "up+" gives "up", then an empty name at
    // offset 3, which matches no button and fails. For "right+down" the bits 8 and 2 make 10; the
    // last `end` is clamped to the size, so `at` lands one past it and the loop ends.
    while (at <= word.size()) {
        std::size_t const end = std::min(word.find('+', at), word.size());
        std::string const name = word.substr(at, end - at);
        bool found = false;
        for (Button const& b : kButtons) {
            if (name == b.name) {
                pad = static_cast<std::uint16_t>(pad | b.bit);
                found = true;
            }
        }
        if (!found) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool parse(std::string_view text, std::string const& label, Script& out, std::string* error) {
    Script script;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    auto fail = [&](std::string const& what) {
        if (error) *error = label + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        std::size_t const hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        if (f.size() != 2) return fail("expected a frame and the buttons held, as \"20 start\"");
        char* end = nullptr;
        unsigned long long const frame = std::strtoull(f[0].c_str(), &end, 10);
        // strtoull accepts a leading sign and returns its largest value on overflow, so the first
        // character must be a digit, and the upper limit catches overflow too.
        if (f[0][0] < '0' || f[0][0] > '9' || end == nullptr || *end != '\0' ||
            frame > 0xFFFFFFFFull) {
            return fail("\"" + f[0] + "\" is not a frame number");
        }
        if (!script.steps.empty() && frame <= script.steps.back().frame)
            return fail("frame " + f[0] + " does not come after the frame of the line before");
        Step step;
        step.frame = frame;
        if (!parse_buttons(f[1], step.pad)) {
            return fail("\"" + f[1] +
                        "\" is not \"none\" or button names joined by '+' (up, down, left, right, "
                        "a, b, c, start, x, y, z, mode)");
        }
        script.steps.push_back(step);
    }
    // `out` is replaced only here, so a failed parse leaves the caller's script as it was.
    out = std::move(script);
    return true;
}

std::string_view default_text() { return kDefault; }

Script default_script() {
    Script script;
    (void)parse(kDefault, "built-in script", script, nullptr);  // known to be well formed
    return script;
}

// With the built-in script, frame 170 passes the steps up to 160 and stops at 200, giving
// right+down, 10. Frames before the first step give 0.
std::uint16_t pad_at(Script const& script, std::uint64_t frame) {
    std::uint16_t pad = 0;
    for (Step const& step : script.steps) {
        if (step.frame > frame) break;
        pad = step.pad;
    }
    return pad;
}

}  // namespace quarvel::pad_script
