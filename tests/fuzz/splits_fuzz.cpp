// Any splits file: a loaded best holds no time below zero, the deltas and
// texts drawn against a run of its length work on every loaded split, and
// what save writes loads back to the same splits, names and all, round after
// round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/speedrun.h"
#include "tests/fuzz/scratch_files.h"

namespace speedrun = quarvel::speedrun;

namespace {

bool same_numbers(speedrun::Best const& a, speedrun::Best const& b) {
    if (a.splits.size() != b.splits.size()) return false;
    for (std::size_t i = 0; i < a.splits.size(); ++i) {
        speedrun::Split const& x = a.splits[i];
        speedrun::Split const& y = b.splits[i];
        if (x.place != y.place || x.level != y.level || x.frame != y.frame ||
            x.rta_ms != y.rta_ms || x.level_frames != y.level_frames ||
            x.igt_frames != y.igt_frames)
            return false;
    }
    return true;
}

bool same(speedrun::Best const& a, speedrun::Best const& b) {
    if (!same_numbers(a, b)) return false;
    for (std::size_t i = 0; i < a.splits.size(); ++i) {
        if (a.splits[i].name != b.splits[i].name) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static quarvel::fuzzing::Scratch const scratch("splits_fuzz");
    static std::string const input = scratch.path("input.splits");
    static std::string const first = scratch.path("first.splits");
    static std::string const second = scratch.path("second.splits");
    quarvel::fuzzing::write_file(input, data, size);
    speedrun::Best best;
    best.splits.resize(2);
    if (!speedrun::load_best(input, best)) {
        if (!best.splits.empty()) std::abort();
        return 0;
    }
    // The field is never below zero in a best that loads.
    for (speedrun::Split const& s : best.splits) {
        if (s.rta_ms < 0 || s.igt_frames < 0 || s.level_frames < 0) std::abort();
    }
    // What the overlay does with it every frame, against a run just started
    // and one at the largest times.
    for (long long const at : {0LL, static_cast<long long>(INT64_MAX)}) {
        std::vector<speedrun::Split> run(best.splits.size());
        for (speedrun::Split& s : run) {
            s.rta_ms = at;
            s.igt_frames = at == 0 ? 0 : INT32_MAX;
        }
        for (std::size_t i = 0; i < best.splits.size(); ++i) {
            for (speedrun::Compare const compare :
                 {speedrun::Compare::Real, speedrun::Compare::Game}) {
                long long delta = 0;
                if (!speedrun::delta_ms(run, i, best, compare, delta)) std::abort();
                (void)speedrun::format_delta(delta);
            }
            (void)speedrun::format_rta(best.splits[i].rta_ms);
            (void)speedrun::format_game(best.splits[i].igt_frames);
        }
        (void)speedrun::better(run, best, speedrun::Compare::Real);
        (void)speedrun::better(run, best, speedrun::Compare::Game);
    }
    speedrun::Best again;
    speedrun::Best third;
    if (!speedrun::save_best(first, best) || !speedrun::load_best(first, again)) std::abort();
    if (!same(best, again)) std::abort();
    if (!speedrun::save_best(second, again) || !speedrun::load_best(second, third)) std::abort();
    if (!same(again, third)) std::abort();
    return 0;
}
