// Runs every SH-2 record of the shared per-instruction vectors through
// interp_block on a sparse memory reached only through the callbacks, and
// compares the registers and every bus access, fetches included.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/sh2.h"
#include "tests/support/testdata.h"

namespace {

// The unit of comparison for bus traffic. run_record turns a record's transactions into one list
// of these while the callbacks fill another, and the two must agree in order, address, size and
// value.
struct Access {
    char kind;  // 'r' or 'w'; fetches are word reads
    std::uint32_t address;
    int size;
    std::uint32_t value;
    // Comparing all four members is what lets run_record compare two whole vectors with a single
    // operator.
    bool operator==(Access const&) const = default;
};

std::string describe(Access const& a) {
    // The longest text, with an eight-digit address, an eleven-character size and an eight-digit
    // value, takes 33 characters and the terminator, so 48 leaves room.
    char text[48];
    std::snprintf(text, sizeof text, "%c %08X/%d = %X", a.kind, static_cast<unsigned>(a.address),
                  a.size, static_cast<unsigned>(a.value));
    return text;
}

// A sparse big-endian byte map over the whole 32-bit space.
struct SparseBus {
    std::unordered_map<std::uint32_t, std::uint8_t> bytes;
    std::vector<Access> log;

    // Builds the value most significant byte first: bytes 12 34 read with size 2 give 0x1234. A
    // byte never stored counts as zero, and find keeps a read from adding entries to the map.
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
            // The first byte takes the highest bits: with size 4 the shifts are 24, 16, 8 and 0.
            // For size 1 or 2 the bits above the size are dropped.
            bytes[address + static_cast<std::uint32_t>(k)] =
                static_cast<std::uint8_t>(value >> (8 * (size - 1 - k)));
        }
    }
    std::uint32_t read(std::uint32_t address, int size) {
        std::uint32_t const v = get(address, size);
        log.push_back({'r', address, size, v});
        return v;
    }
    void write(std::uint32_t address, int size, std::uint32_t value) {
        // The log keeps the value as the callback passed it, while put stores only size bytes, so
        // stray upper bits in a narrow write show up in the comparison.
        log.push_back({'w', address, size, value});
        put(address, size, value);
    }
};

SparseBus& bus_of(void* bus) { return *static_cast<SparseBus*>(bus); }

// The lambdas capture nothing and find their bus through the pointer in s. That pointer does not
// own the bus, so s may run only while the bus lives.
void bind(sh2::State& s, SparseBus& bus) {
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
}

struct Registers {
    std::uint32_t r[16];
    std::uint32_t pc, pr, gbr, vbr, sr, mach, macl;
};

Registers registers_from(nlohmann::json const& j) {
    Registers regs{};
    // at() throws on a missing key or index, so an incomplete record raises an error instead of
    // testing with zeros.
    for (int k = 0; k < 16; ++k) regs.r[k] = j.at("r").at(k).get<std::uint32_t>();
    regs.pc = j.at("pc").get<std::uint32_t>();
    regs.pr = j.at("pr").get<std::uint32_t>();
    regs.gbr = j.at("gbr").get<std::uint32_t>();
    regs.vbr = j.at("vbr").get<std::uint32_t>();
    regs.sr = j.at("sr").get<std::uint32_t>();
    regs.mach = j.at("mach").get<std::uint32_t>();
    regs.macl = j.at("macl").get<std::uint32_t>();
    return regs;
}

// Works for power-of-two sizes: size 4 clears the low two bits, turning 0x1003 into 0x1000, and
// size 1 leaves the address alone.
std::uint32_t align(std::uint32_t address, int size) {
    return address & ~static_cast<std::uint32_t>(size - 1);
}

// Runs one record; returns an empty string when it passes, else what differs.
std::string run_record(nlohmann::json const& record, sh2::State& s) {
    Registers const initial = registers_from(record.at("initial"));
    Registers const final = registers_from(record.at("final"));

    SparseBus bus;
    std::vector<Access> expected;
    for (auto const& t : record.at("transactions")) {
        // A transaction is an array of kind, address, size and value. Fetches and reads are also
        // stored in memory before the run, so the interpreter finds the values it should read.
        std::string const kind = t.at(0).get<std::string>();
        auto const address = t.at(1).get<std::uint32_t>();
        int const size = t.at(2).get<int>();
        auto const value = t.at(3).get<std::uint32_t>();
        if (kind == "f") {
            bus.put(address & ~1u, 2, value);
            expected.push_back({'r', address & ~1u, 2, value});
        } else if (kind == "r") {
            bus.put(align(address, size), size, value);
            expected.push_back({'r', align(address, size), size, value});
        } else {
            // A write is only expected, not stored, so memory does not already hold the result the
            // interpreter has to produce.
            expected.push_back({'w', align(address, size), size, value});
        }
    }
    // The stopper: BRA to itself with a NOP in its slot ends the last block.
    std::uint32_t const stop = final.pc & ~1u;
    // The displacement field of 0xAFFE is -2 words, and the target counts from the branch address
    // plus 4, so 4 - 4 leads back to the branch itself.
    bus.put(stop, 2, 0xAFFE);
    bus.put(stop + 2, 2, 0x0009);
    // The stopper's two words must be fetched once each, after the record's own accesses.
    expected.push_back({'r', stop, 2, 0xAFFE});
    expected.push_back({'r', stop + 2, 2, 0x0009});

    // The state is shared by all records, so it is cleared first. The binding has to follow, since
    // clearing would wipe the callbacks.
    s = sh2::State{};
    bind(s, bus);
    for (int k = 0; k < 16; ++k) s.r[k] = initial.r[k];
    s.pc = initial.pc;
    s.pr = initial.pr;
    s.gbr = initial.gbr;
    s.vbr = initial.vbr;
    s.sr = initial.sr;
    s.mach = initial.mach;
    s.macl = initial.macl;
    s.budget = 1 << 30;

    int calls = 0;
    // Runs at least once, even when the start and final pc are equal. The limit of four calls
    // makes a pc that never arrives a reported difference instead of an endless loop.
    do {
        sh2::interp_block(s);
        ++calls;
    } while (s.pc != final.pc && calls < 4);

    std::ostringstream diff;
    // Writes only on a mismatch, so an empty stream means the record passed. Hex mode sticks to a
    // stream, hence the switch back to decimal.
    auto check = [&diff](char const* name, std::uint32_t got, std::uint32_t want) {
        if (got != want)
            diff << ' ' << name << std::hex << " got " << got << " want " << want << std::dec;
    };
    static char const* const kRegNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                              "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
    for (int k = 0; k < 16; ++k) check(kRegNames[k], s.r[k], final.r[k]);
    check("pc", s.pc, final.pc);
    check("pr", s.pr, final.pr);
    check("gbr", s.gbr, final.gbr);
    check("vbr", s.vbr, final.vbr);
    check("sr", s.sr, final.sr);
    check("mach", s.mach, final.mach);
    check("macl", s.macl, final.macl);
    if (bus.log != expected) {
        diff << " accesses got [";
        for (Access const& a : bus.log) diff << describe(a) << "; ";
        diff << "] want [";
        for (Access const& a : expected) diff << describe(a) << "; ";
        diff << ']';
    }
    return diff.str();
}

TEST(Sh2Vectors, EveryRecordMatches) {
    QUARVEL_REQUIRE_TESTDATA("cpu/sh2", ".jsonl.gz");
    auto const files = quarvel::testing::testdata_files("cpu/sh2", ".jsonl.gz");
    auto state = std::make_unique<sh2::State>();
    std::size_t total = 0;
    std::size_t total_failed = 0;
    for (std::string const& path : files) {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            path,
            [&](std::string_view line) {
                nlohmann::json const record = nlohmann::json::parse(line);
                std::string const diff = run_record(record, *state);
                if (diff.empty()) {
                    ++passed;
                } else {
                    // Only the first three failures in each file get a message of their own; later
                    // ones are just counted and fail the test through the total at the end.
                    if (++failed <= 3)
                        ADD_FAILURE() << record.at("name").get<std::string>() << ":" << diff;
                }
                return true;
            },
            &error);
        // A file that cannot be read ends the test here, so the files after it are not run.
        ASSERT_TRUE(ok) << error;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // path.
        std::string const name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-32s %zu passed, %zu failed\n", name.c_str(), passed, failed);
        // A file without records adds no failures, so without this check it would pass unnoticed.
        EXPECT_GT(passed + failed, 0u) << name << " holds no records";
        total += passed + failed;
        total_failed += failed;
    }
    std::printf("sh2 vectors: %zu of %zu records passed in %zu files\n", total - total_failed,
                total, files.size());
    EXPECT_EQ(total_failed, 0u);
}

}  // namespace
