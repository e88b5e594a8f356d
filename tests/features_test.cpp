// The game variables, stage requests, the game-patch hooks, the lobby
// shortcuts, the ring tether, the title hold and the cheats.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/hook_pcs.h"
#include "runtime/cheats.h"
#include "runtime/lobby.h"
#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/tether.h"
#include "runtime/sh2.h"
#include "runtime/sorvane_forms.h"
#include "runtime/title_hold.h"
#include "tests/dispatch_tables_test_unit.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Machine;
namespace ss = quarvel::stage_select;
namespace patches = quarvel::patches;
namespace tether = quarvel::tether;
namespace cheats = quarvel::cheats;

class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

std::unique_ptr<Machine> idle_machine(std::size_t size = 0x20000) {
    return quarvel::testing::boot_image(quarvel::testing::rom_image({}, size));
}

std::uint16_t w(Machine const& m, std::uint32_t address) { return ss::ram16(m, address); }
std::uint8_t b(Machine const& m, std::uint32_t address) { return ss::ram8(m, address); }

void hook(Machine& m, std::uint32_t pc) { m.m68k.hook(&m.m68k, pc); }

// --- Stage requests ---------------------------------------------------------

TEST(StageSelectTest, ValidRefusesWhatTheGameCannotStart) {
    struct Case {
        char const* name;
        ss::Request request;
        bool valid;
    };
    auto const with = [](auto change) {
        ss::Request r;
        change(r);
        return r;
    };
    Case const cases[] = {
        {"default", ss::Request{}, true},
        {"place 8 level 1", with([](ss::Request& r) { r.place = 8; }), false},
        {"place 8 level 0", with([](ss::Request& r) { r.place = 8, r.level = 0; }), true},
        {"place 5 level 5", with([](ss::Request& r) { r.place = 5, r.level = 5; }), false},
        {"place 11", with([](ss::Request& r) { r.place = 11; }), false},
        {"level 8", with([](ss::Request& r) { r.place = 7, r.level = 8; }), false},
        {"time 1", with([](ss::Request& r) { r.time = 1; }), false},
        {"time 8", with([](ss::Request& r) { r.time = 8; }), false},
        {"time 6", with([](ss::Request& r) { r.time = 6; }), true},
        {"leader 8", with([](ss::Request& r) { r.leader = 8; }), false},
        {"partner 8", with([](ss::Request& r) { r.partner = 8; }), false},
        {"leader 1", with([](ss::Request& r) { r.leader = 1; }), true},
    };
    for (Case const& c : cases) EXPECT_EQ(ss::valid(c.request), c.valid) << c.name;
    static_assert(ss::first_level(5) == 0 && ss::first_level(0) == 1 && ss::first_level(11) == 0);
    static_assert(!ss::has_level(-1, 0) && !ss::has_level(0, -1) && ss::has_level(8, 0));
}

TEST(StageSelectTest, ApplyWritesTheRequestIntoWorkRam) {
    auto m = idle_machine();
    ss::set_ram16(*m, 0xFFE01A, 0x0003);
    ss::Request r;
    r.place = 3;
    r.level = 2;
    r.time = 4;
    r.leader = 5;
    r.partner = 6;
    r.second_player = true;
    ss::apply(*m, r);
    EXPECT_EQ(w(*m, 0xFFE01C), 0xFFFF);
    EXPECT_EQ(w(*m, 0xFFFBC0), 3);
    EXPECT_EQ(w(*m, 0xFFDFF4), 2);
    EXPECT_EQ(w(*m, 0xFFDFF6), 4);
    EXPECT_EQ(w(*m, 0xFFE038), 20);
    EXPECT_EQ(w(*m, 0xFFDFE6), 0xFFFF);
    EXPECT_EQ(w(*m, 0xFFE03A), 24);
    EXPECT_EQ(b(*m, 0xFFE04C), 0);
    EXPECT_EQ(b(*m, 0xFFE05C), 0x10);
    EXPECT_EQ(w(*m, 0xFFDFF2), 3);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x18);
    EXPECT_EQ(w(*m, 0xFFE01A), 3);

    // The hub at level 0 leaves progress alone; level 1 clears every attraction.
    auto hub = [&](int level) {
        auto h = idle_machine();
        ss::Request q;
        q.place = 7;
        q.level = static_cast<std::uint16_t>(level);
        ss::apply(*h, q);
        return h;
    };
    auto h0 = hub(0);
    EXPECT_EQ(b(*h0, 0xFFE05C), 0xFE);
    EXPECT_EQ(b(*h0, 0xFFDFFE), 0);
    EXPECT_EQ(w(*h0, 0xFFDFF4), 0);
    EXPECT_EQ(w(*h0, 0xFFDFDE), 0x18);
    auto h1 = hub(1);
    for (std::uint32_t a = 0xFFDFFE; a <= 0xFFE002; ++a) EXPECT_EQ(b(*h1, a), 6) << std::hex << a;
    EXPECT_EQ(b(*h1, 0xFFE003), 0);
    EXPECT_EQ(w(*h1, 0xFFDFF4), 0);
    EXPECT_EQ(w(*h1, 0xFFDFF2), 7);

    auto unused = idle_machine();
    ss::set_ram16(*unused, 0xFFE01A, 5);
    ss::set_ram16(*unused, 0xFFDFE0, 3);
    ss::Request q8;
    q8.place = 8;
    q8.level = 0;
    ss::apply(*unused, q8);
    EXPECT_EQ(w(*unused, 0xFFDFDE), 0x28);
    EXPECT_EQ(w(*unused, 0xFFE01A), 0);
    EXPECT_EQ(w(*unused, 0xFFDFE0), 0);
    EXPECT_EQ(w(*unused, 0xFFDFF2), 0);  // the place word is not written

    for (int place : {9, 10}) {
        auto s = idle_machine();
        ss::set_ram16(*s, 0xFFE01A, 0x0004);
        ss::Request q;
        q.place = static_cast<std::uint16_t>(place);
        q.level = 3;
        q.leader = 4;
        ss::apply(*s, q);
        EXPECT_EQ(w(*s, 0xFFE048), 16) << place;
        EXPECT_EQ(w(*s, 0xFFE008), 200) << place;
        EXPECT_EQ(w(*s, 0xFFE01A), place == 10 ? 3 : 4) << place;
        EXPECT_EQ(w(*s, 0xFFDFDE), place == 10 ? 0x20 : 0x50) << place;
    }
}

// A ROM image of `size` bytes with the character offsets and place records
// pointed at the texts given.
quarvel::Rom names_rom(std::size_t size, std::vector<std::string> const& characters,
                       std::vector<std::string> const& places) {
    quarvel::Rom rom;
    rom.image.assign(size, 0);
    rom.length = size;
    std::size_t text = 0x77300;
    for (std::size_t k = 0; k < characters.size() && 0x77254 + 2 * k + 1 < size; ++k) {
        std::size_t const entry = 0x77254 + 2 * k;
        auto const relative = static_cast<std::uint16_t>(text - entry);
        rom.image[entry] = static_cast<std::uint8_t>(relative >> 8);
        rom.image[entry + 1] = static_cast<std::uint8_t>(relative);
        for (char c : characters[k]) {
            if (text < size) rom.image[text] = static_cast<std::uint8_t>(c);
            ++text;
        }
        ++text;  // the zero byte, unless the text says otherwise
    }
    for (std::size_t k = 0; k < places.size(); ++k) {
        std::size_t const record = 0x7739E + 21 * k;
        for (std::size_t i = 0; i < places[k].size() && record + i < size; ++i)
            rom.image[record + i] = static_cast<std::uint8_t>(places[k][i]);
    }
    return rom;
}

TEST(StageSelectTest, NamesComeFromTheRomOrFallBack) {
    std::string const long_name(31, 'Q');
    std::vector<std::string> const characters = {"ALPHA", "AB\x01", "BOB  ",   long_name,
                                                 "",      "   ",    "CHARLIE", "DELTA"};
    std::vector<std::string> places(11, "");
    places[0] = "FIRST PLACE";
    places[1] = "TRIM   ";
    places[2] = std::string(21, 'X');  // no zero byte inside the record
    places[3] = "BAD\x7F";
    auto rom = names_rom(0x80000, characters, places);
    auto const chars = ss::character_names(rom);
    ASSERT_EQ(chars.size(), 8u);
    EXPECT_EQ(chars[0], "ALPHA");
    EXPECT_EQ(chars[1], ss::kCharacters[1]);  // ends on a byte that is no character
    EXPECT_EQ(chars[2], "BOB");
    EXPECT_EQ(chars[3], ss::kCharacters[3]);  // 31 printables without a zero byte
    EXPECT_EQ(chars[4], "");                  // a properly ended empty name
    EXPECT_EQ(chars[5], "");
    EXPECT_EQ(chars[6], "CHARLIE");
    auto const names = ss::place_names(rom);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "FIRST PLACE");
    EXPECT_EQ(names[1], "TRIM");
    EXPECT_EQ(names[2], ss::kPlaces[2].name);
    EXPECT_EQ(names[3], ss::kPlaces[3].name);
    EXPECT_EQ(names[4], ss::kPlaces[4].name);  // empty takes the built-in name

    // An offset that points past the image.
    auto far = names_rom(0x78000, characters, places);
    far.image[0x77254] = 0x7F;
    far.image[0x77255] = 0xFF;
    EXPECT_EQ(ss::character_names(far)[0], ss::kCharacters[0]);

    // Images too short for the tables: every built-in name, and no read past the end.
    for (std::size_t size : {std::size_t{0}, std::size_t{0x77255}, std::size_t{0x7739E}}) {
        auto small = names_rom(size, characters, places);
        auto const c = ss::character_names(small);
        auto const p = ss::place_names(small);
        for (std::size_t k = 0; k < 11; ++k) EXPECT_EQ(p[k], ss::kPlaces[k].name) << size;
        if (size < 0x77256) {
            for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(c[k], ss::kCharacters[k]) << size;
        }
    }
}

TEST(StageSelectTest, FormatTimeAndPlaceholders) {
    struct Case {
        int frames;
        char const* text;
    };
    Case const cases[] = {{3729, "1'02\"05"}, {3606, "1'00\"00"}, {0, "0'00\"00"},
                          {6, "0'00\"00"},    {-50, "0'00\"00"},  {66, "0'01\"00"}};
    for (Case const& c : cases) EXPECT_EQ(ss::format_time(c.frames), c.text) << c.frames;
    EXPECT_TRUE(ss::is_placeholder_name(""));
    EXPECT_TRUE(ss::is_placeholder_name("***"));
    EXPECT_FALSE(ss::is_placeholder_name("A*"));
}

// --- The hook table -------------------------------------------------------------

TEST(PatchesTest, ResetRegistersBothHookTables) {
    auto m = idle_machine();
    EXPECT_NE(m->m68k.hook, nullptr);
    EXPECT_EQ(m->m68k.hook_data, m.get());
    EXPECT_EQ(m->m68k.hook_count, 40u);
    EXPECT_EQ(m->m68k.hook_pcs, patches::kM68kHooks.data());
    EXPECT_EQ(m->sh2[0].hook_count, 5u);
    EXPECT_EQ(m->sh2[0].hook_pcs, patches::kSh2Hooks.data());
    EXPECT_EQ(m->sh2[0].hook_data, m.get());
    EXPECT_EQ(m->sh2[1].hook, nullptr);

    // A copy that runs acts on itself once rebound.
    auto copy = std::make_unique<Machine>(*m);
    copy->rebind();
    EXPECT_EQ(copy->m68k.hook_data, copy.get());
    EXPECT_EQ(copy->sh2[0].hook_data, copy.get());
    copy->stage_requested = true;
    copy->stage_request.place = 2;
    hook(*copy, 0x883262);
    EXPECT_EQ(w(*copy, 0xFFDFDE), 0x18);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0);
    EXPECT_TRUE(m->stage_requested == false);
}

TEST(PatchesTest, HookListFindsExactlyItsAddresses) {
    using quarvel::hook_pc_listed;
    auto const& pcs = patches::kM68kHooks;
    auto const count = static_cast<std::uint32_t>(pcs.size());
    for (std::uint32_t pc : pcs) EXPECT_TRUE(hook_pc_listed(pcs.data(), count, pc)) << pc;
    for (std::uint32_t pc :
         {0u, 0x880F54u, 0x880F58u, 0x883260u, 0x8F6EB8u, 0xFF0000u, 0x080F56u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(hook_pc_listed(pcs.data(), count, pc)) << pc;
    }
    EXPECT_FALSE(hook_pc_listed(pcs.data(), 0, pcs[0]));
    EXPECT_TRUE(hook_pc_listed(patches::kSh2Hooks.data(), 5, 0x06004858));
    EXPECT_FALSE(hook_pc_listed(patches::kSh2Hooks.data(), 5, 0x06004856));
}

TEST(PatchesTest, CameraLimits) {
    struct Case {
        char const* name;
        std::int32_t wide;
        std::int16_t upper, lower;
        std::uint32_t pc;
        std::uint16_t d1;
    };
    Case const cases[] = {
        {"crossing upper", 16, 100, 90, 0x889A94, 95},
        {"crossing lower", 16, 100, 90, 0x889A9C, 95},
        {"upper", 16, 1000, 0, 0x889A94, 984},
        {"lower", 16, 1000, 0, 0x889A9C, 16},
        {"wide 200 acts as 80", 200, 1000, 0, 0x889A94, 920},
        {"wide 0 changes nothing", 0, 1000, 0, 0x889A94, 0x1234},
        {"negative midpoint rounds toward zero", 16, -3, -10, 0x889A94, 0xFFFA},
    };
    for (Case const& c : cases) {
        auto m = idle_machine();
        m->wide = c.wide;
        m->m68k.a[1] = 0xFF8000;
        m->m68k.d[1] = 0xABCD1234;
        ss::set_ram16(*m, 0xFF8008, static_cast<std::uint16_t>(c.upper));
        ss::set_ram16(*m, 0xFF800A, static_cast<std::uint16_t>(c.lower));
        hook(*m, c.pc);
        EXPECT_EQ(m->m68k.d[1], 0xABCD0000u | c.d1) << c.name;
    }
    // In the hub nothing changes.
    auto m = idle_machine();
    m->wide = 16;
    ss::set_ram16(*m, 0xFFDFF2, 7);
    m->m68k.a[1] = 0xFF8000;
    m->m68k.d[1] = 7;
    ss::set_ram16(*m, 0xFF8008, 1000);
    hook(*m, 0x889A94);
    EXPECT_EQ(m->m68k.d[1], 7u);
}

// The widescreen hooks and the tether's both-object hooks: each row is a
// state made up for the hook and what the registers, work RAM and patch
// state hold after it.
TEST(PatchesTest, WidescreenHooks) {
    // Display pieces of width 2b = 8 in the banked ROM window (bank 0): the
    // strip's own, and one whose last word does not end a piece.
    static constexpr std::uint8_t kPiece[] = {0x10, 0xFC, 0x20, 0x00, 0x10, 0x04, 0x20, 0x80};
    static constexpr std::uint8_t kOtherPiece[] = {0x10, 0xFC, 0x20, 0x00, 0x10, 0x04, 0x20, 0x81};
    auto const image =
        quarvel::testing::rom_image({{0xD9454, kPiece}, {0xD945C, kOtherPiece}}, 0x100000);

    enum class Where { D1, D2, A5, Ram8, Ram16, ScrollFrame, ScrollScene };
    struct After {
        Where where;
        std::uint32_t at;  // work-RAM address
        std::uint64_t value;
    };
    struct Case {
        char const* name;
        std::uint32_t pc;
        void (*before)(Machine& m);
        std::vector<After> after;
    };
    Case const cases[] = {
        // The vertical camera limit (bottom at A1+12, top at A1+14): D1.w =
        // bottom - wide_bottom (at most 16), not above the top.
        {"vertical limit takes the bottom margin",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFF800C, 200);
         },
         {{Where::D1, 0, 0xABCD00C0}}},
        {"vertical limit uses at most 16 lines",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 40;
             ss::set_ram16(m, 0xFF800C, 200);
         },
         {{Where::D1, 0, 0xABCD00B8}}},
        {"vertical limit held at the top",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFF800C, 100);
             ss::set_ram16(m, 0xFF800E, 95);
         },
         {{Where::D1, 0, 0xABCD005F}}},
        {"vertical limit of signed words",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFF800C, 0xFFFC);  // -4
             ss::set_ram16(m, 0xFF800E, 0xFF9C);  // -100
         },
         {{Where::D1, 0, 0xABCDFFF4}}},
        {"vertical limit without a bottom margin",
         0x889AC0,
         [](Machine& m) { ss::set_ram16(m, 0xFF800C, 200); },
         {{Where::D1, 0, 0xABCD1234}}},
        {"vertical limit in the hub's ending scenes",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFF800C, 200);
             ss::set_ram16(m, ss::kPlaceWord, 7);
             ss::set_ram16(m, ss::kLevelWord, 3);
         },
         {{Where::D1, 0, 0xABCD1234}}},
        {"vertical limit at hub level 2",
         0x889AC0,
         [](Machine& m) {
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFF800C, 200);
             ss::set_ram16(m, ss::kPlaceWord, 7);
             ss::set_ram16(m, ss::kLevelWord, 2);
         },
         {{Where::D1, 0, 0xABCD00C0}}},

        // The scroll passes remember the frame and the scene key (mode 0x18,
        // place 3, level 2).
        {"scroll pass at 0x88984E",
         0x88984E,
         [](Machine&) {},
         {{Where::ScrollFrame, 0, 1234}, {Where::ScrollScene, 0, 0x0000001800030002}}},
        {"scroll pass at 0x8898C4",
         0x8898C4,
         [](Machine&) {},
         {{Where::ScrollFrame, 0, 1234}, {Where::ScrollScene, 0, 0x0000001800030002}}},

        // The draw shift of D2 (96, plane size 1), clamped at 0 after a
        // clamped draw-shift case.
        {"draw shift after a plain case",
         0x8F4F26,
         [](Machine& m) { m.hook_armed = 0; },
         {{Where::D2, 0, 0x1234FFF0}}},
        {"draw shift held at 0",
         0x8F4F26,
         [](Machine& m) { m.hook_armed = 1; },
         {{Where::D2, 0, 0x12340000}}},
        {"draw shift held but positive",
         0x8F4F26,
         [](Machine& m) {
             m.hook_armed = 1;
             m.m68k.d[2] = 0x123400A0;
         },
         {{Where::D2, 0, 0x12340040}}},
        {"draw shift of 0",
         0x8F4F26,
         [](Machine& m) { m.hook_shift = 0; },
         {{Where::D2, 0, 0x12340050}}},
        {"draw shift with another plane size",
         0x8F4F26,
         [](Machine& m) { m.vdp.regs[16] = 0x11; },
         {{Where::D2, 0, 0x12340050}}},
        {"draw shift in the hub, A1 not the camera",
         0x8F4F26,
         [](Machine& m) {
             m.hook_armed = 0;
             ss::set_ram16(m, ss::kPlaceWord, 7);
             ss::set_ram16(m, ss::kLevelWord, 1);
             m.m68k.a[1] = 0xFF1234;
         },
         {{Where::D2, 0, 0x12340050}}},
        {"draw shift in the hub through the camera",
         0x8F4F26,
         [](Machine& m) {
             m.hook_armed = 0;
             ss::set_ram16(m, ss::kPlaceWord, 7);
             ss::set_ram16(m, ss::kLevelWord, 1);
             m.m68k.a[1] = 0xFFC1DE;
         },
         {{Where::D2, 0, 0x1234FFF0}}},

        // The strip repetition (margin 33, so 40 once rounded): the newest
        // record at FFD400 with X 152, the one before it with X 144. Copies
        // go left from 136 down to -40, then right from 160 up to 360.
        {"strip repeated both ways",
         0x88126E,
         [](Machine&) {},
         {{Where::A5, 0, 0xFFD1B4},
          {Where::Ram16, 0xFFD3F4, 0x0101},  // first copy, left
          {Where::Ram16, 0xFFD3F8, 136},
          {Where::Ram16, 0xFFD3FE, 0x0606},
          {Where::Ram16, 0xFFD2F0, 0xFFD8},  // last copy, left: -40
          {Where::Ram16, 0xFFD2E4, 160},     // first copy, right
          {Where::Ram16, 0xFFD1B4, 0x0101},  // last copy, right
          {Where::Ram16, 0xFFD1B8, 360},
          {Where::Ram16, 0xFFD1BE, 0x0606},
          {Where::Ram16, 0xFFD1AC, 0},
          {Where::Ram16, 0xFFD404, 152}}},
        {"strip stops at the list's bound",
         0x88126E,
         [](Machine& m) {
             m.m68k.a[5] = 0xFFD0C4;
             for (std::uint32_t i = 0; i < 12; ++i)
                 ss::set_ram16(m, 0xFFD0C4 + 2 * i, ss::ram16(m, 0xFFD400 + 2 * i));
         },
         {{Where::A5, 0, 0xFFD0A0},
          {Where::Ram16, 0xFFD0BC, 136},
          {Where::Ram16, 0xFFD0B0, 128},
          {Where::Ram16, 0xFFD0A4, 120},
          {Where::Ram16, 0xFFD098, 0}}},
        {"strip outside a margin scene",
         0x88126E,
         [](Machine& m) { m.scene_wide = 0; },
         {{Where::A5, 0, 0xFFD400}, {Where::Ram16, 0xFFD3F8, 0}}},
        {"strip in a special scene",
         0x88126E,
         [](Machine& m) { m.special_wide = 1; },
         {{Where::A5, 0, 0xFFD400}, {Where::Ram16, 0xFFD3F8, 0}}},
        {"strip of a piece that does not end",
         0x88126E,
         [](Machine& m) {
             ss::set_ram32(m, 0xFF9010, 0x009D945C);
             m.m68k.a[3] = 0x9D9464;
         },
         {{Where::A5, 0, 0xFFD400}, {Where::Ram16, 0xFFD3F8, 0}}},
        {"strip whose records are not a piece apart",
         0x88126E,
         [](Machine& m) { ss::set_ram16(m, 0xFFD410, 140); },
         {{Where::A5, 0, 0xFFD400}, {Where::Ram16, 0xFFD3F8, 0}}},

        // Objects that wait for both characters count the sent-away partner
        // too: their count at A6 + 0x2C (0x2D for the last) goes from 1 to 2.
        {"both objects at 0x896566",
         0x896566,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 2}, {Where::Ram8, 0xFFC02D, 1}}},
        {"both objects at 0x898C48",
         0x898C48,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 2}, {Where::Ram8, 0xFFC02D, 1}}},
        {"both objects at 0x898E6C",
         0x898E6C,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 2}, {Where::Ram8, 0xFFC02D, 1}}},
        {"both objects at 0x89A2C8",
         0x89A2C8,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 2}, {Where::Ram8, 0xFFC02D, 1}}},
        {"both objects at 0x89FF7A",
         0x89FF7A,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 2}, {Where::Ram8, 0xFFC02D, 1}}},
        {"both objects at 0x8A3266",
         0x8A3266,
         [](Machine&) {},
         {{Where::Ram8, 0xFFC02C, 1}, {Where::Ram8, 0xFFC02D, 2}}},
        {"both objects, partner not sent away",
         0x896566,
         [](Machine& m) { ss::set_ram8(m, 0xFFB007, 19); },
         {{Where::Ram8, 0xFFC02C, 1}}},
        {"both objects in Follow mode",
         0x896566,
         [](Machine& m) { m.tether_partner = tether::kPartnerFollow; },
         {{Where::Ram8, 0xFFC02C, 1}}},
        {"both objects outside the attractions",
         0x896566,
         [](Machine& m) { ss::set_ram16(m, ss::kPlaceWord, 5); },
         {{Where::Ram8, 0xFFC02C, 1}}},
    };
    for (Case const& c : cases) {
        auto m = quarvel::testing::boot_image(image);
        m->m68k_write16(0xA15100, 0x0001);  // the adapter shows the banked ROM window
        m->frame = 1234;
        ss::set_ram16(*m, ss::kModeWord, 0x18);
        ss::set_ram16(*m, ss::kPlaceWord, 3);
        ss::set_ram16(*m, ss::kLevelWord, 2);
        m->m68k.d[1] = 0xABCD1234;
        m->m68k.d[2] = 0x12340050;
        m->m68k.a[1] = 0xFF8000;
        // Draw shift.
        m->hook_shift = 96;
        m->vdp.regs[16] = 0x01;
        // Strip: a margin scene, the display record's piece at A0+16 and
        // the two newest records of the list.
        m->wide = 33;
        m->scene_wide = 1;
        m->m68k.a[0] = 0xFF9000;
        ss::set_ram32(*m, 0xFF9010, 0x009D9454);
        m->m68k.a[3] = 0x9D945C;
        m->m68k.a[5] = 0xFFD400;
        constexpr std::uint16_t kRecords[] = {0x0101, 0x0202, 152, 0x0404, 0x0505, 0x0606,
                                              0x0101, 0x0202, 144, 0x0404, 0x0505, 0x0606};
        for (std::uint32_t i = 0; i < 12; ++i) ss::set_ram16(*m, 0xFFD400 + 2 * i, kRecords[i]);
        // Both-object hooks: Solo mode with a computer partner sent away,
        // and A6 whose low word places the count at FFC02C.
        m->tether_partner = tether::kPartnerSolo;
        ss::set_ram8(*m, ss::kPlayersByte, 0x80);
        ss::set_ram16(*m, ss::kPartnerObjectWord, 0xB000);
        ss::set_ram8(*m, 0xFFB007, 20);
        m->m68k.a[6] = 0x12FFC000;
        ss::set_ram8(*m, 0xFFC02C, 1);
        ss::set_ram8(*m, 0xFFC02D, 1);

        c.before(*m);
        hook(*m, c.pc);
        for (After const& a : c.after) {
            std::uint64_t actual = 0;
            switch (a.where) {
                case Where::D1: actual = m->m68k.d[1]; break;
                case Where::D2: actual = m->m68k.d[2]; break;
                case Where::A5: actual = m->m68k.a[5] & 0xFFFFFF; break;
                case Where::Ram8: actual = b(*m, a.at); break;
                case Where::Ram16: actual = w(*m, a.at); break;
                case Where::ScrollFrame:
                    actual = static_cast<std::uint64_t>(m->scene_keys[1]);
                    break;
                case Where::ScrollScene:
                    actual = static_cast<std::uint64_t>(m->scene_key_seen);
                    break;
            }
            EXPECT_EQ(actual, a.value) << c.name << " at " << std::hex << a.at;
        }
    }
}

TEST(PatchesTest, SoundRequestsAndMusicReplacement) {
    auto m = idle_machine();
    for (int i = 0; i < 70; ++i) {
        m->m68k.d[0] = static_cast<std::uint32_t>(1 + i % 0x29);
        hook(*m, 0x8F6E8A);
    }
    ASSERT_EQ(m->music_requests.size(), 64u);
    EXPECT_EQ(m->music_requests.back(), 1 + 69 % 0x29);
    EXPECT_EQ(m->music_requests.front(), 1 + 6 % 0x29);  // the six oldest were dropped
    m->music_requests.clear();
    m->m68k.d[0] = 0x12345690;  // an effect: not a music request
    hook(*m, 0x8F6E8A);
    EXPECT_TRUE(m->music_requests.empty());
    m->music_replaced[5] = 1;
    m->m68k.d[0] = 0x12345605;
    hook(*m, 0x8F6E8A);
    EXPECT_EQ(m->m68k.d[0], 0x123456F1u);
    m->m68k.d[0] = 0x12345606;
    hook(*m, 0x8F6E8A);
    EXPECT_EQ(m->m68k.d[0], 0x12345606u);
    ASSERT_EQ(m->music_requests.size(), 2u);
    EXPECT_EQ(m->music_requests[0], 5);

    EXPECT_FALSE(patches::request_sound(*m, 0x29));
    EXPECT_FALSE(patches::request_sound(*m, 0x90));
    EXPECT_EQ(m->z80_ram[0x1C0A], 0);
    EXPECT_TRUE(patches::request_sound(*m, 0x2A));
    m->z80_ram[0x1C0B] = 0x33;
    EXPECT_TRUE(patches::request_sound(*m, 0x40));
    EXPECT_EQ(m->z80_ram[0x1C0A], 0x2A);
    EXPECT_EQ(m->z80_ram[0x1C0C], 0x40);
    EXPECT_FALSE(patches::request_sound(*m, 0x41));  // all three slots busy
    EXPECT_EQ(m->z80_ram[0x1C0D], 0);
}

TEST(PatchesTest, RowAndDrawShifts) {
    auto m = idle_machine();
    m->wide = 40;
    m->scene_wide = 1;
    m->m68k.d[2] = 0x00010000;
    hook(*m, 0x88104C);
    EXPECT_EQ(m->m68k.d[2], 0x00010028u);
    hook(*m, 0x881052);  // -40 after +40
    EXPECT_EQ(m->m68k.d[2], 0x0001FFD8u);
    hook(*m, 0x881058);
    EXPECT_EQ(m->m68k.d[2], 0x00010000u);
    EXPECT_EQ(m->wide_scene_state, 0);

    // Draw shift: 96 with widescreen on, then clamped at zero.
    m->wide_on = 1;
    m->vdp.regs[16] = 0x01;
    hook(*m, 0x8897AC);
    EXPECT_EQ(m->hook_shift, 96);
    EXPECT_EQ(m->scene_keys[0], static_cast<std::int64_t>(m->frame));
    m->m68k.d[0] = 0x00000050;
    hook(*m, 0x8897BE);
    EXPECT_EQ(m->m68k.d[0], 0u);
    m->m68k.d[0] = 0x00000050;
    hook(*m, 0x889822);
    EXPECT_EQ(m->m68k.d[0], 0x0000FFF0u);
    EXPECT_EQ(m->hook_armed, 0);
    m->vdp.regs[16] = 0x11;  // another plane size: nothing
    m->m68k.d[0] = 0x50;
    hook(*m, 0x889822);
    EXPECT_EQ(m->m68k.d[0], 0x50u);
}

// The entries of the two full plane redraws set the plane shift: 96 with
// widescreen on, except in the hub (place 7) from level 7 on, both words taken
// whole and the level unsigned; and they note the frame. Each case starts
// from the other shift.
TEST(PatchesTest, PlaneRedrawEntriesSetTheShift) {
    struct Case {
        char const* name;
        std::uint8_t wide_on;
        std::uint16_t place, level;
        std::int32_t shift;
    };
    constexpr Case kCases[] = {
        {"widescreen on", 1, 3, 2, 96},
        {"widescreen off", 0, 3, 2, 0},
        {"level 7 outside the hub", 1, 3, 7, 96},
        {"hub level 6", 1, 7, 6, 96},
        {"hub level 6, widescreen off", 0, 7, 6, 0},
        {"hub level 7", 1, 7, 7, 0},
        {"hub level 0x8000", 1, 7, 0x8000, 0},
        // Every hub level below 7 shifts, the two the block-row gate treats
        // apart included; a level word whose low byte is below 7 does not.
        {"hub level 0", 1, 7, 0, 96},
        {"hub level 1", 1, 7, 1, 96},
        {"hub level 0x0106", 1, 7, 0x0106, 0},
        // Only place 7 is the hub, as a whole word.
        {"level 7 of place 8", 1, 8, 7, 96},
        {"level 7 of place 6", 1, 6, 7, 96},
        {"level 7 of place 0x0107", 1, 0x0107, 7, 96},
        {"level 7 of place 0xFF07", 1, 0xFF07, 7, 96},
    };
    for (std::uint32_t const pc : {0x8897ACu, 0x889810u}) {
        for (Case const& c : kCases) {
            SCOPED_TRACE(testing::Message() << std::hex << pc << " " << c.name);
            auto m = idle_machine();
            m->frame = 1234;
            m->wide_on = c.wide_on;
            ss::set_ram16(*m, ss::kPlaceWord, c.place);
            ss::set_ram16(*m, ss::kLevelWord, c.level);
            m->hook_shift = 96 - c.shift;
            // The core calls the hook only at the PCs of the machine's list.
            EXPECT_TRUE(quarvel::hook_pc_listed(m->m68k.hook_pcs, m->m68k.hook_count, pc));
            hook(*m, pc);
            EXPECT_EQ(m->hook_shift, c.shift);
            EXPECT_EQ(m->scene_keys[0], 1234);
        }
    }
}

// One gate decides at every draw-shift row and at 0x8F4F26 whether a set
// plane shift applies: not off the camera's A1 in hub levels 0 and 1 (each
// word taken whole, the level unsigned), not with no shift, not with another
// plane size. From 0x100 the shift of 96 leaves 0xA0 whichever kind the row
// is, and a row that shifts notes its kind.
TEST(PatchesTest, TheDrawShiftGateHoldsAtEveryShiftingRow) {
    constexpr std::uint32_t kCamera = 0xFFC1DE;
    constexpr std::uint32_t kElsewhere = 0xFF8000;
    struct Case {
        char const* name;
        std::uint16_t place, level;
        std::uint32_t a1;
        std::int32_t shift;
        std::uint8_t plane_size;  // VDP register 16
        bool applies;
    };
    constexpr Case kCases[] = {
        {"outside the hub", 3, 2, kElsewhere, 96, 0x01, true},
        {"hub level 0 off the camera", 7, 0, kElsewhere, 96, 0x01, false},
        {"hub level 1 off the camera", 7, 1, kElsewhere, 96, 0x01, false},
        {"hub level 1 through the camera", 7, 1, kCamera, 96, 0x01, true},
        {"hub level 0, A1's low word alone the camera's", 7, 0, 0x0000C1DE, 96, 0x01, true},
        {"hub level 1, A1 one past the camera", 7, 1, kCamera + 1, 96, 0x01, false},
        // Only hub levels 0 and 1 are gated, each word taken whole.
        {"hub level 2 off the camera", 7, 2, kElsewhere, 96, 0x01, true},
        {"hub level 0x0100 off the camera", 7, 0x0100, kElsewhere, 96, 0x01, true},
        {"hub level 0x0101 off the camera", 7, 0x0101, kElsewhere, 96, 0x01, true},
        {"hub level 0x8000 off the camera", 7, 0x8000, kElsewhere, 96, 0x01, true},
        {"level 1 of place 8 off the camera", 8, 1, kElsewhere, 96, 0x01, true},
        {"level 1 of place 6 off the camera", 6, 1, kElsewhere, 96, 0x01, true},
        {"level 1 of place 0x0107 off the camera", 0x0107, 1, kElsewhere, 96, 0x01, true},
        // No shift, or another plane size, holds back every row, the
        // camera's included.
        {"no shift", 3, 2, kElsewhere, 0, 0x01, false},
        {"no shift, hub level 1 through the camera", 7, 1, kCamera, 0, 0x01, false},
        {"plane size 0x11", 3, 2, kElsewhere, 96, 0x11, false},
        {"plane size 0x00", 3, 2, kElsewhere, 96, 0x00, false},
        {"plane size 0x81", 3, 2, kElsewhere, 96, 0x81, false},
        {"plane size 0x11, hub level 1 through the camera", 7, 1, kCamera, 96, 0x11, false},
    };
    struct Row {
        std::uint32_t pc;
        int reg;            // the data register the row shifts
        std::uint8_t kind;  // the kind it notes: 1 clamped, 0 plain
    };
    constexpr std::uint8_t kUntouched = 7;
    constexpr std::uint32_t kClamped[] = {0x8897BE, 0x889868, 0x889878, 0x8898A2, 0x8898B6};
    constexpr std::uint32_t kPlain[] = {0x889822, 0x8898E2, 0x8898F4, 0x88991A, 0x889926};
    std::vector<Row> rows;
    for (std::uint32_t const pc : kClamped) rows.push_back({pc, 0, 1});
    for (std::uint32_t const pc : kPlain) rows.push_back({pc, 0, 0});
    rows.push_back({0x8F4F26, 2, kUntouched});  // shifts D2 by the kind last noted
    for (Row const& row : rows) {
        for (Case const& c : kCases) {
            SCOPED_TRACE(testing::Message() << std::hex << row.pc << " " << c.name);
            auto m = idle_machine();
            ss::set_ram16(*m, ss::kPlaceWord, c.place);
            ss::set_ram16(*m, ss::kLevelWord, c.level);
            m->m68k.a[1] = c.a1;
            m->hook_shift = c.shift;
            m->vdp.regs[16] = c.plane_size;
            m->hook_armed = kUntouched;
            m->m68k.d[0] = 0x12340100;
            m->m68k.d[2] = 0x12340100;
            EXPECT_TRUE(quarvel::hook_pc_listed(m->m68k.hook_pcs, m->m68k.hook_count, row.pc));
            hook(*m, row.pc);
            EXPECT_EQ(m->m68k.d[row.reg], c.applies ? 0x123400A0u : 0x12340100u);
            EXPECT_EQ(m->m68k.d[2 - row.reg], 0x12340100u);  // the other register stays
            EXPECT_EQ(int{m->hook_armed}, c.applies ? int{row.kind} : int{kUntouched});
        }
    }
}

// A frame, and so a saved state, may end between the pass that adds the
// margin to D2 and the pass that takes it away again: a machine loaded from a
// state saved there logs the same round counts as the run that went on.
TEST(PatchesTest, RowShiftSurvivesAStateSavedBetweenItsHooks) {
    auto const program = quarvel::testing::guest_program("row_shift_loop");
    ASSERT_FALSE(program.empty());
    auto const image = quarvel::testing::rom_image({{0, program}});
    auto a = quarvel::testing::boot_image(image);
    a->wide = 40;
    // A level the game scrolls wider than the screen: the per-frame step
    // widens it every frame.
    a->wide_on = 1;
    a->hook_shift = 96;
    a->vdp.regs[16] = 1;
    a->scene_keys[1] = 0;
    a->scene_keys[0] = -1;
    a->scene_key_seen = static_cast<std::int64_t>(patches::scene_key(*a));
    int saved_mid_round = 0;
    for (int frame = 0; frame < 8; ++frame) {
        (void)a->run_frame();
        ASSERT_EQ(a->scene_wide, 1);
        if (a->wide_scene_state == 40) ++saved_mid_round;
        std::vector<std::uint8_t> const file = quarvel::savestate::save(*a, {}, 0, 0);
        auto b = quarvel::testing::boot_image(image);
        std::string error;
        ASSERT_TRUE(quarvel::savestate::load(*b, file, &error)) << error;
        // The uninterrupted run goes on in a copy, so that `a` can be saved again.
        auto reference = std::make_unique<Machine>(*a);
        reference->rebind();
        for (int more = 0; more < 4; ++more) {
            (void)reference->run_frame();
            (void)b->run_frame();
        }
        ASSERT_GT(ss::ram16(*reference, 0xFF0400), 0) << "the guest logged no round";
        EXPECT_EQ(std::memcmp(reference->work_ram, b->work_ram, sizeof b->work_ram), 0)
            << "saved at frame " << frame;
        EXPECT_EQ(reference->m68k.d[2], b->m68k.d[2]) << "saved at frame " << frame;
    }
    // The wait spans frames, so most saves fell between the two hooks.
    EXPECT_GE(saved_mid_round, 4);
}

// --- SDRAM patches --------------------------------------------------------------

void put_sdram16(Machine& m, std::uint32_t address, std::uint16_t value) {
    m.sdram[address - 0x06000000] = static_cast<std::uint8_t>(value >> 8);
    m.sdram[address - 0x06000000 + 1] = static_cast<std::uint8_t>(value);
}

std::uint16_t sdram16(Machine const& m, std::uint32_t address) {
    return static_cast<std::uint16_t>(m.sdram[address - 0x06000000] << 8 |
                                      m.sdram[address - 0x06000000 + 1]);
}

TEST(PatchesTest, HudShiftRewritesOnlyTheExpectedPairs) {
    auto m = idle_machine();
    put_sdram16(*m, 0x06000CA2, 0xE120);
    put_sdram16(*m, 0x06000CA4, 0xE210);
    put_sdram16(*m, 0x06000CAC, 0xE120);
    put_sdram16(*m, 0x06000CAE, 0xE220);
    put_sdram16(*m, 0x06000CB4, 0xE120);
    put_sdram16(*m, 0x06000CB6, 0xE231);  // not the game's pair
    put_sdram16(*m, 0x06000CC0, 0xE120);
    put_sdram16(*m, 0x06000CC2, 0xE210);
    put_sdram16(*m, 0x06000CCA, 0xE120);
    put_sdram16(*m, 0x06000CCC, 0xAFF4);
    m->set_sdram_code_owners({{0x0CA0, 0x0CB0, 0}}, 1);
    patches::set_hud_shift(*m, 40);
    EXPECT_EQ(m->hud_shift, 40);
    for (std::uint32_t a : {0x06000CA2u, 0x06000CACu, 0x06000CC0u, 0x06000CCAu})
        EXPECT_EQ(sdram16(*m, a), 0xE1F8) << std::hex << a;
    EXPECT_EQ(sdram16(*m, 0x06000CB4), 0xE120);
    // The two rewrites inside the translated function's range were reported.
    EXPECT_EQ(m->code_owner_maps.owner_writes[0], 2u);
    // Outside a widened level the frame step puts the display back.
    (void)m->run_frame();
    EXPECT_EQ(m->hud_shift, 0);
    for (std::uint32_t a : {0x06000CA2u, 0x06000CACu, 0x06000CC0u, 0x06000CCAu})
        EXPECT_EQ(sdram16(*m, a), 0xE120) << std::hex << a;
    EXPECT_EQ(m->code_owner_maps.owner_writes[0], 4u);
    patches::set_hud_shift(*m, 0);  // nothing differs: nothing written
    EXPECT_EQ(m->code_owner_maps.owner_writes[0], 4u);
}

TEST(PatchesTest, HudShiftMovesTheDisplayRecordsOfTheGame) {
    auto m = idle_machine();
    m->m68k.a[0] = 0xFF9000;
    ss::set_ram32(*m, 0xFF9010, 0x029BE32E);
    m->m68k.d[2] = 0x00000100;
    hook(*m, 0x880F56);  // shift 0: nothing
    EXPECT_EQ(m->m68k.d[2], 0x100u);
    m->hud_shift = 16;
    hook(*m, 0x880F56);
    EXPECT_EQ(m->m68k.d[2], 0xF0u);
    ss::set_ram32(*m, 0xFF9010, 0x029BE330);
    hook(*m, 0x880F56);
    EXPECT_EQ(m->m68k.d[2], 0xF0u);
}

TEST(PatchesTest, SpecialProjectionNeedsTheSignature) {
    auto m = idle_machine();
    std::uint8_t const signature[16] = {0x44, 0x19, 0x74, 0x50, 0x74, 0x50, 0x00, 0x1A,
                                        0x27, 0x41, 0x40, 0x19, 0x70, 0x70, 0x81, 0x71};
    constexpr std::uint32_t kMoves[] = {0x414A, 0x414C, 0x4558, 0x455A,
                                        0x45D0, 0x45D2, 0x4C60, 0x4C62};
    for (std::uint32_t a : kMoves) {
        m->sdram[a] = 0x70;
        m->sdram[a + 1] = 0x50;
    }
    m->sdram[0x4C60] = 0x71;  // another instruction: left alone
    patches::set_special_projection(*m, 80);
    EXPECT_EQ(m->sdram[0x414B], 0x50);  // no signature yet
    std::memcpy(m->sdram + 0x4442, signature, sizeof signature);
    patches::set_special_projection(*m, 80);
    EXPECT_EQ(m->sdram[0x4445], 0x78);
    EXPECT_EQ(m->sdram[0x4447], 0x78);
    for (std::uint32_t a : kMoves) {
        EXPECT_EQ(m->sdram[a + 1], a == 0x4C60 ? 0x50 : 0x78) << std::hex << a;
    }
    patches::set_special_projection(*m, 0);
    EXPECT_EQ(m->sdram[0x4445], 80);
    EXPECT_EQ(m->sdram[0x414B], 80);
}

// A ROM holding a results table at 0x7EE88, and SDRAM holding its copy.
std::unique_ptr<Machine> results_machine(std::vector<std::uint32_t> const& longs) {
    auto image = quarvel::testing::rom_image({}, 0x80000);
    for (std::size_t i = 0; i < longs.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            image[0x7EE88 + 4 * i + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(longs[i] >> (24 - 8 * k));
    }
    auto m = quarvel::testing::boot_image(image);
    std::memcpy(m->sdram + 0x7688, m->rom.image.data() + 0x7EE88, 0x7818 - 0x7688);
    return m;
}

TEST(PatchesTest, ResultsTableShiftCheckAndRestore) {
    auto m = results_machine(
        {0x00000003, 0x00640010, 0x013F0020, 0x80050030, 0x00000001, 0x00000040, 0x00000000});
    EXPECT_TRUE(patches::results_table_shifted(*m, 0));
    patches::shift_results_table(*m, 40);
    EXPECT_EQ(sdram16(*m, 0x0600768C), 140);
    EXPECT_EQ(sdram16(*m, 0x06007690), 319 + 80);
    EXPECT_EQ(sdram16(*m, 0x06007694), 0x8005);
    EXPECT_EQ(sdram16(*m, 0x0600769C), 0);
    EXPECT_EQ(sdram16(*m, 0x0600768E), 0x0010);
    EXPECT_TRUE(patches::results_table_shifted(*m, 40));
    EXPECT_FALSE(patches::results_table_shifted(*m, 0));
    patches::shift_results_table(*m, 0);
    EXPECT_TRUE(patches::results_table_shifted(*m, 0));
    put_sdram16(*m, 0x0600768E, 0x0011);  // a second word that differs
    EXPECT_FALSE(patches::results_table_shifted(*m, 0));

    // A table whose headers never end within its room is no table: nothing is written.
    std::vector<std::uint32_t> endless(0x190 / 4, 0x00000001);
    auto e = results_machine(endless);
    put_sdram16(*e, 0x0600768C, 0x1234);
    patches::shift_results_table(*e, 40);
    EXPECT_EQ(sdram16(*e, 0x0600768C), 0x1234);
    EXPECT_FALSE(patches::results_table_shifted(*e, 0));
    // A count that runs past the room, and an image without the table.
    auto big = results_machine({0x000000FF, 0x00640010});
    EXPECT_FALSE(patches::results_table_shifted(*big, 0));
    auto none = idle_machine();
    patches::shift_results_table(*none, 40);
    EXPECT_FALSE(patches::results_table_shifted(*none, 0));
}

// Each SDRAM patch, made and undone under a translated SH-2 function whose
// code ranges cover the patched bytes: the function is left to the
// interpreter while the bytes differ from the ROM, and taken again once they
// are restored.
TEST(PatchesTest, TranslatedCodeOverAPatchIsDroppedAndTakenAgain) {
    struct Case {
        char const* name;
        std::uint32_t address;  // SDRAM range the function owns
        std::vector<std::uint8_t> bytes;
        std::uint32_t rom_offset;
        void (*patch)(Machine&, int);
    };
    std::vector<std::uint8_t> hud(0x30, 0);
    for (auto [at, second] : {std::pair{0x02u, 0xE210u},
                              {0x0Cu, 0xE220u},
                              {0x14u, 0xE230u},
                              {0x20u, 0xE210u},
                              {0x2Au, 0xAFF4u}}) {
        hud[at] = 0xE1;
        hud[at + 1] = 0x20;
        hud[at + 2] = static_cast<std::uint8_t>(second >> 8);
        hud[at + 3] = static_cast<std::uint8_t>(second);
    }
    std::vector<std::uint8_t> projection = {0x00, 0x00, 0x44, 0x19, 0x74, 0x50, 0x74,
                                            0x50, 0x00, 0x1A, 0x27, 0x41, 0x40, 0x19,
                                            0x70, 0x70, 0x81, 0x71, 0x00, 0x00};
    std::vector<std::uint8_t> results;
    for (std::uint32_t v :
         {0x00000003u, 0x00640010u, 0x013F0020u, 0x80050030u, 0x00000001u, 0x00000040u, 0u}) {
        for (int k = 0; k < 4; ++k) results.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
    }
    Case const cases[] = {
        {"hud shift", 0x06000CA0, hud, 0x20CA0, &patches::set_hud_shift},
        {"special projection", 0x06004440, projection, 0x24440, &patches::set_special_projection},
        {"results table", 0x06007688, results, 0x7EE88, &patches::shift_results_table},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image = dispatch_test::test_image();
        image.resize(0x80000, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.rom_offset);
        auto m = quarvel::testing::boot_image(image);

        // The test unit's SDRAM routine, owning its own 8 bytes and the patched range.
        quarvel::RecompTables tables = dispatch_test::test_tables(m->rom.sha1.c_str());
        std::vector<recomp::Sh2Range> const ranges = {
            {0x06000000, 8, dispatch_test::kSh2RomOffset},
            {c.address, static_cast<std::uint32_t>(c.bytes.size()), c.rom_offset}};
        recomp::Sh2Entry entry = tables.sh2_entries[0];
        ASSERT_EQ(entry.address, 0x06000000u);
        entry.first_range = 0;
        entry.range_count = 2;
        entry.function = 0;
        std::vector<recomp::Sh2Entry> const entries = {entry};
        tables.sh2_entries = entries;
        tables.sh2_ranges = ranges;
        tables.sh2_function_count = 1;
        ASSERT_TRUE(quarvel::install_recompiled_code(*m, true, tables).native);

        // The game's copies from ROM into SDRAM, through the bus.
        auto const copy = [&](std::uint32_t address, std::uint32_t rom, std::size_t size) {
            for (std::uint32_t i = 0; i < size; ++i)
                m->sh2_write(0, 0x20000000u | (address + i), image[rom + i], 1);
        };
        copy(0x06000000, dispatch_test::kSh2RomOffset, 8);
        copy(c.address, c.rom_offset, c.bytes.size());

        sh2::State& s = m->sh2[0];
        auto const run = [&] {
            s.r[0] = 0;
            s.pr = 0x06001000;
            s.pc = 0x06000000;
            s.budget = 100;
            recomp::sh2_exec(s);
            EXPECT_EQ(s.pc, 0x06001000u);
            EXPECT_EQ(s.r[0], 9u);
        };
        int const traced = dispatch_test::g_trace.sh2_runs;
        quarvel::RecompStats const before = quarvel::recomp_stats();
        run();
        EXPECT_EQ(dispatch_test::g_trace.sh2_runs, traced + 1);
        EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], before.sh2_native[0] + 1);

        c.patch(*m, 40);
        ASSERT_FALSE(std::equal(c.bytes.begin(), c.bytes.end(), m->sdram + (c.address & 0x3FFFF)));
        run();
        EXPECT_EQ(dispatch_test::g_trace.sh2_runs, traced + 1);  // not taken
        EXPECT_EQ(quarvel::recomp_stats().sh2_interp[0], before.sh2_interp[0] + 1);
        EXPECT_EQ(quarvel::recomp_stats().sh2_invalid, before.sh2_invalid + 1);

        c.patch(*m, 0);
        ASSERT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), m->sdram + (c.address & 0x3FFFF)));
        run();
        EXPECT_EQ(dispatch_test::g_trace.sh2_runs, traced + 2);  // taken again
        EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], before.sh2_native[0] + 2);
    }
}

// A level with its polygon routine in SDRAM, full-screen clip B, and the
// hidden frame buffer's line table at 512 bytes a line from byte 512.
std::unique_ptr<Machine> polygon_machine() {
    auto m = idle_machine();
    put_sdram16(*m, 0x06004858, 0x4F22);  // sts.l pr,@-r15
    put_sdram16(*m, 0x0600485A, 0x4F26);  // lds.l @r15+,pr
    put_sdram16(*m, 0x0600485C, 0x000B);  // rts
    put_sdram16(*m, 0x0600485E, 0x0009);  // nop
    for (auto [at, v] :
         {std::pair{0x06003844u, 0}, {0x06003846u, 319}, {0x06003848u, 0}, {0x0600384Au, 223}})
        put_sdram16(*m, at, static_cast<std::uint16_t>(v));
    m->mars_regs.fb_shown = 0;
    for (std::uint32_t g = 0; g < 224; ++g) {
        std::uint32_t const entry = 256 + 256 * g;
        m->fb[1][2 * g] = static_cast<std::uint8_t>(entry >> 8);
        m->fb[1][2 * g + 1] = static_cast<std::uint8_t>(entry);
    }
    m->sh2_patch_on = 1;
    m->polygon_margin = 16;
    m->wide_bottom = 8;
    return m;
}

void put_polygon(Machine& m, std::uint32_t address,
                 std::vector<std::pair<int, int>> const& vertices) {
    std::uint32_t const at = address & 0x3FFFF;
    m.sdram[at] = static_cast<std::uint8_t>(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        put_sdram16(m, 0x06000000 + at + 1 + 4 * static_cast<std::uint32_t>(i),
                    static_cast<std::uint16_t>(vertices[i].first));
        put_sdram16(m, 0x06000000 + at + 3 + 4 * static_cast<std::uint32_t>(i),
                    static_cast<std::uint16_t>(vertices[i].second));
    }
}

// Runs the polygon routine on SH-2 `cpu` through the interpreter.
void draw_polygon(Machine& m, int cpu, std::uint32_t polygon) {
    m.choose_sh2_hook();
    sh2::State& s = m.sh2[cpu];
    s.r[1] = polygon;
    s.r[13] = 0xABCD1234;
    s.r[15] = 0x06030000;
    s.pr = 0x06004860;
    s.pc = 0x06004858;
    s.budget = 40;
    sh2::interp_block(s);
}

std::uint32_t shadow_at(int x, int y) {
    return static_cast<std::uint32_t>((512 + 512 * y + x) & 0x1FFFF);
}

std::size_t written(std::uint8_t const* buffer) {
    return static_cast<std::size_t>(
        std::count_if(buffer, buffer + 0x20000, [](std::uint8_t v) { return v != 0; }));
}

TEST(PatchesTest, LevelPolygonsReachIntoTheMarginsOnly) {
    // Across the left edge, lines 10..20, x -20..30: only x -16..-1 (the
    // margin used) in the hidden buffer's shadow.
    for (std::uint32_t address : {0x06020000u, 0x26020001u}) {
        SCOPED_TRACE(address);
        auto m = polygon_machine();
        put_polygon(*m, address, {{-20, 10}, {30, 10}, {30, 20}, {-20, 20}});
        std::vector<std::uint8_t> const picture(m->fb[1], m->fb[1] + 0x20000);
        draw_polygon(*m, 0, address);
        EXPECT_EQ(m->clear_on, 1);
        EXPECT_EQ(m->clear_colour, 0x1234);
        EXPECT_EQ(m->clear_from, 10);
        EXPECT_EQ(m->clear_to, 20);
        std::uint8_t const* shadow = m->wide_fb[1];
        EXPECT_EQ(written(shadow), 11u * 16u);
        for (int y = 10; y <= 20; ++y) {
            EXPECT_EQ(shadow[shadow_at(-16, y)], 0x12) << y;  // even x: the high byte
            EXPECT_EQ(shadow[shadow_at(-15, y)], 0x34) << y;
            EXPECT_EQ(shadow[shadow_at(-1, y)], 0x34) << y;
            EXPECT_EQ(shadow[shadow_at(-17, y)], 0) << y;
            EXPECT_EQ(shadow[shadow_at(0, y)], 0) << y;
        }
        EXPECT_EQ(written(m->wide_fb[0]), 0u);
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), m->fb[1]));
        EXPECT_EQ(m->sh2[0].pc, 0x06004860u);

        // The fills: a whole line in the polygon's colour within its lines
        // keeps the margins; another colour or line clears them.
        EXPECT_FALSE(patches::fill_clears_margins(*m, 512 + 512 * 15, 160, 0x1234));
        EXPECT_TRUE(patches::fill_clears_margins(*m, 512 + 512 * 15, 160, 0x1235));
        EXPECT_TRUE(patches::fill_clears_margins(*m, 512 + 512 * 25, 160, 0x1234));
    }

    // Below the picture: lines 224..231 (v = 8) of a box.
    auto below = polygon_machine();
    put_polygon(*below, 0x06020000, {{100, 220}, {140, 220}, {140, 240}, {100, 240}});
    draw_polygon(*below, 0, 0x06020000);
    EXPECT_EQ(written(below->wide_fb[1]), 8u * 41u);
    EXPECT_EQ(below->wide_fb[1][shadow_at(100, 224)], 0x12);
    EXPECT_EQ(below->wide_fb[1][shadow_at(140, 231)], 0x12);
    EXPECT_EQ(below->wide_fb[1][shadow_at(100, 232)], 0);

    // A sloped edge: the line through (-40, 0) and (0, 40) crosses line 20 at -20.
    auto sloped = polygon_machine();
    sloped->polygon_margin = 80;
    put_polygon(*sloped, 0x06020000, {{0, 0}, {10, 40}, {-40, 40}, {-40, 0}});
    draw_polygon(*sloped, 0, 0x06020000);
    EXPECT_NE(sloped->wide_fb[1][shadow_at(-40, 20)], 0);
    EXPECT_EQ(sloped->wide_fb[1][shadow_at(-41, 20)], 0);

    struct Quiet {
        char const* name;
        void (*change)(Machine&);
        std::uint32_t polygon;
        int cpu;
    };
    Quiet const quiet[] = {
        {"the slave", [](Machine&) {}, 0x06020000, 1},
        {"patch off", [](Machine& m) { m.sh2_patch_on = 0; }, 0x06020000, 0},
        {"special scene", [](Machine& m) { m.special_wide = 1; }, 0x06020000, 0},
        {"other routine", [](Machine& m) { put_sdram16(m, 0x06004858, 0x4F23); }, 0x06020000, 0},
        {"clip B not full", [](Machine& m) { put_sdram16(m, 0x06003844, 16); }, 0x06020000, 0},
        {"R1 outside SDRAM", [](Machine&) {}, 0x00020000, 0},
        {"two vertices", [](Machine& m) { m.sdram[0x20000] = 2; }, 0x06020000, 0},
        {"seventeen vertices", [](Machine& m) { m.sdram[0x20000] = 17; }, 0x06020000, 0},
        {"inside the picture",
         [](Machine& m) {
             put_polygon(m, 0x06020000, {{10, 10}, {50, 10}, {50, 20}});
         },
         0x06020000, 0},
    };
    for (Quiet const& q : quiet) {
        auto m = polygon_machine();
        put_polygon(*m, 0x06020000, {{-20, 10}, {30, 10}, {30, 20}, {-20, 20}});
        q.change(*m);
        draw_polygon(*m, q.cpu, q.polygon);
        patches::level_polygon_margins(*m, m->sh2[q.cpu]);
        EXPECT_EQ(written(m->wide_fb[1]), 0u) << q.name;
    }
}

// Random polygons and registers stay inside the machine's memories.
TEST(PatchesTest, LevelPolygonsFromRandomBytes) {
    auto m = polygon_machine();
    m->polygon_margin = 80;
    m->wide_bottom = 16;
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::uint32_t const at = next() & 0x3FFFF;
        for (std::uint32_t i = 0; i < 70; ++i) m->sdram[(at + i) & 0x3FFFF] = next() & 0xFF;
        m->sdram[at] = static_cast<std::uint8_t>(3 + next() % 14);
        for (std::uint32_t g = 0; g < 448; ++g) m->fb[1][g] = next() & 0xFF;
        m->sh2[0].r[1] = 0x06000000u | (next() & 0x20000000u) | at;
        m->sh2[0].r[13] = next();
        patches::level_polygon_margins(*m, m->sh2[0]);
    }
    EXPECT_GT(written(m->wide_fb[1]), 0u);
}

TEST(PatchesTest, BonusTunnelCentreOnTheMasterOnly) {
    auto m = idle_machine();
    m->sdram[0x0CE6] = 0xEA;
    m->sdram[0x0CE7] = 0x10;
    put_sdram16(*m, 0x06000CE8, 0xEB70);
    m->special_wide = 1;
    m->special_scene = 3;
    m->sh2[0].pr = 0x06000DF6;
    m->sh2[0].r[1] = 100;
    patches::sh2_hook(*m, m->sh2[0], 0x06001F18);
    EXPECT_EQ(m->sh2[0].r[1], 100u + 160 - 0x10);
    m->sh2[1].pr = 0x06000DF6;
    m->sh2[1].r[1] = 100;
    patches::sh2_hook(*m, m->sh2[1], 0x06001F18);
    EXPECT_EQ(m->sh2[1].r[1], 100u);
    m->special_scene = 1;
    patches::sh2_hook(*m, m->sh2[0], 0x06001F18);
    EXPECT_EQ(m->sh2[0].r[1], 244u);
    (void)m->run_frame();
    EXPECT_EQ(m->sh2[0].hook, nullptr);  // no patch and no recorder: no hook this frame
    // A level widened by extra lines below it extends its polygons there.
    m->wide_bottom = 8;
    m->vdp.regs[16] = 1;
    m->scene_keys[1] = 0;
    m->scene_keys[0] = -1;
    m->scene_key_seen = static_cast<std::int64_t>(patches::scene_key(*m));
    (void)m->run_frame();
    EXPECT_EQ(m->sh2_patch_on, 1);
    EXPECT_NE(m->sh2[0].hook, nullptr);
}

TEST(PatchesTest, SceneKeyAndCamera) {
    auto m = idle_machine();
    ss::set_ram16(*m, 0xFFDFDE, 0x18);
    ss::set_ram16(*m, 0xFFDFF2, 3);
    ss::set_ram16(*m, 0xFFDFF4, 2);
    ss::set_ram16(*m, 0xFFC1DE, 0xFFF0);
    ss::set_ram16(*m, 0xFFC1EE, 0x0120);
    EXPECT_EQ(patches::scene_key(*m), 0x18ull << 32 | 3u << 16 | 2u);
    EXPECT_EQ(patches::camera_x(*m), -16);
    EXPECT_EQ(patches::camera_y(*m), 0x120);
}

TEST(PatchesTest, SceneQueries) {
    std::uint8_t const signature[16] = {0x44, 0x19, 0x74, 0x11, 0x74, 0x22, 0x00, 0x1A,
                                        0x27, 0x41, 0x40, 0x19, 0x70, 0x70, 0x81, 0x71};
    struct Mode {
        std::uint16_t mode;
        bool title;
        bool menu;
    };
    for (Mode const c :
         {Mode{0x08, true, false}, Mode{0x48, false, true}, Mode{0x60, false, true},
          Mode{0x68, false, true}, Mode{0x18, false, false}, Mode{0x00, false, false}}) {
        auto m = idle_machine();
        ss::set_ram16(*m, 0xFFDFDE, c.mode);
        EXPECT_EQ(patches::title_margins(*m), c.title) << c.mode;
        EXPECT_EQ(patches::menu_margins(*m), c.menu) << c.mode;
    }

    // The special stage's entry: mode 0x18 or 0x20, plane size 0, the
    // signature and a full-screen clip B.
    struct Entry {
        char const* name;
        void (*change)(Machine&);
        bool expected;
    };
    Entry const entries[] = {
        {"entry", [](Machine&) {}, true},
        {"mode 0x20", [](Machine& m) { ss::set_ram16(m, 0xFFDFDE, 0x20); }, true},
        {"mode 0x08", [](Machine& m) { ss::set_ram16(m, 0xFFDFDE, 0x08); }, false},
        {"plane size 1", [](Machine& m) { m.vdp.regs[16] = 1; }, false},
        {"no signature", [](Machine& m) { m.sdram[0x4442] = 0x45; }, false},
        {"clip B of the stage", [](Machine& m) { put_sdram16(m, 0x06003844, 16); }, false},
    };
    for (Entry const& c : entries) {
        auto m = idle_machine();
        std::memcpy(m->sdram + 0x4442, signature, sizeof signature);
        put_sdram16(*m, 0x06003846, 319);
        put_sdram16(*m, 0x0600384A, 223);
        ss::set_ram16(*m, 0xFFDFDE, 0x18);
        c.change(*m);
        EXPECT_EQ(patches::special_stage_entry(*m), c.expected) << c.name;
    }

    // Ending scenes: hub levels 3..6 at plane size 1 with both planes empty.
    struct Ending {
        char const* name;
        std::uint16_t place;
        std::uint16_t level;
        std::uint32_t tile_at;  // VRAM byte given a pattern, or 0
        bool ending;
        bool wide;
    };
    Ending const endings[] = {
        {"level 3", 7, 3, 0, true, true},
        {"level 6", 7, 6, 0, true, true},
        {"plane A drawn", 7, 4, 0xC000 + 4094, false, false},
        {"plane B drawn", 7, 4, 0xE000, false, false},
        {"past the first 4096 bytes", 7, 4, 0xC000 + 4096, true, true},
        {"level 7", 7, 7, 0, false, false},
        {"level 2", 7, 2, 0, false, true},
        {"another place", 3, 4, 0, false, true},
    };
    for (Ending const& c : endings) {
        auto m = idle_machine();
        m->vdp.regs[2] = 0xC000 >> 10;
        m->vdp.regs[4] = 0xE000 >> 13;
        m->vdp.regs[16] = 1;
        ss::set_ram16(*m, 0xFFDFF2, c.place);
        ss::set_ram16(*m, 0xFFDFF4, c.level);
        m->vdp.vram[0x9000] = 0x07;  // no plane: never looked at
        m->vdp.vram[0x9001] = 0xFF;
        if (c.tile_at != 0) m->vdp.vram[c.tile_at + 1] = 0x01;
        m->scene_keys[1] = 0;
        m->scene_keys[0] = -1;
        EXPECT_EQ(patches::ending_scene(*m), c.ending) << c.name;
        EXPECT_EQ(patches::wide_scene_active(*m), c.wide) << c.name;
    }

    // The scroll frame decides the rest.
    struct Wide {
        std::int64_t scroll;
        std::int64_t draw;
        std::uint64_t frame;
        bool wide;
    };
    for (Wide const c :
         {Wide{-1, -1, 0, false}, Wide{100, 200, 108, true}, Wide{100, 200, 109, false},
          Wide{100, -1, 500, true}, Wide{300, 200, 500, true}, Wide{200, 200, 500, true}}) {
        auto m = idle_machine();
        m->scene_keys[1] = c.scroll;
        m->scene_keys[0] = c.draw;
        m->frame = c.frame;
        EXPECT_EQ(patches::wide_scene_active(*m), c.wide) << c.scroll << " " << c.draw;
    }
    auto intro = idle_machine();
    intro->scene_keys[1] = 0;
    intro->scene_keys[0] = -1;
    ss::set_ram16(*intro, 0xFFDFF2, 6);
    EXPECT_TRUE(patches::wide_scene_active(*intro));
    ss::set_ram8(*intro, 0xFFC21C, 0x04);
    EXPECT_FALSE(patches::wide_scene_active(*intro));
    ss::set_ram16(*intro, 0xFFDFF4, 1);
    EXPECT_TRUE(patches::wide_scene_active(*intro));
}

// A packed-pixel picture repeating every 64 bytes on the sampled lines but
// for `broken` of the 3,584 compared bytes.
TEST(PatchesTest, MenuBackdropTiled) {
    struct Case {
        int broken;
        std::uint16_t mode;
        bool tiled;
    };
    for (Case const c :
         {Case{896, 1, true}, Case{897, 1, false}, Case{0, 1, true}, Case{0, 2, false}}) {
        auto m = idle_machine();
        m->mars_regs.vdp_mode = c.mode;
        m->mars_regs.fb_shown = 1;
        m->mars_regs.vdp_shift = 1;
        std::uint8_t* fb = m->fb[1];
        for (std::uint32_t g = 0; g < 224; ++g) {
            std::uint32_t const entry = 256 + 160 * g;
            fb[2 * g] = static_cast<std::uint8_t>(entry >> 8);
            fb[2 * g + 1] = static_cast<std::uint8_t>(entry);
        }
        for (std::uint32_t p = 512; p < 0x20000; ++p) fb[p] = static_cast<std::uint8_t>(p % 64 + 1);
        // The bytes at 256..318 of a line are compared only with the bytes
        // 64 before them, and byte 0 only with byte 64: each changed byte
        // breaks exactly one comparison.
        int broken = c.broken;
        for (std::uint32_t line = 0; line <= 216 && broken > 0; line += 8) {
            std::uint32_t const start = (256 + 160 * line) * 2 + 1;
            for (std::uint32_t k = 256; k <= 318 && broken > 0; k += 2, --broken)
                fb[start + k] = 0xEE;
        }
        if (broken > 0) fb[(256 * 2) + 1] = 0xEE;
        EXPECT_EQ(patches::menu_backdrop_tiled(*m), c.tiled) << c.broken << " " << c.mode;
    }
}

// --- The main-loop pass through the interpreter ---------------------------------

std::unique_ptr<Machine> loop_machine() {
    auto const program = quarvel::testing::guest_program("features_loop");
    EXPECT_FALSE(program.empty());
    return quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
}

TEST(PatchesTest, MainLoopTakesRequestsAtTheNextPass) {
    auto m = loop_machine();
    (void)m->run_frame();
    ASSERT_GT(ss::ram32(*m, 0xFF0100), 10u);  // the loop runs at 0x883262

    // A mode request waits while the game mode is 0.
    m->mode_request = 0x40;
    m->mode_subscreen = 4;
    (void)m->run_frame();
    EXPECT_EQ(m->mode_request, 0x40);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0);
    ss::set_ram16(*m, 0xFFDFDE, 0x08);
    (void)m->run_frame();
    EXPECT_EQ(m->mode_request, -1);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x40);
    EXPECT_EQ(w(*m, 0xFFDFE0), 4);

    // A stage request beats a mode request made at the same time.
    m->mode_request = 0x38;
    m->stage_request = ss::Request{};
    m->stage_request.place = 4;
    m->stage_request.level = 3;
    m->stage_requested = true;
    m->tether_recalled = 1;
    std::uint32_t const passes = ss::ram32(*m, 0xFF0100);
    (void)m->run_frame();
    EXPECT_FALSE(m->stage_requested);
    EXPECT_EQ(m->tether_recalled, 0);  // every pass is a scene change for the tether
    EXPECT_GT(ss::ram32(*m, 0xFF0100), passes);
    // The stage was applied at the first pass; the mode request at a later one.
    EXPECT_EQ(w(*m, 0xFFDFF2), 4);
    EXPECT_EQ(w(*m, 0xFFDFF4), 3);
    EXPECT_EQ(m->mode_request, -1);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x38);
}

// --- The demo image's game variables ---------------------------------------------

std::unique_ptr<Machine> demo_machine() {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(m->load_rom(quarvel::build::kDemoImage, &error)) << error;
    m->reset();
    return m;
}

void run_frames(Machine& m, int frames) {
    for (int i = 0; i < frames; ++i) (void)m.run_frame();
}

constexpr std::uint16_t kPadStart = 0x0080;

// Boot until START, then the title.
void to_title(Machine& m) {
    m.pads[0] = kPadStart;
    run_frames(m, 2);
    m.pads[0] = 0;
}

TEST(DemoGameTest, BootThenTitleWithItsTimer) {
    auto m = demo_machine();
    run_frames(*m, 20);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0);  // boot, until START
    EXPECT_TRUE(quarvel::title_hold::before_title(*m));
    to_title(*m);
    run_frames(*m, 1);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x08);
    std::uint16_t const timer = w(*m, 0xFFE200);
    EXPECT_GT(timer, 0);
    EXPECT_FALSE(quarvel::title_hold::before_title(*m));
    run_frames(*m, 5);
    EXPECT_EQ(w(*m, 0xFFE200), timer + 5);
}

TEST(DemoGameTest, RequestsAtTheMainLoopPass) {
    auto m = demo_machine();
    // A mode request waits while the game mode is 0.
    m->mode_request = 0x40;
    m->mode_subscreen = 4;
    run_frames(*m, 3);
    EXPECT_EQ(m->mode_request, 0x40);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0);
    to_title(*m);  // boot ends; the next pass takes the request
    EXPECT_EQ(m->mode_request, -1);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x40);
    EXPECT_EQ(w(*m, 0xFFDFE0), 4);

    // A stored stage request beats a mode request made with it, and is taken
    // at the next pass: one frame later the level is running.
    m->mode_request = 0x08;
    m->stage_request = ss::Request{};
    m->stage_request.place = 2;
    m->stage_request.level = 3;
    m->stage_requested = true;
    ss::set_ram16(*m, 0xFFE008, 77);
    (void)m->run_frame();
    EXPECT_FALSE(m->stage_requested);
    EXPECT_EQ(w(*m, 0xFFDFF2), 2);
    EXPECT_EQ(w(*m, 0xFFDFF4), 3);
    // The loop passes once a frame: the mode request waits for the next pass.
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x18);
    EXPECT_EQ(m->mode_request, 0x08);
    run_frames(*m, 1);
    EXPECT_EQ(m->mode_request, -1);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x08);
}

TEST(DemoGameTest, LevelCountsAndEndsAtTheGoal) {
    auto m = demo_machine();
    run_frames(*m, 2);
    to_title(*m);
    ASSERT_EQ(w(*m, 0xFFDFDE), 0x08);
    m->stage_request = ss::Request{};
    m->stage_request.place = 3;
    m->stage_request.level = 2;
    m->stage_requested = true;
    run_frames(*m, 2);
    ASSERT_EQ(w(*m, 0xFFDFDE), 0x18);
    EXPECT_EQ(w(*m, 0xFFDFF2), 3);
    EXPECT_EQ(w(*m, 0xFFDFF4), 2);
    EXPECT_LT(w(*m, 0xFFE008), 2);  // the level's rings start at 0

    std::uint32_t const counter = ss::ram32(*m, 0xFFE002);
    std::uint16_t const idle = w(*m, 0xFFE052);
    run_frames(*m, 32);
    EXPECT_EQ(ss::ram32(*m, 0xFFE002), counter + 32);
    EXPECT_EQ(w(*m, 0xFFE052), idle + 32);
    EXPECT_GE(w(*m, 0xFFE008), 2);
    EXPECT_LE(w(*m, 0xFFE008), 3);
    EXPECT_EQ(b(*m, 0xFFFDC5), 0);

    // Right held: the idle count stays 0 and the ball reaches the right edge
    // (from x 64 at 2 pixels a frame) within 125 frames.
    m->pads[0] = 0x0008;
    int frames = 0;
    while (b(*m, 0xFFFDC5) == 0 && frames < 200) {
        (void)m->run_frame();
        ++frames;
        ASSERT_EQ(w(*m, 0xFFE052), 0) << frames;
    }
    EXPECT_EQ(b(*m, 0xFFFDC5), 0xFF);
    EXPECT_GE(frames, 100);
    EXPECT_LE(frames, 125);
    m->pads[0] = 0;
    run_frames(*m, 30);
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x18);
    EXPECT_EQ(b(*m, 0xFFFDC5), 0xFF);
    run_frames(*m, 35);  // back to the title after it
    EXPECT_EQ(w(*m, 0xFFDFDE), 0x08);
    EXPECT_EQ(b(*m, 0xFFFDC5), 0);
}

// --- Lobby, tether, title hold ------------------------------------------------------

TEST(LobbyTest, PartnerAndTimeOfDay) {
    struct Case {
        char const* name;
        std::int32_t partner;
        std::uint16_t partner_after;
    };
    Case const cases[] = {
        {"partner 5", 5, 20}, {"the hole", 1, 12}, {"the leader", 2, 12}, {"none", -2, 12}};
    for (Case const& c : cases) {
        auto m = idle_machine();
        ss::set_ram16(*m, 0xFFDFDE, 0x18);
        ss::set_ram16(*m, 0xFFDFF2, 7);
        ss::set_ram16(*m, 0xFFE038, 8);
        ss::set_ram16(*m, 0xFFE03A, 12);
        ss::set_ram16(*m, 0xFFDFF6, 0x0005);
        m->lobby_partner = c.partner;
        m->lobby_time = 3;
        quarvel::lobby::apply(*m);
        EXPECT_EQ(w(*m, 0xFFE03A), c.partner_after) << c.name;
        EXPECT_EQ(w(*m, 0xFFDFF6), 0x0007) << c.name;
    }
    auto m = idle_machine();
    ss::set_ram16(*m, 0xFFDFDE, 0x18);
    ss::set_ram16(*m, 0xFFDFF2, 7);
    ss::set_ram16(*m, 0xFFDFF4, 2);  // the final battle takes no choice
    m->lobby_time = 1;
    quarvel::lobby::apply(*m);
    EXPECT_EQ(w(*m, 0xFFDFF6), 0);
    EXPECT_FALSE(quarvel::lobby::takes_choice(*m));
}

static_assert(tether::scaled_force(tether::Strength::Weak, 0xFFFF) == 0x8000);
static_assert(tether::scaled_force(tether::Strength::Strong, 0xFFFF) == 0x7FFE);
static_assert(tether::scaled_force(tether::Strength::Normal, 1234) == 1234);

// A level of an attraction with a computer partner and two character objects.
std::unique_ptr<Machine> tether_machine(std::uint8_t strength, std::uint8_t partner) {
    auto m = idle_machine();
    ss::set_ram16(*m, 0xFFDFDE, 0x18);
    ss::set_ram16(*m, 0xFFDFF2, 1);
    ss::set_ram8(*m, 0xFFE05C, 0xFE);
    ss::set_ram16(*m, 0xFFE034, 0xB000);
    ss::set_ram16(*m, 0xFFE036, 0xB100);
    m->tether_strength = strength;
    m->tether_partner = partner;
    return m;
}

TEST(TetherTest, FollowPullsOnlyThePartner) {
    struct Case {
        std::uint8_t strength;
        std::uint16_t d3;
    };
    for (Case const c : {Case{0, 2048}, Case{1, 1024}}) {
        auto m = tether_machine(c.strength, tether::kPartnerFollow);
        ss::set_ram16(*m, 0xFFFCE2, 0x8000);
        m->m68k.d[3] = 0xAAAA0000;
        hook(*m, 0x891494);
        EXPECT_EQ(m->m68k.d[3], 0xAAAA0000u | c.d3) << int{c.strength};
        m->m68k.d[3] = 0x1111;
        hook(*m, 0x8913A2);
        EXPECT_EQ(m->m68k.d[3], 0u) << int{c.strength};
    }
    // Clamp: the leader stays where it was, the partner moves instead.
    auto m = tether_machine(0, tether::kPartnerFollow);
    m->m68k.a[0] = 0xFFB000;
    m->m68k.a[1] = 0xFFB100;
    ss::set_ram32(*m, 0xFFB008, 0x00100000);
    ss::set_ram32(*m, 0xFFB108, 0x00200000);
    hook(*m, 0x89138E);
    ss::set_ram32(*m, 0xFFB008, 0x00180000);  // the game pulled the leader by 8
    hook(*m, 0x891392);
    EXPECT_EQ(ss::ram32(*m, 0xFFB008), 0x00100000u);
    EXPECT_EQ(ss::ram32(*m, 0xFFB108), 0x00180000u);

    // A second player: the clamp and the partner side are left alone; the pull is only scaled.
    auto two = tether_machine(1, tether::kPartnerFollow);
    ss::set_ram8(*two, 0xFFE05C, 0x10);
    two->m68k.d[3] = 0x0100;
    hook(*two, 0x891494);
    EXPECT_EQ(two->m68k.d[3], 0x0100u);
    hook(*two, 0x8913A2);
    EXPECT_EQ(two->m68k.d[3], 0x0080u);
    two->m68k.a[0] = 0xFFB000;
    two->m68k.a[1] = 0xFFB100;
    ss::set_ram32(*two, 0xFFB008, 0x00100000);
    hook(*two, 0x89138E);
    ss::set_ram32(*two, 0xFFB008, 0x00180000);
    hook(*two, 0x891392);
    EXPECT_EQ(ss::ram32(*two, 0xFFB008), 0x00180000u);
}

TEST(TetherTest, SoloSendsAwayAndRecalls) {
    auto m = tether_machine(0, tether::kPartnerSolo);
    ss::set_ram8(*m, 0xFFB107, 3);  // the partner runs
    ss::set_ram8(*m, 0xFFFCEA, 0xFF);
    hook(*m, 0x889C10);
    EXPECT_EQ(b(*m, 0xFFB107), 20);
    EXPECT_EQ(w(*m, 0xFFB132), 0xFFFF);
    EXPECT_EQ(w(*m, 0xFFB130), 0x00FF);
    EXPECT_EQ(ss::ram32(*m, 0xFFB11C), 0xFFFB0000u);
    EXPECT_EQ(b(*m, 0xFFB104), 0x34);
    EXPECT_EQ(b(*m, 0xFFB004), 0x44);
    EXPECT_EQ(b(*m, 0xFFFCEA), 0xFE);
    // Objects that need both characters count the sent-away partner.
    m->m68k.a[6] = 0xFFC000;
    ss::set_ram8(*m, 0xFFC02D, 1);
    hook(*m, 0x8A3266);
    EXPECT_EQ(b(*m, 0xFFC02D), 2);
    // Holding the call button: idle for 30 frames with the call state recalls it.
    ss::set_ram8(*m, 0xFFE04E, 0x40);
    ss::set_ram16(*m, 0xFFE052, 29);
    hook(*m, 0x889C10);
    EXPECT_EQ(w(*m, 0xFFB132), 0xFFFF);
    ss::set_ram16(*m, 0xFFE052, 30);
    hook(*m, 0x889C10);
    EXPECT_EQ(w(*m, 0xFFB132), 0x0100);
    EXPECT_EQ(m->tether_recalled, 1);
    EXPECT_TRUE(tether::any(*m));
    // Objects far out in work RAM: their fields wrap within the 64 KiB.
    auto edge = tether_machine(0, tether::kPartnerSolo);
    ss::set_ram16(*edge, 0xFFE036, 0xFFF0);
    ss::set_ram8(*edge, 0xFFFFF7, 3);
    hook(*edge, 0x889C10);
    EXPECT_EQ(b(*edge, 0xFFFFF7), 20);
    EXPECT_EQ(w(*edge, 0xFF0022), 0xFFFF);  // +50 wrapped to the start of work RAM
}

// --- Gem forms ----------------------------------------------------------------

namespace forms = quarvel::sorvane_forms;

constexpr std::uint16_t kPadC = 0x0040;
constexpr std::uint32_t kLeaderCompanion = 0xFFB100;
constexpr std::uint32_t kPartnerCompanion = 0xFFB300;

// A level of an attraction with both characters and their companions, all
// six gems, 50 rings, the clock running and the leader in the air.
std::unique_ptr<Machine> forms_machine(std::size_t size = 0x20000) {
    auto m = idle_machine(size);
    m->sorvane_forms = 1;
    ss::set_ram16(*m, ss::kModeWord, 0x18);
    ss::set_ram16(*m, ss::kPlaceWord, 1);
    ss::set_ram16(*m, ss::kLevelWord, 0);
    ss::set_ram16(*m, ss::kLeaderObjectWord, 0xB000);
    ss::set_ram16(*m, 0xFFB000 + 58, 0xB100);
    ss::set_ram16(*m, ss::kPartnerObjectWord, 0xB200);
    ss::set_ram16(*m, 0xFFB200 + 58, 0xB300);
    ss::set_ram16(*m, 0xFFE01A, 6);
    ss::set_ram16(*m, ss::kRingsWord, 50);
    ss::set_ram16(*m, 0xFFE010, 0x0100);
    ss::set_ram8(*m, 0xFFB007, 4);
    return m;
}

// C released for a frame, then pressed.
void press_c(Machine& m) {
    m.pads[0] = 0;
    forms::begin_frame(m);
    m.pads[0] = kPadC;
    forms::begin_frame(m);
}

TEST(SorvaneFormsTest, OnlyAFreshPressStartsAForm) {
    struct Case {
        char const* name;
        std::uint32_t address;
        int size;  // 1 byte, 2 word
        std::uint16_t value;
        bool starts;
    };
    Case const cases[] = {
        {"all conditions", 0, 0, 0, true},
        {"five gems", 0xFFE01A, 2, 5, false},
        {"49 rings", ss::kRingsWord, 2, 49, false},
        {"clock 0", 0xFFE010, 2, 0, false},
        {"leader state 2", 0xFFB007, 1, 2, false},
        {"leader state 8", 0xFFB007, 1, 8, true},
        {"in the hub", ss::kPlaceWord, 2, 7, false},
        {"companion outside the objects", 0xFFB000 + 58, 2, 0x7000, false},
    };
    for (Case const& c : cases) {
        auto m = forms_machine();
        if (c.size == 1) ss::set_ram8(*m, c.address, static_cast<std::uint8_t>(c.value));
        if (c.size == 2) ss::set_ram16(*m, c.address, c.value);
        press_c(*m);
        EXPECT_EQ(forms::active(*m, false), c.starts) << c.name;
        EXPECT_EQ(m->pads[0] == 0, c.starts) << c.name << ": the press is hidden from the game";
        if (!c.starts) continue;
        EXPECT_EQ(w(*m, kLeaderCompanion + 50), 0x7FFF) << c.name;
        EXPECT_EQ(w(*m, kLeaderCompanion + 52), 0x7FFF) << c.name;
        EXPECT_EQ(w(*m, kPartnerCompanion + 50), 0x7FFF) << c.name;
        EXPECT_EQ(m->z80_ram[0x1C0A], 0x46) << c.name << ": the jingle was asked for";
        EXPECT_EQ(m->forms_active >> 4, 4) << c.name;
    }

    // Held C does not start one; nor does the option off.
    auto held = forms_machine();
    held->forms_active = 1;  // C was held in the frame before
    held->pads[0] = kPadC;
    forms::begin_frame(*held);
    EXPECT_FALSE(forms::active(*held, false));
    auto off = forms_machine();
    off->sorvane_forms = 0;
    press_c(*off);
    EXPECT_FALSE(forms::active(*off, false));
}

TEST(SorvaneFormsTest, RingsRunOutAndTheGoalEndsIt) {
    auto m = forms_machine();
    press_c(*m);
    ASSERT_TRUE(forms::active(*m, false));
    m->pads[0] = 0;
    // A ring every 60 counted ticks; a tick the sound driver holds is not counted.
    m->z80_ram[0x1C10] = 1;
    ss::set_ram16(*m, 0xFFE006, 1000);
    forms::begin_frame(*m);
    m->z80_ram[0x1C10] = 0;
    for (int tick = 1; tick <= 59; ++tick) {
        ss::set_ram16(*m, 0xFFE006, static_cast<std::uint16_t>(1000 + tick));
        forms::begin_frame(*m);
        forms::begin_frame(*m);  // the same tick again counts nothing
    }
    EXPECT_EQ(w(*m, ss::kRingsWord), 50);
    ss::set_ram16(*m, 0xFFE006, 1060);
    forms::begin_frame(*m);
    EXPECT_EQ(w(*m, ss::kRingsWord), 49);
    EXPECT_TRUE(forms::active(*m, false));

    // No rings: the timers drop in the same frame.
    ss::set_ram16(*m, ss::kRingsWord, 0);
    forms::begin_frame(*m);
    EXPECT_FALSE(forms::active(*m, false));
    EXPECT_EQ(w(*m, kLeaderCompanion + 50), 0);
    EXPECT_EQ(w(*m, kPartnerCompanion + 52), 0);

    // The goal ends it too; a timer running before the form ends at 1.
    auto goal = forms_machine();
    ss::set_ram16(*goal, kLeaderCompanion + 52, 0x0200);
    press_c(*goal);
    ASSERT_TRUE(forms::active(*goal, false));
    ss::set_ram8(*goal, 0xFFFDC5, 0xFF);
    forms::begin_frame(*goal);
    EXPECT_EQ(w(*goal, kLeaderCompanion + 50), 1);
    EXPECT_EQ(w(*goal, kLeaderCompanion + 52), 1);
}

TEST(SorvaneFormsTest, HoldKeepsTheTimersHigh) {
    struct Case {
        std::uint16_t before;
        std::uint16_t after;
        bool was_running;
    };
    Case const cases[] = {
        {0, 0x7FFF, false},      {1, 0x7FFF, true},       {0x3FFF, 0x7FFF, true},
        {0x4000, 0x8000, false}, {0x5FFF, 0x9FFF, false}, {0x6000, 0x6000, false},
    };
    for (Case const& c : cases) {
        auto m = forms_machine();
        press_c(*m);  // the form is active: its timers are held from now on
        m->pads[0] = 0;
        m->forms_flag &= 0x80;
        ss::set_ram16(*m, kPartnerCompanion + 52, c.before);
        forms::begin_frame(*m);
        EXPECT_EQ(w(*m, kPartnerCompanion + 52), c.after) << c.before;
        EXPECT_EQ((m->forms_flag & 0x40) != 0, c.was_running) << c.before;
    }
}

void put_colour(Machine& m, std::uint32_t offset, std::uint16_t colour) {
    m.rom.image[offset] = static_cast<std::uint8_t>(colour >> 8);
    m.rom.image[offset + 1] = static_cast<std::uint8_t>(colour);
}

TEST(SorvaneFormsTest, DisplayRecoloursTheFormsBlocks) {
    auto m = forms_machine();
    std::uint16_t palette[256] = {};
    for (auto& entry : palette) entry = 0x801F;  // red, priority bit set
    EXPECT_EQ(forms::display(*m, palette), palette) << "no form, the palette itself";
    press_c(*m);
    ss::set_ram16(*m, ss::kLeaderWord, 0);         // TORRIN: hue 125
    ss::set_ram16(*m, kPartnerCompanion + 50, 0);  // only the leader's form

    struct Pulse {
        std::uint64_t frame;
        std::uint16_t red, green, blue;
    };
    // Red at full value: 0.78 V of hue 125 at the pulse's low, full value
    // moved 0.4 toward white at its height.
    Pulse const pulses[] = {{0, 0, 24, 2}, {30, 12, 31, 14}};
    for (Pulse const& p : pulses) {
        m->frame = p.frame;
        std::uint16_t const* shown = forms::display(*m, palette);
        ASSERT_NE(shown, palette);
        for (int entry : {20, 20 + 128}) {  // block 0's second entry, both halves
            EXPECT_EQ(shown[entry] & 31, p.red) << p.frame;
            EXPECT_EQ((shown[entry] >> 5) & 31, p.green) << p.frame;
            EXPECT_EQ((shown[entry] >> 10) & 31, p.blue) << p.frame;
            EXPECT_EQ(shown[entry] & 0x8000, 0x8000);
        }
        EXPECT_EQ(shown[19], 0x801F) << "outside the mask";
        EXPECT_EQ(shown[38], 0x801F) << "the partner's block";
    }

    // Every character as the game stores it (its number times 4), both forms
    // active, each block for its own character: at the pulse's low, full red
    // becomes 0.78 of the row's hue in the entries of its mask.
    struct Look {
        char const* name;
        std::uint16_t word;
        std::uint32_t mask;
        std::uint16_t red, green, blue;
    };
    Look const looks[] = {
        {"TORRIN", 0, 0x701E, 0, 24, 2},    {"the hole", 4, 0, 0, 0, 0},
        {"TARROWS", 8, 0x00F0, 8, 24, 0},   {"ZELLET BEE", 12, 0x1E00, 24, 19, 0},
        {"GORRUM", 16, 0x18F00, 24, 19, 0}, {"PILKAT", 20, 0x01E0, 8, 24, 0},
        {"DRUMLO", 24, 0x007C, 24, 19, 0},
    };
    std::size_t const count = std::size(looks);
    ss::set_ram16(*m, kPartnerCompanion + 50, 0x7FFF);
    m->frame = 0;
    for (std::size_t k = 0; k < count; ++k) {
        Look const* const block_look[2] = {&looks[k], &looks[(k + 1) % count]};
        ss::set_ram16(*m, ss::kLeaderWord, block_look[0]->word);
        ss::set_ram16(*m, ss::kPartnerWord, block_look[1]->word);
        std::uint16_t const* shown = forms::display(*m, palette);
        ASSERT_EQ(shown, m->forms_colours) << looks[k].name;
        for (int block = 0; block < 2; ++block) {
            Look const& look = *block_look[block];
            auto const glowing =
                static_cast<std::uint16_t>(0x8000 | look.blue << 10 | look.green << 5 | look.red);
            for (int i = 0; i < 18; ++i) {
                bool const in_mask = (look.mask >> i & 1u) != 0;
                for (int half : {0, 128}) {
                    int const entry = 19 + 18 * block + i + half;
                    EXPECT_EQ(shown[entry], in_mask ? glowing : 0x801F)
                        << look.name << " in block " << block << ", entry " << entry;
                }
            }
        }
        for (int entry : {18, 55, 18 + 128, 55 + 128})
            EXPECT_EQ(shown[entry], 0x801F) << looks[k].name << ": outside the blocks";
    }

    // Both characters the hole: nothing recoloured, but the copy is returned.
    ss::set_ram16(*m, ss::kLeaderWord, 4);
    ss::set_ram16(*m, ss::kPartnerWord, 4);
    std::uint16_t const* holes = forms::display(*m, palette);
    EXPECT_EQ(holes, m->forms_colours);
    EXPECT_EQ(std::memcmp(holes, palette, sizeof palette), 0);
}

TEST(SorvaneFormsTest, CharacterSevenCyclesThroughTheRomColours) {
    auto m = forms_machine(0x230000);
    press_c(*m);
    ss::set_ram16(*m, kPartnerCompanion + 50, 0);
    ss::set_ram16(*m, ss::kLeaderWord, 7 * 4);  // NYXEL as the game stores it
    put_colour(*m, 0x2292DE, 0x001F);           // base colour 0: value 31
    put_colour(*m, 0x2292E0, 0x0000);           // base colour 1: black
    put_colour(*m, 0xE7BA, 0x03E0);             // cycle step 0: green, blue
    put_colour(*m, 0xE7BC, 0x7C00);
    put_colour(*m, 0xE7BA + 10, 0x001F);  // cycle step 1, colour 0: red
    std::uint16_t palette[256] = {};
    for (int block_start : {20, 38}) {  // each block's first cycled entry, both halves
        for (int half : {0, 128}) {
            palette[block_start + half] = 0x000F;  // value 15 of the base's 31
            palette[block_start + 1 + half] = 0x0005;
        }
    }
    m->frame = 0;
    std::uint16_t const* shown = forms::display(*m, palette);
    for (int entry : {20, 20 + 128}) {
        EXPECT_EQ(shown[entry], 15u << 5) << entry;
        EXPECT_EQ(shown[entry + 1], 0x7C00) << entry << ": a black base takes the cycle colour";
    }
    EXPECT_EQ(shown[38], 0x000F) << "the partner's block has no form";
    m->frame = 4;  // the next step of the cycle
    shown = forms::display(*m, palette);
    EXPECT_EQ(shown[20], 15u);
    // The partner's block cycles for the partner's NYXEL.
    ss::set_ram16(*m, kPartnerCompanion + 50, 0x7FFF);
    ss::set_ram16(*m, ss::kLeaderWord, 0);
    ss::set_ram16(*m, ss::kPartnerWord, 7 * 4);
    m->frame = 0;
    shown = forms::display(*m, palette);
    for (int entry : {38, 38 + 128}) {
        EXPECT_EQ(shown[entry], 15u << 5) << entry;
        EXPECT_EQ(shown[entry + 1], 0x7C00) << entry;
    }
    // A short image has no cycle: the colours stay.
    auto short_image = forms_machine();
    press_c(*short_image);
    ss::set_ram16(*short_image, ss::kLeaderWord, 7 * 4);
    EXPECT_EQ(forms::display(*short_image, palette)[20], 0x000F);
}

std::vector<std::uint8_t> rise_image(bool free_bytes, std::uint8_t last) {
    std::vector<std::uint8_t> image(0x60000, 0);
    if (free_bytes) std::fill(image.begin() + 0x54200, image.begin() + 0x54216, 0xFF);
    std::uint8_t const sequence[19] = {0xEF, 0x01, 0xE0, 0x02, 0x90, 0x10, 0x03, 0x04, 0x05, 0xFB,
                                       0x06, 0xE6, 0x07, 0xF7, 0x08, 0x09, 0xF9, 0xE6, last};
    std::copy(sequence, sequence + 19, image.begin() + 0x566F5);
    return image;
}

TEST(SorvaneFormsTest, BuildRiseWritesTheJingleIntoFreeBytes) {
    auto m = quarvel::testing::boot_image(quarvel::testing::rom_image({}, 0x60000));
    auto const put_image = [&](std::vector<std::uint8_t> const& image) {
        std::copy(image.begin(), image.end(), m->rom.image.begin());
    };
    put_image(rise_image(true, 0xF2));
    ASSERT_TRUE(forms::build_rise(*m));
    std::uint8_t const expected[19] = {0xEF, 0x01, 0xE0, 0x02, 0xCF, 0x04, 0xD2, 0xD5, 0xD8, 0xFB,
                                       0x01, 0xE6, 0x02, 0xF7, 0x08, 0x09, 0x04, 0xC2, 0xF2};
    EXPECT_EQ(std::memcmp(m->rom.image.data() + 0x54200, expected, 19), 0);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0x54200; i < 0x54216; i += 2) {
        sum += static_cast<std::uint32_t>(m->rom.image[i] << 8 | m->rom.image[i + 1]);
    }
    EXPECT_EQ(sum & 0xFFFF, 0xFFF5u) << "the eleven words sum as the free bytes did";
    EXPECT_TRUE(forms::build_rise(*m)) << "already in place";

    // Bytes in use are left alone.
    put_image(rise_image(false, 0xF2));
    EXPECT_FALSE(forms::build_rise(*m));
    EXPECT_EQ(m->rom.image[0x54200], 0);
    // Another last byte: nothing to alter.
    put_image(rise_image(true, 0xF3));
    EXPECT_TRUE(forms::build_rise(*m));
    EXPECT_EQ(m->rom.image[0x54200], 0xFF);
    // Another sequence, or a short image: no jingle.
    auto image = rise_image(true, 0xF2);
    image[0x566FE] = 0;
    put_image(image);
    EXPECT_FALSE(forms::build_rise(*m));
    auto small = forms_machine();
    EXPECT_FALSE(forms::build_rise(*small));
}

TEST(SorvaneFormsTest, JingleRedirectionAndQuietItemBoxes) {
    auto m = quarvel::testing::boot_image(quarvel::testing::rom_image({}, 0x60000));
    auto const image = rise_image(true, 0xF2);
    std::copy(image.begin(), image.end(), m->rom.image.begin());
    // A call at ROM 0x48000 + 0x9000 into the jingle's fourth byte.
    m->rom.image[0x51000] = 0xF6;
    m->rom.image[0x51001] = 0xF8;
    m->rom.image[0x51002] = 0xE6;
    m->z80_ram[0x1EB0] = 0x80;
    m->z80_ram[0x1EB3] = 0xF5;
    m->z80_ram[0x1EB4] = 0xE6;
    m->z80_ram[0x1EE0] = 0x80;
    m->z80_ram[0x1EE3] = 0x00;
    m->z80_ram[0x1EE4] = 0x90;
    m->z80_ram[0x1F10] = 0x00;  // not playing
    m->z80_ram[0x1F13] = 0xF5;
    m->z80_ram[0x1F14] = 0xE6;
    m->forms_active = 0x20;
    forms::begin_frame(*m);
    EXPECT_EQ(m->forms_active, 0x10);
    EXPECT_EQ(m->z80_ram[0x1EB3] | m->z80_ram[0x1EB4] << 8, 0xC200);
    EXPECT_EQ(m->z80_ram[0x1EE3] | m->z80_ram[0x1EE4] << 8, 0xC203);
    EXPECT_EQ(m->z80_ram[0x1F13] | m->z80_ram[0x1F14] << 8, 0xE6F5);

    // While a form lasts the item box's music request is quieted.
    auto f = forms_machine();
    press_c(*f);
    ASSERT_TRUE(forms::quiet_monitors(*f));
    EXPECT_TRUE(forms::quiet_request(*f, 0x12, 0x018901E8));
    EXPECT_FALSE(forms::quiet_request(*f, 0x13, 0x8901E8));
    EXPECT_FALSE(forms::quiet_request(*f, 0x12, 0x8901EA));
    f->m68k.a[7] = 0xFFFE00;
    ss::set_ram32(*f, 0xFFFE04, 0x008901E8);
    f->m68k.d[0] = 0x12;
    hook(*f, 0x8F6E8A);
    EXPECT_EQ(f->m68k.d[0], 0x7Fu);
    f->z80_ram[0x3F] = 0x33;
    f->m68k.d[0] = 0x100;
    hook(*f, 0x8901B8);
    EXPECT_EQ(f->m68k.d[0], 0x133u);
    f->m68k.d[0] = 0x44;
    hook(*f, 0x8901C0);
    EXPECT_EQ(f->z80_ram[0x3F], 0x44);
    ss::set_ram32(*f, 0xFFFE00, 0x008901E8);
    f->z80_ram[0x1C0A] = 0x7F;
    f->z80_ram[0x1C0B] = 0x12;
    f->m68k.d[0] = 0x7F;
    hook(*f, 0x8F6EB6);
    EXPECT_EQ(f->z80_ram[0x1C0A], 0);
    EXPECT_EQ(f->z80_ram[0x1C0B], 0x12);
    // Without a form the request goes through.
    f->sorvane_forms = 0;
    f->m68k.d[0] = 0x12;
    hook(*f, 0x8F6E8A);
    EXPECT_EQ(f->m68k.d[0], 0x12u);
}

TEST(TitleHoldTest, HoldsTheTitleTimer) {
    auto m = idle_machine();
    EXPECT_TRUE(quarvel::title_hold::before_title(*m));
    ss::set_ram16(*m, 0xFFDFDE, 0x08);
    EXPECT_TRUE(quarvel::title_hold::before_title(*m));
    ss::set_ram16(*m, 0xFFE200, 0x41);
    EXPECT_FALSE(quarvel::title_hold::before_title(*m));
    EXPECT_TRUE(quarvel::title_hold::on_title(*m));
    EXPECT_TRUE(quarvel::title_hold::apply(*m));
    EXPECT_EQ(w(*m, 0xFFE200), 0x40);
    EXPECT_FALSE(quarvel::title_hold::apply(*m));
    ss::set_ram16(*m, 0xFFDFDE, 0x18);
    EXPECT_FALSE(quarvel::title_hold::before_title(*m));
}

// --- Cheats ---------------------------------------------------------------------------

TEST(CheatsTest, ParseCodes) {
    struct Case {
        char const* text;
        bool good;
        std::size_t writes;
    };
    Case const cases[] = {
        {"FF0000:12", true, 1},
        {"ff0000:12", true, 1},
        {" +,FFE009:63 + FFADFC:01,\t", true, 2},
        {"FF0000:1234", true, 2},
        {"FF0000 :12", false, 0},
        {"FF0000:1", false, 0},
        {"FF0000:123", false, 0},
        {"FF0000:12345", false, 0},
        {"FE0000:12", false, 0},
        {"FFF0000:12", false, 0},
        {"FF0000:12FF0001:34", false, 0},
        {"FF0000:12 FF0001:3", false, 0},
        {" + , ", false, 0},
        {"", false, 0},
        {"FF0000", false, 0},
        {"FF0000:12 x", false, 0},
    };
    for (Case const& c : cases) {
        std::vector<cheats::Write> out = {{1, 2, 0}};
        EXPECT_EQ(cheats::parse_codes(c.text, out), c.good) << c.text;
        EXPECT_EQ(out.size(), 1 + c.writes) << c.text;
    }
    std::vector<cheats::Write> wrap;
    ASSERT_TRUE(cheats::parse_codes("FFFFFF:1234", wrap));
    auto m = idle_machine();
    cheats::apply(*m, wrap);
    EXPECT_EQ(b(*m, 0xFFFFFF), 0x12);
    EXPECT_EQ(b(*m, 0xFF0000), 0x34);
}

TEST(CheatsTest, BuiltinsAndCodesInOrder) {
    auto const& table = cheats::builtin();
    auto m = idle_machine();
    ss::set_ram8(*m, 0xFFE01B, 0x09);
    cheats::apply(*m, table[2].writes);
    EXPECT_EQ(b(*m, 0xFFE01B), 0x09);
    ss::set_ram8(*m, 0xFFE01B, 0x02);
    cheats::apply(*m, table[2].writes);
    EXPECT_EQ(b(*m, 0xFFE01B), 0x06);
    std::vector<cheats::Write> writes = table[0].writes;
    ASSERT_TRUE(cheats::parse_codes("FFE009:05", writes));
    cheats::apply(*m, writes);
    EXPECT_EQ(w(*m, 0xFFE008), 5);
}

}  // namespace
