/*
 * Decides, entry by entry, whether translated native code or an interpreter runs the 68000 and the
 * two SH-2s. Installing fills lookup tables from entry address to native function, provided the
 * ROM's hash matches, and points the machine's executors here. The executors look up the program
 * counter, call the function found or fall back, and count the outcome. SH-2 code that sits in RAM
 * is compared with the ROM before it runs natively, and the verdict is kept until a counter moves.
 * All of this shares one process-wide state bound to one machine at a time, so a machine must be
 * bound before it runs.
 */
#include "runtime/recomp_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "runtime/log.h"
#include "runtime/m68k.h"
#include "runtime/rom.h"
#include "runtime/rom_window.h"
#include "runtime/sh2.h"
#include "runtime/system.h"

namespace recomp {

// How many dynamic calls are nested at the moment. The executors zero it before entering native
// code, so that each run starts with the full kMaxDepth available.
std::int32_t g_depth = 0;
bool g_idle_skip = true;
std::uint64_t g_idle_skipped[3] = {};
Sh2CodeMemory g_sh2_code_memory;

}  // namespace recomp

namespace quarvel {
namespace {

// One translated SH-2 function with the last verdict on its RAM code. The verdict is kept per
// processor because each has its own cache RAM, and it holds only while the three seen counters
// equal the bound machine's.
struct Sh2FnState {
    recomp::Sh2Fn fn = nullptr;
    std::uint32_t index = 0;
    std::uint32_t first_range = 0;
    std::uint32_t range_count = 0;
    std::uint32_t seen_code_epoch[2] = {};
    std::uint32_t seen_owner_writes[2] = {};
    std::uint32_t seen_cache_writes[2] = {};
    std::uint8_t valid[2] = {};
};

// The dispatch's process-wide state: one set of tables for every machine and
// the one bound machine. Main thread only.
struct Dispatch {
    recomp::EntryTable<recomp::M68kFn> m68k_map;
    // Maps an entry address to an index into sh2_fns, so several entries of one function share a
    // single record and verdict.
    recomp::EntryTable<std::uint32_t> sh2_map;
    std::vector<Sh2FnState> sh2_fns;
    bool installed = false;
    DispatchTarget target;
    RecompTables tables;
    // Keyed by program counter in the low 32 bits and processor in the high ones: 0 for the 68000,
    // 1 for the master SH-2, 2 for the slave.
    std::unordered_map<std::uint64_t, std::uint64_t> fallback;
    RecompStats stats;
};

Dispatch& dispatch() {
    static Dispatch state;
    return state;
}

// Accepts the cached area and its cache-through mirror: 0x26001000 loses its upper bits and tests
// as 0x06001000, while 0x46001000 fails on the first condition.
constexpr bool in_sdram(std::uint32_t address) {
    std::uint32_t const low = address & 0x1FFFFFFFu;
    return address <= 0x3FFFFFFFu && low >= 0x06000000u && low <= 0x07FFFFFFu;
}

constexpr bool in_cache_ram(std::uint32_t address) { return (address >> 29) == 6; }

// The SDRAM code test of the range lists and the code owners, which stops at
// the 0x06000000 area proper and its cache-through mirror.
constexpr bool owned_sdram(std::uint32_t address) {
    // The mask leaves out bit 29, which separates the two mirrors, but keeps bit 24, so 0x26000000
    // passes and 0x07000000 does not, unlike in in_sdram.
    return address <= 0x3FFFFFFFu && (address & 0x1F000000u) == 0x06000000u;
}

// Whether the function's code bytes in SDRAM and cache RAM still equal the ROM.
bool sh2_validate(Sh2FnState& record, int cpu) {
    if (record.range_count == 0) return true;
    Dispatch& d = dispatch();
    DispatchTarget const& t = d.target;
    // Three counters are the cheap sign that the code may have changed: the code epoch, the writes
    // counted for this function and the writes to this processor's cache code. While all three
    // stand still the earlier verdict, good or bad, is reused. A counter that is not bound reads
    // as 0.
    std::uint32_t const e = t.code_epoch != nullptr ? *t.code_epoch : 0;
    std::uint32_t const o = t.owner_writes != nullptr && record.index < t.owner_writes->size()
                                ? (*t.owner_writes)[record.index]
                                : 0;
    std::uint32_t const c = t.cache_code_writes != nullptr ? t.cache_code_writes[cpu] : 0;
    if (e == record.seen_code_epoch[cpu] && o == record.seen_owner_writes[cpu] &&
        c == record.seen_cache_writes[cpu]) {
        return record.valid[cpu] != 0;
    }
    ++d.stats.sh2_checks;
    std::vector<std::uint8_t> const* reference = nullptr;
    // The comparison prefers the unpatched image, so RAM code copied from patched bytes differs
    // from it and goes to the interpreter instead of running a translation of the old bytes.
    if (t.rom != nullptr)
        reference = t.rom->unpatched_image.empty() ? &t.rom->image : &t.rom->unpatched_image;
    std::size_t const reference_size = reference != nullptr ? reference->size() : 0;

    bool ok = true;
    std::uint64_t const first = record.first_range;
    std::uint64_t const end = first + record.range_count;
    if (end > d.tables.sh2_ranges.size()) {
        // Ranges the table does not hold cannot be shown to match.
        ok = false;
    }
    for (std::uint64_t i = first; ok && i < end; ++i) {
        recomp::Sh2Range const& range = d.tables.sh2_ranges[i];
        std::uint8_t const* current = nullptr;
        std::size_t offset = 0;
        std::size_t memory_size = 0;
        if (in_sdram(range.address)) {
            current = t.sdram;
            // Masking keeps the offset within SDRAM and folds both mirrors onto the same bytes; it
            // needs kSdramSize to be a power of two.
            offset = range.address & (kSdramSize - 1);
            memory_size = kSdramSize;
        } else if (in_cache_ram(range.address)) {
            current = t.cache_ram[cpu];
            offset = range.address & 0xFFFu;
            memory_size = kCacheRamBytes;
        } else {
            // Ranges outside RAM are not compared here; a patched ROM is dealt with at install
            // time by leaving that processor's executor alone.
            continue;
        }
        std::uint64_t const n = range.length;
        // A range that runs past its memory, or past the reference image, or
        // whose memory is not bound, cannot match.
        bool const fits = current != nullptr && offset + n <= memory_size &&
                          std::uint64_t{range.rom_offset} + n <= reference_size;
        // The zero-length test must come before memcmp: with no ROM bound, an empty range at ROM
        // offset 0 still fits while reference is null.
        if (!fits || (n != 0 && std::memcmp(current + offset, reference->data() + range.rom_offset,
                                            n) != 0)) {
            ok = false;
        }
    }
    if (!ok) ++d.stats.sh2_invalid;
    // A failed verdict is stored with its counters too, so a function whose RAM holds other code
    // is not compared again on each call, only after one of the counters moves.
    record.valid[cpu] = ok ? 1 : 0;
    record.seen_code_epoch[cpu] = e;
    record.seen_owner_writes[cpu] = o;
    record.seen_cache_writes[cpu] = c;
    return ok;
}

std::uint32_t bound_bank() {
    std::uint16_t const* bank = dispatch().target.rom_bank;
    return bank != nullptr ? *bank : 0;
}

// The lookup key depends on the bound machine's current ROM bank as well as the address, so a
// result must not be kept across a bank change.
recomp::M68kFn find_m68k(std::uint32_t pc) {
    std::uint32_t const key = recomp::m68k_key(pc, bound_bank());
    if (key == recomp::kNoKey) return nullptr;
    recomp::M68kFn const* fn = dispatch().m68k_map.find(key);
    return fn != nullptr ? *fn : nullptr;
}

// The SH-2 function record at a program counter, or null.
Sh2FnState* find_sh2(std::uint32_t pc) {
    Dispatch& d = dispatch();
    if (d.sh2_map.keys.empty() || pc == 0xFFFFFFFFu) return nullptr;
    std::uint32_t const* index = d.sh2_map.find(pc);
    if (index == nullptr || *index >= d.sh2_fns.size()) return nullptr;
    return &d.sh2_fns[*index];
}

// Runs a native function one level deeper. At kMaxDepth it returns 1 without calling it, the same
// answer the dynamic calls give when they find no function, which bounds the host stack used by
// nested guest calls.
template <typename State, typename Fn>
int nested_call(Fn fn, State* state) {
    if (recomp::g_depth >= recomp::kMaxDepth) return 1;
    ++recomp::g_depth;
    int const result = fn(state);
    --recomp::g_depth;
    return result;
}

enum class Trampolines { None, Followed, Stopped };

// Follows up to four JMP absolute long trampolines in work RAM, 12 cycles
// each; Stopped when the 68000 may not go on after one.
Trampolines follow_trampolines(m68k::State* state) {
    Trampolines result = Trampolines::None;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t const pc = state->pc;
        // Only even addresses whose low 24 bits lie from 0xE00000 to 0xFFFFFF qualify, which is
        // work RAM.
        if ((pc & 0xFFFFFFu) <= 0xDFFFFFu || (pc & 1u) != 0) break;
        // 0x4EF9 is the opcode of JMP to an absolute long address, which follows as two words:
        // 4EF9 0002 1234 sets the program counter to 0x00021234.
        if (m68k::rd<2>(state, pc) != 0x4EF9u) break;
        state->budget -= 12;
        std::uint32_t const high = m68k::rd<2>(state, pc + 2);
        state->pc = high << 16 | m68k::rd<2>(state, pc + 4);
        ++dispatch().stats.trampolines;
        result = Trampolines::Followed;
        if (recomp::m68k_ok(state) == 0) return Trampolines::Stopped;
    }
    return result;
}

void interpret_m68k(m68k::State* state, std::uint32_t pc) {
    Dispatch& d = dispatch();
    ++d.stats.m68k_interp;
    ++d.fallback[pc];
    m68k::interp_block(state);
}

// The ranges are half-open, so neighbours do not overlap: 0x100 with length 0x10 ends at 0x110 and
// misses a range that starts there.
bool overlaps(std::uint32_t a_start, std::uint32_t a_length, std::uint32_t b_start,
              std::uint32_t b_length) {
    // Unsigned 32-bit sums, as the ranges are stored.
    return a_start < static_cast<std::uint32_t>(b_start + b_length) &&
           b_start < static_cast<std::uint32_t>(a_start + a_length);
}

double share(std::uint64_t native, std::uint64_t interp) {
    double const total = static_cast<double>(native) + static_cast<double>(interp);
    if (native == 0 && interp == 0) return 0.0;
    return 100.0 * static_cast<double>(native) / total;
}

}  // namespace

RecompTables generated_recomp_tables() {
    RecompTables t;
    t.m68k_entries = {recomp::g_m68k_entries, static_cast<std::size_t>(recomp::g_m68k_entry_count)};
    t.sh2_entries = {recomp::g_sh2_entries, static_cast<std::size_t>(recomp::g_sh2_entry_count)};
    t.sh2_function_count = recomp::g_sh2_function_count;
    t.sh2_ranges = {recomp::g_sh2_ranges, static_cast<std::size_t>(recomp::g_sh2_range_count)};
    t.rom_code = {recomp::g_rom_code, static_cast<std::size_t>(recomp::g_rom_code_count)};
    t.rom_sha1 = recomp::g_rom_sha1;
    t.m68k_handovers = recomp::g_m68k_handover_count;
    t.sh2_handovers = recomp::g_sh2_handover_count;
    t.check_report = recomp::g_check_report;
    return t;
}

// Fills the dispatch tables for one machine and reports, without changing the machine itself,
// whether native code may run. Statistics are cleared and the target is bound even when the
// install is then refused because it is disabled, the tables are empty or the ROM is a different
// one.
RecompInstallPlan recomp_install_tables(DispatchTarget const& target, bool enable,
                                        RecompTables const& tables) {
    Dispatch& d = dispatch();
    d.stats = RecompStats{};
    for (std::uint64_t& skipped : recomp::g_idle_skipped) skipped = 0;
    d.fallback.clear();
    // Binding here also forgets the code checks made for another machine, so
    // that none of them can be taken for this one.
    (void)recomp_bind_target(target);

    RecompInstallPlan plan;
    if (!enable) {
        plan.result.text = "reference interpreters (recompiled code disabled by request)";
        return plan;
    }
    if (tables.m68k_entries.empty() && tables.sh2_entries.empty()) {
        plan.result.text = "reference interpreters (no translated code in this build)";
        return plan;
    }
    char const* expected = tables.rom_sha1 != nullptr ? tables.rom_sha1 : "";
    if (target.rom == nullptr || target.rom->sha1 != expected) {
        log_msg(LogLevel::Warning, "recomp",
                "generated code was built from a different ROM (%s); using interpreters", expected);
        plan.result.text = "reference interpreters (generated code does not match this ROM)";
        return plan;
    }

    d.tables = tables;
    d.m68k_map.clear();
    for (recomp::M68kEntry const& entry : tables.m68k_entries) d.m68k_map.set(entry.key, entry.fn);

    d.sh2_fns.assign(static_cast<std::size_t>(tables.sh2_function_count), Sh2FnState{});
    d.sh2_map.clear();
    for (recomp::Sh2Entry const& entry : tables.sh2_entries) {
        // Dropping entries with an out-of-range number keeps each index stored in sh2_map within
        // sh2_fns.
        if (entry.function >= d.sh2_fns.size()) continue;
        Sh2FnState& record = d.sh2_fns[entry.function];
        record.fn = entry.fn;
        record.index = entry.function;
        record.first_range = entry.first_range;
        record.range_count = entry.range_count;
        d.sh2_map.set(entry.address, entry.function);
    }

    // A patch that touches translated ROM code turns off native execution for that whole
    // processor, not just the function: bit 0 of code.cpu picks the SH-2 flag or the 68000 flag.
    // The tables stay installed either way.
    for (RomRange const& changed : target.rom->changed_ranges) {
        for (recomp::RomCodeRange const& code : tables.rom_code) {
            // An empty code range strictly inside a change would pass the overlap test, such as
            // 0x108 with length 0 against 0x100 to 0x110.
            if (code.length == 0) continue;
            if (overlaps(changed.start, changed.length, code.rom_offset, code.length)) {
                ((code.cpu & 1u) != 0 ? plan.sh2_patched : plan.m68k_patched) = true;
            }
        }
    }

    d.installed = true;
    plan.result.native = true;
    if (tables.m68k_handovers != 0 || tables.sh2_handovers != 0) {
        log_msg(LogLevel::Info, "recomp",
                "%llu 68000 and %llu SH-2 functions hand over to the interpreters where the "
                "translation lists differ from this image; the reports are in %s",
                static_cast<unsigned long long>(tables.m68k_handovers),
                static_cast<unsigned long long>(tables.sh2_handovers),
                tables.check_report != nullptr ? tables.check_report : "");
    }
    char text[320];
    std::snprintf(
        text, sizeof text,
        "static recompilation (%zu 68K entry points, %zu SH-2 entry points, %zu SH-2 functions); "
        "interpreter fallback for uncovered code%s%s",
        tables.m68k_entries.size(), tables.sh2_entries.size(), d.sh2_fns.size(),
        plan.m68k_patched ? "; 68K interpreted (a ROM patch changes its code)" : "",
        plan.sh2_patched ? "; SH-2 interpreted (a ROM patch changes its code)" : "");
    plan.result.text = text;
    return plan;
}

// Switches the dispatch to another machine's memory and hands back the earlier target. The target
// holds raw pointers, so what they name must live as long as it stays bound.
DispatchTarget recomp_bind_target(DispatchTarget const& target) {
    Dispatch& d = dispatch();
    DispatchTarget const before = d.target;
    d.target = target;
    recomp::g_sh2_code_memory = {target.sdram, {target.cache_ram[0], target.cache_ram[1]}};
    for (Sh2FnState& record : d.sh2_fns) {
        for (int cpu = 0; cpu < 2; ++cpu) {
            record.seen_code_epoch[cpu] = 0;
            record.seen_cache_writes[cpu] = 0;
            record.valid[cpu] = 0;
        }
    }
    return before;
}

DispatchTarget const& recomp_bound_target() { return dispatch().target; }

// Lists the SDRAM bytes that belong to each function, as half-open offsets: a range at 0x26000100
// of 0x40 bytes becomes 0x100 to 0x140 with the function's index. Ranges past the end of the table
// are cut off rather than read.
std::vector<RecompCodeOwner> recomp_code_owners() {
    Dispatch const& d = dispatch();
    std::vector<RecompCodeOwner> owners;
    for (Sh2FnState const& record : d.sh2_fns) {
        std::uint64_t const end = std::min<std::uint64_t>(
            std::uint64_t{record.first_range} + record.range_count, d.tables.sh2_ranges.size());
        for (std::uint64_t i = record.first_range; i < end; ++i) {
            recomp::Sh2Range const& range = d.tables.sh2_ranges[i];
            if (!owned_sdram(range.address)) continue;
            std::uint32_t const start = range.address & (kSdramSize - 1);
            owners.push_back({start, start + range.length, record.index});
        }
    }
    return owners;
}

std::size_t recomp_function_count() { return dispatch().sh2_fns.size(); }

// Unlike the owner list this walks the whole range table, so a range that no function refers to is
// included as well.
RecompCodeRanges recomp_code_ranges() {
    RecompCodeRanges lists;
    for (recomp::Sh2Range const& range : dispatch().tables.sh2_ranges) {
        std::uint32_t const a = range.address;
        if (owned_sdram(a)) {
            lists.sdram.emplace_back(a & (kSdramSize - 1), (a & (kSdramSize - 1)) + range.length);
        } else if (in_cache_ram(a)) {
            lists.cache.emplace_back(a & 0xFFFu, (a & 0xFFFu) + range.length);
        }
    }
    return lists;
}

RecompStats recomp_stats() { return dispatch().stats; }

bool recomp_installed() { return dispatch().installed; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> recomp_fallback_counts() {
    auto const& fallback = dispatch().fallback;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts(fallback.begin(), fallback.end());
    // Highest count first; equal counts fall back to the key, because the hash map's order is
    // arbitrary and the listing should not vary with it.
    std::sort(counts.begin(), counts.end(), [](auto const& a, auto const& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return counts;
}

void set_idle_skip(bool on) { recomp::g_idle_skip = on; }

DispatchSnapshot dispatch_snapshot() {
    Dispatch const& d = dispatch();
    DispatchSnapshot snapshot;
    snapshot.native = d.installed;
    snapshot.m68k_native_pct = share(d.stats.m68k_native, d.stats.m68k_interp);
    snapshot.msh2_native_pct = share(d.stats.sh2_native[0], d.stats.sh2_interp[0]);
    snapshot.ssh2_native_pct = share(d.stats.sh2_native[1], d.stats.sh2_interp[1]);
    return snapshot;
}

// The cycles must come in the order 68000, master SH-2, slave SH-2, because they are divided index
// by index into g_idle_skipped.
std::string recomp_stats_text(std::uint64_t const (&cycles)[3]) {
    Dispatch const& d = dispatch();
    RecompStats const& s = d.stats;
    DispatchSnapshot const snapshot = dispatch_snapshot();
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "cycles: 68K %llu, MSH2 %llu, SSH2 %llu\n",
                  static_cast<unsigned long long>(cycles[0]),
                  static_cast<unsigned long long>(cycles[1]),
                  static_cast<unsigned long long>(cycles[2]));
    out += line;
    std::snprintf(line, sizeof line,
                  "dispatch: 68K native %llu / interp %llu (%.1f%% native); MSH2 %.1f%% native; "
                  "SSH2 %.1f%% native; "
                  "SH2 validations %llu (invalid %llu)\n",
                  static_cast<unsigned long long>(s.m68k_native),
                  static_cast<unsigned long long>(s.m68k_interp), snapshot.m68k_native_pct,
                  snapshot.msh2_native_pct, snapshot.ssh2_native_pct,
                  static_cast<unsigned long long>(s.sh2_checks),
                  static_cast<unsigned long long>(s.sh2_invalid));
    out += line;
    if (d.installed) {
        double pct[3];
        for (int i = 0; i < 3; ++i) {
            pct[i] = cycles[i] == 0 ? 0.0
                                    : 100.0 * static_cast<double>(recomp::g_idle_skipped[i]) /
                                          static_cast<double>(cycles[i]);
        }
        std::snprintf(
            line, sizeof line,
            "wait loops fast-forwarded: 68K %.1f%%, MSH2 %.1f%%, SSH2 %.1f%% of cycles%s\n", pct[0],
            pct[1], pct[2], recomp::g_idle_skip ? "" : " (off)");
        out += line;
    }
    if (!d.fallback.empty()) {
        auto const counts = recomp_fallback_counts();
        std::snprintf(line, sizeof line,
                      "interpreter fallback (%zu distinct entry PCs), top:", counts.size());
        out += line;
        std::size_t const shown = std::min<std::size_t>(counts.size(), 16);
        for (std::size_t i = 0; i < shown; ++i) {
            std::uint64_t const key = counts[i].first;
            std::uint32_t const cpu_tag = static_cast<std::uint32_t>(key >> 32);
            // Undoes the key packing: 0x0000000206000100 has tag 2 and prints as S:06000100.
            char const* prefix = cpu_tag == 1 ? "M:" : cpu_tag == 2 ? "S:" : "";
            std::snprintf(line, sizeof line, " %s%08X:%llu", prefix,
                          static_cast<unsigned>(key & 0xFFFFFFFFu),
                          static_cast<unsigned long long>(counts[i].second));
            out += line;
        }
        out += "\n";
    }
    return out;
}

namespace {

// Where 32 bytes of RAM code first occur in the loaded ROM bytes, or -1.
long long rom_source(std::uint8_t const (&bytes)[32], Rom const& rom) {
    std::size_t const used =
        static_cast<std::size_t>(std::min<std::uint64_t>(rom.length, rom.image.size()));
    auto const begin = rom.image.begin();
    auto const end = begin + static_cast<std::ptrdiff_t>(used);
    std::boyer_moore_horspool_searcher const searcher(std::begin(bytes), std::end(bytes));
    auto const found = std::search(begin, end, searcher);
    return found == end ? -1 : static_cast<long long>(found - begin);
}

}  // namespace

// Writes one line per recorded entry. For code running from RAM it also looks for the same 32
// bytes in the ROM, so that the address can be traced to its source; without an attached machine,
// for code outside RAM or when nothing matches, that column is -1.
bool CoverageRecorder::save(std::string const& path) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    bool const attached = source.machine != nullptr && source.rom != nullptr;
    // Every write and the close are checked: a cut-off file must not count as saved.
    bool good = std::fprintf(file, "# quarvel coverage v2\n") >= 0;
    good = std::fprintf(file, "# rom_sha1 %s\n", attached ? source.rom->sha1.c_str() : "?") >= 0 &&
           good;
    good = std::fprintf(file,
                        "# columns: cpu(0=68k,1=msh2,2=ssh2) pc bank rom_source(-1 = "
                        "statically mapped)\n") >= 0 &&
           good;
    for (auto const& [cpu, key] : entries) {
        std::uint32_t const pc = static_cast<std::uint32_t>(key);
        long long source_offset = -1;
        if (attached) {
            std::uint8_t bytes[32];
            bool ram = false;
            // The RAM tests differ by processor: above 0xDFFFFF for the 68000, and SDRAM or cache
            // RAM for an SH-2, where the mask drops bit 29 so that 0x26000000 matches like
            // 0x06000000.
            if (cpu == 0 && pc > 0xDFFFFFu && source.m68k_read8 != nullptr) {
                for (std::uint32_t i = 0; i < 32; ++i)
                    bytes[i] = source.m68k_read8(source.machine, pc + i);
                ram = true;
            } else if (cpu != 0 && ((pc & 0xDF000000u) == 0x06000000u || (pc >> 29) == 6) &&
                       source.sh2_read8 != nullptr) {
                // Recorded processors are numbered 1 and 2 for the SH-2s, while the reader takes 0
                // and 1.
                for (std::uint32_t i = 0; i < 32; ++i)
                    bytes[i] = source.sh2_read8(source.machine, cpu - 1, pc + i);
                ram = true;
            }
            if (ram) source_offset = rom_source(bytes, *source.rom);
        }
        good = std::fprintf(file, "%d %08X %u %lld\n", cpu, pc, static_cast<unsigned>(key >> 32),
                            source_offset) >= 0 &&
               good;
    }
    // The calls stand left of && so that the flush and above all the close run even after a failed
    // write; the other order would leak the file.
    good = std::fflush(file) == 0 && good;
    good = std::fclose(file) == 0 && good;
    return good;
}

// --- The machine's side -------------------------------------------------------

namespace {

std::uint8_t machine_m68k_read8(void* machine, std::uint32_t address) {
    return static_cast<std::uint8_t>(static_cast<Machine*>(machine)->m68k_read8(address));
}

std::uint8_t machine_sh2_read8(void* machine, int cpu, std::uint32_t address) {
    return static_cast<std::uint8_t>(static_cast<Machine*>(machine)->sh2_read(cpu, address, 1));
}

std::int32_t machine_read_stable_to(void* machine, int cpu, std::uint32_t address, int width,
                                    int cycles) {
    return static_cast<Machine const*>(machine)->sh2_read_stable_to(cpu, address, width, cycles);
}

// What the dispatch reads of `machine`.
DispatchTarget machine_target(Machine& machine) {
    // Nearly everything here points into the machine, so the machine must not move or be destroyed
    // while this target is bound.
    DispatchTarget t;
    t.machine = &machine;
    t.rom = &machine.rom;
    t.rom_bank = &machine.mars_regs.rom_bank;
    t.sdram = machine.sdram;
    t.cache_ram[0] = machine.onchip[0].cache;
    t.cache_ram[1] = machine.onchip[1].cache;
    t.code_epoch = &machine.code_owner_maps.code_epoch;
    t.owner_writes = &machine.code_owner_maps.owner_writes;
    t.cache_code_writes = machine.code_owner_maps.cache_code_writes;
    t.read_stable_to = machine_read_stable_to;
    return t;
}

// Tells the machine which translated SH-2 function owns which SDRAM bytes.
void set_code_owners(Machine& machine) {
    std::vector<Machine::CodeOwner> owners;
    for (RecompCodeOwner const& owner : recomp_code_owners()) {
        owners.push_back({owner.start, owner.end, owner.function});
    }
    machine.set_sdram_code_owners(owners, recomp_function_count());
}

}  // namespace

RecompInstall install_recompiled_code(Machine& machine, bool enable) {
    return install_recompiled_code(machine, enable, generated_recomp_tables());
}

// Installs the tables and then makes the machine use them. If no native code results it returns
// early and leaves the machine's range lists and executors as they were.
RecompInstall install_recompiled_code(Machine& machine, bool enable, RecompTables const& tables) {
    RecompInstallPlan const plan = recomp_install_tables(machine_target(machine), enable, tables);
    if (!plan.result.native) return plan.result;
    RecompCodeRanges const ranges = recomp_code_ranges();
    CodeOwnerMaps& maps = machine.code_owner_maps;
    maps.sdram_code_ranges.clear();
    maps.cache_code_ranges.clear();
    for (auto const& [start, end] : ranges.sdram) maps.sdram_code_ranges.push_back({start, end});
    for (auto const& [start, end] : ranges.cache) maps.cache_code_ranges.push_back({start, end});
    machine.code_ranges_changed();
    set_code_owners(machine);
    machine.remap_sh2();
    // A processor whose code a patch changed keeps the executor it already has; only an unpatched
    // one is switched to the dispatch.
    if (!plan.m68k_patched) machine.m68k_executor = &recomp::m68k_exec;
    if (!plan.sh2_patched) machine.sh2_executor = &recomp::sh2_exec;
    return plan.result;
}

// Points the dispatch at this machine and returns the one bound before. The function tables are
// shared between machines, so this one may still lack the owner list that goes with them.
Machine* bind_recompiled_code(Machine& machine) {
    DispatchTarget const before = recomp_bind_target(machine_target(machine));
    // sh2_validate reads these counters by function index and takes a missing one as 0, so without
    // a full set a write to owned code could go unnoticed.
    if (recomp_function_count() != machine.code_owner_maps.owner_writes.size()) {
        set_code_owners(machine);
        machine.remap_sh2();
    }
    return static_cast<Machine*>(before.machine);
}

void print_recomp_stats(Machine const& machine) {
    std::uint64_t const cycles[3] = {machine.stats[1], machine.stats[2], machine.stats[3]};
    std::fputs(recomp_stats_text(cycles).c_str(), stdout);
}

void CoverageRecorder::attach(Machine& machine) {
    Source from;
    from.machine = &machine;
    from.rom = &machine.rom;
    from.rom_bank = &machine.mars_regs.rom_bank;
    from.m68k_read8 = machine_m68k_read8;
    from.sh2_read8 = machine_sh2_read8;
    attach(from);
    // The callback captures this recorder by pointer, so the recorder must stay in place for as
    // long as the machine may call it.
    machine.trace = [this](std::int32_t cpu, std::uint32_t pc) { record(cpu, pc); };
}

}  // namespace quarvel

namespace recomp {

using quarvel::dispatch;

// Runs the 68000 from its current address. A translated entry is tried first; failing that, code
// below work RAM is interpreted, and work RAM is checked for trampolines that may lead back to
// translated code.
void m68k_exec(m68k::State* state) {
    quarvel::Dispatch& d = dispatch();
    std::uint32_t const pc = state->pc;
    if (pc < 0x1000000u) {
        if (d.m68k_map.keys.empty()) {
            if (quarvel::in_banked_window(pc)) {
                quarvel::interpret_m68k(state, pc);
                return;
            }
        } else if (M68kFn const fn = quarvel::find_m68k(pc); fn != nullptr) {
            ++d.stats.m68k_native;
            g_depth = 0;
            fn(state);
            return;
        }
    }
    if ((pc & 0xFFFFFFu) <= 0xDFFFFFu) {
        quarvel::interpret_m68k(state, pc);
        return;
    }
    quarvel::Trampolines const followed = quarvel::follow_trampolines(state);
    if (followed == quarvel::Trampolines::None) {
        quarvel::interpret_m68k(state, pc);
        return;
    }
    if (followed == quarvel::Trampolines::Stopped || state->pc >= 0x1000000u) return;
    // If the trampolines lead to no known entry, the function just returns with the new program
    // counter, and the next call starts from there.
    if (M68kFn const fn = quarvel::find_m68k(state->pc); fn != nullptr) {
        ++d.stats.m68k_native;
        g_depth = 0;
        fn(state);
    }
}

// Returns 1 when no function was found or the depth limit was reached, 0 when the 68000 stopped
// after a trampoline, and otherwise the called function's own result. Trampolines may have moved
// state->pc even when the answer is 1.
int m68k_call_dynamic(m68k::State* state) {
    std::uint32_t const pc = state->pc;
    if (M68kFn const fn = quarvel::find_m68k(pc); fn != nullptr)
        return quarvel::nested_call(fn, state);
    if ((pc & 0xFFFFFFu) <= 0xDFFFFFu) return 1;
    quarvel::Trampolines const followed = quarvel::follow_trampolines(state);
    if (followed == quarvel::Trampolines::Stopped) return 0;
    if (followed == quarvel::Trampolines::None) return 1;
    if (M68kFn const fn = quarvel::find_m68k(state->pc); fn != nullptr)
        return quarvel::nested_call(fn, state);
    return 1;
}

// Native code runs only if the address is a known entry and its RAM bytes still match for this
// processor. Otherwise one block is interpreted and the address is counted.
void sh2_exec(sh2::State& s) {
    sh2::State* const state = &s;
    quarvel::Dispatch& d = dispatch();
    std::uint32_t const pc = state->pc;
    int const cpu = state->cpu & 1;
    if (quarvel::Sh2FnState* record = quarvel::find_sh2(pc);
        record != nullptr && record->fn != nullptr && quarvel::sh2_validate(*record, cpu)) {
        g_depth = 0;
        ++d.stats.sh2_native[cpu];
        record->fn(state);
        return;
    }
    ++d.stats.sh2_interp[cpu];
    // Adding 1 keeps the master SH-2's tag apart from the 68000, whose keys have zero in the upper
    // half.
    ++d.fallback[(std::uint64_t{static_cast<std::uint32_t>(cpu) + 1} << 32) | pc];
    sh2::interp_block(state);
}

int sh2_call_dynamic(sh2::State* state) {
    quarvel::Sh2FnState* record = quarvel::find_sh2(state->pc);
    if (record == nullptr || record->fn == nullptr ||
        !quarvel::sh2_validate(*record, state->cpu & 1))
        return 1;
    return quarvel::nested_call(record->fn, state);
}

// Checks the callee of a fixed call site. The lookup is done once and kept in *site as index plus
// 1, with 0 meaning not yet resolved, so function 0 is stored as 1; the code check is still made
// on each call. Since later calls ignore state->pc, a site must belong to one target address.
bool sh2_callee_valid(sh2::State const* state, std::uint32_t* site) {
    quarvel::Dispatch& d = dispatch();
    if (*site == 0) {
        if (d.sh2_map.keys.empty() || state->pc == 0xFFFFFFFFu) return false;
        std::uint32_t const* index = d.sh2_map.find(state->pc);
        if (index == nullptr) return false;
        *site = *index + 1;
    }
    std::uint32_t const index = *site - 1;
    if (index >= d.sh2_fns.size()) return false;
    return quarvel::sh2_validate(d.sh2_fns[index], state->cpu & 1);
}

int sh2_read_stable_to(sh2::State const* state, std::uint32_t address, int width, int cycles) {
    quarvel::DispatchTarget const& t = dispatch().target;
    if (t.read_stable_to == nullptr) return static_cast<int>(0x80000000u);
    return t.read_stable_to(t.machine, state->cpu & 1, address, width, cycles);
}

}  // namespace recomp
