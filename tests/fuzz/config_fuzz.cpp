// Any settings file loads, and what save writes of it is a fixed point: loading
// and saving the written file again gives the same text. Most inputs go
// through the text forms of load and save; one in sixteen (picked by the
// input's digest) through real files, temporary file and rename included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "runtime/config.h"
#include "runtime/hash.h"
#include "tests/fuzz/scratch_files.h"

namespace {

std::uint32_t digest(std::uint8_t const* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using quarvel::fuzzing::read_file;
    if ((digest(data, size) >> 8) % 16 != 0) {
        // Kept: a new copy of a large input each run is a fresh allocation,
        // filled and faulted in by the sanitizer.
        static std::string input;
        input.assign(reinterpret_cast<char const*>(data), size);
        quarvel::Config config;
        config.load_text(input);
        std::string const first = config.text();
        // Most inputs give a written text already seen (the defaults, or a
        // value the fuzzer keeps); loading is a function of the text alone,
        // so a text seen to be a fixed point once need not be loaded again,
        // and the second round, a whole settings file, is most of a run.
        static std::unordered_set<std::uint64_t> fixed_points;
        std::uint64_t const key =
            quarvel::fnv1a64(reinterpret_cast<std::uint8_t const*>(first.data()), first.size(),
                             14695981039346656037ull);
        if (fixed_points.count(key) != 0) return 0;
        quarvel::Config again;
        again.load_text(first);
        if (again.text() != first) std::abort();
        if (fixed_points.size() >= 65536) fixed_points.clear();
        fixed_points.insert(key);
        return 0;
    }
    static quarvel::fuzzing::Scratch const scratch("config_fuzz");
    static std::string const input = scratch.path("input.ini");
    static std::string const first = scratch.path("first.ini");
    static std::string const second = scratch.path("second.ini");
    quarvel::fuzzing::write_file(input, data, size);
    quarvel::Config config;
    if (!config.load(input)) std::abort();
    if (!config.save(first)) std::abort();
    quarvel::Config again;
    if (!again.load(first)) std::abort();
    if (!again.save(second)) std::abort();
    if (read_file(first) != read_file(second) || read_file(first) != config.text()) std::abort();
    return 0;
}
