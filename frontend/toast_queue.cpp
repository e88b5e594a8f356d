/*
 * Moves queued messages from waiting to showing to gone, and draws the showing ones as cards that
 * slide in from the left edge. New toasts are appended with a provisional expiry; tick later
 * measures their lifetime, starts them, folds surplus awards into one card and erases what has run
 * out. draw_toasts runs tick itself once it has a text engine, then stacks the started toasts at
 * the bottom of the picture. The caller's queue holds all state between frames, so queueing and
 * drawing must use the same millisecond clock.
 */
#include "frontend/toast_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/award_art.h"
#include "frontend/ui.h"

namespace quarvel::toast_queue {
namespace {

constexpr std::uint64_t kSlideInMs = 220;
constexpr std::uint64_t kSlideOutMs = 250;

// 0 marks "not yet", so a time of 0 is stored as 1.
std::uint64_t stamp(std::uint64_t now) { return now == 0 ? 1 : now; }

// Points decide the treatment in tick: awards share two places and may wait or fold, while a toast
// with 0 points starts on the first tick that sees it.
bool is_award(Toast const& t) { return t.points > 0; }

constexpr ui::Color kEdge = ui::theme::ink;
constexpr ui::Color kCardFill = ui::theme::plate;
constexpr ui::Color kStrip = ui::theme::magenta;
constexpr ui::Color kTitle{246, 240, 255, 255};
constexpr ui::Color kGold = ui::theme::gold;
constexpr ui::Color kBody = ui::theme::lavender;

}  // namespace

void notice(std::vector<Toast>& queue, std::string const& kind, std::string const& title,
            std::string const& body, std::uint64_t now) {
    // The strings must not belong to a toast in this queue, because the erase runs before they are
    // copied.
    std::erase_if(queue, [&](Toast const& t) { return t.kind == kind; });
    Toast t;
    t.title = title;
    t.body = body;
    t.expires_at = now + kNoticeMs;
    t.kind = kind;
    queue.push_back(std::move(t));
}

void award(std::vector<Toast>& queue, std::string const& title, std::string const& description,
           std::int32_t points, std::string const& icon, std::uint64_t now) {
    Toast t;
    t.title = title;
    t.body = description;
    t.expires_at = now + kAwardMs;
    t.kind = "AWARD GET!";
    t.points = points;
    t.icon = icon;
    queue.push_back(std::move(t));
}

void tick(std::vector<Toast>& queue, std::uint64_t now) {
    // The lifetime is fixed at first sight, so waiting for a place does not use it up: a notice
    // queued at 1000 and first seen at 1016 keeps 3500 - 1016 = 2484 ms.
    for (Toast& t : queue) {
        if (t.seen_at != 0) continue;
        t.seen_at = stamp(now);
        t.duration = t.expires_at > now ? t.expires_at - now : 0;
    }
    // A waiting toast stays even past its expires_at, which is replaced when it starts.
    std::erase_if(queue, [&](Toast const& t) { return t.started_at != 0 && now >= t.expires_at; });

    int showing = 0;
    for (Toast const& t : queue) showing += (is_award(t) && t.started_at != 0) ? 1 : 0;
    std::size_t const free_places = showing < 2 ? static_cast<std::size_t>(2 - showing) : 0;
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (is_award(queue[i]) && queue[i].started_at == 0) waiting.push_back(i);
    }

    // Folding needs at least two awards beyond the free places. With none showing, three waiting
    // awards stay separate, while five leave two to start now and turn the other three into "3
    // MORE AWARDS".
    if (waiting.size() > free_places + 1) {
        std::size_t const k = waiting[free_places];
        Toast card;
        // An earlier folded card keeps its count and points and is extended; the loop below passes
        // over it at k so it is not counted twice.
        if (queue[k].merged != 0) {
            card = queue[k];
        } else {
            card.body = "See them all on the AWARDS page.";
            card.kind = "AWARDS GET!";
            card.icon = "star";
            // With seen_at left at 0, the next tick would measure the duration again from this
            // card's unset expires_at and get 0.
            card.seen_at = queue[k].seen_at;
            card.duration = std::max<std::uint64_t>(queue[k].duration, kNoticeMs);
        }
        std::int32_t n = card.merged;
        for (std::size_t p = free_places; p < waiting.size(); ++p) {
            std::size_t const j = waiting[p];
            Toast const& t = queue[j];
            if (t.merged == 0) {
                n += 1;
                card.points += t.points;
            } else if (j != k) {
                n += t.merged;
                card.points += t.points;
            }
        }
        card.title = std::to_string(n) + " MORE AWARDS";
        card.merged = n;
        queue[k] = std::move(card);
        // Highest position first, so the lower positions stay valid.
        for (std::size_t p = waiting.size() - 1; p > free_places; --p) {
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(waiting[p]));
        }
    }

    int started_awards = 0;
    bool award_waits = false;
    for (Toast& t : queue) {
        if (t.started_at != 0) continue;
        if (is_award(t)) {
            if (showing + started_awards > 1) {
                award_waits = true;
                continue;
            }
            ++started_awards;
        }
        t.started_at = stamp(now);
        t.expires_at = now + t.duration;
    }

    // A waiting award cuts the showing ones to 2,500 ms, but leaves 250 ms for the slide out. One
    // started at 1000 and due at 6000 now ends at 3500 if the wait begins at 2000, or at 4250 if
    // it begins at 4000; the min stops later ticks from pushing that back.
    if (award_waits) {
        for (Toast& t : queue) {
            if (!is_award(t) || t.started_at == 0) continue;
            t.expires_at =
                std::min(t.expires_at, std::max(t.started_at + kNoticeMs, now + kSlideOutMs));
        }
    }
}

float slide(std::uint64_t now, std::uint64_t started_at, std::uint64_t expires_at) {
    float const since = static_cast<float>(now >= started_at ? now - started_at : 0);
    float const fin = std::min(since / static_cast<float>(kSlideInMs), 1.0f);
    float const left = static_cast<float>(expires_at - std::min(now, expires_at));
    float const fout = std::min(left / static_cast<float>(kSlideOutMs), 1.0f);
    float const t = 1.0f - std::min(fin, fout);
    // Cubing makes the card settle gently: 110 ms after the start the linear 0.5 becomes 0.125.
    return t * t * t;
}

std::uint32_t title_seed(std::string const& title) {
    std::uint32_t h = 0;
    // The cast gives bytes above 127 the same value whether char is signed or not. "AB" gives 65 x
    // 31 + 66 = 2081.
    for (char c : title) h = h * 31u + static_cast<unsigned char>(c);
    return h;
}

SDL_FRect draw_toasts(ui::Ui& ui, std::vector<Toast>& queue, std::uint64_t now, bool menu_font_game,
                      Badge const& badge) {
    SDL_FRect badge_area{0, 0, 0, 0};
    if (ui.engine == nullptr) return badge_area;
    float const s = ui.scale;
    float const w = ui.width;
    float const h = ui.height;
    float const outline = std::max(std::round(3 * s), 2.0f);

    if (badge.shown) {
        char text[32];
        std::snprintf(text, sizeof text, "%d/%zu", badge.unlocked, badge.total);
        float const bh = ui.line_height(ui::Font::Small) + 14 * s;
        float const bw = 26 * s + ui.text_width(ui::Font::Small, text) + bh;
        SDL_FRect const rect{w - bw - 12 * s, 12 * s, bw, bh};
        award_art::banner(ui, rect, 0.3f * bh, {88, 36, 150, 220}, kEdge, outline);
        award_art::emblem(ui, rect.x + 0.3f * bh + 0.5f * bh + 2 * s, rect.y + 0.5f * bh,
                          0.38f * bh, "ring", true, 0.0f, 0);
        ui.text(ui::Font::Small, rect.x + 1.3f * bh + 4 * s, rect.y + 7 * s, text, kTitle);
        badge_area = {rect.x - 10 * s, rect.y - 10 * s, bw + 20 * s, bh + 20 * s};
    }

    tick(queue, now);
    int showing = 0;
    for (Toast const& t : queue) showing += t.started_at != 0 ? 1 : 0;
    if (showing == 0) return badge_area;

    bool const saved_font = ui.game_font_on;
    // Set before the line heights are read, so the card is measured and drawn under one font
    // setting; restored after the loop for the caller.
    ui.game_font_on = menu_font_game;
    float const l0 = ui.line_height(ui::Font::Small);
    float const l4 = ui.line_height(ui::Font::Pixel);
    float const card_h = 2 * l0 + l4 + 24 * s;
    float const radius = 4 * s + 0.5f * card_h;
    float const c = 0.28f * card_h;
    float const card_w = std::min(500 * s, w - 28 * s);
    // The oldest card is on top. At scale 1 with a height of 720 and cards of 80, two cards start
    // at 720 - 14 - 180 = 526 and 616.
    float y = h - 14 * s - static_cast<float>(showing) * (card_h + 10 * s);
    for (Toast const& t : queue) {
        if (t.started_at == 0) continue;
        std::string icon;
        if (t.points > 0) {
            icon = t.icon;
        } else if (t.kind == "TIME ATTACK") {
            icon = "clock";
        }
        bool const has_emblem = t.points > 0 || !icon.empty();
        float const wi = has_emblem ? radius : 0.0f;

        // At slide 1 the right edge lies at -(14 * s + 2 * radius), so the whole card is off the
        // left side.
        float const x =
            14 * s - slide(now, t.started_at, t.expires_at) * (28 * s + 2 * radius + card_w);

        // Drawn first so the card covers its upper 8 * s and only the lower 6 * s shows.
        award_art::banner(ui, {x + wi + 0.14f * card_h, y + card_h - 8 * s, card_w - wi, 14 * s},
                          0.4f * c, kStrip, kEdge, outline);
        award_art::banner(ui, {x + wi, y, card_w - wi, card_h}, c, kCardFill, kEdge, outline);

        float const tx = x + wi + (has_emblem ? 8 * s + radius : 14 * s + c);
        float r = x + card_w - c - 12 * s;
        if (t.points > 0) {
            char points[16];
            std::snprintf(points, sizeof points, "%d PTS", t.points);
            r -= ui.text_width(ui::Font::Pixel, points);
            ui.text(ui::Font::Pixel, r, y + 8 * s, points, kTitle);
            r -= 10 * s;
        }
        ui.text_fit(ui::Font::Small, tx, y + 8 * s, r - tx, t.kind, kGold, false);
        ui.text_fit(ui::Font::Pixel, tx, y + 10 * s + l0, x + card_w - c - 10 * s - tx, t.title,
                    kTitle, false);
        ui.text_fit(ui::Font::Small, tx, y + 12 * s + l0 + l4, x + card_w - 2 * c - 4 * s - tx,
                    t.body, kBody, false);
        if (has_emblem) {
            std::uint64_t const since = now >= t.started_at ? now - t.started_at : 0;
            float const phase = static_cast<float>(since % 1200) / 1200.0f;
            award_art::emblem(ui, x + radius, y + 0.5f * card_h, radius, icon, true, phase,
                              title_seed(t.title));
        }
        y += card_h + 10 * s;
    }
    ui.game_font_on = saved_font;
    return badge_area;
}

}  // namespace quarvel::toast_queue
