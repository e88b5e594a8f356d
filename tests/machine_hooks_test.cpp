/*
 * Checks how a Machine reaches its feature functions through a table of pointers. A new machine
 * points at the game's own table, and copying or assigning a machine carries the pointer along.
 * The stubs in the recording table append their names to one shared log, so a test swaps the table
 * in, clears the log, runs a reset or a frame and compares the order of the names.
 */
#include "runtime/machine_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/rom.h"
#include "runtime/system.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Machine;
using quarvel::MachineHooks;

// What the recording table below was called with, in call order.
std::vector<std::string>& calls() {
    // The stubs are plain functions with no state of their own, so the log has to be reachable
    // from anywhere. It outlives each test, which is why a test clears it before the step it
    // measures.
    static std::vector<std::string> log;
    return log;
}

void install(Machine&) { calls().push_back("install"); }
void forms_begin_frame(Machine&) { calls().push_back("forms"); }
void patches_begin_frame(Machine&) { calls().push_back("patches"); }
bool title_margins(Machine const&) {
    calls().push_back("title");
    return false;
}
quarvel::patches::MarginCut margin_cut(Machine const&, int) {
    calls().push_back("cut");
    return {};
}

// Members left out here are null or zero, the SH-2 address list among them; after a reset the
// SH-2's hook_pcs is null for that reason.
constexpr MachineHooks kRecording = {
    .install = &install,
    .forms_begin_frame = &forms_begin_frame,
    .patches_begin_frame = &patches_begin_frame,
    .margin_cut = &margin_cut,
    .title_margins = &title_margins,
};

std::unique_ptr<Machine> loaded() {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto machine = std::make_unique<Machine>();
    auto const image =
        quarvel::testing::rom_image({{0, quarvel::testing::guest_program("machine_frames")}});
    quarvel::Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load_memory(image.data(), image.size(), &error)) << error;
    machine->load_rom(std::move(rom));
    return machine;
}

TEST(MachineHooks, EveryMachineCallsTheFeaturesFromConstructionOnAndCopiesKeepThem) {
    auto m = std::make_unique<Machine>();
    EXPECT_EQ(m->hooks, &quarvel::kGameHooks);
    EXPECT_EQ(m->vdp.screen().hooks, &quarvel::kGameHooks);
    EXPECT_EQ(quarvel::kGameHooks.install, &quarvel::patches::install);
    EXPECT_EQ(quarvel::kGameHooks.sh2_hook_pcs, quarvel::patches::kSh2Hooks.data());
    EXPECT_EQ(quarvel::kGameHooks.sh2_hook_count, quarvel::patches::kSh2Hooks.size());
    auto copy = std::make_unique<Machine>(*m);
    EXPECT_EQ(copy->hooks, &quarvel::kGameHooks);
    m->hooks = &kRecording;
    *copy = *m;
    EXPECT_EQ(copy->hooks, &kRecording);
}

TEST(MachineHooks, ResetAndFramesCallTheFeaturesInTheirOrder) {
    auto m = loaded();
    m->hooks = &kRecording;
    calls().clear();
    m->reset();
    EXPECT_EQ(calls(), std::vector<std::string>{"install"});
    EXPECT_EQ(m->sh2[0].hook_pcs, nullptr);  // the recording table names no SH-2 addresses

    calls().clear();
    m->run_frame();
    // Stops the test here on a short log, because the lines below index entries 0 and 1 directly.
    ASSERT_GE(calls().size(), 3u);
    EXPECT_EQ(calls()[0], "forms");
    EXPECT_EQ(calls()[1], "patches");
    // Every output line asks for the title's margins at its end; the margin
    // cut is asked only in widened scenes.
    std::size_t titles = 0;
    for (std::size_t i = 2; i < calls().size(); ++i) {
        EXPECT_EQ(calls()[i], "title") << i;
        titles += calls()[i] == "title" ? 1 : 0;
    }
    EXPECT_EQ(titles, static_cast<std::size_t>(Machine::kVisibleLines));
}

TEST(MachineHooks, AMachineWithAnEmptyTableRunsWithoutFeatures) {
    // Declared before the machine so that it outlives it: the machine holds the table's address,
    // not a copy. With each pointer null, a reset or frame that called one unchecked would crash.
    constexpr MachineHooks kNone{};
    auto m = loaded();
    m->hooks = &kNone;
    m->reset();
    EXPECT_EQ(m->run_frame(), 1u);
    EXPECT_EQ(m->run_frame(), 2u);
}

}  // namespace
