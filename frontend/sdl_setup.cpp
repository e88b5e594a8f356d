/*
 * Runs a polled window loop in which the user picks a ROM, and hands the choice to
 * install_rom_file. run_setup_screen owns the kit and the SetupState and enters run_passes, where
 * a pass rescans if asked, handles queued events, takes in the dialog's answer and draws. Drawing
 * and input meet in state.hits: setup_draw_frame records the clickable boxes and hit_test reads
 * them in the next pass. setup_event changes the state or returns a SetupAction, which run_passes
 * carries out. The dialog answers through a mutex-guarded record that the loop empties once per
 * pass.
 */
#include "frontend/sdl_setup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/sdl_rom_import.h"
#include "frontend/ui.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/setup.h"

namespace quarvel {

namespace {

using ui::Color;
using ui::Font;
namespace theme = ui::theme;

constexpr Color kBackground = ui::theme::night;
constexpr char kShotVariable[] = "QUARVEL_SETUP_SHOT";
constexpr char kFailureTitle[] = "ROM import failed";
// Takes the place of the key hint under the buttons once an install has failed.
constexpr char kFailureStatus[] =
    "ROM import failed. Choose a verified ROM with Browse or Install.";
// Must be kept in step with the keys and the pad button that setup_event handles.
constexpr char kKeyHint[] = "Enter or (A) install    O browse    R rescan    Esc quit";
// SDL does not copy the filters and may read them until the dialog's callback runs, so the table
// needs static lifetime and cannot be a local of open_dialog.
constexpr SDL_DialogFileFilter kFilters[] = {
    {"32X ROM", "32x;bin;md;gen;rom"},
    {"All files", "*"},
};

// Best effort: a picture that cannot be read back or written is skipped.
void save_shot(SDL_Renderer* renderer, std::string const& path) {
    SDL_Surface* frame = SDL_RenderReadPixels(renderer, nullptr);
    if (frame == nullptr) return;
    // The frame comes back in the renderer's own pixel format, while write_png is given 32-bit
    // pixels, so it is converted first.
    SDL_Surface* xrgb = SDL_ConvertSurface(frame, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(frame);
    if (xrgb == nullptr) return;
    // The pitch is in bytes and is passed on in pixels of 4 bytes: a 1280-pixel row with a pitch
    // of 5120 gives 1280.
    if (xrgb->w > 0 && xrgb->h > 0) {
        (void)write_png(path, static_cast<std::uint32_t const*>(xrgb->pixels), xrgb->w, xrgb->h,
                        xrgb->pitch / 4);  // failures are ignored: the picture is only for review
    }
    SDL_DestroySurface(xrgb);
}

// --- Input.

SetupAction install_selected(SetupState const& state) {
    // An empty list still has selected at 0, so the index is checked against the size and nothing
    // is installed.
    if (state.selected < 0 || static_cast<std::size_t>(state.selected) >= state.candidates.size())
        return {};
    return {SetupAction::Kind::Install,
            state.candidates[static_cast<std::size_t>(state.selected)].path};
}

void select_previous(SetupState& state) {
    if (state.selected > 0) --state.selected;
}

void select_next(SetupState& state) {
    // Adding 1 to the index, rather than taking 1 from the size, keeps an empty list from wrapping
    // around: 0 + 1 < 0 is false and the selection stays.
    if (static_cast<std::size_t>(state.selected) + 1 < state.candidates.size()) ++state.selected;
}

// Walks the last frame's boxes in drawing order and lets the first one containing the point
// decide; edges count as inside. With row 2 selected, a click on row 4 just selects it, and a
// second click there returns Install with that row's path.
SetupAction hit_test(SetupState& state, float x, float y) {
    for (SetupState::Hit const& hit : state.hits) {
        SDL_FRect const& r = hit.rect;
        if (x < r.x || x > r.x + r.w || y < r.y || y > r.y + r.h) continue;
        if (hit.action == kHitBrowse) return {SetupAction::Kind::Browse, {}};
        if (hit.action == kHitRescan) {
            // Only a request: the scan runs at the start of the next pass, so the list does not
            // change while queued events are still being handled.
            state.rescan = true;
            return {};
        }
        // Install carries no row of its own and is resolved to the selection at the time of the
        // click.
        std::int32_t const index = hit.action == kHitInstall ? state.selected : hit.action;
        // The hits can be older than the list, because a rescan runs before the events and the
        // redraw of the same pass. A row that no longer exists is ignored here.
        if (index < 0 || static_cast<std::size_t>(index) >= state.candidates.size()) return {};
        if (hit.action == kHitInstall || index == state.selected) {
            return {SetupAction::Kind::Install,
                    state.candidates[static_cast<std::size_t>(index)].path};
        }
        state.selected = index;
        return {};
    }
    return {};
}

// --- Drawing.

// One button; records its hit when enabled.
SDL_FRect button(ui::Ui& kit, SetupState& state, float x, float y, std::string_view label,
                 std::int32_t action, bool enabled, bool primary) {
    float const s = kit.scale;
    // The padding is split evenly around the label: 16 * s on each side and 7 * s above and below,
    // matching the text position used further down.
    SDL_FRect const box{x, y, kit.text_width(Font::Body, label) + 32 * s,
                        kit.line_height(Font::Body) + 14 * s};
    Color label_color = theme::text;
    if (!enabled) {
        kit.panel(box, theme::surface, theme::outline, 8 * s, 1);
        label_color = theme::text_faint;
    } else if (primary) {
        kit.rect(box, theme::accent, 8 * s);
        label_color = kBackground;
    } else {
        kit.panel(box, theme::surface_raised, theme::outline_strong, 8 * s, 1);
    }
    kit.text(Font::Body, x + 16 * s, y + 7 * s, label, label_color);
    // A disabled button leaves no hit, so clicks on it do nothing; its box is still returned
    // because the next button is placed from it.
    if (enabled) state.hits.push_back({box, action});
    return box;
}

// --- The run.

struct Screen {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // A reference, so the caller's string must outlive the Screen.
    std::string const& user_folder;
    bool shot = false;  // QUARVEL_SETUP_SHOT asked for a picture of the first frame
};

// A message box waits for a person: never in a run without a display or one
// that only takes a picture.
bool can_show_message_box(Screen const& screen) {
    if (screen.shot) return false;
    // The dummy and offscreen drivers have no one to press the button, and a null name means that
    // video is not initialised.
    char const* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") != 0 &&
           std::strcmp(driver, "offscreen") != 0;
}

// The full error goes to the log and then to a message box, or to stderr when no box may be shown
// or showing it fails. The box blocks until it is dismissed, so this must not be called with the
// dialog's mutex held.
void report_failure(Screen const& screen, SetupState& state, std::string const& error) {
    log_msg(LogLevel::Warning, "setup", "%s", error.c_str());
    if (!can_show_message_box(screen) ||
        !SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kFailureTitle, error.c_str(),
                                  screen.window)) {
        std::fprintf(stderr, "%s: %s\n", kFailureTitle, error.c_str());
    }
    state.status = kFailureStatus;
}

// The installed path, or empty when the file was refused (and reported).
std::string install(Screen const& screen, SetupState& state, std::string const& path) {
    std::string installed;
    std::string error;
    if (install_rom_file(path, screen.user_folder, &installed, &error)) return installed;
    report_failure(screen, state, error);
    return {};
}

// The callback owns one share of the record, handed over as a heap-held
// shared pointer, and releases it here.
void SDLCALL file_chosen(void* userdata, char const* const* files, int /*filter*/) {
    std::unique_ptr<std::shared_ptr<SetupState::DialogResult>> share(
        static_cast<std::shared_ptr<SetupState::DialogResult>*>(userdata));
    SetupState::DialogResult& result = **share;
    // Declared after the share so that it is destroyed first: the mutex is unlocked before the
    // record holding it can be freed, which matters when the screen has ended and this is the last
    // share.
    std::lock_guard<std::mutex> lock(result.mutex);
    result.open = false;
    // SDL passes a null list on an error and an empty list on a cancel. Both leave the path alone,
    // while the open flag is cleared in every case so that Browse works again.
    if (files != nullptr && files[0] != nullptr) result.path = files[0];
}

void open_dialog(Screen const& screen, SetupState& state) {
    {
        // The dialog may answer at once on this thread, so the lock is not
        // held while it is shown.
        std::lock_guard<std::mutex> lock(state.dialog->mutex);
        // One dialog at a time: further Browse requests are dropped until the callback clears the
        // flag.
        if (state.dialog->open) return;
        state.dialog->open = true;
    }
    // A second owner on the heap keeps the record alive if the screen ends first. Ownership passes
    // to file_chosen with the release below.
    auto share = std::make_unique<std::shared_ptr<SetupState::DialogResult>>(state.dialog);
    SDL_ShowOpenFileDialog(file_chosen, share.release(), screen.window, kFilters,
                           static_cast<int>(std::size(kFilters)), nullptr, false);
}

// Returns the installed path, or an empty string on quit or after the picture was taken. A refused
// file does not end the loop; its failure is reported and the screen goes on.
std::string run_passes(Screen const& screen, ui::Ui& kit, SetupState& state,
                       std::vector<std::string> const& search_folders,
                       std::string const& shot_path) {
    for (;;) {
        // Comes before the events and the drawing, so the first pass, which starts with rescan
        // set, already draws a filled list.
        if (state.rescan) setup_rescan(state, search_folders);

        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
                // SDL sends button events only for gamepads that have been opened.
                SDL_OpenGamepad(event.gdevice.which);  // stays open for the rest of the run
                continue;
            }
            if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
                // The window may have more pixels than window units.
                SDL_RenderCoordinatesFromWindow(screen.renderer, event.button.x, event.button.y,
                                                &event.button.x, &event.button.y);
            }
            SetupAction const action = setup_event(state, event, kit.width, kit.height);
            switch (action.kind) {
                case SetupAction::Kind::None: break;
                case SetupAction::Kind::Quit: return {};
                case SetupAction::Kind::Browse: open_dialog(screen, state); break;
                case SetupAction::Kind::Install: {
                    std::string installed = install(screen, state, action.path);
                    if (!installed.empty()) return installed;
                    break;
                }
            }
        }

        std::string chosen;
        {
            std::lock_guard<std::mutex> lock(state.dialog->mutex);
            // Swapping takes the path and leaves the record empty, so one choice is installed
            // once. The install follows outside the lock, since it may wait on a message box that
            // would otherwise block the callback.
            std::swap(chosen, state.dialog->path);
        }
        if (!chosen.empty()) {
            std::string installed = install(screen, state, chosen);
            if (!installed.empty()) return installed;
        }

        setup_draw_frame(kit, state, screen.user_folder);
        if (screen.shot) {
            // Read back before any present, because the contents of the back buffer are not
            // defined afterwards.
            save_shot(screen.renderer, shot_path);
            return {};
        }
        SDL_RenderPresent(screen.renderer);
        // Caps the loop at roughly 60 passes a second, whether or not presenting waits for the
        // display.
        SDL_Delay(16);
    }
}

}  // namespace

// Reserves room for the text above the list and the buttons below it, then fits whole rows into
// the rest. With scale 1, line heights 14, 18, 24 and 36, an output of 1280 x 720 and 12
// candidates, the pitch is 58, above is 126 and below is 94. That leaves 452 pixels, so 7 rows are
// shown and the title starts at 47.
SetupLayout setup_layout(float width, float height, float scale,
                         std::array<float, 4> const& line_heights, std::size_t count) {
    float const s = scale;
    auto const& l = line_heights;
    SetupLayout layout;
    layout.panel_width = std::min(620 * s, width - 32 * s);
    layout.left = (width - layout.panel_width) / 2;
    layout.row_height = l[1] + l[0] + 18 * s;
    layout.pitch = layout.row_height + 8 * s;
    // These two sums stand for the gaps and lines that setup_draw_frame steps through; a change to
    // the spacing there has to be carried over here.
    float const above = l[3] + l[2] + 2 * l[0] + 38 * s;
    float const below = l[1] + 2 * l[0] + 48 * s;
    // An empty list counts as one row, the space taken by the notice drawn in its place.
    float const n = static_cast<float>(std::max<std::size_t>(count, 1));
    float const fit = std::floor((height - above - below - 48 * s) / layout.pitch);
    // Also catches a NaN from a zero pitch.
    if (!(fit >= 1)) {
        layout.visible = 1;
    } else {
        // The limit of 1e9 keeps the conversion within std::int32_t even when the fit is infinite.
        layout.visible = static_cast<std::int32_t>(std::min({fit, n, 1e9f}));
    }
    // Centres the whole block but never starts it closer than 24 * s to the top, so on a very low
    // window the overflow falls off the bottom.
    layout.top = std::max(
        (height - above - static_cast<float>(layout.visible) * layout.pitch - below) / 2, 24 * s);
    return layout;
}

// Scrolls just far enough to keep the selection in view. With 12 candidates and 5 visible rows,
// selected 8 gives first 4, end 9 and the counter "9 of 12", while selected 2 gives rows 0 to 4
// and "3 of 12". Without candidates both ends are 0.
SetupRows setup_rows(std::int32_t selected, std::int32_t visible, std::size_t count) {
    // The sums are done in 64 bits so that no selection or row count can overflow them; the count
    // is capped so that the results fit std::int32_t again.
    std::int64_t const n = static_cast<std::int64_t>(
        std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
    std::int64_t const v = std::max<std::int64_t>(visible, 1);
    std::int64_t const first = std::min(std::max<std::int64_t>(0, std::int64_t{selected} - v + 1),
                                        std::max<std::int64_t>(0, n - v));
    std::int64_t const end = std::min(first + v, n);
    SetupRows rows{static_cast<std::int32_t>(first), static_cast<std::int32_t>(end), {}};
    if (first > 0 || end - first < n) {
        char text[48];
        std::snprintf(text, sizeof text, "%d of %zu", selected + 1, count);
        rows.counter = text;
    }
    return rows;
}

SetupAction setup_event(SetupState& state, SDL_Event const& event, float width, float height) {
    bool const any = !state.candidates.empty();
    switch (event.type) {
        case SDL_EVENT_QUIT: return {SetupAction::Kind::Quit, {}};
        case SDL_EVENT_KEY_DOWN:
            switch (event.key.key) {
                case SDLK_ESCAPE: return {SetupAction::Kind::Quit, {}};
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    // With nothing to install, Enter opens the file dialog instead; the gamepad's
                    // button does nothing in that case.
                    return any ? install_selected(state)
                               : SetupAction{SetupAction::Kind::Browse, {}};
                case SDLK_O: return {SetupAction::Kind::Browse, {}};
                case SDLK_R: state.rescan = true; return {};
                // Key repeats are not filtered out, so holding an arrow key keeps moving the
                // selection.
                case SDLK_UP: select_previous(state); return {};
                case SDLK_DOWN: select_next(state); return {};
                default: return {};
            }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            switch (event.gbutton.button) {
                case SDL_GAMEPAD_BUTTON_DPAD_UP: select_previous(state); return {};
                case SDL_GAMEPAD_BUTTON_DPAD_DOWN: select_next(state); return {};
                case SDL_GAMEPAD_BUTTON_SOUTH: return any ? install_selected(state) : SetupAction{};
                default: return {};
            }
        case SDL_EVENT_MOUSE_BUTTON_DOWN: return hit_test(state, event.button.x, event.button.y);
        case SDL_EVENT_FINGER_DOWN:
            return hit_test(state, event.tfinger.x * width, event.tfinger.y * height);
        case SDL_EVENT_DROP_FILE:
            if (event.drop.data == nullptr) return {};
            // The path is copied into the action here, because SDL owns the event's text and keeps
            // it only for a short time.
            return {SetupAction::Kind::Install, event.drop.data};
        default: return {};
    }
}

// Resets the selection along with the list, since an old index could point past the end of the new
// one.
void setup_rescan(SetupState& state, std::vector<std::string> const& search_folders) {
    state.candidates = setup::scan_candidates(search_folders);
    state.selected = 0;
    state.rescan = false;
}

void setup_draw_frame(ui::Ui& kit, SetupState& state, std::string const& user_folder) {
    // Hits must describe this frame alone; boxes left over from the last one would still react to
    // clicks where nothing is drawn.
    state.hits.clear();
    kit.begin_frame();
    float const s = kit.scale;
    float const w = kit.width;
    float const h = kit.height;
    std::array<float, 4> const l{kit.line_height(Font::Small), kit.line_height(Font::Body),
                                 kit.line_height(Font::Heading), kit.line_height(Font::Title)};
    std::size_t const n = state.candidates.size();
    SetupLayout const layout = setup_layout(w, h, s, l, n);
    state.visible = layout.visible;
    float const x = layout.left;
    float const p = layout.panel_width;
    float y = layout.top;

    kit.rect({0, 0, w, h}, kBackground, 0);
    kit.text(Font::Title, x, y, "Tarrows' Quarvel", theme::text);
    y += l[3];
    kit.text(Font::Heading, x, y, "Recompiled", theme::accent);
    y += l[2] + 14 * s;
    kit.text_fit(Font::Small, x, y, p,
                 "This program contains no game data. Choose your own legally obtained",
                 theme::text_dim, false);
    y += l[0] + 2 * s;
    kit.text_fit(Font::Small, x, y, p,
                 "ROM: it is copied into this app's folder, so you only do this once.",
                 theme::text_dim, false);
    y += l[0] + 20 * s;

    if (n > 0) {
        SetupRows const rows = setup_rows(state.selected, state.visible, n);
        for (std::int32_t i = rows.first; i < rows.end; ++i) {
            setup::Candidate const& c = state.candidates[static_cast<std::size_t>(i)];
            bool const selected = i == state.selected;
            SDL_FRect const box{x, y, p, layout.row_height};
            if (selected) {
                kit.panel(box, theme::surface_raised, theme::accent, 10 * s, 2 * s);
            } else {
                kit.panel(box, theme::surface, theme::outline, 10 * s, 1);
            }
            char const* verdict = "UNREADABLE";
            Color color = theme::bad;
            // Verified is tested first, so "UNKNOWN" means a file that could be read but was not
            // verified.
            if (c.verified) {
                verdict = "VERIFIED";
                color = theme::good;
            } else if (c.readable) {
                verdict = "UNKNOWN";
                color = theme::warn;
            }
            float const verdict_width = kit.text_width(Font::Small, verdict) + 14 * s;
            kit.pill(x + p - 14 * s - verdict_width, y + 10 * s, verdict, color,
                     {color.r, color.g, color.b, 38});
            // The width stops the name 8 * s short of the pill: it starts at 14 * s and ends 22 *
            // s plus the pill's width before the panel's right edge.
            kit.text_fit(Font::Body, x + 14 * s, y + 8 * s, p - 36 * s - verdict_width, c.name,
                         selected ? theme::text : theme::text_dim, false);
            kit.text_fit(Font::Small, x + 14 * s, y + 8 * s + l[1], p - 28 * s, c.path,
                         theme::text_faint, true);
            // The action is the candidate's index, not its place on the screen: with the list
            // scrolled to first 4, the top row records 4.
            state.hits.push_back({box, i});
            y += layout.pitch;
        }
        if (!rows.counter.empty()) {
            // At the panel's right end: at its left end the Install button,
            // drawn later on the line just below, would cover it.
            kit.text(Font::Small, x + p - kit.text_width(Font::Small, rows.counter), y - 2 * s,
                     rows.counter, theme::text_faint);
        }
    } else {
        SDL_FRect const box{x, y, p, layout.row_height + 10 * s};
        kit.panel(box, theme::surface, theme::outline, 10 * s, 1);
        kit.text_fit(Font::Body, x + 14 * s, y + 10 * s, p - 28 * s,
                     "No ROM found in the usual folders", theme::warn, false);
        kit.text_fit(Font::Small, x + 14 * s, y + 10 * s + l[1], p - 28 * s,
                     "Drop a file onto this window, or use Browse below.", theme::text_dim, false);
        // The box is 10 * s taller than a row, and the step adds the same 8 * s gap that the pitch
        // includes.
        y += layout.row_height + 18 * s;
    }

    float const line = y + 10 * s;
    SDL_FRect const install_box = button(kit, state, x, line, "Install", kHitInstall, n > 0, true);
    SDL_FRect const browse_box = button(kit, state, install_box.x + install_box.w + 10 * s, line,
                                        "Browse", kHitBrowse, true, false);
    button(kit, state, browse_box.x + browse_box.w + 10 * s, line, "Rescan", kHitRescan, true,
           false);

    float const below = line + install_box.h + 12 * s;
    if (!state.status.empty()) {
        kit.text_fit(Font::Small, x, below, p, state.status, theme::warn, false);
    } else {
        kit.text_fit(Font::Small, x, below, p, kKeyHint, theme::text_faint, false);
    }
    kit.text_fit(Font::Small, x, below + l[0] + 4 * s, p,
                 "Installs to " + setup::installed_rom_path(user_folder), theme::text_faint, true);
    kit.end_frame();
}

std::string run_setup_screen(SDL_Window* window, SDL_Renderer* renderer,
                             std::string const& user_folder,
                             std::vector<std::string> const& search_folders,
                             std::string const& import_error) {
    ui::Ui kit;
    if (!kit.init(renderer)) {
        log_msg(LogLevel::Error, "setup", "cannot initialise the setup screen (no font)");
        kit.shutdown();
        return {};
    }
    // The variable's presence turns picture mode on; its value is the path to write. The text is
    // copied because later changes to the environment may invalidate the pointer.
    char const* shot = std::getenv(kShotVariable);
    std::string const shot_path = shot != nullptr ? shot : "";
    Screen const screen{window, renderer, user_folder, shot != nullptr};
    SetupState state;
    // Reported before the first pass, so the first frame drawn already carries the failure status.
    if (!import_error.empty()) report_failure(screen, state, import_error);
    std::string result = run_passes(screen, kit, state, search_folders, shot_path);
    kit.shutdown();
    return result;
}

}  // namespace quarvel
