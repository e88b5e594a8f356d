/*
 * Carries a bank of sprite graphics out to one indexed picture with a text description, and
 * carries an edited pair back in as replacement images. On the way out, guest pointers are
 * resolved into a SpriteBank, a layout gives its frames cells of one size, the cells are painted
 * and hashed, and the text is written from that same layout. On the way back the text is parsed
 * and checked first, the picture is held against it, and graphic cells whose hash has changed are
 * cut out into the pack. The layout is the link between the steps, so cells must be painted before
 * they are hashed, and hashed before the text is made.
 */
#include "runtime/sprite_sheet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/gcc_pragma.h"
#include "runtime/image_io.h"
#include "runtime/sprite_record.h"
#include "runtime/system.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

// The mask keeps the result at two digits, which with the terminator fit the buffer; a value of -1
// comes out as ff.
std::string hex2(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value) & 0xFFu);
    return text;
}

std::string sheet_name(int bank, char const* extension) { return "32x_" + hex2(bank) + extension; }

// The names an export writes: "32x_", the bank's two digits, ".txt" or ".png".
bool is_sheet_name(std::string_view name) {
    // 4 characters of prefix, 2 digits and 4 of extension make 10. The length is tested first, so
    // the substr that follows stays in range.
    return name.size() == 10 && name.starts_with("32x_") && is_lower_hex(name.substr(4, 2)) &&
           (name.ends_with(".txt") || name.ends_with(".png"));
}

// A sheet's picture must have the size its description gives.
std::string size_mismatch(std::int64_t width, std::int64_t height, SheetLayout const& layout) {
    return "the image is " + std::to_string(width) + "x" + std::to_string(height) +
           ", its description says " + std::to_string(layout.width) + "x" +
           std::to_string(layout.height);
}

// Gives -1 for anything that is not a hex digit, so callers must test the sign before using the
// value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly `digits` hexadecimal digits, either case.
bool parse_hex(std::string const& word, std::size_t digits, std::uint64_t& value) {
    // A wrong length leaves value as it was, but a bad digit leaves it partly built, so it may be
    // used only after true. "7f" builds 7, then 7 * 16 + 15 = 127.
    if (word.size() != digits) return false;
    value = 0;
    for (char c : word) {
        int const d = hex_value(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
}

// 1 to 7 characters read whole as a decimal integer with an optional sign.
bool parse_number(std::string const& word, std::int32_t& value) {
    // Seven characters reach 9999999 at most, so the sum below cannot overflow 32 bits.
    if (word.empty() || word.size() > 7) return false;
    std::size_t at = 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        at = 1;
    }
    // A lone sign has no digits after it and is refused.
    if (at == word.size()) return false;
    std::int32_t v = 0;
    for (; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9') return false;
        v = v * 10 + (word[at] - '0');
    }
    // Written only on success, so a failed parse leaves the caller's value alone.
    value = negative ? -v : v;
    return true;
}

// Widens a word with red in its low five bits, then green, then blue, to opaque 0xAARRGGBB. Each
// channel repeats its top three bits at the bottom, so 0 stays 0, 31 becomes 255 and 16 becomes
// 128 + 4 = 132. Bit 15 is ignored.
std::uint32_t colour_entry(std::uint16_t word) {
    auto channel = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    std::uint32_t const red = channel(word & 0x1Fu);
    std::uint32_t const green = channel((word >> 5) & 0x1Fu);
    std::uint32_t const blue = channel((word >> 10) & 0x1Fu);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Overwrites three entries, so it must run after a bank's own colours are filled in. Entry 0 is
// fully transparent; 254 and 255 are opaque so that the area outside a box and the grid can be
// seen in an image editor.
void fixed_colours(std::uint32_t (&palette)[256]) {
    palette[0] = 0x00000000u;
    palette[254] = 0xFF383848u;
    palette[255] = 0xFFFF00FFu;
}

// The guest memories a bank's frame table and graphics may lie in.
struct Memory {
    std::uint8_t const* rom = nullptr;
    std::size_t rom_length = 0;
    // Null when a bank is read from the ROM alone; pointers into SDRAM then resolve to nothing.
    std::uint8_t const* sdram = nullptr;
};

enum class Space { None, Cartridge, Sdram };

// A resolved pointer: length counts the bytes from data to the end of that memory. A pointer that
// leads nowhere has length 0, so callers can test the length alone. The data is borrowed from the
// Memory it came from.
struct Resolved {
    Space space = Space::None;
    std::uint8_t const* data = nullptr;
    std::size_t length = 0;
};

constexpr std::uint32_t kMirror = 0xDFFFFFFFu;  // bit 29, the cache-through alias

// Maps a guest pointer to host bytes. Odd pointers and those with bit 30 or 31 set are refused, as
// is any address outside the two windows below or in a memory that was not given.
Resolved resolve(Memory const& memory, std::uint32_t pointer) {
    if ((pointer & 1u) != 0 || (pointer & 0xC0000000u) != 0) return {};
    // Both aliases of an address give the same result: 0x22000010 becomes 0x02000010.
    std::uint32_t const a = pointer & kMirror;
    if (a >= 0x02000000u && a <= 0x023FFFFFu) {
        if (memory.rom == nullptr || memory.rom_length == 0) return {};
        // With a power-of-two length the mask repeats the ROM through its window: for 0x200000
        // bytes, 0x02200010 lands at offset 0x10.
        std::size_t const at = (a - 0x02000000u) & (memory.rom_length - 1);
        if (at >= memory.rom_length) return {};
        return {Space::Cartridge, memory.rom + at, memory.rom_length - at};
    }
    if (a >= 0x06000000u && a <= 0x07FFFFFFu) {
        if (memory.sdram == nullptr) return {};
        // The 0x40000 bytes of SDRAM repeat through the window, so 0x06040010 reads offset 0x10.
        std::size_t const at = a & 0x3FFFFu;
        return {Space::Sdram, memory.sdram + at, kSdramSize - at};
    }
    return {};
}

// Ten bytes are the least a graphic may have; read_bank relies on this when it reads header bytes
// 0 to 6 without another check.
bool usable(Memory const& memory, std::uint32_t pointer) {
    return resolve(memory, pointer).length >= 10;
}

// Reads bank `bank` of a bank table (host order); true when the bank holds
// at least one graphic and every graphic could be read.
bool read_bank(Memory const& memory, std::uint32_t const* table, int bank, SpriteBank& out) {
    // The result is reset first and filled as the bank is read, so after false it can hold part of
    // a bank and must be dropped.
    out.frames.clear();
    out.bank = bank;
    std::fill(std::begin(out.palette), std::end(out.palette), 0u);
    std::uint32_t const start = table[bank];
    Resolved const home = resolve(memory, start);
    if (home.length < 10) return false;
    std::uint32_t const p = start & kMirror;
    // No length is read for a frame table. Its end is estimated as the nearest start of another
    // usable bank above it, and the loop over the frames lowers that further. Starts are compared
    // without bit 29, so aliases count as one address.
    std::uint64_t limit = 0xFFFFFFFFull;
    for (int b = 0; b < 128; ++b) {
        std::uint32_t const other = table[b] & kMirror;
        if (other > p && other < limit && usable(memory, table[b])) limit = other;
    }
    std::vector<std::uint32_t> entries;  // masked pointers; 0xFFFFFFFF empty
    // 256 is as many frames as the two hex digits of a sheet's description can number.
    for (std::uint32_t f = 0; f < 256; ++f) {
        std::uint64_t const at = static_cast<std::uint64_t>(p) + 4u * f;
        // The limit can shrink while this loop runs: with the table at 0x02001000 and its first
        // graphic at 0x02001008, two entries are read and the third address stops the loop.
        if (at >= limit) break;
        Resolved const slot = resolve(memory, static_cast<std::uint32_t>(at));
        if (slot.length < 4) break;
        std::uint32_t const entry = be32(slot.data);
        // Tested before the pointer is resolved: the mark is odd, so resolve would refuse it and
        // an empty slot would end the table.
        if (entry == 0xFFFFFFFFu) {
            entries.push_back(entry);
            continue;
        }
        Resolved const graphic = resolve(memory, entry);
        // The first entry that leads to no graphic ends the table; the frames before it are kept
        // and the bank is not refused.
        if (graphic.length < 10) break;
        std::uint32_t const g = entry & kMirror;
        // A frame table never runs into the graphics that follow it.
        if (g > p && graphic.space == home.space && g < limit) limit = g;
        // Stored without bit 29, so two aliases of one graphic are found to be repeats below, and
        // no pointer can equal the empty mark.
        entries.push_back(g);
    }
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        BankFrame frame;
        if (entries[i] == 0xFFFFFFFFu) {
            out.frames.push_back(std::move(frame));
            continue;
        }
        // The search covers only the entries before this one and finds the first match, so a
        // repeat names the frame that holds the graphic and not another repeat. For pointers A, B,
        // A, A, frames 2 and 3 both name frame 0.
        auto const earlier =
            std::find(entries.begin(), entries.begin() + static_cast<long>(i), entries[i]);
        if (earlier != entries.begin() + static_cast<long>(i)) {
            frame.kind = 2;
            frame.same_as = static_cast<std::int32_t>(earlier - entries.begin());
            out.frames.push_back(std::move(frame));
            continue;
        }
        Resolved const graphic = resolve(memory, entries[i]);
        std::uint8_t const* h = graphic.data;
        frame.kind = 1;
        // The box is signed and relative to the hotspot: bytes FF F0 give x0 = -16. The columns
        // are big-endian words and the lines single bytes. x1 is one past the last column while y1
        // is the last line itself, hence the + 1 in heights but not in widths.
        frame.x0 = static_cast<std::int16_t>(static_cast<std::uint16_t>(h[0] << 8 | h[1]));
        frame.x1 = static_cast<std::int16_t>(static_cast<std::uint16_t>(h[2] << 8 | h[3]));
        frame.y0 = static_cast<std::int8_t>(h[4]);
        frame.y1 = static_cast<std::int8_t>(h[6]);
        // Refused before decoding, so a huge box never allocates its picture.
        if (frame.x1 - frame.x0 > 256 || frame.y1 - frame.y0 + 1 > 256) return false;
        // Caps the bytes handed to graphic_size at 64 KB, as the memory behind a pointer can run
        // on for megabytes.
        std::size_t const length = std::min<std::size_t>(graphic.length, 0x10000);
        std::uint32_t const size = SpriteRecorder::graphic_size(graphic.data, length);
        // One graphic that cannot be measured or decoded drops the whole bank, not just its frame.
        if (size == 0 || !graphic_image(graphic.data, size, frame.image)) return false;
        if (frame.image.width > 256 || frame.image.height > 256) return false;
        // The two highest indices mark the area outside a box and the grid. A graphic using them
        // could not be told from those marks when the sheet is read back, so its bank is refused.
        for (std::uint8_t v : frame.image.pixels) {
            if (v >= kSheetOutside) return false;
        }
        out.frames.push_back(std::move(frame));
        any = true;
    }
    while (!out.frames.empty() && out.frames.back().kind == 0) out.frames.pop_back();
    // A repeat needs an earlier graphic, so without any graphic there were only empty slots, or
    // none at all.
    if (!any) return false;
    // Boxes far apart around the hotspot would make a sheet too large to
    // build or to read back (the PNG reader stops at 8192 pixels).
    SheetLayout const layout = sheet_layout(out);
    return layout.width <= kMaxSheetSide && layout.height <= kMaxSheetSide;
}

// Splits at white space. A blank line gives an empty list, which the parser skips.
std::vector<std::string> words_of(std::string const& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

}  // namespace

// Gives every frame a cell of one size, large enough for all boxes laid over a common hotspot. The
// extremes start at 0, so the hotspot offset is never negative even when all boxes lie to one
// side. Boxes with columns -8 to 8 and 4 to 20 give left 8 and right 20: cells 28 wide with the
// hotspot at column 8.
SheetLayout sheet_layout(SpriteBank const& bank) {
    SheetLayout layout;
    layout.bank = bank.bank;
    std::int32_t right = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t top = 0;
    for (BankFrame const& f : bank.frames) {
        // Repeats share the box of a graphic already counted, and empty slots have none.
        if (f.kind != 1) continue;
        right = std::max(right, f.x1);
        left = std::max(left, -f.x0);
        bottom = std::max(bottom, f.y1 + 1);
        top = std::max(top, -f.y0);
    }
    layout.hotspot_x = left;
    layout.hotspot_y = top;
    // At least 1, since the parser refuses a cell without width or height.
    layout.cell_width = std::max(right + left, 1);
    layout.cell_height = std::max(bottom + top, 1);
    std::int32_t const n = static_cast<std::int32_t>(bank.frames.size());
    // Up to 16 frames make one row; beyond that there are 16 columns and the rows round up, so 20
    // frames take (20 + 15) / 16 = 2 rows.
    std::int32_t const columns = n > 16 ? 16 : std::max(n, 1);
    std::int32_t const rows = n > 16 ? (n + 15) / 16 : 1;
    // Each cell has a grid line of one pixel before it, and one more closes the sheet: 16 cells of
    // width 28 give 29 * 16 + 1 = 465.
    layout.width = (layout.cell_width + 1) * columns + 1;
    layout.height = (layout.cell_height + 1) * rows + 1;
    for (std::int32_t i = 0; i < n; ++i) {
        BankFrame const& f = bank.frames[static_cast<std::size_t>(i)];
        SheetCell cell;
        cell.frame = i;
        cell.kind = f.kind;
        cell.same_as = f.same_as;
        // Must agree with the columns and rows above. With cells of 28 by 16, frame 17 is in
        // column 1 of row 1, at x = 29 + 1 = 30 and y = 17 + 1 = 18.
        cell.x = (layout.cell_width + 1) * (i % 16) + 1;
        cell.y = (layout.cell_height + 1) * (i / 16) + 1;
        cell.w = layout.cell_width;
        cell.h = layout.cell_height;
        // Repeats carry no box of their own; their line in the description names the owner
        // instead.
        if (f.kind == 1) {
            cell.x0 = f.x0;
            cell.x1 = f.x1;
            cell.y0 = f.y0;
            cell.y1 = f.y1;
        }
        layout.cells.push_back(cell);
    }
    return layout;
}

// Paints in layers: the whole sheet starts as grid, cells in use are filled with the outside mark,
// and the graphic goes on top. Empty slots therefore stay grid without being drawn.
std::vector<std::uint8_t> sheet_pixels(SpriteBank const& bank, SheetLayout const& layout) {
    std::size_t const width = static_cast<std::size_t>(std::max(layout.width, 0));
    std::size_t const height = static_cast<std::size_t>(std::max(layout.height, 0));
    std::vector<std::uint8_t> pixels(width * height, kSheetGrid);
    // Drops pixels beyond the sheet, so a layout that does not match the bank cannot write past
    // the buffer.
    auto put = [&](std::int64_t x, std::int64_t y, std::uint8_t v) {
        if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(width) ||
            y >= static_cast<std::int64_t>(height))
            return;
        pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = v;
    };
    for (SheetCell const& cell : layout.cells) {
        if (cell.kind != 1 && cell.kind != 2) continue;
        for (std::int32_t r = 0; r < cell.h; ++r) {
            for (std::int32_t c = 0; c < cell.w; ++c) put(cell.x + c, cell.y + r, kSheetOutside);
        }
        // A repeat shows its owner's pixels so the sheet reads complete, but edits to it have no
        // effect: sheet_replacements cuts graphic cells only.
        std::int32_t const owner = cell.kind == 2 ? cell.same_as : cell.frame;
        if (owner < 0 || owner >= static_cast<std::int32_t>(bank.frames.size())) continue;
        BankFrame const& f = bank.frames[static_cast<std::size_t>(owner)];
        if (f.kind != 1) continue;
        // The box offset is negative left of the hotspot: cell.x 30, hotspot 8 and x0 -8 put the
        // first column at 30.
        std::int64_t const left = cell.x + layout.hotspot_x + f.x0;
        std::int64_t const top = cell.y + layout.hotspot_y + f.y0;
        for (std::int32_t r = 0; r < f.image.height; ++r) {
            for (std::uint32_t c = 0; c < f.image.width; ++c)
                put(left + c, top + r,
                    f.image.pixels[static_cast<std::size_t>(r) * f.image.width + c]);
        }
    }
    return pixels;
}

namespace {

// Chains the rows, each starting from the hash of the row before, so the grid and neighbouring
// cells do not affect the result. Nothing is checked against the picture here: the caller must
// know that the cell lies inside it and that width is the picture's row length.
std::uint64_t cell_hash(SheetCell const& cell, std::uint8_t const* pixels, std::int32_t width) {
    std::uint64_t hash = kStandardHashBasis;
    if (cell.w <= 0 || cell.h <= 0) return hash;
    for (std::int32_t r = 0; r < cell.h; ++r) {
        std::uint8_t const* row =
            pixels + static_cast<std::size_t>(cell.y + r) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(cell.x);
        hash = fnv1a64(row, static_cast<std::size_t>(cell.w), hash);
    }
    return hash;
}

}  // namespace

// Expects the pixels just painted for this same layout. Empty slots and repeats get no hash
// because they are never cut from an edited sheet.
void sheet_hash_cells(SheetLayout& layout, std::uint8_t const* pixels) {
    for (SheetCell& cell : layout.cells) {
        cell.has_hash = cell.kind == 1;
        cell.hash = cell.has_hash ? cell_hash(cell, pixels, layout.width) : 0;
    }
}

// Writes the form that parse_sheet_sidecar reads, so words and their order must change in both
// together. The explanatory lines start with a # and are dropped by the parser.
std::string sheet_sidecar(SheetLayout const& layout) {
    std::string out;
    out += "# Tarrows' Quarvel Recompiled: every frame of bank " + hex2(layout.bank) + " in " +
           sheet_name(layout.bank, ".png") + " (docs/TEXTURE_MODS).\n";
    out +=
        "# frame FF X Y W H x0 x1 y0 y1: frame FF's cell in the sheet (X, Y its top-left\n"
        "# pixel), and the graphic's box around the hotspot: columns x0 to x1 - 1, lines\n"
        "# y0 to y1. The hotspot is at (X, Y) + hotspot in every cell. \"empty\" is an\n"
        "# empty slot; \"same GG\" repeats frame GG's graphic and is replaced through it.\n"
        "# The last word of a graphic's line is a hash of its cell as exported: a cell\n"
        "# left as it was is not loaded, so the game draws its own graphic there.\n"
        "# Index 0 is transparent; 0xFE (outside the box) and 0xFF (the grid) are too.\n";
    // Must come before any other entry, as the parser takes the first words it meets for the
    // format line.
    out += "quarvel-sprite-sheet 1\n";
    out += "bank " + hex2(layout.bank) + "\n";
    out += "size " + std::to_string(layout.width) + " " + std::to_string(layout.height) + "\n";
    out += "cell " + std::to_string(layout.cell_width) + " " + std::to_string(layout.cell_height) +
           "\n";
    out += "hotspot " + std::to_string(layout.hotspot_x) + " " + std::to_string(layout.hotspot_y) +
           "\n";
    for (SheetCell const& c : layout.cells) {
        // These six words are common to all kinds of cell; the parser tells the kinds apart from
        // the seventh word and the word count.
        out += "frame " + hex2(c.frame) + " " + std::to_string(c.x) + " " + std::to_string(c.y) +
               " " + std::to_string(c.w) + " " + std::to_string(c.h);
        if (c.kind == 0) {
            out += " empty";
        } else if (c.kind == 2) {
            out += " same " + hex2(c.same_as);
        } else {
            // GCC 12 sees an overlapping copy in the inlined string concatenation (a
            // false -Wrestrict).
            QUARVEL_GCC_PRAGMA(GCC diagnostic push)
            QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
            out += " " + std::to_string(c.x0) + " " + std::to_string(c.x1) + " " +
                   std::to_string(c.y0) + " " + std::to_string(c.y1);
            QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
            if (c.has_hash) {
                // The parser demands exactly 16 digits, so the hash is padded with zeros; 16 and
                // the terminator fit the 20 bytes.
                char hash[20];
                std::snprintf(hash, sizeof hash, "%016llx",
                              static_cast<unsigned long long>(c.hash));
                out += std::string(" ") + hash;
            }
        }
        out += "\n";
    }
    return out;
}

// Works in two passes: the lines are read until the first one in error, then the finished layout
// is checked as a whole. The layout is reset at the start and filled along the way, so after false
// its contents must not be used.
bool parse_sheet_sidecar(std::string const& text, SheetLayout& layout, std::string* error) {
    layout = SheetLayout{};
    char const* const not_one = "not a sprite sheet's description (quarvel-sprite-sheet 1 first)";
    bool format = false;
    bool have_size = false;
    bool have_cell = false;
    bool have_hotspot = false;
    std::set<std::int32_t> described;
    std::size_t number = 0;
    std::string message;
    std::size_t from = 0;
    while (from <= text.size() && message.empty()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        // Lets a file saved with CR LF line ends parse like one with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t const hash = line.find('#');
        // A # starts a comment anywhere in a line, not just at its beginning.
        if (hash != std::string::npos) line.erase(hash);
        std::vector<std::string> const w = words_of(line);
        if (w.empty()) {
            if (end == text.size()) break;
            continue;
        }
        // Until the format line is accepted nothing else is looked at, so a file of another kind
        // gets one clear message.
        if (!format) {
            if (w.size() != 2 || w[0] != "quarvel-sprite-sheet") {
                message = not_one;
            } else if (w[1] != "1") {
                message = "version " + w[1] + " is not known (1 is)";
            } else {
                format = true;
            }
        } else if (w[0] == "bank") {
            std::uint64_t bank = 0;
            // A bank table has 128 entries, so 7f is the highest bank.
            if (w.size() != 2 || !parse_hex(w[1], 2, bank) || bank >= 0x80) {
                message = "bank: two hex digits, 00 to 7f";
            } else {
                layout.bank = static_cast<std::int32_t>(bank);
            }
        } else if (w[0] == "size" || w[0] == "cell" || w[0] == "hotspot") {
            std::int32_t a = 0;
            std::int32_t b = 0;
            // A hotspot may lie on the cell's first column or line, but a size or cell of 0 could
            // hold nothing. If one of these entries is repeated, the last one counts.
            std::int32_t const low = w[0] == "hotspot" ? 0 : 1;
            if (w.size() != 3 || !parse_number(w[1], a) || !parse_number(w[2], b)) {
                message = w[0] + ": two numbers";
            } else if (a < low || b < low || a > 8192 || b > 8192) {
                message = w[0] + ": out of range";
            } else if (w[0] == "size") {
                layout.width = a;
                layout.height = b;
                have_size = true;
            } else if (w[0] == "cell") {
                layout.cell_width = a;
                layout.cell_height = b;
                have_cell = true;
            } else {
                layout.hotspot_x = a;
                layout.hotspot_y = b;
                have_hotspot = true;
            }
        } else if (w[0] == "frame") {
            SheetCell cell;
            std::uint64_t frame = 0;
            // Seven words are the least a frame needs, which makes w[6] valid below. Coordinates
            // may still be negative or too large here; they are checked once all lines are read.
            if (w.size() < 7 || !parse_hex(w[1], 2, frame) || !parse_number(w[2], cell.x) ||
                !parse_number(w[3], cell.y) || !parse_number(w[4], cell.w) ||
                !parse_number(w[5], cell.h)) {
                message = "frame: FF X Y W H, then the box, empty or same GG";
            } else if (described.count(static_cast<std::int32_t>(frame)) != 0) {
                message = "frame " + w[1] + " is described twice";
            } else {
                cell.frame = static_cast<std::int32_t>(frame);
                std::string const box =
                    "frame " + w[1] + ": the box is x0 x1 y0 y1, then optionally the cell's hash";
                if (w.size() == 7 && w[6] == "empty") {
                    cell.kind = 0;
                } else if (w[6] == "same" && w.size() <= 8) {
                    // A line that stops after the word same comes here too, so its message is
                    // about the missing digits and not about a box.
                    std::uint64_t same = 0;
                    if (w.size() != 8 || !parse_hex(w[7], 2, same)) {
                        message = "same: two hex digits";
                    } else {
                        cell.kind = 2;
                        cell.same_as = static_cast<std::int32_t>(same);
                    }
                } else if (w.size() == 10 || w.size() == 11) {
                    // Ten words are a box without a hash, eleven a box with one.
                    cell.kind = 1;
                    if (!parse_number(w[6], cell.x0) || !parse_number(w[7], cell.x1) ||
                        !parse_number(w[8], cell.y0) || !parse_number(w[9], cell.y1)) {
                        message = box;
                    } else if (w.size() == 11 && !parse_hex(w[10], 16, cell.hash)) {
                        message = "frame " + w[1] + ": the cell's hash is 16 hex digits";
                    } else if (cell.x0 >= cell.x1 || cell.y0 > cell.y1) {
                        // x1 is exclusive and y1 inclusive, so x0 equal to x1 is empty while y0
                        // equal to y1 is a box one line high.
                        message = "frame " + w[1] + ": an empty box";
                    } else {
                        // A cell without a hash is cut even if nobody changed it, as there is
                        // nothing to compare it with.
                        cell.has_hash = w.size() == 11;
                    }
                } else {
                    message = box;
                }
                if (message.empty()) {
                    described.insert(cell.frame);
                    layout.cells.push_back(cell);
                }
            }
        } else {
            message = "unknown entry '" + w[0] + "'";
        }
        if (end == text.size()) break;
    }
    auto fail = [&](std::string const& sentence) {
        if (error) *error = sentence;
        return false;
    };
    // The loop stops at the line that set the message, so the count still names that line.
    if (!message.empty()) return fail("line " + std::to_string(number) + ": " + message);
    if (!format) return fail(not_one);
    if (layout.bank < 0) return fail("no bank");
    if (!have_size || !have_cell || !have_hotspot) return fail("size, cell and hotspot are needed");
    // Collected before the check below, so a repeat may name a frame described further down. Only
    // graphics are gathered, so a repeat cannot name another repeat.
    std::set<std::int32_t> graphics;
    for (SheetCell const& c : layout.cells) {
        if (c.kind == 1) graphics.insert(c.frame);
    }
    // Done after reading because size and hotspot may stand below the frame lines that depend on
    // them.
    for (SheetCell const& c : layout.cells) {
        std::string const ff = "frame " + hex2(c.frame);
        if (c.w < 1 || c.h < 1 || c.x < 0 || c.y < 0 ||
            static_cast<std::int64_t>(c.x) + c.w > layout.width ||
            static_cast<std::int64_t>(c.y) + c.h > layout.height)
            return fail(ff + ": its cell is not inside the sheet");
        if (c.kind == 2 && graphics.count(c.same_as) == 0)
            return fail(ff + ": repeats frame " + hex2(c.same_as) + ", which is not a graphic");
        // With hotspot 8 and cell width 28, columns -8 to 20 just fit, giving 0 and 28. The last
        // test uses >= because y1 is a line that is drawn: in a cell 16 high with hotspot 10, y1
        // may be 5 but not 6.
        if (c.kind == 1 && (layout.hotspot_x + c.x0 < 0 || layout.hotspot_x + c.x1 > c.w ||
                            layout.hotspot_y + c.y0 < 0 || layout.hotspot_y + c.y1 >= c.h))
            return fail(ff + ": its box does not fit in its cell around the hotspot");
    }
    return true;
}

// Reads one of banks 0 to 15 from the cartridge alone and makes up a palette for showing it. After
// false, out may be partly filled.
bool read_rom_bank(std::uint8_t const* rom, std::size_t length, int bank, SpriteBank& out,
                   std::string* error) {
    auto fail = [&](char const* sentence) {
        if (error) *error = sentence;
        return false;
    };
    if (bank < 0 || bank > 15)
        return fail("only banks 0 to 15 (the characters) are drawn from the ROM as they are");
    // The table ends at 0xA0000 + 128 * 4 = 0xA0200; this check also covers the palette pointer
    // read further down.
    if (rom == nullptr || length < 0xA0200) return fail("the ROM is too small");
    std::uint32_t table[128];
    for (std::uint32_t b = 0; b < 128; ++b) table[b] = be32(rom + 0xA0000 + 4 * b);
    Memory const memory{rom, length, nullptr};
    // Must come before the colours are set, because read_bank clears the palette.
    if (!read_bank(memory, table, bank, out)) return fail("no graphics");
    for (std::uint32_t i = 1; i < 256; ++i) {
        // Greys for indices that get no colour of their own, with levels from 64 to 191 so none is
        // black or white. Index 1 gives 65, or 0xFF414141; the ramp starts again at index 128.
        std::uint32_t const level = (i & 0x7F) + 64;
        out.palette[i] = 0xFF000000u + level * 0x010101u;
    }
    // Eight pointers serve sixteen banks, so bank 8 takes the colours of bank 0.
    std::uint32_t const at = 0x18E4 + 4 * (static_cast<std::uint32_t>(bank) & 7);
    std::uint32_t const pointer = be32(rom + at);
    // Address 0x900000 stands for ROM offset 0x200000. The 36 bytes are 18 colour words and must
    // lie wholly inside the ROM; if they do not, or the pointer is outside this range, the greys
    // stay.
    if (pointer >= 0x900000 && pointer <= 0x9FFFFF && pointer - 0x700000 + 36 <= length) {
        std::uint8_t const* words = rom + (pointer - 0x700000);
        // The words go to entries 1 to 18, leaving the transparent entry 0 out.
        for (std::uint32_t k = 0; k < 18; ++k)
            out.palette[1 + k] =
                colour_entry(static_cast<std::uint16_t>(words[2 * k] << 8 | words[2 * k + 1]));
    }
    fixed_colours(out.palette);
    return true;
}

// Reads what the running game has in its own bank table, so the result depends on the moment of
// the call. Banks that cannot be read are left out without a message.
std::vector<SpriteBank> read_loaded_banks(Machine const& machine) {
    std::vector<SpriteBank> banks;
    std::uint32_t table[128];
    // The table is converted to host order once, as read_bank compares all 128 starts.
    for (std::uint32_t b = 0; b < 128; ++b) table[b] = be32(machine.sdram + 0x3614 + 4 * b);
    Memory const memory{machine.rom.image.data(), machine.rom.image.size(), machine.sdram};
    // Banks below 16 are left to read_rom_bank, which takes them from the cartridge.
    for (int b = 16; b < 128; ++b) {
        bool repeat = false;
        // A bank that starts where any lower one does is skipped, the first 16 included, so the
        // same graphics are not read again under a second number.
        for (int lower = 0; lower < b && !repeat; ++lower)
            repeat = (table[lower] & kMirror) == (table[b] & kMirror);
        if (repeat) continue;
        SpriteBank bank;
        if (!read_bank(memory, table, b, bank)) continue;
        // Stops at 253, since the next two entries belong to the sheet's own marks.
        for (int i = 1; i < 254; ++i) bank.palette[i] = colour_entry(machine.mars_palette[i]);
        fixed_colours(bank.palette);
        banks.push_back(std::move(bank));
    }
    return banks;
}

// Returns how many sheets were written with both their files. A failed sheet is reported and the
// export goes on with the next.
int export_sprite_sheets(Machine const& machine, std::string const& folder,
                         std::vector<std::string>* messages) {
    std::vector<SpriteBank> banks;
    for (int b = 0; b < 16; ++b) {
        SpriteBank bank;
        // No error text is asked for: a bank that cannot be read simply has no sheet.
        if (read_rom_bank(machine.rom.image.data(), machine.rom.image.size(), b, bank, nullptr))
            banks.push_back(std::move(bank));
    }
    for (SpriteBank& bank : read_loaded_banks(machine)) banks.push_back(std::move(bank));
    // One sweep of the folder for the whole export; a failure to make it
    // shows as failed writes below.
    std::vector<std::string> swept;
    prepare_folder(swept, folder, is_sheet_name);
    int written = 0;
    for (SpriteBank const& bank : banks) {
        SheetLayout layout = sheet_layout(bank);
        std::vector<std::uint8_t> const pixels = sheet_pixels(bank, layout);
        // Has to stand between painting and sheet_sidecar: without the hashes in the text, every
        // graphic of an unedited sheet would load as a replacement.
        sheet_hash_cells(layout, pixels.data());
        std::string const png = sheet_name(bank.bank, ".png");
        std::string const text = sheet_sidecar(layout);
        bool ok = replace_file(folder + "/" + sheet_name(bank.bank, ".txt"), text.data(),
                               text.size(), kSweptOwnFileRules)
                      .ok();
        // The picture only after its description is safely written.
        if (ok)
            ok = write_png_indexed(folder + "/" + png, pixels.data(), layout.width, layout.height,
                                   bank.palette, 256, kSweptOwnFileRules);
        if (!ok) {
            if (messages) messages->push_back(png + ": cannot be written");
            continue;
        }
        ++written;
        if (messages) {
            std::size_t const graphics = static_cast<std::size_t>(
                std::count_if(layout.cells.begin(), layout.cells.end(),
                              [](SheetCell const& c) { return c.kind == 1; }));
            messages->push_back(png + ": " + std::to_string(layout.cells.size()) + " frames, " +
                                std::to_string(graphics) + " graphics");
        }
    }
    return written;
}

// Cuts the changed graphics out of an edited picture, and returns false only when the picture's
// size is not the layout's. Expects one index byte per pixel, row by row without padding.
bool sheet_replacements(SheetLayout const& layout, std::uint8_t const* indices, int width,
                        int height, std::vector<SheetReplacement>& out,
                        std::vector<std::string>* warnings, std::string* error) {
    out.clear();
    if (width != layout.width || height != layout.height)
        return fail(error, size_mismatch(width, height, layout));
    auto at = [&](std::int64_t x, std::int64_t y) {
        return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
    };
    for (SheetCell const& cell : layout.cells) {
        if (cell.kind != 1) continue;
        // A description that was not checked against this image could name
        // cells outside it; such a cell is not cut.
        if (cell.w < 1 || cell.h < 1 || cell.x < 0 || cell.y < 0 ||
            static_cast<std::int64_t>(cell.x) + cell.w > width ||
            static_cast<std::int64_t>(cell.y) + cell.h > height)
            continue;
        // A cell that still has its exported hash is left out, so the game's own graphic stays in
        // use there.
        if (cell.has_hash && cell_hash(cell, indices, width) == cell.hash) continue;
        // The box's top left corner in the sheet. It stays fixed, as it is tied to the hotspot;
        // only the right and bottom edges can move.
        std::int64_t const left = static_cast<std::int64_t>(cell.x) + layout.hotspot_x + cell.x0;
        std::int64_t const top = static_cast<std::int64_t>(cell.y) + layout.hotspot_y + cell.y0;
        // Starts from the box as described, so a replacement never gets smaller than it, even when
        // its outer pixels were erased.
        std::int64_t w = static_cast<std::int64_t>(cell.x1) - cell.x0;
        std::int64_t h = static_cast<std::int64_t>(cell.y1) - cell.y0 + 1;
        bool outside = false;
        for (std::int64_t y = cell.y; y < cell.y + cell.h; ++y) {
            for (std::int64_t x = cell.x; x < cell.x + cell.w; ++x) {
                std::uint8_t const v = at(x, y);
                // Transparent pixels and the two marks do not count as drawn and so cannot enlarge
                // the box.
                if (v == 0 || v >= kSheetOutside) continue;
                if (x < left || y < top) {
                    outside = true;
                    continue;
                }
                // With left at 30 and a box 16 wide, a pixel drawn at x = 49 widens it to 49 - 30
                // + 1 = 20.
                w = std::max(w, x - left + 1);
                h = std::max(h, y - top + 1);
            }
        }
        // One warning for the cell, however many pixels are lost.
        if (outside && warnings)
            warnings->push_back("frame " + hex2(cell.frame) +
                                ": pixels left of or above its box are left out (a replacement "
                                "grows only to the right and down)");
        SheetReplacement r;
        r.frame = cell.frame;
        r.image.width = static_cast<std::uint32_t>(w);
        r.image.height = static_cast<std::int32_t>(h);
        // Starts out transparent, which is what pixels skipped below for lying outside the picture
        // remain.
        r.image.pixels.assign(static_cast<std::size_t>(w * h), 0);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                std::int64_t const sx = left + x;
                std::int64_t const sy = top + y;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                std::uint8_t const v = at(sx, sy);
                // An enlarged box takes in cell area still filled with the outside mark; it turns
                // transparent here, so the marks do not reach the game as colours.
                r.image.pixels[static_cast<std::size_t>(y * w + x)] = v >= kSheetOutside ? 0 : v;
            }
        }
        out.push_back(std::move(r));
    }
    return true;
}

// Adds the changed cells of every usable sheet in the folder to the pack and returns how many. A
// sheet with a fault is warned about and passed over, and the others still load.
int load_sprite_sheets(SpritePack& pack, std::string const& folder,
                       std::vector<std::string>* warnings) {
    namespace fs = std::filesystem;
    int stored = 0;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    // A folder that is missing or cannot be opened counts as having no sheets and gives no
    // warning.
    if (ec) return 0;
    auto warn = [&](std::string const& line) {
        if (warnings) warnings->push_back(line);
    };
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string const name = it->path().filename().string();
        // Other files are passed over silently; a warning is kept for names that have the sheet
        // pattern but a bad bank.
        if (name.size() != 10 || name.compare(0, 4, "32x_") != 0 || name.compare(6, 4, ".png") != 0)
            continue;
        // Either case is accepted, so 32x_0A.png is bank 10 as well.
        int const high = hex_value(name[4]);
        int const low = hex_value(name[5]);
        if (high < 0 || low < 0) {
            warn(name + ": not a sheet's name (32x_<bank>.png, in hex)");
            continue;
        }
        int const bank = high * 16 + low;
        if (bank >= 0x80) {
            warn(name + ": the bank table has banks 00 to 7f");
            continue;
        }
        fs::path description_path = it->path();
        description_path.replace_extension(".txt");
        std::string const description = description_path.filename().string();
        std::string text;
        ReadResult const read =
            read_regular_text(description_path.string(), kMaxTextFileBytes, text);
        // Here the user most likely lacks the second file, so the warning names it; other failures
        // give the reader's own reason.
        if (read.status == ReadStatus::Missing || read.status == ReadStatus::CannotOpen) {
            warn(name + ": a sheet needs its description, " + description);
            continue;
        }
        if (!read.ok()) {
            warn(description + ": " + read.reason + ", not read");
            continue;
        }
        SheetLayout layout;
        std::string error;
        // Parsed before the picture is opened, because judge_header needs the layout's size.
        if (!parse_sheet_sidecar(text, layout, &error)) {
            warn(description + ": " + error);
            continue;
        }
        // Keeps a renamed or copied pair from putting its graphics into the wrong bank.
        if (layout.bank != bank) {
            warn(description + ": describes bank " + hex2(layout.bank) + ", not " + hex2(bank));
            continue;
        }
        // The header says whether the picture is indexed and how large it is,
        // so a picture the description does not fit is refused undecoded.
        auto const judge_header = [&layout](PngHeader const& header, std::string* reason) {
            // The cells are compared and cut by index, which a true-colour picture does not have.
            if (!header.indexed)
                return fail(reason, "must be a palette-indexed PNG, like the exported sheet");
            if (header.width != layout.width || header.height != layout.height)
                return fail(reason, size_mismatch(header.width, header.height, layout));
            return true;
        };
        PngImage png;
        if (!read_png(it->path().string(), png, &error, judge_header)) {
            warn(name + ": " + error);
            continue;
        }
        std::vector<SheetReplacement> cut;
        std::vector<std::string> cell_warnings;
        if (!sheet_replacements(layout, png.indices.data(), png.width, png.height, cut,
                                &cell_warnings, &error)) {
            warn(name + ": " + error);
            continue;
        }
        for (std::string const& w : cell_warnings) warn(name + ": " + w);
        for (SheetReplacement& r : cut) {
            // The key is the bank above the frame: bank 0x12, frame 0x05 is 0x1205. An entry
            // already in the pack under that key is replaced.
            pack.by_key[static_cast<std::uint32_t>(bank) << 8 |
                        static_cast<std::uint32_t>(r.frame & 0xFF)] = std::move(r.image);
            ++stored;
        }
    }
    return stored;
}

}  // namespace quarvel
