// The ghost file format (writer, checking reader, compatibility, ordering)
// and the recorder on a real machine whose guest takes a stage request when
// the test lets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/ghost.h"
#include "runtime/lz.h"
#include "runtime/rom_patch.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

namespace ss = stage_select;

// --- helpers ----------------------------------------------------------------

void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    // Lowest byte first: 0x05060708 is stored as 08 07 06 05. The vector must already reach at +
    // 3, since nothing here grows it.
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads back what put32 writes. The cast to 32 bits unsigned comes before the shift because a byte
// would otherwise be promoted to int, and 0x80 or more shifted by 24 would run into the sign bit.
std::uint32_t get32(std::vector<std::uint8_t> const& d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(d[at + i]) << (8 * i);
    return v;
}

// After an edit of the body, the stored checksum made to match again.
void fix_crc(std::vector<std::uint8_t>& d) {
    // The checksum at offset 168 covers the bytes from 172 to the end. An edit inside the header
    // therefore needs no call of this, while an edit of the body does, or the checksum would be
    // the reason for the refusal. The file must hold at least 172 bytes, or the length wraps.
    put32(d, 168, rom_patch::crc32(d.data() + 172, d.size() - 172));
}

// The width is the one thing that varies, which is enough to make two settings differ. The mask
// has bits 0 and 41 set, so it reaches into both halves of the 64-bit field.
ghost::Settings settings(int wide) {
    ghost::Settings s;
    s.wide = wide;
    s.wide_bottom = 8;
    s.wide_on = 1;
    s.hud_edges = 1;
    s.six[0] = 1;
    s.music_mask = 0x20000000001ull;
    return s;
}

// The body of this ghost has a layout the tests count on: changes at 172 and 196, the start state
// at 220 to 222, the packed inputs from 223. The three bytes of start state are no real save
// state, which the decoder accepts. The bytes of recorded_at all differ, so a swapped order would
// show.
ghost::Ghost small_ghost() {
    ghost::Ghost g;
    g.version = "0.15.26";
    g.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    g.mods = "fedcba9876543210fedcba9876543210fedcba98";
    g.request.place = 3;
    g.request.level = 2;
    g.request.time = 4;
    g.request.leader = 5;
    g.request.partner = 6;
    g.game_frames = 3594;
    g.recorded_at = 0x0102030405060708ll;
    g.start_state = {0xAA, 0xBB, 0xCC};
    g.inputs = {0x00000080, 0x00080000, 0x00000000, 0xFFFF0001};
    g.settings = {{0, settings(40)}, {2, settings(0)}};
    return g;
}

// Gives one string for either outcome, so each case is a single comparison. The frame count starts
// at a value the test files don't store, which makes a write to the output before a refusal
// visible.
std::string decode_error(std::vector<std::uint8_t> const& data) {
    ghost::Ghost out;
    out.game_frames = -99;
    std::string error;
    bool const ok = ghost::decode(data, out, &error);
    if (ok) return "(accepted)";
    EXPECT_EQ(out.game_frames, -99) << "a refused file changed the output";
    return error;
}

// A ghost of N inputs and C changes at frames 0, 1, ..., with a good checksum.
std::vector<std::uint8_t> crafted(std::uint32_t n, std::uint32_t c) {
    // Equal inputs keep the packed block small even for tens of thousands of frames. The changes
    // land on frames 0 to c - 1, so c = n + 1 puts the last one exactly on frame n, and c = n + 2
    // puts it one past.
    ghost::Ghost g = small_ghost();
    g.inputs.assign(n, 0x10);
    g.settings.clear();
    for (std::uint32_t i = 0; i < c; ++i) g.settings.push_back({i, settings(static_cast<int>(i))});
    return ghost::encode(g);
}

// --- the file format ----------------------------------------------------------

TEST(GhostFormatTest, GoldenHeader) {
    ghost::Ghost const g = small_ghost();
    std::vector<std::uint8_t> const file = ghost::encode(g);
    // The header is put together by hand at fixed offsets, because a round trip alone would miss a
    // layout change made in the writer and the reader alike. Starting from zeros also checks that
    // the unused ends of the text fields are written as zero.
    std::vector<std::uint8_t> expected(172, 0);
    std::memcpy(expected.data(), "QRVGHOST", 8);
    put32(expected, 8, 1);
    put32(expected, 12, 172);
    std::memcpy(expected.data() + 16, g.version.data(), g.version.size());
    std::memcpy(expected.data() + 32, g.rom_sha1.data(), 40);
    std::memcpy(expected.data() + 80, g.mods.data(), 40);
    // Five 16-bit values, low byte first: place, level, time, leader, partner. The second player
    // flag follows at offset 138 and is 0 here.
    std::uint8_t const request[] = {3, 0, 2, 0, 4, 0, 5, 0, 6, 0, 0, 0};
    std::memcpy(expected.data() + 128, request, sizeof request);
    put32(expected, 140, 3594);
    // The 64-bit time is stored low half first, so 0x0102030405060708 puts 0x05060708 at 144 and
    // 0x01020304 at 148.
    put32(expected, 144, 0x05060708);
    put32(expected, 148, 0x01020304);
    // The three counts the body is measured by: 4 inputs, 2 changes and 3 bytes of start state.
    // The packed size of the inputs follows at 164.
    put32(expected, 152, 4);
    put32(expected, 156, 2);
    put32(expected, 160, 3);
    std::vector<std::uint8_t> words;
    for (std::uint32_t w : g.inputs) {
        for (int i = 0; i < 4; ++i) words.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    std::vector<std::uint8_t> block;
    // The packed size depends on the compressor, so it is taken from a run of the same compressor
    // over the same little-endian words and not written as a number.
    lz::compress(words.data(), words.size(), block);
    put32(expected, 164, static_cast<std::uint32_t>(block.size()));
    ASSERT_EQ(file.size(), 172 + 2 * 24 + 3 + block.size());
    // Computed from the written body itself, so this shows that the checksum fits the body, not
    // that the body is right. The checks below and the round trip cover that.
    put32(expected, 168, rom_patch::crc32(file.data() + 172, file.size() - 172));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 172), expected);

    // The first change: frame 0, wide 40, bottom 8, flags wide_on | hud_edges | six 1, mask.
    std::uint8_t const change[] = {0,  0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0,
                                   13, 0, 0, 0, 1,  0, 0, 0, 0, 2, 0, 0};
    // Each change takes 24 bytes. The flags value 13 is 1 + 4 + 8, one bit for each of the three
    // switches that are on. In the mask at offset 16, the 2 in its sixth byte is bit 41.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 172, file.begin() + 196),
              std::vector<std::uint8_t>(std::begin(change), std::end(change)));
    EXPECT_EQ(get32(file, 196), 2u);  // the second change's frame
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 220, file.begin() + 223), g.start_state);

    ghost::Ghost back;
    std::string error;
    ASSERT_TRUE(ghost::decode(file, back, &error)) << error;
    EXPECT_TRUE(back == g);
}

// Each case spoils one thing in a good file and expects the exact sentence. Where a later check
// would also fail, the sentence shows which check comes first. Cases that edit the body and aim
// past the checksum call fix_crc; header edits don't need it.
TEST(GhostFormatTest, EveryDecodeSentence) {
    std::string const header = "the ghost's header is damaged";
    std::vector<std::uint8_t> const good = ghost::encode(small_ghost());

    // The magic is whole in these 15 bytes, yet the file is refused as no ghost. From 16 bytes on,
    // a short file counts as a ghost with a damaged header.
    EXPECT_EQ(decode_error(std::vector<std::uint8_t>(good.begin(), good.begin() + 15)),
              "not a ghost");
    std::vector<std::uint8_t> magic = good;
    magic[3] = 'X';
    EXPECT_EQ(decode_error(magic), "not a ghost");
    std::vector<std::uint8_t> format = good;
    put32(format, 8, 2);
    EXPECT_EQ(decode_error(format), "ghost format 2 (this version reads format 1)");
    for (std::size_t size : {16u, 100u, 171u}) {
        EXPECT_EQ(decode_error(std::vector<std::uint8_t>(good.begin(), good.begin() + size)),
                  header)
            << size;
    }
    std::vector<std::uint8_t> header_size = good;
    put32(header_size, 12, 173);
    EXPECT_EQ(decode_error(header_size), header);

    // 54000 inputs is the most the reader takes. The next case raises the count field by one and
    // leaves the body alone, so the header sentence shows that the count is refused before the
    // body is looked at.
    EXPECT_EQ(decode_error(crafted(54000, 1)), "(accepted)");
    std::vector<std::uint8_t> too_long = crafted(54000, 1);
    put32(too_long, 152, 54001);
    EXPECT_EQ(decode_error(too_long), header);

    // With N inputs there may be N + 1 changes, because a change may also sit on frame N, just
    // after the last input. For N = 5 that makes 6; a count of 7 is refused as a header fault,
    // even with a body and checksum that match it.
    EXPECT_EQ(decode_error(crafted(5, 6)), "(accepted)");  // changes at 0..5
    std::vector<std::uint8_t> too_many = crafted(5, 6);
    put32(too_many, 156, 7);
    EXPECT_EQ(decode_error(too_many), header);
    std::vector<std::uint8_t> seven = crafted(5, 7);  // the last change beyond N
    EXPECT_EQ(decode_error(seven), header);

    std::vector<std::uint8_t> bad_request = good;
    bad_request[128] = 8;  // place 8 is no stage
    EXPECT_EQ(decode_error(bad_request), header);

    std::vector<std::uint8_t> twice_zero = good;
    // Offset 172 + 24 is the frame of the second change. Setting it to 0 repeats the first
    // change's frame, which is refused: frames have to rise from one change to the next.
    put32(twice_zero, 172 + 24, 0);
    fix_crc(twice_zero);
    EXPECT_EQ(decode_error(twice_zero), "the ghost is damaged");
    std::vector<std::uint8_t> beyond = good;
    put32(beyond, 172 + 24, 5);  // N is 4
    fix_crc(beyond);
    EXPECT_EQ(decode_error(beyond), "the ghost is damaged");

    // The sizes in the header must add up to the file size exactly, so one byte more is refused
    // like one byte less. Both edits spoil the checksum too, and the sentence shows that the size
    // is compared first.
    std::vector<std::uint8_t> appended = good;
    appended.push_back(0);
    EXPECT_EQ(decode_error(appended), "the ghost is truncated or damaged");
    std::vector<std::uint8_t> cut = good;
    cut.pop_back();
    EXPECT_EQ(decode_error(cut), "the ghost is truncated or damaged");
    std::vector<std::uint8_t> huge = good;
    // In 32 bits, 172 + 48 + 0xFFFFFFFF would come to 219, and a huge start state would seem to
    // fit in the file.
    put32(huge, 160, 0xFFFFFFFF);  // a size near 2^32 must not wrap the sum
    EXPECT_EQ(decode_error(huge), "the ghost is truncated or damaged");

    std::vector<std::uint8_t> flipped = good;
    // Offset 222 is the last byte of the start state. The decoder accepts whatever bytes stand
    // there, so the checksum is what catches the flipped bit.
    flipped[172 + 50] ^= 0x10;
    EXPECT_EQ(decode_error(flipped), "the ghost is damaged");

    EXPECT_EQ(decode_error(crafted(4, 0)), "the ghost is damaged");  // C 0, good checksum

    std::vector<std::uint8_t> inputs_short = good;
    put32(inputs_short, 152, 3);  // the block holds four words
    // Frame 2 is still within the smaller N of 3 and the checksum is renewed, so what remains to
    // refuse is the block, which unpacks to 16 bytes where three inputs need 12.
    put32(inputs_short, 172 + 24, 2);
    fix_crc(inputs_short);
    EXPECT_EQ(decode_error(inputs_short), "the ghost is damaged");
}

TEST(GhostFormatTest, SecondPlayerByteAndTextFields) {
    std::vector<std::uint8_t> file = ghost::encode(small_ghost());
    // Any nonzero byte reads as true, and the writer stores true as 1, so a 2 does not survive a
    // round trip.
    file[138] = 2;
    ghost::Ghost g;
    std::string error;
    ASSERT_TRUE(ghost::decode(file, g, &error)) << error;
    EXPECT_TRUE(g.request.second_player);
    EXPECT_EQ(ghost::encode(g)[138], 1);

    ghost::Ghost longer = small_ghost();
    longer.version = "12345678901234567890";
    std::vector<std::uint8_t> written = ghost::encode(longer);
    // The version field is 16 bytes, from 16 to 31. The writer keeps 15 characters and a closing
    // zero, so a longer version is cut.
    EXPECT_EQ(written[31], 0);
    ASSERT_TRUE(ghost::decode(written, g, &error)) << error;
    EXPECT_EQ(g.version, "123456789012345");

    // The reader must not count on that closing zero. With the field full it takes all 16
    // characters and stops at the field's end, not running on into the hash at 32. The 48 bytes
    // from 32 to 79 are tried in the same way.
    for (std::size_t i = 16; i < 32; ++i) written[i] = 'v';
    ASSERT_TRUE(ghost::decode(written, g, &error)) << error;
    EXPECT_EQ(g.version, std::string(16, 'v'));
    for (std::size_t i = 32; i < 80; ++i) written[i] = 'd';
    ASSERT_TRUE(ghost::decode(written, g, &error)) << error;
    EXPECT_EQ(g.rom_sha1, std::string(48, 'd'));
}

TEST(GhostFormatTest, Faster) {
    ghost::Ghost a;
    ghost::Ghost b;
    struct Case {
        int a, b;
        bool expected;
    };
    // A count of zero or less means there is no time. Such a ghost is not faster than another,
    // though 0 is less than 50, and a real time beats it. Equal times are not faster, so a tie
    // does not replace the older ghost.
    for (Case c : {Case{100, 0, true},
                   {100, -1, true},
                   {100, 101, true},
                   {100, 100, false},
                   {100, 99, false},
                   {0, 50, false},
                   {-5, 0, false}}) {
        a.game_frames = c.a;
        b.game_frames = c.b;
        EXPECT_EQ(ghost::faster(a, b), c.expected) << c.a << " vs " << c.b;
    }
}

// --- the recorder and compatibility on a real machine -----------------------------

constexpr std::uint32_t kLetGo = 0xFF0300;

// The guest leaves a stage request pending until the byte at kLetGo is set to 1, so a test decides
// in which frame the request is taken. An empty program is reported as a failure, but the helper
// still goes on to boot.
std::unique_ptr<Machine> loop_machine() {
    auto const program = quarvel::testing::guest_program("ghost_loop");
    EXPECT_FALSE(program.empty());
    return quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
}

// The fields not given here keep the defaults of Request.
ss::Request request_of(int place, int level) {
    ss::Request r;
    r.place = static_cast<std::uint16_t>(place);
    r.level = static_cast<std::uint16_t>(level);
    return r;
}

// One frame in the order the recorder needs. The pads are set first because before_frame stores
// them as this frame's input. after_frame must follow the run, since it looks at whether the
// request was taken in it and saves the machine as the start state.
void recorded_frame(Machine& m, ghost::Recorder& r, std::uint16_t pad1, std::uint16_t pad2) {
    m.pads[0] = pad1;
    m.pads[1] = pad2;
    r.before_frame(m);
    (void)m.run_frame();
    r.after_frame(m);
}

TEST(GhostRecorderTest, RecordsFromTheFrameAfterTheRequestIsTaken) {
    auto m = loop_machine();
    (void)m->run_frame();
    ghost::Recorder r;
    ss::Request const request = request_of(4, 3);
    m->stage_request = request;
    m->stage_requested = true;
    // Arming does not start anything yet. The recorder waits while the machine's request is
    // pending, and the frames until then leave no inputs and no start state.
    r.arm(request);
    EXPECT_TRUE(r.armed);

    for (int i = 0; i < 3; ++i) recorded_frame(*m, r, 0x0080, 0);  // the game does not take it
    EXPECT_TRUE(m->stage_requested);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.ghost.inputs.empty());
    EXPECT_TRUE(r.ghost.start_state.empty());

    ss::set_ram8(*m, kLetGo, 1);
    recorded_frame(*m, r, 0x0080, 0);  // the request is taken in this frame
    ASSERT_FALSE(m->stage_requested);
    EXPECT_EQ(ss::ram16(*m, ss::kPlaceWord), 4);
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.ghost.inputs.empty());
    // The start state is the machine as it stands after that frame.
    savestate::Info info;
    ASSERT_TRUE(savestate::read_info(r.ghost.start_state, info));
    EXPECT_EQ(info.frame, m->frame);
    // Saving again gives the same bytes because the machine has not run since after_frame. The
    // input held in the frame that took the request is already part of this state, so it is not in
    // the list.
    EXPECT_EQ(r.ghost.start_state, savestate::save(*m, {}, 0, 0));

    recorded_frame(*m, r, 0x0012, 0x0340);
    ASSERT_EQ(r.ghost.inputs.size(), 1u);
    // Pad 2 goes in the high half and pad 1 in the low half: 0x0340 and 0x0012 give 0x03400012.
    // The settings in force at this first input are stored as the change for frame 0.
    EXPECT_EQ(r.ghost.inputs[0], 0x03400012u);
    ASSERT_EQ(r.ghost.settings.size(), 1u);
    EXPECT_EQ(r.ghost.settings[0].frame, 0u);

    recorded_frame(*m, r, 1, 0);
    m->wide_on = m->wide_on != 0 ? 0 : 1;  // a recorded setting
    recorded_frame(*m, r, 2, 0);
    ASSERT_EQ(r.ghost.settings.size(), 2u);
    // A change carries the index of the first input it applies to. Inputs 0 and 1 were stored
    // before the switch was flipped, so the change belongs to frame 2.
    EXPECT_EQ(r.ghost.settings[1].frame, 2u);
    EXPECT_TRUE(r.ghost.settings[1].settings == ghost::Settings::of(*m));
    m->tether_strength = 2;  // not recorded
    m->tether_partner = 1;
    m->lobby_partner = 5;
    m->lobby_time = 2;
    recorded_frame(*m, r, 3, 0);
    EXPECT_EQ(r.ghost.settings.size(), 2u);
    m->music_replaced[41] = 1;
    recorded_frame(*m, r, 4, 0);
    ASSERT_EQ(r.ghost.settings.size(), 3u);
    // The frame before this one was input 3 and added no change, as the fields touched there are
    // not among the recorded settings. The music change therefore lands on frame 4.
    EXPECT_EQ(r.ghost.settings[2].frame, 4u);
    EXPECT_EQ(r.ghost.settings[2].settings.music_mask, 1ull << 41);
    EXPECT_EQ(r.ghost.inputs.size(), 5u);

    ghost::Ghost out;
    // A finished recording is handed out with the time and date given here, and the recorder is
    // left empty and disarmed, ready for the next arm.
    ASSERT_TRUE(r.finish(*m, 1234, 1700000000, out));
    EXPECT_FALSE(r.armed);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.ghost.inputs.empty());
    EXPECT_EQ(out.game_frames, 1234);
    EXPECT_EQ(out.recorded_at, 1700000000);
    EXPECT_EQ(out.rom_sha1, m->rom.sha1);
    EXPECT_EQ(out.mods, m->rom.sha1);  // nothing patched
    EXPECT_EQ(out.version, savestate::game_version());
    EXPECT_EQ(out.request.place, 4);
    EXPECT_EQ(out.request.level, 3);

    ghost::Ghost back;
    std::string error;
    ASSERT_TRUE(ghost::decode(ghost::encode(out), back, &error)) << error;
    EXPECT_TRUE(back == out);
    EXPECT_TRUE(ghost::compatible(back, *m, &error)) << error;
}

// The demo image takes the stage request at its main loop's pass, as the
// game does; the recording starts from the frame after.
TEST(GhostRecorderTest, RecordsARunOfTheDemoImage) {
    auto m = std::make_unique<Machine>();
    std::string error;
    ASSERT_TRUE(m->load_rom(quarvel::build::kDemoImage, &error)) << error;
    m->reset();
    ghost::Recorder r;
    // The recorder is not armed during these frames, so passing them through it stores nothing.
    for (int i = 0; i < 20; ++i) recorded_frame(*m, r, 0, 0);
    for (int i = 0; i < 2; ++i) recorded_frame(*m, r, 0x0080, 0);  // START past the boot
    for (int i = 0; i < 3; ++i) recorded_frame(*m, r, 0, 0);
    ASSERT_EQ(ss::ram16(*m, ss::kModeWord), 0x08) << "the demo shows its title";

    ss::Request const request = request_of(2, 1);
    m->stage_request = request;
    m->stage_requested = true;
    r.arm(request);
    // The pad value 0x0004 is held in the very frame that takes the request. It must not turn up
    // in the inputs, because the start state already lies after that frame.
    recorded_frame(*m, r, 0x0004, 0);
    ASSERT_FALSE(m->stage_requested) << "the main loop took the request";
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.ghost.inputs.empty()) << "no input before the start state";
    recorded_frame(*m, r, 0x0008, 0x0001);
    EXPECT_EQ(ss::ram16(*m, ss::kModeWord), 0x18) << "the demo plays the level";
    EXPECT_EQ(ss::ram16(*m, ss::kPlaceWord), 2);
    EXPECT_EQ(ss::ram16(*m, ss::kLevelWord), 1);
    ASSERT_EQ(r.ghost.inputs.size(), 1u);
    EXPECT_EQ(r.ghost.inputs[0], 0x00010008u);
    m->wide_on = m->wide_on != 0 ? 0 : 1;
    recorded_frame(*m, r, 0, 0);
    ASSERT_EQ(r.ghost.settings.size(), 2u);
    // The frame before was input 0, so the flipped switch first counts for input 1.
    EXPECT_EQ(r.ghost.settings[1].frame, 1u);

    ghost::Ghost out;
    ASSERT_TRUE(r.finish(*m, 100, 1700000000, out));
    ghost::Ghost back;
    ASSERT_TRUE(ghost::decode(ghost::encode(out), back, &error)) << error;
    EXPECT_TRUE(back == out);
    EXPECT_TRUE(ghost::compatible(back, *m, &error)) << error;
}

TEST(GhostRecorderTest, InputCapAndFinishRules) {
    auto m = loop_machine();
    ss::set_ram8(*m, kLetGo, 1);
    ghost::Recorder r;
    ghost::Ghost out;
    out.game_frames = -3;
    r.arm(request_of(2, 1));
    // Finishing without a start state is refused. It still disarms the recorder, and the output
    // keeps its old value.
    EXPECT_FALSE(r.finish(*m, 100, 0, out));  // right after arm
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(out.game_frames, -3);

    r.arm(request_of(2, 1));
    // No stage request is put into the machine in this test, so one recorded frame is enough to
    // start the recording.
    recorded_frame(*m, r, 0, 0);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.finish(*m, 100, 0, out));  // no input yet
    EXPECT_EQ(out.game_frames, -3);

    // The long cases call the frame step alone: that many machine frames
    // under the sanitizers would take minutes.
    for (std::uint32_t limit : {ghost::kMaxInputs - 1, ghost::kMaxInputs}) {
        // Arming again has to drop what the last round stored, or the size check after the loop
        // would fail in the second round.
        r.arm(request_of(2, 1));
        recorded_frame(*m, r, 0, 0);
        ASSERT_TRUE(r.started);
        for (std::uint32_t i = 0; i < limit; ++i) {
            m->pads[0] = static_cast<std::uint16_t>(i);
            r.before_frame(*m);
        }
        ASSERT_EQ(r.ghost.inputs.size(), limit);
        // Starting at one below the cap, the first of these calls fills the list and the other
        // nine are dropped. Starting at the cap, all ten are dropped.
        for (int i = 0; i < 10; ++i) r.before_frame(*m);
        bool const usable = limit < ghost::kMaxInputs;
        EXPECT_EQ(r.ghost.inputs.size(), ghost::kMaxInputs) << limit;  // it stops growing
        if (usable) {
            // The extra calls filled the list, and finish refuses a full list, since a recording
            // that reached the cap may lack its later inputs. Cutting it back to one below the cap
            // makes it acceptable again.
            r.ghost.inputs.resize(limit);
            EXPECT_TRUE(r.finish(*m, 10, 0, out)) << limit;
            EXPECT_EQ(out.inputs.size(), limit);
            EXPECT_EQ(out.inputs[1000], 1000u);
        } else {
            // A fresh ghost is needed, as the round before filled the other one with a frame count
            // of 10.
            ghost::Ghost untouched;
            untouched.game_frames = -3;
            EXPECT_FALSE(r.finish(*m, 10, 0, untouched)) << limit;
            EXPECT_EQ(untouched.game_frames, -3);
        }
        EXPECT_FALSE(r.armed);
    }
}

// The first two cases also break things that are checked later, so the sentence they get proves
// the order: the ROM before the patches, and the patches before the version.
TEST(GhostCompatibilityTest, ChecksInOrder) {
    auto m = loop_machine();
    (void)m->run_frame();
    ghost::Ghost g;
    g.rom_sha1 = m->rom.sha1;
    g.mods = m->rom.sha1;
    g.version = savestate::game_version();
    // This has to be a real save state, because compatible reads its info and refuses the ghost if
    // that fails.
    g.start_state = savestate::save(*m, {}, 0, 0);
    std::string error;
    EXPECT_TRUE(ghost::compatible(g, *m, &error)) << error;

    struct Case {
        char const* name;
        void (*change)(ghost::Ghost&);
        std::string expected;
    };
    // Built from the running version, so the expected sentence stays right when the version
    // changes.
    std::string const other_version =
        std::string("this ghost is from version 0.0.1 (this is ") + savestate::game_version() + ")";
    savestate::Info info;
    // Takes the save state reader's own sentence for the same three bytes, since compatible is
    // expected to pass it on unchanged.
    std::string read_sentence;
    (void)savestate::read_info({1, 2, 3}, info, &read_sentence);
    Case const cases[] = {
        {"another ROM, also other mods and version",
         [](ghost::Ghost& x) {
             x.rom_sha1 = "ffff";
             x.mods = "eeee";
             x.version = "0.0.1";
         },
         "this ghost is from another ROM"},
        {"other patches and version",
         [](ghost::Ghost& x) {
             x.mods = "eeee";
             x.version = "0.0.1";
         },
         "this ghost was made with other ROM patches or character stats"},
        {"version", [](ghost::Ghost& x) { x.version = "0.0.1"; }, other_version},
        {"unreadable start state",
         [](ghost::Ghost& x) {
             x.start_state = {1, 2, 3};
         },
         read_sentence},
    };
    ASSERT_FALSE(read_sentence.empty());
    for (Case const& c : cases) {
        // Each case works on its own copy, so g stays good for the patched image test after the
        // loop.
        ghost::Ghost x = g;
        c.change(x);
        error.clear();
        EXPECT_FALSE(ghost::compatible(x, *m, &error)) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
    }

    // A ghost made without mods fails once the machine's image is patched.
    m->rom.patched_sha1 = "1111111111111111111111111111111111111111";
    EXPECT_FALSE(ghost::compatible(g, *m, &error));
    EXPECT_EQ(error, "this ghost was made with other ROM patches or character stats");
    m->rom.patched_sha1.clear();
    EXPECT_TRUE(ghost::compatible(g, *m, &error)) << error;
}

// The machine first gets values that differ from the defaults, so a field that apply resets can be
// told from one it leaves alone. No ROM is loaded, as apply just writes fields of the machine.
TEST(GhostSettingsTest, ApplyWritesTheRecordedFieldsAndTheGameDefaults) {
    auto m = std::make_unique<Machine>();
    m->lobby_partner = 3;
    m->lobby_time = 2;
    m->tether_strength = 2;
    m->tether_partner = 1;
    m->music_replaced[5] = 1;
    m->sorvane_forms = 1;
    ghost::Settings s = settings(24);
    s.six[1] = 1;
    s.wide_everywhere = 1;
    s.apply(*m);
    EXPECT_EQ(m->wide, 24);
    EXPECT_EQ(m->wide_bottom, 8);
    EXPECT_EQ(m->wide_on, 1);
    EXPECT_EQ(m->wide_everywhere, 1);
    EXPECT_EQ(m->hud_edges, 1);
    EXPECT_TRUE(m->six[0]);
    EXPECT_TRUE(m->six[1]);
    EXPECT_EQ(m->music_replaced[0], 1);
    // The mask holds bits 0 and 41, so entry 5, set above, must be cleared. Applying replaces the
    // whole list and does not add to it.
    EXPECT_EQ(m->music_replaced[5], 0);
    EXPECT_EQ(m->music_replaced[41], 1);
    // The lobby and tether fields are not stored in a ghost. Apply sets them to fixed values, -1
    // and 0, so that a replay does not depend on what the player had chosen.
    EXPECT_EQ(m->lobby_partner, -1);
    EXPECT_EQ(m->lobby_time, -1);
    EXPECT_EQ(m->tether_strength, 0);
    EXPECT_EQ(m->tether_partner, 0);
    EXPECT_EQ(m->sorvane_forms, 1);  // left alone
    // Reading the settings back gives the same value, so no recorded field is lost between of and
    // apply.
    EXPECT_TRUE(ghost::Settings::of(*m) == s);
}

}  // namespace
}  // namespace quarvel
