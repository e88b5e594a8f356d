/*
 * Builds the rows of the game menu's pages, turns keys, gamepad buttons and touches into page
 * changes or row actions, and draws the open page. A page change stores the new page, resets
 * cursor, scroll and edit state, then runs the page's builder to fill items; pressing a row runs
 * its change callback, which often changes the page again. Drawing refills hits with the touch
 * targets of the frame, and the touch handlers search that list, so touches follow the last drawn
 * layout. Input handlers test text editing first, then key capture, then the intro, and then the
 * page itself. The painters work in passes over a layout struct, so measuring has to be complete
 * before anything is painted.
 */
#include "frontend/menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/award_art.h"
#include "frontend/jukebox.h"
#include "runtime/achievements.h"
#include "runtime/config.h"
#include "runtime/mod_packs.h"

namespace quarvel {
namespace {

using Page = Menu::Page;
using ui::Color;
using ui::Font;

constexpr Color kDim = ui::with_alpha(ui::theme::ink, 150);
constexpr Color kPanelFill = ui::with_alpha(ui::theme::ink, 235);
constexpr Color kMagenta = ui::theme::magenta;
constexpr Color kBar = ui::theme::night;
constexpr Color kGold = ui::theme::gold;
constexpr Color kPlate = ui::theme::plate;
constexpr Color kCard{30, 12, 58, 235};
constexpr Color kCardLabel = ui::with_alpha(ui::theme::lavender, 235);
constexpr Color kFooterText = ui::theme::lavender;

// Length of a page fade by the SDL clock. Menu::draw takes this span, or kFadeFrames, by the same
// fade_frames test that Menu::fade_now uses, so both numbers stay in one unit.
constexpr float kFadeMs = 140.0f;
// The same 140 ms in frames at 59.92 frames a second, rounded up.
constexpr float kFadeFrames = 9.0f;
// Opacity of the fade's cover at its start. It falls linearly: 70 ms into a fade t is 0.5 and the
// cover has alpha 110.
constexpr int kFadeAlpha = 220;

// The index is the numeric value of the Page, so the order has to follow the enum. show_page turns
// an index back into a Page and page_name reads the other way. Entry 0 is empty and stands for the
// closed menu.
constexpr std::array<char const*, Menu::kPageCount> kPageNames = {
    "",         "front",   "main",       "options",  "video",    "sound",   "input",      "extras",
    "controls", "keys",    "timeattack", "awards",   "cheats",   "states",  "statekeys",  "lobby",
    "mods",     "modinfo", "music",      "speedrun", "gameplay", "netplay", "levelselect"};

// Parents of pages 4 to 20; the others have none.
constexpr Page kParents[] = {
    Page::options, Page::options, Page::options, Page::options, Page::none,     Page::controls,
    Page::none,    Page::none,    Page::extras,  Page::none,    Page::controls, Page::extras,
    Page::extras,  Page::mods,    Page::none,    Page::extras,  Page::options};
// Pages 4 to 20 make 20 - 4 + 1 = 17 entries. parent_of subtracts 4 without a further bound check,
// so a page added in this range needs its entry here at the right place.
static_assert(std::size(kParents) == 17);

// SDL ticks as the fade stores them: 0 means no fade runs, so a tick of 0 is 1.
constexpr std::uint64_t fade_tick(std::uint64_t now) { return now == 0 ? 1 : now; }
static_assert(fade_tick(0) == 1 && fade_tick(5) == 5);

// The edges count as inside on both sides, so a point on a shared edge lies in two targets.
// on_touch_down then takes the one that was pushed first.
bool contains(SDL_FRect const& r, float x, float y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

}  // namespace

// Values other than 1 and 2, with 0 among them, read as LOOP.
char const* jukebox::repeat_name(Repeat repeat) {
    if (repeat == 1) return "ONCE";
    if (repeat == 2) return "ALL";
    return "LOOP";
}

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF, which a plain char above 0x7F can become.
std::string upper(std::string text) {
    for (char& ch : text) {
        auto const byte = static_cast<unsigned char>(ch);
        // Bytes of UTF-8 sequences stay as they are.
        if (byte < 0x80) ch = static_cast<char>(std::toupper(byte));
    }
    return text;
}

// Greedy wrapping: words join the current line until the joined text is wider than width, then the
// line is stored and the word starts a new one. With "A B C", where "A B" fits and "A B C" does
// not, the result is "A B" and "C"; the separator at the break is dropped. A single word wider
// than width gets a line of its own and is not split, so callers still have to shorten when they
// draw. Empty text gives no lines.
std::vector<std::string> wrap_lines(ui::Ui& ui, Font font, std::string const& text, float width,
                                    std::string const& separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::string line;
    std::size_t at = 0;
    while (true) {
        // An empty separator makes the whole text one word. Without this test find would return
        // the same position again and again and the loop would not end.
        std::size_t const next = separator.empty() ? std::string::npos : text.find(separator, at);
        std::string const word =
            text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::string const joined = line.empty() ? word : line + separator + word;
        // The test for an empty line keeps an overlong first word from storing an empty line
        // before itself.
        if (!line.empty() && ui.text_width(font, joined) > width) {
            out.push_back(line);
            line = word;
        } else {
            line = joined;
        }
        if (next == std::string::npos) break;
        at = next + separator.size();
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// ---- Model ----

std::uint64_t Menu::fade_now() const {
    // Frame counting takes over from the clock when fade_frames is not negative. The added 1 keeps
    // frame 0 from yielding 0, the value that means no fade runs.
    if (fade_frames >= 0) return static_cast<std::uint64_t>(fade_frames) + 1;
    return SDL_GetTicks();
}

// Compares the page already set with the one passed in, so callers must assign page before they
// call this. Opening the same page again starts no fade, and a page change during a fade starts
// the fade afresh.
void Menu::start_fade(Page old_page) {
    if (fade_enabled && page != old_page) fade_start = fade_tick(fade_now());
}

// Has to run before the page's builder, because a builder may fill lines and the clear at the end
// would drop them. The rows themselves are left alone here; the builders replace them.
void Menu::reset_page_state() {
    capture.clear();
    cursor = 0;
    scroll = 0;
    selection_time = 0;
    confirm_pending = false;
    // A dropped edit keeps its text as typed and does not run its done action.
    edit_target = nullptr;
    lines.clear();
}

// Runs the builder for p. Every caller has set page already, so old_page is the only trace of
// where the user came from; a rebuild in place passes the same page twice.
void Menu::build_page(Page p, Page old_page) {
    switch (p) {
        case Page::front: build_front(); return;
        case Page::main: build_main(); return;
        case Page::options: build_options(); return;
        case Page::video: build_video(); return;
        case Page::sound: build_sound(); return;
        case Page::input: build_input(); return;
        case Page::extras: build_extras(); return;
        case Page::controls: build_controls(); return;
        case Page::keys: build_keys(); return;
        case Page::cheats: build_cheats(); return;
        case Page::states: build_states(); return;
        case Page::statekeys: build_state_keys(); return;
        case Page::lobby: build_lobby(); return;
        case Page::mods: build_mods(); return;
        case Page::modinfo: build_mod_info(); return;
        case Page::speedrun: build_speedrun(); return;
        case Page::gameplay: build_tether(); return;
        case Page::netplay: build_netplay(); return;
        case Page::timeattack: build_time_attack(); return;
        case Page::levelselect: build_level_select(); return;
        case Page::music:
            // The music page can be opened from the front page or from elsewhere, so its way back
            // is noted on entry. A rebuild while the page is open keeps the note; without the test
            // it would be overwritten with the sound page.
            if (old_page != Page::music)
                music_back = old_page == Page::front ? Page::front : Page::sound;
            build_music();
            return;
        default:
            // The awards page and a closed menu have no rows.
            items.clear();
            return;
    }
}

// The common way to change pages. Order matters: pending mod changes are applied first, the page
// is assigned before start_fade compares it, and the state is reset before the builder fills the
// rows. Moving between the mod list and a pack's page counts as staying in the mods, so the reload
// waits until both are left.
void Menu::set_page(Page p) {
    if (p != Page::mods && p != Page::modinfo) {
        leave_mods();
        // Only the front and main pages are remembered here. Pages without a parent use the note
        // in back_out, so options opened from the title return there and options opened in play
        // return to the main page.
        if (p == Page::front || p == Page::main) return_page = p;
    }
    Page const old_page = page;
    page = p;
    start_fade(old_page);
    reset_page_state();
    build_page(p, old_page);
    if (p == Page::mods) {
        // Back from a pack's page: the cursor goes to the row the builder
        // recorded for that pack, which counts every heading before it.
        std::vector<mod_packs::Pack> const* packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
        // mod_index, mod_rows_ and items have separate lengths, so the index is checked against
        // each list before it is used. If one check fails the cursor starts from row 0.
        if (old_page == Page::modinfo && packs != nullptr && mod_index < packs->size() &&
            mod_index < mod_rows_.size() && mod_rows_[mod_index] < static_cast<int>(items.size()))
            cursor = mod_rows_[mod_index];
        // The cursor moves forward over rows that cannot be selected; it stops
        // on the last row when none follows.
        int const n = static_cast<int>(items.size());
        while (cursor >= 0 && cursor < n - 1 && items[static_cast<std::size_t>(cursor)].skip)
            ++cursor;
    }
}

// Opens a page by its name and returns false for a name it does not accept. The names keys and
// modinfo are refused because those pages also need a player and device, or a chosen pack. The
// keyboard and gamepad pages have four names instead: "pad2" sets keys_pad to true and keys_player
// to 1.
bool Menu::show_page(std::string const& name) {
    if (name.empty() || name == "keys" || name == "modinfo") return false;
    if (name == "keys1" || name == "keys2" || name == "pad1" || name == "pad2") {
        // rfind with start 0 can match at the beginning only, so this is a test for the prefix
        // "pad".
        keys_pad = name.rfind("pad", 0) == 0;
        keys_player = name.back() == '1' ? 0 : 1;
        set_page(Page::keys);
        return true;
    }
    for (int i = 1; i < kPageCount; ++i) {
        if (name != kPageNames[static_cast<std::size_t>(i)]) continue;
        // Marks the start as pressed before the page opens, so its rows show at once instead of
        // the intro prompt.
        if (name == "front") start_pressed = true;
        set_page(static_cast<Page>(i));
        return true;
    }
    return false;
}

// Takes the same steps as set_page for the front page, but clears start_pressed, so a press is
// needed before the rows show unless past_intro is set.
void Menu::open_front() {
    start_pressed = false;
    leave_mods();
    Page const old_page = page;
    page = Page::front;
    return_page = Page::front;
    start_fade(old_page);
    reset_page_state();
    build_front();
}

// Closes from whatever page is open. A running edit is accepted here and its done action runs,
// unlike in reset_page_state, which drops it. The page is set to none last, so a page opened by
// the done action or by the reload does not stay open. The rows stay in items; the input handlers
// and draw return early on a closed menu.
void Menu::close() {
    if (edit_target != nullptr) {
        edit_target = nullptr;
        if (edit_done) {
            // The callback may start another edit and so replace edit_done while it runs. A copy
            // keeps the running function alive, and edit_target is already null, so a nested close
            // does not run it again.
            auto const done = edit_done;
            done();
        }
    }
    leave_mods();
    page = Page::none;
}

// Closes the menu from a subpage too, without stepping through its parents. It calls close rather
// than back_out, so front_closed does not run.
void Menu::toggle() {
    if (page == Page::none) {
        set_page(Page::main);
    } else {
        close();
    }
}

// Asks for one reload after mods were changed. The flag falls before the hook runs, so a hook that
// leads back here finds nothing pending, and repeated calls have no effect.
void Menu::leave_mods() {
    if (!mods_changed) return;
    mods_changed = false;
    if (hooks.reload_mods) hooks.reload_mods();
}

// Rebuilds the rows of the two mod pages in place and keeps the cursor by its index; other pages
// keep the rows they have.
void Menu::refresh() {
    lines.clear();
    if (page == Page::mods || page == Page::modinfo) build_page(page, page);
    int const n = static_cast<int>(items.size());
    // The case of no rows is split off because std::clamp with an upper bound of -1 below the
    // lower bound 0 is undefined.
    cursor = n == 0 ? 0 : std::clamp(cursor, 0, n - 1);
}

// Follows the steps of set_page for the awards page. The awards are drawn from the tracker, so the
// row list stays empty.
void Menu::show_achievements() {
    leave_mods();
    Page const old_page = page;
    page = Page::awards;
    start_fade(old_page);
    reset_page_state();
    items.clear();
}

std::string Menu::page_name() const {
    int const p = static_cast<int>(page);
    if (p <= 0 || p >= kPageCount) return {};
    return kPageNames[static_cast<std::size_t>(p)];
}

// Example: modinfo has the value 17 and reads kParents[13], which is the mods page. Page::none
// tells back_out to use return_page or its own special cases.
Page Menu::parent_of(Page p) {
    int const i = static_cast<int>(p);
    if (i < 4 || i > 20) return Page::none;
    return kParents[i - 4];
}

bool Menu::is_row_page(Page p) { return p == Page::main; }

// The front page counts as a list page, so Up and Down move its cursor. The main page lays its
// rows side by side and uses Left and Right instead.
bool Menu::is_list_page(Page p) { return p != Page::none && p != Page::main && p != Page::awards; }

// Calls the row's value function, so the text is current at the time of the call. A row without
// one, or a cursor outside the rows, gives an empty string.
std::string Menu::selected_value() const {
    if (cursor < 0 || cursor >= static_cast<int>(items.size())) return {};
    Item const& item = items[static_cast<std::size_t>(cursor)];
    return item.value ? item.value() : std::string();
}

std::string Menu::selected_label() const {
    if (cursor < 0 || cursor >= static_cast<int>(items.size())) return {};
    return items[static_cast<std::size_t>(cursor)].label;
}

std::string Menu::selected_note() const {
    if (cursor < 0 || cursor >= static_cast<int>(items.size())) return {};
    return items[static_cast<std::size_t>(cursor)].note;
}

// A negative setting stands for the default, which menu_size_default supplies. The painters clamp
// the result to 0 to 2 themselves.
int Menu::zoom() const {
    if (page == Page::none || config == nullptr) return 0;
    return config->video_menu_size < 0 ? menu_size_default() : config->video_menu_size;
}

// Reads the targets of the last drawn frame. Scroll arrows and the intro target have negative rows
// and are left out. A row can occur twice: on the front page in portrait the chosen row has its
// box and the selector.
std::vector<std::pair<int, SDL_FRect>> Menu::drawn_rows() const {
    std::vector<std::pair<int, SDL_FRect>> rows;
    for (Hit const& hit : hits) {
        if (hit.row >= 0) rows.emplace_back(hit.row, hit.rect);
    }
    return rows;
}

// ---- Input ----

void Menu::move(int delta) {
    // Moving off a row drops its pending confirmation, even when there are no rows to move over.
    confirm_pending = false;
    int const n = static_cast<int>(items.size());
    if (n == 0) return;
    // Only the sign of delta counts, and 0 goes forward; the cursor goes to one selectable
    // neighbour for each call.
    int const step = delta >= 0 ? 1 : -1;
    int const start = std::clamp(cursor, 0, n - 1);
    int at = start;
    for (int i = 0; i < n; ++i) {
        // Adding n before the remainder keeps the index from going negative: with 5 rows, one step
        // back from row 0 gives (0 - 1 + 5) % 5 = 4. When each row is marked skip, the loop ends
        // after n steps on the row where it began.
        at = (at + step + n) % n;
        if (!items[static_cast<std::size_t>(at)].skip) break;
    }
    cursor = at;
    selection_time = 0;
}

// dir is 0 for Enter or a tap and -1 or +1 for Left and Right. On a row with a value Enter becomes
// +1, the same as Right, unless the row sets enter_zero or skip, in which case its callback gets
// 0. A row without a value reacts to 0 alone, so Left and Right cannot set off an action such as
// QUIT.
void Menu::activate(int dir) {
    if (cursor < 0 || cursor >= static_cast<int>(items.size())) return;
    Item const& item = items[static_cast<std::size_t>(cursor)];
    if (item.value) {
        if (dir == 0 && !item.enter_zero) dir = item.skip ? 0 : 1;
    } else if (dir != 0) {
        return;
    }
    if (!item.change) return;
    // The row may change the page, which destroys the rows and this function
    // object with them: run a copy.
    auto const change = item.change;
    change(dir);
}

// One step back from the open page. The front page closes before its hook runs, so the hook finds
// the menu closed and may open something without close undoing it. Pages with neither a case here
// nor a parent go to return_page.
void Menu::back_out() {
    switch (page) {
        case Page::front:
            close();
            if (hooks.front_closed) hooks.front_closed();
            return;
        case Page::music: set_page(music_back); return;
        case Page::main: close(); return;
        default: break;
    }
    Page const parent = parent_of(page);
    set_page(parent != Page::none ? parent : return_page);
}

// Starts editing *target in place. The menu keeps the bare pointers target and allowed, so both
// must stay valid until the edit ends; a copy of the text is kept for cancelling. A null target
// leaves no edit running, and a null allowed set accepts no characters.
void Menu::begin_edit(std::string* target, char const* allowed, std::size_t max_len,
                      std::function<void()> done) {
    edit_target = target;
    edit_backup = target != nullptr ? *target : std::string();
    edit_allowed = allowed != nullptr ? allowed : "";
    edit_max = max_len;
    edit_done = std::move(done);
}

// The text is changed directly while typing, so accepting has nothing left to store and just runs
// the done action. Cancelling writes the backup back and does not run it. edit_target is cleared
// before the callback, so that callback can begin a new edit.
void Menu::end_edit(bool keep) {
    if (edit_target == nullptr) return;
    std::string* const target = edit_target;
    edit_target = nullptr;
    if (keep) {
        if (edit_done) {
            auto const done = edit_done;
            done();
        }
    } else {
        *target = edit_backup;
    }
}

// Filters typed text into the edit. Capitals A to Z are lowered before the lookup, so the allowed
// set has to hold letters in lower case to accept them. The length limit counts bytes. While an
// edit runs the text counts as handled even if no character was accepted.
bool Menu::on_text(char const* text) {
    if (edit_target == nullptr || text == nullptr) return false;
    for (char const* p = text; *p != '\0'; ++p) {
        char ch = *p;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (std::strchr(edit_allowed, ch) != nullptr && edit_target->size() < edit_max)
            edit_target->push_back(ch);
    }
    return true;
}

// Edits with a few buttons. The operations are 0 accept, 1 cancel, 2 delete the last character, 3
// and 4 step the last character forward or back through the allowed set, and 5 append. on_key and
// on_pad both map to these numbers.
bool Menu::edit_key(int op) {
    if (edit_target == nullptr) return true;
    std::string& text = *edit_target;
    std::size_t const count = std::strlen(edit_allowed);
    switch (op) {
        case 0: end_edit(true); break;
        case 1: end_edit(false); break;
        case 2:
            if (!text.empty()) text.pop_back();
            break;
        case 3:
        case 4:
            if (text.empty()) {
                // Stepping in an empty text enters the first allowed character, so a user without
                // a keyboard can begin.
                if (count > 0 && edit_max > 0) text.push_back(edit_allowed[0]);
            } else if (count > 0) {
                // A last character that is not in the allowed set is treated as index 0, and the
                // step goes on from there.
                char const* found = std::strchr(edit_allowed, text.back());
                std::size_t const p =
                    found != nullptr ? static_cast<std::size_t>(found - edit_allowed) : 0;
                // Both directions wrap. With the set "abc", forward from c is (2 + 1) % 3 = 0,
                // which is a, and back from a is (0 + 3 - 1) % 3 = 2, which is c. Adding count
                // first avoids an unsigned value below zero.
                std::size_t const q = op == 3 ? (p + 1) % count : (p + count - 1) % count;
                text.back() = edit_allowed[q];
            }
            break;
        case 5:
            // The new character repeats the last one, so stepping goes on from a nearby place in
            // the set.
            if (count > 0 && text.size() < edit_max)
                text.push_back(text.empty() ? edit_allowed[0] : text.back());
            break;
        default: break;
    }
    return true;
}

// Links a capture name to its config string. A null result has a meaning for the input handlers:
// with a config set, the name is a game action, which goes into the input_keys or input_pads maps.
// The names here must match those that capture is given.
std::string* Menu::capture_target(std::string const& name) const {
    if (config == nullptr) return nullptr;
    if (name == "fast forward") return &config->input_fast_forward_key;
    if (name == "save state") return &config->input_save_state_key;
    if (name == "load state") return &config->input_load_state_key;
    if (name == "next slot") return &config->input_state_slot_key;
    if (name == "rewind") return &config->input_rewind_key;
    if (name == "start run") return &config->speedrun_start_key;
    if (name == "reset run") return &config->speedrun_reset_key;
    return nullptr;
}

// Stores a gamepad button or trigger name for the action in capture, in the map of the player
// whose page is open. Callers make sure that capture holds a game action. It is cleared after the
// map was written, because it is the key.
void Menu::bind_pad(std::string const& name) {
    if (config == nullptr) return;
    auto& map = keys_player == 0 ? config->input_pads : config->input_pads2;
    map[capture] = name;
    capture.clear();
    // A shell button bound to the same button would fire with the action.
    for (std::string* button :
         {&config->input_fast_forward_button, &config->input_rewind_button,
          &config->input_save_state_button, &config->input_load_state_button}) {
        if (*button == name) *button = "none";
    }
}

// Triggers matter to the menu for one purpose, binding a game action on a gamepad page. The result
// is true whenever the menu is open, even if nothing was bound, which reports the trigger as
// handled.
bool Menu::on_pad_trigger(char const* name) {
    if (page == Page::none) return false;
    if (!capture.empty() && capture_target(capture) == nullptr && keys_pad && config != nullptr &&
        name != nullptr && *name != '\0')
        bind_pad(name);
    return true;
}

// Handles one key and returns true while the menu is open. The order of the blocks is the
// priority: a running edit or capture takes the key first, so Escape there cancels just the edit
// or capture and does not leave the page.
bool Menu::on_key(unsigned key) {
    if (page == Page::none) return false;
    if (edit_target != nullptr) {
        // Up and Down step the last character, Right appends one and Left deletes, so the arrow
        // keys work like the directional pad in on_pad.
        switch (key) {
            case SDLK_RIGHT: edit_key(5); break;
            case SDLK_LEFT: edit_key(2); break;
            case SDLK_DOWN: edit_key(4); break;
            case SDLK_UP: edit_key(3); break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: edit_key(0); break;
            case SDLK_ESCAPE: edit_key(1); break;
            case SDLK_BACKSPACE: edit_key(2); break;
            default: break;
        }
        return true;
    }
    if (!capture.empty()) {
        if (key == SDLK_ESCAPE) {
            capture.clear();
            return true;
        }
        // The stored text is SDL's name of the scancode, the key's place on the keyboard. A key
        // without such a name is swallowed, and the capture goes on waiting.
        char const* name = SDL_GetScancodeName(SDL_GetScancodeFromKey(key, nullptr));
        if (name == nullptr || *name == '\0') return true;
        // Single-key settings are written straight into the config. A game action is written just
        // on a keyboard page; on a gamepad page the key is swallowed and the capture waits for a
        // button.
        if (std::string* target = capture_target(capture)) {
            *target = name;
            capture.clear();
        } else if (!keys_pad && config != nullptr) {
            (keys_player == 0 ? config->input_keys : config->input_keys2)[capture] = name;
            capture.clear();
        }
        return true;
    }
    bool const enter = key == SDLK_RETURN || key == SDLK_SPACE || key == SDLK_KP_ENTER;
    // Before the intro has been passed or skipped the front page has no usable rows. Enter, Space
    // or an arrow ends the intro and Escape backs out. This press does nothing more, so it cannot
    // also start the selected row.
    if (page == Page::front && !past_intro && !start_pressed) {
        if (enter || key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT) {
            start_pressed = true;
            if (hooks.end_intro) hooks.end_intro();
        } else if (key == SDLK_ESCAPE) {
            back_out();
        }
        return true;
    }
    if (key == SDLK_ESCAPE) {
        back_out();
    } else if (page == Page::main) {
        // The main page is a horizontal line, so Left and Right move the cursor there and do not
        // change a value.
        if (key == SDLK_LEFT) move(-1);
        if (key == SDLK_RIGHT) move(+1);
        if (enter) activate(0);
    } else if (page == Page::awards) {
        // The scroll position is stepped without a limit here; awards_page clamps it to the number
        // of rows on the next draw.
        if (key == SDLK_UP) --scroll;
        if (key == SDLK_DOWN) ++scroll;
        if (key == SDLK_LEFT) activate(-1);
        if (key == SDLK_RIGHT) activate(+1);
        if (enter) set_page(return_page);
    } else {
        if (key == SDLK_UP && is_list_page(page)) move(-1);
        if (key == SDLK_DOWN && is_list_page(page)) move(+1);
        if (key == SDLK_LEFT) activate(-1);
        if (key == SDLK_RIGHT) activate(+1);
        if (enter) activate(0);
    }
    return true;
}

// The gamepad's counterpart of on_key with the same priorities: edit, capture, menu button, intro,
// page. South accepts and East goes back.
bool Menu::on_pad(std::uint8_t button) {
    if (page == Page::none) return false;
    auto const b = static_cast<SDL_GamepadButton>(button);
    if (edit_target != nullptr) {
        switch (b) {
            case SDL_GAMEPAD_BUTTON_SOUTH: edit_key(0); break;
            case SDL_GAMEPAD_BUTTON_EAST: edit_key(1); break;
            case SDL_GAMEPAD_BUTTON_DPAD_UP: edit_key(3); break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: edit_key(4); break;
            case SDL_GAMEPAD_BUTTON_DPAD_LEFT: edit_key(2); break;
            case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: edit_key(5); break;
            default: break;
        }
        return true;
    }
    if (!capture.empty()) {
        // A setting that takes a keyboard key cannot be given a gamepad button, so East cancels
        // the capture and the other buttons are swallowed.
        if (capture_target(capture) != nullptr) {
            if (b == SDL_GAMEPAD_BUTTON_EAST) capture.clear();
        } else if (keys_pad && config != nullptr) {
            // For a game action any button with an SDL name is bound, East included, so a button
            // does not cancel this capture; Escape on the keyboard does.
            char const* name = SDL_GetGamepadStringForButton(b);
            if (name != nullptr && *name != '\0') bind_pad(name);
        }
        return true;
    }
    // The configured menu button works like East on the pages. It is tested after the capture so
    // that it can itself be bound to an action, and before the intro test so that it also backs
    // out there.
    if (config != nullptr &&
        b == SDL_GetGamepadButtonFromString(config->input_menu_button.c_str())) {
        back_out();
        return true;
    }
    bool const dpad = b == SDL_GAMEPAD_BUTTON_DPAD_UP || b == SDL_GAMEPAD_BUTTON_DPAD_DOWN ||
                      b == SDL_GAMEPAD_BUTTON_DPAD_LEFT || b == SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
    if (page == Page::front && !past_intro && !start_pressed) {
        if (b == SDL_GAMEPAD_BUTTON_SOUTH || dpad) {
            start_pressed = true;
            if (hooks.end_intro) hooks.end_intro();
        } else if (b == SDL_GAMEPAD_BUTTON_EAST) {
            back_out();
        }
        return true;
    }
    if (b == SDL_GAMEPAD_BUTTON_EAST) {
        back_out();
    } else if (page == Page::main) {
        if (b == SDL_GAMEPAD_BUTTON_SOUTH) activate(0);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_LEFT) move(-1);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_RIGHT) move(+1);
    } else if (page == Page::awards) {
        if (b == SDL_GAMEPAD_BUTTON_SOUTH) set_page(return_page);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_UP) --scroll;
        if (b == SDL_GAMEPAD_BUTTON_DPAD_DOWN) ++scroll;
    } else {
        if (b == SDL_GAMEPAD_BUTTON_SOUTH) activate(0);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_UP && is_list_page(page)) move(-1);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_DOWN && is_list_page(page)) move(+1);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_LEFT) activate(-1);
        if (b == SDL_GAMEPAD_BUTTON_DPAD_RIGHT) activate(+1);
    }
    return true;
}

// Acts at the start of a touch. A running edit is accepted first, since a touch may select another
// row. Then the first target holding the point decides: scroll arrows step, a target with an
// action runs it, and a row is selected by the first touch and activated by the next.
bool Menu::on_touch_down(float x, float y) {
    if (page == Page::none) return false;
    if (edit_target != nullptr) {
        edit_target = nullptr;
        if (edit_done) {
            auto const done = edit_done;
            done();
        }
    }
    touch_y = y;
    touch_travel = 0;
    // The first match wins, so where targets overlap the painters have to push the one on top
    // first.
    auto const found = std::find_if(hits.begin(), hits.end(),
                                    [x, y](Hit const& hit) { return contains(hit.rect, x, y); });
    if (found == hits.end()) return true;
    // A copy, so that the target and its action stay valid whatever the action does to hits.
    Hit const hit = *found;
    if (hit.row == -2 || hit.row == -3) {
        // Row -2 is the upward arrow and -3 the downward one. On the awards page they scroll;
        // elsewhere they move the cursor, and the view follows it.
        int const step = hit.row == -2 ? -1 : 1;
        if (page == Page::awards) {
            scroll += step;
        } else {
            move(step);
        }
    } else if (hit.action) {
        if (hit.row >= 0 && hit.row != cursor) {
            cursor = hit.row;
            selection_time = 0;
        }
        hit.action();
    } else if (hit.row >= 0) {
        if (hit.row != cursor) {
            cursor = hit.row;
            selection_time = 0;
        } else if (hit.prev_w > 0 && x >= hit.prev_x && x < hit.prev_x + hit.prev_w) {
            // The strip left of the value, with the previous arrow in it, counts as Left. The rest
            // of a selected row counts as Enter, which on a row with an adjustable value means the
            // next value.
            activate(-1);
        } else {
            activate(0);
        }
    }
    // Marks the touch as used. on_touch_up closes the awards page just for values below 1e8, so a
    // scroll arrow does not close it, and neither does the release of the very touch that opened
    // it from a menu row.
    touch_travel = 1e9f;
    return true;
}

// Leaves the awards page when the touch hit none of its targets, as on_touch_down then leaves
// touch_travel at 0.
bool Menu::on_touch_up() {
    if (page == Page::none) return false;
    if (page == Page::awards && touch_travel < 1e8f) set_page(return_page);
    return true;
}

// ---- Front, main and options pages ----

namespace {

// A row without a value function, which activate runs for Enter or a tap and not for Left or
// Right.
Menu::Item action_row(std::string label, std::function<void(int)> change) {
    Menu::Item item;
    item.label = std::move(label);
    item.change = std::move(change);
    return item;
}

}  // namespace

// Fills the title menu. The number of rows is not fixed, because the row for a new version appears
// when the hook returns a text; code that keeps a cursor across a rebuild has to look for the
// label, as front_changed does.
void Menu::build_front() {
    items.clear();
    auto opens = [this](Page p) { return [this, p](int) { set_page(p); }; };
    items.push_back(action_row("START GAME", [this](int) {
        // Closed before the game starts: a close after the hook would also shut any page that the
        // hook opened.
        close();
        if (hooks.start_game) hooks.start_game();
    }));
    std::string const version = hooks.newer_version ? hooks.newer_version() : std::string();
    if (!version.empty()) {
        items.push_back(action_row("NEW VERSION " + version, [this](int) {
            if (hooks.open_release_page) hooks.open_release_page();
        }));
    }
    items.push_back(action_row("TIME ATTACK", opens(Page::timeattack)));
    items.push_back(action_row("LEVEL SELECT", opens(Page::levelselect)));
    items.push_back(action_row("OPTIONS", opens(Page::options)));
    items.push_back(action_row("CONTROLS", opens(Page::controls)));
    items.push_back(action_row("MUSIC PLAYER", opens(Page::music)));
    items.push_back(action_row("AWARDS", opens(Page::awards)));
    items.push_back(action_row("NETPLAY", opens(Page::netplay)));
    items.push_back(action_row("QUIT", [this](int) {
        if (hooks.quit) hooks.quit();
    }));
}

void Menu::build_main() {
    items.clear();
    auto opens = [this](Page p) { return [this, p](int) { set_page(p); }; };
    items.push_back(action_row("RESUME", [this](int) { close(); }));
    items.push_back(action_row("STATES", opens(Page::states)));
    items.push_back(action_row("OPTIONS", opens(Page::options)));
    items.push_back(action_row("CONTROLS", opens(Page::controls)));
    items.push_back(action_row("AWARDS", opens(Page::awards)));
    items.push_back(action_row("NETPLAY", opens(Page::netplay)));
    items.push_back(action_row("BACK TO TITLE", [this](int) {
        // The same order as for START GAME: the menu closes first, so a front page opened by the
        // hook stays open.
        close();
        if (hooks.back_to_title) hooks.back_to_title();
    }));
    items.push_back(action_row("QUIT", [this](int) {
        if (hooks.quit) hooks.quit();
    }));
}

void Menu::build_options() {
    items.clear();
    auto opens = [this](Page p) { return [this, p](int) { set_page(p); }; };
    items.push_back(action_row("VIDEO", opens(Page::video)));
    items.push_back(action_row("SOUND", opens(Page::sound)));
    items.push_back(action_row("INPUT", opens(Page::input)));
    items.push_back(action_row("EXTRAS", opens(Page::extras)));
    items.push_back(action_row("GAMEPLAY", opens(Page::gameplay)));
    // Matches Escape here, as the options page has no parent and back_out falls back to
    // return_page too.
    items.push_back(action_row("BACK", [this](int) { set_page(return_page); }));
}

// Rebuilds the open front page and finds the selected row again by its label. When the version row
// appears, TIME ATTACK moves from index 1 to 2 and the cursor moves with it. A label that is gone
// puts the cursor on row 0.
void Menu::front_changed() {
    if (page != Page::front) return;
    std::string const label = selected_label();
    build_front();
    cursor = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].label == label) cursor = static_cast<int>(i);
    }
}

// Scales a fixed box of the title picture, 90 by 24 pixels at (115, 76), to the place where the
// picture is drawn; left is the number of extra picture columns before it. Example: a 320 x 224
// picture shown at 640 x 448 from the origin with left 0 has a scale of 2 and gives x 230, y 152,
// width 180 and height 48. The lower limit of 1 avoids a division by zero.
SDL_FRect Menu::push_start_box(SDL_FRect const& picture, int w, int h, int left) {
    float const sx = picture.w / static_cast<float>(std::max(w, 1));
    float const sy = picture.h / static_cast<float>(std::max(h, 1));
    float const l = static_cast<float>(std::max(left, 0));
    return {picture.x + (l + 115) * sx, picture.y + 76 * sy, 90 * sx, 24 * sy};
}

// ---- Drawing ----

void Menu::set_picture(SDL_FRect const& rect, int w, int h, int left) {
    picture = rect;
    picture_w = std::max(w, 1);
    picture_h = std::max(h, 1);
    picture_left = std::max(left, 0);
}

// Keeps the pointer and not the texture, so the texture must stay valid until another one, or null
// for no backdrop, is set.
void Menu::set_backdrop(SDL_Texture* texture, float w, float h, Color tint, Color accent_color) {
    backdrop = texture;
    backdrop_w = w;
    backdrop_h = h;
    backdrop_tint = tint;
    backdrop_accent = accent_color;
}

// Needs a texture and a config whose background setting is not exactly "Plain". Colours that
// depend on the backdrop go through this test, so they switch together.
bool Menu::backdrop_on() const {
    return backdrop != nullptr && config != nullptr && config->video_menu_background != "Plain";
}

Color Menu::accent() const { return backdrop_on() ? backdrop_accent : kMagenta; }

// Fills r in one of two ways. With a backdrop the picture covers all of r, holes included, and the
// tint with the given alpha goes over it outside the holes. Without one the plain colour is used
// with its own alpha, and the alpha argument has no effect.
void Menu::fill(ui::Ui& ui, SDL_FRect const& r, Color plain, std::uint8_t alpha,
                std::span<SDL_FRect const> holes) const {
    if (backdrop_on()) {
        ui.image_cover(backdrop, backdrop_w, backdrop_h, r, 255);
        ui.rect_except(r, holes, with_alpha(backdrop_tint, alpha));
    } else {
        ui.rect_except(r, holes, plain);
    }
}

// The rectangle of the game picture: the one given to set_picture, or else the largest 4:3 box in
// the window. For 1280 x 720 the full width would need 960 lines, so the height limits it to 960 x
// 720 at x 160.
SDL_FRect Menu::picture_rect(ui::Ui& ui) const {
    if (picture.w > 0 && picture.h > 0) return picture;
    float const W = ui.width;
    float const H = ui.height;
    float const A = W * 3 / 4;
    float w = W;
    float h = A;
    if (H < A) {
        h = H;
        w = 4 * H / 3;
    }
    float const x = (W - w) / 2;
    float y = (H - h) / 2;
    // In portrait the picture moves up and leaves room for rows below it: for 720 x 1280 the 720 x
    // 540 picture stands at y 38 and not at 370.
    if (W < H) y = std::min(std::round(0.03f * H), (H - h) / 2);
    return {x, y, w, h};
}

SDL_FRect Menu::title_box(ui::Ui& ui) const {
    if (picture.w > 0 && picture.h > 0)
        return push_start_box(picture, picture_w, picture_h, picture_left);
    SDL_FRect const r = picture_rect(ui);
    // The same box as in push_start_box, for a 320 x 224 picture without extra columns.
    return {r.x + r.w / 320 * 115, r.y + r.h / 224 * 76, r.w / 320 * 90, r.h / 224 * 24};
}

// Uses the portrait rule of picture_rect, so a title picture placed by this and the fallback
// rectangle agree on the 3 percent margin. It can move a picture up but not down.
float Menu::title_picture_y(float y, float w, float h) {
    if (w < h) return std::min(y, std::round(0.03f * h));
    return y;
}

// Draws the open page and rebuilds hits from nothing, so the targets match what is on the screen.
// The fade goes over the finished page. A closed menu returns at once and leaves the old targets,
// which the touch handlers ignore while it is closed.
void Menu::draw(ui::Ui& ui, achievements::Tracker& awards) {
    if (page == Page::none) return;
    hits.clear();
    // Advances once for each drawn frame, so the rings and the marker that read it move with the
    // frame rate. Moving the cursor sets it back to 0.
    selection_time += 0.08f;
    // A switch in the shared ui object, set for the length of this call and put back at the end,
    // so that drawing outside the menu does not take on the game font.
    ui.game_font_on = config != nullptr && config->video_menu_font_game;
    SDL_FRect const whole{0, 0, ui.width, ui.height};
    if (page == Page::front) {
        draw_front(ui);
    } else {
        // The awards page covers the dimming with its own fill, which takes
        // the dimming into its colour: one full-window blend instead of two.
        if (page != Page::awards) ui.rect(whole, kDim, 0);
        if (page == Page::main) {
            draw_row_page(ui, "Left/Right choose  Enter select  Esc close");
        } else if (page == Page::awards) {
            draw_achievements(ui, awards);
        } else if (page == Page::timeattack || page == Page::levelselect) {
            draw_showcase(ui);
        } else {
            draw_options(ui);
        }
    }
    if (fade_start != 0) {
        std::uint64_t const now = fade_now();
        float const span = fade_frames >= 0 ? kFadeFrames : kFadeMs;
        // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
        // clock stood before the start.
        float const t = now > fade_start ? static_cast<float>(now - fade_start) / span : 0.0f;
        if (t >= 1) {
            // Back to 0, the mark for no fade, so later frames skip this block.
            fade_start = 0;
        } else {
            auto const alpha = static_cast<std::uint8_t>(static_cast<int>((1 - t) * kFadeAlpha));
            ui.rect(whole, {10, 4, 22, alpha}, 0);
        }
    }
    ui.game_font_on = false;
}

// Lays the rows side by side in centred lines inside a band near the bottom. The first loop breaks
// the lines, the band's height follows from their number, and the second loop paints the rows and
// stores their targets.
void Menu::draw_row_page(ui::Ui& ui, char const* hint) {
    float const s = ui.scale;
    float const W = ui.width;
    float const H = ui.height;
    float const lh4 = ui.line_height(Font::Pixel);
    float const lh6 = ui.line_height(Font::PixelSmall);
    float const available = W - 64 * s;
    struct Line {
        std::vector<int> rows;
        float width = 0;
    };
    std::vector<Line> layout(1);
    std::vector<float> widths(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        float const w = ui.text_width(Font::Pixel, items[i].label);
        widths[i] = w;
        Line& line = layout.back();
        // The gap of 34 s applies from the second label of a line on. A label too wide for a line
        // still gets one, as an empty line takes it without a test, and text_fit limits it when it
        // is drawn.
        float const grown = line.rows.empty() ? w : line.width + 34 * s + w;
        if (!line.rows.empty() && grown > available) {
            layout.push_back({{static_cast<int>(i)}, w});
        } else {
            line.rows.push_back(static_cast<int>(i));
            line.width = grown;
        }
    }
    // P is the distance between lines and B the band's height. With s = 1, lh4 = 16, lh6 = 10 and
    // two lines, P is 38 and B is 38 + 42 + 14 + 10 + 16 = 120.
    float const P = 22 * s + lh4;
    float const B =
        static_cast<float>(layout.size() - 1) * P + (26 * s + lh4) + 14 * s + lh6 + 16 * s;
    float const Y = std::max(H - B - 24 * s, 0.0f);
    Color const acc = accent();
    fill(ui, {0, Y, W, B}, kBar, 205);
    ui.rect({0, Y, W, 3 * s}, acc, 0);
    ui.rect({0, Y + B - 3 * s, W, 3 * s}, acc, 0);
    for (std::size_t l = 0; l < layout.size(); ++l) {
        // The margin of at least 28 s leaves room for the marker, which stands 24 s left of the
        // label and swings by 2 s.
        float x = std::max((W - layout[l].width) / 2, 28 * s);
        float const y = Y + 26 * s + static_cast<float>(l) * P;
        for (int row : layout[l].rows) {
            Item const& item = items[static_cast<std::size_t>(row)];
            float const w = widths[static_cast<std::size_t>(row)];
            float const room = std::max(W - x - 8 * s, 0.0f);
            if (row == cursor) {
                (void)ui.text_fit(Font::Pixel, x, y, room, item.label, ui::theme::text, false);
                (void)ui.text(Font::Pixel, x - 24 * s + 2 * s * std::sin(3 * selection_time), y,
                              ">", acc);
                ui.rect({x, y + lh4 + 4 * s, w, 3 * s}, acc, 0);
            } else {
                (void)ui.text_fit(Font::Pixel, x, y, room, item.label, ui::theme::text_faint,
                                  false);
            }
            // A target runs from 24 s before its label to 10 s after it. As labels are 34 s apart,
            // the next target begins exactly where this one ends, so a line has no dead strip
            // between its rows.
            float const hx = std::max(x - 24 * s, 0.0f);
            Hit hit;
            hit.rect = {hx, y - 10 * s, std::min(W - hx, 34 * s + w), 20 * s + lh4};
            hit.row = row;
            hits.push_back(std::move(hit));
            x += w + 34 * s;
        }
    }
    float const hw = ui.text_width(Font::PixelSmall, hint);
    (void)ui.text_fit(Font::PixelSmall, std::max((W - hw) / 2, 8 * s), Y + B - 16 * s - lh6,
                      W - 16 * s, hint, backdrop_on() ? ui::theme::text_dim : ui::theme::text_faint,
                      false);
}

namespace {

// Pages without a case of their own, such as gameplay, speedrun and lobby, get the title OPTIONS.
// The title of a pack's page comes from list_title.
char const* title_of(Menu const& menu) {
    switch (menu.page) {
        case Page::video: return "VIDEO";
        case Page::sound: return "SOUND";
        case Page::input: return "INPUT";
        case Page::extras: return "EXTRAS";
        case Page::controls: return "CONTROLS";
        case Page::keys:
            if (menu.keys_player == 0) return menu.keys_pad ? "1P GAMEPAD" : "1P KEYBOARD";
            return menu.keys_pad ? "2P GAMEPAD" : "2P KEYBOARD";
        case Page::timeattack: return "TIME ATTACK";
        case Page::cheats: return "CHEATS";
        case Page::states: return "SAVE STATES";
        case Page::statekeys: return "STATES AND REWIND";
        case Page::mods: return "MODS";
        case Page::music: return "MUSIC PLAYER";
        case Page::netplay: return "NETPLAY";
        case Page::levelselect: return "LEVEL SELECT";
        default: return "OPTIONS";
    }
}

char const* list_hint(Page page) {
    switch (page) {
        case Page::keys:
        case Page::statekeys: return "Up/Down choose  Enter rebind  Esc back";
        case Page::mods: return "Up/Down choose  Left/Right on/off  Enter details";
        case Page::music: return "Up/Down choose  Enter play  Esc back";
        default: return "Up/Down choose  Left/Right change  Esc back";
    }
}

// One row's measurements, filled in passes: measure_options_width stores the value and the widths,
// measure_option_notes the note and the height, and fit_option_rows may shorten the note again.
// The value text is read once here, so the painted text is the one that was measured.
struct RowLayout {
    std::string value;
    bool has_value = false;
    float label_w = 0;
    float value_w = 0;
    std::vector<std::string> note;
    float note_width = 0;  // the width the note was wrapped to
    // The note stands to the right of the label rather than below it.
    bool beside = false;
    // The value has a line of its own under the label and the note, which adds a second base
    // height to the row.
    bool stacked = false;
    // What the note adds to the base height. A note beside the label adds just the part that is
    // taller than the label's line.
    float note_h = 0;
    float height = 0;
};

}  // namespace

// A pack's page is titled with the pack's name in capitals, or MOD when the list is missing or the
// index lies past its end.
std::string Menu::list_title() const {
    if (page == Page::modinfo) {
        std::vector<mod_packs::Pack> const* packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
        if (packs == nullptr || mod_index >= packs->size()) return "MOD";
        return upper((*packs)[mod_index].title());
    }
    return title_of(*this);
}

namespace {

// The list pages' painters share the page's layout in its own notation: s
// the UI scale, W and H the output; M the panel's margin, G the side gap, C
// the content limit; z the menu size 0..2; lh0, lh4, lh5 and lh6 the line
// heights of fonts 0 (Small), 4 (Pixel), 5 (PixelLarge) and 6 (PixelSmall);
// the content PW wide from PX; R a row's base height and N a note line's
// pitch. With the game font the notes are drawn at the small font's pixel
// scale note_cap and the hint at hint_cap; old_cap is the kit's own.
struct OptionsPage {
    Menu& menu;
    ui::Ui& ui;
    float s = 0, W = 0, H = 0, M = 0, G = 0, C = 0, lh0 = 0, lh4 = 0, lh5 = 0, lh6 = 0;
    int z = 0;
    std::string title{};
    bool game_font = false;
    std::int32_t old_cap = 0, note_cap = 0, hint_cap = 0;
    float PW = 0, PX = 0;
    // The music page's keyboard, keys_w wide, when it stands beside the panel.
    jukebox::Keys const* music_keys = nullptr;
    float keys_w = 0;
    float R = 0, N = 0;
    std::vector<RowLayout> rows{};
    // The hint's lines, hint_pitch apart, hint_h together.
    std::vector<std::string> hint_lines{};
    float hint_pitch = 0, hint_h = 0;
    // The information lines, info_pitch apart, text_w wide, beside the
    // pack's preview (preview_w x preview_h of a texture_w x texture_h
    // texture); info_h the block's height and title_h the title's.
    std::vector<std::string> info{};
    float info_pitch = 0;
    SDL_Texture* preview = nullptr;
    float preview_w = 0, preview_h = 0, texture_w = 0, texture_h = 0, text_w = 0;
    float title_h = 0, info_h = 0;
    // The height left for rows, and the rows first..last shown in it.
    float space = 0;
    // Both ends of the range are shown, so first 0 with last -1 is the empty range, which is also
    // the result for a page without rows.
    int n = 0, first = 0, last = -1;
    float content_top = 0;
};

// Starts the layout with the sizes that do not depend on the rows. It also lowers small_scale_cap
// in the shared ui object; paint_options_hint puts the old value back, so a page begun here has to
// be drawn to the end.
OptionsPage options_page(Menu& menu, ui::Ui& ui) {
    OptionsPage p{.menu = menu, .ui = ui};
    float const s = ui.scale;
    p.s = s;
    p.W = ui.width;
    p.H = ui.height;
    // 652 s is the width at which the full content fits with the wide margins: 560 + 2 * 34 + 24 =
    // 652. Narrower windows take the small margins, so at s = 1 and W = 480 the limit C is 480 -
    // 56 - 8 = 416.
    bool const wide = p.W >= 652 * s;
    p.M = wide ? 34 * s : 28 * s;
    p.G = wide ? 24 * s : 8 * s;
    p.C = std::min(560 * s, p.W - 2 * p.M - p.G);
    p.title = menu.list_title();
    p.z = std::clamp(menu.zoom(), 0, 2);
    p.lh0 = ui.line_height(Font::Small);
    p.lh4 = ui.line_height(Font::Pixel);
    p.lh5 = ui.line_height(Font::PixelLarge);
    p.game_font = ui.game_font_on && ui.font_texture != nullptr;
    p.old_cap = ui.small_scale_cap;
    if (p.game_font) {
        // Half of the label font's pixel scale, rounded up, but not above the small font's own: a
        // label scale of 3 gives 2, or 1 if the small font's scale is 1.
        p.note_cap = std::clamp((ui.pixel_scale[4] + 1) / 2, 1, std::max(ui.pixel_scale[6], 1));
        ui.small_scale_cap = p.note_cap;
    }
    // Read after the cap is set, so that the line height belongs to the size at which the notes
    // are drawn.
    p.lh6 = ui.line_height(Font::PixelSmall);
    return p;
}

// The content width PW from the widest row, the hint and the title, in
// steps of 40 s; the music page's keyboard stands to the right when there
// is room for it.
void measure_options_width(OptionsPage& p) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const W = p.W;
    float const M = p.M;
    // A page with information lines takes the full width C from the start, as its text is wrapped
    // to the panel; other pages begin at 300 s and grow with their rows.
    float pw = menu.lines.empty() ? 300 * s : p.C;
    p.rows.resize(menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        Menu::Item const& item = menu.items[i];
        RowLayout& row = p.rows[i];
        row.label_w = ui.text_width(Font::Pixel, item.label);
        row.has_value = static_cast<bool>(item.value);
        if (row.has_value) {
            row.value = item.value();
            row.value_w = ui.text_width(Font::Pixel, row.value);
        }
        float w = row.label_w;
        if (!item.note.empty()) w += 16 * s + ui.text_width(Font::PixelSmall, item.note);
        if (row.has_value) w += 60 * s + row.value_w;
        pw = std::max(pw, w);
    }
    pw = std::max(pw,
                  ui.text_width(Font::PixelSmall, "Up/Down choose  Left/Right change  Esc back"));
    pw = std::max(pw, ui.text_width(Font::PixelLarge, p.title) + (18 * s + p.lh5) * 0.9f + 40 * s);
    float const unit = 40 * s;
    // Rounds up to whole steps, so small changes of a value's text seldom change the panel's
    // width. With s = 1, 321 becomes 360 while 320 stays; the small subtraction keeps rounding
    // errors from lifting an exact multiple by a step.
    pw = std::ceil(pw / unit - 1e-4f) * unit;
    p.PW = std::max(std::min(pw, p.C), 0.0f);
    float const PW = p.PW;
    p.PX = (W - PW) / 2;
    // What is left for the keyboard beside the panel, less a gap of 24 s and 32 s at the edges.
    // With s = 1, W = 1280, M = 34 and PW = 560 that is 1280 - 628 - 24 - 32 = 596, limited to
    // 560.
    p.keys_w = std::min(560 * s, W - (2 * M + PW) - 24 * s - 32 * s);
    if (menu.page == Menu::Page::music && menu.hooks.music_keys) {
        p.music_keys = menu.hooks.music_keys();
        if (p.music_keys != nullptr && p.keys_w >= 300 * s) {
            // Centres the panel and the keyboard as one group. In the example above the group is
            // 1212 wide, so it begins at 34 and the content at 68.
            p.PX = (W - (2 * M + PW + 24 * s + p.keys_w)) / 2 + M;
        } else {
            // Under 300 s the keyboard is left out. The null pointer tells paint_options_panel so,
            // and the panel keeps its centred place.
            p.music_keys = nullptr;
        }
    }
}

// Each row's height: where its note stands (beside the label in at most two
// lines, or below it) and whether its value goes on a line of its own.
void measure_option_notes(OptionsPage& p) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const PW = p.PW;
    // With s = 1, lh4 = 16 and menu size 0 a plain row is 32 high; each step of the menu size adds
    // 4 s.
    p.R = 16 * s + p.lh4 + 4 * s * static_cast<float>(p.z);
    p.N = p.game_font ? ui.letter_height(Font::PixelSmall) + 3 * s : p.lh6 + 2 * s;
    float const R = p.R;
    // Wraps into out and accepts at most two lines. A failed try may leave its lines in out, so
    // the last branch below wraps again at its own width.
    auto fits_two = [&](std::string const& note, float width, std::vector<std::string>& out) {
        if (width < 40 * s) return false;
        out = wrap_lines(ui, Font::PixelSmall, note, width, " ");
        return out.size() <= 2;
    };
    for (std::size_t i = 0; i < p.menu.items.size(); ++i) {
        Menu::Item const& item = p.menu.items[i];
        RowLayout& row = p.rows[i];
        float const vpart = row.has_value ? row.value_w + 60 * s : 0;
        if (item.note.empty()) {
            row.stacked = row.has_value && row.label_w + row.value_w + 60 * s > PW;
        } else {
            std::vector<std::string> wrapped;
            // w1 is the room for the note with the value on the same line, w2 the room when the
            // value moves down. The choices are tried in that order, and the note goes below the
            // label when neither holds it in two lines.
            float const w1 = PW - row.label_w - 16 * s - vpart;
            float const w2 = PW - row.label_w - 16 * s;
            if (fits_two(item.note, w1, wrapped)) {
                row.beside = true;
                row.note_width = w1;
            } else if (row.has_value && fits_two(item.note, w2, wrapped)) {
                row.beside = true;
                row.stacked = true;
                row.note_width = w2;
            } else {
                row.note_width = PW - 16 * s;
                wrapped = wrap_lines(ui, Font::PixelSmall, item.note, row.note_width, " ");
                row.stacked = row.has_value && row.label_w + row.value_w + 60 * s > PW;
            }
            row.note = std::move(wrapped);
        }
        row.note_h = static_cast<float>(row.note.size()) * p.N;
        // With lh4 = 16 and N = 10, two lines beside the label need 20, so the row grows by 4; a
        // single line adds nothing.
        if (row.beside) row.note_h = std::max(row.note_h - p.lh4, 0.0f);
        row.height = R + row.note_h + (row.stacked ? R : 0);
    }
}

// The hint within PW - 60 s: with the game font at the largest pixel scale
// that fits, else wrapped.
void measure_options_hint(OptionsPage& p) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const PW = p.PW;
    std::string const hint = list_hint(p.menu.page);
    // The hint has a scale of its own. It begins at the small font's full scale and goes down
    // until it fits, so it can be larger than the notes. At scale 1 it may still be too wide, and
    // then it is wrapped.
    p.hint_cap = p.note_cap;
    if (p.game_font) {
        p.hint_cap = std::max(ui.pixel_scale[6], 1);
        ui.small_scale_cap = p.hint_cap;
        while (p.hint_cap > 1 && ui.text_width(Font::PixelSmall, hint) > PW - 60 * s) {
            --p.hint_cap;
            ui.small_scale_cap = p.hint_cap;
        }
    }
    p.hint_lines = {hint};
    // The 60 s kept free at the right hold the 48 s wide button for rows below, with a gap of 12
    // s.
    if (ui.text_width(Font::PixelSmall, hint) > PW - 60 * s)
        p.hint_lines = wrap_lines(ui, Font::PixelSmall, hint, PW - 60 * s, " ");
    p.hint_pitch = ui.letter_height(Font::PixelSmall) + 4 * s;
    p.hint_h = static_cast<float>(p.hint_lines.size()) * p.hint_pitch;
    // Back to the notes' scale, because the passes that follow measure and paint at that size.
    ui.small_scale_cap = p.game_font ? p.note_cap : p.old_cap;
}

// The information lines, at most a third of the output; the pack's preview
// stands at the right of the lines, which make room. Then the space left
// for the rows.
void measure_options_info(OptionsPage& p) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const H = p.H;
    float const PW = p.PW;
    p.info_pitch = p.lh0 + 4 * s;
    // A third of the window but no less than three lines, so a low window still shows some of the
    // text.
    float const info_limit = std::max(H / 3, 3 * p.info_pitch);
    if (menu.page == Menu::Page::modinfo && !menu.lines.empty() && menu.hooks.mod_preview &&
        menu.hooks.mod_packs) {
        std::vector<mod_packs::Pack> const* packs = menu.hooks.mod_packs();
        if (packs != nullptr && menu.mod_index < packs->size()) {
            float tw = 0;
            float th = 0;
            SDL_Texture* const texture = menu.hooks.mod_preview((*packs)[menu.mod_index], &tw, &th);
            if (texture != nullptr && tw > 0 && th > 0) {
                // The smallest of three factors wins: 40 percent of the content width, the block's
                // height limit, and 160 s of height. For a 320 x 200 texture with PW = 560, s = 1
                // and a limit of 240 they are 0.7, 1.2 and 0.8, so the preview is 224 x 140. A
                // factor above 1 enlarges a small picture.
                float const k = std::min({0.4f * PW / tw, info_limit / th, 160 * s / th});
                p.preview = texture;
                p.preview_w = tw * k;
                p.preview_h = th * k;
                p.texture_w = tw;
                p.texture_h = th;
            }
        }
    }
    p.text_w = p.preview != nullptr ? PW - p.preview_w - 14 * s : PW;
    for (std::string const& line : menu.lines) {
        for (std::string& part : wrap_lines(ui, Font::Small, line, p.text_w, " ")) {
            p.info.push_back(std::move(part));
        }
    }
    if (!p.info.empty()) {
        // At least one line is kept. A cut text ends in dots to show that it goes on.
        auto const keep = static_cast<std::size_t>(std::max(info_limit / p.info_pitch, 1.0f));
        if (p.info.size() > keep) {
            p.info.resize(keep);
            p.info.back() += " ...";
        }
    }
    p.title_h = p.lh5 + 22 * s;
    p.info_h =
        menu.lines.empty()
            ? 0
            : std::max(p.preview_h, static_cast<float>(p.info.size()) * p.info_pitch) + 12 * s;
    // The height left for rows once the fixed parts are taken off. These match the sum T in
    // paint_options_panel: if the rows use the whole space, T is H - 44 s and the panel stands 22
    // s from the top and the bottom. In a very low window the result can be negative, and
    // fit_option_rows still shows the cursor's row.
    p.space = H - 28 * s - 16 * s - 30 * s - p.title_h - p.info_h - 12 * s - p.hint_h;
}

// Sums from and to inclusive; a range with to below from gives 0.
float rows_height(OptionsPage const& p, int from, int to) {
    float h = 0;
    for (int i = from; i <= to; ++i) h += p.rows[static_cast<std::size_t>(i)].height;
    return h;
}

// Notes below their label are cut to what fits a row into the space; then
// the rows shown keep the cursor in view from the stored scroll position.
void fit_option_rows(OptionsPage& p) {
    Menu& menu = p.menu;
    float const space = p.space;
    for (RowLayout& row : p.rows) {
        if (row.beside || row.note.empty() || row.height <= space) continue;
        float const other = p.R + (row.stacked ? p.R : 0);
        // Example: with space 200, R 32, N 10 and no stacked value, (200 - 32) / 10 = 16.8 keeps
        // 16 lines and makes the row 192 high. One line stays even if it does not fit.
        auto const keep = static_cast<std::size_t>(std::max((space - other) / p.N, 1.0f));
        if (keep < row.note.size()) {
            row.note.resize(keep);
            row.note.back() += " ...";
            row.note_h = static_cast<float>(keep) * p.N;
            row.height = other + row.note_h;
        }
    }
    int const n = static_cast<int>(menu.items.size());
    p.n = n;
    p.first = 0;
    p.last = n - 1;
    // If the rows fit together they are all shown and the stored scroll position is left unused
    // and unchanged.
    if (n > 0 && rows_height(p, 0, n - 1) > space) {
        int const c = std::clamp(menu.cursor, 0, n - 1);
        // The view starts at the stored position but not past the cursor, then moves down until
        // the cursor's row fits, and then takes in rows below while there is room. With rows 30
        // high, space 100, scroll 0 and cursor 5 it shows rows 3 to 5; going back to row 4 keeps
        // that view, and row 2 shifts it to 2 to 4.
        p.first = std::clamp(menu.scroll, 0, c);
        while (p.first < c && rows_height(p, p.first, c) > space) ++p.first;
        p.last = c;
        while (p.last + 1 < n && rows_height(p, p.first, p.last + 1) <= space) ++p.last;
        // Kept for the next frame, so the view moves just when the cursor would leave it.
        menu.scroll = p.first;
    }
}

// The panel (T high, from top) with the keyboard beside it and the title;
// returns the top of the information block.
float paint_options_panel(OptionsPage& p) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const PX = p.PX;
    float const PW = p.PW;
    float const M = p.M;
    float const shown = p.n > 0 ? rows_height(p, p.first, p.last) : 0;
    float const T = 30 * s + p.info_h + p.title_h + shown + 12 * s + p.hint_h;
    // Centred, but at least 14 s from the top, so a panel that is too tall loses its lower end and
    // not its title.
    float const top = std::max((p.H - T) / 2, 14 * s);
    ui.panel({PX - M, top, PW + 2 * M, T}, kPanelFill, kMagenta, 4 * s, 3 * s);
    if (p.music_keys != nullptr)
        p.menu.draw_music_keys(ui, {PX + PW + M + 24 * s, top, p.keys_w, T}, *p.music_keys);
    // Stored for draw_options, which places the upward button from it, so the panel has to be
    // painted before that button.
    p.content_top = top + 16 * s;
    // Kept 2 s inside the window. While rows are hidden above, the heading gets 56 s less width,
    // which clears the 48 s wide button with a gap of 8 s.
    float const tx = std::max(PX - (18 * s + p.lh5) * 0.225f - 6 * s, 2 * s);
    (void)award_art::heading(ui, tx, p.content_top - 8 * s, Font::PixelLarge, p.title,
                             PX + PW - tx - (p.first > 0 ? 56 * s : 0));
    return p.content_top + p.title_h;
}

// The information lines with the preview at their right, from y.
void paint_options_info(OptionsPage const& p, float y) {
    for (std::size_t i = 0; i < p.info.size(); ++i) {
        (void)p.ui.text_fit(Font::Small, p.PX, y + static_cast<float>(i) * p.info_pitch, p.text_w,
                            p.info[i], ui::theme::text_dim, false);
    }
    if (p.preview != nullptr)
        p.ui.image_cover(p.preview, p.texture_w, p.texture_h,
                         {p.PX + p.PW - p.preview_w, y, p.preview_w, p.preview_h}, 255);
}

// A scroll button with its target, grown around it.
void paint_options_scroll_button(OptionsPage const& p, SDL_FRect const& r, bool up) {
    // Paints the button in r and stores a target grown by 4 s at the sides and 6 s above and
    // below: at s = 1 a 48 x 30 button takes touches in 56 x 42.
    float const s = p.s;
    float const b = std::max(std::round(3 * s), 2.0f);
    award_art::banner(p.ui, r, 0.3f * r.h, {10, 4, 22, 255}, kMagenta, b);
    award_art::arrowhead(p.ui, r.x + r.w / 2, r.y + r.h / 2, 0.3f * r.h, up, kGold, b / 2);
    Menu::Hit hit;
    hit.rect = {r.x - 4 * s, r.y - 6 * s, r.w + 8 * s, r.h + 12 * s};
    hit.row = up ? -2 : -3;
    p.menu.hits.push_back(std::move(hit));
}

// Row i from y: the ring of the selected row, the label, its note, the
// value with its arrows, and the row's target; returns the next row's top.
float paint_option_row(OptionsPage const& p, int i, float y) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const lh4 = p.lh4;
    float const PX = p.PX;
    float const PW = p.PW;
    float const N = p.N;
    Menu::Item const& item = menu.items[static_cast<std::size_t>(i)];
    RowLayout const& row = p.rows[static_cast<std::size_t>(i)];
    // The base height grows by 4 s for each menu size, and half of that goes above the text, so
    // the label stays centred in the row.
    float const text_y = y + 2 * s * static_cast<float>(p.z);
    bool const selected = i == menu.cursor;
    if (selected) {
        float const rr = 0.36f * lh4;
        award_art::ring(ui, PX - 10 * s - rr, text_y + lh4 / 2, rr, 0.12f * menu.selection_time);
    }
    Color const label_color = selected ? ui::theme::text : ui::theme::text_dim;
    Color const value_color = selected ? kMagenta : ui::theme::text_dim;
    // The width actually drawn, which can be less than measured if the label was shortened; a note
    // beside the label starts from it.
    float const drawn = ui.text_fit(Font::Pixel, PX, text_y, PW, item.label, label_color, false);
    if (!row.note.empty()) {
        float nx = PX + 16 * s;
        float ny = text_y + lh4 + 2 * s;
        if (row.beside) {
            nx = PX + drawn + 16 * s;
            // Centres the note's lines on the label's line. The 3 s taken off are the gap after
            // the last line; a note taller than the label starts level with it.
            ny = text_y +
                 std::max(0.0f, (lh4 - (static_cast<float>(row.note.size()) * N - 3 * s)) / 2);
        }
        for (std::size_t k = 0; k < row.note.size(); ++k) {
            (void)ui.text_fit(Font::PixelSmall, nx, ny + static_cast<float>(k) * N, row.note_width,
                              row.note[k], ui::theme::text_faint, false);
        }
    }
    Menu::Hit hit;
    // Reaches 24 s past the content on both sides to cover the ring and the arrows, and is as high
    // as the row, so the targets of neighbouring rows touch.
    hit.rect = {PX - 24 * s, y - 4 * s, PW + 48 * s, row.height};
    hit.row = i;
    if (row.has_value) {
        float vx = PX + PW - row.value_w;
        float vy = text_y;
        float vwidth = row.value_w;
        if (row.stacked) {
            vx = PX + 16 * s;
            vy = text_y + p.R + row.note_h;
            vwidth = ui.text_fit(Font::Pixel, vx, vy, PW - 46 * s, row.value, value_color, false);
        } else {
            vwidth = ui.text(Font::Pixel, vx, vy, row.value, value_color);
        }
        // Rows for which Enter passes 0, and rows the cursor skips, show no arrows and get no
        // strip for the previous value.
        if (!item.enter_zero && !item.skip) {
            if (selected) {
                (void)ui.text(Font::Pixel, vx - 22 * s, vy, "<", kMagenta);
                (void)ui.text(Font::Pixel, vx + vwidth + 10 * s, vy, ">", kMagenta);
            }
            // Set for unselected rows as well, but on_touch_down looks at the strip just when the
            // row is selected already.
            hit.prev_x = vx - 40 * s;
            hit.prev_w = 40 * s;
        }
    }
    menu.hits.push_back(std::move(hit));
    return y + row.height;
}

// The hint's lines below the rows, which end at y, at the hint's own scale.
void paint_options_hint(OptionsPage const& p, float y) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    ui.small_scale_cap = p.game_font ? p.hint_cap : p.old_cap;
    for (std::size_t i = 0; i < p.hint_lines.size(); ++i) {
        (void)ui.text_fit(Font::PixelSmall, p.PX, y + 8 * s + static_cast<float>(i) * p.hint_pitch,
                          p.PW - 60 * s, p.hint_lines[i], ui::theme::text_faint, false);
    }
    // Ends the change of the shared scale that options_page began.
    ui.small_scale_cap = p.old_cap;
}

}  // namespace

void Menu::draw_options(ui::Ui& ui) {
    // The local page hides Menu::page in this function. The order of the passes is fixed: the
    // notes need the width PW, the row space needs the hint's height, the choice of rows needs
    // that space, and the panel's background has to be painted before everything on it.
    OptionsPage page = options_page(*this, ui);
    measure_options_width(page);
    measure_option_notes(page);
    measure_options_hint(page);
    measure_options_info(page);
    fit_option_rows(page);
    float y = paint_options_panel(page);
    paint_options_info(page, y);
    y += page.info_h;
    float const s = page.s;
    // The column of both scroll buttons, flush with the right end of the content.
    float const button_x = page.PX + page.PW - 48 * s;
    // Pushed before the rows, so that its target wins where it overlaps the first row's.
    if (page.first > 0)
        paint_options_scroll_button(
            page, {button_x, page.content_top, 48 * s, std::min(30 * s, page.title_h - 10 * s)},
            true);
    for (int i = page.first; i <= page.last && page.n > 0; ++i) y = paint_option_row(page, i, y);
    // y now stands below the last row shown, so this button shares its height with the hint, whose
    // text ends 12 s before it.
    if (page.last < page.n - 1)
        paint_options_scroll_button(
            page, {button_x, y + 6 * s, 48 * s, std::max(22 * s, page.hint_h)}, false);
    paint_options_hint(page, y);
}

namespace {

// The index is fixed by use: 0 colours the labels, 1 the FM rows and 3 the PSG rows, while the PWM
// pads choose one of the four by their channel number.
constexpr Color kVoice[4] = {
    {255, 210, 40, 255},  // gold
    {236, 40, 40, 255},   // red
    {200, 60, 230, 255},  // violet
    {60, 220, 90, 255},   // green
};
constexpr Color kWhiteKey{214, 210, 228, 255};
constexpr Color kBlackKey{24, 18, 40, 255};
constexpr Color kMeterBack{30, 12, 58, 255};
// The white key of each semitone from C within its octave; -1 a black key.
constexpr int kWhiteOf[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
// The keyboards start at MIDI note 24 and span seven octaves.
constexpr int kLowestNote = 24;
// Seven octaves of 12 semitones. Together with kLowestNote this shows the notes 24 to 107.
constexpr int kKeyNotes = 84;

// `colour` mixed towards the white-key colour: 1 is `colour` itself.
Color towards_white(Color colour, float k) {
    // Linear in k: with a channel value of 40, a white-key value of 210 and k = 0.5 the result is
    // (40 - 210) * 0.5 + 210 = 125. The sum is done in float, so a negative difference does not
    // wrap.
    auto mix = [k](std::uint8_t c, std::uint8_t w) {
        return static_cast<std::uint8_t>(static_cast<int>((static_cast<float>(c) - w) * k + w));
    };
    return {mix(colour.r, kWhiteKey.r), mix(colour.g, kWhiteKey.g), mix(colour.b, kWhiteKey.b),
            255};
}

}  // namespace

// Draws nine keyboard rows, six FM voices and then three PSG voices, with a level meter each, and
// below them a band of 32 pads for PWM. The sizes follow from the row height r, which is made to
// fit the area that the list panel leaves.
void Menu::draw_music_keys(ui::Ui& ui, SDL_FRect const& area, jukebox::Keys const& keys) {
    float const s = ui.scale;
    float const lh4 = ui.line_height(Font::Pixel);
    float const label_w = ui.text_width(Font::Pixel, "PSG3") + 10 * s;
    float const P = 14 * s;
    float const band_h = 46 * s;
    float const meter_w = 10 * s;
    // Nine rows, the padding and the band must fit into the area, with rows of at most 36 s. For s
    // = 1 and a height of 400 a row is (400 - 28 - 46 - 10) / 9 = 35.1 and the panel 396 high,
    // centred in the area.
    float const r = std::min((area.h - 2 * P - band_h - 10 * s) / 9, 36 * s);
    float const panel_h = 9 * r + 2 * P + 6 * s + band_h;
    SDL_FRect const panel{area.x, area.y + (area.h - panel_h) / 2, area.w, panel_h};
    ui.panel(panel, kPanelFill, kMagenta, 4 * s, 3 * s);

    float const x0 = panel.x + P + label_w;
    float const keys_w = panel.w - 2 * P - label_w - meter_w - 8 * s;
    // Seven octaves have 7 * 7 = 49 white keys.
    float const k = keys_w / 49;
    for (int i = 0; i < 9; ++i) {
        bool const fm = i < 6;
        jukebox::Keys::Note const& voice = fm ? keys.fm[i] : keys.psg[i - 6];
        float const y = panel.y + P + static_cast<float>(i) * r;
        float const h = r - 4 * s;
        char label[8];
        // The voices are numbered from 1 in both groups, so row 6, the first PSG row, becomes
        // PSG1.
        std::snprintf(label, sizeof label, fm ? "FM%d" : "PSG%d", fm ? i + 1 : i - 5);
        (void)ui.text(Font::Pixel, panel.x + P, y + (h - lh4) / 2, label, kVoice[0]);

        int const n = voice.note - kLowestNote;
        // A note outside the seven octaves lights no key and leaves the meter empty. The test also
        // guards the table lookup below against a negative index.
        bool const lit = n >= 0 && n < kKeyNotes;
        Color const colour = fm ? kVoice[1] : kVoice[3];
        Color const pressed = towards_white(colour, 0.55f * voice.level + 0.45f);
        // Example: note 60 gives n = 36, octave 3 and semitone 0, so white key 21 lights. Note 61
        // is a black key, so this stays -1 and the loop over the black keys lights it.
        int const pressed_white = lit && kWhiteOf[n % 12] >= 0 ? n / 12 * 7 + kWhiteOf[n % 12] : -1;
        // The white keys come first because the black keys are painted over their upper part.
        for (int j = 0; j < 49; ++j) {
            ui.rect({x0 + static_cast<float>(j) * k, y, std::max(1.0f, k - s), h},
                    j == pressed_white ? pressed : kWhiteKey, 0);
        }
        for (int o = 0; o < 7; ++o) {
            for (int t = 0; t < 12; ++t) {
                // Semitone 0 is white and no two black keys follow each other, so the entry before
                // a black key exists and is a white key. The black key is 0.6 k wide and centred
                // on that white key's right edge.
                if (kWhiteOf[t] >= 0) continue;
                float const bx =
                    x0 + static_cast<float>(o * 7 + kWhiteOf[t - 1] + 1) * k - 0.3f * k;
                ui.rect({bx, y, 0.6f * k, 0.6f * h}, lit && o * 12 + t == n ? pressed : kBlackKey,
                        0);
            }
        }
        float const mx = x0 + keys_w + 8 * s;
        ui.rect({mx, y, meter_w, h}, kMeterBack, 0);
        if (lit) {
            // The level is limited to 0 to 1, so the bar stays inside the meter; it grows from the
            // bottom.
            float const fill = std::clamp(voice.level, 0.0f, 1.0f) * h;
            ui.rect({mx, y + h - fill, meter_w, fill}, colour, 0);
        }
    }

    float const band_top = panel.y + P + 9 * r + 6 * s;
    (void)ui.text(Font::Pixel, panel.x + P, band_top + (band_h - lh4) / 2, "PWM", kVoice[0]);
    // Sixteen columns and the half-column shift of the second row need 16.5 widths, so D is
    // limited by the width as well as by the band's height.
    float const D = std::min(0.6f * band_h, keys_w / 16.5f);
    float const E = 0.48f * D;
    for (int p = 0; p < 32; ++p) {
        int const q = p / 16;
        int const c = p % 16;
        // Two rows of 16, the second shifted by half a pad. Pad 17 is row 1, column 1, so its
        // centre lies at (1 + 0.5 + 0.5) * D = 2 D.
        float const x = x0 + (static_cast<float>(c) + 0.5f + 0.5f * static_cast<float>(q)) * D;
        float const y = band_top + (q == 0 ? 0.28f : 0.72f) * band_h;
        float const f = static_cast<float>(keys.flash[p]) / 255.0f;
        // A pad without a flash has the white-key colour. Even a faint flash begins at 0.3 of its
        // channel colour, so it can be seen. The mask keeps the index within the four colours.
        Color const fill =
            f > 0 ? towards_white(kVoice[keys.channel[p] & 3], 0.7f * f + 0.3f) : kWhiteKey;
        float const v = 0.24f * band_h;
        SDL_FPoint const hexagon[6] = {{x - E, y}, {x - E / 2, y - v}, {x + E / 2, y - v},
                                       {x + E, y}, {x + E / 2, y + v}, {x - E / 2, y + v}};
        ui.poly(hexagon, 6, fill);
    }
}

namespace {

// The front page's painters share the page's layout in its own notation: s
// the UI scale, W and H the output, lh4 and lh6 the line heights of fonts 4
// (Pixel) and 6 (PixelSmall), z the menu zoom 0..2, b the border width and F
// the footer's height.
struct FrontPage {
    Menu& menu;
    ui::Ui& ui;
    float s = 0, W = 0, H = 0, lh4 = 0, lh6 = 0, z = 0, b = 0, F = 0;
    std::string hint{};
    // The selector: n rows with m chosen; A the height above the footer;
    // its font with line height L, the label's width label_w; height t, end
    // caps u, ring radius r and room v, width E, centre (cx, cy), box sel.
    int n = 0, m = 0;
    Font font = Font::Pixel;
    float A = 0, L = 0, label_w = 0, t = 0, u = 0, r = 0, v = 0, E = 0, cx = 0, cy = 0;
    SDL_FRect sel{};
    // Rows hidden above or below the ones shown.
    bool hidden_above = false;
    bool hidden_below = false;

    // Needs m to be set to a valid row, which place_front_selector does before its first use.
    [[nodiscard]] std::string const& label() const {
        return menu.items[static_cast<std::size_t>(m)].label;
    }
};

// Starts the front page's layout with what holds both before and after the intro: sizes, footer
// height and hint. The selector's fields stay 0 until place_front_selector runs.
FrontPage front_page(Menu& menu, ui::Ui& ui) {
    FrontPage p{.menu = menu, .ui = ui};
    p.s = ui.scale;
    p.W = ui.width;
    p.H = ui.height;
    p.lh4 = ui.line_height(Font::Pixel);
    p.lh6 = ui.line_height(Font::PixelSmall);
    p.z = static_cast<float>(std::clamp(menu.zoom(), 0, 2));
    p.b = std::max(std::round(3 * p.s), 2.0f);
    p.F = 12 * p.s + p.lh6;
    bool const before = !menu.past_intro && !menu.start_pressed;
    p.hint = before ? "Enter skip intro  Esc close" : "Up/Down choose  Enter select  Esc close";
    // The hint loses its part about Escape when the footer would not fit into the window with 8 s
    // free on each side.
    if (24 * p.s + ui.text_width(Font::PixelSmall, p.hint) > p.W - 16 * p.s)
        p.hint = before ? "Enter skip intro" : "Up/Down choose  Enter select";
    return p;
}

void paint_front_footer(FrontPage const& p) {
    float const s = p.s;
    // Shrinks with the window; text_fit then gets the room inside the padding, which is held at 0
    // or more.
    float const fw = std::min(p.W - 16 * s, 24 * s + p.ui.text_width(Font::PixelSmall, p.hint));
    SDL_FRect const bar{(p.W - fw) / 2, p.H - 4 * s - p.F, fw, p.F};
    p.ui.rect(bar, {10, 4, 22, 170}, p.F / 2);
    (void)p.ui.text_fit(Font::PixelSmall, bar.x + 12 * s, bar.y + (p.F - p.lh6) / 2,
                        std::max(fw - 24 * s, 0.0f), p.hint, kFooterText, false);
}

// Where the selector stands: beside the title box, its font the large pixel
// face when the label and its decoration fit.
void place_front_selector(FrontPage& p) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    p.n = static_cast<int>(p.menu.items.size());
    // Needs at least one row, as clamping to an upper bound of -1 is undefined; draw_front returns
    // early without rows.
    p.m = std::clamp(p.menu.cursor, 0, p.n - 1);
    std::string const& label = p.label();
    p.A = std::max(p.H - p.F - 8 * s, 2 * p.lh4 + 4 * s);
    SDL_FRect const box = p.menu.title_box(ui);
    p.font = Font::Pixel;
    // Tries the large font first. The needed width is the same sum as in E below: the label, two
    // rings with their room, the end caps and 24 s. The height may exceed the title box by 35
    // percent at most. If neither font passes, the smaller one set before the loop stays, and the
    // label is shortened when it is painted.
    for (Font candidate : {Font::PixelLarge, Font::Pixel}) {
        float const L = ui.line_height(candidate);
        float const t = std::max(20 * s + L + 4 * s * p.z, box.h);
        float const need = (2 * std::min(0.75f * L, 0.3f * t) + 12 * s) * 2 + 0.32f * t +
                           ui.text_width(candidate, label) + 24 * s;
        if (p.W - 16 * s >= need && t <= 1.35f * box.h) {
            p.font = candidate;
            break;
        }
    }
    p.L = ui.line_height(p.font);
    p.label_w = ui.text_width(p.font, label);
    // The limit to A - 4 s lets the selector stand between the top margin and the footer, so both
    // bounds on cy below can hold at once. E is limited to W - 16 s for the same reason with cx.
    p.t = std::min(p.A - 4 * s, std::max(20 * s + p.L + 4 * s * p.z, box.h));
    p.u = 0.32f * p.t;
    p.r = std::min(0.75f * p.L, 0.3f * p.t);
    p.v = 2 * p.r + 12 * s;
    p.E = std::min(std::max(p.u + p.label_w + 2 * p.v + 24 * s, p.u + box.w), p.W - 16 * s);
    // Centred on the title box, or level with its top and reaching further down when the selector
    // is taller; then pushed back into the window if needed.
    p.cy = box.y + std::max(p.t, box.h) / 2;
    p.cy = std::max(std::min(p.cy, p.A - p.t / 2), 4 * s + p.t / 2);
    p.cx = box.x + box.w / 2;
    p.cx = std::max(std::min(p.cx, p.W - 8 * s - p.E / 2), 8 * s + p.E / 2);
    p.sel = {p.cx - p.E / 2, p.cy - p.t / 2, p.E, p.t};
}

// The row boxes: K a box's height, P a row's pitch. In portrait the rows
// stand in a window around the chosen one below the picture; otherwise the
// next three rows follow the selector, fading.
void paint_front_rows(FrontPage& p) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const lh4 = p.lh4;
    float const b = p.b;
    float const cx = p.cx;
    bool const portrait = p.W < p.H;
    float const K = 10 * s + lh4 + 2 * s * p.z;
    float const P = (portrait ? 12 * s : 16 * s) + lh4 + 4 * s * p.z;
    float const corner = 0.4f * K;
    float widest = 0;
    for (Menu::Item const& item : menu.items)
        widest = std::max(widest, ui.text_width(Font::Pixel, item.label));
    float const Wr = std::min(p.W - 16 * s, 36 * s + widest + 0.8f * K);
    float const label_room = std::max(Wr - 0.8f * K - 16 * s, 0.0f);
    // Paints one row's box and stores its target. The target is as high as the pitch P and centred
    // on the box, so touches between two boxes still reach a row.
    auto row_box = [&](int row, float y, bool selected, std::uint8_t alpha) {
        SDL_FRect const rect{cx - Wr / 2, y, Wr, K};
        Menu::Item const& item = menu.items[static_cast<std::size_t>(row)];
        Color text_color = with_alpha(kCardLabel, alpha);
        if (selected) {
            // The chosen row has no border in this first banner; it shows as a magenta rim around
            // the second one, drawn b further in.
            award_art::banner(ui, rect, corner, kMagenta, kMagenta, 0);
            award_art::banner(ui, {rect.x + b, rect.y + b, rect.w - 2 * b, rect.h - 2 * b}, corner,
                              kPanelFill, kPlate, b);
            text_color = ui::theme::text;
        } else {
            award_art::banner(ui, rect, corner, {10, 4, 22, alpha}, with_alpha(kCard, alpha), b);
        }
        std::string const shown = ui.shorten(Font::Pixel, item.label, label_room, false);
        float const w = ui.text_width(Font::Pixel, shown);
        (void)ui.text(Font::Pixel, cx - w / 2, y + (K - lh4) / 2, shown, text_color);
        Menu::Hit hit;
        hit.rect = {rect.x, y - (P - K) / 2, Wr, P};
        hit.row = row;
        menu.hits.push_back(std::move(hit));
    };
    int const n = p.n;
    int const m = p.m;
    float const rows_gap = 6 * s + 2 * s * p.z;
    if (portrait) {
        SDL_FRect const pic = menu.picture_rect(ui);
        float const start = std::max(p.sel.y + p.sel.h, pic.y + pic.h) + rows_gap;
        // At least one row is listed even without room for it, and no more than there are. Because
        // n is at least 1 here, the bounds are in order.
        int count = static_cast<int>(std::floor((p.A - start) / P));
        count = std::clamp(count, 1, n);
        // Keeps the chosen row in the middle and stops at both ends. With 9 rows and 5 shown, row
        // 4 gives 2 to 6, row 8 gives 4 to 8 and row 0 gives 0 to 4.
        int const first = std::max(0, std::min(m - (count - 1) / 2, n - count));
        for (int j = 0; j < count; ++j) {
            int const row = first + j;
            row_box(row, start + static_cast<float>(j) * P, row == m, 235);
        }
        // An arrow is needed when the chosen row is the first or last one listed and others lie
        // beyond it, as when there is room for a single row. Otherwise the neighbour itself is
        // listed and can be touched.
        p.hidden_above = m == first && m != 0;
        p.hidden_below = m == first + count - 1 && m != n - 1;
    } else {
        float const start = p.sel.y + p.sel.h + rows_gap;
        constexpr std::uint8_t kAlphas[3] = {235, 185, 135};
        // At most n - 1, so the wrapped list below does not show the chosen row a second time. The
        // count then shrinks until the rows end above the footer.
        int listed = std::min(3, n - 1);
        while (listed > 0 && start + static_cast<float>(listed) * P > p.A) --listed;
        for (int j = 0; j < listed; ++j) {
            // Wraps around the end: with 9 rows and row 8 chosen, rows 0, 1 and 2 follow.
            row_box((m + 1 + j) % n, start + static_cast<float>(j) * P, false, kAlphas[j]);
        }
        // The list shows rows after the chosen one, so the way back needs an arrow unless all the
        // others are listed. The way forward needs one just when no row fitted.
        p.hidden_above = m != 0 && listed < n - 1;
        p.hidden_below = listed == 0 && m != n - 1;
    }
}

// The selector with its rings, and the arrows to rows that are not shown:
// a the arrows' height, aw their width, at ax.
void paint_front_selector(FrontPage const& p) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const b = p.b;
    SDL_FRect const& sel = p.sel;
    // Lies 4 s under the selector's lower edge and is painted first, so the selector covers its
    // top.
    award_art::banner(ui, {sel.x + 10 * s, sel.y + sel.h - 4 * s, sel.w - 10 * s, 12 * s},
                      0.3f * p.u, {10, 4, 22, 255}, kMagenta, b);
    award_art::banner(ui, sel, p.u, {10, 4, 22, 255}, kPlate, b);
    std::string const shown =
        ui.shorten(p.font, p.label(), std::max(p.E - p.u - 24 * s, 0.0f), false);
    float const sw = ui.text_width(p.font, shown);
    (void)ui.text(p.font, p.cx - sw / 2, p.cy - p.L / 2, shown, ui::theme::text);
    // The arrows stand above and below the centre line, so each gets less than half of the
    // selector's height. In a tiny window this can fall to 0 or less, and then no arrow is made.
    float const a = std::min(p.lh4 + 12 * s, p.t / 2 - 3 * s);
    float const aw = 1.7f * a;
    float ax = sel.x + sel.w + 8 * s;
    // Without room to the right of the selector the arrows move inside its right end. They take
    // the place of the right ring, which is then left out if an arrow is shown.
    bool const inside = ax + aw > p.W;
    if (inside) ax = sel.x + sel.w - p.u / 2 - aw - 4 * s;
    // The rings are drawn when the label leaves room for both; the right one runs a quarter ahead
    // in its phase argument.
    if (p.E - p.u - 2 * p.v - 12 * s >= p.label_w) {
        award_art::ring(ui, sel.x + p.u / 2 + 6 * s + p.r, p.cy, p.r, 0.12f * menu.selection_time);
        if (!(inside && (p.hidden_above || p.hidden_below)))
            award_art::ring(ui, sel.x + sel.w - p.u / 2 - 6 * s - p.r, p.cy, p.r,
                            0.12f * menu.selection_time + 0.25f);
    }
    auto arrow = [&](SDL_FRect const& rect, bool up) {
        award_art::banner(ui, rect, 0.3f * rect.h, {10, 4, 22, 255}, kMagenta, b);
        award_art::arrowhead(ui, rect.x + rect.w / 2, rect.y + rect.h / 2, 0.3f * rect.h, up, kGold,
                             b / 2);
        Menu::Hit hit;
        hit.rect = {rect.x - 2 * s, rect.y - 2 * s, rect.w + 4 * s, rect.h + 4 * s};
        hit.row = up ? -2 : -3;
        menu.hits.push_back(std::move(hit));
    };
    if (a > 0) {
        if (p.hidden_above) arrow({ax, p.cy - a - s, aw, a}, true);
        if (p.hidden_below) arrow({ax, p.cy + s, aw, a}, false);
    }
    // Pushed last, because arrows inside the selector overlap it and the first match wins. The
    // selector carries the cursor's row, so a touch on it activates that row at once.
    Menu::Hit whole;
    whole.rect = sel;
    whole.row = p.m;
    menu.hits.push_back(std::move(whole));
}

}  // namespace

void Menu::draw_front(ui::Ui& ui) {
    // The painters index the rows by the cursor, which needs at least one.
    if (items.empty()) return;
    FrontPage page = front_page(*this, ui);
    if (!past_intro && !start_pressed) {
        // Before the title: a click anywhere ends the intro.
        Hit hit;
        // Covers the window with row -1, so on_touch_down runs the action without moving the
        // cursor, and the rows are neither drawn nor given targets yet.
        hit.rect = {0, 0, ui.width, ui.height};
        hit.row = -1;
        hit.action = [this] {
            start_pressed = true;
            if (hooks.end_intro) hooks.end_intro();
        };
        hits.push_back(std::move(hit));
        paint_front_footer(page);
        return;
    }
    // The rows hang below the selector's box and decide which arrows are needed, so placing comes
    // first and the selector is painted after the rows.
    place_front_selector(page);
    paint_front_rows(page);
    paint_front_selector(page);
    paint_front_footer(page);
}

// Adds progress such as " (3 of 10)" to the description of a locked award that has a count and
// some progress. Unlocked awards and those without progress keep the plain text. The number comes
// from Tracker::seen and not from award.seen directly.
std::string award_description(achievements::Achievement const& award) {
    std::string text = award.description;
    if (!award.unlocked && award.count > 0 && award.seen != 0) {
        text += " (" + std::to_string(achievements::Tracker::seen(award)) + " of " +
                std::to_string(award.count) + ")";
    }
    return text;
}

namespace {

constexpr Color kAwardOutline{10, 4, 22, 255};

// The awards page's painters share the page's layout in its own notation: s
// the UI scale, W and H the output; the panel P wide from X, T the top
// margin; lh5, lh6 and G the line heights of fonts 5, 6 and 4; the heading at
// hx with its plate; the counts Wt wide at Rx beside an emblem of radius a
// (beside the plate, or on their own line at line_y); the points bar at Y, J
// high with border b; the grid from gY in C columns cw wide, L apart, cards N
// high with slant U, R rows of which V show from `scroll` up to last_row; the
// footer F high.
struct AwardsPage {
    Menu& menu;
    ui::Ui& ui;
    achievements::Tracker& tracker;
    float s = 0, W = 0, H = 0, P = 0, X = 0, T = 0, lh5 = 0, lh6 = 0, hx = 0, G = 0, Wt = 0, Rx = 0,
          a = 0, line_y = 0, Y = 0, b = 0, J = 0, gY = 0, F = 0, L = 0, N = 0, cw = 0, U = 0;
    SDL_FRect plate{};
    bool beside = false;
    int C = 1, count = 0, R = 0, V = 0, last_row = 0;
    char counts[64] = {};
    char points[64] = {};
    // The descriptions of the awards shown, from the first shown on.
    std::vector<std::string> descriptions{};

    [[nodiscard]] std::vector<achievements::Achievement> const& awards() const {
        return tracker.achievements;
    }
    // The awards shown: from first() up to end().
    [[nodiscard]] int first() const { return menu.scroll * C; }
    // The last row may be partly filled: with two columns, 7 awards and last_row 4 the product is
    // 8 and the count limits it to 7.
    [[nodiscard]] int end() const { return std::min(last_row * C, count); }
};

// Measures the page; stores the clamped scroll position, the visible rows
// and their pitch in the menu for the input code.
AwardsPage awards_page(Menu& menu, ui::Ui& ui, achievements::Tracker& tracker) {
    AwardsPage p{.menu = menu, .ui = ui, .tracker = tracker};
    float const s = ui.scale;
    p.s = s;
    p.W = ui.width;
    p.H = ui.height;
    float const W = p.W;
    float const H = p.H;
    p.P = std::min(1180 * s, W - 28 * s);
    p.X = (W - p.P) / 2;
    p.T = std::max(0.03f * H, 12 * s);
    float const P = p.P;
    float const X = p.X;
    float const T = p.T;

    std::vector<achievements::Achievement> const& awards = tracker.achievements;
    // The counts are formatted before the layout because their width decides whether they fit
    // beside the heading.
    std::snprintf(p.counts, sizeof p.counts, "%zu OF %zu", tracker.unlocked_count(), awards.size());
    std::snprintf(p.points, sizeof p.points, "%d OF %d PTS", tracker.points_earned(),
                  tracker.points_total());
    p.lh5 = ui.line_height(Font::PixelLarge);
    p.hx = X - 0.225f * (18 * s + p.lh5);
    p.plate = award_art::heading_rect(ui, p.hx, T, Font::PixelLarge, "AWARDS", P);
    p.G = ui.line_height(Font::Pixel);
    float const G = p.G;
    p.Wt = std::max(ui.text_width(Font::Pixel, p.counts), ui.text_width(Font::Pixel, p.points));
    p.Rx = X + P - p.Wt;
    p.a = 0.95f * G;
    // True when the counts and an emblem of radius a, with its gap, fit to the right of the
    // heading's plate. Otherwise they get a line below it, and the bar and the grid move down by
    // that line.
    p.beside = p.Rx - 2 * p.a - 12 * s > p.plate.x + p.plate.w;
    p.line_y = T + 14 * s + p.plate.h;
    p.Y = p.beside ? T + p.plate.h + 14 * s : p.line_y + G + 8 * s;
    p.b = std::max(std::round(3 * s), 2.0f);
    p.J = std::max(6.0f, 12 * s);

    // The grid of cards.
    p.gY = p.Y + p.J + 12 * s;
    p.lh6 = ui.line_height(Font::PixelSmall);
    p.F = 18 * s + p.lh6;
    // Two columns from 1120 s on. At the greatest width of 1180 s with s = 1, each card is (1180 -
    // 10) / 2 = 585 wide.
    p.C = P >= 1120 * s ? 2 : 1;
    p.L = 10 * s;
    float const L = p.L;
    p.N = ui.line_height(Font::Body) + G + 2 * L + 4 * s;
    menu.award_pitch = p.N + L;
    p.cw = (P - static_cast<float>(p.C - 1) * L) / static_cast<float>(p.C);
    p.count = static_cast<int>(awards.size());
    // Rounded up: 7 awards in two columns need (7 + 1) / 2 = 4 rows.
    p.R = (p.count + p.C - 1) / p.C;
    // The added L makes up for the last row, which needs no gap after it. With H = 720, F = 30, gY
    // = 100, N = 70 and L = 10 this is 600 / 80 = 7.5, so 7 rows show. One row shows even if it
    // does not fit.
    menu.award_rows = std::max(1, static_cast<int>((H - p.F - p.gY + L) / (p.N + L)));
    p.V = menu.award_rows;
    // Here the unchecked steps of the input handlers are brought into range. If all rows fit, the
    // position is 0, which also avoids clamping with a negative upper bound.
    menu.scroll = p.R > p.V ? std::clamp(menu.scroll, 0, p.R - p.V) : 0;
    p.U = 12 * s;
    p.last_row = std::min(menu.scroll + p.V, p.R);
    return p;
}

// The page's darker fill over the menu's dimming, as one fill: the dimming
// {10, 4, 22, 150} under {15, 17, 26, 200} composes to this. It leaves out
// the inside of each card, a pixel within its opaque banner, where it would
// be covered at once; nothing translucent is drawn in between, as the band
// and the heading end above the cards. Then the band behind the heading.
void paint_awards_fill(AwardsPage const& p) {
    float const s = p.s;
    float const X = p.X;
    float const L = p.L;
    float const N = p.N;
    float const U = p.U;
    float const band_h = 80 * s + p.T;
    std::vector<SDL_FRect> holes;
    for (int i = p.first(); i < p.end(); ++i) {
        int const row = i / p.C - p.menu.scroll;
        // Inset by the slant U as well as a pixel, as the card's ends are not filled out to its
        // corners.
        float const x = X + static_cast<float>(i % p.C) * (L + p.cw) + U + 1;
        // A hole does not reach up into the heading's band, which is translucent and needs the
        // fill beneath it.
        float const y = std::max(p.gY + static_cast<float>(row) * (N + L) + 1, band_h + 1);
        float const bottom = p.gY + static_cast<float>(row) * (N + L) + N - 1;
        // A card too low to leave an inside adds no hole, so no rectangle with a negative height
        // gets into the list.
        if (bottom > y) holes.push_back({x, y, p.cw - 2 * U - 2, bottom - y});
    }
    p.menu.fill(p.ui, {0, 0, p.W, p.H}, {14, 15, 25, 232}, 210, holes);
    p.ui.rect({0, 0, p.W, band_h}, {88, 36, 150, 70}, 0);
}

// The heading with the counts beside it, or the counts on a line below it.
void paint_awards_heading(AwardsPage const& p) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const T = p.T;
    float const G = p.G;
    (void)award_art::heading(ui, p.hx, T, Font::PixelLarge, "AWARDS", p.P);
    if (p.beside) {
        award_art::emblem(ui, p.Rx - p.a - 12 * s, T + p.plate.h / 2, p.a, "ring", true,
                          0.12f * p.menu.selection_time, 0);
        // Centres the two lines of counts, 4 s apart, on the heading's plate.
        float const M = T + (p.plate.h - 2 * G - 4 * s) / 2;
        (void)ui.text(Font::Pixel, p.Rx, M, p.counts, ui::theme::text);
        (void)ui.text(Font::Pixel, p.Rx, M + G + 4 * s, p.points, ui::theme::text);
    } else {
        (void)ui.text_fit(Font::Pixel, p.X, p.line_y, p.P, std::string(p.counts) + "  " + p.points,
                          ui::theme::text, false);
    }
}

// The points bar: the part earned in gold, never thinner than it is high.
void paint_awards_bar(AwardsPage const& p) {
    ui::Ui& ui = p.ui;
    float const b = p.b;
    float const J = p.J;
    int const total = p.tracker.points_total();
    // Without points to earn the share is 0, which avoids a division by zero and leaves the bar
    // empty.
    float const f = total < 1
                        ? 0.0f
                        : static_cast<float>(p.tracker.points_earned()) / static_cast<float>(total);
    ui.rect({p.X, p.Y, p.P, J}, kAwardOutline, J / 2);
    SDL_FRect const inner{p.X + b, p.Y + b, p.P - 2 * b, J - 2 * b};
    ui.rect(inner, award_art::color::locked_dark, inner.h / 2);
    if (f > 0) {
        // A share of 1 percent in an inner bar of 400 x 10 would be 4 wide; it is drawn 10 wide,
        // so its round ends keep their shape.
        SDL_FRect const part{inner.x, inner.y, std::max(inner.w * f, inner.h), inner.h};
        ui.rect(part, award_art::color::gold_dark, part.h / 2);
        ui.rect({part.x, part.y, part.w, 0.55f * part.h}, award_art::color::gold, 0.27f * part.h);
    }
}

// One award's card at (x, y): banner, medal, points and title, description.
void paint_award_card(AwardsPage const& p, achievements::Achievement const& award, float x, float y,
                      std::string const& description) {
    namespace art = award_art;
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const G = p.G;
    float const L = p.L;
    float const N = p.N;
    float const U = p.U;
    float const cw = p.cw;
    bool const on = award.unlocked;
    art::banner(ui, {x, y, cw, N}, U, on ? Color{30, 12, 58, 255} : Color{20, 16, 34, 255},
                kAwardOutline, p.b);
    if (on) {
        art::banner(ui, {x + U, y + p.b, cw - 2 * U, std::max(3 * s, 2.0f)}, 0, art::color::magenta,
                    art::color::magenta, 0);
    }
    float const m = N / 2 - 4 * s;
    // A hash of the title, so an award's emblem gets the same seed on each draw and whatever its
    // place in the list. The unsigned product wraps by definition when it overflows.
    std::uint32_t seed = 0;
    for (char c : award.title) seed = seed * 31u + static_cast<unsigned char>(c);
    // The argument that animates other emblems is 0 here. Cards are kept in a layer whose key does
    // not hold selection_time, so a moving emblem would stand still until the layer is drawn
    // again.
    art::emblem(ui, x + U / 2 + L + m, y + N / 2, m, award.icon, on, 0, seed);
    std::string const worth = std::to_string(award.points);
    // The points are aligned to the right, and the title gets what is left between the medal and
    // the small emblem, though at least 40 s.
    float const px = x + cw - U / 2 - L - ui.text_width(Font::Pixel, worth);
    art::emblem(ui, px - 0.4f * G - 6 * s, y + L + G / 2, 0.4f * G, "ring", on, 0, 0);
    (void)ui.text(Font::Pixel, px, y + L, worth, on ? ui::theme::text : ui::theme::text_dim);
    float const tx = x + U / 2 + L + 2 * m + 10 * s;
    float const title_w = std::max(px - 0.8f * G - 14 * s - tx, 40 * s);
    if (on) {
        (void)ui.text_fit(Font::Pixel, tx, y + L, title_w, award.title, ui::theme::text, false);
    } else {
        // A locked title keeps its exact colour in the game's font too.
        ui.game_font_tint = true;
        (void)ui.text_fit(Font::Pixel, tx, y + L, title_w, award.title, {150, 140, 175, 255},
                          false);
        // Switched off at once, since the flag belongs to the shared ui object and would affect
        // the texts drawn next.
        ui.game_font_tint = false;
    }
    (void)ui.text_fit(Font::Body, tx, y + L + G + 4 * s, x + cw - U - L - tx, description,
                      on ? art::color::text : art::color::text_dim, false);
}

void paint_award_cards(AwardsPage const& p) {
    int const scroll = p.menu.scroll;
    for (int k = scroll; k < p.last_row; ++k) {
        float const y = p.gY + static_cast<float>(k - scroll) * (p.N + p.L);
        for (int column = 0; column < p.C; ++column) {
            int const i = k * p.C + column;
            // The last row can have fewer awards than columns.
            if (i >= p.count) break;
            float const x = p.X + static_cast<float>(column) * (p.L + p.cw);
            paint_award_card(p, p.awards()[static_cast<std::size_t>(i)], x, y,
                             p.descriptions[static_cast<std::size_t>(i - p.first())]);
        }
    }
}

// The cards change only with the awards, the scroll position and the
// layout, so they are drawn once into the kit's layer and copied from there
// while nothing they show changes.
void paint_award_grid(AwardsPage const& p) {
    // Without awards there is nothing to show, and the grid's height below would come out as -L.
    if (p.descriptions.empty()) return;
    std::string key = "awards";
    // Appends the raw bytes of a number to the key. The key is compared as bytes and not read
    // back, so it needs no separators between values of fixed size.
    auto put = [&key](auto value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        key.append(bytes, sizeof value);
    };
    // Whatever changes the look of a card must be in the key, or an old picture stays on the
    // screen. The UI scale has no entry of its own because L is 10 s.
    for (float const v : {p.X, p.gY, p.cw, p.N, p.L, p.U, p.b, p.G}) put(v);
    put(p.C);
    put(p.menu.scroll);
    put(p.last_row);
    for (int i = p.first(); i < p.end(); ++i) {
        achievements::Achievement const& award = p.awards()[static_cast<std::size_t>(i)];
        std::string const& description = p.descriptions[static_cast<std::size_t>(i - p.first())];
        put(award.points);
        put(award.unlocked);
        for (std::string const* text : {&award.title, &award.icon, &description}) {
            // The length goes before the text, so that "ab" followed by "c" differs from "a"
            // followed by "bc".
            put(text->size());
            key += *text;
        }
    }
    float const rows = static_cast<float>(p.last_row - p.menu.scroll);
    // The gap after the last row is left out: three rows with N = 70 and L = 10 cover 230.
    SDL_FRect const grid{p.X, p.gY, p.P, rows * (p.N + p.L) - p.L};
    // Draw paints the cards into the layer, which has to be ended before it is shown; Show copies
    // the stored picture; Direct paints the cards straight to the output without a layer.
    switch (p.ui.begin_layer(key)) {
        case ui::Ui::LayerUse::Draw:
            paint_award_cards(p);
            p.ui.end_layer();
            p.ui.show_layer(grid);
            break;
        case ui::Ui::LayerUse::Show: p.ui.show_layer(grid); break;
        case ui::Ui::LayerUse::Direct: paint_award_cards(p); break;
    }
}

// The scroll buttons while not every row shows (Q their height, Rw their
// width), and the hint beside them.
void paint_awards_footer(AwardsPage const& p) {
    namespace art = award_art;
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const b = p.b;
    float footer_w = p.P;
    // If each row is visible there are no buttons, and the hint may use the whole width.
    if (p.R > p.V) {
        float const Q = std::min(12 * s + p.G, p.F - 4 * s);
        float const Rw = 64 * s;
        float const by = p.H - Q - 3 * s;
        // A button that cannot scroll further is drawn in the locked colours and gets no target.
        // An active one takes touches from 14 s above it and 6 s beside it.
        auto button = [&](float bx, bool up, bool active, int row) {
            SDL_FRect const r{bx, by, Rw, Q};
            art::banner(ui, r, 0.3f * Q, active ? art::color::magenta : art::color::locked_dark,
                        kAwardOutline, b);
            art::arrowhead(ui, bx + Rw / 2, by + Q / 2, 0.3f * Q, up,
                           active ? art::color::gold : art::color::locked, b);
            if (active) {
                Menu::Hit hit;
                hit.rect = {bx - 6 * s, by - 14 * s, Rw + 12 * s, Q + 14 * s};
                hit.row = row;
                p.menu.hits.push_back(hit);
            }
        };
        button(p.X + p.P - Rw, false, p.menu.scroll + p.V < p.R, -3);
        button(p.X + p.P - 2 * Rw - 8 * s, true, p.menu.scroll > 0, -2);
        // Ends the hint 8 s before the left button, which begins 2 * Rw + 8 s from the right end
        // of the panel.
        footer_w = p.P - 16 * s - 2 * Rw;
    }
    (void)ui.text_fit(Font::PixelSmall, p.X, p.H - p.lh6 - 10 * s, footer_w,
                      "Up/Down scroll  Enter or Esc back",
                      p.menu.backdrop_on() ? ui::theme::text_dim : ui::theme::text_faint, false);
}

}  // namespace

// Measures first, because awards_page also settles the scroll position that first() and end() use.
// The descriptions must be filled for exactly that range before the grid is painted, as the cards
// look them up by their distance from first().
void Menu::draw_achievements(ui::Ui& ui, achievements::Tracker& tracker) {
    AwardsPage page = awards_page(*this, ui, tracker);
    paint_awards_fill(page);
    paint_awards_heading(page);
    paint_awards_bar(page);
    for (int i = page.first(); i < page.end(); ++i)
        page.descriptions.push_back(award_description(page.awards()[static_cast<std::size_t>(i)]));
    paint_award_grid(page);
    paint_awards_footer(page);
}

}  // namespace quarvel
