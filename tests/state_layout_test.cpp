// The layout visitors over the component records: sizes and offsets in the
// block, round trips, flags, short blocks and value checks.
#include "runtime/state_layout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace savestate = quarvel::savestate;
using Bytes = std::vector<std::uint8_t>;
using quarvel::Sn76489;
using quarvel::Ym2612;

// The writer is given a bare pointer and no length, so the buffer has to be sized by
// serialized_size before the visit starts. The record is taken by non-const reference because the
// same visit also serves the reader, which stores into it.
template <typename R>
Bytes write(R& record) {
    Bytes out(savestate::serialized_size(record));
    savestate::Writer writer{out.data()};
    visit(writer, record);
    // The sizing walk and the writing walk must agree to the byte: a field counted but not
    // written, or the reverse, leaves the writer short of the end or past it.
    EXPECT_EQ(writer.at, out.data() + out.size());
    return out;
}

// True only for a block of exactly the record's length: one too short sets failed, and one too
// long leaves bytes over. The record is filled as the walk goes, so after a false result it may
// already hold some of the block's values.
template <typename R>
bool read(R& record, Bytes const& bytes) {
    savestate::Reader reader{bytes.data(), bytes.size()};
    visit(reader, record);
    return !reader.failed && reader.left == 0;
}

// Finds a member by its address during a walk, so the pointer must lead into this same record and
// not into a copy. A member the walk doesn't reach gives ~0, which matches none of the offsets
// expected in the tests.
template <typename R>
std::uint64_t offset_of(R& record, void const* member) {
    savestate::Locator locator;
    locator.targets = {member};
    visit(locator, record);
    // An array such as psg.volume must come back as a single range, whose offset is that of its
    // first element.
    EXPECT_EQ(locator.ranges.size(), 1u);
    return locator.ranges.empty() ? ~0ull : locator.ranges[0].offset;
}

// Every byte of the block filled with noise, then read in, so every field holds
// something other than its default; flags come back as 0 or 1.
template <typename R>
void scramble(R& record, unsigned seed) {
    Bytes bytes(savestate::serialized_size(record));
    // The standard fixes the output of mt19937 for a given seed, so a failure with one seed
    // repeats exactly.
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // A failed ASSERT leaves only this function, not the test that called it, so the caller goes
    // on with a record that may be partly filled.
    ASSERT_TRUE(read(record, bytes));
}

// These are packed block sizes, not sizeof. They build on one another: four operators of 32 bytes
// and 22 bytes of channel fields make 150, and six channels with 49 bytes of chip fields make 6 *
// 150 + 49 = 949. A changed operator size therefore moves the channel and chip sizes too.
TEST(StateLayout, RecordSizes) {
    Sn76489 psg;
    auto ym = std::make_unique<Ym2612>();
    z80::State z{};
    auto sh2 = std::make_unique<sh2::State>();
    EXPECT_EQ(savestate::serialized_size(psg), 43u);
    EXPECT_EQ(savestate::serialized_size(*ym), 949u);
    EXPECT_EQ(savestate::serialized_size(ym->ch[0]), 150u);
    EXPECT_EQ(savestate::serialized_size(ym->ch[0].ops[0]), 32u);
    EXPECT_EQ(savestate::serialized_size(z), 36u);
    EXPECT_EQ(savestate::serialized_size(*sh2), 100u);
    m68k::State cpu{};
    EXPECT_EQ(savestate::serialized_size(cpu), 94u);
    quarvel::MarsRegs regs;
    EXPECT_EQ(savestate::serialized_size(regs), 92u);
    quarvel::CpuSlice slice;
    EXPECT_EQ(savestate::serialized_size(slice), 13u);
    quarvel::PwmState pwm;
    EXPECT_EQ(savestate::serialized_size(pwm), 36u);
    auto chip = std::make_unique<quarvel::Sh2OnChip>();
    EXPECT_EQ(savestate::serialized_size(*chip), 4'238u);
}

// Offsets count from the first byte of the record itself. The on-chip entries are written as
// differences because their first numbers are positions in the block of a whole machine without
// its output frame, where the master's on-chip record starts at 945'146: 945'222 - 945'146 puts
// the second DMA channel's vcr at 76.
TEST(StateLayout, MemberOffsets) {
    Sn76489 psg;
    auto ym = std::make_unique<Ym2612>();
    z80::State z{};
    auto sh2 = std::make_unique<sh2::State>();
    m68k::State cpu{};
    quarvel::MarsRegs regs;
    quarvel::CpuSlice slice;
    quarvel::PwmState pwm;
    auto chip = std::make_unique<quarvel::Sh2OnChip>();
    struct Case {
        char const* name;
        std::uint64_t got;
        std::uint64_t want;
    };
    // The nested records give a check on the numbers: operator 1 starts one operator size in, at
    // 32, the channel's own fields follow four operators at 128, channel 5 starts at 5 * 150 =
    // 750, and the chip's own fields follow six channels at 900.
    Case const cases[] = {
        {"psg volume", offset_of(psg, &psg.volume), 6},
        {"psg latch", offset_of(psg, &psg.latch), 11},
        {"psg lfsr", offset_of(psg, &psg.lfsr), 35},
        {"psg last", offset_of(psg, &psg.last), 41},
        {"ym op 1 phase", offset_of(*ym, &ym->ch[0].ops[1].phase), 32},
        {"ym op 0 env", offset_of(*ym, &ym->ch[0].ops[0].env), 19},
        {"ym op 0 keyed", offset_of(*ym, &ym->ch[0].ops[0].keyed), 27},
        {"ym ch 0 fnum", offset_of(*ym, &ym->ch[0].fnum), 128},
        {"ym ch 0 left", offset_of(*ym, &ym->ch[0].left), 136},
        {"ym ch 0 mem", offset_of(*ym, &ym->ch[0].mem), 146},
        {"ym ch 5", offset_of(*ym, &ym->ch[5].ops[0].phase), 750},
        {"ym addr", offset_of(*ym, &ym->addr), 900},
        {"ym lfo count", offset_of(*ym, &ym->lfo_count), 915},
        {"ym timer a", offset_of(*ym, &ym->timer_a), 936},
        {"ym status", offset_of(*ym, &ym->status), 948},
        {"z80 ix", offset_of(z, &z.ix), 16},
        {"z80 pc", offset_of(z, &z.pc), 22},
        {"z80 cycles", offset_of(z, &z.cycles), 32},
        {"68000 pc", offset_of(cpu, &cpu.pc), 64},
        {"68000 s", offset_of(cpu, &cpu.s), 72},
        {"68000 budget", offset_of(cpu, &cpu.budget), 82},
        {"68000 spare", offset_of(cpu, &cpu.spare), 86},
        {"sh2 pc", offset_of(*sh2, &sh2->pc), 64},
        {"32x fifo count", offset_of(regs, &regs.fifo_count), 34},
        {"32x comm", offset_of(regs, &regs.comm), 48},
        {"32x irq pending", offset_of(regs, &regs.irq_pending), 78},
        {"32x fb select", offset_of(regs, &regs.fb_select), 91},
        {"slice budget", offset_of(slice, &slice.budget), 9},
        {"pwm count r", offset_of(pwm, &pwm.count_r), 20},
        {"pwm out r", offset_of(pwm, &pwm.out_r), 34},
        {"onchip dma 1 vcr", offset_of(*chip, &chip->dma[1].vcr), 945'222 - 945'146},
        {"onchip dmaor", offset_of(*chip, &chip->dmaor), 945'226 - 945'146},
        {"onchip frt prescale", offset_of(*chip, &chip->frt_prescale), 945'243 - 945'146},
        {"onchip wdt prescale", offset_of(*chip, &chip->wdt_prescale), 945'250 - 945'146},
        {"onchip bsc", offset_of(*chip, &chip->bsc), 945'256 - 945'146},
        {"onchip cache", offset_of(*chip, &chip->cache), 945'288 - 945'146},
        {"sh2 budget", offset_of(*sh2, &sh2->budget), 92},
        {"sh2 cpu", offset_of(*sh2, &sh2->cpu), 99},
    };
    for (Case const& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The program counter lies at 22, so 0x1234 puts 0x34 there and 0x12 after it. As a 32-bit value,
// -2 is 0xFFFFFFFE, which gives 0xFE at offset 32 and 0xFF in the top byte at 35.
TEST(StateLayout, ValuesAreLittleEndian) {
    z80::State z{};
    z.pc = 0x1234;
    z.cycles = -2;
    Bytes const bytes = write(z);
    EXPECT_EQ(bytes[22], 0x34);
    EXPECT_EQ(bytes[23], 0x12);
    EXPECT_EQ(bytes[32], 0xFE);
    EXPECT_EQ(bytes[35], 0xFF);
}

// The comparison starts from the block written after scrambling, not from the noise itself.
// Reading turns flag bytes into 0 or 1, so the noise would not come back unchanged, while a block
// that was written once must.
TEST(StateLayout, RoundTripsGiveTheSameBytes) {
    auto ym = std::make_unique<Ym2612>();
    scramble(*ym, 1);
    Bytes const first = write(*ym);
    auto other = std::make_unique<Ym2612>();
    ASSERT_TRUE(read(*other, first));
    EXPECT_EQ(write(*other), first);
    // Equal bytes alone would also result if reader and writer shared the same mix-up of fields,
    // so a nested member and a late one are compared by name as well.
    EXPECT_EQ(other->ch[3].ops[2].phase, ym->ch[3].ops[2].phase);
    EXPECT_EQ(other->timer_b_count, ym->timer_b_count);
    // Members outside the layout keep their own values.
    EXPECT_EQ(other->gain[0], 1.0f);

    Sn76489 psg;
    scramble(psg, 2);
    Sn76489 psg2;
    ASSERT_TRUE(read(psg2, write(psg)));
    EXPECT_EQ(write(psg2), write(psg));
    EXPECT_EQ(psg2.lfsr, psg.lfsr);
}

// Both test bytes have their lowest bit clear, so a reader that masked with 1 would see false, and
// one that copied the byte raw would not write back 1. The offsets come from the locator, which
// keeps the test valid if the fields move.
TEST(StateLayout, FlagsReadAnyNonZeroByteAsTrue) {
    auto ym = std::make_unique<Ym2612>();
    Bytes bytes = write(*ym);
    std::uint64_t const lfo_on = offset_of(*ym, &ym->lfo_on);
    std::uint64_t const left = offset_of(*ym, &ym->ch[2].left);
    bytes[lfo_on] = 0x02;
    bytes[left] = 0x80;
    ASSERT_TRUE(read(*ym, bytes));
    EXPECT_TRUE(ym->lfo_on);
    EXPECT_EQ(ym->ch[2].left, 1);
    Bytes const again = write(*ym);
    EXPECT_EQ(again[lfo_on], 0x01);
    EXPECT_EQ(again[left], 0x01);
}

// The z80 record takes 36 bytes, with ix at 16, iy at 18, sp at 20 and pc at 22. Cutting the block
// to 21 bytes leaves iy complete and sp with one byte of two. The visit is called directly, as
// read would fold the failure and the leftover count into one result.
TEST(StateLayout, AShortBlockStopsTheReader) {
    z80::State z{};
    z.pc = 0x4444;
    Bytes bytes(36, 0x11);
    bytes.resize(21);  // ends inside sp
    savestate::Reader reader{bytes.data(), bytes.size()};
    visit(reader, z);
    EXPECT_TRUE(reader.failed);
    EXPECT_EQ(z.a, 0x11);
    EXPECT_EQ(z.iy, 0x1111);
    EXPECT_EQ(z.pc, 0x4444);  // nothing copied after the failure
}

// A checker walks the record for its addresses but takes the values from the block. A rule names a
// member's address, its lowest and highest allowed value and the name used in the message, so the
// walk has to visit the very object the rules were made from.
TEST(StateLayout, TheCheckerRefusesValuesOutOfRange) {
    Sn76489 psg;
    Bytes good = write(psg);
    struct Case {
        char const* name;
        std::uint64_t offset;
        std::uint8_t byte;
        char const* error;  // empty when the block passes
    };
    // The latch is a four-byte value at 11 to 14, so 0x80 in byte 14 sets the sign bit and gives
    // -2147483648. The volumes are single bytes from 6 on, and the one at 9 shows that a rule on
    // the array's address covers its last element too.
    Case const cases[] = {
        {"latch 7", 11, 7, ""},
        {"latch 8", 11, 8, "the state's psg latch (8) is out of range"},
        {"negative latch", 14, 0x80, "the state's psg latch (-2147483648) is out of range"},
        {"volume 15", 9, 15, ""},
        {"volume 16 in the last channel", 9, 16, "the state's psg volume (16) is out of range"},
    };
    for (Case const& c : cases) {
        Bytes bytes = good;
        bytes[c.offset] = c.byte;
        savestate::Checker checker;
        checker.at = bytes.data();
        checker.left = bytes.size();
        checker.rules = {{&psg.latch, 0, 7, "psg latch"}, {&psg.volume, 0, 15, "psg volume"}};
        // The lookup is prepared from the rules, so this call comes after they are set and before
        // the walk begins.
        checker.prepare();
        visit(checker, psg);
        EXPECT_EQ(checker.error, c.error) << c.name;
        // Holds for the refused blocks too: the walk records the error and still goes on to the
        // end of the block.
        EXPECT_EQ(checker.left, 0u) << c.name;
    }
    // The checker reads the block only.
    EXPECT_EQ(write(psg), good);
}

// The rules are listed as c then a, against the order of the addresses, and b has none. This keeps
// the lookup from relying on rules and members arriving in the same order.
TEST(StateLayout, TheCheckerFindsRulesInAnyWalkOrder) {
    struct Three {
        std::int32_t a = 0;
        std::int32_t b = 0;
        std::int32_t c = 0;
    } t;
    // Six visits of four bytes each use up the 24 bytes, including the two visits to b: a value
    // without a rule is skipped, but it still has to be consumed or the later values would be read
    // from the wrong place.
    Bytes const bytes(6 * sizeof(std::int32_t), 0);
    savestate::Checker checker;
    checker.at = bytes.data();
    checker.left = bytes.size();
    checker.rules = {{&t.c, 0, 1, "c"}, {&t.a, 0, 1, "a"}};
    checker.prepare();
    // Backwards, then forwards, then a member twice: each lookup must give
    // the member's own rule or none.
    for (std::int32_t const* field : {&t.c, &t.b, &t.a, &t.a, &t.b, &t.c}) checker(*field);
    std::vector<void const*> seen;
    for (savestate::Checker::Seen const& s : checker.seen) seen.push_back(s.address);
    // The seen list gets an entry per ruled value in walk order, repeats included, and b is absent
    // from it.
    std::vector<void const*> const expected = {&t.c, &t.a, &t.a, &t.c};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(checker.error, "");
    EXPECT_EQ(checker.left, 0u);
}

// Walks the checker over a record's own bytes with one byte changed.
template <typename R>
std::string check(R& record, savestate::Rules const& rules, std::uint64_t offset, int byte,
                  savestate::Checker* out = nullptr) {
    Bytes bytes = write(record);
    // A negative byte means the block is left as written, and the offset is then ignored.
    if (byte >= 0) bytes[offset] = static_cast<std::uint8_t>(byte);
    savestate::Checker checker;
    checker.at = bytes.data();
    checker.left = bytes.size();
    checker.rules = rules;
    checker.prepare();
    visit(checker, record);
    // The copy lets a caller look through the seen list. Its read position belongs to the local
    // block, which is gone once this returns, so it must not be followed.
    if (out != nullptr) *out = checker;
    return checker.error;
}

// Looks at the rules from both sides: the record's present values must pass, and each rule's
// address must turn up among the values seen. Without the second half, a rule on a member outside
// the layout would never be applied and would go unnoticed.
template <typename R>
void expect_every_rule_reached(R& record, savestate::Rules const& rules, char const* name) {
    savestate::Checker checker;
    EXPECT_EQ(check(record, rules, 0, -1, &checker), "")
        << name << ": the record's own state is in range";
    for (savestate::Checker::Rule const& rule : rules) {
        bool found = false;
        for (savestate::Checker::Seen const& s : checker.seen)
            found = found || s.address == rule.address;
        EXPECT_TRUE(found) << name << ": the rule on " << rule.name
                           << " is on no serialized member";
    }
}

// The records are put into a reset or hand-set state first, since the helper checks their own
// values against the rules. The set members include values at the upper edge, such as an interrupt
// mask of 7 and a fifo count of 8, where one more is refused.
TEST(StateLayout, ComponentRulesAreAllReachedAndPassFreshChips) {
    Sn76489 psg;
    psg.reset();
    savestate::Rules psg_rules;
    savestate::add_rules(psg_rules, psg);
    expect_every_rule_reached(psg, psg_rules, "psg");

    auto ym = std::make_unique<Ym2612>();
    ym->reset();
    savestate::Rules ym_rules;
    savestate::add_rules(ym_rules, *ym);
    expect_every_rule_reached(*ym, ym_rules, "ym");

    z80::State z{};
    z80::reset(z);
    savestate::Rules z_rules;
    savestate::add_rules(z_rules, z, 59'736);
    expect_every_rule_reached(z, z_rules, "z80");

    auto sh2 = std::make_unique<sh2::State>();
    // The rules are built for cpu number 1, so the record has to carry 1 to pass its own check.
    sh2->cpu = 1;
    savestate::Rules sh2_rules;
    savestate::add_rules(sh2_rules, *sh2, 1, 384'017);
    expect_every_rule_reached(*sh2, sh2_rules, "sh2");

    m68k::State cpu{};
    cpu.s = 1;
    cpu.mask = 7;
    savestate::Rules cpu_rules;
    savestate::add_rules(cpu_rules, cpu, 128'006);
    expect_every_rule_reached(cpu, cpu_rules, "68000");

    quarvel::MarsRegs regs;
    regs.fifo_count = 8;
    regs.fifo_head = 7;
    savestate::Rules regs_rules;
    savestate::add_rules(regs_rules, regs);
    expect_every_rule_reached(regs, regs_rules, "32x registers");

    quarvel::PwmState pwm;
    quarvel::pwm_reset(pwm);
    savestate::Rules pwm_rules;
    savestate::add_rules(pwm_rules, pwm);
    expect_every_rule_reached(pwm, pwm_rules, "pwm");

    auto chip = std::make_unique<quarvel::Sh2OnChip>();
    quarvel::sh2_onchip_reset(*chip);
    savestate::Rules chip_rules;
    savestate::add_rules(chip_rules, *chip);
    expect_every_rule_reached(*chip, chip_rules, "sh2 on-chip");
}

// The rules hold the addresses of these particular records, so the records must outlive the table
// and be the ones passed to check. The lambdas capture them by reference, which is sound because
// they run before the test returns.
TEST(StateLayout, ComponentRulesRefuseWhatTheChipsNeverHold) {
    auto ym = std::make_unique<Ym2612>();
    ym->reset();
    savestate::Rules ym_rules;
    savestate::add_rules(ym_rules, *ym);
    Sn76489 psg;
    savestate::Rules psg_rules;
    savestate::add_rules(psg_rules, psg);
    z80::State z{};
    savestate::Rules z_rules;
    savestate::add_rules(z_rules, z, 59'736);
    auto sh2 = std::make_unique<sh2::State>();
    savestate::Rules sh2_rules;
    savestate::add_rules(sh2_rules, *sh2, 0, 384'017);
    m68k::State cpu{};
    savestate::Rules cpu_rules;
    savestate::add_rules(cpu_rules, cpu, 128'006);
    quarvel::MarsRegs regs;
    savestate::Rules regs_rules;
    savestate::add_rules(regs_rules, regs);
    quarvel::PwmState pwm;
    savestate::Rules pwm_rules;
    savestate::add_rules(pwm_rules, pwm);
    auto chip = std::make_unique<quarvel::Sh2OnChip>();
    savestate::Rules chip_rules;
    savestate::add_rules(chip_rules, *chip);

    struct Case {
        char const* name;
        // The records have different types, so each case wraps its own instance of check behind
        // one signature.
        std::function<std::string()> run;
        char const* error;
    };
    // Multi-byte fields are changed through a single byte, and the rest keeps the record's value.
    // Byte 22 is the top of the envelope at 19; with 0xFF there and the 1023 left by reset, the
    // result is -16777216 + 1023 = -16776193. The key scale offset 5 * 150 + 3 * 32 + 11 = 857
    // picks the last operator of the last channel. The DMA offset 40 + 20 + 11 is the top byte of
    // the second channel's count, so 1 there means 1 << 24.
    Case const cases[] = {
        {"key scale 4", [&] { return check(*ym, ym_rules, 5 * 150 + 3 * 32 + 11, 4); },
         "the state's ym key scale (4) is out of range"},
        {"key scale 3", [&] { return check(*ym, ym_rules, 11, 3); }, ""},
        {"block 8", [&] { return check(*ym, ym_rules, 130, 8); },
         "the state's ym block (8) is out of range"},
        {"feedback 8", [&] { return check(*ym, ym_rules, 133, 8); },
         "the state's ym feedback (8) is out of range"},
        {"negative envelope", [&] { return check(*ym, ym_rules, 22, 0xFF); },
         "the state's ym envelope (-16776193) is out of range"},
        {"attack rate 32", [&] { return check(*ym, ym_rules, 12, 32); },
         "the state's ym attack rate (32) is out of range"},
        {"timer a 1024", [&] { return check(*ym, ym_rules, 937, 4); },
         "the state's ym timer a (1024) is out of range"},
        {"lfo count 108", [&] { return check(*ym, ym_rules, 915, 108); },
         "the state's ym lfo count (108) is out of range"},
        {"channel 3 block 9", [&] { return check(*ym, ym_rules, 910, 9); },
         "the state's ym channel 3 block (9) is out of range"},
        {"psg remainder 16", [&] { return check(psg, psg_rules, 37, 16); },
         "the state's psg clock remainder (16) is out of range"},
        {"psg period 1024", [&] { return check(psg, psg_rules, 5, 4); },
         "the state's psg tone period (1024) is out of range"},
        {"z80 mode 3", [&] { return check(z, z_rules, 28, 3); },
         "the state's z80 interrupt mode (3) is out of range"},
        {"z80 balance", [&] { return check(z, z_rules, 34, 1); },
         "the state's z80 cycle balance (65536) is out of range"},
        {"68000 supervisor bit 2", [&] { return check(cpu, cpu_rules, 72, 2); },
         "the state's 68000 status bit (2) is out of range"},
        {"68000 mask 8", [&] { return check(cpu, cpu_rules, 74, 8); },
         "the state's 68000 interrupt mask (8) is out of range"},
        {"68000 level 8", [&] { return check(cpu, cpu_rules, 81, 8); },
         "the state's 68000 interrupt level (8) is out of range"},
        {"68000 budget", [&] { return check(cpu, cpu_rules, 84, 2); },
         "the state's 68000 budget (131072) is out of range"},
        {"32x fifo count 9", [&] { return check(regs, regs_rules, 34, 9); },
         "the state's 32x fifo count (9) is out of range"},
        {"32x negative fifo head", [&] { return check(regs, regs_rules, 41, 0xFF); },
         "the state's 32x fifo head (-16777216) is out of range"},
        {"32x frame buffer 2", [&] { return check(regs, regs_rules, 91, 2); },
         "the state's 32x frame buffer selected (2) is out of range"},
        {"pwm fifo count 4", [&] { return check(pwm, pwm_rules, 16, 4); },
         "the state's pwm left fifo count (4) is out of range"},
        {"pwm negative fifo count", [&] { return check(pwm, pwm_rules, 23, 0x80); },
         "the state's pwm right fifo count (-2147483648) is out of range"},
        {"pwm clock", [&] { return check(pwm, pwm_rules, 30, 1); },
         "the state's pwm clock (65536) is out of range"},
        {"dma count of 25 bits", [&] { return check(*chip, chip_rules, 40 + 20 + 11, 1); },
         "the state's sh2 dma transfer count (16777216) is out of range"},
        {"timer prescaler 128", [&] { return check(*chip, chip_rules, 97, 128); },
         "the state's sh2 timer prescaler (128) is out of range"},
        {"sh2 level 16", [&] { return check(*sh2, sh2_rules, 97, 16); },
         "the state's sh2 interrupt level (16) is out of range"},
        {"sh2 cpu 1 as the master", [&] { return check(*sh2, sh2_rules, 99, 1); },
         "the state's sh2 cpu number (1) is out of range"},
        {"sh2 budget", [&] { return check(*sh2, sh2_rules, 95, 0x80); },
         "the state's sh2 budget (-2147483648) is out of range"},
    };
    for (Case const& c : cases) EXPECT_EQ(c.run(), c.error) << c.name;
}

// The machine's own fields, before the video chip and after the sound chips.
struct Front {
    quarvel::Machine& m;
    std::uint32_t flags;
};
// Lets part of a machine pass for a record in write, read, offset_of and check. Those templates
// are defined above this overload and find it by argument-dependent lookup, so it has to stay in
// the same namespace as Front.
template <typename V>
void visit(V& v, Front& f) {
    savestate::visit_front(v, f.m, f.flags);
}
struct Back {
    quarvel::Machine& m;
};
template <typename V>
void visit(V& v, Back& b) {
    savestate::visit_back(v, b.m);
}

// The front and back are measured on their own, so the back's positions are whole-block positions
// less 954'944, where it begins. Its 167 bytes run from there to the end of the block at 955'111.
TEST(StateLayout, MachineFrontAndBack) {
    auto m = std::make_unique<quarvel::Machine>();
    Front plain{*m, 0};
    Front framed{*m, 1};
    Back back{*m};
    EXPECT_EQ(savestate::serialized_size(plain), 616'541u);
    EXPECT_EQ(savestate::serialized_size(framed), 616'541u + 552'960u);
    EXPECT_EQ(savestate::serialized_size(back), 955'111u - 954'944u);

    struct Case {
        char const* name;
        std::uint64_t got;
        std::uint64_t want;
    };
    // The output frame is inserted at 16. Fields before it, such as the bottom margin at 12, don't
    // move, while those after it shift by 552'960 when flag bit 0 is set.
    Case const cases[] = {
        {"margin bottom", offset_of(plain, &m->margin_bottom), 12},
        {"output frame", offset_of(framed, &m->frame_rgba), 16},
        {"wide", offset_of(plain, &m->wide), 16},
        {"wide with the frame", offset_of(framed, &m->wide), 16 + 552'960},
        {"wide scene state", offset_of(plain, &m->wide_scene_state), 27},
        {"special flag 1", offset_of(plain, &m->special_flags[1]), 61},
        {"ring colours", offset_of(plain, &m->ring_colours), 62},
        {"hook armed", offset_of(plain, &m->hook_armed), 2'122},
        {"stage partner", offset_of(plain, &m->stage_request.partner), 2'131},
        {"second player", offset_of(plain, &m->stage_request.second_player), 2'133},
        {"forms timer", offset_of(plain, &m->forms_timer), 2'139},
        {"wide frame buffers", offset_of(plain, &m->wide_fb), 2'141},
        {"work ram", offset_of(plain, &m->work_ram), 264'285},
        {"sdram", offset_of(plain, &m->sdram), 329'821},
        {"z80 ram", offset_of(plain, &m->z80_ram), 591'965},
        {"sh2 idle", offset_of(plain, &m->sh2_idle), 600'157},
        {"sh2 idle with the frame", offset_of(framed, &m->sh2_idle), 600'157 + 552'960},
        {"audio samples", offset_of(back, &m->audio_samples), 954'952 - 954'944},
        {"dc in", offset_of(back, &m->dc_in), 954'964 - 954'944},
        {"dc out", offset_of(back, &m->dc_out), 954'972 - 954'944},
        {"sram ctrl", offset_of(back, &m->sram_ctrl), 954'986 - 954'944},
        {"mclk", offset_of(back, &m->mclk), 955'011 - 954'944},
        {"line", offset_of(back, &m->line), 955'051 - 954'944},
        {"frame", offset_of(back, &m->frame), 955'063 - 954'944},
        {"mars running", offset_of(back, &m->mars_running), 955'071 - 954'944},
        {"slave slice budget", offset_of(back, &m->sh2_slice[1].budget), 955'107 - 954'944},
    };
    for (Case const& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(StateLayout, MachineRoundTripAndBounds) {
    auto m = std::make_unique<quarvel::Machine>();
    m->out_width = 480;
    m->margin = 80;
    m->line = 261;
    m->frame = 12345;
    m->dc_in[1] = 0.5f;
    m->work_ram[0x1234] = 0x56;
    m->frame_rgba[100] = 0xFF112233;
    Front framed{*m, 1};
    Back back{*m};
    Bytes const front_bytes = write(framed);
    Bytes const back_bytes = write(back);

    auto other = std::make_unique<quarvel::Machine>();
    Front other_front{*other, 1};
    Back other_back{*other};
    ASSERT_TRUE(read(other_front, front_bytes));
    ASSERT_TRUE(read(other_back, back_bytes));
    EXPECT_EQ(other->frame, 12345u);
    EXPECT_EQ(other->dc_in[1], 0.5f);
    EXPECT_EQ(other->work_ram[0x1234], 0x56);
    EXPECT_EQ(other->frame_rgba[100], 0xFF112233u);
    EXPECT_EQ(write(other_front), front_bytes);
    EXPECT_EQ(write(other_back), back_bytes);

    savestate::Rules rules;
    savestate::add_rules(rules, *m);
    struct Case {
        char const* name;
        bool in_back;
        std::uint64_t offset;
        int byte;
        char const* error;
    };
    Case const cases[] = {
        {"as saved", false, 0, -1, ""},
        {"output width 736", false, 1, 2, "the state's output width (736) is out of range"},
        {"output height 241", false, 4, 241, "the state's output height (241) is out of range"},
        {"margin 81", false, 8, 81, "the state's output margin (81) is out of range"},
        {"bottom margin 17", false, 12, 17,
         "the state's output bottom margin (17) is out of range"},
        {"line 262", true, 955'051 - 954'944, 6, "the state's line (262) is out of range"},
        {"psg remainder 15", true, 954'960 - 954'944, 15,
         "the state's psg clock division remainder (15) is out of range"},
    };
    // One rule list covers the machine, though a walk visits only its front or its back. Rules for
    // the other part simply find no value.
    for (Case const& c : cases) {
        std::string const error = c.in_back ? check(back, rules, c.offset, c.byte)
                                            : check(framed, rules, c.offset, c.byte);
        EXPECT_EQ(error, c.error) << c.name;
    }
}

}  // namespace

// Every machine member is either saved or on the list of those left out,
// never both, so a new one cannot slip past the state unnoticed.
TEST(StateLayout, EveryMachineMemberIsSavedOrLeftOutOnPurpose) {
    auto m = std::make_unique<quarvel::Machine>();
    // The result is -1 when there is no gap, and otherwise tells where the first one lies.
    EXPECT_EQ(savestate::machine_member_gap(*m), -1);
    // Without the left-out list the first gap is the controller inputs at
    // the very start of the record.
    EXPECT_EQ(savestate::machine_member_gap(*m, false), 0);
}
