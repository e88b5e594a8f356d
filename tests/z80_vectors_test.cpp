// The Z80 core against the shared per-instruction vectors: every record runs
// one instruction from its initial state, and every register, flag, R, I,
// IFF1/IFF2, IM, the EI latch, the cycle count, memory, and each memory and
// port access must match, except the few fields the model does not define,
// listed in kLeftOut with the reason.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/z80.h"
#include "tests/support/testdata.h"

namespace {

using nlohmann::json;

// One memory or port transfer: kind 'r', 'w' (memory), 'i', 'o' (ports).
struct Access {
    char kind;
    std::uint16_t address;
    std::uint8_t value;
    // Orders by all three members, so sorting two lists that hold the same transfers gives the
    // same sequence, whatever order they were made in.
    friend bool operator<(Access const& x, Access const& y) {
        return std::tie(x.kind, x.address, x.value) < std::tie(y.kind, y.address, y.value);
    }
    friend bool operator==(Access const& x, Access const& y) = default;
};

// Memory and port transfers are kept apart because they are compared differently: memory as an
// unordered collection, ports strictly in order. One Bus serves all records, and run_record clears
// it before each.
struct Bus {
    std::array<std::uint8_t, 0x10000> ram{};
    std::vector<Access> accesses;
    std::vector<Access> port_accesses;
    std::vector<std::uint8_t> port_reads;  // values the record's port reads return, in order
    // Index into port_reads of the value the next port read will get.
    std::size_t next_port_read = 0;
};

std::uint8_t bus_read(void* context, std::uint16_t address) {
    auto& bus = *static_cast<Bus*>(context);
    std::uint8_t const value = bus.ram[address];
    bus.accesses.push_back({'r', address, value});
    return value;
}
void bus_write(void* context, std::uint16_t address, std::uint8_t value) {
    auto& bus = *static_cast<Bus*>(context);
    bus.ram[address] = value;
    bus.accesses.push_back({'w', address, value});
}
std::uint8_t bus_in(void* context, std::uint16_t port) {
    auto& bus = *static_cast<Bus*>(context);
    std::uint8_t value = 0xFF;
    // A core that reads more ports than the record lists gets 0xFF. The extra read is still
    // logged, so the count comparison reports it.
    if (bus.next_port_read < bus.port_reads.size()) value = bus.port_reads[bus.next_port_read++];
    bus.port_accesses.push_back({'i', port, value});
    return value;
}
void bus_out(void* context, std::uint16_t port, std::uint8_t value) {
    static_cast<Bus*>(context)->port_accesses.push_back({'o', port, value});
}

// When a row applies to a record of its files.
enum class When {
    Always,
    FlagsLatchClear,  // the record's Q latch is not F: the previous instruction left the flags alone
    Repeating,        // a block instruction that moves pc back to run again
};

// What the comparison leaves out, or reads differently, for one group of
// records, and why.
struct LeftOut {
    // Several rows may apply to one record. Their flag masks are then combined and their pc
    // offsets added.
    char const* name;
    std::vector<std::string_view> files;  // vector files (without ".jsonl.gz") the row applies to
    When when;
    std::uint8_t flags;  // flag bits not compared
    // A non-zero offset also tells run_record to expect the halted flag to be set, so it can't be
    // used for any other kind of instruction.
    int pc_offset;       // added to the record's final pc before comparing
    char const* reason;
};

// Both names are masks of F bits to ignore. A repeating INIR gets this one and the next together,
// which leaves only S and Z to compare.
constexpr std::uint8_t kXY = z80::kFlagX | z80::kFlagY;
constexpr std::uint8_t kIoSettled = z80::kFlagH | z80::kFlagPV | z80::kFlagN | z80::kFlagC;

// Fields of the vectors' states that the model does not have; every other
// field is compared.
struct NotModelled {
    // Must be spelled exactly as in the record's state. The names are used to tell a field that is
    // skipped on purpose from one nobody has dealt with.
    char const* field;
    char const* reason;
};
constexpr NotModelled kNotModelled[] = {
    {"wz", "the internal address latch is not modelled"},
    {"q", "the latch of the last flag change is not modelled"},
    {"p",
     "the marker of a just-run ld a,i or ld a,r is not modelled: no interrupt can arrive inside a "
     "step"},
};

std::vector<LeftOut> const kLeftOut = {
    {"scf and ccf: x and y",
     {"37", "3f", "dd 37", "dd 3f", "fd 37", "fd 3f"},
     When::FlagsLatchClear,
     kXY,
     0,
     "the flag-change latch is not modelled: x and y come from a alone, which the hardware also "
     "does only "
     "when the previous instruction changed the flags"},
    {"bit b,(hl): x and y",
     {"cb 46", "cb 4e", "cb 56", "cb 5e", "cb 66", "cb 6e", "cb 76", "cb 7e"},
     When::Always,
     kXY,
     0,
     "the internal address latch is not modelled: x and y come from h instead"},
    {"halt: pc",
     {"76", "dd 76", "fd 76"},
     When::Always,
     0,
     -1,
     "halt leaves pc on its opcode and sets halted; the run loop then idles there, so the vectors' "
     "pc is one "
     "further on"},
    {"ldir, lddr, cpir, cpdr repeating: x and y",
     {"ed b0", "ed b8", "ed b1", "ed b9"},
     When::Repeating,
     kXY,
     0,
     "x and y come from the byte plus a (ld) or a minus the byte and h (cp) on every iteration; "
     "the hardware "
     "takes them from internal state when it repeats"},
    {"ini, ind, outi, outd: h, p/v, n, c",
     {"ed a2", "ed aa", "ed a3", "ed ab"},
     When::Always,
     kIoSettled,
     0,
     "the model sets n and clears h, p/v and c; the hardware derives them from the transferred "
     "byte and c or l"},
    {"inir, indr, otir, otdr: h, p/v, n, c",
     {"ed b2", "ed ba", "ed b3", "ed bb"},
     When::Always,
     kIoSettled,
     0,
     "the model sets n and clears h, p/v and c; the hardware derives them from the transferred "
     "byte and c or l"},
    {"inir, indr, otir, otdr repeating: x and y",
     {"ed b2", "ed ba", "ed b3", "ed bb"},
     When::Repeating,
     kXY,
     0,
     "x and y come from the new b on every iteration; the hardware takes them from internal state "
     "when it "
     "repeats"},
};

bool applies(LeftOut const& row, std::string const& key, json const& record) {
    // The key has to equal the file name exactly, so a prefixed form such as "dd 37" needs its own
    // entry beside "37".
    if (std::find(row.files.begin(), row.files.end(), key) == row.files.end()) return false;
    switch (row.when) {
        case When::Always: return true;
        case When::FlagsLatchClear: return record["initial"]["q"] != record["initial"]["f"];
        // The final pc equals the initial one only when the block instruction went back to run
        // again; its last iteration moves pc on by two and is compared in full.
        case When::Repeating: return record["initial"]["pc"] == record["final"]["pc"];
    }
    // The switch handles each enumerator, so this return only covers values outside the
    // enumeration.
    return false;
}

std::string file_key(std::string const& path) {
    // With no slash, find_last_of gives npos and adding 1 wraps it to 0, so the whole string is
    // the name. For example, "cpu/z80/ed b0.jsonl.gz" becomes "ed b0".
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The name has to end in the suffix, or the subtraction cuts off the wrong characters; the
    // test asks for its file list by that same suffix.
    return name.substr(0, name.size() - std::string_view(".jsonl.gz").size());
}

// The memory accesses of the record's T-state list: a read's data is on the
// bus one T-state after its RD/MREQ sample, a write's with it.
std::vector<Access> expected_accesses(json const& cycles) {
    std::vector<Access> out;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        // Each T-state is a triple of address, data and pin string. Entries whose pins show
        // neither a memory read nor a memory write, such as port transfers, are passed over.
        std::string const& pins = cycles[i][2].get_ref<std::string const&>();
        auto const address = static_cast<std::uint16_t>(cycles[i][0].get<unsigned>());
        if (pins == "r-m-") {
            json const* data = &cycles[i][1];
            // Uses the next T-state only when this one has no data, and only when there is a next
            // one. If both are empty, the value counts as 0.
            if (data->is_null() && i + 1 < cycles.size()) data = &cycles[i + 1][1];
            out.push_back({'r', address,
                           static_cast<std::uint8_t>(data->is_null() ? 0 : data->get<unsigned>())});
        } else if (pins == "-wm-") {
            out.push_back({'w', address, static_cast<std::uint8_t>(cycles[i][1].get<unsigned>())});
        }
    }
    return out;
}

// Sets only what a record describes. The bus binding is left alone, and so are halted, irq and the
// cycle balance, which the caller has already set to zero.
void load_state(z80::State& s, json const& in) {
    // The key is looked up in a const object, which doesn't add missing entries, so each key used
    // below has to be present in the record.
    auto byte = [&](char const* key) { return static_cast<std::uint8_t>(in[key].get<unsigned>()); };
    auto word = [&](char const* key) {
        return static_cast<std::uint16_t>(in[key].get<unsigned>());
    };
    s.a = byte("a");
    s.f = byte("f");
    s.b = byte("b");
    s.c = byte("c");
    s.d = byte("d");
    s.e = byte("e");
    s.h = byte("h");
    s.l = byte("l");
    // The alternate registers come as 16-bit pairs while the model stores single bytes: 0x1234 in
    // "af_" becomes a_alt = 0x12 and f_alt = 0x34.
    std::uint16_t const af = word("af_"), bc = word("bc_"), de = word("de_"), hl = word("hl_");
    s.a_alt = static_cast<std::uint8_t>(af >> 8);
    s.f_alt = static_cast<std::uint8_t>(af);
    s.b_alt = static_cast<std::uint8_t>(bc >> 8);
    s.c_alt = static_cast<std::uint8_t>(bc);
    s.d_alt = static_cast<std::uint8_t>(de >> 8);
    s.e_alt = static_cast<std::uint8_t>(de);
    s.h_alt = static_cast<std::uint8_t>(hl >> 8);
    s.l_alt = static_cast<std::uint8_t>(hl);
    s.ix = word("ix");
    s.iy = word("iy");
    s.sp = word("sp");
    s.pc = word("pc");
    s.i = byte("i");
    s.r = byte("r");
    s.iff1 = byte("iff1");
    s.iff2 = byte("iff2");
    s.im = byte("im");
    // Set when the instruction before this one was EI; it is part of the starting state because it
    // affects whether an interrupt may be taken.
    s.after_ei = byte("ei");
}

// The fields of a final state that run_record compares.
constexpr std::string_view kCompared[] = {"a",   "f",   "b",    "c",    "d",  "e",  "h",  "l",
                                          "af_", "bc_", "de_",  "hl_",  "ix", "iy", "sp", "pc",
                                          "i",   "r",   "iff1", "iff2", "im", "ei", "ram"};

// One difference between record and model. Values are widened to long so that bytes, words and
// counts can share the same type.
struct Mismatch {
    std::string what;
    long expected;
    long actual;
};

// Runs one record; returns the mismatches (empty when it passes).
std::vector<Mismatch> run_record(json const& record, std::uint8_t flags_left_out, int pc_offset,
                                 Bus& bus) {
    json const& initial = record["initial"];
    json const& final_state = record["final"];
    // The previous record's memory, logs and queued port values must go first, or they would leak
    // into this one. Reusing the object avoids building a new 64 KiB array each time.
    bus.ram.fill(0);
    bus.accesses.clear();
    bus.port_accesses.clear();
    bus.port_reads.clear();
    bus.next_port_read = 0;
    std::vector<Access> expected_ports;
    // The ports list is optional; without it no port transfers are expected, and any that the core
    // makes count as a mismatch.
    if (auto it = record.find("ports"); it != record.end()) {
        for (json const& p : *it) {
            bool const is_read = p[2].get_ref<std::string const&>() == "r";
            auto const value = static_cast<std::uint8_t>(p[1].get<unsigned>());
            // A read's value has two uses: it is queued as input for the core and listed among the
            // expected transfers.
            if (is_read) bus.port_reads.push_back(value);
            expected_ports.push_back(
                {is_read ? 'i' : 'o', static_cast<std::uint16_t>(p[0].get<unsigned>()), value});
        }
    }
    for (json const& cell : initial["ram"])
        bus.ram[cell[0].get<unsigned>() & 0xFFFF] =
            static_cast<std::uint8_t>(cell[1].get<unsigned>());

    // Starts from zeros with no reset, since load_state fills in the registers. irq stays 0, so no
    // interrupt can replace the instruction under test.
    z80::State s{};
    s.bus = &bus;
    s.read = bus_read;
    s.write = bus_write;
    s.port_in = bus_in;
    s.port_out = bus_out;
    load_state(s, initial);
    int const cycles = z80::step(s);

    std::vector<Mismatch> out;
    // Only adds an entry when the values differ, and never stops early, so one failing record
    // reports all its differences together.
    auto check = [&](std::string const& what, long expected, long actual) {
        if (expected != actual) out.push_back({what, expected, actual});
    };
    auto fin = [&](char const* key) { return final_state[key].get<long>(); };
    // The complement is computed as an int, and the cast cuts it back to eight bits. Masking both
    // sides below makes the ignored flags compare as equal.
    std::uint8_t const flag_mask = static_cast<std::uint8_t>(~flags_left_out);
    check("a", fin("a"), s.a);
    check("f", fin("f") & flag_mask, s.f & flag_mask);
    check("b", fin("b"), s.b);
    check("c", fin("c"), s.c);
    check("d", fin("d"), s.d);
    check("e", fin("e"), s.e);
    check("h", fin("h"), s.h);
    check("l", fin("l"), s.l);
    check("af_", fin("af_"), s.a_alt << 8 | s.f_alt);
    check("bc_", fin("bc_"), s.b_alt << 8 | s.c_alt);
    check("de_", fin("de_"), s.d_alt << 8 | s.e_alt);
    check("hl_", fin("hl_"), s.h_alt << 8 | s.l_alt);
    check("ix", fin("ix"), s.ix);
    check("iy", fin("iy"), s.iy);
    check("sp", fin("sp"), s.sp);
    // The mask keeps the adjusted value in 16 bits: for a HALT with a final pc of 0x0000 in the
    // record, the offset -1 gives 0xFFFF.
    check("pc", (fin("pc") + pc_offset) & 0xFFFF, s.pc);
    // The records have no halted field, so the expected value is taken from the offset, which is
    // non-zero only in the halt row.
    check("halted", pc_offset != 0 ? 1 : 0, s.halted);
    check("i", fin("i"), s.i);
    check("r", fin("r"), s.r);
    check("iff1", fin("iff1"), s.iff1);
    check("iff2", fin("iff2"), s.iff2);
    check("im", fin("im"), s.im);
    check("ei", fin("ei"), s.after_ei);
    // The list has one entry per T-state, so its length is the instruction's cost.
    check("cycles", static_cast<long>(record["cycles"].size()), cycles);
    // Guards against vectors that gain a field: a name that is neither compared nor listed as not
    // modelled fails the record instead of being skipped unnoticed.
    for (auto const& [field, value] : final_state.items()) {
        (void)value;
        bool known =
            std::find(std::begin(kCompared), std::end(kCompared), field) != std::end(kCompared);
        for (NotModelled const& row : kNotModelled) known = known || field == row.field;
        if (!known) out.push_back({"unknown field " + field, 0, 0});
    }
    // Checks just the cells the record lists. A stray write to any other address is caught by the
    // access comparison below.
    for (json const& cell : final_state["ram"]) {
        unsigned const address = cell[0].get<unsigned>() & 0xFFFF;
        check("ram " + std::to_string(address), cell[1].get<long>(), bus.ram[address]);
    }
    // Each byte accessed once: the same transfers, in any order.
    std::vector<Access> expected = expected_accesses(record["cycles"]);
    std::vector<Access> actual = bus.accesses;
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    check("memory accesses", static_cast<long>(expected.size()), static_cast<long>(actual.size()));
    // Runs only when the counts agree, as a difference in count has already been reported. The 0
    // and 1 are markers for a mismatch and not values from the record.
    if (expected.size() == actual.size() && expected != actual) check("memory access values", 0, 1);
    check("port accesses", static_cast<long>(expected_ports.size()),
          static_cast<long>(bus.port_accesses.size()));
    // Stops at the shorter list, so a missing or extra transfer can't cause an index past the end;
    // the count check above has already recorded it.
    for (std::size_t i = 0; i < std::min(expected_ports.size(), bus.port_accesses.size()); ++i) {
        Access const& e = expected_ports[i];
        Access const& a = bus.port_accesses[i];
        check(std::string("port kind ") + e.kind, e.kind, a.kind);
        check("port address", e.address, a.address);
        check("port value", e.value, a.value);
    }
    return out;
}

TEST(Z80Vectors, EveryRecordMatches) {
    QUARVEL_REQUIRE_TESTDATA("cpu/z80", ".jsonl.gz");
    std::vector<std::string> const files = quarvel::testing::testdata_files("cpu/z80", ".jsonl.gz");
    // Prints each exception with its reason, so the output of a passing run also states what
    // wasn't compared.
    for (LeftOut const& row : kLeftOut) std::printf("left out: %s (%s)\n", row.name, row.reason);
    for (NotModelled const& row : kNotModelled)
        std::printf("not compared: %s (%s)\n", row.field, row.reason);
    Bus bus;
    long total = 0;
    long passed = 0;
    std::map<std::string, int> failing_fields;
    for (std::string const& path : files) {
        std::string const key = file_key(path);
        int file_total = 0;
        int file_passed = 0;
        int reported = 0;
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            path,
            [&](std::string_view line) {
                // Each line of the file is a complete JSON document holding one record.
                json const record = json::parse(line);
                std::uint8_t flags = 0;
                int pc_offset = 0;
                for (LeftOut const& row : kLeftOut) {
                    if (!applies(row, key, record)) continue;
                    // Flags are joined with OR, so two rows naming the same bit do no harm.
                    // Offsets are summed, which works because only the halt row has one.
                    flags |= row.flags;
                    pc_offset += row.pc_offset;
                }
                std::vector<Mismatch> const mismatches = run_record(record, flags, pc_offset, bus);
                ++file_total;
                if (mismatches.empty()) {
                    ++file_passed;
                } else if (reported++ < 2) {
                    // Only the first two failing records of a file are written out in full, which
                    // keeps a broken instruction from flooding the output. Later ones show up in
                    // the pass counts alone.
                    std::string text;
                    for (Mismatch const& m : mismatches) {
                        text += " " + m.what + ": expected " + std::to_string(m.expected) +
                                ", got " + std::to_string(m.actual) + ";";
                        ++failing_fields[key + " " + m.what];
                    }
                    // Records the failure without leaving the test, so the remaining records and
                    // files still run.
                    ADD_FAILURE() << record["name"].get<std::string>() << ":" << text;
                }
                return true;
            },
            &error);
        // A file that can't be read ends the whole test, because totals without it would mean
        // little.
        ASSERT_TRUE(ok) << error;
        std::printf("%s: %d of %d passed\n", key.c_str(), file_passed, file_total);
        // Without this, a file with no records would pass as 0 of 0.
        EXPECT_GT(file_total, 0) << key;
        total += file_total;
        passed += file_passed;
    }
    std::printf("all files: %ld of %ld passed\n", passed, total);
    // Also fails for records beyond the two that are reported per file.
    EXPECT_EQ(passed, total);
}

}  // namespace
