// Translated functions hold the 68000 registers and the budget in host
// locals; every bus callback, hook, exception and interrupt must still find
// the State exact, and whatever a callback changes must be seen afterwards.
// Each fixture runs through the translated-code executor and through the
// interpreter from one start state at many budgets, with callbacks that read
// and change the State; every callback logs the registers and the budget it
// sees, and the logs, the State and work RAM must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "recomp_m68k.h"
#include "runtime/gcc_pragma.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "tests/support/guest.h"

namespace {

// What a callback or the hook saw: the registers, flags and budget of the State.
struct Seen {
    char kind;  // 'b' 'w' reads, 'B' 'W' writes, 'h' the hook, 'i' an interrupt taken
    std::uint32_t address;
    std::uint32_t value;
    std::int32_t budget;
    std::uint32_t d[8];
    std::uint32_t a[8];
    std::uint32_t sr;
    bool operator==(Seen const&) const = default;
};

// 0xA10000 is the guest's port whose writes are only logged (as every access is).
constexpr std::uint32_t kBudgetPort = 0xA10002;    // reads give the budget the callback sees
constexpr std::uint32_t kStall = 0xA10010;         // a write costs 40 cycles more, as a DMA does
constexpr std::uint32_t kAssert = 0xA10020;        // a write asserts the interrupt level written
constexpr std::uint32_t kBankRegister = 0xA130F1;  // selects the bank of 0x900000-0x9FFFFF
constexpr std::uint32_t kHookPc = 0x1304;

// Pages 0x00-0x0F hold the fixture, 0xFF work RAM and 0x90-0x9F the selected
// one of two banks; every other address goes to the callbacks.
struct Trial {
    std::vector<std::uint8_t> low = std::vector<std::uint8_t>(0x100000, 0);
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint8_t> banks[2] = {std::vector<std::uint8_t>(0x100000, 0),
                                          std::vector<std::uint8_t>(0x100000, 0)};
    std::vector<Seen> log;
    m68k::State s{};

    void note(char kind, std::uint32_t address, std::uint32_t value) {
        Seen seen{kind, address, value, s.budget, {}, {}, m68k::get_sr(&s)};
        std::memcpy(seen.d, s.d, sizeof seen.d);
        std::memcpy(seen.a, s.a, sizeof seen.a);
        log.push_back(seen);
    }
    void map_bank(std::uint32_t bank) {
        for (std::uint32_t k = 0; k < 16; ++k)
            s.read_pages[0x90 + k] = banks[bank].data() + k * 0x10000;
    }
    std::uint32_t read(char kind, std::uint32_t address) {
        std::uint32_t const value = address == kBudgetPort ? static_cast<std::uint32_t>(s.budget)
                                                           : address * 2654435761u >> 9;
        note(kind, address, value);
        return kind == 'b' ? value & 0xFF : value & 0xFFFF;
    }
    void write(char kind, std::uint32_t address, std::uint32_t value) {
        note(kind, address, value);
        if (address == kStall) s.budget -= 40;
        if (address == kAssert) s.irq_level = static_cast<std::uint8_t>(value & 7);
        if (address == kBankRegister) map_bank(value & 1);
    }
};

constexpr std::uint32_t kHookPcs[] = {kHookPc};

struct Case {
    char const* name;
    std::uint32_t start;
    std::uint8_t mask;
    std::uint8_t irq_level;
    bool skips = false;  // a polling loop is fast-forwarded on some budget
};

// The routine whose BSRs go into code that starts no region: all of it is
// translated, so the interpreter never runs there. Its budgets run out at the
// callee's start, at the loop head inside it and at the return after it.
constexpr std::uint32_t kHeldCall = 0x1A00;
constexpr std::uint32_t kHeldCallEnd = 0x1B00;
constexpr std::uint32_t kHeldStops[] = {0x1A10, 0x1A12, 0x1A04};

constexpr Case kCases[] = {
    {"a callback reads the budget mid-block", 0x1000, 3, 0},
    {"a callback lowers the budget (a DMA stall) in a loop", 0x1100, 3, 0},
    {"a callback raises the interrupt level mid-block", 0x1200, 3, 0},
    {"the hook changes a register the function holds", 0x1300, 3, 0},
    {"an exception between two register writes", 0x1400, 3, 0},
    {"a write to the interrupt mask makes an interrupt deliverable", 0x1500, 7, 4},
    {"a bank-register write, then a read of the banked window", 0x1600, 3, 0},
    {"a branch to an odd address runs the words that hold it", 0x1700, 3, 0},
    {"BSRs into code that starts no region stop at its start, inside it and at the return",
     kHeldCall, 3, 0},
    {"a polling loop through (d8,An,Xn) on work RAM ends with the budget of every pass run", 0x1B00,
     3, 0, true},
};

void prepare(Trial& t, Case const& c) {
    auto const image = quarvel::testing::guest_program("translate_exact");
    std::copy(image.begin(), image.end(), t.low.begin());
    std::fill(t.work.begin(), t.work.end(), 0);
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (std::uint32_t i = 0; i < 0x10; ++i)
            t.banks[bank][i] = static_cast<std::uint8_t>(0x10 * bank + i + 1);
    }
    t.log.clear();
    t.s = m68k::State{};
    for (int i = 0; i < 16; ++i) {
        t.s.read_pages[i] = t.low.data() + i * 0x10000;
        t.s.write_pages[i] = t.low.data() + i * 0x10000;
    }
    t.s.read_pages[0xFF] = t.work.data();
    t.s.write_pages[0xFF] = t.work.data();
    t.map_bank(0);
    t.s.bus = &t;
    t.s.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
        return static_cast<std::uint8_t>(static_cast<Trial*>(b)->read('b', a));
    };
    t.s.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
        return static_cast<std::uint16_t>(static_cast<Trial*>(b)->read('w', a));
    };
    t.s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
        static_cast<Trial*>(b)->write('B', a, v);
    };
    t.s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
        static_cast<Trial*>(b)->write('W', a, v);
    };
    t.s.hook = [](m68k::State* s, std::uint32_t pc) {
        auto* trial = static_cast<Trial*>(s->bus);
        trial->note('h', pc, 0);
        s->d[3] += 3;
    };
    t.s.hook_pcs = kHookPcs;
    t.s.hook_count = 1;
    t.s.irq_ctx = &t;
    t.s.irq_ack = [](void* context, int level) {
        auto* trial = static_cast<Trial*>(context);
        trial->note('i', static_cast<std::uint32_t>(level), 0);
        trial->s.irq_level = 0;
    };
    t.s.s = 1;
    t.s.mask = c.mask;
    t.s.irq_level = c.irq_level;
    t.s.a[7] = 0x00FFFE00;
    t.s.other_sp = 0x00FFFC00;
    // Every routine returns into a loop that spends the rest of the budget.
    t.work[0xFE00] = 0;
    t.work[0xFE01] = 0;
    t.work[0xFE02] = 0x19;
    t.work[0xFE03] = 0x00;
    for (int i = 0; i < 8; ++i) t.s.d[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
    t.s.d[6] = 0;  // the divisor of the exception case
    t.s.pc = c.start;
}

template <typename Exec>
void slice(Trial& t, std::int32_t budget, Exec exec) {
    t.s.budget = budget;
    while (t.s.budget > 0) {
        if (!m68k::take_interrupt(&t.s) && t.s.stopped != 0) {
            t.s.budget = 0;
            break;
        }
        exec(&t.s);
    }
}

// The first field in which two runs differ, or empty.
std::string difference(Trial const& x, Trial const& y) {
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 8; ++i) {
        if (x.s.d[i] != y.s.d[i]) return "d" + std::to_string(i);
        if (x.s.a[i] != y.s.a[i]) return "a" + std::to_string(i);
    }
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    if (x.s.pc != y.s.pc) return "pc";
    if (x.s.other_sp != y.s.other_sp) return "other_sp";
    if (m68k::get_sr(&x.s) != m68k::get_sr(&y.s)) return "sr";
    if (x.s.irq_level != y.s.irq_level) return "irq_level";
    if (x.s.budget != y.s.budget) return "budget";
    if (x.work != y.work) return "work ram";
    if (x.log.size() != y.log.size()) return "number of callbacks";
    for (std::size_t i = 0; i < x.log.size(); ++i) {
        if (!(x.log[i] == y.log[i]))
            return "callback " + std::to_string(i) + " (" + x.log[i].kind + " " +
                   std::to_string(x.log[i].address) + ")";
    }
    return {};
}

TEST(TranslateExact, CallbacksHooksAndExceptionsSeeTheStateTheInterpreterShows) {
    quarvel::Rom rom;
    quarvel::RecompTables const tables = xlate_exact::m68k_tables();
    rom.sha1 = tables.rom_sha1;
    quarvel::DispatchTarget target;
    target.rom = &rom;
    auto const plan = quarvel::recomp_install_tables(target, true, tables);
    ASSERT_TRUE(plan.result.native) << plan.result.text;

    Trial interp;
    Trial native;
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        std::size_t most_callbacks = 0;
        std::uint64_t const skipped = recomp::g_idle_skipped[0];
        std::set<std::uint32_t> stops;  // where the translated runs' budgets ran out
        for (std::int32_t budget = 1; budget <= 420; budget += 3) {
            prepare(interp, c);
            prepare(native, c);
            slice(interp, budget, m68k::interp_block);
            slice(native, budget, recomp::m68k_exec);
            std::string const diff = difference(interp, native);
            ASSERT_TRUE(diff.empty()) << "budget " << budget << ": first difference in " << diff;
            most_callbacks = std::max(most_callbacks, interp.log.size());
            stops.insert(native.s.pc);
        }
        if (c.start == kHeldCall) {
            for (std::uint32_t pc : kHeldStops) EXPECT_EQ(stops.count(pc), 1u) << std::hex << pc;
        }
        EXPECT_GE(most_callbacks, 2u) << "the case reaches its callbacks";
        EXPECT_EQ(recomp::g_idle_skipped[0] > skipped, c.skips) << "cycles skipped";
    }
    EXPECT_GT(quarvel::recomp_stats().m68k_native, 0u);
    for (auto const& [pc, count] : quarvel::recomp_fallback_counts()) {
        EXPECT_FALSE(pc >= kHeldCall && pc < kHeldCallEnd)
            << "interpreted " << count << " times at " << std::hex << pc << ", in held code";
        for (auto const& range : tables.rom_code) {
            EXPECT_FALSE(pc >= range.rom_offset && pc < range.rom_offset + range.length)
                << "interpreted " << count << " times at " << std::hex << pc
                << ", inside translated code";
        }
    }
}

}  // namespace
