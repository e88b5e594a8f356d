#pragma once
// The SH-2 half of quarvel-translate: regions of SH-2 code in SDRAM or cache
// RAM become C++ functions over sh2::State, with the tables that bind them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarvel::translate_sh2 {

struct Options {
    std::string starts_path;      // --sh2-starts: one hexadecimal start a line
    std::string coverage_path;    // --sh2-coverage: SH-2 lines (CPU 1 and 2) of a coverage file
    std::string resume_path;      // --sh2-resume: further entry addresses
    std::string polls_path;       // --sh2-polls: heads of polling loops
    std::string immediates_path;  // --sh2-immediates: immediate bytes rewritten at run time
    std::string hooks_path;       // --sh2-hooks: hooked PCs (default: the game patches' list)
    // --sh2-lists: a folder with sh2_functions.txt and sh2_immediates.txt,
    // which give the starts, resume points, polling loops, immediates,
    // bindings and image bases (the image bases replace the options').
    std::string lists_dir;
    std::string check_dir;  // --check: compare what was made with the folder's lists
    // --degrade DIR: a difference from the lists hands the functions holding
    // its address over to the interpreter instead of failing; DIR is where
    // the build keeps the reports, named in the tables.
    bool degrade = false;
    std::string report_dir;
    std::uint32_t sdram_base = 0x77800;  // --sh2-sdram-base: ROM offset of SDRAM 0x06000000
    std::uint32_t cache_base = 0x7FC00;  // --sh2-cache-base: ROM offset of cache RAM 0xC0000000
    std::size_t units = 0;               // --sh2-units: unit files the build expects
    std::size_t cap = 0;                 // --sh2-cap: instructions a region (tests only)
    // When the run started, for the progress lines.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    [[nodiscard]] bool requested() const {
        return !starts_path.empty() || !coverage_path.empty() || !lists_dir.empty();
    }
};

// The SH-2 rows of the program's one tables file, as C++ initialiser lines.
struct ProgramRows {
    std::string entries;  // one "{...}," line per entry record
    std::string ranges;   // one "{...}," line per code range
    std::size_t entry_count = 0;
    std::size_t range_count = 0;
    std::size_t function_count = 0;
    std::size_t handover_count = 0;  // functions handed over after the check
};

// Takes one command-line option and its value; false when it is not one of
// the SH-2 options or its value is malformed (then `error` says which).
[[nodiscard]] bool take_option(std::string const& name, std::string const& value, Options& options,
                               bool& known, std::string* error);

// Adds the SH-2 entry points (CPU 1 and 2) of a coverage file, lines "CPU PC
// BANK SOURCE" after its version line; false with the path, and the line
// where one is malformed, otherwise.
[[nodiscard]] bool read_coverage(std::string const& path, std::set<std::uint32_t>& out,
                                 std::string* error);

// The options' lines of the usage text.
[[nodiscard]] char const* usage_text();

// Reads the inputs, translates and writes recomp_sh2.h, recomp_tables_sh2.cpp
// and the units into `out`; with `program`, the table rows go there instead of
// into recomp_tables_sh2.cpp, for the caller's one tables file. Warnings (starts without code, unusable polling
// heads) are appended to `warnings`. With a check folder, every difference
// from its lists goes into `out`/sh2_check.txt and the result is false,
// unless the options degrade: then each function a difference names hands
// over to the interpreter at its start, and the rest is written as usual.
[[nodiscard]] bool generate(Options const& options, std::vector<std::uint8_t> const& rom,
                            std::string const& out, std::string const& ns, std::string const& sha1,
                            std::vector<std::string>& warnings, std::string* error,
                            ProgramRows* program = nullptr);

}  // namespace quarvel::translate_sh2
