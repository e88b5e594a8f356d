// The start-up error box is skipped where nobody could close it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL3/SDL.h>

#include "frontend/error_box.h"

namespace {

// Both inputs are handed over as plain arguments, so the table needs neither SDL nor the
// environment. A null driver stands for no video at all, and an empty shot string counts the same
// as a null one.
TEST(ErrorBox, IsAllowedOnlyWithADisplayAndWithoutASetupShot) {
    struct Case {
        char const* name;
        char const* driver;
        char const* shot;
        bool allowed;
    };
    Case const cases[] = {
        {"a display", "x11", nullptr, true},
        {"an empty shot variable asks for nothing", "wayland", "", true},
        {"the dummy driver", "dummy", nullptr, false},
        {"the offscreen driver", "offscreen", nullptr, false},
        {"no video driver", nullptr, nullptr, false},
        {"a setup shot", "x11", "/tmp/s.png", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(quarvel::message_box_allowed(c.driver, c.shot), c.allowed) << c.name;
}

TEST(ErrorBox, GoesToStandardErrorInAHeadlessRun) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // The test relies on its environment selecting the dummy driver; under a real display the call
    // below could wait for somebody to close a box.
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
    ::testing::internal::CaptureStderr();
    quarvel::show_error_box(nullptr, "Title", "the ROM could not be loaded\nsecond line");
    // The title is left out, the message keeps its own line break, and one newline is added after
    // it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "the ROM could not be loaded\nsecond line\n");
    SDL_Quit();
}

}  // namespace
