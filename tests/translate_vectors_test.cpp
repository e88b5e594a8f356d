// Every record of the shared 68000 vectors through a translated
// one-instruction function and through the interpreter's step (decode, charge,
// execute) from the same state: registers, stack pointers, SR, PC, budget and
// every bus access with the budget at the access must be the same. Records the
// translator hands to the interpreter have no function; they are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "tests/support/testdata.h"
#include "tests/translate_vectors_registry.h"

namespace {

using nlohmann::json;

// One entry of the bus log. The defaulted comparison covers all four fields, so two runs agree on
// an access only when kind, address, value and remaining budget are all the same.
struct Access {
    char kind;  // 'b' byte read, 'w' word read, 'B' byte write, 'W' word write
    std::uint32_t address;
    std::uint32_t value;
    std::int32_t budget;
    bool operator==(Access const&) const = default;
};

// A flat 16 MiB memory reached only through the callbacks, so that every data
// access is logged with the budget it saw.
struct Harness {
    // Kept all zero except for the addresses in `touched`. restore() relies on this to clean up
    // without sweeping the whole 16 MiB.
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1u << 24, 0);
    // Every address poked since the last restore(). Duplicates do no harm, since they are only
    // zeroed twice.
    std::vector<std::uint32_t> touched;
    // The bytes the record lists. They outlive restore(), so the same record can be set up once
    // for each of the two runs.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> initial;
    std::vector<Access> log;
    // Both runs must execute on this member and not on a copy: read() and write() take the budget
    // they log from here.
    m68k::State s{};

    // The address and value are logged as the callback received them, before any masking, so a
    // difference in the unused upper bits also shows up in the comparison.
    void write(char kind, std::uint32_t address, std::uint32_t value) {
        log.push_back({kind, address, value, s.budget});
        if (kind == 'B') {
            poke(address, static_cast<std::uint8_t>(value));
        } else {
            // High byte first: writing 0x1234 at 0x100 stores 0x12 at 0x100 and 0x34 at 0x101.
            // poke() masks each address by itself, so a word at 0xFFFFFF puts its second byte at
            // 0.
            poke(address, static_cast<std::uint8_t>(value >> 8));
            poke(address + 1, static_cast<std::uint8_t>(value));
        }
    }
    // Memory must change only through here, or restore() would miss the byte and it would leak
    // into the next run.
    void poke(std::uint32_t address, std::uint8_t value) {
        memory[address & 0xFFFFFF] = value;
        touched.push_back(address & 0xFFFFFF);
    }
    std::uint32_t read(char kind, std::uint32_t address) {
        std::uint32_t const a = address & 0xFFFFFF;
        std::uint32_t const value =
            kind == 'b' ? memory[a] : (memory[a] << 8 | memory[(a + 1) & 0xFFFFFF]);
        log.push_back({kind, address, value, s.budget});
        return value;
    }
    // Back to the record's initial memory, with an empty log.
    void restore() {
        // The order matters. The old bytes are zeroed before the initial ones go in, or listed
        // bytes would be wiped; and `touched` is emptied in between, because poke() records the
        // initial bytes there for the next restore.
        for (std::uint32_t a : touched) memory[a] = 0;
        touched.clear();
        for (auto const& [a, v] : initial) poke(a, v);
        log.clear();
    }
};

// The fetch callback for the test's own decode. It bypasses read(), so instruction words fetched
// by that decode leave no entries in the log that is compared.
std::uint16_t unlogged_fetch(void* context, std::uint32_t address) {
    auto const& m = static_cast<Harness*>(context)->memory;
    // Clearing bit 0 keeps a + 1 at or below 0xFFFFFF, so the second byte needs no wrap.
    std::uint32_t const a = address & 0xFFFFFE;
    return static_cast<std::uint16_t>(m[a] << 8 | m[a + 1]);
}

std::uint32_t u32(json const& j, std::string const& key) { return j.at(key).get<std::uint32_t>(); }

// "d3", "a7": built from two characters, since GCC 12 at -O3 takes a literal
// plus std::to_string for an overlapping copy (a false -Wrestrict).
std::string reg_name(char kind, int i) { return std::string{kind, static_cast<char>('0' + i)}; }

// The record's starting State, with a budget of one cycle: every function
// reaches a stop test or its end after the one instruction, as the
// interpreter's step does.
m68k::State start_state(Harness& h, json const& in) {
    m68k::State s{};
    // The callbacks below capture nothing and so convert to plain function pointers; the harness
    // reaches them through this pointer and must outlive the State.
    s.bus = &h;
    s.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
        return static_cast<std::uint8_t>(static_cast<Harness*>(b)->read('b', a));
    };
    s.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
        return static_cast<std::uint16_t>(static_cast<Harness*>(b)->read('w', a));
    };
    s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
        static_cast<Harness*>(b)->write('B', a, v);
    };
    s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
        static_cast<Harness*>(b)->write('W', a, v);
    };
    for (int i = 0; i < 8; ++i) s.d[i] = u32(in, reg_name('d', i));
    for (int i = 0; i < 7; ++i) s.a[i] = u32(in, reg_name('a', i));
    std::uint32_t const sr = u32(in, "sr");
    // Bit 13 of SR is the supervisor bit: 0x2700 gives 1, so A7 takes the record's ssp and
    // other_sp its usp. It is set ahead of set_sr, which therefore finds the mode already matching
    // the new SR.
    s.s = (sr >> 13) & 1;
    s.a[7] = s.s ? u32(in, "ssp") : u32(in, "usp");
    s.other_sp = s.s ? u32(in, "usp") : u32(in, "ssp");
    m68k::set_sr(&s, sr);
    // The record's pc is 4 past the instruction's start: 0x1004 means the instruction is at
    // 0x1000. The image maker subtracts the same 4, so the lookup key matches the start it wrote.
    s.pc = u32(in, "pc") - 4;
    s.budget = 1;
    return s;
}

// The first field in which two States differ, or empty.
std::string first_difference(m68k::State const& a, m68k::State const& b) {
    char text[96];
    // Fills `text` only on a mismatch and then returns true, so the || chain below stops with the
    // first difference still in the buffer. x is the interpreter's value and y the translated one,
    // which is printed first.
    auto differs = [&](char const* name, std::uint32_t x, std::uint32_t y) {
        if (x == y) return false;
        std::snprintf(text, sizeof text, "%s %08X (interpreter %08X)", name, y, x);
        return true;
    };
    for (int i = 0; i < 8; ++i) {
        if (differs(reg_name('d', i).c_str(), a.d[i], b.d[i])) return text;
        if (differs(reg_name('a', i).c_str(), a.a[i], b.a[i])) return text;
    }
    if (differs("pc", a.pc, b.pc) || differs("other_sp", a.other_sp, b.other_sp) ||
        differs("sr", m68k::get_sr(&a), m68k::get_sr(&b)) ||
        differs("stopped", a.stopped, b.stopped) ||
        differs("irq_level", a.irq_level, b.irq_level) ||
        differs("budget", static_cast<std::uint32_t>(a.budget),
                static_cast<std::uint32_t>(b.budget)) ||
        differs("spare", static_cast<std::uint32_t>(a.spare),
                static_cast<std::uint32_t>(b.spare))) {
        return text;
    }
    return {};
}

std::string first_access_difference(std::vector<Access> const& interp,
                                    std::vector<Access> const& translated) {
    // Runs to the longer log, so a missing or surplus access at the end counts as a difference and
    // is shown as "none" on the side that lacks it.
    std::size_t const n = std::max(interp.size(), translated.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < interp.size() && i < translated.size() && interp[i] == translated[i]) continue;
        auto show = [](std::vector<Access> const& log, std::size_t k) {
            if (k >= log.size()) return std::string("none");
            char text[64];
            std::snprintf(text, sizeof text, "%c %06X=%X at budget %d", log[k].kind, log[k].address,
                          log[k].value, log[k].budget);
            return std::string(text);
        };
        return "access " + std::to_string(i) + ": " + show(translated, i) + " (interpreter " +
               show(interp, i) + ")";
    }
    return {};
}

// The test uses this list in both directions: these operations must have no translated function,
// and an instruction without a function must be one of these.
bool handed_to_interpreter(m68k::Op op) {
    using m68k::Op;
    return op == Op::Trap || op == Op::Trapv || op == Op::Stop || op == Op::Reset || op == Op::Rtr;
}

// Binary search, so the entries must be sorted by ascending key. With keys 0x82C and 0x836, a
// search for 0x830 lands on 0x836, fails the equality check and gives null.
recomp::M68kFn find(quarvel::RecompTables const& t, std::uint32_t key) {
    auto const it =
        std::lower_bound(t.m68k_entries.begin(), t.m68k_entries.end(), key,
                         [](recomp::M68kEntry const& e, std::uint32_t k) { return e.key < k; });
    return it != t.m68k_entries.end() && it->key == key ? it->fn : nullptr;
}

// Element k tells where record k of the op file went: 0 for the file's own image, otherwise the
// shared extra one. A file that cannot be opened gives an empty list, which the test reports at
// the first record.
std::vector<int> read_batches(std::string const& stem) {
    std::vector<int> batches;
    std::ifstream in(std::string(QUARVEL_VECTOR_INPUT) + "/" + stem + ".batches");
    for (int b; in >> b;) batches.push_back(b);
    return batches;
}

// The vectors are compiled in when the build is configured: a run-time
// QUARVEL_TESTDATA that names another folder cannot reach them, so the test
// says so instead of passing on data it did not read.
TEST(TranslateVectors, AnotherTestDataFolderThanTheCompiledOneIsRefused) {
    char const* const before = std::getenv("QUARVEL_TESTDATA");
    // Copied before the first setenv, which may invalidate the pointer getenv returned.
    std::string const kept = before != nullptr ? before : "";
    std::string const compiled = QUARVEL_VECTOR_DATA;
    std::string const holder =
        std::filesystem::path(compiled).parent_path().parent_path().string();  // holds cpu/
    ASSERT_EQ(setenv("QUARVEL_TESTDATA", holder.c_str(), 1), 0);
    EXPECT_EQ(quarvel::testing::compiled_testdata_mismatch(compiled, "cpu/m68000"), "");
    ASSERT_EQ(setenv("QUARVEL_TESTDATA", "/nonexistent/other-data", 1), 0);
    std::string const refused =
        quarvel::testing::compiled_testdata_mismatch(compiled, "cpu/m68000");
    EXPECT_NE(refused.find("QUARVEL_TESTDATA names /nonexistent/other-data/cpu/m68000"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("reconfigure with -DQUARVEL_SHARED_DIR"), std::string::npos) << refused;
    ASSERT_EQ(unsetenv("QUARVEL_TESTDATA"), 0);
    EXPECT_EQ(quarvel::testing::compiled_testdata_mismatch(compiled, "cpu/m68000"), "");
    // The variable is unset at this point, so only a value that existed before has to be put back.
    if (before != nullptr) (void)setenv("QUARVEL_TESTDATA", kept.c_str(), 1);
}

TEST(TranslateVectors, EveryRecordMatchesTheInterpreter) {
    QUARVEL_REQUIRE_TESTDATA("cpu/m68000", ".jsonl.gz");
    QUARVEL_REQUIRE_COMPILED_TESTDATA(QUARVEL_VECTOR_DATA, "cpu/m68000");
    quarvel::RecompTables extra;
    // The extra tables are looked up first, because records of any op file may need them.
    for (std::size_t i = 0; i < quarvel::testing::kVectorTableCount; ++i) {
        if (std::string_view(quarvel::testing::kVectorTables[i].stem) == "extra")
            extra = quarvel::testing::kVectorTables[i].tables();
    }
    // One harness serves all records; restore() undoes each run, which avoids allocating 16 MiB
    // per record.
    auto h = std::make_unique<Harness>();
    int total = 0;
    int total_handed = 0;
    for (std::size_t t = 0; t < quarvel::testing::kVectorTableCount; ++t) {
        std::string const stem = quarvel::testing::kVectorTables[t].stem;
        if (stem == "extra") continue;
        quarvel::RecompTables const own = quarvel::testing::kVectorTables[t].tables();
        std::vector<int> const batches = read_batches(stem);
        int index = 0;
        int passed = 0;
        int handed = 0;
        int reported = 0;
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            std::string(QUARVEL_VECTOR_DATA) + "/" + stem + ".jsonl.gz",
            [&](std::string_view line) {
                json const j = json::parse(line);
                if (index >= static_cast<int>(batches.size())) {
                    ADD_FAILURE() << stem << ": more records than the build saw";
                    return false;
                }
                // The index advances before any check can fail, so a failing record still counts
                // as read.
                quarvel::RecompTables const& tables = batches[index++] == 0 ? own : extra;
                h->initial.clear();
                for (auto const& e : j.at("initial").at("ram")) {
                    h->initial.emplace_back(e[0].get<std::uint32_t>() & 0xFFFFFF,
                                            static_cast<std::uint8_t>(e[1].get<std::uint32_t>()));
                }
                h->restore();
                m68k::State const start = start_state(*h, j.at("initial"));
                auto fail = [&](std::string const& what) {
                    // At most five failures per op file are printed. The later ones still fail the
                    // test, because they raise neither `passed` nor `handed` and the sum check
                    // after the loop then falls short.
                    if (reported++ < 5) {
                        ADD_FAILURE()
                            << stem << ": " << j.at("name").get<std::string>() << ": " << what;
                    }
                    return true;
                };

                m68k::Insn insn;
                (void)m68k::decode(start.pc, unlogged_fetch, h.get(), &insn);
                // The banked window carries bank 0 in its key, as the generator gives it.
                recomp::M68kFn const fn = find(tables, recomp::m68k_key(start.pc & 0xFFFFFF, 0));
                if (fn == nullptr) {
                    if (!handed_to_interpreter(insn.op)) return fail("no translated function");
                    ++handed;
                    return true;
                }
                if (handed_to_interpreter(insn.op))
                    return fail("a function at an instruction the interpreter takes");

                h->s = start;
                // The interpreter's step by hand: PC moves past the instruction and the cycles are
                // charged before execute. A 4-cycle instruction thus runs with a budget of 1 - 4 =
                // -3, and its accesses are logged with that value.
                h->s.pc += insn.length;
                h->s.budget -= insn.cycles;
                m68k::execute(&h->s, insn);
                // State and log are copied out here, since the restore and the second run
                // overwrite both.
                m68k::State const interp = h->s;
                std::vector<Access> const interp_log = h->log;

                // Without this the translated function would read memory the interpreter has
                // already changed.
                h->restore();
                h->s = start;
                int const result = fn(&h->s);
                if (result != 0 && result != 1) return fail("result " + std::to_string(result));
                std::string diff = first_difference(interp, h->s);
                // Accesses are compared only when the States agree, so a record reports one
                // difference, with registers taking precedence.
                if (diff.empty()) diff = first_access_difference(interp_log, h->log);
                if (!diff.empty()) return fail(diff);
                ++passed;
                return true;
            },
            &error);
        EXPECT_TRUE(ok) << error;
        // Catches an op file with fewer records than the build saw; the check inside the loop
        // catches one with more.
        EXPECT_EQ(index, static_cast<int>(batches.size())) << stem;
        EXPECT_EQ(passed + handed, index) << stem;
        std::printf("%-12s %3d/%3d translated records match, %3d handed to the interpreter\n",
                    stem.c_str(), passed, index - handed, handed);
        total += index;
        total_handed += handed;
    }
    std::printf("%d records, %d handed to the interpreter\n", total, total_handed);
    // Keeps the test from passing when no tables were listed or every record was handed over.
    EXPECT_GT(total - total_handed, 0);
}

}  // namespace
