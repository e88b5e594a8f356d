#pragma once
// Plane-text replacement: runs of plane tiles recognised by their keys and
// drawn from one picture. The VDP refreshes the matches at line 0, keeps them
// current line by line, and draws owned and covered cells from the hits.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/tile_view.h"
#include "runtime/vdp_render.h"

namespace quarvel {

class TextReplacer {
public:
    // One pending dump of what the planes show: a listing and the boxes of
    // its picture. Filled by the dump scan; written between frames.
    struct Dump {
        struct Box {
            std::int32_t number = 0;  // the run's number in the listing, from 1
            std::int32_t x = 0;       // game-screen pixels of the top left corner
            std::int32_t y = 0;
            std::int32_t w = 0;
            std::int32_t h = 0;
            char plane = 'A';  // 'A', 'B', 'W', or 'S' for sprite groups
        };
        std::uint64_t picture = 0;  // the replacer's `frames` when the dump was made
        std::string listing;
        std::vector<Box> boxes;
    };

    // The records the line renderer reads (runtime/tile_view.h).
    using Pattern = TextPattern;
    using Hit = TextHit;
    using PlaneHits = TextPlaneHits;

    // What the last match of a plane saw, to notice changes line by line.
    struct PlaneWatch {
        bool active = false;        // some pattern is meant for this plane
        std::int32_t max_rows = 1;  // the tallest such pattern, at least 1
        std::uint32_t base = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> snapshot;  // the whole name table at the last match
    };

    struct PlaneGeometry {
        std::int32_t width = 0;   // cells
        std::int32_t height = 0;  // cells
        std::uint32_t base = 0;   // VRAM byte address of the name table
    };

    static constexpr std::int32_t kMaxHits = 32767;  // every index fits `owner` and `cover`

    std::vector<Dump> dumps;        // pending text-run dumps
    std::vector<Pattern> patterns;  // in add order; a pattern's index is its position
    // Per first (top left) key: the indices of the patterns starting with it, in add order.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> by_first_tile;
    PlaneHits plane_hits[3];  // plane A, plane B, window
    PlaneWatch plane_watch[3];
    std::vector<std::uint8_t> is_first_tile;  // per VRAM tile once refreshed: 1 = a first key
    std::uint64_t frames = 0;                 // refreshes so far
    // The dump scan's own state.
    std::uint64_t last_picture = 0;
    bool has_picture = false;
    std::unordered_set<std::string> dumped;                   // run keys dumped so far
    std::unordered_map<std::string, std::int32_t> sightings;  // frames in a row, 1..10

    // The key as 16 lower-case hex digits, then "", ":h", ":v" or ":hv" for flips & 3.
    [[nodiscard]] static std::string token(std::uint64_t key, int flips);
    // Reads a key text in either case; false for anything else.
    [[nodiscard]] static bool parse_token(std::string const& text, std::uint64_t& key,
                                          std::uint8_t& flips);
    // The flip suffix of a key or size text: "", ":h", ":v", ":hv" or ":vh",
    // all lower or all upper case; false for anything else.
    [[nodiscard]] static bool parse_flips(std::string const& rest, std::uint8_t& flips);
    // Plane 0 (A), 1 (B) or 2 (window) as the registers lay it out now.
    [[nodiscard]] static PlaneGeometry geometry(VdpScreen const& vdp, int plane);
    // The tests `add` makes first, of the rows and tiles and of the picture's
    // width and height, in its order; the pixels are not looked at, so a
    // picture can be judged by its size before it is decoded.
    [[nodiscard]] static bool check_shape(Pattern const& pattern, std::string* error);
    // Checks and stores a pattern, dropping every plane's hits. False with one
    // sentence, the replacer unchanged, when the pattern is malformed.
    [[nodiscard]] bool add(Pattern pattern, std::string* error);
    // Line 0: counts the frame and matches all three planes. `keys` are the
    // 2048 tile keys of this frame.
    void refresh(VdpScreen const& vdp, std::uint64_t const* keys, bool dump);
    // Before a line is drawn: matches a plane again when its size or address
    // changed, or a name-table row near a shown row differs from the snapshot.
    void update_line(VdpScreen const& vdp, int line, bool window_visible,
                     std::uint64_t const* keys);
    // Rebuilds one plane's hits and watch.
    void match(VdpScreen const& vdp, int plane, std::uint64_t const* keys);
    // While dumping: cuts the shown rows of planes A, B and W into runs,
    // counts how long each has stood still and appends a dump when a run
    // never dumped before has stood for 10 frames (at most one every 30).
    void dump(VdpScreen const& vdp, std::uint64_t const* keys);
};

// The dump scans' shared bookkeeping. One more frame in a row for a sighting
// (counts stop at 10), kept in `seen` for the next frame; true once it has
// stood for 10 frames.
[[nodiscard]] bool count_sighting(std::unordered_map<std::string, std::int32_t> const& before,
                                  std::unordered_map<std::string, std::int32_t>& seen,
                                  std::string const& sighting);
// Whether a dump picture is taken now: something new to dump and at most one
// picture every 30 refreshes; records the picture when it is.
[[nodiscard]] bool take_dump_picture(bool wanted, std::uint64_t frames, bool& has_picture,
                                     std::uint64_t& last_picture);

}  // namespace quarvel
