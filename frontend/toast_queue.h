#pragma once
// Short on-screen notices: a queue advanced once per drawn frame, award
// notices folded when many unlock at once, and their slanted cards. Times are
// SDL_GetTicks milliseconds. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

namespace quarvel::ui {
struct Ui;
}

namespace quarvel::toast_queue {

inline constexpr std::uint64_t kNoticeMs = 2500;
inline constexpr std::uint64_t kAwardMs = 5000;

struct Toast {
    std::string title;
    std::string body;              // may be empty
    std::uint64_t expires_at = 0;  // waiting: creation + lifetime; showing: when it goes
    std::string kind;              // the heading, and the key `notice` replaces by
    std::int32_t points = 0;       // above 0: an award notice
    std::string icon;              // emblem of an award notice
    std::uint64_t started_at = 0;  // 0 while waiting
    std::uint64_t seen_at = 0;     // 0 until the queue first sees it
    std::uint64_t duration = 0;    // showing time, fixed at first sight
    std::int32_t merged = 0;       // a folded award card: the awards it stands for
};

// Removes every notice of the kind, then queues one lasting 2,500 ms from now.
void notice(std::vector<Toast>& queue, std::string const& kind, std::string const& title,
            std::string const& body, std::uint64_t now);
// Queues an unlocked award's notice for 5,000 ms, replacing nothing.
void award(std::vector<Toast>& queue, std::string const& title, std::string const& description,
           std::int32_t points, std::string const& icon, std::uint64_t now);

// Starts, expires and folds notices for the time `now`; draws nothing.
void tick(std::vector<Toast>& queue, std::uint64_t now);

// How far a showing card is slid out of view, 0 (at rest) to 1 (wholly out):
// in over its first 220 ms and out over its last 250 ms, with a cubic ease.
[[nodiscard]] float slide(std::uint64_t now, std::uint64_t started_at, std::uint64_t expires_at);

// h = h x 31 + byte over the text's unsigned bytes, wrapping at 32 bits.
[[nodiscard]] std::uint32_t title_seed(std::string const& title);

// What the award counter badge shows; drawn only when `shown`.
struct Badge {
    bool shown = false;  // awards loaded, touch controls shown and the menu closed
    int unlocked = 0;
    std::size_t total = 0;
};

// Ticks the queue and draws the badge and the showing notices; nothing at all
// when the kit has no text engine. Returns the badge's touch area, all zeros
// when no badge was drawn. `menu_font_game`: the [Video] MenuFont setting is Game.
SDL_FRect draw_toasts(ui::Ui& ui, std::vector<Toast>& queue, std::uint64_t now, bool menu_font_game,
                      Badge const& badge);

}  // namespace quarvel::toast_queue
