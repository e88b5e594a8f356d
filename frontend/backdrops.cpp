/*
 * Keeps the menu's background pictures as textures and has missing ones made by one worker thread
 * at a time. The main-thread step runs in a fixed order: it takes the showcase's request, steers
 * the worker through the shared control flags, joins it when done, collects its results, reads the
 * cache, settles which zone shows and starts at most one new picture. stage() merely notes a
 * request, which lasts for one update(), so the showcase has to keep asking while it waits.
 * Without a configured ROM neither does anything.
 */
#include "frontend/backdrops.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/rom.h"

namespace quarvel {
namespace {

// The texture is lent: the entry still owns it, and the pointer is good until trimming, a remake
// or shutdown() releases it.
void fill_shown(MenuBackdrops::Entry const& entry, MenuBackdrops::Shown& shown) {
    shown.texture = entry.texture;
    shown.width = static_cast<float>(entry.width);
    shown.height = static_cast<float>(entry.height);
    shown.tint = entry.tint;
    shown.accent = entry.accent;
}

// Can be called repeatedly. The size and colours keep their old values, so a null texture is the
// one sign that nothing is loaded.
void release(MenuBackdrops::Entry& entry) {
    if (entry.texture != nullptr) SDL_DestroyTexture(entry.texture);
    entry.texture = nullptr;
}

// The worker's whole life: one picture, handed back under the lock.
void work(MenuBackdrops* owner, std::uint64_t index, BackdropSpec spec, Rom const* rom) {
    (void)SDL_SetCurrentThreadPriority(SDL_THREAD_PRIORITY_LOW);
    auto const began = std::chrono::steady_clock::now();
    MenuBackdrops::Result result;
    result.index = index;
    result.ok = render_backdrop(*rom, spec, result.image, &result.error, &owner->control);
    result.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    // A render that failed after a cancel is not held against the picture, which may be started
    // again later. One that finished in spite of a late cancel is kept.
    result.cancelled = !result.ok && owner->control.cancel.load();
    {
        std::lock_guard<std::mutex> guard(owner->lock);
        owner->results.push_back(std::move(result));
    }
    // This must follow the push: update() joins once it sees false and then expects the result to
    // be in the list.
    owner->running.store(false);
}

}  // namespace

// Hashing the image as patched keeps pictures of differently patched ROMs apart. Nothing is put
// between base and "v2-", so base has to end in its own separator.
std::string backdrop_cache_folder(Rom const& image, std::string const& base) {
    std::string const& sha = !image.changed_ranges.empty() && !image.patched_sha1.empty()
                                 ? image.patched_sha1
                                 : image.sha1;
    return base + "v2-" + sha.substr(0, 12) + "/";
}

MenuBackdrops::MenuBackdrops() = default;

// The worker uses this object and its ROM, so it is joined before any member goes; destroying a
// joinable std::thread would also end the program. After an earlier shutdown() the textures are
// already null and are not touched again.
MenuBackdrops::~MenuBackdrops() {
    shutdown();
    results.clear();
    rom.reset();
    entries.clear();
}

void MenuBackdrops::configure(Rom const& image, std::string const& base) {
    // The worker reads the old ROM through a plain pointer, and uncollected results hold indices
    // into the old entries, so both must be gone before either is replaced.
    shutdown();
    rom = std::make_unique<Rom>(image);
    folder = backdrop_cache_folder(image, base);
    entries.clear();
    for (BackdropSpec const& spec : backdrop_specs()) {
        Entry entry;
        entry.spec = spec;
        entry.name = spec.key;
        entries.push_back(std::move(entry));
    }
    // Forgets the indices into the old list. The chosen zone survives, and the fresh entries have
    // no failure marks, so failed pictures get another try.
    cache_loaded = false;
    showing = -1;
    pending = -1;
}

// A new choice shows at once even when its picture is not loaded; current() then returns false
// until it is. Going back to taking turns leaves the present picture in place until advance().
void MenuBackdrops::choose(std::int32_t zone) {
    if (zone >= 0 && zone <= 6) {
        if (zone != chosen) {
            chosen = zone;
            showing = zone;
        }
    } else {
        chosen = -1;
    }
}

void MenuBackdrops::advance() {
    if (entries.empty() || chosen >= 0) return;
    std::size_t const n = entries.size();
    std::size_t const c = static_cast<std::size_t>(std::max(showing, 0));
    // The last step comes back to the starting entry, so a lone loaded picture stays. With seven
    // entries and 5 showing, the order is 6, 0, 1, 2, 3, 4, 5.
    for (std::size_t step = 1; step <= n; ++step) {
        std::size_t const candidate = (c + step) % n;
        if (entries[candidate].texture != nullptr && !entries[candidate].stage) {
            showing = static_cast<std::int32_t>(candidate);
            return;
        }
    }
}

bool MenuBackdrops::current(Shown& shown) const {
    if (showing < 0 || static_cast<std::size_t>(showing) >= entries.size()) return false;
    Entry const& entry = entries[static_cast<std::size_t>(showing)];
    if (entry.texture == nullptr) return false;
    fill_shown(entry, shown);
    return true;
}

void MenuBackdrops::update(SDL_Renderer* new_renderer, bool enabled, bool active) {
    if (!rom || new_renderer == nullptr) return;
    renderer = new_renderer;
    // The request is used up here; stage() has to renew it before the next update(). It is dropped
    // when its picture is loaded or has failed.
    std::int32_t asked = pending;
    pending = -1;
    if (asked >= 0) {
        if (static_cast<std::size_t>(asked) >= entries.size()) {
            asked = -1;
        } else {
            Entry const& entry = entries[static_cast<std::size_t>(asked)];
            if (entry.texture != nullptr || entry.failed) asked = -1;
        }
    }

    // wanted is the picture the worker ought to be busy with, or -1 for no preference. A showcase
    // request comes before a chosen zone and counts even with zone pictures turned off; without
    // one, turning them off holds the worker.
    std::int32_t wanted = -1;
    bool hold = false;
    if (asked >= 0) {
        hold = !active;
        wanted = asked;
    } else if (!enabled) {
        hold = true;
    } else {
        hold = !active;
        if (chosen >= 0 && static_cast<std::size_t>(chosen) < entries.size() &&
            entries[static_cast<std::size_t>(chosen)].texture == nullptr) {
            wanted = chosen;
        }
    }
    control.hold.store(hold);
    // A worker on another picture is cancelled to make way; one already making the wanted picture
    // is left to finish.
    if (wanted >= 0 && worker.joinable() && working != static_cast<std::uint64_t>(wanted)) {
        control.cancel.store(true);
    }

    // running is false only when the worker has nothing left to do, so this join does not stall
    // the menu. It comes before the collection below so that the result is picked up in this same
    // pass.
    if (worker.joinable() && !running.load()) worker.join();

    std::vector<Result> taken;
    {
        // Taking the whole list in one swap keeps the lock short; the PNG writing and texture work
        // below happen outside it.
        std::lock_guard<std::mutex> guard(lock);
        taken.swap(results);
    }
    for (Result& result : taken) {
        // A cancelled picture leaves its entry as it was, so it can be started again.
        if (result.cancelled || result.index >= entries.size()) continue;
        Entry& entry = entries[result.index];
        if (result.ok) {
            log_msg(LogLevel::Info, "menu", "backdrop %s made in %.0f ms", entry.name.c_str(),
                    result.ms);
            // An error here is ignored because the write below then fails and is logged. The
            // texture is made from the pixels in memory, so a failed write costs the cached file
            // and not the picture.
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            std::string const path = path_of(entry);
            // A link placed at the name is replaced, never written through.
            if (!write_png(path, result.image.pixels.data(), result.image.width,
                           result.image.height, result.image.width, kOwnFileRules)) {
                log_msg(LogLevel::Warning, "menu", "cannot write %s", path.c_str());
            }
            make_texture(renderer, entry, result.image);
            entry.tried = true;
            // New stage pictures count against the texture limit as cache loads do.
            if (entry.stage && entry.texture != nullptr) trim_stage_textures(result.index);
        } else {
            entry.failed = true;
            log_msg(LogLevel::Warning, "menu", "backdrop %s: %s", entry.name.c_str(),
                    result.error.c_str());
        }
    }

    // With zone pictures off, only a showcase request can start the worker; the zone cache is not
    // read and showing is left alone.
    if (!enabled) {
        if (!worker.joinable() && active && asked >= 0) start(static_cast<std::uint64_t>(asked));
        return;
    }
    // The zone files are read once, after the results are in, so a picture just made is not read
    // back. shutdown() clears the flag, and they are then loaded again.
    if (!cache_loaded) {
        for (Entry& entry : entries) {
            if (!entry.stage && entry.texture == nullptr) (void)load_cached(renderer, entry);
        }
        cache_loaded = true;
    }
    // A chosen zone is kept even while its picture is missing. Otherwise a showing entry without a
    // texture gives way to the first loaded zone, or to -1 when there is none.
    if (chosen >= 0) {
        showing = chosen;
    } else if (showing < 0 || static_cast<std::size_t>(showing) >= entries.size() ||
               entries[static_cast<std::size_t>(showing)].texture == nullptr ||
               entries[static_cast<std::size_t>(showing)].stage) {
        showing = -1;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].stage && entries[i].texture != nullptr) {
                showing = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    // At most one worker exists, and none is started while no menu page is shown.
    if (worker.joinable() || !active) return;
    if (asked >= 0) {
        start(static_cast<std::uint64_t>(asked));
        return;
    }
    // Zones are made in list order, one per free worker. With a zone chosen the others are passed
    // over, so they stay missing until the zones take turns again.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry const& entry = entries[i];
        if (entry.stage || entry.texture != nullptr || entry.failed) continue;
        if (chosen >= 0 && static_cast<std::size_t>(chosen) != i) continue;
        start(i);
        return;
    }
}

bool MenuBackdrops::stage(std::uint16_t place, std::uint16_t level, std::uint16_t time,
                          Shown& shown, bool* ready, bool* failed) {
    if (ready != nullptr) *ready = false;
    if (failed != nullptr) *failed = false;
    if (!rom) return false;
    // Counts calls rather than time; last_used only needs an order.
    clock += 1;
    std::string const key = stage_backdrop_key(place, level, time);
    std::size_t index = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].stage && entries[i].name == key) {
            index = i;
            break;
        }
    }
    // New stages go at the end, so the indices held in showing, pending and working stay right.
    // Growing the vector may move the entries, which is why the reference below is taken
    // afterwards.
    if (index == entries.size()) {
        Entry entry;
        entry.spec = stage_backdrop_spec(place, level, time);
        entry.name = key;
        entry.stage = true;
        entries.push_back(std::move(entry));
    }
    Entry& entry = entries[index];
    entry.last_used = clock;
    // The cache is looked at once per entry, not on each call, and not before update() has
    // supplied a renderer.
    if (entry.texture == nullptr && !entry.tried && renderer != nullptr) {
        entry.tried = true;
        if (load_cached(renderer, entry)) trim_stage_textures(index);
    }
    if (entry.texture != nullptr) {
        if (ready != nullptr) *ready = true;
        fill_shown(entry, shown);
        return true;
    }
    // A later call before the next update() overwrites this, so the last missing stage asked for
    // wins.
    if (!entry.failed) {
        pending = static_cast<std::int32_t>(index);
    } else if (failed != nullptr) {
        *failed = true;
    }
    // Meanwhile, or instead, a picture of the same place.
    int best_score = 0;
    std::size_t best = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry const& other = entries[i];
        if (other.texture == nullptr || other.spec.place != place) continue;
        // A zone picture of the place scores 1, another level's stage picture 2, and the same
        // level at another time 3. On a tie the earlier entry wins. The stage's own entry cannot
        // match, as its texture is null here.
        int const score = !other.stage ? 1 : other.spec.level == level ? 3 : 2;
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    if (best == entries.size()) return false;
    // The borrowed entry's last_used is not renewed, so lending it out does not protect it from
    // trimming.
    fill_shown(entries[best], shown);
    return true;
}

std::int32_t MenuBackdrops::ready_count() const {
    std::int32_t count = 0;
    for (Entry const& entry : entries) {
        if (!entry.stage && entry.texture != nullptr) ++count;
    }
    return count;
}

// Zone pictures give an empty name too. running is cleared before update() collects the result, so
// the name can vanish a little before the picture appears.
std::string MenuBackdrops::making() const {
    if (!running.load() || working >= entries.size() || !entries[working].stage) return {};
    return entries[working].name;
}

// Waits for the worker to return, and drops a finished picture that was not yet collected without
// saving it. Can be called repeatedly.
void MenuBackdrops::shutdown() {
    control.cancel.store(true);
    if (worker.joinable()) worker.join();
    running.store(false);
    {
        std::lock_guard<std::mutex> guard(lock);
        results.clear();
    }
    for (Entry& entry : entries) {
        release(entry);
        // Lets stage() read the cache again for a new renderer. The failed mark stays until
        // configure().
        entry.tried = false;
    }
    showing = -1;
    cache_loaded = false;
}

void MenuBackdrops::start(std::uint64_t index) {
    if (!rom || index >= entries.size() || worker.joinable()) return;
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already finished, and update() would then not join it.
    running.store(true);
    working = index;
    // Earlier cancels leave this flag set, so it has to be cleared before the new worker sees it.
    control.cancel.store(false);
    // The spec is copied because stage() may move the entries while the worker runs. The ROM
    // pointer holds because configure() joins the worker before replacing the ROM.
    worker = std::thread(work, this, index, entries[index].spec, rom.get());
}

std::string MenuBackdrops::path_of(Entry const& entry) const {
    return folder + entry.name + ".png";
}

// True means that the entry has a texture, not merely that the file could be read.
bool MenuBackdrops::load_cached(SDL_Renderer* target, Entry& entry) {
    if (entry.texture != nullptr) return true;
    PngImage png;
    std::string error;
    // A file that is missing, damaged or empty counts as absent.
    if (!read_png(path_of(entry), png, &error) || png.width <= 0 || png.height <= 0) return false;
    BackdropImage image;
    image.width = png.width;
    image.height = png.height;
    image.pixels = std::move(png.pixels);
    make_texture(target, entry, image);
    return entry.texture != nullptr;
}

void MenuBackdrops::make_texture(SDL_Renderer* target, Entry& entry, BackdropImage const& image) {
    // The old texture goes first, so on any early return below the entry counts as not loaded.
    release(entry);
    if (target == nullptr || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() <
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return;
    }
    SDL_Texture* texture = SDL_CreateTexture(target, SDL_PIXELFORMAT_XRGB8888,
                                             SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (texture == nullptr) {
        log_msg(LogLevel::Warning, "menu", "backdrop texture: %s", SDL_GetError());
        return;
    }
    (void)SDL_UpdateTexture(texture, nullptr, image.pixels.data(), image.width * 4);
    (void)SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    (void)SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    entry.texture = texture;
    entry.width = image.width;
    entry.height = image.height;
    // Worked out now because the pixels are not kept with the entry.
    entry.tint = backdrop_tint(image);
    entry.accent = backdrop_accent(image);
}

// Each round counts the loaded stage textures, keep included, and releases the least recently used
// of the others. With 25 loaded, one goes and the second round returns at 24.
void MenuBackdrops::trim_stage_textures(std::size_t keep) {
    for (;;) {
        int count = 0;
        std::size_t oldest = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Entry const& entry = entries[i];
            if (!entry.stage || entry.texture == nullptr) continue;
            ++count;
            if (i == keep) continue;
            if (oldest == entries.size() || entry.last_used < entries[oldest].last_used) {
                oldest = i;
            }
        }
        if (count <= kStageTextures || oldest == entries.size()) return;
        release(entries[oldest]);
        // The next stage() call may then load the picture from its file instead of having it made
        // again.
        entries[oldest].tried = false;
    }
}

}  // namespace quarvel
