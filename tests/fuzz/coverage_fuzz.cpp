// Any coverage file through the SH-2 translator's reader: a refusal names the
// file; what it accepts, recorded again and written by the coverage
// recorder, reads back to the same entry points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "runtime/recomp_dispatch.h"
#include "tests/fuzz/scratch_files.h"
#include "tools/translate/translate_sh2.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static quarvel::fuzzing::Scratch const scratch("coverage_fuzz");
    static std::string const input = scratch.path("input.txt");
    static std::string const written = scratch.path("written.txt");
    quarvel::fuzzing::write_file(input, data, size);
    std::set<std::uint32_t> entries;
    std::string error;
    if (!quarvel::translate_sh2::read_coverage(input, entries, &error)) {
        if (error.rfind(input, 0) != 0) std::abort();
        return 0;
    }
    quarvel::CoverageRecorder recorder;
    for (std::uint32_t const pc : entries) recorder.record(pc & 1 ? 2 : 1, pc);
    recorder.record(0, 0x1234);  // a 68000 line, which the SH-2 reader passes over
    if (!recorder.save(written)) std::abort();
    std::set<std::uint32_t> again;
    if (!quarvel::translate_sh2::read_coverage(written, again, &error) || again != entries)
        std::abort();
    return 0;
}
