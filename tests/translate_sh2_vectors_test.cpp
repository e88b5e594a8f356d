// Every record of the shared SH-2 vectors through translated code, against
// the interpreter run by the vectors' recipe.
//
// The translator takes code only in SDRAM, so the build moves each record's
// code there (tests/translate_sh2_vector_move.h says what moves with it) and
// translates a few images, each holding many op files; records whose code
// agrees at one address share its function. The record then runs twice from its moved state on a
// sparse memory reached only through the callbacks:
// - the interpreter, by the recipe: interp_block until PC is the final PC,
//   with BRA-to-itself and a NOP as the stopper there. It must give the
//   record's final state and accesses, moved, so the move itself is checked.
// - the translated code, through sh2_exec as the machine's slice loop calls
//   it, until PC is the final PC. The first call must run the record's
//   function. Where the translated image holds the stopper, it holds SLEEP,
//   which the function hands to the interpreter: the function returns there.
//   A jump out of the image (JMP, RTS, a call) returns too, and the
//   interpreter runs the rest, target and stopper, as the machine would.
// Both must agree on R0-R15, PC, PR, GBR, VBR, SR, MACH, MACL, the data
// accesses (each with the budget at the access) and the budget at the end of
// the record's instructions: the final budget plus the 3 cycles of the
// stopper's BRA and NOP where the interpreter ran the stopper, else the final
// budget as the function left it.
//
// Translated code reads a PC-relative literal from SDRAM, without a bus
// access, while the interpreter, its pages left null by the recipe, reads it
// through the callbacks. The test writes each record's literal into the
// SDRAM of the dispatch target and compares the literal reads separately:
// the interpreter's read must be the record's, at the moved address, and the
// translated run must not read it on the bus; the loaded register, compared
// with the rest, shows the value it got.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "tests/support/testdata.h"
#include "tests/translate_sh2_vector_move.h"
#include "tests/translate_vectors_registry.h"

namespace {

using sh2_vector_move::Moved;

constexpr std::uint32_t kSdram = 0x06000000u;
constexpr std::uint32_t kSdramBytes = 0x40000u;
constexpr std::int32_t kBudget = 1000;
constexpr std::int32_t kStopperCost = 3;  // BRA (2) and the NOP in its slot (1)

// Records the build could not move, with the reason it gave. None in this set.
struct LeftOut {
    char const* stem;
    char const* name;
    char const* reason;
};
constexpr std::array<LeftOut, 0> kLeftOut{};

struct Access {
    char kind;  // 'r' read, 'w' write
    std::uint32_t address;
    int size;
    std::uint32_t value;
    std::int32_t budget;
    bool operator==(Access const&) const = default;
};

std::string describe(Access const& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%c %08X/%d = %X at budget %d", a.kind,
                  static_cast<unsigned>(a.address), a.size, static_cast<unsigned>(a.value),
                  a.budget);
    return text;
}

// A sparse big-endian byte map over the whole 32-bit space.
struct SparseBus {
    std::unordered_map<std::uint32_t, std::uint8_t> bytes;
    std::vector<Access> log;
    sh2::State const* state = nullptr;

    [[nodiscard]] std::uint32_t get(std::uint32_t address, int size) const {
        std::uint32_t v = 0;
        for (int k = 0; k < size; ++k) {
            auto const it = bytes.find(address + static_cast<std::uint32_t>(k));
            v = v << 8 | (it == bytes.end() ? 0u : it->second);
        }
        return v;
    }
    void put(std::uint32_t address, int size, std::uint32_t value) {
        for (int k = 0; k < size; ++k) {
            bytes[address + static_cast<std::uint32_t>(k)] =
                static_cast<std::uint8_t>(value >> (8 * (size - 1 - k)));
        }
    }
    std::uint32_t read(std::uint32_t address, int size) {
        std::uint32_t const v = get(address, size);
        log.push_back({'r', address, size, v, state->budget});
        return v;
    }
    void write(std::uint32_t address, int size, std::uint32_t value) {
        log.push_back({'w', address, size, value, state->budget});
        put(address, size, value);
    }
};

SparseBus& bus_of(void* bus) { return *static_cast<SparseBus*>(bus); }

// The record's memory: fetched words, the stopper, and what data reads find.
void fill(SparseBus& bus, Moved const& m) {
    bus.bytes.clear();
    bus.log.clear();
    for (auto const& f : m.fetches) bus.put(f.address, 2, f.value);
    bus.put(m.final.pc & ~1u, 2, 0xAFFE);
    bus.put((m.final.pc & ~1u) + 2, 2, 0x0009);
    for (auto const& d : m.data) {
        if (d.kind == 'r') bus.put(d.address, d.size, d.value);
    }
}

void start(sh2::State& s, SparseBus& bus, Moved const& m) {
    s = sh2::State{};
    bus.state = &s;
    s.bus = &bus;
    s.read8 = [](void* b, std::uint32_t a) {
        return static_cast<std::uint8_t>(bus_of(b).read(a, 1));
    };
    s.read16 = [](void* b, std::uint32_t a) {
        return static_cast<std::uint16_t>(bus_of(b).read(a, 2));
    };
    s.read32 = [](void* b, std::uint32_t a) { return bus_of(b).read(a, 4); };
    s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) { bus_of(b).write(a, 1, v); };
    s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) { bus_of(b).write(a, 2, v); };
    s.write32 = [](void* b, std::uint32_t a, std::uint32_t v) { bus_of(b).write(a, 4, v); };
    std::copy(std::begin(m.initial.r), std::end(m.initial.r), s.r);
    s.pc = m.initial.pc;
    s.pr = m.initial.pr;
    s.gbr = m.initial.gbr;
    s.vbr = m.initial.vbr;
    s.sr = m.initial.sr;
    s.mach = m.initial.mach;
    s.macl = m.initial.macl;
    s.budget = kBudget;
}

// The fetches in a log: word reads of the record's code, targets and stopper.
std::vector<Access> split_fetches(std::vector<Access> const& log, Moved const& m,
                                  std::vector<std::uint32_t>* fetched) {
    std::set<std::uint32_t> words;
    for (auto const& f : m.fetches) words.insert(f.address);
    words.insert(m.final.pc & ~1u);
    words.insert((m.final.pc & ~1u) + 2);
    std::vector<Access> data;
    for (Access const& a : log) {
        if (a.kind == 'r' && a.size == 2 && words.count(a.address) != 0) {
            if (fetched != nullptr) fetched->push_back(a.address);
        } else {
            data.push_back(a);
        }
    }
    return data;
}

struct Outcome {
    sh2_vector_move::Registers regs;
    std::vector<Access> data;
    std::int32_t budget = 0;  // at the end of the record's instructions
};

Outcome outcome(sh2::State const& s, std::vector<Access> data, std::int32_t budget) {
    Outcome o;
    std::copy(std::begin(s.r), std::end(s.r), o.regs.r);
    o.regs.pc = s.pc;
    o.regs.pr = s.pr;
    o.regs.gbr = s.gbr;
    o.regs.vbr = s.vbr;
    o.regs.sr = s.sr;
    o.regs.mach = s.mach;
    o.regs.macl = s.macl;
    o.data = std::move(data);
    o.budget = budget;
    return o;
}

std::string register_difference(sh2_vector_move::Registers const& got,
                                sh2_vector_move::Registers const& want) {
    std::string diff;
    auto check = [&diff](std::string const& name, std::uint32_t g, std::uint32_t w) {
        if (g == w) return;
        char text[64];
        std::snprintf(text, sizeof text, " %s %08X (want %08X)", name.c_str(),
                      static_cast<unsigned>(g), static_cast<unsigned>(w));
        diff += text;
    };
    for (int k = 0; k < 16; ++k) check("r" + std::to_string(k), got.r[k], want.r[k]);
    check("pc", got.pc, want.pc);
    check("pr", got.pr, want.pr);
    check("gbr", got.gbr, want.gbr);
    check("vbr", got.vbr, want.vbr);
    check("sr", got.sr, want.sr);
    check("mach", got.mach, want.mach);
    check("macl", got.macl, want.macl);
    return diff;
}

std::string access_difference(std::vector<Access> const& got, std::vector<Access> const& want) {
    if (got == want) return {};
    std::string diff = " accesses [";
    for (Access const& a : got) diff += describe(a) + "; ";
    diff += "] want [";
    for (Access const& a : want) diff += describe(a) + "; ";
    return diff + "]";
}

// The recipe's run on the interpreter.
Outcome interpret(sh2::State& s, SparseBus& bus, Moved const& m, std::string& diff) {
    fill(bus, m);
    start(s, bus, m);
    int calls = 0;
    do {
        sh2::interp_block(s);
        ++calls;
    } while (s.pc != m.final.pc && calls < 4);
    std::vector<std::uint32_t> fetched;
    Outcome o = outcome(s, split_fetches(bus.log, m, &fetched), s.budget + kStopperCost);

    // It must be the record, moved: registers, accesses and fetches.
    diff = register_difference(o.regs, m.final);
    std::vector<Access> want;
    for (std::size_t i = 0; i < m.data.size() && i < o.data.size(); ++i) {
        auto const& d = m.data[i];
        want.push_back({d.kind, d.address, d.size, d.value, o.data[i].budget});
    }
    if (want.size() != m.data.size()) want.push_back({'-', 0, 0, 0, 0});
    diff += access_difference(o.data, want);
    std::vector<std::uint32_t> want_fetched;
    for (auto const& f : m.fetches) want_fetched.push_back(f.address);
    want_fetched.push_back(m.final.pc & ~1u);
    want_fetched.push_back((m.final.pc & ~1u) + 2);
    if (fetched != want_fetched) diff += " fetches differ from the record's";
    return o;
}

// An image of moved records bound as the machine's SDRAM, its tables installed.
struct Target {
    quarvel::Rom rom;
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(kSdramBytes, 0);
    std::vector<std::uint32_t> counters;
    std::uint32_t code_epoch = 1;
    quarvel::DispatchTarget target;

    bool install(std::string const& image_path, quarvel::RecompTables const& tables) {
        std::ifstream in(image_path, std::ios::binary);
        rom.image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (rom.image.empty() || rom.image.size() > kSdramBytes) return false;
        rom.length = rom.image.size();
        rom.sha1 = quarvel::sha1_hex(rom.image.data(), rom.image.size());
        std::fill(sdram.begin(), sdram.end(), 0);
        std::copy(rom.image.begin(), rom.image.end(), sdram.begin());
        counters.assign(static_cast<std::size_t>(tables.sh2_function_count), 0);
        target = {};
        target.rom = &rom;
        target.sdram = sdram.data();
        target.code_epoch = &code_epoch;
        target.owner_writes = &counters;
        return quarvel::recomp_install_tables(target, true, tables).result.native;
    }
    void poke(std::uint32_t address, int size, std::uint32_t value) {
        for (int k = 0; k < size; ++k) {
            sdram[(address - kSdram + static_cast<std::uint32_t>(k)) & (kSdramBytes - 1)] =
                static_cast<std::uint8_t>(value >> (8 * (size - 1 - k)));
        }
    }
    void restore(std::uint32_t address, int size) {
        for (int k = 0; k < size; ++k) {
            std::uint32_t const at =
                (address - kSdram + static_cast<std::uint32_t>(k)) & (kSdramBytes - 1);
            sdram[at] = at < rom.image.size() ? rom.image[at] : 0;
        }
    }
};

// The translated run, as the slice loop makes it.
Outcome translate(sh2::State& s, SparseBus& bus, Target& t, Moved const& m, std::string& diff) {
    fill(bus, m);
    if (m.literal) t.poke(m.data[0].address, m.data[0].size, m.data[0].value);
    start(s, bus, m);
    s.code_writes = t.counters.data();
    int calls = 0;
    bool native_last = false;
    do {
        std::uint64_t const before = quarvel::recomp_stats().sh2_native[0];
        recomp::sh2_exec(s);
        native_last = quarvel::recomp_stats().sh2_native[0] != before;
        if (calls == 0 && !native_last) diff += " no translated function ran at the start";
        ++calls;
    } while (s.pc != m.final.pc && calls < 4);
    if (m.literal) t.restore(m.data[0].address, m.data[0].size);
    return outcome(s, split_fetches(bus.log, m, nullptr),
                   native_last ? s.budget : s.budget + kStopperCost);
}

std::vector<std::string> read_places(std::string const& stem) {
    std::vector<std::string> places;
    std::ifstream in(std::string(QUARVEL_SH2_VECTOR_INPUT) + "/" + stem + ".places");
    for (std::string line; std::getline(in, line);) places.push_back(line);
    return places;
}

TEST(TranslateSh2Vectors, EveryRecordMatchesTheInterpreter) {
    QUARVEL_REQUIRE_TESTDATA("cpu/sh2", ".jsonl.gz");
    QUARVEL_REQUIRE_COMPILED_TESTDATA(QUARVEL_SH2_VECTOR_DATA, "cpu/sh2");
    auto state = std::make_unique<sh2::State>();
    auto bus = std::make_unique<SparseBus>();
    auto target = std::make_unique<Target>();
    std::vector<std::tuple<std::string, std::string, std::string>> left_out;
    int total = 0;
    int total_passed = 0;
    std::size_t functions = 0;
    std::string installed;
    for (std::size_t t = 0; t < quarvel::testing::kSh2VectorTableCount; ++t) {
        auto const& entry = quarvel::testing::kSh2VectorTables[t];
        std::string const stem = entry.stem;
        if (installed != entry.image) {
            quarvel::RecompTables const tables = entry.tables();
            installed = entry.image;
            ASSERT_TRUE(target->install(
                std::string(QUARVEL_SH2_VECTOR_INPUT) + "/" + installed + ".bin", tables))
                << installed << ": the image does not install";
            functions += tables.sh2_function_count;
        }
        std::vector<std::string> const places = read_places(stem);
        int index = 0;
        int passed = 0;
        int moved = 0;
        int reported = 0;
        std::set<std::string> used;  // the file's functions, by start
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            std::string(QUARVEL_SH2_VECTOR_DATA) + "/" + stem + ".jsonl.gz",
            [&](std::string_view line) {
                nlohmann::json const record = nlohmann::json::parse(line);
                std::string const name = record.at("name").get<std::string>();
                if (index >= static_cast<int>(places.size())) {
                    ADD_FAILURE() << stem << ": more records than the build placed";
                    return false;
                }
                std::string const& place = places[index++];
                if (place.rfind("- ", 0) == 0) {
                    left_out.emplace_back(stem, name, place.substr(2));
                    return true;
                }
                ++moved;
                used.insert(place);
                std::uint32_t const code =
                    static_cast<std::uint32_t>(std::stoul(place, nullptr, 16));
                auto const pc = record.at("initial").at("pc").get<std::uint32_t>();
                Moved const m = sh2_vector_move::move(record, code - pc);

                std::string diff;
                Outcome const interp = interpret(*state, *bus, m, diff);
                if (!diff.empty()) diff = " interpreter, moved:" + diff;
                std::string translated_diff;
                Outcome const translated = translate(*state, *bus, *target, m, translated_diff);
                // The literal is read from SDRAM, not on the bus.
                std::vector<Access> want = interp.data;
                if (m.literal && !want.empty()) want.erase(want.begin());
                translated_diff += register_difference(translated.regs, interp.regs);
                translated_diff += access_difference(translated.data, want);
                if (translated.budget != interp.budget) {
                    translated_diff += " budget " + std::to_string(translated.budget) +
                                       " (interpreter " + std::to_string(interp.budget) + ")";
                }
                if (!translated_diff.empty()) diff += " translated:" + translated_diff;
                if (diff.empty()) {
                    ++passed;
                } else if (reported++ < 3) {
                    ADD_FAILURE() << stem << ": " << name << " at " << place << ":" << diff;
                }
                return true;
            },
            &error);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(index, static_cast<int>(places.size())) << stem;
        EXPECT_EQ(passed, moved) << stem;
        EXPECT_GT(moved, 0) << stem;
        std::printf("%-18s %3d/%3d moved records match, %3d left out, %3zu functions\n",
                    stem.c_str(), passed, moved, index - moved, used.size());
        total += index;
        total_passed += passed;
    }
    std::printf(
        "sh2 vectors: %d of %d records match through %zu translated functions in %zu files\n",
        total_passed, total, functions, quarvel::testing::kSh2VectorTableCount);
    EXPECT_EQ(quarvel::testing::kSh2VectorTableCount,
              quarvel::testing::testdata_files("cpu/sh2", ".jsonl.gz").size());
    // Exactly the records the table names are left out, for its reasons.
    ASSERT_EQ(left_out.size(), kLeftOut.size());
    for (std::size_t i = 0; i < kLeftOut.size(); ++i) {
        EXPECT_EQ(std::get<0>(left_out[i]), kLeftOut[i].stem);
        EXPECT_EQ(std::get<1>(left_out[i]), kLeftOut[i].name);
        EXPECT_EQ(std::get<2>(left_out[i]), kLeftOut[i].reason);
    }
}

}  // namespace
