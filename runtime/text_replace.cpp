/*
 * Finds known tile patterns in the Mega Drive's plane name tables, works out where their
 * replacement images go, and can list the text on screen for making new ones. add stores patterns
 * and indexes them by first tile; refresh takes one key for each of the 2048 tiles, marks those
 * that begin a pattern and runs match on the three planes. update_line compares VRAM with the
 * snapshot match took and matches again on a difference, so it does nothing before a refresh. Hits
 * point into the pattern list, which is why add drops them. dump carries its sighting counts from
 * picture to picture.
 */
#include "runtime/text_replace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

// The key of a tile whose pixels are all colour 0, whatever its palette line.
constexpr std::uint8_t kZeroTile[32] = {};
constexpr std::uint64_t kBlankKey = fnv1a64(kZeroTile, 32, kTileHashBasis);

// Appends one formatted line; every line the dumps write fits the buffer.
template <typename... Args>
void append_line(std::string& out, char const* format, Args... args) {
    char line[1024];
    int const n = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the length it wanted to write, so the count is capped at the 1023
    // characters the buffer can hold; a negative result, an error, appends nothing.
    if (n > 0) out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

// Indexed by the two flip bits of a name-table entry: bit 0 is horizontal, bit 1 vertical.
constexpr char const* kSuffix[4] = {"", ":h", ":v", ":hv"};
// Plane sizes in cells by register 16 code: code 2 gives 32.
constexpr std::int32_t kSizes[4] = {32, 64, 32, 128};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Writes 16 padded hex digits and a suffix of up to 3 characters, 20 bytes with the terminator.
// parse_token reads the same form back.
std::string TextReplacer::token(std::uint64_t key, int flips) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx%s", static_cast<unsigned long long>(key),
                  kSuffix[flips & 3]);
    return text;
}

// The digits are fixed at 16, so whatever follows must be a flip suffix: "00000000000000ff:v"
// gives key 255 and flips 2. On false, key may be partly filled and must not be used.
bool TextReplacer::parse_token(std::string const& text, std::uint64_t& key, std::uint8_t& flips) {
    if (text.size() < 16) return false;
    key = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        int const d = hex_digit(text[i]);
        if (d < 0) return false;
        key = key << 4 | static_cast<std::uint64_t>(d);
    }
    return parse_flips(text.substr(16), flips);
}

bool TextReplacer::parse_flips(std::string const& rest, std::uint8_t& flips) {
    // One case throughout: "hV" and "Hv" are refused.
    if (rest.empty()) {
        flips = 0;
    } else if (rest == ":h" || rest == ":H") {
        flips = 1;
    } else if (rest == ":v" || rest == ":V") {
        flips = 2;
    } else if (rest == ":hv" || rest == ":vh" || rest == ":HV" || rest == ":VH") {
        flips = 3;
    } else {
        return false;
    }
    return true;
}

// Checks all but the pixels, the palette and the planes, which add tests. The image width is not
// tied to the tile columns: match places a narrower image by its alignment and lets a wider one
// cover neighbouring cells.
bool TextReplacer::check_shape(Pattern const& pattern, std::string* error) {
    if (pattern.rows < 1 || pattern.rows > 32 || pattern.cols < 1 || pattern.cols > 128)
        return fail(error, "a pattern is 1 to 32 rows of 1 to 128 tiles");
    // The range test above has to come first: it keeps both factors positive and the product at
    // 4096 or less.
    std::size_t const tiles = static_cast<std::size_t>(pattern.rows) * pattern.cols;
    if (pattern.keys.size() != tiles || pattern.flips.size() != tiles)
        return fail(error, "every row must have the same number of tiles");
    if (pattern.height != pattern.rows * 8)
        return fail(error, "the image must be 8 pixels high per row of tiles");
    if (pattern.width < 1 || pattern.width > 1024)
        return fail(error, "the image must be 1 to 1024 pixels wide");
    return true;
}

bool TextReplacer::add(Pattern pattern, std::string* error) {
    if (!check_shape(pattern, error)) return false;
    if (pattern.pixels.size() != static_cast<std::size_t>(pattern.width) * pattern.height)
        return fail(error, "the image's pixels are missing");
    // At least one of the bits for plane A, plane B and the window must be set. A negative palette
    // passes, as match takes it to mean any palette line.
    if (pattern.palette > 3 || (pattern.planes & 7) == 0)
        return fail(error, "bad plane or palette");
    for (auto& p : pattern.pixels) p &= 0x0F;
    // Has to run before the push: patterns.size() is still the index the new pattern will get, and
    // its keys are gone once it is moved.
    by_first_tile[pattern.keys[0]].push_back(static_cast<std::int32_t>(patterns.size()));
    patterns.push_back(std::move(pattern));
    // The hits point into `patterns`, which may just have moved.
    for (int plane = 0; plane < 3; ++plane) {
        plane_hits[plane].hits.clear();
        plane_hits[plane].has_hits = false;
        plane_watch[plane].active = false;
    }
    return true;
}

// Plane 0 is A, 1 is B and 2 is the window. The base is a VRAM byte address: register 2 at 0x30
// puts plane A at 0xC000, and register 4 at 7 puts plane B at 0xE000.
TextReplacer::PlaneGeometry TextReplacer::geometry(VdpScreen const& vdp, int plane) {
    std::uint8_t const* regs = vdp.regs;
    if (plane == 2) {
        bool const h40 = (regs[12] & 1) != 0;
        return {h40 ? 64 : 32, 32,
                (static_cast<std::uint32_t>(regs[3]) << 10) & (h40 ? 0xF000u : 0xF800u)};
    }
    int const width_code = regs[16] & 3;
    PlaneGeometry g;
    g.width = kSizes[width_code];
    // A plane 128 cells wide gets 32 rows whatever its height bits say, so its table is 128 * 32 *
    // 2 = 8192 bytes.
    g.height = width_code == 3 ? 32 : kSizes[(regs[16] >> 4) & 3];
    g.base = plane == 0 ? (static_cast<std::uint32_t>(regs[2]) << 10) & 0xE000u
                        : (static_cast<std::uint32_t>(regs[4]) << 13) & 0xFFFFu;
    return g;
}

void TextReplacer::refresh(VdpScreen const& vdp, std::uint64_t const* keys, bool dump) {
    frames += 1;
    if (!patterns.empty()) {
        // A bit per low 12 bits of every first key, so that most tiles are
        // passed over without a look-up.
        std::uint64_t maybe[64] = {};
        for (auto const& entry : by_first_tile) {
            std::uint64_t const key = entry.first;
            // Bits 6 to 11 of the key pick the word and bits 0 to 5 the bit in it: a key ending in
            // 0x0C5 sets bit 5 of word 3.
            maybe[key >> 6 & 63] |= 1ull << (key & 63);
        }
        // The size of 2048 also tells match and update_line that a refresh has taken place.
        is_first_tile.assign(2048, 0);
        for (int t = 0; t < 2048; ++t) {
            std::uint64_t const key = keys[t];
            // A clear bit proves that no pattern starts with this tile. A set bit may come from
            // another key with the same low bits, so the map decides.
            if ((maybe[key >> 6 & 63] >> (key & 63) & 1) == 0) continue;
            if (by_first_tile.find(key) != by_first_tile.end()) is_first_tile[t] = 1;
        }
        for (int plane = 0; plane < 3; ++plane) match(vdp, plane, keys);
    }
    if (dump) this->dump(vdp, keys);
}

// Samples the picture in steps of 8 pixels for each plane, joins neighbouring cells into runs, and
// counts how long each run has stood still. A listing is written once a steady run turns up that
// no earlier listing covered, and it then shows the unsteady runs as well.
void TextReplacer::dump(VdpScreen const& vdp, std::uint64_t const* keys) {
    struct Cell {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t col = -1;  // -1: this plane does not show the cell
        std::int32_t row = 0;
        std::uint16_t entry = 0;
        bool is_blank = false;
    };
    struct Run {
        char plane = 'A';
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t col = 0;
        std::int32_t row = 0;
        std::vector<Cell> cells;
    };

    std::uint8_t const* regs = vdp.regs;
    int const width = (regs[12] & 1) != 0 ? 320 : 256;
    int const height = (regs[1] & 0x08) != 0 ? 240 : 224;
    std::vector<Run> runs;
    std::vector<Cell> row_cells;
    row_cells.reserve(40);
    static constexpr char kLetters[3] = {'A', 'B', 'W'};

    for (int plane = 0; plane < 3; ++plane) {
        PlaneGeometry const g = geometry(vdp, plane);
        std::uint32_t const hscroll_base = static_cast<std::uint32_t>(regs[13] & 0x3F) * 1024;
        int const hmode = regs[11] & 3;
        bool const column_scroll = (regs[11] & 0x04) != 0;
        // Samples the middle of each 8-pixel row, so with a scroll that is no multiple of 8 the
        // tile at that middle is taken.
        for (int y = 4; y <= height - 4; y += 8) {
            int const split = (regs[18] & 0x1F) * 8;
            bool const down = (regs[18] & 0x80) != 0;
            // True when the window fills the whole row: above the split line, or from it downwards
            // if the down bit is set. With a split of 24, rows 4, 12 and 20 are above it.
            bool const whole = (y < split && !down) || (y >= split && down);
            int const h = std::min((regs[17] & 0x1F) * 16, width);
            bool const right = (regs[17] & 0x80) != 0;
            auto in_window = [&](int x) {
                if (whole) return true;
                return right ? (x >= h && x < width) : (x >= 0 && x < h);
            };
            row_cells.clear();
            for (int x = 4; x <= width - 4; x += 8) {
                Cell c;
                bool const windowed = in_window(x);
                if (plane == 2) {
                    if (windowed) {
                        c.x = 8 * (x / 8);
                        c.y = 8 * (y / 8);
                        c.col = x / 8;
                        c.row = y / 8;
                    }
                } else if (plane == 1 || !windowed) {
                    std::uint32_t at = hscroll_base;
                    if (hmode == 2) at += static_cast<std::uint32_t>(y & ~7) * 4;
                    if (hmode == 3) at += static_cast<std::uint32_t>(y) * 4;
                    if (plane == 1) at += 2;
                    int const hs = be16_at(vdp.vram, at, 0xFFFF) & 0x3FF;
                    int const vs =
                        column_scroll ? vdp.vsram[2 * (x / 16) + plane] : vdp.vsram[plane];
                    // Plane sizes are powers of two, so the mask wraps negative values too. With x
                    // 4, scroll 10 and 64 cells, -6 becomes 506: column 63, whose left edge is on
                    // screen at x 4 - 2 = 2.
                    int const px = (x - hs) & (8 * g.width - 1);
                    int const py = (y + vs) & (8 * g.height - 1);
                    c.x = x - (px & 7);
                    c.y = y - (py & 7);
                    c.col = px >> 3;
                    c.row = py >> 3;
                }
                if (c.col >= 0) {
                    c.entry = be16_at(
                        vdp.vram, g.base + 2 * static_cast<std::uint32_t>(c.row * g.width + c.col),
                        0xFFFF);
                    c.is_blank = keys[c.entry & 0x7FF] == kBlankKey;
                }
                // Cells the plane does not show are pushed too, with col at -1, so that they break
                // a run.
                row_cells.push_back(c);
            }

            // Runs hold single blanks (word gaps) but never two in a row, and
            // begin and end with a letter.
            Run open;
            std::vector<Cell> blanks;
            Cell const* previous = nullptr;
            // Ends the open run and files it if it has cells. Blanks still waiting are dropped,
            // which is why a run never ends in one.
            auto close = [&] {
                if (!open.cells.empty()) {
                    Cell const& first = open.cells.front();
                    open.plane = kLetters[plane];
                    open.x = first.x;
                    open.y = first.y;
                    open.col = first.col;
                    open.row = first.row;
                    runs.push_back(std::move(open));
                }
                open = Run{};
                blanks.clear();
            };
            for (Cell const& c : row_cells) {
                if (c.col < 0) {
                    close();
                    previous = nullptr;
                    continue;
                }
                // Neighbours on screen must also be neighbours in the plane, where the last column
                // is followed by column 0. Column scrolling can put another row beside this one,
                // and that splits the run.
                if (previous != nullptr &&
                    (c.row != previous->row || c.col != (previous->col + 1) % g.width))
                    close();
                previous = &c;
                if (c.is_blank) {
                    if (open.cells.empty()) continue;
                    blanks.push_back(c);
                    // The second blank in a row ends the run. Further blanks then meet an empty
                    // run and are skipped, so the next letter starts a new one.
                    if (blanks.size() == 2) close();
                    continue;
                }
                open.cells.insert(open.cells.end(), blanks.begin(), blanks.end());
                blanks.clear();
                open.cells.push_back(c);
            }
            close();
        }
    }

    // Keys and sightings of every run, every frame.
    std::vector<std::string> run_keys;
    run_keys.reserve(runs.size());
    std::unordered_map<std::string, std::int32_t> seen;
    std::vector<bool> stable(runs.size(), false);
    bool wanted = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run const& run = runs[i];
        // Binary keys: the plane letter, then each cell's tile key and flips;
        // a sighting adds the position. Equal exactly when the texts would be.
        std::string key;
        key.reserve(1 + 9 * run.cells.size());
        key += run.plane;
        for (Cell const& c : run.cells) {
            std::uint64_t const k = keys[c.entry & 0x7FF];
            char bytes[9];
            for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>(k >> (8 * b));
            // The palette line is left out, so the same text in another colour counts as the same
            // run.
            bytes[8] = static_cast<char>((c.entry >> 11) & 3);
            key.append(bytes, sizeof bytes);
        }
        std::string sighting = key;
        // With the position added, moving text starts its count again. The dumped set uses the key
        // without it, so known text at a new place does not ask for another listing.
        for (std::int32_t const v : {run.x, run.y}) {
            for (int b = 0; b < 4; ++b)
                sighting += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * b));
        }
        if (count_sighting(sightings, seen, sighting)) {
            stable[i] = true;
            if (dumped.find(key) == dumped.end()) wanted = true;
        }
        run_keys.push_back(std::move(key));
    }
    // Replacing the whole map forgets runs that were not in this picture, so their count starts
    // from 1 if they return.
    sightings = std::move(seen);
    // A run held back here is not marked as dumped, so it can still ask for a listing in a later
    // picture.
    if (!take_dump_picture(wanted, frames, has_picture, last_picture)) return;

    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Runs not yet steady are listed below but not marked, so they can bring about a listing
        // of their own later.
        if (stable[i]) dumped.insert(run_keys[i]);
    }
    Dump d;
    d.picture = frames;
    std::string& out = d.listing;
    append_line(out, "# Mega Drive plane text on screen (%dx%d), picture %llu.\n", width, height,
                static_cast<unsigned long long>(frames));
    out += "# Each run is a row of tiles a plane shows, numbered as in the PNG of the same name.\n";
    out +=
        "# To replace one, copy its \"plane\" and \"row\" lines into "
        "Mods/Textures/mdtext_<name>.txt\n";
    out += "# and draw mdtext_<name>.png, palette-indexed, as high as the rows (8 pixels each).\n";
    out += "# See docs/TEXTURE_MODS.\n";
    out += "\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run const& run = runs[i];
        int const n = static_cast<int>(i) + 1;
        int const cells = static_cast<int>(run.cells.size());
        unsigned used = 0;
        // One bit per palette line in use; bits 0 and 3 print as "0,3".
        for (Cell const& c : run.cells) used |= 1u << ((c.entry >> 13) & 3);
        std::string lines;
        for (int p = 0; p < 4; ++p) {
            if ((used & (1u << p)) == 0) continue;
            if (!lines.empty()) lines += ',';
            lines += static_cast<char>('0' + p);
        }
        append_line(out,
                    "# run %d: screen x %d y %d, %d tile%s (%dx8 pixels), plane cell %d,%d, "
                    "palette line %s\n",
                    n, run.x, run.y, cells, cells == 1 ? "" : "s", 8 * cells, run.col, run.row,
                    lines.c_str());
        for (std::size_t m = 0; m < runs.size(); ++m) {
            Run const& below = runs[m];
            if (below.plane == run.plane && below.x == run.x && below.y == run.y + 8 &&
                below.cells.size() == run.cells.size()) {
                append_line(out,
                            "# run %d is right below it, as wide: for a two-tile-high font, use "
                            "both rows\n",
                            static_cast<int>(m) + 1);
            }
        }
        out += "plane ";
        out += run.plane;
        out += "\nrow";
        for (Cell const& c : run.cells) {
            out += ' ';
            out += token(keys[c.entry & 0x7FF], (c.entry >> 11) & 3);
        }
        out += "\n\n";
        // The box carries the number printed in the listing, so picture and text can be matched
        // up.
        d.boxes.push_back({n, run.x, run.y, 8 * cells, 8, run.plane});
    }
    dumps.push_back(std::move(d));
}

// Rebuilds the hits of one plane from its current name table: snapshot the table, collect the
// places where a pattern fits, give cells to the largest patterns first, then note which further
// cells the images reach. The early returns leave the plane without hits.
void TextReplacer::match(VdpScreen const& vdp, int plane, std::uint64_t const* keys) {
    PlaneHits& out = plane_hits[plane];
    PlaneWatch& watch = plane_watch[plane];
    out.has_hits = false;
    out.hits.clear();
    watch.active = false;
    watch.max_rows = 1;
    int const bit = 1 << plane;
    for (auto const& p : patterns) {
        if ((p.planes & bit) == 0) continue;
        watch.active = true;
        // The tallest pattern tells update_line how many rows away from a shown row a change can
        // still matter.
        watch.max_rows = std::max(watch.max_rows, p.rows);
    }
    if (!watch.active) return;

    PlaneGeometry const g = geometry(vdp, plane);
    int const width = g.width;
    int const height = g.height;
    out.width = width;
    out.height = height;
    watch.base = g.base;
    watch.width = width;
    watch.height = height;
    std::size_t const bytes = static_cast<std::size_t>(width) * height * 2;
    watch.snapshot.resize(bytes);
    // A table that runs past the end of the 64 KB VRAM goes on at address 0, which a single copy
    // can't follow.
    if (g.base + bytes <= 0x10000) {
        std::memcpy(watch.snapshot.data(), vdp.vram + g.base, bytes);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) watch.snapshot[i] = vdp.vram[(g.base + i) & 0xFFFF];
    }

    // The name table as read just now, one entry per cell.
    auto entry_at = [&](int row, int column) {
        std::size_t const at = 2 * (static_cast<std::size_t>(row) * width + column);
        return be16(watch.snapshot.data() + at);
    };

    struct Cand {
        std::int32_t pattern;
        std::int32_t x;  // column of the first tile
        std::int32_t y;  // row of the first tile
    };
    std::vector<Cand> cands;
    // Before any refresh no tile is a first one.
    int const rows = is_first_tile.size() == 2048 ? height : 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < width; ++column) {
            int const tile = entry_at(row, column) & 0x7FF;
            if (is_first_tile[tile] == 0) continue;
            auto const found = by_first_tile.find(keys[tile]);
            if (found == by_first_tile.end()) continue;
            for (std::int32_t const index : found->second) {
                Pattern const& p = patterns[static_cast<std::size_t>(index)];
                // A pattern larger than the plane would wrap round onto its own cells.
                if ((p.planes & bit) == 0 || p.rows > height || p.cols > width) continue;
                bool fits = true;
                for (int i = 0; i < p.rows && fits; ++i) {
                    for (int j = 0; j < p.cols; ++j) {
                        // Rows and columns wrap, so a pattern may lie across the plane's edge:
                        // with 64 columns, four tiles from column 62 use 62, 63, 0 and 1.
                        std::uint16_t const e = entry_at((row + i) % height, (column + j) % width);
                        std::size_t const k = static_cast<std::size_t>(i) * p.cols + j;
                        if (keys[e & 0x7FF] != p.keys[k] || ((e >> 11) & 3) != p.flips[k] ||
                            (p.palette >= 0 && ((e >> 13) & 3) != p.palette)) {
                            fits = false;
                            break;
                        }
                    }
                }
                if (fits) cands.push_back({index, column, row});
            }
        }
    }
    if (cands.empty()) return;

    auto area = [&](Cand const& c) {
        Pattern const& p = patterns[static_cast<std::size_t>(c.pattern)];
        return p.rows * p.cols;
    };
    // Larger patterns come first, so a short word can't take cells from a longer phrase that
    // contains it. On equal areas the pattern added first wins, and the stable sort keeps places
    // of the same pattern in reading order.
    std::stable_sort(cands.begin(), cands.end(), [&](Cand const& a, Cand const& b) {
        int const aa = area(a);
        int const ab = area(b);
        if (aa != ab) return aa > ab;
        return a.pattern < b.pattern;
    });

    std::size_t const cells = static_cast<std::size_t>(width) * height;
    // In owner and cover, -1 stands for no hit. With no candidates these arrays are not reset, so
    // has_hits must be read before them.
    out.owner.assign(cells, -1);
    out.entries.assign(cells, 0);
    out.cover.assign(cells, -1);
    auto cell_of = [&](int row, int column) {
        return static_cast<std::size_t>(row % height) * width +
               static_cast<std::size_t>(column % width);
    };
    int const plane_pixels = width * 8;
    for (Cand const& c : cands) {
        Pattern const& p = patterns[static_cast<std::size_t>(c.pattern)];
        bool taken = false;
        for (int i = 0; i < p.rows && !taken; ++i) {
            for (int j = 0; j < p.cols; ++j) {
                // One cell already taken is enough to drop the candidate as a whole; patterns are
                // not placed in part.
                if (out.owner[cell_of(c.y + i, c.x + j)] >= 0) {
                    taken = true;
                    break;
                }
            }
        }
        if (taken || out.hits.size() >= static_cast<std::size_t>(kMaxHits)) continue;
        // Shifts the image within its tiles: 30 pixels over 5 tiles move by 5 when centred and by
        // 10 when set to the right. The shift is negative if the image is wider than the tiles.
        int shift = 0;
        if (p.align == 1) shift = (p.cols * 8 - p.width) / 2;
        if (p.align == 2) shift = p.cols * 8 - p.width;
        Hit h;
        // The remainder of a negative number is negative in C++, so the width is added back: -8 on
        // a plane of 512 pixels becomes 504.
        h.x = ((c.x * 8 + shift) % plane_pixels + plane_pixels) % plane_pixels;
        h.y = c.y * 8;
        h.pattern = &p;
        h.anchor = (g.base + 2 * static_cast<std::uint32_t>(c.y * width + c.x)) & 0xFFFF;
        auto const index = static_cast<std::int16_t>(out.hits.size());
        out.hits.push_back(h);
        for (int i = 0; i < p.rows; ++i) {
            for (int j = 0; j < p.cols; ++j) {
                std::size_t const cell = cell_of(c.y + i, c.x + j);
                out.owner[cell] = index;
                out.entries[cell] = entry_at((c.y + i) % height, (c.x + j) % width);
            }
        }
    }
    // A second pass, because the owners of all hits must be known before an image may spread over
    // free cells. Where two images reach the same free cell, the earlier hit keeps it.
    for (std::size_t k = 0; k < out.hits.size(); ++k) {
        Hit const& h = out.hits[k];
        Pattern const& p = *h.pattern;
        // Counts the cells the image touches, including a partly covered first one: x 5 and width
        // 30 give (5 + 30 + 7) / 8 = 5. The cap at the plane's width stops a wide image from
        // visiting a column twice.
        int const n = std::min(((h.x & 7) + p.width + 7) / 8, width);
        for (int i = 0; i < p.rows; ++i) {
            for (int c = h.x / 8; c < h.x / 8 + n; ++c) {
                std::size_t const cell = cell_of(h.y / 8 + i, c);
                if (out.owner[cell] == -1 && out.cover[cell] == -1)
                    out.cover[cell] = static_cast<std::int16_t>(k);
            }
        }
    }
    out.has_hits = !out.hits.empty();
}

// Catches name-table changes made while a picture is being drawn. It checks just the rows that can
// affect this line and runs match again for a plane only if its layout or one of those rows has
// changed.
void TextReplacer::update_line(VdpScreen const& vdp, int line, bool window_visible,
                               std::uint64_t const* keys) {
    if (patterns.empty() || is_first_tile.empty()) return;
    // True when a name-table row within reach of a shown row differs from the snapshot.
    auto changed = [&](int plane, PlaneGeometry const& g, bool const* marked) {
        PlaneWatch const& watch = plane_watch[plane];
        std::size_t const row_bytes = static_cast<std::size_t>(g.width) * 2;
        for (int row = 0; row < g.height; ++row) {
            if (!marked[row]) continue;
            std::size_t const from = static_cast<std::size_t>(row) * row_bytes;
            if (g.base + from + row_bytes <= 0x10000) {
                if (std::memcmp(watch.snapshot.data() + from, vdp.vram + g.base + from,
                                row_bytes) != 0)
                    return true;
                continue;
            }
            for (std::size_t i = 0; i < row_bytes; ++i) {
                if (watch.snapshot[from + i] != vdp.vram[(g.base + from + i) & 0xFFFF]) return true;
            }
        }
        return false;
    };
    auto mark = [&](int plane, PlaneGeometry const& g, int shown, bool* marked) {
        // With patterns up to 2 rows tall, one that shows in row 10 may start in row 9 or end in
        // row 11, so rows 9 to 11 are marked.
        int const reach = plane_watch[plane].max_rows - 1;
        // Adding the height before the second remainder brings rows above the top back into range:
        // row -1 of 32 becomes 31.
        for (int d = -reach; d <= reach; ++d)
            marked[((shown + d) % g.height + g.height) % g.height] = true;
    };
    bool const column_scroll = (vdp.regs[11] & 0x04) != 0;
    for (int plane = 0; plane < 2; ++plane) {
        PlaneWatch const& watch = plane_watch[plane];
        if (!watch.active) continue;
        PlaneGeometry const g = geometry(vdp, plane);
        // The snapshot has the old layout, so comparing rows would mean nothing and could read
        // beyond its end; the plane is matched afresh instead.
        if (g.base != watch.base || g.width != watch.width || g.height != watch.height) {
            match(vdp, plane, keys);
            continue;
        }
        // 128 is the largest height geometry can return.
        bool marked[128] = {};
        int const mask = g.height * 8 - 1;
        if (!column_scroll) {
            mark(plane, g, ((line + vdp.vsram[plane]) & mask) >> 3, marked);
        } else {
            // With column scrolling each 16-pixel strip has its own scroll value, so one line can
            // show up to 20 different rows.
            for (int k = 0; k < 20; ++k)
                mark(plane, g, ((line + vdp.vsram[2 * k + plane]) & mask) >> 3, marked);
        }
        if (changed(plane, g, marked)) match(vdp, plane, keys);
    }
    PlaneWatch const& window = plane_watch[2];
    if (!window.active || line < 0 || line > 255 || !window_visible) return;
    PlaneGeometry const g = geometry(vdp, 2);
    if (g.base != window.base || g.width != window.width || g.height != window.height) {
        match(vdp, 2, keys);
        return;
    }
    bool marked[128] = {};
    mark(2, g, line >> 3, marked);
    if (changed(2, g, marked)) match(vdp, 2, keys);
}

// Reads the count from the previous picture and writes the new one to another map, so a sighting
// that occurs twice in one picture still counts once. It returns true from the tenth picture in a
// row onwards, where the count stays at 10.
bool count_sighting(std::unordered_map<std::string, std::int32_t> const& before,
                    std::unordered_map<std::string, std::int32_t>& seen,
                    std::string const& sighting) {
    auto const it = before.find(sighting);
    std::int32_t const count =
        std::min<std::int32_t>((it == before.end() ? 0 : it->second) + 1, 10);
    seen[sighting] = count;
    return count == 10;
}

bool take_dump_picture(bool wanted, std::uint64_t frames, bool& has_picture,
                       std::uint64_t& last_picture) {
    // Leaves at least 30 pictures between listings: after one at picture 100 the next can come at
    // 130. The first has nothing to wait for, which has_picture records.
    if (!wanted || (has_picture && frames - last_picture < 30)) return false;
    has_picture = true;
    last_picture = frames;
    return true;
}

}  // namespace quarvel
