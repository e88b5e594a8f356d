// Ghost files and the choice of a ghost, the ghost picture and the ghost
// player replaying a run of the demo recorded by the real recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/ghost.h"
#include "runtime/log.h"
#include "runtime/rom.h"
#include "runtime/save_state.h"
#include "runtime/sprite_record.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/time_attack.h"
#include "tests/support/boot.h"
#include "tests/support/golden.h"
#include "tests/support/child.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ghost = quarvel::ghost;
namespace ss = quarvel::stage_select;
using quarvel::Machine;

class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr std::uint16_t kPadStart = 0x0080;
constexpr std::uint16_t kPadRight = 0x0008;
constexpr std::uint16_t kPadB = 0x0020;

std::unique_ptr<Machine> demo_machine() {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(m->load_rom(quarvel::build::kDemoImage, &error)) << error;
    m->reset();
    return m;
}

// The demo booted to its title screen.
std::unique_ptr<Machine> demo_at_title() {
    auto m = demo_machine();
    (void)m->run_frame();  // the boot takes START from its second frame on
    (void)m->run_frame();
    m->pads[0] = kPadStart;
    (void)m->run_frame();
    (void)m->run_frame();
    m->pads[0] = 0;
    (void)m->run_frame();
    EXPECT_EQ(ss::ram16(*m, ss::kModeWord), 0x08);
    return m;
}

ss::Request stage_3_2() {
    ss::Request r;
    r.place = 3;
    r.level = 2;
    r.leader = 1;
    r.partner = 4;
    return r;
}

// A time-attack run of stage 3-2 on the demo, recorded as the shell records
// it: a few idle frames (so the clock starts), RIGHT to the goal, then
// nothing until the level is left.
struct Recorded {
    ghost::Ghost ghost;
    std::unique_ptr<Machine> machine;  // the live machine after the run
};

// Records a run of stage 3-2 on `machine` by the real recorder, the pads
// of each frame from `pad`, until the run ends or `cap` frames have passed.
// The run's tracker is left in `run`.
template <typename Pad>
Recorded record_run(std::unique_ptr<Machine> machine, Pad pad, int cap,
                    quarvel::time_attack::Run& run) {
    Recorded out;
    out.machine = std::move(machine);
    Machine& m = *out.machine;
    ss::Request const request = stage_3_2();
    EXPECT_TRUE(ss::valid(request));
    ghost::Recorder recorder;
    recorder.arm(request);
    run.begin(request);
    m.stage_request = request;
    m.stage_requested = true;
    bool ended = false;
    for (int frame = 0; !ended && frame < cap; ++frame) {
        m.pads[0] = pad(m, frame);
        recorder.before_frame(m);
        (void)m.run_frame();
        m.audio.clear();
        recorder.after_frame(m);
        ended = run.update(m);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run.start_known);
    EXPECT_GT(run.result, 0);
    EXPECT_TRUE(recorder.finish(m, run.result, 1700000000, out.ghost));
    return out;
}

Recorded record_demo_run() {
    quarvel::time_attack::Run run;
    return record_run(
        demo_at_title(),
        [](Machine const& m, int frame) -> std::uint16_t {
            bool const goal = ss::ram8(m, quarvel::time_attack::kGoalByte) != 0;
            return frame >= 12 && !goal ? kPadRight : 0;
        },
        900, run);
}

Recorded const& demo_run() {
    static Recorded const run = record_demo_run();
    return run;
}

// A compatible ghost of the stage with the given time, made cheaply from the
// demo machine's own state.
ghost::Ghost made_ghost(Machine const& m, ss::Request const& request, int frames) {
    ghost::Ghost g;
    g.version = quarvel::savestate::game_version();
    g.rom_sha1 = m.rom.sha1;
    g.mods = ghost::mods_identity(m);
    g.request = request;
    g.game_frames = frames;
    g.start_state = quarvel::savestate::save(m, {}, 0, 0);
    g.inputs = {1, 2, 3};
    g.settings.push_back({0, ghost::Settings::of(m)});
    return g;
}

void write_ghost(fs::path const& path, ghost::Ghost const& g) {
    ASSERT_TRUE(quarvel::savestate::write_file(path.string(), ghost::encode(g)));
}

ghost::Ghost read_ghost(fs::path const& path) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(quarvel::savestate::read_file(path.string(), bytes)) << path;
    ghost::Ghost g;
    std::string error;
    EXPECT_TRUE(ghost::decode(bytes, g, &error)) << error;
    return g;
}

// --- Files ----------------------------------------------------------------------

TEST(GhostFilesTest, FolderAndNames) {
    Machine m;
    m.rom.sha1 = "0123456789abcdef0123456789abcdef01234567";
    EXPECT_EQ(ghost::folder("/u/", m), "/u/Ghosts/01234567/");
    m.rom.patched_sha1 = "fedcba9876543210fedcba9876543210fedcba98";
    EXPECT_EQ(ghost::folder("/u/", m), "/u/Ghosts/fedcba98/");
    m.rom.patched_sha1 = "abc";
    EXPECT_EQ(ghost::folder("/u/", m), "/u/Ghosts/abc/");
    ss::Request const r = stage_3_2();
    EXPECT_EQ(ghost::best_name(r), "3_2_1_4.ghost");
    EXPECT_EQ(ghost::last_name(r), "3_2_last.ghost");
    ss::Request other = r;
    other.time = 6;
    other.second_player = true;
    EXPECT_EQ(ghost::best_name(other), "3_2_1_4.ghost");
}

TEST(GhostFilesTest, StoreKeepsTheBestUnlessBeaten) {
    quarvel::testing::TempDir tmp("ghost_store");
    auto m = demo_at_title();
    std::string const dir = tmp.folder() + "Ghosts/x/";
    ss::Request const r = stage_3_2();

    // No time: the last file, and the best only while none is usable.
    ghost::Stored s = ghost::store(dir, made_ghost(*m, r, 0), *m);
    EXPECT_TRUE(s.last);
    EXPECT_TRUE(s.best);
    EXPECT_TRUE(s.best_tried);
    EXPECT_EQ(s.bytes, ghost::encode(made_ghost(*m, r, 0)).size());
    s = ghost::store(dir, made_ghost(*m, r, 0), *m);
    EXPECT_TRUE(s.last);
    EXPECT_FALSE(s.best);
    EXPECT_FALSE(s.best_tried) << "a best that is not beaten is not written";

    EXPECT_TRUE(ghost::store(dir, made_ghost(*m, r, 500), *m).best);
    EXPECT_FALSE(ghost::store(dir, made_ghost(*m, r, 500), *m).best) << "an equal time keeps";
    EXPECT_FALSE(ghost::store(dir, made_ghost(*m, r, 0), *m).best);
    EXPECT_TRUE(ghost::store(dir, made_ghost(*m, r, 499), *m).best) << "one frame faster";
    EXPECT_EQ(read_ghost(dir + "3_2_1_4.ghost").game_frames, 499);
    EXPECT_EQ(read_ghost(dir + "3_2_last.ghost").game_frames, 499);
    EXPECT_FALSE(ghost::store(dir, made_ghost(*m, r, 700), *m).best);
    EXPECT_EQ(read_ghost(dir + "3_2_1_4.ghost").game_frames, 499);
    EXPECT_EQ(read_ghost(dir + "3_2_last.ghost").game_frames, 700);

    // A damaged best is replaced even by a slower run.
    quarvel::testing::write_file(dir + "3_2_1_4.ghost", "QRVGHOST damaged");
    EXPECT_TRUE(ghost::store(dir, made_ghost(*m, r, 900), *m).best);
    EXPECT_EQ(read_ghost(dir + "3_2_1_4.ghost").game_frames, 900);

    // A best that was due and could not be written is told from one not due.
    fs::remove(dir + "3_2_1_4.ghost");
    fs::create_symlink("nowhere/3_2_1_4.ghost", dir + "3_2_1_4.ghost");
    s = ghost::store(dir, made_ghost(*m, r, 900), *m);
    EXPECT_TRUE(s.last);
    EXPECT_TRUE(s.best_tried);
    EXPECT_FALSE(s.best);
}

// A best ghost that is there but cannot be read may be the player's fastest
// run: storing keeps the new run as the last one only, leaves the best file
// as it is and says why. Each case runs in a child under an alarm, so a FIFO
// cannot hang the test; a mode-000 file is met with an unprivileged user's
// file access, in a folder that user may write.
TEST(GhostFilesTest, StoreLeavesABestThatCannotBeReadAsItIs) {
    quarvel::testing::TempDir tmp("ghost_store_unreadable");
    auto m = demo_at_title();
    ss::Request const r = stage_3_2();
    fs::path const dir = tmp.path() / "g";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    std::string const folder = dir.string() + "/";
    std::string const best = folder + "3_2_1_4.ghost";
    std::string const last = folder + "3_2_last.ghost";
    ghost::Ghost const run = made_ghost(*m, r, 100);

    auto expect_kept = [&](char const* name, char const* reason, bool no_access) {
        std::string const before = quarvel::testing::what_is_at(best);
        int const status = quarvel::testing::run_in_child([&] {
            if (no_access) quarvel::testing::lose_file_access();
            testing::internal::CaptureStderr();
            quarvel::log_set_level(quarvel::LogLevel::Warning);
            ghost::Stored const stored = ghost::store(folder, run, *m);
            quarvel::log_set_level(quarvel::LogLevel::Error);
            std::string const log = testing::internal::GetCapturedStderr();
            quarvel::testing::regain_file_access();
            std::fprintf(stderr, "%s: %s", name, log.c_str());
            // A bit for each check that failed.
            int failed = 0;
            if (stored.best || stored.best_tried) failed |= 1;
            if (!stored.last || read_ghost(last).game_frames != 100) failed |= 2;
            if (log.rfind("[W][ghost] ", 0) != 0 || log.find(best) == std::string::npos ||
                log.find(reason) == std::string::npos ||
                log.find("left as it is") == std::string::npos)
                failed |= 4;
            if (std::count(log.begin(), log.end(), '\n') != 1) failed |= 8;
            return failed;
        });
        EXPECT_EQ(status, 0) << name;
        // Compared whole but not printed: the file may be megabytes long.
        std::string const after = quarvel::testing::what_is_at(best);
        EXPECT_TRUE(after == before) << name << ": now " << after.substr(0, 40);
        std::error_code ignored;
        fs::remove_all(best, ignored);
        fs::remove(last, ignored);
    };

    std::vector<std::uint8_t> const kept = ghost::encode(made_ghost(*m, r, 900));
    std::string const kept_text(kept.begin(), kept.end());
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        if (!quarvel::testing::make_special_file(special.kind, best, kept_text)) continue;
        expect_kept(special.name, special.reason,
                    special.kind == quarvel::testing::Special::NoAccess);
    }
    // Larger than any ghost: not read, so not judged damaged either.
    write_ghost(best, made_ghost(*m, r, 900));
    fs::resize_file(best, ghost::kMaxGhostFileBytes + 1);
    expect_kept("larger than any ghost", "larger than 8 MiB", false);
}

// A best file that was read but holds no usable ghost is replaced even by a
// slower run; so is one that is missing behind a link, at the link's target.
TEST(GhostFilesTest, StoreReplacesABestThatIsDamagedOrUnusable) {
    quarvel::testing::TempDir tmp("ghost_store_unusable");
    auto m = demo_at_title();
    ss::Request const r = stage_3_2();
    std::string const dir = tmp.folder();
    fs::path const best = tmp.path() / "3_2_1_4.ghost";
    struct Case {
        char const* name;
        void (*put)(Machine const& m, ss::Request const& r, fs::path const& best);
        char const* written;  // the file the new ghost lands in, beside the best name
    };
    Case const cases[] = {
        {"empty",
         [](Machine const&, ss::Request const&, fs::path const& p) {
             quarvel::testing::write_file(p, "");
         },
         "3_2_1_4.ghost"},
        {"cut short",
         [](Machine const& m, ss::Request const& r, fs::path const& p) {
             std::vector<std::uint8_t> const bytes = ghost::encode(made_ghost(m, r, 100));
             quarvel::testing::write_file(p, std::string(bytes.begin(), bytes.begin() + 100));
         },
         "3_2_1_4.ghost"},
        {"from another ROM",
         [](Machine const& m, ss::Request const& r, fs::path const& p) {
             ghost::Ghost g = made_ghost(m, r, 100);
             g.rom_sha1 = std::string(40, 'a');
             write_ghost(p, g);
         },
         "3_2_1_4.ghost"},
        {"from another version",
         [](Machine const& m, ss::Request const& r, fs::path const& p) {
             ghost::Ghost g = made_ghost(m, r, 100);
             g.version += "-other";
             write_ghost(p, g);
         },
         "3_2_1_4.ghost"},
        {"a link that leads nowhere",
         [](Machine const&, ss::Request const&, fs::path const& p) {
             fs::create_symlink("target.ghost", p);
         },
         "target.ghost"},
    };
    for (Case const& c : cases) {
        std::error_code ignored;
        fs::remove(best, ignored);
        fs::remove(tmp.path() / "target.ghost", ignored);
        c.put(*m, r, best);
        testing::internal::CaptureStderr();
        quarvel::log_set_level(quarvel::LogLevel::Warning);
        ghost::Stored const stored = ghost::store(dir, made_ghost(*m, r, 900), *m);
        quarvel::log_set_level(quarvel::LogLevel::Error);
        std::string const log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stored.best) << c.name;
        EXPECT_EQ(read_ghost(tmp.path() / c.written).game_frames, 900) << c.name;
        EXPECT_EQ(log, "") << c.name;
    }
}

TEST(GhostFilesTest, ChooseBestAndLast) {
    quarvel::testing::TempDir tmp("ghost_choose");
    auto m = demo_at_title();
    fs::path const dir = tmp.path() / "g";
    fs::create_directories(dir);
    std::string const folder = dir.string() + "/";
    ss::Request a = stage_3_2();
    a.leader = 0;
    a.partner = 1;
    ss::Request b = stage_3_2();
    b.leader = 4;
    b.partner = 5;
    write_ghost(dir / "3_2_0_1.ghost", made_ghost(*m, a, 900));
    write_ghost(dir / "3_2_4_5.ghost", made_ghost(*m, b, 850));
    write_ghost(dir / "3_2_last.ghost", made_ghost(*m, a, 1200));
    write_ghost(dir / "3_2_0_1.ghost.desynced", made_ghost(*m, a, 10));

    for (ss::Request const& asked : {a, b, stage_3_2()}) {
        ghost::Ghost out;
        std::string path;
        std::string error;
        ASSERT_TRUE(ghost::choose(folder, ghost::Mode::Best, asked, *m, out, path, &error))
            << error;
        EXPECT_EQ(out.game_frames, 850);
        EXPECT_EQ(path, folder + "3_2_4_5.ghost");
    }
    ghost::Ghost out;
    std::string path;
    std::string error;
    ASSERT_TRUE(ghost::choose(folder, ghost::Mode::Last, a, *m, out, path, &error)) << error;
    EXPECT_EQ(out.game_frames, 1200);
    EXPECT_EQ(path, folder + "3_2_last.ghost");
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Off, a, *m, out, path, &error));
    EXPECT_EQ(error, "ghosts are off");

    // Another stage: nothing with its prefix.
    ss::Request elsewhere = a;
    elsewhere.place = 4;
    elsewhere.level = 1;
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Best, elsewhere, *m, out, path, &error));
    EXPECT_EQ(error, "no ghost for this stage yet");
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Last, elsewhere, *m, out, path, &error));
    EXPECT_EQ(error, "no ghost");

    // A last file holding another stage's ghost.
    fs::copy_file(dir / "3_2_last.ghost", dir / "4_1_last.ghost");
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Last, elsewhere, *m, out, path, &error));
    EXPECT_EQ(error, "another stage's ghost");
}

// BEST weighs every candidate, so the choice cannot follow the order in
// which the folder happens to list its files: each name in turn holds the
// fastest, and that file is written neither first nor last.
TEST(GhostFilesTest, BestIsTheFastestWhateverOrderTheFolderLists) {
    quarvel::testing::TempDir tmp("ghost_choose_order");
    auto m = demo_at_title();
    std::string const folder = tmp.folder();
    struct Pair {
        int leader;
        int partner;
    };
    constexpr Pair kPairs[] = {{0, 1}, {1, 4}, {2, 3}, {4, 5}};
    constexpr std::size_t kCount = std::size(kPairs);
    auto request_of = [](Pair const& pair) {
        ss::Request r = stage_3_2();
        r.leader = pair.leader;
        r.partner = pair.partner;
        return r;
    };
    for (std::size_t fastest = 0; fastest < kCount; ++fastest) {
        for (std::size_t k = 0; k < kCount; ++k) {
            std::size_t const i = (fastest + 2 + k) % kCount;  // the fastest third
            ss::Request const r = request_of(kPairs[i]);
            int const frames = i == fastest ? 700 : 900 - static_cast<int>(10 * i);
            write_ghost(tmp.path() / ghost::best_name(r), made_ghost(*m, r, frames));
        }
        std::string const expected = folder + ghost::best_name(request_of(kPairs[fastest]));
        ghost::Ghost out;
        std::string path;
        std::string error;
        ASSERT_TRUE(ghost::choose(folder, ghost::Mode::Best, stage_3_2(), *m, out, path, &error))
            << error;
        EXPECT_EQ(out.game_frames, 700) << expected;
        EXPECT_EQ(path, expected);
    }
}

TEST(GhostFilesTest, ChooseReportsWhyNothingFits) {
    quarvel::testing::TempDir tmp("ghost_choose_errors");
    auto m = demo_at_title();
    std::string const folder = tmp.folder();
    ss::Request const r = stage_3_2();
    ghost::Ghost out;
    std::string path;
    std::string error;
    EXPECT_FALSE(ghost::choose(folder + "missing/", ghost::Mode::Best, r, *m, out, path, &error));
    EXPECT_EQ(error, "no ghost for this stage yet");
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Best, r, *m, out, path, &error));
    EXPECT_EQ(error, "no ghost for this stage yet");

    ghost::Ghost foreign = made_ghost(*m, r, 400);
    foreign.rom_sha1 = std::string(40, 'a');
    write_ghost(tmp.path() / "3_2_1_4.ghost", foreign);
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Best, r, *m, out, path, &error));
    EXPECT_EQ(error, "this ghost is from another ROM");

    // A file named for this stage holding another stage's ghost.
    ss::Request other = r;
    other.place = 4;
    other.level = 1;
    write_ghost(tmp.path() / "3_2_1_4.ghost", made_ghost(*m, other, 400));
    EXPECT_FALSE(ghost::choose(folder, ghost::Mode::Best, r, *m, out, path, &error));
    EXPECT_EQ(error, "another stage's ghost");
}

TEST(GhostFilesTest, AFileLargerThanAnyGhostIsRefusedUnread) {
    quarvel::testing::TempDir tmp("ghost_large");
    auto m = demo_at_title();
    ss::Request const r = stage_3_2();
    // A valid ghost with bytes appended past the 8 MiB limit.
    std::vector<std::uint8_t> bytes = ghost::encode(made_ghost(*m, r, 300));
    fs::path const path = tmp.path() / "3_2_last.ghost";
    ASSERT_TRUE(quarvel::savestate::write_file(path.string(), bytes));
    fs::resize_file(path, ghost::kMaxGhostFileBytes + 1);
    ghost::Ghost out;
    std::string where;
    std::string error;
    EXPECT_FALSE(ghost::choose(tmp.folder(), ghost::Mode::Last, r, *m, out, where, &error));
    EXPECT_EQ(error, "the ghost is truncated or damaged");
    // At exactly the limit the file is read, and the decoder judges it.
    fs::resize_file(path, ghost::kMaxGhostFileBytes);
    EXPECT_FALSE(ghost::choose(tmp.folder(), ghost::Mode::Last, r, *m, out, where, &error));
    EXPECT_EQ(error, "the ghost is truncated or damaged");
    fs::resize_file(path, bytes.size());
    EXPECT_TRUE(ghost::choose(tmp.folder(), ghost::Mode::Last, r, *m, out, where, &error)) << error;
}

// A FIFO named as a ghost is refused unopened: reading it would hold the
// game until a writer came. In a child under an alarm, so a regression fails
// instead of hanging.
TEST(GhostFilesTest, AFifoIsRefusedUnopened) {
    quarvel::testing::TempDir tmp("ghost_fifo");
    auto m = demo_at_title();
    ss::Request const r = stage_3_2();
    std::string const path = tmp.folder() + "3_2_last.ghost";
    ASSERT_TRUE(quarvel::testing::make_special_file(quarvel::testing::Special::Fifo, path, ""));
    int const status = quarvel::testing::run_in_child([&] {
        ghost::Ghost out;
        std::string where;
        std::string error;
        if (ghost::choose(tmp.folder(), ghost::Mode::Last, r, *m, out, where, &error)) return 1;
        return error == path + " is not a regular file" ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(GhostFilesTest, DiscardReplacesAnOlderPutAsideFile) {
    quarvel::testing::TempDir tmp("ghost_discard");
    fs::path const path = tmp.path() / "3_2_0_1.ghost";
    quarvel::testing::write_file(path, "new");
    quarvel::testing::write_file(tmp.path() / "3_2_0_1.ghost.desynced", "old");
    EXPECT_TRUE(ghost::discard(path.string()));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(quarvel::testing::read_file(tmp.path() / "3_2_0_1.ghost.desynced"), "new");
    EXPECT_FALSE(ghost::discard(path.string())) << "nothing left to put aside";
}

// --- Picture ---------------------------------------------------------------------

TEST(GhostPictureTest, CollectPlacesOffsets) {
    struct Case {
        std::uint32_t offset;
        int column;
        int line;
    };
    Case const cases[] = {{511, -1, 0},    {512, 0, 0},    {967, 455, 0},
                          {968, -56, 1},   {1024, 0, 1},   {0, -512 + 512, -1},
                          {0x20200, 0, 0}, {455, 455, -1}, {456, -56, 0}};
    for (Case const& c : cases) {
        std::vector<ghost::Collected> got;
        ghost::collect(&got, c.offset, 7);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].column, c.column) << c.offset;
        EXPECT_EQ(got[0].line, c.line) << c.offset;
        EXPECT_EQ(got[0].index, 7) << c.offset;
    }
}

void push16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// One line of four pixels 1, 2, 3, 4 in the game's graphic format.
std::vector<std::uint8_t> four_pixels() {
    std::vector<std::uint8_t> g;
    push16(g, 0);
    push16(g, 4);
    push16(g, 0);
    push16(g, 0);
    g.insert(g.end(), {0, 4, 0, 0, 1, 2, 3, 4, 0, 0});
    return g;
}

void add_draw(quarvel::SpriteList& list, int x, int y, int bank) {
    std::vector<std::uint8_t> const g = four_pixels();
    quarvel::SpriteDraw d;
    d.x = x;
    d.y = y;
    d.bank = static_cast<std::int16_t>(bank);
    d.scale_min = 0x20;
    d.scale_max = 0x800;
    d.graphic_offset = static_cast<std::uint32_t>(list.bytes.size());
    d.size = static_cast<std::uint32_t>(g.size());
    list.bytes.insert(list.bytes.end(), g.begin(), g.end());
    list.draws.push_back(d);
}

TEST(GhostPictureTest, CaptureTakesTheDisplayedDrawsOfLowBanks) {
    Machine m;
    ghost::Frame frame;
    frame.valid = true;
    ghost::capture(m, frame);
    EXPECT_FALSE(frame.valid) << "no recorder";
    m.sprite_recorder = std::make_shared<quarvel::SpriteRecorder>();
    ghost::capture(m, frame);
    EXPECT_FALSE(frame.valid) << "no draws";

    m.mars_regs.fb_shown = 1;
    m.mars_palette[1] = 31;                              // red
    m.mars_palette[2] = 31 << 5;                         // green
    m.mars_palette[3] = 31 << 10;                        // blue
    m.mars_palette[4] = 0x8000 | 8 << 5;                 // priority bit ignored; green 8 -> 66
    add_draw(m.sprite_recorder->lists[0], 200, 100, 1);  // the buffer not shown
    add_draw(m.sprite_recorder->lists[1], 10, 20, 3);
    add_draw(m.sprite_recorder->lists[1], 12, 22, 15);
    add_draw(m.sprite_recorder->lists[1], 300, 200, 16);  // left out
    ghost::capture(m, frame);
    ASSERT_TRUE(frame.valid);
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.y, 20);
    EXPECT_EQ(frame.width, 6);
    EXPECT_EQ(frame.height, 3);
    ASSERT_EQ(frame.pixels.size(), 18u);
    std::vector<std::uint32_t> const expected = {
        0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF004200, 0,          0,           // line 20
        0,          0,          0,          0,          0,          0,           // line 21
        0,          0,          0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF004200,  // line 22
    };
    EXPECT_EQ(frame.pixels, expected);
}

TEST(GhostPictureTest, ComposeTintsBlendsAndClips) {
    std::vector<std::uint32_t> picture(8 * 4, 0x12000000);
    ghost::Frame f;
    f.valid = true;
    f.x = 1;
    f.y = 1;
    f.width = 2;
    f.height = 1;
    f.pixels = {0xFFFFFFFF, 0};
    ghost::Drawn d = ghost::compose(picture.data(), 8, 6, 4, 0, f, 0, 0);
    EXPECT_EQ(picture[1 * 8 + 1], 0x12000000u | 130u << 16 | 142u << 8 | 159u);
    EXPECT_EQ(picture[1 * 8 + 2], 0x12000000u) << "a transparent pixel changes nothing";
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.y, 1);
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);
    EXPECT_EQ(d.count, 1);

    // A black ghost pixel over a white one: (80, 100, 127) x 5/8 + 255 x 3/8.
    std::fill(picture.begin(), picture.end(), 0xFFFFFFFF);
    f.pixels = {0xFF000000, 0xFF000000};
    f.camera_x = 10;
    f.camera_y = 5;
    d = ghost::compose(picture.data(), 8, 6, 4, 2, f, 12, 6);
    // L = 10 - 12 + 1 + 2 = 1, T = 5 - 6 + 1 = 0.
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.count, 2);
    std::uint32_t const blend = 0xFF000000u | ((5 * 80 + 3 * 255) / 8) << 16 |
                                ((5 * 100 + 3 * 255) / 8) << 8 | ((5 * 127 + 3 * 255) / 8);
    EXPECT_EQ(picture[1], blend);
    EXPECT_EQ(picture[2], blend);

    // Clipped at the right edge of the used width, not the pitch.
    std::fill(picture.begin(), picture.end(), 0);
    d = ghost::compose(picture.data(), 8, 6, 4, 0, f, 6, 5);  // L = 5
    EXPECT_EQ(d.count, 1);
    EXPECT_NE(picture[1 * 8 + 5], 0u);
    EXPECT_EQ(picture[1 * 8 + 6], 0u);

    // Wholly left of column 0, wholly below, or not valid: nothing.
    std::vector<std::uint32_t> const before = picture;
    EXPECT_EQ(ghost::compose(picture.data(), 8, 6, 4, 0, f, 13, 5).count, 0);
    EXPECT_EQ(ghost::compose(picture.data(), 8, 6, 4, 0, f, 10, -10).count, 0);
    f.valid = false;
    EXPECT_EQ(ghost::compose(picture.data(), 8, 6, 4, 0, f, 10, 5).count, 0);
    EXPECT_EQ(picture, before);
}

// The demo draws no recorded 32X sprites, so the race's picture is checked
// with a synthetic ghost: a ringed disc of four colours, placed by camera.
TEST(GhostPictureTest, ComposeOverADemoFrameMatchesItsGolden) {
    auto m = demo_at_title();
    for (int i = 0; i < 20; ++i) (void)m->run_frame();
    ghost::Frame f;
    f.valid = true;
    f.camera_x = 100;
    f.camera_y = 40;
    f.x = 60;
    f.y = 70;
    f.width = 48;
    f.height = 48;
    f.pixels.assign(48 * 48, 0);
    std::uint32_t const colours[4] = {0xFFF8F8F8, 0xFFE01010, 0xFF10C040, 0xFF2040F0};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            int const dx = x - 24;
            int const dy = y - 24;
            int const d2 = dx * dx + dy * dy;
            if (d2 >= 24 * 24) continue;
            f.pixels[static_cast<std::size_t>(y * 48 + x)] = colours[(d2 / 100) % 4];
        }
    }
    std::vector<std::uint32_t> picture(m->frame_rgba.begin(), m->frame_rgba.end());
    ghost::Drawn const d = ghost::compose(picture.data(), Machine::kFrameWidth, m->out_width,
                                          m->out_height, m->margin, f, 80, 30);
    // The disc's first row and column are empty.
    EXPECT_EQ(d.x, 100 - 80 + 60 + 1);
    EXPECT_EQ(d.y, 40 - 30 + 70 + 1);
    EXPECT_GT(d.count, 1500);
    // The part in use, row by row.
    std::vector<std::uint32_t> shown;
    for (int y = 0; y < m->out_height; ++y) {
        auto const row = picture.begin() + y * Machine::kFrameWidth;
        shown.insert(shown.end(), row, row + m->out_width);
    }
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "ghost_compose_demo",
                                                 m->out_width, m->out_height, shown.data()));
}

TEST(GhostPictureTest, CameraTrailGivesTheOlderPosition) {
    ghost::CameraTrail trail;
    int x = 7;
    int y = 7;
    trail.get(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    trail.push(1, 2);
    trail.get(x, y);
    EXPECT_EQ(x, 1);
    trail.push(3, 4);
    trail.push(5, 6);
    trail.get(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(trail.count, 2);
}

// --- Player ----------------------------------------------------------------------

// Runs the player until its ghost ends, at most `cap` frames.
ghost::Player::Status play_out(ghost::Player& player, int cap) {
    for (int i = 0; i < cap && !player.status().ended; ++i) {
        player.advance();
        ghost::Frame frame;
        (void)player.latest(frame, 1000);
    }
    return player.status();
}

// Plays the recorded ghost inline with `left_over` idle inputs appended and
// `time_off` frames added to its time, up to `cap` steps.
ghost::Player::Status play_changed(Recorded const& rec, std::size_t left_over, int time_off,
                                   int cap) {
    ghost::Ghost changed = rec.ghost;
    changed.inputs.insert(changed.inputs.end(), left_over, 0u);
    changed.game_frames += time_off;
    ghost::Player player;
    std::string error;
    EXPECT_TRUE(player.start(rec.machine->rom, changed, false, &error)) << error;
    return play_out(player, cap);
}

TEST(GhostPlayerTest, ReplaysTheRecordedRunThreadedAndInline) {
    Recorded const& rec = demo_run();
    for (bool threaded : {false, true}) {
        ghost::Player player;
        std::string error;
        ASSERT_TRUE(player.start(rec.machine->rom, rec.ghost, threaded, &error)) << error;
        EXPECT_TRUE(player.is_active());
        EXPECT_EQ(player.behind(), 0u);
        bool any_picture = false;
        std::uint64_t last_number = 0;
        int const n = static_cast<int>(rec.ghost.inputs.size());
        for (int i = 0; i < n + 5 && !player.status().ended; ++i) {
            player.advance();
            if (!threaded) {
                EXPECT_EQ(player.behind(), 0u);
            }
            ghost::Frame frame;
            ASSERT_TRUE(player.latest(frame, 1000));
            EXPECT_EQ(frame.number, last_number + 1) << threaded;
            last_number = frame.number;
            any_picture = any_picture || frame.valid;
        }
        ghost::Player::Status const s = player.status();
        EXPECT_TRUE(s.ended) << threaded;
        EXPECT_TRUE(s.finished) << threaded;
        EXPECT_FALSE(s.mismatch) << threaded;
        EXPECT_EQ(s.time, rec.ghost.game_frames) << threaded;
        EXPECT_EQ(s.done, rec.ghost.inputs.size()) << threaded;
        // The demo draws no recorded 32X sprites, so no picture is published.
        EXPECT_FALSE(any_picture);

        // After the end the frames count on, with no picture.
        player.advance();
        player.advance();
        ghost::Frame frame;
        ASSERT_TRUE(player.latest(frame, 1000));
        EXPECT_FALSE(frame.valid);
        EXPECT_EQ(player.status().done, rec.ghost.inputs.size() + 2);
        player.stop();
        player.stop();
        EXPECT_FALSE(player.is_active());
        EXPECT_FALSE(player.latest(frame, 0));
    }
}

TEST(GhostPlayerTest, AChangedInputOrTooFewInputsMismatch) {
    Recorded const& rec = demo_run();
    ghost::Ghost changed = rec.ghost;
    // One frame of RIGHT released on the way to the goal.
    ASSERT_GT(changed.inputs.size(), 40u);
    ASSERT_EQ(changed.inputs[30], kPadRight);
    changed.inputs[30] = 0;
    ghost::Player player;
    std::string error;
    ASSERT_TRUE(player.start(rec.machine->rom, changed, false, &error)) << error;
    ghost::Player::Status s = play_out(player, 2000);
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.mismatch);

    ghost::Ghost cut = rec.ghost;
    cut.inputs.resize(cut.inputs.size() / 2);
    ASSERT_TRUE(player.start(rec.machine->rom, cut, true, &error)) << error;
    s = play_out(player, 2000);
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.mismatch);
    EXPECT_FALSE(s.finished);
    EXPECT_EQ(s.done, cut.inputs.size() + 1);
}

// Every input plays as recorded, but the ghost does not end as its file
// says: inputs remain after the run leaves its stage (a single one is
// enough), or the file's time is not the run's, one frame more or less.
TEST(GhostPlayerTest, LeavingUnlikeTheRecordingMismatches) {
    Recorded const& rec = demo_run();
    struct Case {
        char const* name;
        std::size_t left_over;  // inputs appended after the last one played
        int time_off;           // added to the ghost's recorded time
    };
    constexpr Case kCases[] = {
        {"one input left over", 1, 0},
        {"five inputs left over", 5, 0},
        {"a recorded time one frame longer", 0, 1},
        {"a recorded time one frame shorter", 0, -1},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        ghost::Player::Status const s = play_changed(rec, c.left_over, c.time_off, 2000);
        EXPECT_TRUE(s.ended);
        EXPECT_TRUE(s.finished);
        EXPECT_EQ(s.time, rec.ghost.game_frames);  // the run's own time
        EXPECT_EQ(s.done, rec.ghost.inputs.size());
        EXPECT_TRUE(s.mismatch);
    }
}

// A run of stage 3-2 recorded by the real recorder on a stand-in level the
// player leaves with B after `leave_at` idle frames, before any goal.
Recorded record_early_leave(int leave_at) {
    auto const program = quarvel::testing::guest_program("ghost_leave");
    EXPECT_FALSE(program.empty());
    quarvel::time_attack::Run run;
    Recorded out = record_run(
        quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}})),
        [leave_at](Machine const&, int frame) -> std::uint16_t {
            return frame == leave_at ? kPadB : 0;
        },
        100, run);
    EXPECT_FALSE(run.goal);
    return out;
}

// A ghost whose run leaves its stage before its goal ends with the run's
// time, never finished, and as recorded only when it leaves on its last
// input with the time its file gives: the time counts without a goal too.
TEST(GhostPlayerTest, LeavingBeforeTheGoalStillComparesTheTime) {
    Recorded const rec = record_early_leave(20);
    ASSERT_FALSE(rec.ghost.inputs.empty());
    ASSERT_EQ(rec.ghost.inputs.back(), kPadB);
    struct Case {
        char const* name;
        std::size_t left_over;  // inputs appended after the last one played
        int time_off;           // added to the ghost's recorded time
        bool mismatch;
    };
    constexpr Case kCases[] = {
        {"as recorded", 0, 0, false},
        {"a recorded time one frame longer", 0, 1, true},
        {"a recorded time one frame shorter", 0, -1, true},
        {"one input left over", 1, 0, true},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        ghost::Player::Status const s = play_changed(rec, c.left_over, c.time_off, 200);
        EXPECT_TRUE(s.ended);
        EXPECT_FALSE(s.finished);
        EXPECT_EQ(s.time, rec.ghost.game_frames);  // the run's own time
        EXPECT_EQ(s.done, rec.ghost.inputs.size());
        EXPECT_EQ(s.mismatch, c.mismatch);
    }
}

TEST(GhostPlayerTest, StartFailures) {
    Recorded const& rec = demo_run();
    ghost::Player player;
    ghost::Ghost damaged = rec.ghost;
    damaged.start_state[damaged.start_state.size() / 2] ^= 0x5A;
    std::string expected;
    {
        auto probe = std::make_unique<Machine>();
        quarvel::Rom copy = rec.machine->rom;
        probe->load_rom(std::move(copy));
        probe->reset();
        EXPECT_FALSE(quarvel::savestate::load(*probe, damaged.start_state, &expected));
    }
    std::string error;
    EXPECT_FALSE(player.start(rec.machine->rom, damaged, true, &error));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(error, expected);
    EXPECT_FALSE(player.is_active());
    player.advance();
    ghost::Frame frame;
    EXPECT_FALSE(player.latest(frame, 10));
    EXPECT_EQ(player.status().done, 0u);

    ghost::Ghost bare = rec.ghost;
    bare.settings.clear();
    EXPECT_FALSE(player.start(rec.machine->rom, bare, false, &error));
    EXPECT_EQ(error, "the ghost has no settings");
    EXPECT_FALSE(player.is_active());
}

TEST(GhostPlayerTest, LatestWithoutWaitNeverBlocksAndCyclesEndClean) {
    Recorded const& rec = demo_run();
    ghost::Player player;
    std::string error;
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_TRUE(player.start(rec.machine->rom, rec.ghost, true, &error)) << error;
        // Some cycles stop with a frame asked for and perhaps under way.
        if (cycle % 10 == 0) player.advance();
        ghost::Frame frame;
        ASSERT_TRUE(player.latest(frame, 0));
        EXPECT_LE(player.behind(), 1u);
        if (cycle % 2 == 0) player.stop();  // else the next start stops it
    }
    player.stop();
    EXPECT_FALSE(player.is_active());
}

}  // namespace
