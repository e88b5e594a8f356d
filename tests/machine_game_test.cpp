/*
 * Tests the adapter that lets the rollback engine run a Machine, in three layers: the settings
 * text a host sends, the adapter's own calls on single machines, and two sessions playing each
 * other over loopback UDP. The machines that run frames boot a small guest program whose sum in
 * work RAM depends on both pads, so comparing that sum shows whether two machines had the same
 * input. In the session tests start_pair builds and connects the two sides, and play then drives
 * both from one simulated clock. The hashes collected on the way are checked against a plain
 * machine or lead to a desync.
 */
#include "runtime/machine_game.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/rollback.h"
#include "runtime/save_state.h"
#include "runtime/state_layout.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/net_transport.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::Machine;
using quarvel::net::MachineGame;
using quarvel::net::NetSettings;
using quarvel::net::Session;
using quarvel::net::SessionOptions;
using Bytes = std::vector<std::uint8_t>;
using Phase = Session::Phase;

// Guest addresses of two neighbouring 32-bit values in work RAM. work_long keeps only the low 16
// bits, so 0xFF0100 becomes offset 0x0100 of work_ram.
constexpr std::uint32_t kSum = 0xFF0100;
constexpr std::uint32_t kFrames = 0xFF0104;

// The image is built and booted anew on each call, so machines from here share nothing and start
// alike. An empty program is reported with EXPECT because the ASSERT macros return without a value
// and cannot be used in a function that returns one.
std::unique_ptr<Machine> pads_machine() {
    auto const program = quarvel::testing::guest_program("netplay_pads");
    EXPECT_FALSE(program.empty());
    return quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
}

// The guest stores its values with the high byte first, so the bytes are put together by hand
// whatever the byte order of the test's own machine: 00 01 02 03 reads as 0x00010203.
std::uint32_t work_long(Machine const& m, std::uint32_t address) {
    std::uint8_t const* p = m.work_ram + (address & 0xFFFF);
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// ---- host settings ----

constexpr char kDefaults[] =
    "wide=0;wide_bottom=0;wide_on=0;wide_everywhere=0;hud_edges=0;six=10;lobby=-1,-1;tether=0,0;"
    "sorvane=0";

// Swaps one item of the defaults for key=value and keeps the rest in place: with("six", "01")
// turns six=10 into six=01. The search includes the equals sign, so "wide" does not stop at
// wide_bottom. The last item has no semicolon after it, hence the min with the text's size. The
// key must be one of the defaults; for another one replace throws, as its position is npos.
std::string with(std::string const& key, std::string const& value) {
    std::string text = kDefaults;
    std::size_t const at = text.find(key + "=");
    std::size_t const end = std::min(text.find(';', at), text.size());
    return text.replace(at, end - at, key + "=" + value);
}

// Cuts one item out but leaves its semicolon, so the text then holds an empty item
// (wide=0;;wide_on=0 without wide_bottom) or ends in a semicolon (without sorvane). The decoder
// has to pass over both.
std::string without(std::string const& key) {
    std::string text = kDefaults;
    std::size_t const at = text.find(key + "=");
    std::size_t const end = std::min(text.find(';', at), text.size());
    text.erase(at, end - at);
    return text;
}

// The text is compared literally, order of the items included. A new item or a changed default
// therefore has to be put into kDefaults too, which the cases below are cut from.
TEST(NetSettings, NewAdapterEncodesTheDefaults) {
    auto m = std::make_unique<Machine>();
    MachineGame game(*m);
    EXPECT_EQ(game.host_settings(), kDefaults);
    EXPECT_EQ(NetSettings{}.encode(), kDefaults);
}

// Pins down which texts decode, the exact error for those that do not, and that a refused text
// leaves the settings as they were. Limits are tried from both sides: wide takes 256 and refuses
// 257 and -1, wide_bottom takes 64 and refuses 65, and a tether value of 256 is one too many. Of
// the keys left out here, only sorvane may be missing.
TEST(NetSettings, DecodeTable) {
    constexpr char kMargins[] = "the host's widescreen margins are out of range";
    constexpr char kTether[] = "the host's ring tether setting is unreadable";
    constexpr char kLobby[] = "the host's lobby setting is unreadable";
    struct Case {
        std::string text;
        char const* error;  // null: decodes
    };
    Case const cases[] = {
        {kDefaults, nullptr},
        {without("sorvane"), nullptr},
        {without("tether"), "no tether in the host's settings"},
        {without("wide_bottom"), "no wide_bottom in the host's settings"},
        {without("lobby"), "no lobby in the host's settings"},
        {with("six", "1"), nullptr},
        {with("six", "01"), nullptr},
        {with("tether", "2,1"), nullptr},
        {with("tether", "-1,0"), kTether},
        {with("tether", "2"), kTether},
        {with("tether", "2,256"), kTether},
        {with("lobby", "-2,3"), nullptr},
        {with("lobby", "x"), kLobby},
        {with("wide", "257"), kMargins},
        {with("wide", "-1"), kMargins},
        {with("wide_bottom", "65"), kMargins},
        {with("wide", "256") + ";wide_bottom=64", nullptr},
        {with("wide_on", "true"), nullptr},
        {std::string(kDefaults) + ";colour=blue;loose", nullptr},
        // The first missing key in order is named, before any value is read.
        {"lobby=x;wide=999", "no wide_bottom in the host's settings"},
    };
    for (Case const& c : cases) {
        NetSettings s;
        // A value no text in the table holds. In a case such as the bad tether, wide=0 is itself
        // valid, so a decoder that stored items as it read them would leave 0 here instead of 77
        // and fail the comparison with before.
        s.wide = 77;
        NetSettings const before = s;
        std::string error = "untouched";
        bool const ok = s.decode(c.text, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_EQ(s, before) << c.text;
        } else {
            EXPECT_EQ(error, "untouched") << c.text;
        }
    }
}

// One object is decoded into again and again, so a value left over from the text before would
// show: sorvane_forms goes from 0 to 1, and wide_on from 1 back to 0. The null error pointer is
// allowed, as none of the callers here wants the message.
TEST(NetSettings, DecodedValues) {
    NetSettings s;
    ASSERT_TRUE(s.decode(without("sorvane"), nullptr));
    EXPECT_EQ(s.sorvane_forms, 0);
    ASSERT_TRUE(s.decode(with("sorvane", "1"), nullptr));
    EXPECT_EQ(s.sorvane_forms, 1);
    ASSERT_TRUE(s.decode(with("six", "1"), nullptr));
    EXPECT_EQ(s.six[0], 1);
    EXPECT_EQ(s.six[1], 0);
    ASSERT_TRUE(s.decode(with("six", "01"), nullptr));
    EXPECT_EQ(s.six[0], 0);
    EXPECT_EQ(s.six[1], 1);
    ASSERT_TRUE(s.decode(with("tether", "2,1"), nullptr));
    EXPECT_EQ(s.tether_strength, 2);
    EXPECT_EQ(s.tether_partner, 1);
    ASSERT_TRUE(s.decode(with("lobby", "-2,3"), nullptr));
    EXPECT_EQ(s.lobby_partner, -2);
    EXPECT_EQ(s.lobby_time, 3);
    // The defaults already hold wide_bottom=0 and wide_on=0; the items appended here come later
    // and win, which is how a case changes more than one setting.
    ASSERT_TRUE(s.decode(with("wide", "256") + ";wide_bottom=64;wide_on=1", nullptr));
    EXPECT_EQ(s.wide, 256);
    EXPECT_EQ(s.wide_bottom, 64);
    EXPECT_EQ(s.wide_on, 1);
    // A word where a number belongs is not an error for this flag: it reads as 0, replacing the 1
    // set just above.
    ASSERT_TRUE(s.decode(with("wide_on", "true"), nullptr));
    EXPECT_EQ(s.wide_on, 0);
    // A later item replaces an earlier one; blanks before a number are skipped.
    ASSERT_TRUE(s.decode(std::string(kDefaults) + ";wide= 12;wide=+40x", nullptr));
    // The text holds wide three times, as 0, 12 and +40x. The last one counts; its plus sign is
    // accepted and reading stops at the x, which gives 40.
    EXPECT_EQ(s.wide, 40);
}

// The random values stay within what decode accepts: 0 to 256 for wide, 0 to 64 for wide_bottom
// and 0 to 255 for the tether pair. The lobby values use all 32 bits, negative numbers included.
// The seed is fixed, so a failure comes back on the next run.
TEST(NetSettings, EncodeThenDecodeGivesTheSettingsBack) {
    std::mt19937 rng(45);
    for (int i = 0; i < 500; ++i) {
        NetSettings s;
        s.wide = static_cast<std::int32_t>(rng() % 257);
        s.wide_bottom = static_cast<std::int32_t>(rng() % 65);
        s.wide_on = rng() & 1;
        s.wide_everywhere = rng() & 1;
        s.hud_edges = rng() & 1;
        s.six[0] = rng() & 1;
        s.six[1] = rng() & 1;
        s.lobby_partner = static_cast<std::int32_t>(rng());
        s.lobby_time = static_cast<std::int32_t>(rng());
        s.tether_strength = static_cast<std::int32_t>(rng() % 256);
        s.tether_partner = static_cast<std::int32_t>(rng() % 256);
        s.sorvane_forms = rng() & 1;
        NetSettings back;
        // Encoded text here never holds -5, so the comparison fails if decode leaves wide alone.
        back.wide = -5;
        ASSERT_TRUE(back.decode(s.encode(), nullptr)) << s.encode();
        EXPECT_EQ(back, s) << s.encode();
    }
}

// Almost all members get a value other than the default, so that one forgotten by of or apply
// shows in the text or in the comparison. The two entries of six differ from each other and from
// their defaults, which would also reveal a swap.
TEST(NetSettings, OfAndApplyCopyTheMachineMembers) {
    auto m = std::make_unique<Machine>();
    m->wide = 40;
    m->wide_bottom = 8;
    m->wide_on = 1;
    m->hud_edges = 1;
    m->six[0] = false;
    m->six[1] = true;
    m->lobby_partner = 3;
    m->lobby_time = 2;
    m->tether_strength = 200;
    m->tether_partner = 1;
    m->sorvane_forms = 1;
    NetSettings const s = NetSettings::of(*m);
    EXPECT_EQ(s.encode(),
              "wide=40;wide_bottom=8;wide_on=1;wide_everywhere=0;hud_edges=1;six=01;lobby=3,2;"
              "tether=200,1;sorvane=1");
    auto other = std::make_unique<Machine>();
    s.apply(*other);
    EXPECT_EQ(NetSettings::of(*other), s);
    EXPECT_EQ(other->tether_strength, 200);
    EXPECT_TRUE(other->six[1]);
}

// ---- the adapter ----

TEST(MachineGame, SnapshotIsTheStateWithoutPictureThenBatteryRam) {
    auto m = pads_machine();
    MachineGame game(*m);
    for (int i = 0; i < 5; ++i) (void)m->run_frame();
    Bytes snapshot;
    game.save(snapshot);
    // A snapshot has a fixed size: the raw state first, then kSramBytes of battery RAM. Code that
    // splits it relies on the battery RAM starting at raw_size(0), as the comparison below does.
    ASSERT_EQ(snapshot.size(), quarvel::savestate::raw_size(0) + quarvel::net::kSramBytes);
    EXPECT_EQ(0, std::memcmp(snapshot.data() + quarvel::savestate::raw_size(0), m->sram,
                             quarvel::net::kSramBytes));
    std::uint32_t const sum = work_long(*m, kSum);
    // The machine has to move on before the load. If the sum were still the same, finding it again
    // after load would prove nothing, which is why the next check is an ASSERT.
    for (int i = 0; i < 70; ++i) (void)m->run_frame();
    ASSERT_NE(work_long(*m, kSum), sum);
    game.load(snapshot);
    EXPECT_EQ(work_long(*m, kSum), sum);
    Bytes again;
    game.save(again);
    EXPECT_EQ(again, snapshot);
}

// load has no result to report a refusal with, so the test saves before and after and compares the
// bytes.
TEST(MachineGame, RefusedSnapshotsChangeNothing) {
    auto m = pads_machine();
    MachineGame game(*m);
    for (int i = 0; i < 3; ++i) (void)m->run_frame();
    Bytes before;
    game.save(before);
    Bytes bad = before;
    // Shorter than the battery RAM alone, so taking kSramBytes off its size would go below zero.
    bad.resize(quarvel::net::kSramBytes - 1);
    game.load(bad);
    bad = before;
    bad.resize(bad.size() - 1);  // the state block is one byte short
    game.load(bad);
    game.load(Bytes{});
    Bytes after;
    game.save(after);
    EXPECT_EQ(after, before);
}

// The hash is what peers compare, so it must leave out what only feeds the picture and the sound,
// even where the snapshot carries it. Both machines start as copies of one state, and the edits to
// b are their only differences.
TEST(MachineGame, HashIgnoresPictureAndSoundButNotBatteryRam) {
    auto a = pads_machine();
    for (int i = 0; i < 10; ++i) (void)a->run_frame();
    auto b = std::make_unique<Machine>(*a);
    b->rebind();
    MachineGame ga(*a);
    MachineGame gb(*b);
    b->frame_rgba[1234] ^= 0x00FFFFFF;
    b->audio.assign(100, 7);
    b->dc_in[0] += 3.0f;
    b->dc_out[1] -= 2.0f;
    Bytes sa;
    Bytes sb;
    ga.save(sa);
    gb.save(sb);
    ASSERT_NE(sa, sb);  // the sound filter's values are in the snapshot
    EXPECT_EQ(ga.hash(sa), gb.hash(sb));
    // Hashing the same snapshot twice gives one value: the zeroing of the output-only ranges must
    // not reach the caller's bytes or carry over into the next call.
    EXPECT_EQ(ga.hash(sa), ga.hash(sa));
    // One flipped bit of battery RAM is enough to change the hash, so peers whose save data
    // differs are noticed.
    b->sram[100] ^= 1;
    gb.save(sb);
    EXPECT_NE(ga.hash(sa), gb.hash(sb));
}

// The size decides whether a range is zeroed: it has to fit in the snapshot completely. With a
// range of 4 bytes at offset 100, a snapshot of 103 bytes is hashed as it is, while in one of 104
// bytes the last 4 count as zero.
TEST(MachineGame, RangePastAShortSnapshotIsSkipped) {
    auto m = std::make_unique<Machine>();
    MachineGame game(*m);
    auto const ranges = quarvel::savestate::output_only_ranges(0);
    ASSERT_FALSE(ranges.empty());
    quarvel::savestate::Range const first = ranges.front();
    // Ends one byte inside the first range: nothing of it is zeroed.
    Bytes snapshot(first.offset + first.length - 1, 0x5A);
    EXPECT_EQ(game.hash(snapshot), quarvel::net::hash_bytes(snapshot.data(), snapshot.size()));
    // Holds the whole first range: it is zeroed.
    Bytes whole(first.offset + first.length, 0x5A);
    Bytes zeroed = whole;
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(first.offset), first.length, 0);
    EXPECT_EQ(game.hash(whole), quarvel::net::hash_bytes(zeroed.data(), zeroed.size()));
    // The scratch copy itself hashes in place.
    game.scratch = whole;
    // Here the argument is the adapter's own scratch buffer, so hash must cope with source and
    // copy being the same object and still give the value of the zeroed bytes.
    EXPECT_EQ(game.hash(game.scratch), quarvel::net::hash_bytes(zeroed.data(), zeroed.size()));
}

// Covers what a peer gets to compare before play. With no patch, mods repeats the hash of the ROM;
// a patched_sha1 takes its place. The replaced tracks are listed as two-digit upper-case hex, so
// index 0x1A appears as 1A, and the line is there even when the list is empty.
TEST(MachineGame, Identity) {
    auto m = pads_machine();
    MachineGame game(*m);
    auto id = game.identity();
    EXPECT_EQ(id.protocol, 1);
    EXPECT_EQ(id.version, quarvel::savestate::game_version());
    EXPECT_EQ(id.rom, m->rom.sha1);
    EXPECT_FALSE(id.rom.empty());
    EXPECT_EQ(id.mods, id.rom);
    EXPECT_EQ(id.extra, "replaced music tracks=\n");
    m->music_replaced[0x01] = 1;
    m->music_replaced[0x1A] = 1;
    EXPECT_EQ(game.identity().extra, "replaced music tracks=01 1A\n");
    m->rom.patched_sha1 = std::string(40, 'a');
    EXPECT_EQ(game.identity().mods, std::string(40, 'a'));
}

TEST(MachineGame, AdvanceUsesBothPadsTheHostSettingsAndMakesSound) {
    auto m = pads_machine();
    MachineGame game(*m);
    game.settings.wide = 33;
    game.settings.tether_strength = 9;
    // Sound is switched off beforehand to show that advance switches it on itself, even for a
    // frame that is run again.
    m->audio_on = false;
    m->audio.clear();
    std::vector<bool> calls;
    game.before_frame = [&](bool r) { calls.push_back(r); };
    // The flag is stored negated here so that the two callbacks can be told apart. For a replayed
    // frame the list must be true, false; calls in the wrong order would give false, true, and a
    // wrong flag after the frame would give true, true.
    game.after_frame = [&](bool r) { calls.push_back(!r); };
    std::uint16_t const pads[2] = {0x0010, 0x0020};
    game.advance(pads, true);
    EXPECT_TRUE(m->audio_on);
    EXPECT_FALSE(m->audio.empty());
    EXPECT_EQ(m->pads[0], 0x0010);
    EXPECT_EQ(m->pads[1], 0x0020);
    EXPECT_EQ(m->wide, 33);
    EXPECT_EQ(m->tether_strength, 9);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    // Each pad changes the game on its own.
    auto run = [](std::uint16_t p1, std::uint16_t p2) {
        auto machine = pads_machine();
        MachineGame g(*machine);
        std::uint16_t const p[2] = {p1, p2};
        for (int i = 0; i < 4; ++i) g.advance(p, false);
        return work_long(*machine, kSum);
    };
    std::uint32_t const none = run(0, 0);
    EXPECT_NE(run(0x0040, 0), none);
    EXPECT_NE(run(0, 0x0040), none);
    EXPECT_NE(run(0x0040, 0), run(0, 0x0040));
}

// Follows the joiner's battery RAM through a session. Three fill bytes tell the sources apart:
// 0x11 is the host's, 0x22 the joiner's own, and 0x33 stands for whatever the game holds when a
// second start state comes in. The joiner plays with the host's data and gets its own back at the
// end.
TEST(MachineGame, StartStateCarriesTheHostsGameAndBatteryRam) {
    auto host = pads_machine();
    auto joiner = pads_machine();
    for (int i = 0; i < 70; ++i) (void)host->run_frame();
    std::memset(host->sram, 0x11, sizeof host->sram);
    std::memset(joiner->sram, 0x22, sizeof joiner->sram);
    host->wide = 24;
    host->tether_partner = 2;
    MachineGame hg(*host);
    MachineGame jg(*joiner);
    Bytes const state = hg.start_state();
    EXPECT_EQ(hg.settings.wide, 24);
    EXPECT_EQ(hg.settings.tether_partner, 2);
    std::string error;
    ASSERT_TRUE(jg.use_host_settings(hg.host_settings(), &error)) << error;
    ASSERT_TRUE(jg.load_start_state(state, &error)) << error;
    EXPECT_EQ(work_long(*joiner, kSum), work_long(*host, kSum));
    EXPECT_EQ(joiner->sram[5], 0x11);
    EXPECT_EQ(joiner->wide, 24);
    EXPECT_EQ(joiner->tether_partner, 2);
    ASSERT_EQ(jg.own_sram.size(), quarvel::net::kSramBytes);
    EXPECT_EQ(jg.own_sram[5], 0x22);
    // A second load keeps the battery RAM from before the first.
    std::memset(joiner->sram, 0x33, sizeof joiner->sram);
    // own_sram is filled only while it is empty. Were it overwritten here, the 0x33 bytes would
    // replace the joiner's real save data, and restore_own_sram would give those back.
    ASSERT_TRUE(jg.load_start_state(state, &error)) << error;
    EXPECT_EQ(jg.own_sram[5], 0x22);
    jg.restore_own_sram();
    EXPECT_EQ(joiner->sram[5], 0x22);
    EXPECT_TRUE(jg.own_sram.empty());
    std::memset(joiner->sram, 0x44, sizeof joiner->sram);
    jg.restore_own_sram();  // nothing kept: nothing changes
    EXPECT_EQ(joiner->sram[5], 0x44);
}

// The state itself comes from a real machine, but its extra block has 100 bytes instead of
// kSramBytes. It must be refused before the joiner's battery RAM is set aside, so own_sram stays
// empty.
TEST(MachineGame, StartStateWithoutBatteryRamIsRefused) {
    auto host = pads_machine();
    auto joiner = pads_machine();
    MachineGame jg(*joiner);
    Bytes const state = quarvel::savestate::save(*host, Bytes(100, 1), 0, 1);
    std::string error;
    EXPECT_FALSE(jg.load_start_state(state, &error));
    EXPECT_EQ(error, "the host's save data is missing");
    EXPECT_TRUE(jg.own_sram.empty());
}

TEST(MachineGame, StartStateWithAnOutOfRangeFieldIsRefusedAndNotRun) {
    auto host = pads_machine();
    for (int i = 0; i < 20; ++i) (void)host->run_frame();
    MachineGame hg(*host);
    Bytes const good = hg.start_state();
    Bytes raw;
    quarvel::savestate::Info info;
    Bytes extra;
    quarvel::savestate::Identity const who{host->rom.sha1, host->rom.patched_sha1};
    ASSERT_TRUE(quarvel::savestate::unpack(good, who, raw, info, nullptr, &extra));
    // The PSG's first volume far above its 0..15 range, in a file whose
    // checksum matches.
    quarvel::savestate::Locator locator;
    // The locator reports where a member lies in the raw state, so the test needs no fixed offset
    // and follows a change of the layout. Exactly one range must come back, as its first entry is
    // used as the index below.
    locator.targets = {&host->psg.volume};
    quarvel::savestate::visit(locator, *host, 1);
    ASSERT_EQ(locator.ranges.size(), 1u);
    raw[locator.ranges[0].offset] = 200;
    Bytes const bad = quarvel::savestate::pack(raw, 1, who, info.frame, 0, extra);
    Bytes check_raw;
    // Unpacking the changed file works, which shows that its packing and checksum are in order.
    // The refusal further down therefore comes from the value 200 and not from a damaged file.
    ASSERT_TRUE(quarvel::savestate::unpack(bad, who, check_raw, info));

    auto joiner = pads_machine();
    std::memset(joiner->sram, 0x22, sizeof joiner->sram);
    MachineGame jg(*joiner);
    Bytes before;
    jg.save(before);
    std::string error;
    EXPECT_FALSE(jg.load_start_state(bad, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(jg.own_sram.empty());
    Bytes after;
    // The snapshot includes the battery RAM, so this one comparison covers both the joiner's state
    // and its save data.
    jg.save(after);
    EXPECT_EQ(after, before);
}

// Writes an older snapshot to a file while the machine is already 64 frames further on. The file
// must hold the old moment, and the machine must afterwards be at the present one, since a dump
// can be wanted while the game is still open.
TEST(MachineGame, SnapshotWrittenAsAStateLoadsAndLeavesTheMachineAsItWas) {
    quarvel::testing::TempDir dir("machine_game_dump");
    auto m = pads_machine();
    MachineGame game(*m);
    for (int i = 0; i < 65; ++i) (void)m->run_frame();
    Bytes old_snapshot;
    game.save(old_snapshot);
    std::uint32_t const old_sum = work_long(*m, kSum);
    for (int i = 0; i < 64; ++i) (void)m->run_frame();
    Bytes current;
    game.save(current);
    auto const picture = m->frame_rgba;
    std::string const path = dir.folder() + "dump.state";
    EXPECT_FALSE(game.write_snapshot_as_state(Bytes(100, 0), path));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(game.write_snapshot_as_state(old_snapshot, path));
    Bytes now;
    game.save(now);
    EXPECT_EQ(now, current);
    // The picture is not part of a snapshot, so the comparison above would miss a change to it; it
    // is compared on its own.
    EXPECT_TRUE(m->frame_rgba == picture);

    Bytes file;
    ASSERT_TRUE(quarvel::savestate::read_file(path, file));
    auto other = pads_machine();
    Bytes extra;
    std::string error;
    ASSERT_TRUE(quarvel::savestate::load(*other, file, &error, &extra)) << error;
    EXPECT_EQ(work_long(*other, kSum), old_sum);
    // In the file the battery RAM travels as the extra block, the same place where
    // load_start_state looks for it. It has to be the old snapshot's, not the machine's current
    // one.
    ASSERT_EQ(extra.size(), quarvel::net::kSramBytes);
    EXPECT_EQ(0, std::memcmp(extra.data(), old_snapshot.data() + quarvel::savestate::raw_size(0),
                             extra.size()));
    // A snapshot the state reader refuses is not written as if it were the machine.
    Bytes broken = old_snapshot;
    broken.erase(broken.begin());
    EXPECT_FALSE(game.write_snapshot_as_state(broken, dir.folder() + "broken.state"));
    game.save(now);
    EXPECT_EQ(now, current);
}

// ---- two sessions over loopback UDP ----

struct Side {
    // The order of these members matters: they are destroyed from the bottom up, so the session
    // goes before the game it drives, and the game before the machine it works on.
    std::unique_ptr<Machine> machine;
    std::unique_ptr<MachineGame> game;
    Session session;
    // This side's hash for each hashed frame, copied from the engine after each step of play. A
    // later value for a frame replaces the earlier one.
    std::map<std::uint32_t, std::uint64_t> hashes;
    // Length of the sound buffer just before the current frame; before_frame sets it and
    // after_frame cuts back to it.
    std::size_t audio_before = 0;
    std::size_t replay_audio_mismatches = 0;
    std::size_t replays = 0;
};

// Both callbacks keep a reference to the side, so it must stay at the same address and outlive its
// game. The sound buffer is cut back to its old length rather than cleared, as it may still hold
// sound of frames run for the first time.
void track_replays(Side& side) {
    side.game->before_frame = [&side](bool) { side.audio_before = side.machine->audio.size(); };
    side.game->after_frame = [&side](bool replaying) {
        if (!replaying) return;
        ++side.replays;
        // What the shell does with a frame run again: its sound is thrown away.
        side.machine->audio.resize(side.audio_before);
        side.machine->music_requests.clear();
        side.machine->sample_triggers.clear();
    };
}

struct Pair {
    Side host;
    Side join;
    // Simulated time in milliseconds, shared by both sessions and both lossy transports. The
    // transports' clock reads it through a reference to the pair, so a Pair must not be moved once
    // start_pair has run.
    std::uint32_t now = 0;
};

// Opens both sockets through the lossy decorator and starts both sessions.
void start_pair(Pair& p, SessionOptions const& options) {
    p.host.machine = pads_machine();
    p.join.machine = pads_machine();
    // The host is 30 frames ahead of the freshly booted joiner, so the two can only agree if the
    // start state really reaches the joiner.
    for (int i = 0; i < 30; ++i) (void)p.host.machine->run_frame();
    std::memset(p.join.machine->sram, 0x5C, sizeof p.join.machine->sram);
    p.host.game = std::make_unique<MachineGame>(*p.host.machine);
    p.join.game = std::make_unique<MachineGame>(*p.join.machine);
    track_replays(p.host);
    track_replays(p.join);
    auto host_socket = std::make_unique<quarvel::net::UdpSocket>();
    std::string error;
    // Port 0 lets the system pick a free one, so tests running side by side do not collide. The
    // joiner's target is then built from the port the host was given.
    ASSERT_TRUE(host_socket->open(0, &error)) << error;
    quarvel::net::Endpoint host_ep;
    ASSERT_TRUE(quarvel::net::UdpSocket::resolve(
        "127.0.0.1:" + std::to_string(host_socket->local_port()), 7845, host_ep, &error))
        << error;
    auto join_socket = std::make_unique<quarvel::net::UdpSocket>();
    ASSERT_TRUE(join_socket->open(0, &error, &host_ep)) << error;
    auto clock = [&p] { return p.now; };
    quarvel::testing::LossyOptions lossy;
    lossy.loss = 0.1;
    lossy.duplicate = 0.05;
    lossy.reorder = 0.05;
    // At 8 ms a step, a packet held for the full 30 ms arrives about four steps late, or some two
    // frames. Together with the losses this makes the engines predict and correct.
    lossy.delay_max_ms = 30;
    lossy.seed = 45;
    auto host_t =
        std::make_unique<quarvel::testing::LossyTransport>(std::move(host_socket), lossy, clock);
    // A second seed, so that the two directions do not lose and delay the same packets in step.
    lossy.seed = 46;
    auto join_t =
        std::make_unique<quarvel::testing::LossyTransport>(std::move(join_socket), lossy, clock);
    p.host.session.host(std::move(host_t), *p.host.game, options, p.now);
    p.join.session.join(std::move(join_t), host_ep, *p.join.game, options, p.now);
}

// Plays until both sides ran `frames` frames and hashed the last ones, or one
// ended. `poke` runs on the joiner before each of its ticks.
void play(Pair& p, std::uint32_t frames, std::function<void(Side&)> const& poke = {}) {
    std::mt19937 rng(4545);
    std::uint16_t pad_host = 0;
    std::uint16_t pad_join = 0;
    // Runs after each step and copies whatever hashes the engine has, doing nothing while a
    // session has no engine yet.
    auto collect = [](Side& s) {
        if (s.session.rollback)
            for (auto const& [frame, hash] : s.session.rollback->local_hashes)
                s.hashes[frame] = hash;
    };
    // A bound for a run that never gets there: 60000 steps are 480 seconds of simulated time,
    // while 3000 frames need at least 6000 steps. After that play just returns, and the caller's
    // checks report what is missing.
    for (int step = 0; step < 60000; ++step) {
        p.now += 8;
        p.host.session.update(p.now);
        p.join.session.update(p.now);
        if (p.host.session.phase == Phase::ended || p.join.session.phase == Phase::ended) {
            // Let the other side hear of it.
            for (int k = 0; k < 20; ++k) {
                p.now += 8;
                p.host.session.update(p.now);
                p.join.session.update(p.now);
            }
            return;
        }
        // Network updates happen on each step but frames only on every second one, so a tick comes
        // every 16 ms, close to 60 frames a second.
        if (step % 2 == 0) {
            if (rng() % 6 == 0) pad_host = static_cast<std::uint16_t>(rng() & 0x0FFF);
            if (rng() % 6 == 0) pad_join = static_cast<std::uint16_t>(rng() & 0x0FFF);
            // The result of tick is dropped because a tick that runs nothing needs no handling:
            // the frame number stays, and the next round tries again. The limit stops a side
            // exactly at `frames` while updates go on delivering input to the other.
            if (p.host.session.rollback && p.host.session.rollback->frame < frames)
                (void)p.host.session.tick(pad_host, p.now);
            if (p.join.session.rollback && p.join.session.rollback->frame < frames) {
                if (poke) poke(p.join);
                (void)p.join.session.tick(pad_join, p.now);
            }
        }
        collect(p.host);
        collect(p.join);
        auto const* hr = p.host.session.rollback.get();
        auto const* jr = p.join.session.rollback.get();
        // Having run all frames is not enough, as the last ones may rest on predicted input; both
        // sides must have them confirmed too. The map is sorted, so its last key is the newest
        // hash, and for 3000 frames it must be at least 2999. With a wider hash interval the last
        // frame may have no hash, and play then goes on until a session ends or the steps run out.
        if (hr && jr && hr->frame >= frames && jr->frame >= frames && hr->confirmed() >= frames &&
            jr->confirmed() >= frames && !p.host.hashes.empty() && !p.join.hashes.empty() &&
            p.host.hashes.rbegin()->first + 1 >= frames &&
            p.join.hashes.rbegin()->first + 1 >= frames)
            return;
    }
}

TEST(MachineGameSession, TwoMachinesPlayInStepWithALockstepRun) {
    constexpr std::uint32_t kPlayed = 3000;
    Pair p;
    SessionOptions options;
    // A hash for every frame lets the comparison below name the first frame that differs, instead
    // of only the stretch it lies in.
    options.hash_interval = 1;
    start_pair(p, options);
    play(p, kPlayed);
    ASSERT_EQ(p.host.session.phase, Phase::running) << p.host.session.end_text;
    ASSERT_EQ(p.join.session.phase, Phase::running) << p.join.session.end_text;
    auto const& hr = *p.host.session.rollback;
    auto const& jr = *p.join.session.rollback;
    ASSERT_EQ(hr.frame, kPlayed);
    ASSERT_EQ(jr.frame, kPlayed);
    // Without a correction and a replayed frame the run would say nothing about rollback, so both
    // are required.
    EXPECT_GT(hr.rollbacks + jr.rollbacks, 0u);
    EXPECT_GT(p.host.replays + p.join.replays, 0u);
    EXPECT_EQ(p.join.machine->sram[0x200], p.host.machine->sram[0x200]);
    EXPECT_EQ(work_long(*p.join.machine, kFrames), work_long(*p.host.machine, kFrames));
    // The joiner's own battery RAM is kept aside for afterwards.
    ASSERT_EQ(p.join.game->own_sram.size(), quarvel::net::kSramBytes);
    EXPECT_EQ(p.join.game->own_sram[3], 0x5C);

    // A plain machine from the same start state, run in lockstep with the
    // inputs both sides used, gives the same hash at every frame.
    auto plain = pads_machine();
    MachineGame reference(*plain);
    std::string error;
    ASSERT_TRUE(reference.use_host_settings(p.host.game->host_settings(), &error)) << error;
    ASSERT_TRUE(reference.load_start_state(p.host.session.start_state, &error)) << error;
    Bytes snapshot;
    std::size_t compared = 0;
    for (std::uint32_t f = 0; f < kPlayed; ++f) {
        // A frame's hash stands for the state before that frame runs, so it is taken ahead of
        // advance. Swapping the two would compare each frame with its neighbour.
        reference.save(snapshot);
        std::uint64_t const expected = reference.hash(snapshot);
        auto const h = p.host.hashes.find(f);
        auto const j = p.join.hashes.find(f);
        ASSERT_TRUE(h != p.host.hashes.end()) << "host frame " << f;
        ASSERT_TRUE(j != p.join.hashes.end()) << "joiner frame " << f;
        ASSERT_EQ(h->second, expected) << "host frame " << f;
        ASSERT_EQ(j->second, expected) << "joiner frame " << f;
        ++compared;
        // Each side's own input list holds the pads it really used, so the host's list gives
        // player 1 and the joiner's gives player 2.
        std::uint16_t const pads[2] = {hr.local_inputs[f], jr.local_inputs[f]};
        reference.advance(pads, false);
    }
    EXPECT_EQ(compared, kPlayed);
    EXPECT_EQ(work_long(*plain, kSum), work_long(*p.host.machine, kSum));
}

TEST(MachineGameSession, FrameRunAgainLeavesTheSoundAsBefore) {
    Side side;
    side.machine = pads_machine();
    side.game = std::make_unique<MachineGame>(*side.machine);
    track_replays(side);
    std::uint16_t const pads[2] = {0, 0};
    side.game->advance(pads, false);
    std::size_t const length = side.machine->audio.size();
    ASSERT_GT(length, 0u);
    // A request that is pending when the replayed frame starts is gone as well: the sound buffer
    // is cut back, but the request lists are emptied completely.
    side.machine->music_requests = {0x05};
    side.game->advance(pads, true);
    EXPECT_EQ(side.machine->audio.size(), length);
    EXPECT_TRUE(side.machine->music_requests.empty());
    side.game->advance(pads, false);
    EXPECT_GT(side.machine->audio.size(), length);
}

// Changes one bit of the joiner's memory and expects both sides to notice. Hash points lie 60
// frames apart, so after a change at frame 130 the points up to 120 still agree and 180 is the
// first to differ, which is the frame both must name.
TEST(MachineGameSession, PokedWorkRamEndsBothSidesAsADesyncWithLoadableDumps) {
    quarvel::testing::TempDir dir("machine_game_desync");
    Pair p;
    SessionOptions options;
    options.hash_interval = 60;
    start_pair(p, options);
    bool poked = false;
    play(p, 400, [&poked](Side& s) {
        // The joiner can stand at frame 130 for several ticks when one of them runs nothing. The
        // flag keeps the bit from being flipped a second time, which would undo the change. The
        // byte is the high one of the guest's sum, so the difference stays in the state.
        if (!poked && s.session.rollback && s.session.rollback->frame == 130) {
            s.machine->work_ram[0x0100] ^= 0x40;
            poked = true;
        }
    });
    ASSERT_TRUE(poked);
    ASSERT_EQ(p.host.session.phase, Phase::ended);
    ASSERT_EQ(p.join.session.phase, Phase::ended);
    EXPECT_EQ(p.host.session.end_reason, Session::End::desync);
    EXPECT_EQ(p.join.session.end_reason, Session::End::desync);
    for (Side* s : {&p.host, &p.join}) {
        ASSERT_TRUE(s->session.rollback);
        std::uint32_t const frame = s->session.desync_frame;
        EXPECT_EQ(frame, 180u);
        // The engine must still have the snapshot of the differing frame after the session has
        // ended, or there would be nothing to dump.
        auto const* snapshot = s->session.rollback->hashed_snapshot(frame);
        ASSERT_NE(snapshot, nullptr);
        std::string const path = dir.folder() + "dump.state";
        ASSERT_TRUE(s->game->write_snapshot_as_state(*snapshot, path));
        Bytes file;
        ASSERT_TRUE(quarvel::savestate::read_file(path, file));
        // Both sides write to the same path in turn, so each dump is read and loaded into a fresh
        // machine before the next one replaces it.
        auto other = pads_machine();
        std::string error;
        EXPECT_TRUE(quarvel::savestate::load(*other, file, &error)) << error;
    }
}

}  // namespace
