#pragma once
// Runs translated code in place of the interpreters: checks that the loaded
// ROM is the image the code was made from, keeps the lookup tables from guest
// entry address to host function, supplies the two executors that run either
// a translated function or one interpreter block per call, proves before each
// SH-2 function runs that its code bytes still equal the ROM, and offers the
// small services that translated code calls.
//
// All of this is process-wide and used from the main thread only: one set of
// tables serves every machine, and one machine is bound at a time.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/m68k.h"
#include "runtime/sh2.h"
#include "runtime/sh2_bus.h"
#include "translated/recomp_tables.h"

namespace quarvel {

struct Machine;
struct Rom;

// The table set the dispatch works from: the generated tables, or a test's own.
struct RecompTables {
    std::span<recomp::M68kEntry const> m68k_entries;
    std::span<recomp::Sh2Entry const> sh2_entries;
    std::uint64_t sh2_function_count = 0;
    std::span<recomp::Sh2Range const> sh2_ranges;
    std::span<recomp::RomCodeRange const> rom_code;
    char const* rom_sha1 = "";
    // Functions the translation check handed over to the interpreter, and
    // the folder of its reports.
    std::uint64_t m68k_handovers = 0;
    std::uint64_t sh2_handovers = 0;
    char const* check_report = "";
};

// The tables of translated/, as their counts describe them.
[[nodiscard]] RecompTables generated_recomp_tables();

struct RecompInstall {
    bool native = false;  // translated code is installed
    std::string text;     // one line describing the execution
};

// What the executors and services read of the bound machine. The pointers
// stay valid while the machine object lives; the counters are the machine's
// code-write counters, raised by its SH-2 bus.
struct DispatchTarget {
    void* machine = nullptr;  // handed back to read_stable_to
    Rom const* rom = nullptr;
    std::uint16_t const* rom_bank = nullptr;  // 32X bank-set register, bits 0-1
    std::uint8_t const* sdram = nullptr;      // kSdramSize
    std::uint8_t const* cache_ram[2] = {};    // each SH-2's kCacheRamBytes of cache RAM
    std::uint32_t const* code_epoch = nullptr;
    std::vector<std::uint32_t> const* owner_writes = nullptr;  // one per translated SH-2 function
    std::uint32_t const* cache_code_writes = nullptr;          // [2], per SH-2
    // The machine's bounded read of SH-2 polling loops; null reads as unknown.
    std::int32_t (*read_stable_to)(void* machine, int cpu, std::uint32_t address, int width,
                                   int cycles) = nullptr;
};

inline constexpr std::size_t kCacheRamBytes = 0x1000;

// The dispatch counters, zeroed by every install.
struct RecompStats {
    std::uint64_t m68k_native = 0;     // 68000 executor calls that ran a translated function
    std::uint64_t m68k_interp = 0;     // 68000 executor calls that ran the interpreter
    std::uint64_t sh2_native[2] = {};  // per SH-2, 0 master, 1 slave
    std::uint64_t sh2_interp[2] = {};
    std::uint64_t sh2_checks = 0;   // SH-2 code checks actually computed
    std::uint64_t sh2_invalid = 0;  // checks that found changed code
    std::uint64_t trampolines = 0;  // RAM JMP trampolines followed
};

// What an install decided beyond its result: which CPUs keep their
// interpreter because a ROM patch changes their translated code. Only a
// result with `native` set switches executors.
struct RecompInstallPlan {
    RecompInstall result;
    bool m68k_patched = false;
    bool sh2_patched = false;
};

// Installs translated code for a newly built machine whose ROM is loaded,
// patched and reset: binds it, checks the ROM identity, fills the tables and
// switches its executors. `enable` false keeps the interpreters.
RecompInstall install_recompiled_code(Machine& machine, bool enable);
// The same over another table set (a test's own).
RecompInstall install_recompiled_code(Machine& machine, bool enable, RecompTables const& tables);
// Makes `machine` the bound one, which executors and services act on, and
// forces fresh SH-2 code checks; returns the machine bound before, or null.
Machine* bind_recompiled_code(Machine& machine);

// The table part of an install over `target`: resets the statistics, binds
// the target, checks the ROM identity and fills the lookup tables. The
// machine's own install wraps this and switches the executors.
[[nodiscard]] RecompInstallPlan recomp_install_tables(DispatchTarget const& target, bool enable,
                                                      RecompTables const& tables);
// Makes `target` the bound one and forces fresh SH-2 code checks; returns
// the target bound before (one with a null machine when none was).
DispatchTarget recomp_bind_target(DispatchTarget const& target);
[[nodiscard]] DispatchTarget const& recomp_bound_target();

// The SDRAM code ranges {start, end} of each translated SH-2 function, as
// the machine's code owners; and the range lists of the machine's code
// bitmaps, from the tables in use.
struct RecompCodeOwner {
    std::uint32_t start = 0;  // SDRAM offset
    std::uint32_t end = 0;    // one past the last byte
    std::uint32_t function = 0;
};
struct RecompCodeRanges {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sdram;  // {start, end} SDRAM offsets
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cache;  // {start, end} cache RAM offsets
};
[[nodiscard]] std::vector<RecompCodeOwner> recomp_code_owners();
[[nodiscard]] std::size_t recomp_function_count();
[[nodiscard]] RecompCodeRanges recomp_code_ranges();

[[nodiscard]] RecompStats recomp_stats();
[[nodiscard]] bool recomp_installed();
// Interpreter entries per entry point: key = the 68000 program counter, or
// ((CPU index + 1) << 32) | program counter for an SH-2.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> recomp_fallback_counts();

void set_idle_skip(bool on);

struct DispatchSnapshot {
    bool native = false;  // translated code has been installed in this process
    double m68k_native_pct = 0.0;
    double msh2_native_pct = 0.0;
    double ssh2_native_pct = 0.0;
};
[[nodiscard]] DispatchSnapshot dispatch_snapshot();

// Prints the console report for `machine` to standard output.
void print_recomp_stats(Machine const& machine);
// The console report for the cycle totals of the 68000, the master and the
// slave SH-2.
[[nodiscard]] std::string recomp_stats_text(std::uint64_t const (&cycles)[3]);

// Collects every distinct entry point at which a processor was dispatched and
// writes them with, for code that runs from RAM, where the same bytes lie in
// the ROM image. A development aid for coverage runs.
struct CoverageRecorder {
    // What the recorder reads of the machine it is attached to.
    struct Source {
        void* machine = nullptr;
        Rom const* rom = nullptr;
        std::uint16_t const* rom_bank = nullptr;  // 32X bank-set register
        std::uint8_t (*m68k_read8)(void* machine, std::uint32_t address) = nullptr;
        std::uint8_t (*sh2_read8)(void* machine, int cpu, std::uint32_t address) = nullptr;
    };

    Source source;  // machine null until attached
    // cpu 0 = 68000, 1 = master SH-2, 2 = slave SH-2; key = the program
    // counter, with the bank in the high 32 bits for the 68000's banked window.
    std::set<std::pair<int, std::uint64_t>> entries;

    // Replaces the machine's trace by one that records here; the recorder
    // must outlive the machine's use of it. The recorded set is kept.
    void attach(Machine& machine);
    // Remembers the source without touching a trace.
    void attach(Source const& from) { source = from; }
    // The machine's trace, called before every executor call.
    void record(std::int32_t cpu, std::uint32_t pc) {
        std::uint64_t key = pc;
        if (cpu == 0 && pc >= 0x900000u && pc <= 0x9FFFFFu && source.rom_bank != nullptr) {
            key |= std::uint64_t{*source.rom_bank & 3u} << 32;
        }
        entries.emplace(cpu, key);
    }
    // Writes the coverage file; false when it cannot be opened for writing.
    [[nodiscard]] bool save(std::string const& path) const;
};

}  // namespace quarvel

namespace recomp {

// Nesting depth of translated calls made from within translated code.
extern std::int32_t g_depth;
// Whether translated polling loops may skip the rest of their wait.
extern bool g_idle_skip;
// Cycles removed by skipped polling loops: 68000, master SH-2, slave SH-2.
extern std::uint64_t g_idle_skipped[3];

inline constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
// Nested translated calls stand at most this deep below a top-level one.
inline constexpr std::int32_t kMaxDepth = 64;

// The lookup key of a 68000 program counter under a 32X bank-set value; code
// in the banked ROM window carries its bank, and a program counter of
// 0x1000000 or more has no key.
[[nodiscard]] constexpr std::uint32_t m68k_key(std::uint32_t pc, std::uint32_t rom_bank) {
    if (pc >= 0x1000000u) return kNoKey;
    if (pc >= 0x900000u && pc <= 0x9FFFFFu) return pc | (((rom_bank & 3u) + 1u) << 24);
    return pc;
}

// Open addressing with linear probing and Fibonacci hashing, kept at most
// half full; capacity 0 or a power of two of at least 64.
template <typename V>
struct EntryTable {
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> keys;
    std::vector<V> values;
    std::int32_t shift = 32;  // 32 - log2(capacity)
    std::uint64_t count = 0;

    [[nodiscard]] std::size_t slot_of(std::uint32_t key) const {
        if (shift >= 32) return 0;
        return static_cast<std::uint32_t>(key * 0x9E3779B1u) >> shift;
    }

    [[nodiscard]] V const* find(std::uint32_t key) const {
        if (keys.empty() || key == kEmpty) return nullptr;
        std::size_t const mask = keys.size() - 1;
        for (std::size_t slot = slot_of(key);; slot = (slot + 1) & mask) {
            if (keys[slot] == key) return &values[slot];
            if (keys[slot] == kEmpty) return nullptr;
        }
    }

    void set(std::uint32_t key, V value) {
        if (key == kEmpty) return;
        if (keys.size() < 2 * count + 2) grow();
        std::size_t const mask = keys.size() - 1;
        for (std::size_t slot = slot_of(key);; slot = (slot + 1) & mask) {
            if (keys[slot] == key) {
                values[slot] = value;
                return;
            }
            if (keys[slot] == kEmpty) {
                keys[slot] = key;
                values[slot] = value;
                ++count;
                return;
            }
        }
    }

    void clear() {
        keys.clear();
        values.clear();
        shift = 32;
        count = 0;
    }

private:
    void grow() {
        std::size_t const capacity = keys.empty() ? 64 : keys.size() * 2;
        std::vector<std::uint32_t> old_keys = std::move(keys);
        std::vector<V> old_values = std::move(values);
        keys.assign(capacity, kEmpty);
        values.assign(capacity, V{});
        int log2 = 0;
        while ((std::size_t{1} << log2) < capacity) ++log2;
        shift = 32 - log2;
        count = 0;
        for (std::size_t i = 0; i < old_keys.size(); ++i) {
            if (old_keys[i] != kEmpty) set(old_keys[i], old_values[i]);
        }
    }
};

// The executors the machine's slice loop calls: one translated function, or
// one interpreter block, per call.
void m68k_exec(m68k::State* state);
void sh2_exec(sh2::State& state);

// Services of translated code.
// 1 while the 68000 may go on: budget left, not stopped, no interrupt it would take.
// Inline: translated code makes this test at every control transfer.
[[nodiscard]] inline int m68k_ok(m68k::State const* state) {
    return m68k::may_run(state, state->budget) ? 1 : 0;
}
// Computed JSR and JMP: the caller has pushed the return address and set the
// program counter to the target. The callee's result, or 1.
int m68k_call_dynamic(m68k::State* state);
int sh2_call_dynamic(sh2::State* state);
// Before a direct call: whether the callee at the program counter exists and
// its code still matches. `site` is the call site's own cache, 0 at first.
[[nodiscard]] bool sh2_callee_valid(sh2::State const* state, std::uint32_t* site);

// The memory that the code and literal reads below see: the bound machine's
// SDRAM and each SH-2's cache RAM (recomp_bind_target keeps it).
struct Sh2CodeMemory {
    std::uint8_t const* sdram = nullptr;  // kSdramSize
    std::uint8_t const* cache_ram[2] = {};
};
extern Sh2CodeMemory g_sh2_code_memory;

// The host byte behind an SH-2 code address as the calling CPU sees its code:
// SDRAM below 0x40000000 (low 29 bits in 0x06000000-0x07FFFFFF), its own
// cache RAM where the top three bits are 110; else null.
[[nodiscard]] inline std::uint8_t const* sh2_code_bytes(sh2::State const* state,
                                                        std::uint32_t address) {
    std::uint32_t const low = address & 0x1FFFFFFFu;
    if (address <= 0x3FFFFFFFu && low >= 0x06000000u && low <= 0x07FFFFFFu) {
        std::uint8_t const* sdram = g_sh2_code_memory.sdram;
        return sdram != nullptr ? sdram + (address & (quarvel::kSdramSize - 1)) : nullptr;
    }
    if ((address >> 29) == 6) {
        std::uint8_t const* cache = g_sh2_code_memory.cache_ram[state->cpu & 1];
        return cache != nullptr ? cache + (address & 0xFFFu) : nullptr;
    }
    return nullptr;
}

// Code and literal reads from the bound machine's SDRAM or the CPU's cache
// RAM, big-endian, without bus effects; other addresses read 0. Inline, they
// run no code outside the translated function that reads.
[[nodiscard]] inline std::uint8_t sh2_code_byte(sh2::State const* state, std::uint32_t address) {
    std::uint8_t const* p = sh2_code_bytes(state, address);
    return p != nullptr ? p[0] : 0;
}
[[nodiscard]] inline std::uint16_t sh2_code16(sh2::State const* state, std::uint32_t address) {
    std::uint8_t const* p = sh2_code_bytes(state, address & ~1u);
    return p != nullptr ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : 0;
}
[[nodiscard]] inline std::uint32_t sh2_code32(sh2::State const* state, std::uint32_t address) {
    std::uint8_t const* p = sh2_code_bytes(state, address & ~3u);
    return p != nullptr ? sh2::detail::load32(p) : 0;
}
// How far the polled value stays unchanged; 0x80000000 when not known.
[[nodiscard]] int sh2_read_stable_to(sh2::State const* state, std::uint32_t address, int width,
                                     int cycles);

}  // namespace recomp
