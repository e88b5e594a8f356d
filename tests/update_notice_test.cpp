// The update check as the running program sees it: the answer supplied on
// the command line, its log line, the kept version and the one notice.
#include "frontend/update_notice.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "runtime/save_state.h"

namespace {

using quarvel::App;

// Expected log lines are built from the running version, so they follow a version change without
// edits here.
std::string own() { return quarvel::savestate::game_version(); }

// Runs one poll and returns everything it wrote to stderr. Callers compare the whole text, so one
// extra log line fails a test, and "" means the poll logged nothing.
std::string take_logged(App& app) {
    ::testing::internal::CaptureStderr();
    quarvel::take_update_answer(app);
    return ::testing::internal::GetCapturedStderr();
}

// The front menu open after the intro: the one place the notice shows.
void open_front_menu(App& app) {
    // All three fields are needed: the case table further down shows that a wrong page, a wrong
    // return page or an unfinished intro each holds the notice back.
    app.menu.page = quarvel::Menu::Page::front;
    app.menu.return_page = quarvel::Menu::Page::front;
    app.menu.past_intro = true;
}

TEST(UpdateNotice, LatestVersionArgumentAboveOurs) {
    auto app = std::make_unique<App>();
    app->latest_version_arg = "99.0.0";
    // With the version given as an argument the answer is ready at once, so the first poll below
    // can take it without waiting.
    quarvel::start_update_check(*app);
    ASSERT_TRUE(app->update_answer);

    EXPECT_EQ(take_logged(*app), "[I][app] update check: 99.0.0 is out (this is " + own() + ")\n");
    EXPECT_EQ(app->latest_version, "99.0.0");
    EXPECT_FALSE(app->update_answer) << "the answer is taken once";
    EXPECT_TRUE(app->toasts.empty()) << "no notice while the menu is closed";
    EXPECT_EQ(take_logged(*app), "");

    // No answer is left by now. The notice comes from latest_version, kept by the first poll, so
    // polling has to go on after the answer is taken.
    open_front_menu(*app);
    // Reading the clock on both sides of the poll bounds the expiry without fixing the time: with
    // readings of 100 and 103, expires_at must lie from 8100 to 8103.
    std::uint64_t const before = SDL_GetTicks();
    EXPECT_EQ(take_logged(*app), "");
    std::uint64_t const after = SDL_GetTicks();
    ASSERT_EQ(app->toasts.size(), 1U);
    quarvel::toast_queue::Toast const& t = app->toasts[0];
    EXPECT_EQ(t.kind, "NEW VERSION");
    EXPECT_EQ(t.title, "VERSION 99.0.0 IS OUT");
    EXPECT_EQ(t.body, "Pick NEW VERSION below. Off: OPTIONS > EXTRAS.");
    EXPECT_GE(t.expires_at, before + 8000);
    EXPECT_LE(t.expires_at, after + 8000);
    EXPECT_EQ(t.points, 0);
    EXPECT_TRUE(t.icon.empty());
    EXPECT_TRUE(app->update_noticed);

    // Once per run, however often the front menu comes back.
    app->menu.page = quarvel::Menu::Page::none;
    quarvel::take_update_answer(*app);
    open_front_menu(*app);
    quarvel::take_update_answer(*app);
    EXPECT_EQ(app->toasts.size(), 1U);
}

TEST(UpdateNotice, TheNoticeWaitsForTheFrontMenuAfterTheIntro) {
    struct Case {
        char const* name;
        // Both page numbers are cast to Menu::Page, so they depend on the enumerator values;
        // reordering that enum changes what a case tests.
        int page;
        int home_page;
        bool game_started;
        bool noticed_before;
        bool shown;
    };
    Case const cases[] = {
        {"front menu after the intro", 1, 1, true, false, true},
        {"menu closed", 0, 1, true, false, false},
        {"home page is the main page", 2, 2, true, false, false},
        {"during the intro", 1, 1, false, false, false},
        {"already noticed", 1, 1, true, true, false},
    };
    for (Case const& c : cases) {
        App app;
        // Setting the kept version directly skips the check and its log line. The leading V is
        // dropped in the title, which reads VERSION 1000.0.
        app.latest_version = "V1000.0";
        app.update_noticed = c.noticed_before;
        app.menu.page = static_cast<quarvel::Menu::Page>(c.page);
        app.menu.return_page = static_cast<quarvel::Menu::Page>(c.home_page);
        app.menu.past_intro = c.game_started;
        // Another notice showing already: the new-version one replaces nothing.
        quarvel::toast_queue::notice(app.toasts, "SAVE STATE", "STATE 1 SAVED", "", SDL_GetTicks());
        quarvel::take_update_answer(app);
        // An assertion that stops the test, because toasts[1] is read below and must exist.
        ASSERT_EQ(app.toasts.size(), c.shown ? 2U : 1U) << c.name;
        EXPECT_EQ(app.toasts[0].title, "STATE 1 SAVED") << c.name;
        if (c.shown) {
            EXPECT_EQ(app.toasts[1].title, "VERSION 1000.0 IS OUT") << c.name;
        }
        // A notice held back leaves the flag false, so it can still appear once the front menu
        // opens.
        EXPECT_EQ(app.update_noticed, c.shown || c.noticed_before) << c.name;
    }
}

TEST(UpdateNotice, AnswersNoNewerThanOursAreOnlyLogged) {
    struct Case {
        std::string tag;
        std::string line;
    };
    // An equal version, a lower one and a tag without a number all count as not newer.
    Case const cases[] = {
        {own(), "[I][app] update check: " + own() + " is the latest (this is " + own() + ")\n"},
        {"0.0.1", "[I][app] update check: 0.0.1 is the latest (this is " + own() + ")\n"},
        {"nightly", "[I][app] update check: nightly is the latest (this is " + own() + ")\n"},
    };
    for (Case const& c : cases) {
        App app;
        // The menu is opened first so that the empty toast queue results from the version
        // comparison, not from a closed menu.
        open_front_menu(app);
        app.latest_version_arg = c.tag;
        quarvel::start_update_check(app);
        EXPECT_EQ(take_logged(app), c.line) << c.tag;
        EXPECT_EQ(app.latest_version, "") << c.tag;
        EXPECT_EQ(take_logged(app), "") << c.tag;
        EXPECT_TRUE(app.toasts.empty()) << c.tag;
    }
}

TEST(UpdateNotice, APendingAnswerIsTakenWhenDone) {
    App app;
    // A fresh answer is not done, so the poll must keep the pointer and stay silent.
    app.update_answer = std::make_shared<App::UpdateAnswer>();
    EXPECT_EQ(take_logged(app), "");
    EXPECT_TRUE(app.update_answer) << "still polled";
    {
        // Tag and done change under one lock, and the braces release it before the next poll runs
        // on this same thread.
        std::lock_guard<std::mutex> lock(app.update_answer->mutex);
        app.update_answer->tag = "V99.1";
        app.update_answer->done = true;
    }
    EXPECT_EQ(take_logged(app), "[I][app] update check: V99.1 is out (this is " + own() + ")\n");
    EXPECT_EQ(app.latest_version, "V99.1");
    EXPECT_FALSE(app.update_answer);

    App empty;
    empty.update_answer = std::make_shared<App::UpdateAnswer>();
    // Done with an empty tag stands for a failed check: it is logged, and no version is kept.
    empty.update_answer->done = true;
    EXPECT_EQ(take_logged(empty), "[I][app] update check: no answer\n");
    EXPECT_EQ(empty.latest_version, "");
}

TEST(UpdateNotice, NoCheckWhenOffOrUnderAnAutomaticTest) {
    struct Case {
        char const* name;
        bool check;
        std::uint64_t autotest_frames;
    };
    // Either condition alone is enough to stop the check.
    Case const cases[] = {
        {"CheckForUpdates off", false, 0},
        {"automatic test", true, 600},
        {"both", false, 600},
    };
    for (Case const& c : cases) {
        App app;
        app.config.game_check_for_updates = c.check;
        app.autotest_frames = c.autotest_frames;
        quarvel::start_update_check(app);
        // No answer object is created at all, so the poll does not even log "no answer".
        EXPECT_FALSE(app.update_answer) << c.name;
        EXPECT_EQ(take_logged(app), "") << c.name;
    }
}

}  // namespace
