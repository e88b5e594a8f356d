// The first-run setup screen: its geometry, the rows it shows, what events
// do, and whole runs in a headless window with events pushed beforehand.
#include "frontend/sdl_setup.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "frontend/ui.h"
#include "runtime/build_config.h"
#include "runtime/image_io.h"
#include "runtime/rom.h"
#include "runtime/setup.h"
#include "tests/support/png_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sdl_picture.h"

namespace {

namespace fs = std::filesystem;
using quarvel::SetupAction;
using quarvel::SetupState;
using quarvel::testing::Picture;
using quarvel::testing::TempDir;
using quarvel::testing::read_file;
using quarvel::testing::write_file;
using Kind = quarvel::SetupAction::Kind;

// googletest runs SetUp once before the first test and TearDown after the last, so SDL's video
// stays up while the tests create and destroy their windows. A failed assertion in SetUp keeps the
// tests from running. The framework owns the registered object and deletes it, hence the plain
// new.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Opaque alpha, then red 0F, green 11, blue 1A. It can be compared directly with what read_pixels
// returns, because that forces the alpha byte to FF.
constexpr std::uint32_t kBackground = 0xFF0F111Au;
// Must equal the screen's own status line to the letter: DroppedWrongFileIsRefusedAndShown draws a
// frame with this text and compares it pixel by pixel with the frame of a real run.
constexpr char kFailureStatus[] =
    "ROM import failed. Choose a verified ROM with Browse or Install.";

// The image this build supports, read once; empty when the build was given
// none (see setup_screen.cmake) or it cannot be read.
std::string const& supported_image() {
    // The lambda runs on the first call only, and later calls return the same string. A path that
    // is empty or no regular file gives an empty string, which the SetupScreen fixture turns into
    // a failure.
    static std::string const image = [] {
        std::string const path = QUARVEL_SUPPORTED_IMAGE;
        return path.empty() || !fs::is_regular_file(path) ? std::string() : read_file(path);
    }();
    return image;
}

// A valid image of another game: one byte changed.
std::string other_image() {
    // Works on a copy, so the shared image stays intact. The image must be longer than 0x1000
    // bytes, so call this only from SetupScreen tests, whose SetUp has already checked the image.
    // XOR with a nonzero value is certain to change the byte, and the length stays the same.
    std::string image = supported_image();
    image[0x1000] = static_cast<char>(image[0x1000] ^ 0x5A);
    return image;
}

// A window on SDL's dummy video driver with the software renderer.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    // A failed creation leaves the pointer null instead of reporting anything, so each test
    // asserts that renderer is set before it uses it.
    Window(int w, int h) {
        window = SDL_CreateWindow("setup", w, h, 0);
        if (window != nullptr) renderer = SDL_CreateRenderer(window, nullptr);
        // Window events from the creation must not mix with the pushed ones.
        SDL_PumpEvents();
        // This empties the whole queue, so a test has to push its events after it has built its
        // Window; events pushed earlier would be lost.
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    // The renderer goes before the window it belongs to. The final flush drops events that a run
    // left unread, such as a spare Escape, so that they cannot steer the next test.
    ~Window() {
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;
};

// The renderer's current picture as 0xFFRRGGBB words.
Picture read_pixels(SDL_Renderer* renderer) {
    Picture picture = quarvel::testing::read_render_output(renderer);
    // Sets the alpha byte whatever the renderer reported, so that pictures can be compared as
    // whole words with each other and with kBackground.
    for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
    return picture;
}

// Writes a file, making its folders first.
void put_file(fs::path const& path, std::string const& bytes) {
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

// A drawing kit on a window's renderer for one test.
struct Kit {
    quarvel::ui::Ui ui;
    SDL_Renderer* renderer = nullptr;
    // Borrows the window's renderer, so a Kit must be declared after its Window and is then
    // destroyed first. ASSERT_TRUE cannot be used in a constructor, so a failed start is recorded
    // with ADD_FAILURE and the test goes on.
    explicit Kit(Window const& w) : renderer(w.renderer) {
        if (!ui.init(renderer)) ADD_FAILURE() << "the kit did not start";
    }
    ~Kit() { ui.shutdown(); }
    Kit(Kit const&) = delete;
    Kit& operator=(Kit const&) = delete;

    // Draws the screen's frame for `state` as the screen does.
    Picture draw(SetupState& state, std::string const& user) {
        // Besides painting, this fills state.hits and state.visible. Tests that aim a click or
        // inspect the hits have to draw first, and again after they change the state.
        quarvel::setup_draw_frame(ui, state, user);
        return read_pixels(renderer);
    }
};

// Draws with a fresh kit, as a run of the screen starts with one.
Picture draw(Window const& w, SetupState& state, std::string const& user) {
    Kit kit(w);
    return kit.draw(state, user);
}

// Every chunk's CRC, checked independently of the screen's encoder.
bool png_crcs_valid(std::string const& bytes) {
    // Chunks start after the eight-byte PNG signature. Each one has 12 bytes around its data: a
    // big-endian length, a type and a CRC of four bytes each.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
        std::uint32_t const length =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        // The loop condition guarantees that the subtraction cannot wrap. Adding a huge length to
        // the offset instead could overflow on a narrow size_t.
        if (length > bytes.size() - at - 12) return false;
        auto const* q = p + 8 + length;
        std::uint32_t const stored =
            std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
        // The CRC covers the type and the data but not the length field. For a header chunk with
        // 13 data bytes that is 17 bytes from p + 4, and the offset then moves by 25, from 8 to
        // 33.
        if (crc32(crc32(0, nullptr, 0), p + 4, length + 4) != stored) return false;
        at += 12 + length;
    }
    // One to eleven stray bytes after the last chunk end the loop early and make this false.
    return at == bytes.size();
}

// Sets QUARVEL_SETUP_SHOT for one scope.
class ShotVariable {
public:
    // With the variable set, a run handles the events already queued, writes its picture to this
    // path and returns an empty string. Keep the object in a block around the run; its destructor
    // clears the variable even when an assertion leaves the test early.
    explicit ShotVariable(std::string const& path) {
        setenv("QUARVEL_SETUP_SHOT", path.c_str(), 1);
    }
    ~ShotVariable() { unsetenv("QUARVEL_SETUP_SHOT"); }
    ShotVariable(ShotVariable const&) = delete;
    ShotVariable& operator=(ShotVariable const&) = delete;
};

SDL_Event key_event(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    return e;
}

SDL_Event pad_event(SDL_GamepadButton button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = true;
    return e;
}

// The event only borrows the string's characters, and pushing it copies the pointer, not the text.
// The caller's string must therefore outlive the handling of the event, so pass a named string,
// not a temporary.
SDL_Event drop_event(std::string const& path) {
    SDL_Event e{};
    e.type = SDL_EVENT_DROP_FILE;
    e.drop.data = path.c_str();
    return e;
}

// A failed assertion returns from this helper only; the calling test is marked as failed but
// carries on.
void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }

// The entries alternate between readable and unreadable, and only the first is verified: a count
// of 3 gives game1.bin readable and verified, game2.bin unreadable, game3.bin readable. The paths
// are made up, so the list serves for drawing and event handling, not for installing.
std::vector<quarvel::setup::Candidate> fake_candidates(int count) {
    std::vector<quarvel::setup::Candidate> list;
    for (int i = 0; i < count; ++i) {
        quarvel::setup::Candidate c;
        c.name = "game" + std::to_string(i + 1) + ".bin";
        c.path = "/roms/" + c.name;
        c.readable = i % 2 == 0;
        c.verified = i == 0;
        list.push_back(c);
    }
    return list;
}

// --- Geometry and the rows shown.

struct LayoutCase {
    char const* name;
    float width, height, scale;
    // Line heights already multiplied by the scale. The row height adds the first two and 18 times
    // the scale: 20 + 16 + 18 = 54, or 40 + 32 + 36 = 108 at scale 2.
    std::array<float, 4> lines;
    std::size_t count;
    // The expected panel is 620 times the scale, or the width less 32 if that is smaller, and it
    // is centred: (1280 - 620) / 2 = 330. The top centres the whole block but is at least 24:
    // seven rows take 7 * 62 + 130 + 100 = 664, and (720 - 664) / 2 = 28.
    float panel, left, top;
    // The expected counts leave a margin of 24 at the top and the bottom. For 720 that is 720 - 48
    // - 230 = 442, which holds seven pitches of 62; for 620 it is 342, which holds five. There is
    // at least one row, and no more rows than candidates beyond that.
    std::int32_t visible;
};
// Line heights 16, 20, 24, 36 at scale 1: above the list 130, below it 100,
// rows 54 high at a pitch of 62.
constexpr LayoutCase kLayoutCases[] = {
    {"1280x720 with many candidates", 1280, 720, 1, {16, 20, 24, 36}, 12, 620, 330, 28, 7},
    {"a narrow output gives w - 32", 600, 720, 1, {16, 20, 24, 36}, 12, 568, 16, 28, 7},
    {"fewer candidates than room", 1280, 720, 1, {16, 20, 24, 36}, 3, 620, 330, 152, 3},
    {"no candidates count as one row", 1280, 720, 1, {16, 20, 24, 36}, 0, 620, 330, 214, 1},
    {"no room keeps one row and the top margin",
     1280,
     200,
     1,
     {16, 20, 24, 36},
     12,
     620,
     330,
     24,
     1},
    {"room for five rows", 1280, 620, 1, {16, 20, 24, 36}, 12, 620, 330, 40, 5},
    {"scale 2 doubles everything", 2560, 1440, 2, {32, 40, 48, 72}, 12, 1240, 660, 56, 7},
};

TEST(SetupLayout, Table) {
    for (LayoutCase const& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        quarvel::SetupLayout const l =
            quarvel::setup_layout(c.width, c.height, c.scale, c.lines, c.count);
        EXPECT_FLOAT_EQ(l.panel_width, c.panel);
        EXPECT_FLOAT_EQ(l.left, c.left);
        EXPECT_FLOAT_EQ(l.row_height, c.lines[1] + c.lines[0] + 18 * c.scale);
        EXPECT_FLOAT_EQ(l.pitch, l.row_height + 8 * c.scale);
        EXPECT_FLOAT_EQ(l.top, c.top);
        EXPECT_EQ(l.visible, c.visible);
    }
}

// The rows shown are the range from first up to but not including end. It depends on the selection
// alone, with no remembered scroll position: the range starts at 0 until the selection passes the
// last visible row, then keeps the selection at the bottom. With selection 8 and five rows, first
// is 8 - 5 + 1 = 4 and end is 9. The counter counts from one and is empty when all candidates fit.
struct RowsCase {
    char const* name;
    std::int32_t selected, visible;
    std::size_t count;
    std::int32_t first, end;
    char const* counter;
};
constexpr RowsCase kRowsCases[] = {
    {"ninth of twelve shows five to nine", 8, 5, 12, 4, 9, "9 of 12"},
    {"sixth of twelve shows two to six", 5, 5, 12, 1, 6, "6 of 12"},
    {"fifth of twelve shows the first five", 4, 5, 12, 0, 5, "5 of 12"},
    {"first of twelve", 0, 5, 12, 0, 5, "1 of 12"},
    {"last of twelve", 11, 5, 12, 7, 12, "12 of 12"},
    {"everything fits exactly", 4, 5, 5, 0, 5, ""},
    {"fewer than the room", 2, 5, 3, 0, 3, ""},
    {"no candidates", 0, 5, 0, 0, 0, ""},
    {"one row of room", 3, 1, 4, 3, 4, "4 of 4"},
};

TEST(SetupRows, Table) {
    for (RowsCase const& c : kRowsCases) {
        SCOPED_TRACE(c.name);
        quarvel::SetupRows const rows = quarvel::setup_rows(c.selected, c.visible, c.count);
        EXPECT_EQ(rows.first, c.first);
        EXPECT_EQ(rows.end, c.end);
        EXPECT_EQ(rows.counter, c.counter);
    }
}

// --- One frame drawn and the events against it.

// The actions of the hits, in drawing order.
std::vector<std::int32_t> hit_actions(SetupState const& state) {
    std::vector<std::int32_t> actions;
    // A row's action is the index of its candidate in the whole list, not its position on the
    // screen; buttons use the kHit constants.
    for (auto const& hit : state.hits) actions.push_back(hit.action);
    return actions;
}

TEST(SetupFrame, HitsFollowTheLayout) {
    struct Case {
        char const* name;
        int width, height;
        int count, selected;
        // Rows come first, then the buttons from left to right. Install has no hit while the list
        // is empty, which makes Browse the first hit.
        std::vector<std::int32_t> actions;
        float panel;
    };
    Case const cases[] = {
        {"1280 wide: panel 620, centred",
         1280,
         720,
         3,
         1,
         {0, 1, 2, quarvel::kHitInstall, quarvel::kHitBrowse, quarvel::kHitRescan},
         620},
        {"600 wide: panel 568",
         600,
         720,
         2,
         0,
         {0, 1, quarvel::kHitInstall, quarvel::kHitBrowse, quarvel::kHitRescan},
         568},
        {"no candidates: Install is not clickable",
         1280,
         720,
         0,
         0,
         {quarvel::kHitBrowse, quarvel::kHitRescan},
         620},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.width, c.height);
        ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
        SetupState state;
        state.candidates = fake_candidates(c.count);
        state.selected = c.selected;
        Picture const picture = draw(w, state, "/user/");
        // A picture of another size would make the geometry checks below meaningless, so the test
        // stops here.
        ASSERT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.pixels[0], kBackground);
        EXPECT_EQ(hit_actions(state), c.actions);
        ASSERT_FALSE(state.hits.empty());
        if (c.count > 0) {
            EXPECT_FLOAT_EQ(state.hits[0].rect.w, c.panel);
            EXPECT_FLOAT_EQ(state.hits[0].rect.x, (static_cast<float>(c.width) - c.panel) / 2);
        }
        // The buttons sit on one line, left to right, 10 pixels apart at scale 1.
        auto const& last = state.hits.back().rect;
        // The last two hits are Browse and Rescan in each case, with or without candidates.
        auto const& before = state.hits[state.hits.size() - 2].rect;
        EXPECT_FLOAT_EQ(last.y, before.y);
        EXPECT_FLOAT_EQ(last.x, before.x + before.w + 10);
    }
}

enum class Target { None, Row0, Row1, Row3, Install, Browse, Rescan, Empty, Row1Corner };

// One event applied to a freshly drawn list of twelve candidates, with the state expected before
// and after it. The coordinates are not stored here, because they are known only after the frame
// has been drawn.
struct EventCase {
    char const* name;
    SDL_Event event;
    Target target;  // for mouse and finger events: where the pointer is
    std::int32_t selected_before;
    Kind kind;
    int path_row;  // the candidate to install, or -1
    std::int32_t selected_after;
    bool rescan_after;
};

SDL_Event mouse_event() {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = true;
    return e;
}

SDL_Event finger_event() {
    SDL_Event e{};
    e.type = SDL_EVENT_FINGER_DOWN;
    return e;
}

SDL_Event quit_event() {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    return e;
}

// Turns a target into output pixels by looking up its rectangle in the hits of the last draw. A
// target that was not drawn is recorded as a failure and gives a point at the origin.
SDL_FPoint target_point(SetupState const& state, Target target) {
    auto find = [&](std::int32_t action) {
        for (auto const& hit : state.hits) {
            if (hit.action == action) return hit.rect;
        }
        ADD_FAILURE() << "no hit with action " << action;
        return SDL_FRect{};
    };
    auto centre = [](SDL_FRect r) { return SDL_FPoint{r.x + r.w / 2, r.y + r.h / 2}; };
    switch (target) {
        case Target::None:
        // The panel starts at x = 330 in a 1280 wide window, so (2, 2) touches no hit. Events
        // without a pointer get this point too, but it is not written into them.
        case Target::Empty: return {2, 2};
        case Target::Row0: return centre(find(0));
        case Target::Row1: return centre(find(1));
        case Target::Row3: return centre(find(3));
        case Target::Install: return centre(find(quarvel::kHitInstall));
        case Target::Browse: return centre(find(quarvel::kHitBrowse));
        case Target::Rescan: return centre(find(quarvel::kHitRescan));
        case Target::Row1Corner: {
            SDL_FRect const r = find(1);
            // The gap between rows keeps this corner off the next row, so a hit here can only mean
            // row 1.
            return {r.x + r.w, r.y + r.h};  // edges count as inside
        }
    }
    return {};
}

TEST(SetupEvents, Table) {
    EventCase const cases[] = {
        {"quit", quit_event(), Target::None, 2, Kind::Quit, -1, 2, false},
        {"escape", key_event(SDLK_ESCAPE), Target::None, 2, Kind::Quit, -1, 2, false},
        {"return installs the selected row", key_event(SDLK_RETURN), Target::None, 2, Kind::Install,
         2, 2, false},
        {"keypad enter installs the selected row", key_event(SDLK_KP_ENTER), Target::None, 1,
         Kind::Install, 1, 1, false},
        {"o browses", key_event(SDLK_O), Target::None, 2, Kind::Browse, -1, 2, false},
        {"r rescans", key_event(SDLK_R), Target::None, 2, Kind::None, -1, 2, true},
        {"up", key_event(SDLK_UP), Target::None, 2, Kind::None, -1, 1, false},
        {"up stops at the first", key_event(SDLK_UP), Target::None, 0, Kind::None, -1, 0, false},
        {"down", key_event(SDLK_DOWN), Target::None, 2, Kind::None, -1, 3, false},
        {"down stops at the last", key_event(SDLK_DOWN), Target::None, 11, Kind::None, -1, 11,
         false},
        {"another key does nothing", key_event(SDLK_SPACE), Target::None, 2, Kind::None, -1, 2,
         false},
        {"d-pad up", pad_event(SDL_GAMEPAD_BUTTON_DPAD_UP), Target::None, 2, Kind::None, -1, 1,
         false},
        {"d-pad down", pad_event(SDL_GAMEPAD_BUTTON_DPAD_DOWN), Target::None, 2, Kind::None, -1, 3,
         false},
        {"pad a installs", pad_event(SDL_GAMEPAD_BUTTON_SOUTH), Target::None, 3, Kind::Install, 3,
         3, false},
        {"another pad button does nothing", pad_event(SDL_GAMEPAD_BUTTON_EAST), Target::None, 3,
         Kind::None, -1, 3, false},
        {"click on another row selects it", mouse_event(), Target::Row1, 0, Kind::None, -1, 1,
         false},
        {"click on the selected row installs it", mouse_event(), Target::Row1, 1, Kind::Install, 1,
         1, false},
        {"click on a row's far corner", mouse_event(), Target::Row1Corner, 0, Kind::None, -1, 1,
         false},
        {"click on install installs the selected row", mouse_event(), Target::Install, 3,
         Kind::Install, 3, 3, false},
        {"click on browse", mouse_event(), Target::Browse, 3, Kind::Browse, -1, 3, false},
        {"click on rescan", mouse_event(), Target::Rescan, 3, Kind::None, -1, 3, true},
        {"click on nothing", mouse_event(), Target::Empty, 3, Kind::None, -1, 3, false},
        {"finger on another row selects it", finger_event(), Target::Row3, 0, Kind::None, -1, 3,
         false},
        {"finger on the selected row installs it", finger_event(), Target::Row0, 0, Kind::Install,
         0, 0, false},
    };
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    Kit kit(w);
    for (EventCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new state, so a selection or a rescan request cannot carry over.
        // Only the window and the kit are shared.
        SetupState state;
        state.candidates = fake_candidates(12);
        state.selected = c.selected_before;
        // Cleared first, so that a true value after the event can only have been set by the event.
        state.rescan = false;
        Picture const picture = kit.draw(state, "/user/");
        ASSERT_EQ(picture.width, 1280);
        SDL_Event event = c.event;
        SDL_FPoint const at = target_point(state, c.target);
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
            event.button.x = at.x;
            event.button.y = at.y;
        } else if (event.type == SDL_EVENT_FINGER_DOWN) {
            // SDL reports finger positions as fractions of the window from 0 to 1, unlike the
            // mouse position above, which is in pixels. setup_event gets the output size to scale
            // them back.
            event.tfinger.x = at.x / 1280.0f;
            event.tfinger.y = at.y / 720.0f;
        }
        SetupAction const action = quarvel::setup_event(state, event, 1280, 720);
        EXPECT_EQ(action.kind, c.kind);
        // Rows 1 and 3 are unreadable in the fake list and still expect Install with their path:
        // setup_event only names the file and leaves its checking to a later step. Events that
        // install nothing must leave the path empty.
        EXPECT_EQ(action.path, c.path_row >= 0
                                   ? state.candidates[static_cast<std::size_t>(c.path_row)].path
                                   : "");
        EXPECT_EQ(state.selected, c.selected_after);
        EXPECT_EQ(state.rescan, c.rescan_after);
    }
}

TEST(SetupEvents, WithoutCandidates) {
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    SetupState state;
    state.rescan = false;
    (void)draw(w, state, "/user/");  // only the hits are wanted
    // With nothing to install, Return opens the file chooser, whereas the pad's south button just
    // below does nothing.
    EXPECT_EQ(quarvel::setup_event(state, key_event(SDLK_RETURN), 1280, 720).kind, Kind::Browse);
    EXPECT_EQ(quarvel::setup_event(state, pad_event(SDL_GAMEPAD_BUTTON_SOUTH), 1280, 720).kind,
              Kind::None);
    // Where the (disabled) Install button is drawn nothing happens.
    SDL_FRect const browse = state.hits.front().rect;
    SDL_Event click = mouse_event();
    click.button.x = browse.x - 30;
    click.button.y = browse.y + browse.h / 2;
    EXPECT_EQ(quarvel::setup_event(state, click, 1280, 720).kind, Kind::None);
    EXPECT_EQ(state.selected, 0);
    // No such file is needed: the event handler passes the dropped path on unread, and does so
    // even when the list is empty.
    std::string const dropped = "/somewhere/file.rom";
    SetupAction const drop = quarvel::setup_event(state, drop_event(dropped), 1280, 720);
    EXPECT_EQ(drop.kind, Kind::Install);
    EXPECT_EQ(drop.path, dropped);
}

TEST(SetupRescan, RelistsTheFolders) {
    TempDir dir("setup_rescan");
    write_file(dir.path() / "a.bin", std::string(600000, '\0'));
    write_file(dir.path() / "b.md", std::string(600000, '\1'));
    SetupState state;
    state.candidates = fake_candidates(5);
    // Index 3 lies outside the two-entry list that the rescan produces, so keeping the old
    // selection would point past the end.
    state.selected = 3;
    std::vector<std::string> const folders{dir.path().string()};
    quarvel::setup_rescan(state, folders);
    EXPECT_EQ(state.candidates.size(), 2u);
    EXPECT_EQ(state.selected, 0);
    EXPECT_FALSE(state.rescan);

    write_file(dir.path() / "c.gen", std::string(600000, '\2'));
    // The key only raises the flag; the folders are read when setup_rescan runs, which lowers it
    // again. Selection 1 would still be valid among three files, yet it returns to 0, so the reset
    // does not depend on the range.
    state.selected = 1;
    (void)quarvel::setup_event(state, key_event(SDLK_R), 1280, 720);  // only the flag matters
    ASSERT_TRUE(state.rescan);
    quarvel::setup_rescan(state, folders);
    EXPECT_EQ(state.candidates.size(), 3u);
    EXPECT_EQ(state.selected, 0);
}

// --- Whole runs.

class SetupScreen : public ::testing::Test {
protected:
    // A run that installs nothing proves nothing, so a missing image fails.
    void SetUp() override {
        std::string const& image = supported_image();
        ASSERT_FALSE(image.empty())
            << "no readable image with the supported SHA-1 " << quarvel::build::kSupportedSha1
            << " (\"" << QUARVEL_SUPPORTED_IMAGE
            << "\"); a build with QUARVEL_SUPPORTED_SHA1 set needs that image as QUARVEL_ROM";
        // Checks the file against the hash that the build expects, so that a wrong image shows up
        // here and not as a puzzling refusal in an install test.
        ASSERT_EQ(
            quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(image.data()), image.size()),
            quarvel::build::kSupportedSha1)
            << QUARVEL_SUPPORTED_IMAGE;
    }
    void TearDown() override { SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST); }
    // The folder is not created here, so an install has to make it. The text ends with a slash
    // because paths are formed by appending to it.
    std::string user() const { return dir.folder() + "user/"; }
    std::string roms() const { return (dir.path() / "roms").string(); }
    bool installed() const { return fs::exists(quarvel::setup::installed_rom_path(user())); }
    // The roms folder comes into being with the first file added. A test that adds none hands the
    // screen a folder that does not exist.
    void add_rom(std::string const& name, std::string const& bytes) {
        put_file(dir.path() / "roms" / name, bytes);
    }

    // googletest builds a new fixture object for each test, so each one starts with its own
    // folder.
    TempDir dir{"setup_screen"};
};

TEST_F(SetupScreen, ShotWritesTheFirstFrameAndInstallsNothing) {
    add_rom("good.32x", supported_image());
    add_rom("other.bin", other_image());
    add_rom("junk.rom", std::string(600000, '\x55'));
    // This folder lies inside roms and is also passed as a folder of its own. Its file must still
    // be listed once: three files in roms and this one make the four expected below.
    fs::path const nested =
        dir.path() / "roms" / "a folder with a rather long name that will not fit on one row";
    put_file(nested / "another copy of the game with a long file name that is cut at its end.bin",
             other_image());
    std::vector<std::string> const folders{roms(), nested.string()};
    std::string const path = (dir.path() / "s.png").string();
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    {
        ShotVariable shot(path);
        EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), folders, ""), "");
    }
    // Neither the installed file nor its Game folder may exist, so taking a picture leaves the
    // user folder alone.
    EXPECT_FALSE(installed());
    EXPECT_FALSE(fs::exists(dir.path() / "user" / "Game"));

    std::string const bytes = read_file(path);
    EXPECT_TRUE(png_crcs_valid(bytes));
    Picture shot;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(path, shot, &error)) << error;
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    EXPECT_EQ(shot.pixels[0], kBackground);

    // It is the screen's first frame: the list of the folders, nothing selected but the first.
    SetupState state;
    quarvel::setup_rescan(state, folders);
    ASSERT_EQ(state.candidates.size(), 4u);
    EXPECT_TRUE(state.candidates[0].verified);
    // Drawn on the same window and with the same user folder as the run, since either could change
    // the pixels.
    Picture const expected = draw(w, state, user());
    EXPECT_TRUE(shot.pixels == expected.pixels);
    // Written by the program's one PNG writer, byte for byte.
    std::string const again = (dir.path() / "again.png").string();
    ASSERT_TRUE(quarvel::write_png(again, expected.pixels.data(), expected.width, expected.height,
                                   expected.width));
    EXPECT_TRUE(read_file(again) == bytes);

    // Kept for people to look at.
    if (char const* tmp = std::getenv("QUARVEL_TEST_TMP")) {
        EXPECT_TRUE(
            quarvel::testing::write_png_file(std::string(tmp) + "/setup_screen.png", shot, &error))
            << error;
    }
}

TEST_F(SetupScreen, ShotThatCannotBeWrittenStillReturns) {
    std::string const path = (dir.path() / "no such folder" / "s.png").string();
    Window w(640, 480);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    // No event is queued here, so the run has to return because of the shot itself even though the
    // write fails. Otherwise the test would hang.
    ShotVariable shot(path);
    EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, ""), "");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SetupScreen, TwelveCandidatesScrollWithTheSelection) {
    for (int i = 1; i <= 12; ++i)
        add_rom("rom" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin",
                std::string(524288, static_cast<char>(i)));
    // At this size the screen has room for five rows.
    Window w(1280, 470);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    std::string const path = (dir.path() / "list.png").string();
    // Eight steps down from index 0 select index 8, the ninth file. The zero-padded names above
    // keep rom10 to rom12 behind rom09 when sorted by name.
    for (int i = 0; i < 8; ++i) push(key_event(SDLK_DOWN));
    {
        ShotVariable shot(path);
        EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, ""), "");
    }
    Picture shot;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(path, shot, &error)) << error;

    SetupState state;
    quarvel::setup_rescan(state, {roms()});
    ASSERT_EQ(state.candidates.size(), 12u);
    state.selected = 8;
    Picture const ninth = draw(w, state, user());
    EXPECT_EQ(state.visible, 5);
    // Five rows with index 8 at the bottom show indices 4 to 8.
    EXPECT_EQ(hit_actions(state),
              (std::vector<std::int32_t>{4, 5, 6, 7, 8, quarvel::kHitInstall, quarvel::kHitBrowse,
                                         quarvel::kHitRescan}));
    EXPECT_EQ(quarvel::setup_rows(state.selected, state.visible, state.candidates.size()).counter,
              "9 of 12");
    EXPECT_TRUE(shot.pixels == ninth.pixels) << "the run did not show the ninth row selected";

    // The counter sits between the last row and the right end of the button
    // line, clear of the buttons; with every row shown that area is empty.
    auto const& last_row = state.hits[4].rect;
    auto const& rescan = state.hits.back().rect;
    // Counts the pixels that differ from the background in the area right of Rescan and below the
    // last row. The extra 1 on the upper and left bounds keeps the edge pixels of the row and the
    // button out of the count.
    auto marked = [&](Picture const& picture) {
        int count = 0;
        for (int y = static_cast<int>(last_row.y + last_row.h) + 1;
             y < static_cast<int>(rescan.y + rescan.h); ++y) {
            for (int x = static_cast<int>(rescan.x + rescan.w) + 1;
                 x < static_cast<int>(last_row.x + last_row.w); ++x) {
                if (picture.pixels[static_cast<std::size_t>(y * picture.width + x)] != kBackground)
                    ++count;
            }
        }
        return count;
    };
    EXPECT_GT(marked(ninth), 0);
    SetupState five;
    // Exactly five candidates fill the same five rows, so the rectangles measured above fit this
    // picture too, and its counter is empty.
    five.candidates.assign(state.candidates.begin(), state.candidates.begin() + 5);
    Picture const all_shown = draw(w, five, user());
    EXPECT_EQ(five.visible, 5);
    EXPECT_EQ(marked(all_shown), 0);

    // One step up shows indices 3 to 7, so the frame must change. This proves that the comparison
    // with the run can tell neighbouring selections apart.
    state.selected = 7;
    EXPECT_FALSE(draw(w, state, user()).pixels == ninth.pixels);

    if (char const* tmp = std::getenv("QUARVEL_TEST_TMP")) {
        EXPECT_TRUE(quarvel::testing::write_png_file(std::string(tmp) + "/setup_screen_list.png",
                                                     shot, &error))
            << error;
    }
}

TEST_F(SetupScreen, DroppedWrongFileIsRefusedAndShown) {
    add_rom("other.bin", other_image());
    std::string const wrong = (dir.path() / "wrong.32x").string();
    put_file(wrong, other_image());
    std::string const path = (dir.path() / "refused.png").string();
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    push(drop_event(wrong));
    // The capture lasts until GetCapturedStderr, so the run must finish in between for its
    // messages to be found in the text.
    testing::internal::CaptureStderr();
    {
        ShotVariable shot(path);
        EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, ""), "");
    }
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(installed());
    EXPECT_NE(err.find("[W][setup] This ROM does not match"), std::string::npos) << err;
    EXPECT_NE(err.find("ROM import failed: This ROM does not match"), std::string::npos) << err;
    // The message has to name the file the user dropped, and the check below rules out any mention
    // of ".import".
    EXPECT_NE(err.find("File: " + wrong + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(".import"), std::string::npos) << err;

    // The list stays and the status line replaces the key hint.
    Picture shot;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(path, shot, &error)) << error;
    SetupState state;
    quarvel::setup_rescan(state, {roms()});
    Picture const plain = draw(w, state, user());
    state.status = kFailureStatus;
    Picture const refused = draw(w, state, user());
    // Shows that the status line changes the picture at all; without that, the match below would
    // prove nothing about it.
    EXPECT_FALSE(plain.pixels == refused.pixels);
    EXPECT_TRUE(shot.pixels == refused.pixels);
}

TEST_F(SetupScreen, DroppedSupportedFileIsInstalled) {
    // The file lies outside the listed folder, which does not even exist here, so only the drop
    // can lead to it.
    std::string const good = (dir.path() / "download" / "my copy.bin").string();
    put_file(good, supported_image());
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    push(drop_event(good));
    push(key_event(SDLK_ESCAPE));  // ends the run should the install fail
    EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, ""),
              quarvel::setup::installed_rom_path(user()));
    ASSERT_TRUE(installed());
    EXPECT_EQ(read_file(quarvel::setup::installed_rom_path(user())), supported_image());
}

TEST_F(SetupScreen, KeysChooseAmongTheCandidates) {
    add_rom("good.32x", supported_image());
    add_rom("other.bin", other_image());
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    // The verified file is listed first: the second is refused, the list
    // stays, and the first is then installed.
    push(key_event(SDLK_DOWN));
    push(key_event(SDLK_RETURN));
    push(key_event(SDLK_UP));
    push(key_event(SDLK_RETURN));
    push(key_event(SDLK_ESCAPE));  // ends the run should the install fail
    testing::internal::CaptureStderr();
    std::string const result =
        quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, "");
    std::string const err = testing::internal::GetCapturedStderr();
    // Down moves to other.bin and Return is refused; Up goes back to good.32x and Return installs
    // it. The result is the path of the installed copy, not that of the chosen file, and the
    // message checked below proves that the refused attempt took place.
    EXPECT_EQ(result, quarvel::setup::installed_rom_path(user()));
    EXPECT_EQ(read_file(result), supported_image());
    EXPECT_NE(err.find("File: " + (dir.path() / "roms" / "other.bin").string()), std::string::npos)
        << err;
}

TEST_F(SetupScreen, EarlierImportErrorIsShownAndEscapeLeaves) {
    add_rom("good.32x", supported_image());
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    // No shot variable is set in this test, so this queued key is what ends the run.
    push(key_event(SDLK_ESCAPE));
    testing::internal::CaptureStderr();
    std::string const result = quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()},
                                                         "File: /x/y.bin\ncannot open ROM: %s%n");
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, "");
    EXPECT_FALSE(installed());
    // The text is shown as it is, never read as a format.
    EXPECT_NE(err.find("[W][setup] File: /x/y.bin\ncannot open ROM: %s%n"), std::string::npos)
        << err;
    // The earlier error appears twice, once as a log line and once as the import failure, and both
    // must keep the line break and the percent signs.
    EXPECT_NE(err.find("ROM import failed: File: /x/y.bin\ncannot open ROM: %s%n"),
              std::string::npos)
        << err;
}

TEST_F(SetupScreen, QuitLeavesWithoutInstalling) {
    add_rom("good.32x", supported_image());
    Window w(1280, 720);
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    push(quit_event());
    // The verified file is the selected row, so if this key were handled after the quit event, it
    // would install the file and the check below would fail.
    push(key_event(SDLK_RETURN));  // never reached
    EXPECT_EQ(quarvel::run_setup_screen(w.window, w.renderer, user(), {roms()}, ""), "");
    EXPECT_FALSE(installed());
}

// Without a renderer the drawing kit cannot start. The run must then report an error and return an
// empty path at once, with no event needed to end it.
TEST_F(SetupScreen, NoKitNoScreen) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarvel::run_setup_screen(nullptr, nullptr, user(), {roms()}, ""), "");
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[E][setup] cannot initialise the setup screen (no font)"),
              std::string::npos)
        << err;
}

}  // namespace
