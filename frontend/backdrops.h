#pragma once
// The pictures behind the menu: the seven zone pictures, shown one fixed or
// in turn, and pictures of single stages for the showcase. Missing pictures
// are made one at a time on a worker thread from the user's ROM, kept as PNG
// files in a cache folder and turned into textures on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "runtime/backdrop.h"

namespace quarvel {

struct Rom;

// Every member function runs on the main thread; only the worker body runs
// on the worker, and it shares nothing but `control`, `running` and `results`.
struct MenuBackdrops {
    struct Entry {
        BackdropSpec spec;
        SDL_Texture* texture = nullptr;  // null while the picture is not loaded
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t tint = 0;       // 0xAARRGGBB
        std::uint32_t accent = 0;     // 0xAARRGGBB
        bool failed = false;          // not tried again until the next configure
        std::string name;             // the cache file's stem
        bool stage = false;           // a showcase picture, never shown as a zone
        bool tried = false;           // the cache was looked at, or the worker made it
        std::uint64_t last_used = 0;  // `clock` when the showcase last asked for it
    };
    struct Result {
        std::uint64_t index = 0;
        bool ok = false;
        bool cancelled = false;
        std::string error;
        double ms = 0;
        BackdropImage image;
    };
    struct Shown {
        SDL_Texture* texture = nullptr;
        float width = 0;
        float height = 0;
        std::uint32_t tint = 0;    // 0xAARRGGBB
        std::uint32_t accent = 0;  // 0xAARRGGBB
    };

    // Stage textures kept at once; a cache load or a new picture beyond them
    // releases the one the showcase asked for least recently.
    static constexpr int kStageTextures = 24;

    std::vector<Entry> entries;  // the seven zones first, then stages as asked for
    std::unique_ptr<Rom> rom;    // null before configure
    std::string folder;          // ends in "/"
    bool cache_loaded = false;
    std::int32_t showing = -1;
    std::int32_t chosen = -1;
    SDL_Renderer* renderer = nullptr;
    std::int32_t pending = -1;
    std::uint64_t clock = 0;
    std::thread worker;
    std::uint64_t working = 0;
    BackdropControl control;
    std::atomic<bool> running{false};
    std::mutex lock;
    std::vector<Result> results;

    MenuBackdrops();
    ~MenuBackdrops();
    MenuBackdrops(MenuBackdrops const&) = delete;
    MenuBackdrops& operator=(MenuBackdrops const&) = delete;

    // Stops everything, keeps a copy of the ROM and names the cache folder
    // under `base` from the ROM's identity.
    void configure(Rom const& image, std::string const& base);
    // 0..6 fixes that zone; anything else lets the zones take turns.
    void choose(std::int32_t zone);
    // The next zone picture, when the zones take turns.
    void advance();
    [[nodiscard]] bool current(Shown& shown) const;
    // The main-thread step: collects finished pictures, loads the cache,
    // starts the worker. `enabled`: zone pictures are wanted; `active`: a
    // menu page is shown.
    void update(SDL_Renderer* new_renderer, bool enabled, bool active);
    // The showcase's picture of one stage: true with `shown` filled when the
    // stage's own picture (`ready`) or one of the same place can be shown;
    // `failed` when the stage's own picture cannot be made.
    [[nodiscard]] bool stage(std::uint16_t place, std::uint16_t level, std::uint16_t time,
                             Shown& shown, bool* ready, bool* failed);
    [[nodiscard]] std::int32_t ready_count() const;
    // The stage picture the worker is making now, or empty.
    [[nodiscard]] std::string making() const;
    // Stops the worker and destroys every texture; call before the renderer goes.
    void shutdown();

    void start(std::uint64_t index);
    [[nodiscard]] std::string path_of(Entry const& entry) const;
    [[nodiscard]] bool load_cached(SDL_Renderer* target, Entry& entry);
    void make_texture(SDL_Renderer* target, Entry& entry, BackdropImage const& image);
    // Releases stage textures beyond the limit, never that of `keep`.
    void trim_stage_textures(std::size_t keep);
};

// The cache folder for `image` under `base`: "v2-" and 12 characters of the
// SHA-1 of the image as patched (as loaded when nothing changed it).
[[nodiscard]] std::string backdrop_cache_folder(Rom const& image, std::string const& base);

}  // namespace quarvel
