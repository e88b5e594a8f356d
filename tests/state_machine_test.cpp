// The serialized state of a whole machine: its length and layout, round trips
// through a block, a file and the rewind buffer on guest images that run every
// processor, and the refusal of blocks whose values the machine could not run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/rewind.h"
#include "runtime/save_state.h"
#include "runtime/sprite_record.h"
#include "runtime/state_layout.h"
#include "runtime/system.h"
#include "tests/support/guest.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace {

namespace savestate = quarvel::savestate;
using Bytes = std::vector<std::uint8_t>;
using quarvel::Machine;

// The test framework runs SetUp once before the first test. It also takes ownership of the
// registered environment and deletes it, so the object must come from new and must not be deleted
// here.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Sound is turned on because later tests compare the audio two machines produce and require it not
// to be empty.
std::unique_ptr<Machine> boot(std::vector<std::uint8_t> const& image) {
    auto machine = quarvel::testing::boot_image(image);
    machine->audio_on = true;
    return machine;
}

// The 68000 writing VRAM and counting interrupts, the Z80 playing FM.
std::vector<std::uint8_t> busy_image() {
    // The 68000 program goes to the start of the image and the Z80 program to 0x1000. A missing
    // program is reported with EXPECT because ASSERT returns without a value and can't be used in
    // a function that returns one.
    auto const program = quarvel::testing::guest_program("machine_busy");
    auto const sound = quarvel::testing::guest_program("machine_sound_z80");
    EXPECT_FALSE(program.empty());
    EXPECT_FALSE(sound.empty());
    return quarvel::testing::rom_image({{0, program}, {0x1000, sound}});
}

// The 32X image: both SH-2s looping on counters, the DREQ FIFO fed by the
// 68000 and the frame buffers swapped.
std::vector<std::uint8_t> mars_image() {
    auto const m68k = quarvel::testing::guest_program("mars_m68k");
    auto const sh2 = quarvel::testing::guest_program("mars_sh2");
    EXPECT_FALSE(m68k.empty());
    EXPECT_FALSE(sh2.empty());
    std::vector<std::uint8_t> image = quarvel::testing::mars_image(m68k, sh2);
    return image;
}

struct Image {
    char const* name;
    std::vector<std::uint8_t> (*build)();
};
// The table holds builders instead of image bytes, so it can be constexpr and the guest programs
// are loaded only when a test asks for them.
constexpr Image kImages[] = {{"busy", &busy_image}, {"32x", &mars_image}};

// Gives each call a fresh vector, so blocks taken at different moments can be held side by side
// and compared.
Bytes serialize(Machine const& m, std::uint32_t flags) {
    Bytes out;
    savestate::serialize(m, out, flags);
    return out;
}

void run(Machine& m, int frames) {
    for (int k = 0; k < frames; ++k) (void)m.run_frame();
}

// Takes a guest address such as 0x06020010 and goes through sh2_read, not an index into the sdram
// array.
std::uint32_t sdram32(Machine& m, std::uint32_t address) { return m.sh2_read(0, address, 4); }

// Where a member of the machine lies in its block.
std::uint64_t offset_of(Machine& m, void const* member, std::uint32_t flags = 0) {
    savestate::Locator locator;
    locator.targets = {member};
    visit(locator, m, flags);
    // The locator walks to the end even after finding its target, so its final position doubles as
    // a check that the walk covers the full raw size for these flags.
    EXPECT_EQ(locator.position, savestate::raw_size(flags));
    EXPECT_EQ(locator.ranges.size(), 1u);
    return locator.ranges.empty() ? ~0ull : locator.ranges[0].offset;
}

// Only bit 0 changes the length, by the 552'960 bytes of the output frame: 955'111 + 552'960 =
// 1'508'071. The buffer starts longer than either length and full of 0xAA, so serialize has to cut
// it to size and not merely overwrite its beginning.
TEST(StateMachine, BlockLengthsFollowTheFlags) {
    auto m = std::make_unique<Machine>();
    for (std::uint32_t flags : {0u, 1u, 2u, 3u}) {
        Bytes out(2'000'000, 0xAA);
        savestate::serialize(*m, out, flags);
        EXPECT_EQ(out.size(), (flags & 1) != 0 ? 1'508'071u : 955'111u) << flags;
    }
}

TEST(StateMachine, MembersLieWhereTheLayoutPutsThem) {
    auto m = std::make_unique<Machine>();
    struct Case {
        char const* name;
        void const* member;
        std::uint64_t offset;
    };
    // The parts lie end to end, so the record sizes link the numbers: the slave's on-chip record
    // is at 945'146 + 4'238 = 949'384, the 68000 follows at 949'384 + 4'238 = 953'622, and the
    // Z80's 36 bytes from 953'916 lead to the ym at 953'952. A field added to one record moves
    // every later entry by its size.
    Case const cases[] = {
        {"vram", m->vdp.vram, 616'541},
        {"cram", m->vdp.cram, 682'077},
        {"vdp regs", m->vdp.regs, 682'285},
        {"edge tile", &m->vdp.edge_tile, 682'317},
        {"vdp ring count", &m->vdp.ring_count, 682'319},
        {"ring centre x", &m->vdp.ring_centre_x, 682'323},
        {"ring centre y", &m->vdp.ring_centre_y, 682'327},
        {"shown margin", &m->vdp.shown_margin, 682'331},
        {"ctrl pending", &m->vdp.ctrl_pending, 682'339},
        {"vdp address", &m->vdp.address, 682'342},
        {"hint counter", &m->vdp.hint_counter, 682'350},
        {"sprite collision", &m->vdp.sprite_collision, 682'357},
        {"dma stall", &m->vdp.dma_stall, 682'358},
        {"adapter control", &m->mars_regs.adapter_ctrl, 682'362},
        {"fb select", &m->mars_regs.fb_select, 682'453},
        {"32x palette", m->mars_palette, 682'454},
        {"frame buffers", m->fb, 682'966},
        {"pwm control", &m->pwm.ctrl, 945'110},
        {"master on-chip", &m->onchip[0].ipra, 945'146},
        {"slave on-chip", &m->onchip[1].ipra, 949'384},
        {"68000 d", m->m68k.d, 953'622},
        {"68000 spare", &m->m68k.spare, 953'708},
        {"master sh2", m->sh2[0].r, 953'716},
        {"slave sh2", m->sh2[1].r, 953'816},
        {"slave cpu", &m->sh2[1].cpu, 953'915},
        {"z80 a", &m->z80.a, 953'916},
        {"z80 cycles", &m->z80.cycles, 953'948},
        {"ym", &m->ym.ch[0].ops[0].phase, 953'952},
        {"ym channel 1", &m->ym.ch[1].ops[0].phase, 954'102},
        {"ym addr", &m->ym.addr, 954'852},
        {"ym status", &m->ym.status, 954'900},
        {"psg period", &m->psg.period, 954'901},
        {"psg latch", &m->psg.latch, 954'912},
        {"psg last", &m->psg.last, 954'942},
        {"z80 busreq", &m->z80_busreq, 954'944},
        {"slave slice budget", &m->sh2_slice[1].budget, 955'107},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(offset_of(*m, c.member), c.offset) << c.name;
        // The fixed shift works because the members listed here all lie behind the output frame.
        // One placed before offset 16 would not move.
        EXPECT_EQ(offset_of(*m, c.member, 1), c.offset + 552'960) << c.name << " with the frame";
    }
}

// The three ranges are the psg's last output, two bytes, and the dc_in and dc_out pairs, eight
// bytes each. With the frame they move by 552'960, so 954'942 becomes 1'507'902. Bit 1 has no
// effect on them.
TEST(StateMachine, OutputOnlyRanges) {
    using Ranges = std::vector<savestate::Range>;
    Ranges const plain = {{954'942, 2}, {954'964, 8}, {954'972, 8}};
    Ranges const framed = {{1'507'902, 2}, {1'507'924, 8}, {1'507'932, 8}};
    EXPECT_EQ(savestate::output_only_ranges(0), plain);
    EXPECT_EQ(savestate::output_only_ranges(1), framed);
    EXPECT_EQ(savestate::output_only_ranges(2), plain);
    EXPECT_EQ(savestate::output_only_ranges(3), framed);
}

TEST(StateMachine, MachinesDifferingInSoundOutputOnlyDifferInTheRanges) {
    auto a = boot(busy_image());
    run(*a, 3);
    auto b = std::make_unique<Machine>(*a);
    b->rebind();
    // The sum may wrap in 16 bits, but adding 1000 can't wrap back to the same value, so the field
    // does differ.
    b->psg.last = static_cast<std::int16_t>(a->psg.last + 1000);
    b->dc_in[0] += 1.5f;
    b->dc_out[1] -= 2.5f;
    Bytes x = serialize(*a, 0);
    Bytes y = serialize(*b, 0);
    // Shows that the changes reached the blocks; without it, the equality at the end could hold
    // for two machines that never differed.
    EXPECT_NE(x, y);
    // Clearing the same ranges in both blocks leaves only the rest to compare. A range that was
    // too short or misplaced would leave a difference behind.
    for (savestate::Range const& r : savestate::output_only_ranges(0)) {
        std::memset(x.data() + r.offset, 0, r.length);
        std::memset(y.data() + r.offset, 0, r.length);
    }
    EXPECT_EQ(x, y);
}

// The second machine is booted from the same image but never run, so whatever makes its block
// equal must have come from the restore. The plain and the framed form are both tried for each
// image.
TEST(StateMachine, RoundTripIntoAFreshMachineGivesTheSameBytes) {
    for (Image const& image : kImages) {
        auto const rom = image.build();
        auto a = boot(rom);
        run(*a, 4);
        for (std::uint32_t flags : {0u, 1u}) {
            Bytes const block = serialize(*a, flags);
            auto b = boot(rom);
            std::string error;
            ASSERT_TRUE(savestate::deserialize(*b, block.data(), block.size(), flags, &error))
                << image.name << error;
            EXPECT_EQ(serialize(*b, flags), block) << image.name << " flags " << flags;
        }
    }
}

// Equal blocks right after a restore don't prove that nothing else steers the machine. Running
// both on for six frames brings out caches, maps or counters that were left stale, as they would
// make the runs drift apart.
TEST(StateMachine, ARestoredMachineRunsOnExactlyAsTheOriginal) {
    for (Image const& image : kImages) {
        // A fresh machine, and one that ran elsewhere first, so that nothing
        // it kept from its own past may leak into the restored run.
        for (int ran_before : {0, 2}) {
            SCOPED_TRACE(std::string(image.name) +
                         (ran_before != 0 ? " into a used machine" : " into a fresh machine"));
            auto const rom = image.build();
            auto a = boot(rom);
            run(*a, 5);
            Bytes const saved = serialize(*a, savestate::kWithFrame);
            // Read before the further frames, so the check at the end can tell that the counter in
            // SDRAM kept moving. Only the 32x image uses it.
            std::uint32_t const counter = sdram32(*a, 0x06020010);
            // Collected sound is not carried over by a restore. Both machines empty theirs, so the
            // comparison covers just the six frames run afterwards.
            a->audio.clear();

            auto b = boot(rom);
            // The setting is part of the saved state, so the restore has to replace the 24 with
            // the value from the first machine. With ran_before at 0 this is the one change the
            // second machine has made.
            b->wide = 24;
            run(*b, ran_before);
            b->audio.clear();
            std::string error;
            ASSERT_TRUE(savestate::deserialize(*b, saved.data(), saved.size(),
                                               savestate::kWithFrame, &error))
                << error;

            run(*a, 6);
            run(*b, 6);
            EXPECT_EQ(b->frame, a->frame);
            EXPECT_TRUE(serialize(*a, savestate::kWithFrame) ==
                        serialize(*b, savestate::kWithFrame));
            EXPECT_TRUE(a->frame_rgba == b->frame_rgba);
            // Two empty buffers would be equal too, so the sound must first be shown to exist.
            EXPECT_FALSE(a->audio.empty());
            EXPECT_TRUE(a->audio == b->audio);
            if (std::string(image.name) == "32x") {
                EXPECT_TRUE(a->mars_running);
                EXPECT_NE(sdram32(*a, 0x06020010), counter);  // the SH-2s ran on
            }
        }
    }
}

// The second machine is filled with values that can be told from the first one's. What must
// survive, such as sram, pads and the tether strength, is checked beside what must be replaced.
TEST(StateMachine, ARestoreKeepsWhatIsNotStateAndRaisesTheCodeCounters) {
    auto const rom = busy_image();
    auto a = boot(rom);
    run(*a, 3);
    a->frame_rgba[7] = 0xFF123456;
    Bytes const block = serialize(*a, 0);

    auto b = boot(rom);
    b->sram[5] = 0x42;
    b->pads[0] = 0x0123;
    b->tether_strength = 3;
    b->frame_rgba[7] = 0xFF654321;
    b->music_requests = {1, 2, 3};
    // The expected 11, 21 and 31 are one above this machine's own counters, not values taken from
    // the saved machine. Going up from its own count means the restore can't land on a number this
    // machine has already used.
    b->code_owner_maps.code_epoch = 10;
    b->code_owner_maps.cache_code_writes[0] = 20;
    b->code_owner_maps.cache_code_writes[1] = 30;
    // Cleared so that the later check shows the restore setting the pointer anew, to the array
    // inside this machine and not to the one it was saved from.
    b->vdp.ring_colours = nullptr;
    b->sprite_recorder = std::make_shared<quarvel::SpriteRecorder>();
    ASSERT_TRUE(savestate::deserialize(*b, block.data(), block.size(), 0));
    EXPECT_EQ(b->sram[5], 0x42);
    EXPECT_EQ(b->pads[0], 0x0123);
    EXPECT_EQ(b->tether_strength, 3);
    EXPECT_EQ(b->frame_rgba[7], 0xFF654321u);  // no frame in the block
    EXPECT_TRUE(b->music_requests.empty());
    EXPECT_EQ(b->code_owner_maps.code_epoch, 11u);
    EXPECT_EQ(b->code_owner_maps.cache_code_writes[0], 21u);
    EXPECT_EQ(b->code_owner_maps.cache_code_writes[1], 31u);
    EXPECT_EQ(b->vdp.ring_colours, b->ring_colours);
    EXPECT_EQ(b->frame, 3u);
    EXPECT_EQ(b->stats[0], 3u);
    EXPECT_EQ(b->mclk, a->mclk);
    EXPECT_EQ(std::memcmp(b->work_ram, a->work_ram, sizeof a->work_ram), 0);
    // The maps point at this machine's memories: a read through them sees them.
    b->work_ram[0x10] = 0x99;
    EXPECT_EQ(b->m68k_read8(0xFF0010), 0x99u);
}

// Draws recorded before a restore belong to frame buffers the restore has
// replaced, so the machine's recorder forgets them.
TEST(StateMachine, ARestoreResetsTheSpriteRecorder) {
    auto const rom = busy_image();
    auto a = boot(rom);
    run(*a, 2);
    Bytes const block = serialize(*a, 0);

    auto b = boot(rom);
    auto recorder = std::make_shared<quarvel::SpriteRecorder>();
    b->sprite_recorder = recorder;
    // The generations are noted before the restore, because the test expects an exact step of one
    // for each list and not just some change.
    std::uint64_t generations[2] = {};
    for (int list = 0; list < 2; ++list) {
        recorder->lists[list].draws.push_back(quarvel::SpriteDraw{});
        recorder->lists[list].bytes = {1, 2, 3, 4};
        generations[list] = recorder->lists[list].generation;
    }
    ASSERT_TRUE(savestate::deserialize(*b, block.data(), block.size(), 0));
    // The restore empties the recorder in place. Other holders of the shared pointer keep looking
    // at the same object.
    ASSERT_EQ(b->sprite_recorder, recorder);
    for (int list = 0; list < 2; ++list) {
        EXPECT_TRUE(recorder->lists[list].draws.empty()) << list;
        EXPECT_TRUE(recorder->lists[list].bytes.empty()) << list;
        EXPECT_EQ(recorder->lists[list].generation, generations[list] + 1) << list;
    }
}

// Takes the component test's flag check through the full deserialize path. Both bytes are non-zero
// with the lowest bit clear, and both must come back as 1 in the next block.
TEST(StateMachine, FlagBytesReadAsTrueAndWriteBackAsOne) {
    auto m = boot(busy_image());
    Bytes block = serialize(*m, 0);
    block[682'339] = 0x02;  // vdp ctrl_pending
    block[955'071] = 0x80;  // mars_running
    ASSERT_TRUE(savestate::deserialize(*m, block.data(), block.size(), 0));
    EXPECT_TRUE(m->vdp.ctrl_pending);
    EXPECT_TRUE(m->mars_running);
    Bytes const again = serialize(*m, 0);
    EXPECT_EQ(again[682'339], 0x01);
    EXPECT_EQ(again[955'071], 0x01);
}

// The size is judged against the flags, so a sound plain block is refused when it is announced as
// framed. The machine's block is taken before the calls and compared after them all, and none of
// the refusals may leave a trace.
TEST(StateMachine, AWrongSizeIsRefused) {
    auto m = boot(busy_image());
    run(*m, 1);
    Bytes const before = serialize(*m, 1);
    Bytes const plain = serialize(*m, 0);
    Bytes const framed = serialize(*m, 1);
    auto other = boot(busy_image());
    struct Case {
        char const* name;
        // The size is kept apart from the block so a shorter length can be claimed without copying
        // the data. It never exceeds the vector it goes with.
        Bytes const* block;
        std::size_t size;
        std::uint32_t flags;
    };
    Case const cases[] = {
        {"plain read as framed", &plain, plain.size(), 1},
        {"framed read as plain", &framed, framed.size(), 0},
        {"one byte short", &plain, plain.size() - 1, 0},
        {"empty", &plain, 0, 0},
    };
    for (Case const& c : cases) {
        std::string error;
        EXPECT_FALSE(savestate::deserialize(*m, c.block->data(), c.size, c.flags, &error))
            << c.name;
        EXPECT_EQ(error, "the state is the wrong size for this format") << c.name;
        // The same call without an error string must give the same answer, as that argument is
        // optional.
        EXPECT_FALSE(savestate::deserialize(*m, c.block->data(), c.size, c.flags)) << c.name;
    }
    EXPECT_TRUE(serialize(*m, 1) == before);
}

// Stores the low width bytes of the value, lowest first, and drops the rest. A negative number
// goes in as two's complement: -2 over four bytes becomes FE FF FF FF. The caller has to keep
// offset + width inside the block.
void put(Bytes& block, std::uint64_t offset, std::int64_t value, int width) {
    for (int k = 0; k < width; ++k)
        block[offset + static_cast<std::uint64_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

TEST(StateMachine, OutOfRangeValuesAreRefusedAndTheMachineIsUnchanged) {
    auto const rom = mars_image();
    auto source = boot(rom);
    // Some frames have to pass first. The clock cases put in values such as 0 and 5, which are
    // only out of step once the master clock has moved far enough away.
    run(*source, 3);
    Bytes const good = serialize(*source, 0);
    auto const mclk = static_cast<std::int64_t>(source->mclk);
    // The common tail of the clock messages. Each case supplies the text up to the number, so a
    // count of 0 reads as (0 followed by this and the master clock.
    std::string const at_mclk =
        ") is out of step with its master clock (" + std::to_string(mclk) + ")";

    struct Case {
        char const* name;
        std::uint64_t offset;
        std::int64_t value;
        int width;
        std::string error;  // empty: accepted
    };
    // The clock cases are built from this run's master clock. One sample stands for 1008 master
    // clocks here, so (mclk - 896'040) / 1008 + 1 is just under a frame behind and still accepted.
    // A count of 2^55 times 1008 doesn't fit in 64 bits, so a check that simply multiplied would
    // wrap. The attack rate offset 150 * 2 + 32 + 12 is channel 2, operator 1, byte 12.
    Case const cases[] = {
        {"vdp address 0xffff", 682'342, 0xFFFF, 4, ""},
        {"vdp address 0x10000", 682'342, 0x10000, 4,
         "the state's vdp address (65536) is out of range"},
        {"negative vdp address", 682'342, -2, 4, "the state's vdp address (-2) is out of range"},
        {"vdp code 0x40", 682'346, 0x40, 1, "the state's vdp access code (64) is out of range"},
        {"vdp line counter 256", 682'350, 256, 4,
         "the state's vdp line interrupt counter (256) is out of range"},
        {"negative vdp line counter", 682'350, -1, 4,
         "the state's vdp line interrupt counter (-1) is out of range"},
        {"negative vdp dma stall", 682'358, -5, 4,
         "the state's vdp dma stall (-5) is out of range"},
        {"vdp ring count 2048", 682'319, 2048, 4, ""},
        {"vdp ring count 2049", 682'319, 2049, 4,
         "the state's vdp ring count (2049) is out of range"},
        {"machine ring count 2049", 2'110, 2049, 4,
         "the state's ring count (2049) is out of range"},
        {"negative ring count means none", 2'110, -7, 4, ""},
        {"vdp shown margin 81", 682'331, 81, 4,
         "the state's vdp shown margin (81) is out of range"},
        {"vdp shown bottom margin 17", 682'335, 17, 4,
         "the state's vdp shown bottom margin (17) is out of range"},
        {"32x fifo head 8", 682'400, 8, 4, "the state's 32x fifo head (8) is out of range"},
        {"32x dreq words left", 682'404, 0x10000, 4,
         "the state's 32x dreq words left (65536) is out of range"},
        {"32x frame buffer shown 2", 682'452, 2, 1,
         "the state's 32x frame buffer shown (2) is out of range"},
        {"pwm left count 4", 945'126, 4, 4, "the state's pwm left fifo count (4) is out of range"},
        {"slave dma count", 949'384 + 48, 0x1000000, 4,
         "the state's sh2 dma transfer count (16777216) is out of range"},
        {"master cpu number 1", 953'815, 1, 1, "the state's sh2 cpu number (1) is out of range"},
        {"slave cpu number 0", 953'915, 0, 1, "the state's sh2 cpu number (0) is out of range"},
        {"ym attack rate 32", 953'952 + 150 * 2 + 32 + 12, 32, 1,
         "the state's ym attack rate (32) is out of range"},
        {"psg latch 8", 954'912, 8, 4, "the state's psg latch (8) is out of range"},
        {"psg volume 16", 954'907 + 3, 16, 1, "the state's psg volume (16) is out of range"},
        {"negative audio sample count", 954'952, -1, 8,
         "the state's audio sample count (-1) is out of range"},
        {"audio samples far behind", 954'952, 0, 8, "the state's audio sample count (0" + at_mclk},
        {"audio samples a frame behind", 954'952, (mclk - 896'040) / 1008 + 1, 8, ""},
        {"audio samples past 64-bit master clocks", 954'952, std::int64_t{1} << 55, 8,
         "the state's audio sample count (36028797018963968" + at_mclk},
        {"68000 clock far behind", 955'019, 0, 8, "the state's 68000 clock (0" + at_mclk},
        {"68000 clock far ahead", 955'019, mclk / 7 + 17 * 128'006, 8,
         "the state's 68000 clock (" + std::to_string(mclk / 7 + 17 * 128'006) + at_mclk},
        {"slave sh2 clock behind", 955'035, 5, 8, "the state's slave sh2 clock (5" + at_mclk},
        {"z80 clock behind", 955'043, 0, 8, "the state's z80 clock (0" + at_mclk},
        {"master clock beyond any run", 955'011, std::int64_t{1} << 57, 8,
         "the state's master clock (144115188075855872) is out of range"},
        {"line start after the master clock", 955'055, mclk + 1, 8,
         "the state's line start (" + std::to_string(mclk + 1) + at_mclk},
        {"line start two lines back", 955'055, mclk - 2 * 3420, 8,
         "the state's line start (" + std::to_string(mclk - 2 * 3420) + at_mclk},
        {"line 262", 955'051, 262, 4, "the state's line (262) is out of range"},
        {"output width 577", 0, 577, 4, "the state's output width (577) is out of range"},
    };
    for (Case const& c : cases) {
        Bytes block = good;
        put(block, c.offset, c.value, c.width);
        // Each case gets its own machine, run for one frame while the block holds the third. A
        // refusal that had already stored some fields would therefore show in the block taken
        // before.
        auto m = boot(rom);
        run(*m, 1);
        Bytes const before = serialize(*m, 1);
        std::string error;
        bool const ok = savestate::deserialize(*m, block.data(), block.size(), 0, &error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            // An accepted value must be stored as given and not adjusted: a ring count of -7 comes
            // back as -7.
            EXPECT_TRUE(serialize(*m, 0) == block) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            EXPECT_TRUE(serialize(*m, 1) == before) << c.name << ": the machine changed";
        }
    }
}

TEST(StateMachine, EveryBoundIsOnASerializedMemberAndAFreshMachinePasses) {
    for (Image const& image : kImages) {
        auto m = boot(image.build());
        // The bounds are tried on the booted state and again after each of three frames, since a
        // rule could be too tight for values that appear only once the guest runs.
        for (int frame = 0; frame <= 3; ++frame) {
            Bytes const block = serialize(*m, 1);
            savestate::Checker checker;
            checker.at = block.data();
            checker.left = block.size();
            // The rules hold addresses inside this machine, so the walk below has to visit the
            // same one.
            checker.rules = savestate::machine_rules(*m);
            checker.prepare();
            visit(checker, *m, 1);
            // Comes after the walk because it compares clocks with one another, which needs their
            // values to have been read. The rules alone judge each value by itself.
            savestate::check_clocks(checker, *m);
            EXPECT_EQ(checker.error, "") << image.name << " frame " << frame;
            EXPECT_EQ(checker.left, 0u);
            for (savestate::Checker::Rule const& rule : checker.rules) {
                bool found = false;
                for (savestate::Checker::Seen const& s : checker.seen)
                    found = found || s.address == rule.address;
                EXPECT_TRUE(found) << "the rule on " << rule.name << " is on no serialized member";
            }
            run(*m, 1);
        }
    }
}

// The error a Checker walk gives a block when it looks every rule up by its
// member's address, as deserialize did before it was given a plan.
std::string walked_error(Machine& m, Bytes const& block, std::uint32_t flags,
                         savestate::Checker* out = nullptr) {
    // Serves as the reference for deserialize: it repeats the range rules and then the clock
    // check, in that order, but only reads the block and stores nothing in the machine.
    savestate::Checker checker;
    checker.at = block.data();
    checker.left = block.size();
    checker.rules = savestate::machine_rules(m);
    checker.prepare();
    visit(checker, m, flags);
    savestate::check_clocks(checker, m);
    if (out != nullptr) *out = checker;
    return checker.error;
}

TEST(StateMachine, DeserializeGivesTheVerdictsOfALookupWalk) {
    for (Image const& image : kImages) {
        auto m = boot(image.build());
        run(*m, 2);
        // Accepted blocks are restored into this second machine. The first one stays as it was, so
        // its good block and the addresses in its rules remain valid throughout.
        auto target = boot(image.build());
        for (std::uint32_t const flags : {0u, 1u}) {
            Bytes const good = serialize(*m, flags);
            savestate::Checker walk;
            ASSERT_EQ(walked_error(*m, good, flags, &walk), "") << image.name;
            // Where each rule's field lies, and its element width, from a
            // locator and the walk's values.
            struct Field {
                savestate::Checker::Rule rule;
                std::uint64_t offset;
                std::uint64_t width;
                std::uint64_t count;
            };
            std::vector<Field> fields;
            for (savestate::Checker::Rule const& rule : walk.rules) {
                savestate::Locator locator;
                locator.targets = {rule.address};
                visit(locator, *m, flags);
                ASSERT_EQ(locator.ranges.size(), 1u) << rule.name;
                savestate::Range const range = locator.ranges[0];
                auto const* const first = static_cast<std::uint8_t const*>(rule.address);
                // Counts how many values the walk saw within the field, which gives the element
                // width by division. The four psg volumes span four bytes and were seen four
                // times, so the width is 1, while a single four-byte value gives 4.
                std::uint64_t count = 0;
                for (savestate::Checker::Seen const& s : walk.seen) {
                    auto const* const at = static_cast<std::uint8_t const*>(s.address);
                    count += at >= first && at < first + range.length ? 1 : 0;
                }
                // Also guards the division on the next line, as a rule with no value seen would
                // make the count zero.
                ASSERT_GT(count, 0u) << rule.name;
                fields.push_back({rule, range.offset, range.length / count, count});
            }
            int refused = 0;
            int accepted = 0;
            // The message has to match as well as the verdict, so both ways must also report the
            // same problem when a block has several.
            auto expect_same = [&](Bytes const& block, std::string const& what) {
                std::string const walked = walked_error(*m, block, flags);
                std::string error;
                bool const ok =
                    savestate::deserialize(*target, block.data(), block.size(), flags, &error);
                EXPECT_EQ(ok, walked.empty()) << image.name << " " << what << ": " << walked;
                EXPECT_EQ(error, walked) << image.name << " " << what;
                (ok ? accepted : refused) += 1;
            };
            // Each bound's edges, in the first or the last element.
            for (std::size_t f = 0; f < fields.size(); ++f) {
                Field const& field = fields[f];
                // Fields at even positions in the list are tested in their first element and those
                // at odd positions in the last, which lies (count - 1) * width bytes further on.
                // For four one-byte volumes that is offset + 3.
                std::uint64_t const at =
                    field.offset + (f % 2 == 0 ? 0 : (field.count - 1) * field.width);
                // These are the last refused and first accepted values at both ends. In a narrow
                // field the outer ones may be cut to another number, as -1 in one byte is stored
                // as 255, so the test asks only that both ways agree, not for a fixed verdict.
                for (std::int64_t const value :
                     {field.rule.low - 1, field.rule.low, field.rule.high, field.rule.high + 1}) {
                    Bytes block = good;
                    put(block, at, value, static_cast<int>(field.width));
                    expect_same(block,
                                std::string(field.rule.name) + " = " + std::to_string(value));
                }
            }
            // Bytes changed at random, most of them inside ruled fields.
            std::uint32_t seed = 12345;
            // A linear congruential step that wraps at 32 bits, started from a fixed seed so the
            // blocks are the same in each run. Its lowest bits repeat after short periods, which
            // is why the uses below shift them away.
            auto next = [&] { return seed = seed * 1103515245u + 12345u; };
            for (int k = 0; k < 200; ++k) {
                Bytes block = good;
                for (int n = 0; n < 6; ++n) {
                    Field const& field = fields[(next() >> 8) % fields.size()];
                    std::uint64_t at = field.offset + (next() >> 8) % (field.count * field.width);
                    // The sixth change may fall anywhere in the block, which brings in clocks,
                    // flags and fields without a rule.
                    if (n == 5) at = (next() >> 4) % block.size();
                    block[at] = static_cast<std::uint8_t>(next() >> 16);
                }
                expect_same(block, "random block " + std::to_string(k));
            }
            // Agreement would mean little if nearly all the blocks ended the same way, so both
            // outcomes must have come up more than 100 times.
            EXPECT_GT(refused, 100) << image.name;
            EXPECT_GT(accepted, 100) << image.name;
        }
    }
}

// Works the hash out anew from the block with the frame: each byte is first combined by exclusive
// or, then the result is multiplied, wrapping at 64 bits. Swapping the two steps would give a
// different hash.
TEST(StateMachine, StateHashIsFnvOverTheFramedBlock) {
    auto m = boot(busy_image());
    run(*m, 2);
    Bytes const block = serialize(*m, 1);
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (std::uint8_t b : block) h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(savestate::state_hash(*m), h);
    // One flipped bit changes one byte of the block. The multiplier is odd, so different hashes
    // can't meet again over the equal bytes that follow, and the inequality is certain, not just
    // likely.
    m->frame_rgba[0] ^= 1;  // the output frame counts
    EXPECT_NE(savestate::state_hash(*m), h);
}

TEST(StateMachine, SaveAndLoadThroughAFileOnDisk) {
    quarvel::testing::TempDir dir("state_machine_file");
    // Both images use the same path, so the second round also shows that writing replaces an
    // existing file.
    std::string const path = (dir.path() / "slot1.state").string();
    for (Image const& image : kImages) {
        SCOPED_TRACE(image.name);
        auto const rom = image.build();
        auto a = boot(rom);
        run(*a, 4);
        std::uint64_t const hash = savestate::state_hash(*a);
        // Extra bytes travel beside the machine state and must come back unchanged; they play no
        // part in the state hash.
        Bytes const extra = {9, 8, 7, 6};
        ASSERT_TRUE(savestate::write_file(path, savestate::save(*a, extra, 1'700'000'000, 3)));
        a->audio.clear();

        Bytes file;
        ASSERT_TRUE(savestate::read_file(path, file));
        auto b = boot(rom);
        // Lets the target move off its boot state, so the load has to replace a state that was in
        // use.
        run(*b, 1);
        Bytes got_extra;
        savestate::Info info;
        std::string error;
        ASSERT_TRUE(savestate::load(*b, file, &error, &got_extra, &info)) << error;
        EXPECT_EQ(got_extra, extra);
        // The file was saved with flags 3 but reports 1: bit 0 says the frame is included, and bit
        // 1 is not handed back.
        EXPECT_EQ(info.flags, 1u);
        EXPECT_EQ(info.raw_size, 1'508'071u);
        EXPECT_EQ(info.frame, 4u);
        EXPECT_EQ(info.saved_at, 1'700'000'000);
        EXPECT_EQ(info.sha1, a->rom.sha1);
        EXPECT_EQ(info.patched_sha1, a->rom.sha1);
        EXPECT_EQ(savestate::state_hash(*b), hash);
        b->audio.clear();

        run(*a, 5);
        run(*b, 5);
        EXPECT_TRUE(serialize(*a, 1) == serialize(*b, 1));
        EXPECT_TRUE(a->audio == b->audio);
    }
}

// The whole state file of the busy image after five frames, output frame
// included, is kept as a golden file: any change to what the machine computes
// or how the file is laid out shows up here byte for byte.
TEST(StateMachine, BusyImageStateFileAtFrameFiveMatchesGolden) {
    auto m = boot(busy_image());
    run(*m, 5);
    ASSERT_EQ(m->frame, 5u);
    // The save time is fixed at 0 and there are no extra bytes, so nothing in the file depends on
    // when the test runs.
    Bytes const file = savestate::save(*m, {}, 0, savestate::kWithFrame);
    std::string const path = std::string(QUARVEL_GOLDEN_DIR) + "/busy_frame5.state";
    char const* update = std::getenv("QUARVEL_UPDATE_GOLDEN");
    // With the variable set to 1 the golden file is written first and then read back, so that run
    // passes by construction. A real comparison needs a run without it.
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(savestate::write_file(path, file)) << path;
    }
    Bytes golden;
    ASSERT_TRUE(savestate::read_file(path, golden)) << path;
    // The lengths must match before the loop below, which is bounded by one file and indexes both.
    ASSERT_EQ(file.size(), golden.size());
    std::size_t first = 0;
    while (first < file.size() && file[first] == golden[first]) ++first;
    EXPECT_EQ(first, file.size()) << "first differing byte at offset " << first;
}

// The ROM is checked before anything is stored or handed out. The second load, into a machine with
// the right image, shows that the file itself is good and only the ROM was at fault.
TEST(StateMachine, LoadRefusesAnotherRomAndLeavesTheMachine) {
    auto a = boot(busy_image());
    run(*a, 2);
    Bytes const file = savestate::save(*a, {}, 0, 0);
    auto b = boot(mars_image());
    run(*b, 1);
    Bytes const before = serialize(*b, 1);
    // The outputs start with recognisable values, so a refused load that touched them would be
    // noticed.
    Bytes extra = {1};
    savestate::Info info;
    info.frame = 77;
    std::string error;
    EXPECT_FALSE(savestate::load(*b, file, &error, &extra, &info));
    EXPECT_EQ(error, "this save state is from another ROM");
    EXPECT_EQ(extra, Bytes{1});
    EXPECT_EQ(info.frame, 77u);
    EXPECT_TRUE(serialize(*b, 1) == before);
    // Null outputs only report the result.
    EXPECT_FALSE(savestate::load(*b, file));
    auto c = boot(busy_image());
    EXPECT_TRUE(savestate::load(*c, file));
    EXPECT_EQ(c->frame, 2u);
}

// The changed block is packed into a proper file with the right ROM hashes, so the refusal can
// come only from the value check: 0x12345 is 74565, above the highest vdp address, 0xFFFF. The
// file carries the extra byte 5, and the output must stay empty all the same.
TEST(StateMachine, LoadRefusesAFileWhoseStateIsOutOfRange) {
    auto const rom = busy_image();
    auto a = boot(rom);
    run(*a, 2);
    Bytes block = serialize(*a, 0);
    put(block, 682'342, 0x12345, 4);  // vdp address
    Bytes const file =
        savestate::pack(block, 0, {a->rom.sha1, a->rom.patched_sha1}, a->frame, 0, {5});
    auto b = boot(rom);
    Bytes const before = serialize(*b, 1);
    Bytes extra;
    std::string error;
    EXPECT_FALSE(savestate::load(*b, file, &error, &extra));
    EXPECT_EQ(error, "the state's vdp address (74565) is out of range");
    EXPECT_TRUE(extra.empty());
    EXPECT_TRUE(serialize(*b, 1) == before);
}

TEST(StateMachine, RewindStepsAMachineBackThroughItsSnapshots) {
    auto m = boot(mars_image());
    quarvel::RewindBuffer buffer;
    EXPECT_FALSE(buffer.step_back(*m));  // nothing pushed: the machine stays
    EXPECT_EQ(m->frame, 0u);

    run(*m, 10);
    std::vector<Bytes> snapshots;
    // Pushes at frames 10, 12 and 14. The last round doesn't run on, so the machine still stands
    // on its newest snapshot when the loop ends.
    for (int k = 0; k < 3; ++k) {
        buffer.push(*m);
        snapshots.push_back(serialize(*m, 0));
        if (k < 2) run(*m, 2);
    }
    ASSERT_EQ(m->frame, 14u);
    run(*m, 1);  // on to frame 15: the first step back returns to frame 14

    struct Step {
        bool result;
        std::uint64_t frame;
        int snapshot;
    };
    // The first step returns to the newest snapshot and the next two go one further back each. At
    // the oldest, the fourth step reports false and the machine stays at frame 10.
    Step const steps[] = {{true, 14, 2}, {true, 12, 1}, {true, 10, 0}, {false, 10, 0}};
    for (Step const& s : steps) {
        EXPECT_EQ(buffer.step_back(*m), s.result) << "to frame " << s.frame;
        EXPECT_EQ(m->frame, s.frame);
        EXPECT_TRUE(serialize(*m, 0) == snapshots[static_cast<std::size_t>(s.snapshot)])
            << "frame " << s.frame;
    }

    // Running on from a restored snapshot repeats the original run.
    auto reference = boot(mars_image());
    run(*reference, 10);
    m->audio.clear();
    reference->audio.clear();
    run(*m, 3);
    run(*reference, 3);
    EXPECT_TRUE(serialize(*m, 1) == serialize(*reference, 1));
    EXPECT_TRUE(m->audio == reference->audio);

    buffer.push(*m);
    // Stepping back used up the later snapshots but kept the one from frame 10, so this push at
    // frame 13 adds a single delta on top of it.
    EXPECT_EQ(buffer.delta_count(), 1u);
    EXPECT_EQ(buffer.oldest_frame(), 10u);
    run(*m, 1);
    // Goes to the newest snapshot without stepping past it: from frame 14 back to 13. Once the
    // buffer has been cleared, the same call reports false and leaves the machine alone.
    EXPECT_TRUE(buffer.restore(*m));
    EXPECT_EQ(m->frame, 13u);
    buffer.clear(true);
    EXPECT_FALSE(buffer.restore(*m));
    EXPECT_EQ(m->frame, 13u);
}

}  // namespace
