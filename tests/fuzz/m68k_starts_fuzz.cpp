// Any file through the 68000 half's starts reader, read both as a starts file
// and as a coverage file: a refusal names the file; every start it accepts is
// an even 24-bit PC with a bank from 0 to 3, 0 outside the banked window; and
// the accepted set, written again as a starts file and by the coverage
// recorder, reads back to the same set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "runtime/recomp_dispatch.h"
#include "runtime/rom_window.h"
#include "tests/fuzz/scratch_files.h"
#include "tools/translate/m68k_starts.h"

namespace {

using Starts = std::set<std::pair<std::uint32_t, int>>;

std::string starts_text(Starts const& starts) {
    std::string out = "# written again\n";
    for (auto const& [pc, bank] : starts) {
        char line[32];
        std::snprintf(line, sizeof line, "%06X %d\n", pc, bank);
        out += line;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using quarvel::translate_io::read_m68k_starts;
    static quarvel::fuzzing::Scratch const scratch("m68k_starts_fuzz");
    static std::string const input = scratch.path("input.txt");
    static std::string const written = scratch.path("written.txt");
    quarvel::fuzzing::write_file(input, data, size);
    for (bool const coverage : {false, true}) {
        Starts starts;
        std::string error;
        if (!read_m68k_starts(input, coverage, starts, &error)) {
            if (error.rfind(input, 0) != 0) std::abort();
            continue;
        }
        for (auto const& [pc, bank] : starts) {
            if (pc >= 0x1000000u || (pc & 1u) != 0 || bank < 0 || bank > 3) std::abort();
            if (bank != 0 && !quarvel::in_banked_window(pc)) std::abort();
        }

        std::string const text = starts_text(starts);
        quarvel::fuzzing::write_file(written, reinterpret_cast<std::uint8_t const*>(text.data()),
                                     text.size());
        Starts again;
        if (!read_m68k_starts(written, false, again, &error) || again != starts) std::abort();

        // The recorder keys a banked-window PC by the bank register it reads.
        quarvel::CoverageRecorder recorder;
        std::uint16_t bank_register = 0;
        recorder.source.rom_bank = &bank_register;
        for (auto const& [pc, bank] : starts) {
            bank_register = static_cast<std::uint16_t>(bank);
            recorder.record(0, pc);
        }
        recorder.record(1, 0x06000100);  // an SH-2 line, which this reader passes over
        if (!recorder.save(written)) std::abort();
        again.clear();
        if (!read_m68k_starts(written, true, again, &error) || again != starts) std::abort();
    }
    return 0;
}
