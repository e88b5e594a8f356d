/*
 * Makes still pictures of stages by running the game itself on a private machine, then derives
 * menu colours from the pixels. A description comes from the fixed zone table or is built for a
 * given stage; render_backdrop turns it into a stage request, taps START until the request has
 * been taken, lets the described walk play out and copies the output frame. The tint and accent
 * functions need nothing but the finished picture. BackdropControl is the one piece of state
 * shared with the thread that asked.
 */
#include "runtime/backdrop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "runtime/fail.h"
#include "runtime/rom.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The 32X sprite banks of the characters and the other sprites a picture of
// the scenery must not show.
constexpr int kHiddenBanks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 29};

constexpr std::uint32_t kTintOfNothing = 0xFF0F111A;
constexpr std::uint32_t kPlainAccent = 0xFF609AFF;

// Every frame of the hidden banks replaced by one transparent pixel.
std::shared_ptr<SpritePack const> hiding_pack() {
    // A key is the bank number shifted left by 8 with the frame in the low byte, so bank 19, frame
    // 5 is 0x1305. The 18 banks of 256 frames give 4608 distinct keys.
    auto pack = std::make_shared<SpritePack>();
    SpriteImage blank;
    blank.width = 1;
    blank.height = 1;
    blank.pixels = {0};
    for (int bank : kHiddenBanks) {
        for (std::uint32_t frame = 0; frame < 256; ++frame) {
            pack->by_key.emplace((static_cast<std::uint32_t>(bank) << 8) | frame, blank);
        }
    }
    return pack;
}

}  // namespace

std::vector<BackdropSpec> const& backdrop_specs() {
    // Built once, on the first call, so the returned reference stays valid. backdrop_menu_order
    // and the result of backdrop_find_zone are positions in this table, so moving a row means
    // changing that order too.
    static std::vector<BackdropSpec> const kSpecs = {
        {4, 2, 4, "ostrevel_sunset", 1, "Ostrevel", "OSTREVEL", 0, 0, 480},
        {0, 3, 0, "dravel_morning", 1, "Dravel", "DRAVEL", 0, 0, 480},
        {1, 1, 6, "lunthar_night", 1, "Lunthar", "LUNTHAR", 0, 0, 480},
        {3, 1, 4, "vembric_sunset", 1, "Vembric", "VEMBRIC", 0, 0, 480},
        {2, 2, 2, "orrisk_day", 1, "Orrisk", "ORRISK", 0, 0, 480},
        {7, 0, 4, "gantrel_sunset", 0, "Gantrel", "GANTREL", 0, 0, 480},
        {6, 0, 2, "palvorn_day", 1, "Palvorn", "PALVORN", 0, 0, 480},
    };
    return kSpecs;
}

std::int32_t backdrop_find_zone(std::string const& name) {
    std::vector<BackdropSpec> const& specs = backdrop_specs();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        std::string const& candidate = specs[i].name;
        // Equal lengths are settled first, so the loop below can index both strings with k.
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            same = lower(candidate[k]) == lower(name[k]);
        }
        if (same) return static_cast<std::int32_t>(i);
    }
    return -1;
}

BackdropSpec stage_backdrop_spec(std::uint16_t place, std::uint16_t level, std::uint16_t time) {
    BackdropSpec spec;
    spec.place = place;
    spec.level = level;
    spec.time = time;
    spec.widescreen = 0;
    // RIGHT is held from frame 380 up to frame 540 after the start, which leaves 100 frames
    // without input before the capture at 640.
    spec.walk_frames = 160;
    spec.walk_after = 380;
    spec.capture_after = 640;
    return spec;
}

std::string stage_backdrop_key(std::uint16_t place, std::uint16_t level, std::uint16_t time) {
    // Three five-digit numbers give 26 characters, so 40 bytes hold any key. %02u is a minimum
    // width: place 3 becomes p03, place 100 becomes p100.
    char text[40];
    std::snprintf(text, sizeof text, "stage_p%02u_l%u_t%u", static_cast<unsigned>(place),
                  static_cast<unsigned>(level), static_cast<unsigned>(time));
    return text;
}

bool backdrop_is_blank(BackdropImage const& image) {
    std::uint64_t dark = 0;
    for (std::uint32_t pixel : image.pixels) {
        if ((pixel & 0xF0F0F0u) == 0) ++dark;
    }
    // Integer form of the 99 % test: of 200 pixels, 198 dark ones make the picture blank and 197
    // do not. An image without pixels compares 0 with 0 and is blank too.
    return dark * 100 >= static_cast<std::uint64_t>(image.pixels.size()) * 99;
}

bool render_backdrop(Rom const& rom, BackdropSpec const& spec, BackdropImage& out,
                     std::string* error, BackdropControl* control) {
    stage_select::Request request;
    request.place = spec.place;
    request.level = spec.level;
    request.time = spec.time;
    request.leader = 2;
    request.partner = 7;
    request.second_player = false;
    if (!stage_select::valid(request)) return fail(error, "not a stage the game has");

    // Owned here, so every return below releases the machine and its recorder.
    auto machine = std::make_unique<Machine>();
    Rom copy = rom;
    machine->load_rom(std::move(copy));
    machine->reset();
    machine->wide_on = spec.widescreen != 0 ? 1 : 0;
    machine->wide = spec.widescreen != 0 ? 40 : 0;
    auto recorder = std::make_shared<SpriteRecorder>();
    recorder->set_pack(hiding_pack());
    machine->sprite_recorder = recorder;
    machine->stage_request = request;
    // The loop below rereads this flag before each frame and counts the stage as started once it
    // finds the flag cleared.
    machine->stage_requested = true;

    // Counted in machine frames: with capture_after 480 the run gives up at frame 1500, so a stage
    // that starts after frame 1020 cannot reach its capture point.
    std::uint64_t const limit = static_cast<std::uint64_t>(std::max(spec.capture_after, 0)) + 1020;
    std::uint64_t const capture = static_cast<std::uint64_t>(std::max(spec.capture_after, 0));
    std::uint64_t pending_frames = 0;
    bool started = false;
    std::uint64_t start = 0;
    for (;;) {
        if (control != nullptr) {
            // Cancel is tested inside the hold as well, so a paused run can still be cancelled.
            while (control->hold.load() && !control->cancel.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            if (control->cancel.load()) return fail(error, "cancelled");
        }
        // Both values are taken before the frame runs, so start is the count before the first
        // frame without a pending request, the same basis on which backdrop_buttons places the
        // walk.
        bool const pending = machine->stage_requested;
        std::uint64_t const before = machine->frame;
        if (!pending && !started) {
            started = true;
            start = before;
        }
        machine->pads[0] = backdrop_buttons(spec, pending, pending_frames, start, before);
        machine->pads[1] = 0;
        if (pending) ++pending_frames;
        (void)machine->run_frame();
        // Nothing plays this machine's sound.
        machine->audio.clear();
        machine->music_requests.clear();
        machine->sound_requests.clear();
        if (control != nullptr) control->frames.fetch_add(1);
        // Tested before the limit, so a run that reaches both on the same frame still yields its
        // picture.
        if (started && machine->frame >= start + capture) break;
        if (machine->frame >= limit) return fail(error, "the stage did not start");
    }

    int const width = std::clamp(machine->out_width, 0, Machine::kFrameWidth);
    int const height = std::clamp(machine->out_height, 0, Machine::kFrameHeight);
    BackdropImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The machine's rows lie kFrameWidth pixels apart whatever the output width, so they are
    // copied one by one and packed to width.
    for (int y = 0; y < height; ++y) {
        std::copy_n(
            machine->frame_rgba.begin() + static_cast<std::ptrdiff_t>(y) * Machine::kFrameWidth,
            width, image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    // A zero width or height ends here as well. out is written after this test, so a failed call
    // leaves the caller's picture as it was.
    if (backdrop_is_blank(image)) return fail(error, "the picture is blank");
    out = std::move(image);
    return true;
}

std::uint32_t backdrop_tint(BackdropImage const& image) {
    if (image.pixels.empty()) return kTintOfNothing;
    std::uint64_t sum[3] = {};
    for (std::uint32_t pixel : image.pixels) {
        sum[0] += (pixel >> 16) & 0xFF;
        sum[1] += (pixel >> 8) & 0xFF;
        sum[2] += pixel & 0xFF;
    }
    std::uint64_t const count = image.pixels.size();
    // Dividing by the count gives the mean and by 3 the darkening, both rounding down: a mean red
    // of 200 becomes 66.
    std::uint32_t const r = static_cast<std::uint32_t>(sum[0] / count / 3);
    std::uint32_t const g = static_cast<std::uint32_t>(sum[1] / count / 3);
    std::uint32_t const b = static_cast<std::uint32_t>(sum[2] / count / 3);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Sorts the vivid pixels into twelve hue buckets of 30 degrees, takes the fullest and scales its
// mean colour until the strongest channel reaches 255.
std::uint32_t backdrop_accent(BackdropImage const& image) {
    struct Bucket {
        std::uint64_t count = 0;
        std::uint64_t r = 0, g = 0, b = 0;
    };
    Bucket buckets[12];
    for (std::uint32_t pixel : image.pixels) {
        int const r = static_cast<int>((pixel >> 16) & 0xFF);
        int const g = static_cast<int>((pixel >> 8) & 0xFF);
        int const b = static_cast<int>(pixel & 0xFF);
        int const high = std::max({r, g, b});
        int const low = std::min({r, g, b});
        // Dark and greyish pixels are left out: (200, 120, 100) passes with a spread of 100, (200,
        // 120, 101) does not. What passes has a spread of at least 48, so the divisions by d are
        // never by zero.
        if (high < 96 || high - low < high / 2) continue;
        float const d = static_cast<float>(high - low);
        float hue;
        // The hue runs from 0 to 6 with red at 0, green at 2 and blue at 4. For (200, 50, 100) it
        // is -0.33, which wraps to 5.67 and lands in bucket 11.
        if (r == high) {
            hue = static_cast<float>(g - b) / d;
        } else if (g == high) {
            hue = static_cast<float>(b - r) / d + 2.0f;
        } else {
            hue = static_cast<float>(r - g) / d + 4.0f;
        }
        if (hue < 0) hue += 6.0f;
        int index = static_cast<int>(hue * 2.0f);
        if (index >= 12) index = 0;
        if (index < 0) index = 0;
        Bucket& bucket = buckets[index];
        bucket.count += 1;
        bucket.r += static_cast<std::uint64_t>(r);
        bucket.g += static_cast<std::uint64_t>(g);
        bucket.b += static_cast<std::uint64_t>(b);
    }
    int chosen = 0;
    for (int i = 1; i < 12; ++i) {
        if (buckets[i].count > buckets[chosen].count) chosen = i;
    }
    Bucket const& best = buckets[chosen];
    // The hue must cover at least one pixel in 50. The test for zero also catches an empty picture
    // and keeps the means below from dividing by zero.
    if (best.count == 0 || best.count * 50 < image.pixels.size()) return kPlainAccent;
    double const count = static_cast<double>(best.count);
    double const mean[3] = {static_cast<double>(best.r) / count,
                            static_cast<double>(best.g) / count,
                            static_cast<double>(best.b) / count};
    // A mean of (128, 64, 32) is scaled by 255 / 128 and becomes (255, 127, 63).
    double const m = std::max({mean[0], mean[1], mean[2], 1.0});
    std::uint32_t channel[3];
    for (int i = 0; i < 3; ++i) {
        channel[i] = static_cast<std::uint32_t>(std::min(mean[i] * (255.0 / m), 255.0));
    }
    return 0xFF000000u | channel[0] << 16 | channel[1] << 8 | channel[2];
}

}  // namespace quarvel
