// Award definitions and the progress file. The input is a definition text, a
// NUL byte, then a progress file; an empty definition part stands for the
// built-in set, so the progress file meets real ids. A refused definition
// text says why; frames over memory taken from the input unlock the same
// awards on two trackers of the same progress; the progress file reaches a fixed point after one
// round (save(load(save(load(x)))) equals save(load(x)), the first round may
// reorder), and a progress file that cannot be read changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/achievements.h"
#include "runtime/log.h"
#include "tests/fuzz/scratch_files.h"

namespace achievements = quarvel::achievements;

namespace {

// The text a tracker saves, through the file for inputs that take that road.
std::string progress_text(achievements::Tracker const& tracker, std::string const& path,
                          bool through_files) {
    if (!through_files) return tracker.progress_text();
    if (!tracker.save_progress(path)) std::abort();
    std::string const text = quarvel::fuzzing::read_file(path);
    if (text != tracker.progress_text()) std::abort();
    return text;
}

// What a progress load may change, taken apart from the definitions so that
// keeping it costs no copy of their conditions.
struct Progress {
    struct Award {
        bool unlocked;
        std::uint64_t unlocked_at;
        std::uint64_t seen;
        bool started;

        friend bool operator==(Award const&, Award const&) = default;
    };
    std::vector<Award> awards;
    std::vector<std::string> kept_lines;

    friend bool operator==(Progress const&, Progress const&) = default;
};

Progress progress_of(achievements::Tracker const& tracker) {
    Progress p;
    p.kept_lines = tracker.kept_lines;
    for (achievements::Achievement const& a : tracker.achievements)
        p.awards.push_back({a.unlocked, a.unlocked_at, a.seen, a.started});
    return p;
}

// The harness's own byte loops are left out of the instrumentation: their
// edges and comparisons say nothing of the code under test, and traced, byte
// by byte over a long input, they cost more than its parse.
#define QUARVEL_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))

QUARVEL_PLAIN std::uint32_t digest_of(std::uint8_t const* data, std::size_t size) {
    std::uint32_t digest = 2166136261u ^ static_cast<std::uint32_t>(size);
    for (std::size_t k = 0; k < std::min<std::size_t>(size, 4096); ++k)
        digest = (digest ^ data[k]) * 16777619u;
    return digest;
}

// Work RAM for frame `frame` (0, 1, 2, ... in turn) of the input's first
// 64 KiB: each frame xors byte k into (k * 257 + frame * 4099) & 0xFFFF. 257
// is odd, so k * 257 & 0xFFFF meets every address once: the input is
// scattered once, at frame 0, and each frame xors that block in rotated.
QUARVEL_PLAIN void fill_frame(std::uint8_t const* data, std::size_t size, int frame,
                              std::uint8_t* ram, std::uint8_t* scattered) {
    if (frame == 0) {
        std::memset(ram, 0, 0x10000);
        std::memset(scattered, 0, 0x10000);
        std::size_t const filling = std::min<std::size_t>(size, 0x10000);
        for (std::size_t k = 0; k < filling; ++k) scattered[(k * 257) & 0xFFFF] = data[k];
    }
    std::size_t const shift = static_cast<std::size_t>(frame) * 4099 & 0xFFFF;
    for (std::size_t j = 0; j < 0x10000 - shift; ++j) ram[j + shift] ^= scattered[j];
    for (std::size_t j = 0x10000 - shift; j < 0x10000; ++j)
        ram[j + shift - 0x10000] ^= scattered[j];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static quarvel::fuzzing::Scratch const scratch("awards_fuzz");
    static std::string const input = scratch.path("input.txt");
    static std::string const first = scratch.path("first.txt");
    static std::string const second = scratch.path("second.txt");
    static std::string const missing = scratch.path("missing.txt");
    quarvel::log_set_level(quarvel::LogLevel::Error);

    // memchr: the instrumented search would trace every byte of a long input.
    void const* const nul = size == 0 ? nullptr : std::memchr(data, 0, size);
    std::uint8_t const* const cut =
        nul == nullptr ? data + size : static_cast<std::uint8_t const*>(nul);
    std::string const definitions(reinterpret_cast<char const*>(data),
                                  static_cast<std::size_t>(cut - data));
    std::size_t const rest = cut == data + size ? size : static_cast<std::size_t>(cut - data) + 1;
    std::string const progress(reinterpret_cast<char const*>(data + rest), size - rest);
    // Files cost more than the rest of a run, so one input in 32, picked by
    // its digest, goes through them; the others read and write the same
    // texts in memory.
    bool const through_files = (digest_of(data, size) >> 8) % 32 == 0;

    // The built-in set is parsed once and copied: most inputs use it.
    static achievements::Tracker const builtin = [] {
        achievements::Tracker t;
        std::string why;
        if (!t.load_definitions_text(
                std::string(reinterpret_cast<char const*>(quarvel::achievements_ini),
                            quarvel::achievements_ini_len),
                &why))
            std::abort();
        return t;
    }();
    // Both trackers are kept between runs and assigned whole, from a fresh
    // one or each other, at the start of each: a run starts from the same
    // state as with new ones, but a long input's thousands of conditions go
    // into storage already there instead of new pages that it must fault in.
    static achievements::Tracker const fresh;
    static achievements::Tracker tracker;
    static achievements::Tracker again;
    std::string error;
    if (cut == data) {
        tracker = builtin;
    } else {
        tracker = fresh;
        if (!tracker.load_definitions_text(definitions, &error) && error.empty()) std::abort();
    }
    // The same definitions without progress, parsed once: a long line costs
    // its parse only once against the time limit.
    again = tracker;

    // Round one, then round two on a fresh tracker of the same definitions.
    if (through_files) {
        quarvel::fuzzing::write_file(input, data + rest, size - rest);
        if (!tracker.load_progress(input)) std::abort();
    } else {
        tracker.load_progress_text(progress);
    }
    std::string const once = progress_text(tracker, first, through_files);
    if (through_files) {
        if (!again.load_progress(first)) std::abort();
    } else {
        again.load_progress_text(once);
    }
    if (progress_text(again, second, through_files) != once) std::abort();

    // A file that cannot be read leaves the progress as it was.
    Progress const before = progress_of(tracker);
    if (tracker.load_progress(missing) || !(progress_of(tracker) == before)) std::abort();

    // A few frames over work RAM made of the input: both trackers hold the
    // same unlocks and sets, so they unlock the same awards. The first 64 KiB
    // of the input fill it; a longer input only costs more.
    static std::vector<std::uint8_t> ram(0x10000);
    static std::vector<std::uint8_t> scattered(0x10000);
    for (int frame = 0; frame < 4; ++frame) {
        fill_frame(data, size, frame, ram.data(), scattered.data());
        tracker.update_memory(ram.data(), ram.size(), {});
        again.update_memory(ram.data(), ram.size(), {});
        for (std::size_t i = 0; i < tracker.achievements.size(); ++i) {
            achievements::Achievement const& x = tracker.achievements[i];
            achievements::Achievement const& y = again.achievements[i];
            if (x.unlocked != y.unlocked || (!x.unlocked && x.seen != y.seen)) std::abort();
        }
    }
    (void)tracker.points_earned();
    (void)tracker.points_total();
    (void)tracker.unlocked_count();
    return 0;
}
