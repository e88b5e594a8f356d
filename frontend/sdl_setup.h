#pragma once
// The first-run setup screen: lists the ROM files found in the search
// folders with a verdict each, and installs the one the user picks from the
// list, chooses with the open-file dialog or drops onto the window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "runtime/setup.h"

namespace quarvel {

namespace ui {
struct Ui;
}  // namespace ui

// Hit actions that are not row indices.
inline constexpr std::int32_t kHitBrowse = -2;
inline constexpr std::int32_t kHitInstall = -3;  // stands for the selected row
inline constexpr std::int32_t kHitRescan = -4;

// The screen's state for one run.
struct SetupState {
    // A clickable area of the last frame drawn.
    struct Hit {
        SDL_FRect rect{};
        std::int32_t action = 0;  // a row index (0 or more) or one of kHit...
    };
    // The open-file dialog's answer. Shared with the dialog's callback, which
    // may run on another thread and may answer after the screen has ended.
    struct DialogResult {
        std::mutex mutex;
        bool open = false;  // a dialog is showing
        std::string path;   // the chosen file, taken out by the screen
    };

    std::vector<setup::Candidate> candidates;  // from the last scan, in the search's order
    std::vector<Hit> hits;                     // in drawing order
    std::int32_t selected = 0;                 // 0 after every scan
    std::int32_t visible = 1;                  // rows that fit, computed in every frame
    std::string status;                        // empty until an install fails
    std::shared_ptr<DialogResult> dialog = std::make_shared<DialogResult>();
    bool rescan = true;  // scan the folders at the start of the next pass
};

// The screen's geometry for an output of `width` x `height` pixels at the
// kit's `scale`; `line_heights` are those of fonts 0 to 3.
struct SetupLayout {
    float panel_width = 0;
    float left = 0;  // the panel's left edge
    float row_height = 0;
    float pitch = 0;  // row height plus the gap below it
    float top = 0;    // where the title starts
    std::int32_t visible = 1;
};
[[nodiscard]] SetupLayout setup_layout(float width, float height, float scale,
                                       std::array<float, 4> const& line_heights, std::size_t count);

// Which candidates the list shows: rows first to end - 1. The selected row
// is the last one shown when it lies beyond the first `visible` rows.
struct SetupRows {
    std::int32_t first = 0;
    std::int32_t end = 0;
    std::string counter;  // "9 of 12" when rows are hidden, otherwise empty
};
[[nodiscard]] SetupRows setup_rows(std::int32_t selected, std::int32_t visible, std::size_t count);

// What one event asks of the screen beyond what it changed in the state.
struct SetupAction {
    enum class Kind { None, Quit, Install, Browse };
    Kind kind = Kind::None;
    std::string path;  // Install: the file to install
};
// Applies one event: moves the selection, asks for a rescan, or says what the
// screen must do. Mouse positions are in output pixels; finger positions are
// fractions of the output of `width` x `height` pixels. Hit tests use the
// hits of the last frame drawn.
[[nodiscard]] SetupAction setup_event(SetupState& state, SDL_Event const& event, float width,
                                      float height);

// Replaces the candidates by a scan of `search_folders` and selects the first.
void setup_rescan(SetupState& state, std::vector<std::string> const& search_folders);

// Draws one whole frame with the kit (begin_frame to end_frame, not
// presented), recording the hits and the visible rows in `state`.
void setup_draw_frame(ui::Ui& ui, SetupState& state, std::string const& user_folder);

// Runs the screen in `window` until a ROM is installed or the user leaves.
// Returns the installed ROM's path, or an empty string when nothing was
// installed (the user quit, the screen could not start, or
// QUARVEL_SETUP_SHOT asked for a picture of the first frame).
//
// `user_folder` ends with "/"; `search_folders` are scanned for candidates;
// a non-empty `import_error` is the text of an install that failed before the
// screen was called and is shown at once.
//
// The caller has initialised SDL's video (and gamepads, if they are to work)
// and made the renderer for the window with no logical presentation, scale or
// viewport set. The screen creates, sizes and shuts down its own drawing kit,
// presents its frames itself, and leaves the renderer's draw state as its
// last frame set it; SDL_Quit is the caller's.
[[nodiscard]] std::string run_setup_screen(SDL_Window* window, SDL_Renderer* renderer,
                                           std::string const& user_folder,
                                           std::vector<std::string> const& search_folders,
                                           std::string const& import_error);

}  // namespace quarvel
