// The game's object-list walker and object kind table, assembled at their own
// addresses and translated: the entries the generator finds, and walks run
// through the translated code and through the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "recomp_m68k.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "tests/support/guest.h"

namespace {

constexpr std::uint32_t kWalker = 0x8AAB82;
constexpr std::uint32_t kCaller = 0x880100;  // the walker's return address
constexpr std::uint32_t kStack = 0xFFFF00;

// The variant routines that call two routines and return: their starts.
constexpr std::uint32_t kTwoCallVariants[] = {
    0x8AA912, 0x8AA92E, 0x8AA94A, 0x8AA966, 0x8AA98E, 0x8AA99C, 0x8AA9AA,
    0x8AA9B8, 0x8AA9C6, 0x8AA9E4, 0x8AAA0E, 0x8AAA46, 0x8AAA8C, 0x8AAAC4,
    0x8AAAF2, 0x8AAB00, 0x8AAB0E, 0x8AAB2A, 0x8AAB46, 0x8AAB62,
};

// The entry keys of every translated function, by function start.
std::map<std::uint32_t, std::set<std::uint32_t>> computed_entries() {
    std::map<recomp::M68kFn, std::set<std::uint32_t>> by_fn;
    for (auto const& e : xlate_listings::m68k_tables().m68k_entries) by_fn[e.fn].insert(e.key);
    std::set<std::uint32_t> starts = {
        0x8A9CF2, 0x8A9D16, 0x8A9D2C, 0x8A9D56, 0x8A9E9E, 0x8A9EB4, 0x8A9F04, 0x8A9F3A,
        0x8A9F58, 0x8A9F7C, 0x8A9FC4, 0x8AA03E, 0x8AA064, 0x8AA2B0, 0x8AA2CC, 0x8AA2F6,
        0x8AA442, 0x8AA458, 0x8AA982, 0x8AA98C, 0x8AAAEE, 0x8AAB80, 0x8AAB82, 0x8AAB9C,
        0x8AABA0, 0x8AABA4, 0x8AABA8, 0x8AABB0, 0x8AABB8, 0x8AABBC, 0x8AABC0, 0x8AABC4,
        0x8AABD4, 0x8AABD8, 0x8AABDC, 0x8AABF0, 0x8AABF4, 0x8AABF8};
    starts.insert(std::begin(kTwoCallVariants), std::end(kTwoCallVariants));
    std::map<std::uint32_t, std::set<std::uint32_t>> out;
    for (auto const& [fn, keys] : by_fn) {
        // A function's start is the entry that is a region start of the build.
        for (std::uint32_t start : starts)
            if (keys.count(start) != 0) out[start] = keys;
    }
    return out;
}

TEST(TranslateListings, EntriesAreTheListedOnes) {
    std::map<std::uint32_t, std::set<std::uint32_t>> expected = {
        // The dispatch's second PC 0x8A9CF6 follows a plain four-byte
        // instruction and is no stop point; the clearing tail 0x8A9ED2 that
        // the wait reaches by its branches is bound to it, the lower start.
        {0x8A9CF2, {0x8A9CF2}},
        {0x8A9D16, {0x8A9D16, 0x8A9D1C}},
        {0x8A9D2C, {0x8A9D2C, 0x8A9D34}},
        {0x8A9D56,
         {0x8A9D56, 0x8A9D60, 0x8A9D64, 0x8A9D68, 0x8A9D72, 0x8A9D7C, 0x8A9D80, 0x8A9D88, 0x8A9D94,
          0x8A9E58, 0x8A9E5E, 0x8A9E64, 0x8A9ED2}},
        {0x8A9E9E, {0x8A9E9E}},
        {0x8A9EB4, {0x8A9EB4, 0x8A9EBC, 0x8A9EC2, 0x8A9ECC}},
        {0x8A9F04, {0x8A9F04, 0x8B4B36, 0x8B4B48, 0x8B4B52, 0x8B4B58, 0x8B4B5C}},
        {0x8A9F3A, {0x8A9F3A, 0x8A9F3C, 0x8A9F62}},
        {0x8A9F58, {0x8A9F58, 0x8A9F5E}},  // its copy of 0x8A9F62 is bound to 0x8A9F3A
        {0x8A9F7C, {0x8A9F7C, 0x8A9F9C, 0x8A9FA8, 0x8A9FB0, 0x8A9FB2, 0x8A9FC2}},
        {0x8A9FC4, {0x8A9FC4, 0x8A9FD8, 0x8A9FE2, 0x8A9FEA, 0x8A9FEE}},
        {0x8AA03E, {0x8AA03E, 0x8AA04A, 0x8AA04C, 0x8AA062}},
        {0x8AA064, {0x8AA064}},
        {0x8AA2B0, {0x8AA2B0}},
        {0x8AA2CC, {0x8AA2CC, 0x8AA2D2}},
        {0x8AA2F6, {0x8AA2F6}},
        {0x8AA442, {0x8AA442, 0x8AA44A, 0x8AA44C, 0x8AA456}},
        {0x8AA458, {0x8AA458, 0x8AA45E, 0x8AA48E}},
        {0x8AA982, {0x8AA982, 0x8AA988}},
        {0x8AA98C, {0x8AA98C}},
        {0x8AAAEE, {0x8AAAEE}},
        {0x8AAB80, {0x8AAB80}},
        {0x8AAB82, {0x8AAB82, 0x8AAB86, 0x8AAB8C, 0x8AAB8E, 0x8AAB9A}},
        {0x8AAB9C, {0x8AAB9C, 0x8AAC1A}},
        {0x8AABA0, {0x8AABA0, 0x8B1044}},
        {0x8AABA4, {0x8AABA4, 0x8AAC18}},
        {0x8AABA8, {0x8AABA8}},
        {0x8AABB0, {0x8AABB0, 0x8AAC0C, 0x8B1D5E}},
        {0x8AABB8, {0x8AABB8, 0x8AB222}},
        {0x8AABBC, {0x8AABBC, 0x8ABCEA}},
        {0x8AABC0, {0x8AABC0, 0x8ABD7E, 0x8ABD84}},
        {0x8AABC4, {0x8AABC4, 0x8AB05A}},
        {0x8AABD4, {0x8AABD4, 0x8AAC12, 0x8BCB82}},
        {0x8AABD8, {0x8AABD8}},  // its slot's target is bound to 0x8AABC4
        {0x8AABDC, {0x8AABDC}},
        {0x8AABF0, {0x8AABF0, 0x8AC1B4}},
        {0x8AABF4, {0x8AABF4, 0x8ACBF6}},
        {0x8AABF8, {0x8AABF8, 0x8AF55C}},
    };
    // Each of these: its start (first call), start + 6 (second call), start + 12 (RTS).
    for (std::uint32_t start : kTwoCallVariants) expected[start] = {start, start + 6, start + 12};
    EXPECT_EQ(computed_entries(), expected);
    EXPECT_EQ(xlate_listings::m68k_tables().m68k_entries.size(),
              1u + 2 + 2 + 13 + 1 + 4 + 6 + 3 + 2 + 6 + 5 + 4 + 1 + 1 + 2 + 1 + 10 + 4 + 3 + 2 + 3 +
                  20 * 3 + 2 + 3 + 2 + 2 + 3 + 2 + 3 + 1 + 1 + 2 + 2 + 2);
}

struct Walk {
    std::vector<std::uint8_t> rom;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
    m68k::State s{};

    Walk() {
        auto const image = quarvel::testing::guest_program("translate_listings");
        rom.assign(0x40000, 0);
        std::copy(image.begin(), image.end(), rom.begin());
        bind();
        s.read8 = [](void*, std::uint32_t) -> std::uint8_t { return 0; };
        s.read16 = [](void*, std::uint32_t) -> std::uint16_t { return 0; };
        s.write8 = [](void*, std::uint32_t, std::uint32_t) {};
        s.write16 = [](void*, std::uint32_t, std::uint32_t) {};
        s.s = 1;
        s.mask = 7;
        s.a[7] = kStack - 4;
        set_word(kStack - 4, kCaller >> 16);
        set_word(kStack - 2, kCaller & 0xFFFF);
        s.pc = kWalker;
    }
    // A copy runs on its own memory.
    Walk(Walk const& other) : rom(other.rom), ram(other.ram), s(other.s) { bind(); }
    Walk& operator=(Walk const&) = delete;
    void bind() {
        for (int i = 0; i < 4; ++i) s.read_pages[0x88 + i] = rom.data() + i * 0x10000;
        s.read_pages[0xFF] = ram.data();
        s.write_pages[0xFF] = ram.data();
    }
    void set_word(std::uint32_t address, std::uint32_t value) {
        ram[address & 0xFFFF] = static_cast<std::uint8_t>(value >> 8);
        ram[(address + 1) & 0xFFFF] = static_cast<std::uint8_t>(value);
    }
    // A record at `address` (0x8000-0xFFFF) of `kind`, followed by `next`.
    void record(std::uint32_t address, std::uint32_t next, std::uint8_t kind,
                std::uint32_t selector = 0) {
        set_word(address, next);
        ram[(address + 6) & 0xFFFF] = kind;
        set_word(address + 0x24, selector);
    }
};

// Runs slices of `slice` cycles until the PC reaches `stop`; a slice of 0
// runs on the budget already set.
template <typename Exec>
void walk_to(Walk& r, std::int32_t slice, std::uint32_t stop, Exec exec) {
    for (int slices = 0; slices < 1000 && r.s.pc != stop; ++slices) {
        r.s.budget += slice;
        while (r.s.budget > 0 && r.s.pc != stop) exec(&r.s);
    }
}

class TranslateListingsRun : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::g_depth = 0;
        target_.rom = &rom_;
        rom_.sha1 = xlate_listings::m68k_tables().rom_sha1;
        rom_.image.assign(0x400000, 0xFF);
        auto const image = quarvel::testing::guest_program("translate_listings");
        std::copy(image.begin(), image.end(), rom_.image.begin());
        rom_.length = image.size();
        auto const plan =
            quarvel::recomp_install_tables(target_, true, xlate_listings::m68k_tables());
        ASSERT_TRUE(plan.result.native) << plan.result.text;
    }
    quarvel::Rom rom_;
    quarvel::DispatchTarget target_;
};

void expect_same(Walk const& a, Walk const& b) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.s.d[i], b.s.d[i]) << "d" << i;
        EXPECT_EQ(a.s.a[i], b.s.a[i]) << "a" << i;
    }
    EXPECT_EQ(a.s.pc, b.s.pc);
    EXPECT_EQ(m68k::get_sr(&a.s), m68k::get_sr(&b.s));
    EXPECT_EQ(a.s.budget, b.s.budget);
    EXPECT_TRUE(a.ram == b.ram);
}

TEST_F(TranslateListingsRun, EmptyListReturnsAtOnce) {
    Walk native;
    native.s.d[0] = 0x12345678;
    native.s.budget = 100;
    EXPECT_EQ(xlate_listings::m68k_8AAB82(&native.s), 1);
    EXPECT_EQ(native.s.pc, kCaller);
    EXPECT_EQ(native.s.budget, 100 - (8 + 12 + 8 + 16));
    EXPECT_EQ(native.s.d[0], 0x12340000u) << "D0.W = 0, the upper word kept";
    EXPECT_EQ(native.s.a[6], 0xFFFFE02Eu);
    EXPECT_EQ(native.s.a[7], kStack);
    EXPECT_EQ(m68k::get_sr(&native.s) & 4u, 4u) << "Z set";

    Walk interp;
    interp.s.d[0] = 0x12345678;
    interp.s.budget = 100;
    walk_to(interp, 0, kCaller, m68k::interp_block);
    expect_same(native, interp);
}

// Two records whose kinds (0x08, 0x0C) do nothing; every slice budget from
// one cycle upwards stops and resumes the walk somewhere else.
TEST_F(TranslateListingsRun, WalkOfDoNothingKindsMatchesTheInterpreterAtEverySlice) {
    // Per record: MOVE.W 12, BNE taken 10, MOVEA.W 4, MOVEQ 4, MOVE.B 12, JSR 22,
    // the slot's BRA.W 10, RTS 16, BRA.S 10; the end as for an empty list.
    constexpr std::int32_t kTotal =
        8 + 2 * (12 + 10 + 4 + 4 + 12 + 22 + 10 + 16 + 10) + 12 + 8 + 16;
    std::vector<std::int32_t> slices = {kTotal, kTotal + 1, 1000};
    for (std::int32_t slice = 1; slice < kTotal; slice += slice < 40 ? 1 : 7)
        slices.push_back(slice);
    for (std::int32_t const slice : slices) {
        SCOPED_TRACE(slice);
        Walk native;
        native.set_word(0xFFE02E, 0xC000);
        native.record(0xC000, 0xC100, 0x08);
        native.record(0xC100, 0x0000, 0x0C);
        native.s.d[0] = 0x12345678;
        Walk interp = native;
        walk_to(native, slice, kCaller, recomp::m68k_exec);
        walk_to(interp, slice, kCaller, m68k::interp_block);
        expect_same(native, interp);
        EXPECT_EQ(native.s.pc, kCaller);
        EXPECT_EQ(native.s.a[6], 0xFFFFC100u) << "the last record";
        EXPECT_EQ(native.s.d[0], 0u);
        if (slice >= kTotal) {
            EXPECT_EQ(native.s.budget, slice - kTotal);
        }
    }
}

// Kind 0x00 jumps through its routine table, which these listings do not
// hold: the kind routine does not come back to 0x8AAB9A and the walker
// returns what the dispatch returned, without reading the next record.
TEST_F(TranslateListingsRun, KindRoutineReturningElsewhereEndsTheWalk) {
    Walk native;
    native.set_word(0xFFE02E, 0xC000);
    native.record(0xC000, 0xC100, 0x00, 0x0004);
    native.record(0xC100, 0x0000, 0x08);
    native.s.budget = 1000;
    int const result = xlate_listings::m68k_8AAB82(&native.s);
    EXPECT_EQ(native.s.pc, 0x8AAC26u) << "the selected routine slot";
    EXPECT_EQ(native.s.a[6], 0xFFFFC000u) << "still the first record";
    EXPECT_EQ(native.s.a[7], kStack - 8) << "the walker's return address is still pushed";

    // The same dispatch on its own from the state the walk reached.
    Walk alone = native;
    alone.s.pc = 0x8AAC26;
    EXPECT_EQ(result, recomp::m68k_call_dynamic(&alone.s));

    Walk interp;
    interp.set_word(0xFFE02E, 0xC000);
    interp.record(0xC000, 0xC100, 0x00, 0x0004);
    interp.record(0xC100, 0x0000, 0x08);
    interp.s.budget = 1000;
    walk_to(interp, 0, 0x8AAC26, m68k::interp_block);
    expect_same(native, interp);
}

// Kind routines that select a second-level target: the walker's slot call
// reaches the target the record's selector gives, translated as interpreted.
TEST_F(TranslateListingsRun, KindRoutinesReachTheTargetTheirSelectorGives) {
    struct Case {
        std::uint8_t kind;
        std::uint32_t selector;  // word +0x24
        std::uint8_t byte7;      // byte +0x07
        std::uint32_t target;
    };
    Case const cases[] = {
        {0x38, 0x8300, 0, 0x8BCBA2},  // bits 0 and 7 ignored: the second word, 0x10 on
        {0x5C, 0x0800, 0, 0x8AF574},  // and bit 5 of 0xFFFCEA set
        {0x1C, 0, 0x0C, 0x8AB238},   {0x54, 0x0600, 0, 0x8AC1C4},
        {0x20, 0x0003, 0, 0x8ABD0A},  // routine number 3, after the move
        {0x28, 0x0004, 0, 0x8AB066}, {0x40, 0x0008, 0, 0x8AB06A},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        Walk native;
        native.set_word(0xFFE02E, 0xC000);
        native.record(0xC000, 0x0000, c.kind, c.selector);
        native.ram[0xC007] = c.byte7;
        native.set_word(0xC008, 0x0002);  // X 0x00020000, its speed 0x00010000
        native.set_word(0xC018, 0x0001);
        Walk interp = native;
        walk_to(native, 1000, c.target, recomp::m68k_exec);
        walk_to(interp, 1000, c.target, m68k::interp_block);
        expect_same(native, interp);
        EXPECT_EQ(native.s.pc, c.target);
        EXPECT_EQ(native.s.a[6], 0xFFFFC000u);
        if (c.kind == 0x38) {
            EXPECT_EQ(native.s.a[0], c.target) << "A0 = the target";
        }
        if (c.kind == 0x5C) {
            EXPECT_EQ(native.ram[0xFCEA] & 0x20, 0x20);
        }
        std::uint32_t const x = (native.ram[0xC008] << 8 | native.ram[0xC009]);
        EXPECT_EQ(x, c.kind == 0x20 ? 0x0003u : 0x0002u) << "only kind 0x20 moves";
    }
}

// The idle-timeout object's wait, entered through its dispatch with the
// secondary routine byte 2: the quiet-frame counter counts, clears on input,
// and the end conditions switch to routine 0x0C and drop the companion's link.
TEST_F(TranslateListingsRun, IdleTimeoutWaitCountsQuietFramesAndEnds) {
    constexpr std::uint32_t kRecord = 0xC000;
    constexpr std::uint32_t kCompanion = 0xC100;
    struct Case {
        char const* what;
        std::uint32_t address;  // a work-RAM word set for the case, 0 for none
        std::uint32_t value;
        std::uint32_t counter;  // +0x26 afterwards
        std::uint8_t routine;   // +0x25 afterwards
    };
    Case const cases[] = {
        {"quiet", 0, 0, 6, 2},
        {"first controller", 0xFFE04E, 0x0100, 0, 2},
        {"second controller", 0xFFE05E, 0x0100, 0, 2},
        {"a character's bit 5", 0xFFD024, 0x2000, 0, 2},
        {"flag bit 0 clear", 0xFFFCEA, 0x0000, 0, 2},
        {"stop bit", 0xFFC21C, 0x0400, 5, 0x0C},
        {"nine minutes", 0xFFE010, 0x9000, 5, 0x0C},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Walk native;
        native.s.pc = 0x8A9CF2;
        native.s.a[6] = 0xFFFF0000u | kRecord;
        native.set_word(kRecord + 0x24, 0x0002);  // primary 0, secondary 2
        native.set_word(kRecord + 0x26, 5);
        native.set_word(kRecord + 0x2C, kCompanion);
        native.set_word(kCompanion + 0x2A, kRecord);
        native.set_word(0xFFE034, 0xD000);
        native.set_word(0xFFE036, 0xD100);
        native.set_word(0xFFFCEA, 0x0100);  // bit 0 of the flag byte set
        if (c.address != 0) native.set_word(c.address, c.value);
        Walk interp = native;
        walk_to(native, 1000, kCaller, recomp::m68k_exec);
        walk_to(interp, 1000, kCaller, m68k::interp_block);
        expect_same(native, interp);
        EXPECT_EQ(native.s.pc, kCaller);
        EXPECT_EQ(static_cast<std::uint32_t>(native.ram[kRecord + 0x26] << 8 |
                                             native.ram[kRecord + 0x27]),
                  c.counter);
        EXPECT_EQ(native.ram[kRecord + 0x25], c.routine);
        std::uint32_t const parent = static_cast<std::uint32_t>(native.ram[kCompanion + 0x2A] << 8 |
                                                                native.ram[kCompanion + 0x2B]);
        EXPECT_EQ(parent, c.routine == 0x0C ? 0u : kRecord);
    }
}

// The appearance set-up queues its 32 colours unless the palette queue would
// grow past 0x200 bytes; either way it sets the picture and advances.
TEST_F(TranslateListingsRun, AppearanceSetUpQueuesItsColoursOrIsRefused) {
    constexpr std::uint32_t kRecord = 0xC000;
    struct Case {
        std::uint32_t length;  // the queue's length word before
        bool accepted;
    };
    for (Case const c : {Case{0, true}, Case{0x180, true}, Case{0x181, false}}) {
        SCOPED_TRACE(c.length);
        Walk native;
        native.s.pc = 0x8A9F3A;
        native.s.a[6] = 0xFFFF0000u | kRecord;
        native.set_word(kRecord + 0x24, 0x0004);
        native.set_word(0xFFD860, c.length);
        native.set_word(0xFFDFE8, 0x0300);  // camera X
        Walk interp = native;
        walk_to(native, 1000, kCaller, recomp::m68k_exec);
        walk_to(interp, 1000, kCaller, m68k::interp_block);
        expect_same(native, interp);
        auto word = [&](std::uint32_t a) {
            return static_cast<std::uint32_t>(native.ram[a & 0xFFFF] << 8 |
                                              native.ram[(a + 1) & 0xFFFF]);
        };
        EXPECT_EQ(native.s.pc, kCaller);
        EXPECT_EQ(word(0xFFD860), c.accepted ? c.length + 0x80 : c.length);
        std::uint32_t const end = 0xFFD862 + c.length;
        // The batch's first entry lies highest: palette offset 2 x 0x93.
        EXPECT_EQ(word(end + 0x80 - 4), c.accepted ? 0x126u : 0u);
        EXPECT_EQ(word(end), c.accepted ? 2u * (0x93 + 31) : 0u);
        EXPECT_EQ(native.ram[kRecord + 0x25], 6);
        EXPECT_EQ(word(kRecord + 4), 0x5080u);
        EXPECT_EQ(word(kRecord + 8), 0x0300u - 192) << "X = camera X + the offset";
        EXPECT_EQ(word(kRecord + 0x3C), 0x40u);
    }
}

// The level variant set-up with a record service that reports a full list:
// the record is not written, the look-up still runs, and the time of day
// picks the variant (its bit 0 and the bits above 2 take no part).
TEST_F(TranslateListingsRun, VariantSetUpCallsTheSelectedVariantEvenWhenNoRecordIsAdded) {
    constexpr std::uint32_t kSetUp = 0x8AA458;
    // JSR 20; the record creator: MOVEQ 4, JSR 20, the stand-in's MOVEQ 4 and
    // RTS 16, BMI taken 10, RTS 16; the look-up 150; JSR (A1) into a bare RTS
    // 16; the final RTS 16.
    constexpr std::int32_t kTotal = 20 + (4 + 20 + 4 + 16 + 10 + 16) + 150 + 16 + 16;
    struct Case {
        std::uint32_t time_of_day;
        std::uint32_t variant;
    };
    Case const cases[] = {{0, 0x8AA98C}, {1, 0x8AA98C}, {2, 0x8AAAEE}, {3, 0x8AAAEE},
                          {4, 0x8AAB80}, {6, 0x8AA98C}, {8, 0x8AA98C}, {0xA, 0x8AAAEE}};
    for (Case const& c : cases) {
        for (std::int32_t const slice : {kTotal + 5, 7, 40, 1}) {
            SCOPED_TRACE(c.time_of_day * 1000 + static_cast<std::uint32_t>(slice));
            Walk native;
            native.s.pc = kSetUp;
            native.set_word(0xFFDFF6, c.time_of_day);
            native.s.a[0] = 0xFFC000;
            Walk interp = native;
            walk_to(native, slice, kCaller, recomp::m68k_exec);
            walk_to(interp, slice, kCaller, m68k::interp_block);
            expect_same(native, interp);
            EXPECT_EQ(native.s.pc, kCaller);
            EXPECT_EQ(native.s.a[1], c.variant) << "A1 holds the variant called";
            EXPECT_EQ(native.s.a[7], kStack);
            EXPECT_EQ(native.s.d[0], (c.time_of_day & 6u) * 2) << "D0 = the level-3 index";
            EXPECT_EQ(native.ram[0xC006], 0) << "no record written";
            if (slice > kTotal) {
                EXPECT_EQ(native.s.budget, slice - kTotal);
            }
        }
    }
}

}  // namespace
