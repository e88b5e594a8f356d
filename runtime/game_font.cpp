/*
 * Builds the menu letters in three stages: build_game_font finds the compressed tiles and the
 * palette in the ROM image, nemesis_decode unpacks the tiles, and game_font_from_tiles lays them
 * out. The layout works on colour indices in Cells, because the shadows and the half-height copies
 * depend on which pixels are ink; colours are looked up only at the end. A cell holds a glyph of 8
 * x 16 pixels on rows 0-15 and its copy of 8 x 8 on rows 16-23. The caller's font is assigned only
 * once everything has succeeded.
 */
#include "runtime/game_font.h"

#include <algorithm>
#include <utility>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/vdp.h"

namespace quarvel {
namespace {

constexpr std::size_t kFontAt = 0x2C4B20;
constexpr std::size_t kPaletteAt = 0x3E8CA;
constexpr int kFontTiles = 94;
constexpr int kWidth = 424;
constexpr int kHeight = 24;
constexpr int kCells = 53;
constexpr std::uint8_t kInk = 10;
constexpr std::uint8_t kShadow = 5;

// The atlas as colour indices while it is built.
struct Cells {
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(kWidth * kHeight, 0);
    // The caller keeps `column` within 0-7 and `row` within 0-23: a column outside lands in the
    // neighbouring cell.
    std::uint8_t& at(int cell, int column, int row) {
        return index[static_cast<std::size_t>(row) * kWidth + 8 * cell + column];
    }
};

// Puts a shadow pixel one right and one below each ink pixel where nothing is drawn. The loops
// stop at row 14 and column 6, so the shadow stays on rows 0-15 and within the cell. A glyph's
// strokes must be complete before this runs.
void shadow(Cells& c, int cell) {
    for (int row = 14; row >= 0; --row) {
        for (int column = 0; column <= 6; ++column) {
            if (c.at(cell, column, row) == kInk && c.at(cell, column + 1, row + 1) == 0)
                c.at(cell, column + 1, row + 1) = kShadow;
        }
    }
}

// One pixel of the half-height copy from two that lie one above the other: a drawn colour beats a
// shadow, a shadow beats nothing, and the upper of two drawn colours wins. So merge(5, 10) is 10
// and merge(0, 5) is 5.
std::uint8_t merge(std::uint8_t upper, std::uint8_t lower) {
    if (upper != 0 && upper != kShadow) return upper;
    if (lower != 0 && lower != kShadow) return lower;
    if (upper == kShadow || lower == kShadow) return kShadow;
    return 0;
}

}  // namespace

bool GameFont::supports(std::string_view text) const {
    // An unbuilt font has glyph_of full of zeros, which would pass for cell 0.
    if (glyph_count == 0) return false;
    for (char const ch : text) {
        auto const byte = static_cast<unsigned char>(ch);
        if (byte == ' ') continue;
        if (byte >= 128 || glyph_of[byte] < 0) return false;
    }
    return true;
}

// The data is a two-byte header, a code table ended by 0xFF and a stream of prefix codes, each
// standing for a run of one colour. Any failure leaves `out` empty.
bool nemesis_decode(std::uint8_t const* data, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t* used, std::string* error, int max_tiles) {
    out.clear();
    if (data == nullptr || size <= 2) return fail(error, "too short for a Nemesis header");
    std::uint16_t const header = be16(data);
    bool const xor_mode = (header & 0x8000) != 0;
    int const tiles = header & 0x7FFF;
    if (tiles == 0 || tiles > max_tiles) return fail(error, "implausible tile count");

    // Per code length 1-8 and code: palette index and run length, or 0 for none.
    struct Entry {
        std::uint8_t index = 0;
        std::uint8_t run = 0;
    };
    // Indexed by length * 256 + code, so that codes of different length with the same value stay
    // apart: 01 and 001 are entries 513 and 769.
    std::vector<Entry> table(9 * 256);
    std::size_t pos = 2;
    std::uint8_t index = 0;
    for (;;) {
        if (pos >= size) return fail(error, "the code table runs past the data");
        std::uint8_t byte = data[pos++];
        if (byte == 0xFF) break;
        // A byte with its top bit set names the colour for the entries that follow, and the byte
        // after it already belongs to the first of them. 0x83 0x25, for example, sets colour 3 and
        // describes a code of 5 bits for a run of 3.
        if ((byte & 0x80) != 0) {
            index = byte & 0x0F;
            if (pos >= size) return fail(error, "the code table runs past the data");
            byte = data[pos++];
        }
        int const length = byte & 0x0F;
        int const run = ((byte >> 4) & 7) + 1;
        if (length < 1 || length > 8) return fail(error, "a code length outside 1-8");
        if (pos >= size) return fail(error, "the code table runs past the data");
        std::uint8_t const code = data[pos++];
        if (code < (1u << length))
            table[static_cast<std::size_t>(length) * 256 + code] = {index,
                                                                    static_cast<std::uint8_t>(run)};
    }

    std::size_t const total = static_cast<std::size_t>(tiles) * 64;
    out.reserve(total / 2);
    std::size_t bit = pos * 8;
    std::size_t const bits = size * 8;
    std::size_t produced = 0;
    std::uint32_t row = 0;
    std::uint32_t previous = 0;
    bool bad_stream = false;
    auto read_bit = [&]() -> std::uint32_t {
        // Past the end it gives zeros and raises a flag, so several bits may be read before one
        // test.
        if (bit >= bits) {
            bad_stream = true;
            return 0;
        }
        std::uint32_t const b = (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
        ++bit;
        return b;
    };
    auto emit = [&](std::uint8_t colour, int run) {
        // A run may go on across rows and tiles; what is left of it after the last pixel is
        // dropped.
        for (int i = 0; i < run && produced < total; ++i) {
            row = row << 4 | colour;
            ++produced;
            if ((produced & 7) == 0) {
                // In XOR mode a row is stored as its difference from the row written before it:
                // after 0x11111111 a decoded 0x00000001 is written as 0x11111110.
                std::uint32_t const value = xor_mode ? row ^ previous : row;
                previous = value;
                out.push_back(static_cast<std::uint8_t>(value >> 24));
                out.push_back(static_cast<std::uint8_t>(value >> 16));
                out.push_back(static_cast<std::uint8_t>(value >> 8));
                out.push_back(static_cast<std::uint8_t>(value));
                row = 0;
            }
        }
    };
    while (produced < total) {
        std::uint32_t code = 0;
        int length = 0;
        for (;;) {
            code = code << 1 | read_bit();
            ++length;
            if (bad_stream) {
                out.clear();
                return fail(error, "the bit stream runs past the data");
            }
            // Six ones announce a run written out in the stream: three bits of length less one,
            // then four of colour. The test comes before the table, so a table entry for this code
            // is never used.
            if (length == 6 && code == 0x3F) {
                int run = 1;
                for (int i = 0; i < 3; ++i) run += static_cast<int>(read_bit() << (2 - i));
                std::uint8_t colour = 0;
                for (int i = 0; i < 4; ++i)
                    colour = static_cast<std::uint8_t>(colour | read_bit() << (3 - i));
                if (bad_stream) {
                    out.clear();
                    return fail(error, "the bit stream runs past the data");
                }
                emit(colour, run);
                break;
            }
            Entry const e = table[static_cast<std::size_t>(length) * 256 + code];
            if (e.run != 0) {
                emit(e.index, e.run);
                break;
            }
            if (length == 8) {
                out.clear();
                return fail(error, "a code the table does not have");
            }
        }
    }
    if (used) *used = (bit + 7) / 8;
    return true;
}

bool game_font_from_tiles(std::vector<std::uint8_t> const& tiles,
                          std::array<std::uint16_t, 16> const& palette, GameFont& font,
                          std::string* error) {
    if (tiles.size() < static_cast<std::size_t>(kFontTiles) * 32)
        return fail(error, "fewer tiles than the font has");
    Cells c;
    for (int t = 0; t < kFontTiles; ++t) {
        // Tiles come in pairs, upper half first: tiles 80 and 81 make cell 40.
        int const cell = t / 2;
        int const top = (t & 1) * 8;
        for (int b = 0; b < 32; ++b) {
            std::uint8_t const byte = tiles[static_cast<std::size_t>(t) * 32 + b];
            int const row = top + b / 4;
            int const column = 2 * (b % 4);
            c.at(cell, column, row) = byte >> 4;
            c.at(cell, column + 1, row) = byte & 0x0F;
        }
    }

    // ':' from the '.': the dot, and a second one ending four rows above it.
    int first = -1;
    int last = -1;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 8; ++column) {
            if (c.at(40, column, row) == 0) continue;
            if (first < 0) first = row;
            last = row;
        }
    }
    if (first >= 0) {
        int const h = last - first + 1;
        for (int row = first; row <= last; ++row) {
            for (int column = 0; column < 8; ++column) {
                std::uint8_t const v = c.at(40, column, row);
                c.at(47, column, row) = v;
                // A dot on rows 12-14 is 3 high, so its copy goes to rows 5-7.
                int const up = row - h - 4;
                if (up >= 0) c.at(47, column, up) = v;
            }
        }
    }

    constexpr int kTriangle[9] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
    for (int k = 0; k < 9; ++k) {
        for (int i = 0; i < kTriangle[k]; ++i) {
            c.at(49, 1 + i, 4 + k) = kInk;
            c.at(48, 5 - i, 4 + k) = kInk;
        }
    }
    shadow(c, 48);
    shadow(c, 49);
    // '/': the pair's left column on rows 1-14.
    constexpr int kSlash[15] = {-1, 6, 5, 5, 4, 4, 4, 3, 3, 2, 2, 2, 1, 1, 1};
    // Row 0 has no stroke: its -1 would fall into the cell before.
    for (int row = 1; row <= 14; ++row) {
        c.at(50, kSlash[row], row) = kInk;
        c.at(50, kSlash[row] + 1, row) = kInk;
    }
    for (int row = 1; row <= 14; ++row) {
        bool const end = row <= 2 || row >= 13;
        for (int column : {2, 3}) c.at(51, column, row) = kInk;
        for (int column : {4, 5}) c.at(52, column, row) = kInk;
        if (end) {
            for (int column : {4, 5}) c.at(51, column, row) = kInk;
            for (int column : {2, 3}) c.at(52, column, row) = kInk;
        }
    }
    for (int cell : {50, 51, 52}) shadow(c, cell);

    for (int cell = 0; cell < kCells; ++cell) {
        for (int column = 0; column < 8; ++column) {
            // Small row 16 + k merges rows 2k + 1 and 2k + 2. Row 0 of the large glyph is thus not
            // in the copy, and row 15, left without a partner, is taken as it is.
            for (int k = 0; k < 7; ++k)
                c.at(cell, column, 16 + k) =
                    merge(c.at(cell, column, 2 * k + 1), c.at(cell, column, 2 * k + 2));
            c.at(cell, column, 23) = c.at(cell, column, 15);
        }
    }

    // Index 0 keeps colour 0, fully transparent, whatever the palette's first word says.
    std::uint32_t colours[16] = {};
    for (int i = 1; i < 16; ++i)
        colours[i] = Vdp::cram_to_rgb(palette[static_cast<std::size_t>(i)]);
    GameFont built;
    built.width = kWidth;
    built.height = kHeight;
    built.glyph_count = kCells;
    built.pixels.resize(c.index.size());
    for (std::size_t i = 0; i < c.index.size(); ++i) built.pixels[i] = colours[c.index[i] & 15];
    built.glyph_of.fill(-1);
    for (int d = 0; d < 10; ++d) built.glyph_of['0' + d] = static_cast<std::int16_t>(d);
    for (int l = 0; l < 26; ++l) {
        built.glyph_of['A' + l] = static_cast<std::int16_t>(10 + l);
        built.glyph_of['a' + l] = static_cast<std::int16_t>(10 + l);
    }
    constexpr std::pair<char, std::int16_t> kMarks[] = {
        {'?', 36},  {'!', 37}, {'-', 38}, {',', 39}, {'.', 40}, {'_', 43}, {'"', 45},
        {'\'', 46}, {':', 47}, {'<', 48}, {'>', 49}, {'/', 50}, {'[', 51}, {']', 52}};
    for (auto const& [ch, cell] : kMarks) built.glyph_of[static_cast<unsigned char>(ch)] = cell;
    font = std::move(built);
    return true;
}

bool build_game_font(std::vector<std::uint8_t> const& rom, GameFont& font, std::string* error) {
    if (rom.size() < kFontAt + 4) return fail(error, "the ROM is too small");
    // The header that nemesis_decode reads again: the XOR bit 0x8000 and 0x5E, which is 94 tiles.
    if (be16(&rom[kFontAt]) != 0x805E)
        return fail(error, "no font at its address (a different ROM?)");
    std::vector<std::uint8_t> tiles;
    std::string sentence;
    if (!nemesis_decode(rom.data() + kFontAt, rom.size() - kFontAt, tiles, nullptr, &sentence,
                        2048)) {
        if (error) *error = sentence;
        return false;
    }
    std::array<std::uint16_t, 16> palette{};
    // A short image cannot hold the palette either; the font lies far beyond it.
    for (std::size_t i = 0; i < 16; ++i) {
        palette[i] = be16(&rom[kPaletteAt + 2 * i]);
        // A colour word of the Mega Drive uses only the bits 0x0EEE; a set bit outside them means
        // this is no palette.
        if ((palette[i] & 0xF111) != 0)
            return fail(error, "no palette at its address (a different ROM?)");
    }
    return game_font_from_tiles(tiles, palette, font, error);
}

}  // namespace quarvel
