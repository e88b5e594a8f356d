// Runs every record of the shared 68000 per-instruction vectors through
// interp_block on a flat 16 MiB memory and compares registers, SR, memory and,
// where our timing model agrees with the recorded hardware, the cycle count.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/gcc_pragma.h"
#include "runtime/m68k.h"
#include "tests/support/testdata.h"

namespace {

using nlohmann::json;

// The bus is 24 bits wide: setup masks RAM addresses with 0xFFFFFF and maps 256 pages of 64 KiB,
// which cover exactly this size. The bus callbacks index memory without masking, so the core must
// hand them addresses below it.
constexpr std::uint32_t kMemorySize = 1u << 24;
constexpr std::uint32_t kStartBudget = 100000;

// One instance serves every record. The State inside points back at this object through bus,
// hook_data, hook_pcs and the read pages, so it must not move, nor memory be resized, between
// setup and the end of the run.
struct Harness {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemorySize, 0);
    std::vector<std::uint32_t> touched;  // bytes to clear before the next record
    std::vector<std::uint32_t> written;  // bytes the core wrote in this record
    m68k::State s{};
    // Copied in stop_hook before the planted branch executes, so its registers and budget belong
    // to the instruction under test alone. Meaningful only while stopped is true.
    m68k::State snapshot{};
    bool stopped = false;
    std::uint32_t hook_pc[1] = {};
    // The planted branch bypasses write_byte and appears in neither touched nor written. The test
    // must therefore put planted_over back itself before it compares memory or sets up another
    // record.
    std::uint32_t planted_at = 0;
    std::uint8_t planted_over[2] = {};
};

// An address may land in either list more than once; clearing it twice does no harm. RAM loaded by
// setup goes into touched only, so written holds nothing but the core's own writes.
void write_byte(Harness& h, std::uint32_t address, std::uint8_t value) {
    h.memory[address] = value;
    h.touched.push_back(address);
    h.written.push_back(address);
}

void bus_write8(void* bus, std::uint32_t address, std::uint32_t value) {
    write_byte(*static_cast<Harness*>(bus), address, static_cast<std::uint8_t>(value));
}

// Words are big-endian: 0x1234 written at 0x1000 leaves 0x12 there and 0x34 at 0x1001. The last
// address that fits is 0xFFFFFE.
void bus_write16(void* bus, std::uint32_t address, std::uint32_t value) {
    Harness& h = *static_cast<Harness*>(bus);
    write_byte(h, address, static_cast<std::uint8_t>(value >> 8));
    write_byte(h, address + 1, static_cast<std::uint8_t>(value));
}

std::uint8_t bus_read8(void* bus, std::uint32_t address) {
    return static_cast<Harness*>(bus)->memory[address];
}

std::uint16_t bus_read16(void* bus, std::uint32_t address) {
    auto const& m = static_cast<Harness*>(bus)->memory;
    return static_cast<std::uint16_t>(m[address] << 8 | m[address + 1]);
}

// Stops the run after the one instruction under test: records the state, then
// plants a branch to itself, which ends the block without touching registers.
void stop_hook(m68k::State* s, std::uint32_t pc) {
    Harness& h = *static_cast<Harness*>(s->hook_data);
    // The copy has to come before the planting, because the core goes on to run the branch and
    // changes the live state.
    h.snapshot = *s;
    h.stopped = true;
    // Wraps to 24 bits and clears bit 0, so at + 1 stays inside memory: 0xFF001000 becomes
    // 0x001000.
    std::uint32_t const at = pc & 0xFFFFFE;
    h.planted_at = at;
    h.planted_over[0] = h.memory[at];
    h.planted_over[1] = h.memory[at + 1];
    // 0x60FE is BRA with displacement -2. The displacement counts from at + 2, so the target is at
    // itself.
    h.memory[at] = 0x60;
    h.memory[at + 1] = 0xFE;
}

// The json pointers refer to the document parsed for one line, so a Record must not outlive the
// callback that builds it.
struct Record {
    std::string name;
    json const* initial;
    json const* final_state;
    json const* transactions;
    // Recorded cycle count, compared with the budget the core used up.
    int length;
    bool address_error;
    int vector;  // exception vector the hardware fetched, -1 when none
    std::uint16_t opcode;
    std::uint16_t ext1;  // the word after the opcode
};

std::uint32_t u32(json const& j, char const* key) { return j.at(key).get<std::uint32_t>(); }

// The dot after the mnemonic is part of the match: "MOVE" accepts "MOVE.w.jsonl.gz" but not
// "MOVEA.w.jsonl.gz". The size test comes first so that indexing the dot stays in range.
bool file_is(std::string_view file, std::initializer_list<std::string_view> ops) {
    for (std::string_view op : ops) {
        if (file.size() > op.size() && file.substr(0, op.size()) == op && file[op.size()] == '.')
            return true;
    }
    return false;
}

// Whether the decoder accepts the instruction at pc with every extension
// word masked: tells a rejected brief extension word from other invalid encodings.
struct MaskedFetch {
    std::vector<std::uint8_t> const* memory;
    std::uint32_t opcode_at;
    std::uint16_t ext_mask;
};

// The opcode word is returned whole, since masking it would change the instruction; each other
// word loses the bits outside ext_mask. With 0xF8FF, an extension word 0x1704 reads as 0x1004.
std::uint16_t masked_fetch(void* context, std::uint32_t address) {
    auto const& f = *static_cast<MaskedFetch*>(context);
    std::uint32_t const at = address & 0xFFFFFE;
    auto const word = static_cast<std::uint16_t>((*f.memory)[at] << 8 | (*f.memory)[at + 1]);
    return at == f.opcode_at ? word : static_cast<std::uint16_t>(word & f.ext_mask);
}

// A mask of 0xFFFF gives the ordinary decode. Other masks alter immediates and displacements too,
// so only the validity of the result is used, not its operands.
bool decodes_valid(std::vector<std::uint8_t> const& memory, std::uint32_t pc,
                   std::uint16_t ext_mask) {
    MaskedFetch f{&memory, pc & 0xFFFFFE, ext_mask};
    m68k::Insn insn;
    (void)m68k::decode(pc, masked_fetch, &f, &insn);
    return insn.op != m68k::Op::Invalid;
}

std::uint32_t initial_sr(Record const& r) { return u32(*r.initial, "sr"); }
std::uint32_t final_sr(Record const& r) { return u32(*r.final_state, "sr"); }

// Expects a value of at most 0xFF. 0x99 passes; 0x1A fails on its low digit and 0xA1 on its high
// one.
bool is_bcd(std::uint32_t byte) { return (byte & 0x0F) <= 9 && (byte >> 4) <= 9; }

// The byte operands of ABCD, SBCD and NBCD as the hardware read them.
bool decimal_operands_are_bcd(std::string_view file, Record const& r) {
    std::vector<std::uint32_t> bytes;
    int const op = r.opcode;
    if (file_is(file, {"NBCD"})) {
        // Addressing mode 0 is a data register, whose value comes from the initial state. For
        // other modes the list stays empty and the recorded reads supply the operand.
        if (((op >> 3) & 7) == 0) {
            bytes.push_back(u32(*r.initial, ("d" + std::to_string(op & 7)).c_str()) & 0xFF);
        }
    } else if ((op & 0x0008) == 0) {
        bytes.push_back(u32(*r.initial, ("d" + std::to_string(op & 7)).c_str()) & 0xFF);
        bytes.push_back(u32(*r.initial, ("d" + std::to_string((op >> 9) & 7)).c_str()) & 0xFF);
    }
    // The memory forms reach this point with no operands, so they are taken from the recorded
    // reads whose third field is 1; the fourth field is the value.
    if (bytes.empty()) {
        for (auto const& t : *r.transactions) {
            if (t[0].get<std::string>() == "r" && t[2].get<int>() == 1)
                bytes.push_back(t[3].get<std::uint32_t>());
        }
    }
    for (std::uint32_t b : bytes) {
        if (!is_bcd(b)) return false;
    }
    return true;
}

// Records our model defines differently from the hardware they were recorded on.
struct Exclusion {
    char const* what;
    char const* reason;
    bool (*applies)(std::string_view file, Record const& r, Harness const& h);
};

constexpr Exclusion kExcluded[] = {
    {"address error",
     "odd word and long accesses are aligned down, so no address-error exception exists",
     [](std::string_view, Record const& r, Harness const&) { return r.address_error; }},
    {"static bit number above 255",
     "the decoder rejects a static bit number with a non-zero high byte",
     [](std::string_view, Record const& r, Harness const&) {
         // Opcodes 0x08xx are the bit operations with an immediate bit number, held in ext1:
         // 0x0105 is excluded, 0x0005 is kept.
         return (r.opcode & 0xFF00) == 0x0800 && (r.ext1 & 0xFF00) != 0;
     }},
    {"branch displacement 0xFF",
     "the decoder rejects the 8-bit displacement 0xFF (a 32-bit form on later processors)",
     [](std::string_view, Record const& r, Harness const&) {
         // The mask drops the condition in bits 8-11, so BRA, BSR and all Bcc forms match: 0x67FF
         // is excluded, 0x6702 is not.
         return (r.opcode & 0xF0FF) == 0x60FF;
     }},
    {"brief extension word bits 8-10",
     "the decoder rejects brief extension words with scale or full-format bits",
     [](std::string_view, Record const& r, Harness const& h) {
         // The recorded pc is two prefetched words past the opcode, hence the 4 bytes; setup
         // applies the same offset.
         std::uint32_t const pc = u32(*r.initial, "pc") - 4;
         // Both halves are needed: the encoding fails as it stands and decodes once bits 8-10 are
         // cleared, which pins the rejection on those bits.
         return !decodes_valid(h.memory, pc, 0xFFFF) && decodes_valid(h.memory, pc, 0xF8FF);
     }},
    {"decimal digits above 9",
     "ABCD, SBCD and NBCD follow one formula that matches the hardware for decimal digits only",
     [](std::string_view file, Record const& r, Harness const&) {
         return file_is(file, {"ABCD", "SBCD", "NBCD"}) && !decimal_operands_are_bcd(file, r);
     }},
    {"CHK with undefined flags changed",
     "CHK keeps Z, V and C (and N when in range), which the hardware leaves undefined",
     [](std::string_view file, Record const& r, Harness const&) {
         // Vector 6 is the CHK exception. N is defined there, so only Z, V and C (0x7) are
         // examined; otherwise N (0x8) joins them. A record is excluded only if the hardware
         // changed one of these flags.
         std::uint32_t const kept = r.vector == 6 ? 0x7 : 0xF;
         return file_is(file, {"CHK"}) && ((initial_sr(r) ^ final_sr(r)) & kept) != 0;
     }},
};

// Records that match except for status-register flags our model defines
// differently; they count as excluded only when the masked comparison passes.
struct FlagExclusion {
    char const* what;
    char const* reason;
    std::uint32_t sr_mask;
    bool (*applies)(std::string_view file, Record const& r);
};

constexpr FlagExclusion kFlagsDiffer[] = {
    {"decimal V flag", "V of ABCD, SBCD and NBCD is undefined and follows our formula", 0x02,
     [](std::string_view file, Record const&) {
         return file_is(file, {"ABCD", "SBCD", "NBCD"});
     }},
    {"division overflow N, Z and C",
     "the flags of a division overflow are undefined and take fixed values", 0x0D,
     [](std::string_view file, Record const& r) {
         // Overflow shows as V set in the final SR. The vector test keeps out divisions that ended
         // in an exception, such as division by zero.
         return file_is(file, {"DIVU", "DIVS"}) && r.vector < 0 && (final_sr(r) & 0x02) != 0;
     }},
};

// Classes whose cycle count differs from the hardware by design of the timing
// model; their state is still compared.
struct CycleClass {
    char const* what;
    char const* reason;
    bool (*applies)(std::string_view file, Record const& r);
};

constexpr CycleClass kCyclesDiffer[] = {
    {"exception entry", "an exception costs the instruction's decoded cycles plus 34",
     [](std::string_view, Record const& r) { return r.vector >= 0; }},
    {"division", "DIVU and DIVS cost a fixed 140 or 158 plus address time",
     [](std::string_view file, Record const&) {
         return file_is(file, {"DIVU", "DIVS"});
     }},
    {"bit change on a data register",
     "BCHG and BSET cost 8 (10 from bit 16), BCLR 12, on a data register",
     [](std::string_view file, Record const& r) {
         return file_is(file, {"BCHG", "BCLR", "BSET"}) && ((r.opcode >> 3) & 7) == 0;
     }},
    {"BTST Dn,#imm", "a bit test of an immediate byte costs 4 plus the immediate's address time",
     [](std::string_view file, Record const& r) {
         // The mask ignores the register number in bits 9-11, so 0x073C (BTST D3 on an immediate)
         // reduces to 0x013C.
         return file_is(file, {"BTST"}) && (r.opcode & 0xF13F) == 0x013C;
     }},
    {"TAS on memory", "TAS on memory costs 14 plus address time",
     [](std::string_view file, Record const& r) {
         return file_is(file, {"TAS"}) && ((r.opcode >> 3) & 7) != 0;
     }},
};

// Excluded records are not part of kept, so a file succeeds when passed equals kept.
struct FileResult {
    int kept = 0;
    int passed = 0;
    int excluded = 0;
    int cycles_compared = 0;
    int cycle_failures = 0;
};

// Old bytes are zeroed before the new RAM is loaded, since both records may use the same
// addresses. Each run thus starts from zero memory plus its own RAM list. The registers, bus and
// pages must be in place before the decode at the end, which fetches through them.
void setup(Harness& h, Record const& r) {
    for (std::uint32_t a : h.touched) h.memory[a] = 0;
    h.touched.clear();
    h.written.clear();
    for (auto const& e : r.initial->at("ram")) {
        std::uint32_t const a = e[0].get<std::uint32_t>() & 0xFFFFFF;
        h.memory[a] = static_cast<std::uint8_t>(e[1].get<std::uint32_t>());
        h.touched.push_back(a);
    }
    h.s = m68k::State{};
    m68k::State& s = h.s;
    s.bus = &h;
    for (int i = 0; i < 256; ++i)
        s.read_pages[i] = h.memory.data() + (static_cast<std::size_t>(i) << 16);
    s.read8 = bus_read8;
    s.read16 = bus_read16;
    s.write8 = bus_write8;
    s.write16 = bus_write16;
    json const& in = *r.initial;
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 8; ++i) s.d[i] = u32(in, ("d" + std::to_string(i)).c_str());
    for (int i = 0; i < 7; ++i) s.a[i] = u32(in, ("a" + std::to_string(i)).c_str());
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    std::uint32_t const sr = u32(in, "sr");
    // The S bit is taken from SR first because it decides which recorded stack pointer becomes a7
    // and which is parked in other_sp. set_sr then receives a mode that already agrees with s.s.
    s.s = (sr >> 13) & 1;
    s.a[7] = s.s ? u32(in, "ssp") : u32(in, "usp");
    s.other_sp = s.s ? u32(in, "usp") : u32(in, "ssp");
    m68k::set_sr(&s, sr);
    s.pc = u32(in, "pc") - 4;
    s.budget = kStartBudget;
    m68k::Insn insn;
    (void)m68k::decode(s.pc, m68k::fetch_bus, &s, &insn);  // only its length is needed
    // The hook sits on the next sequential instruction: pc 0x1000 with length 4 gives 0x1004. If
    // control goes elsewhere and the hook does not fire, stopped stays false and the live state is
    // compared.
    h.hook_pc[0] = s.pc + insn.length;
    s.hook = stop_hook;
    s.hook_data = &h;
    s.hook_pcs = h.hook_pc;
    s.hook_count = 1;
    h.stopped = false;
}

// Empty when the state matches; otherwise the differences.
std::string compare(Harness& h, Record const& r, std::uint32_t sr_mask) {
    m68k::State const& s = h.stopped ? h.snapshot : h.s;
    json const& out = *r.final_state;
    std::string diff;
    auto check = [&](char const* what, std::uint32_t got, std::uint32_t want) {
        if (got != want) {
            char line[96];
            std::snprintf(line, sizeof line, " %s=%08X(want %08X)", what, got, want);
            diff += line;
        }
    };
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 8; ++i)
        check(("d" + std::to_string(i)).c_str(), s.d[i],
              u32(out, ("d" + std::to_string(i)).c_str()));
    for (int i = 0; i < 7; ++i)
        check(("a" + std::to_string(i)).c_str(), s.a[i],
              u32(out, ("a" + std::to_string(i)).c_str()));
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    check("usp", s.s ? s.other_sp : s.a[7], u32(out, "usp"));
    check("ssp", s.s ? s.a[7] : s.other_sp, u32(out, "ssp"));
    check("sr", m68k::get_sr(&s) & ~sr_mask, u32(out, "sr") & ~sr_mask);
    // A stopped processor prefetches nothing more.
    check("pc", s.stopped ? s.pc : s.pc + 4, u32(out, "pc"));
    std::vector<std::uint32_t> listed;
    for (auto const& e : out.at("ram")) {
        std::uint32_t const a = e[0].get<std::uint32_t>() & 0xFFFFFF;
        listed.push_back(a);
        check(("ram" + std::to_string(a)).c_str(), h.memory[a], e[1].get<std::uint32_t>());
    }
    // A byte the core wrote that the final RAM list does not mention is expected to hold 0, the
    // value of memory that setup did not load.
    for (std::uint32_t a : h.written) {
        bool found = false;
        for (std::uint32_t l : listed) found = found || l == a;
        if (!found) check(("stray write " + std::to_string(a)).c_str(), h.memory[a], 0);
    }
    return diff;
}

// Each line passes through a fixed sequence: build the Record, set up, test exclusions, run,
// restore the planted bytes, compare state, then compare cycles. Excluded records leave early and
// touch neither kept nor passed.
TEST(M68kVectors, EveryKeptRecordMatches) {
    QUARVEL_REQUIRE_TESTDATA("cpu/m68000", ".jsonl.gz");
    auto const files = quarvel::testing::testdata_files("cpu/m68000", ".jsonl.gz");
    auto h = std::make_unique<Harness>();
    std::map<std::string, int> excluded_by_reason;
    int total_kept = 0;
    for (std::string const& path : files) {
        std::string const file = path.substr(path.find_last_of('/') + 1);
        FileResult result;
        int reported = 0;
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            path,
            [&](std::string_view line) {
                json const j = json::parse(line);
                Record r;
                r.name = j.at("name").get<std::string>();
                r.initial = &j.at("initial");
                r.final_state = &j.at("final");
                r.transactions = &j.at("transactions");
                r.length = j.at("length").get<int>();
                r.address_error = false;
                for (auto const& t : *r.transactions) {
                    std::string const kind = t[0].get<std::string>();
                    r.address_error = r.address_error || kind == "re" || kind == "we";
                }
                // An exception ends with the two vector reads and the handler's prefetch.
                r.vector = -1;
                // The vector is recognized by two reads of adjacent words, fourth and third from
                // the end, inside the 1 KiB table of 256 four-byte entries. Reads at 0x18 and 0x1A
                // give 0x18 / 4 = 6.
                std::size_t const count = r.transactions->size();
                if (count >= 4) {
                    json const& first = (*r.transactions)[count - 4];
                    json const& second = (*r.transactions)[count - 3];
                    std::uint32_t const at = first[1].get<std::uint32_t>();
                    if (first[0] == "r" && second[0] == "r" && at < 0x400 && at % 4 == 0 &&
                        second[1].get<std::uint32_t>() == at + 2) {
                        r.vector = static_cast<int>(at / 4);
                    }
                }
                auto const& prefetch = r.initial->at("prefetch");
                r.opcode = static_cast<std::uint16_t>(prefetch[0].get<std::uint32_t>());
                r.ext1 = static_cast<std::uint16_t>(prefetch[1].get<std::uint32_t>());
                // Must precede the exclusion loop, as one predicate decodes the instruction from
                // harness memory.
                setup(*h, r);
                for (Exclusion const& e : kExcluded) {
                    if (e.applies(file, r, *h)) {
                        ++result.excluded;
                        ++excluded_by_reason[e.what];
                        return true;
                    }
                }
                m68k::interp_block(&h->s);
                // Without this, a RAM entry at the hook address would be compared with the branch
                // instead of the real bytes.
                if (h->stopped) {
                    h->memory[h->planted_at] = h->planted_over[0];
                    h->memory[h->planted_at + 1] = h->planted_over[1];
                }
                std::string diff = compare(*h, r, 0);
                if (!diff.empty()) {
                    for (FlagExclusion const& e : kFlagsDiffer) {
                        if (e.applies(file, r) && compare(*h, r, e.sr_mask).empty()) {
                            ++result.excluded;
                            ++excluded_by_reason[e.what];
                            return true;
                        }
                    }
                }
                ++result.kept;
                m68k::State const& s = h->stopped ? h->snapshot : h->s;
                // Taken from the snapshot when the hook fired, so the planted branch is not
                // charged: 99992 left of 100000 means 8 cycles.
                int const cycles = static_cast<int>(kStartBudget) - s.budget;
                bool cycles_differ_by_design = false;
                for (CycleClass const& e : kCyclesDiffer)
                    cycles_differ_by_design = cycles_differ_by_design || e.applies(file, r);
                if (!cycles_differ_by_design) {
                    ++result.cycles_compared;
                    // Appending to diff makes a record with correct state but a wrong cycle count
                    // fail as well.
                    if (cycles != r.length) {
                        ++result.cycle_failures;
                        diff += " cycles=" + std::to_string(cycles) + "(want " +
                                std::to_string(r.length) + ")";
                    }
                }
                if (diff.empty()) {
                    ++result.passed;
                } else if (reported++ < 5) {
                    ADD_FAILURE() << file << ": " << r.name << ":" << diff;
                }
                return true;
            },
            &error);
        EXPECT_TRUE(ok) << error;
        total_kept += result.kept;
        std::printf("%-24s %3d/%3d passed, %3d excluded, cycles compared on %3d\n", file.c_str(),
                    result.passed, result.kept, result.excluded, result.cycles_compared);
        EXPECT_EQ(result.passed, result.kept) << file;
    }
    for (auto const& [what, count] : excluded_by_reason)
        std::printf("excluded (%s): %d\n", what.c_str(), count);
    // Keeps the test from succeeding when no record was actually checked, for example if every one
    // was excluded.
    EXPECT_GT(total_kept, 0);
}

}  // namespace
