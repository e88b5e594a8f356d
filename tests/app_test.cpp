// The application record on its own: made and destroyed without SDL and
// without a machine, and its initial values.
#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/app.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(App, StartsWithTheInitialValuesAndNoSdlObjects) {
    quarvel::testing::TempDir dir("app_record");
    auto const work = dir.path() / "work";
    std::filesystem::create_directories(work);
    auto const old = std::filesystem::current_path();
    std::filesystem::current_path(work);
    {
        auto app = std::make_unique<quarvel::App>();
        EXPECT_TRUE(app->running);
        EXPECT_EQ(app->machine, nullptr);
        EXPECT_EQ(app->window, nullptr);
        EXPECT_EQ(app->renderer, nullptr);
        EXPECT_EQ(app->audio_stream, nullptr);
        EXPECT_EQ(app->stage_start_pulse, -1);
        EXPECT_EQ(app->intro_skip, -1);
        EXPECT_EQ(app->netplay_host_port, -1);
        ASSERT_EQ(app->watches.size(), 2u);
        EXPECT_EQ(app->watches[0], 0xFFF000u);
        EXPECT_EQ(app->watches[1], 0xFFF010u);
        EXPECT_EQ(app->stage_request.level, 1);
        EXPECT_EQ(app->stage_request.leader, 2);
        EXPECT_EQ(app->stage_request.partner, 7);
        EXPECT_TRUE(app->store.root.empty());
        EXPECT_FALSE(app->menu.is_open());
    }
    // The record's empty save store created nothing in the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(work));
    std::filesystem::current_path(old);
}

}  // namespace
