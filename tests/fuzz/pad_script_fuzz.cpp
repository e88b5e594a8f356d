// Any pad script: a refusal names the line and leaves the script it was
// given alone; an accepted one has strictly rising frames, holds each step's
// buttons from its frame on, and written back as steps reads to the same
// script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/translate/pad_script.h"

namespace ps = quarvel::pad_script;

namespace {

constexpr char const* kNames[] = {"up", "down",  "left", "right", "a", "b",
                                  "c",  "start", "x",    "y",     "z", "mode"};

std::string written(ps::Script const& script) {
    std::string text = "# written back\n";
    for (ps::Step const& step : script.steps) {
        std::string buttons;
        for (int bit = 0; bit < 12; ++bit) {
            if ((step.pad >> bit & 1) == 0) continue;
            if (!buttons.empty()) buttons += '+';
            buttons += kNames[bit];
        }
        text += std::to_string(step.frame) + " " + (buttons.empty() ? "none" : buttons) + "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    ps::Script script = ps::default_script();
    std::size_t const before = script.steps.size();
    std::string error;
    if (!ps::parse(text, "input", script, &error)) {
        if (error.rfind("input:", 0) != 0 || script.steps.size() != before) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        ps::Step const& step = script.steps[i];
        if (i > 0 && step.frame <= script.steps[i - 1].frame) std::abort();
        if (step.frame > 0xFFFFFFFFu || (step.pad & ~0xFFFu) != 0) std::abort();
        if (ps::pad_at(script, step.frame) != step.pad) std::abort();
    }
    ps::Script again;
    if (!ps::parse(written(script), "again", again, &error)) std::abort();
    if (again.steps.size() != script.steps.size()) std::abort();
    for (std::size_t i = 0; i < again.steps.size(); ++i) {
        if (again.steps[i].frame != script.steps[i].frame ||
            again.steps[i].pad != script.steps[i].pad)
            std::abort();
    }
    return 0;
}
