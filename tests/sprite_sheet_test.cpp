// Sprite sheets: the layout, the pixels, the cell hash and the description
// file, the export of ROM and loaded banks, and the import of edited sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_sheet.h"
#include "runtime/system.h"
#include "tests/support/child.h"
#include "tests/support/golden.h"
#include "tests/support/planted_links.h"
#include "tests/support/stale_temporaries.h"
#include "tests/support/png_oracle.h"
#include "tests/support/rom_image.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using testing::guest_graphic;

// Raises the log threshold for the whole test program, so the refusals and warnings that many
// tests provoke on purpose do not fill the output. googletest takes ownership of the registered
// object and deletes it itself, and the pointer below exists so that registration happens during
// static initialisation.
class QuietLog : public ::testing::Environment {
public:
    // Runs once before the first test of the program, not once per test. A test that needs lower
    // levels has to set them itself.
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Builds a graphic around a hotspot at (0, 0) from a half-open column range and a closed line
// range: x1 is one past the last column, y1 is the last line. The box has to hold at least one
// pixel for the size arithmetic below to make sense.
BankFrame graphic(int x0, int x1, int y0, int y1, std::uint8_t first = 1) {
    BankFrame f;
    f.kind = 1;
    f.x0 = x0;
    f.x1 = x1;
    f.y0 = y0;
    f.y1 = y1;
    // The differing ends give differing formulas: graphic(-20, 23, -48, 9) is 23 + 20 = 43 wide
    // and 9 + 48 + 1 = 58 high.
    f.image.width = static_cast<std::uint32_t>(x1 - x0);
    f.image.height = y1 - y0 + 1;
    f.image.pixels.resize(f.image.width * static_cast<std::uint32_t>(f.image.height));
    // The indices cycle through first to first + 6, so neighbours differ and a shifted or
    // transposed copy shows up. With the values of `first` used here the cycle stays clear of 0
    // (transparent) and of the reserved 0xFE and 0xFF.
    for (std::size_t i = 0; i < f.image.pixels.size(); ++i)
        f.image.pixels[i] = static_cast<std::uint8_t>(first + i % 7);
    return f;
}

// Relies on BankFrame's default member values standing for an empty slot. If those defaults
// change, the empty cells in the tests below change meaning with them.
BankFrame empty_slot() { return BankFrame{}; }

// A repeat carries no box and no pixels of its own, just the index of the frame it shows. The
// index is not checked here, which lets the layout test point repeats at frames that are not
// graphics.
BankFrame same(int frame) {
    BankFrame f;
    f.kind = 2;
    f.same_as = frame;
    return f;
}

// Bank 5 with 43 x 58 cells: frame 3 is a graphic, 4 an empty slot, 5 a
// repeat of 3.
SpriteBank bank_five() {
    SpriteBank bank;
    bank.bank = 5;
    // The cell is the union of the boxes around the shared hotspot: columns -20 to 22 and lines
    // -48 to 9, so 43 x 58 with the hotspot at (20, 48). Frame 0 alone spans it. Frame 3 is two
    // columns narrower and one line shorter, so its cell also holds 0xFE padding, which its hash
    // has to cover.
    bank.frames = {graphic(-20, 23, -48, 9),    graphic(-2, 2, -1, 1), graphic(0, 4, 0, 0),
                   graphic(-20, 21, -48, 8, 3), empty_slot(),          same(3)};
    return bank;
}

// FNV-1a with the published basis, written out here as the oracle.
std::uint64_t standard_fnv(std::vector<std::uint8_t> const& bytes) {
    // The FNV-1a order matters: XOR the byte in first, then multiply. Swapping the two gives
    // FNV-1, a different hash. The product wraps modulo 2^64, which unsigned arithmetic
    // guarantees.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Copies one cell's indices line by line, left to right, which is the order the hash is taken in.
// It covers the whole cell, padding around the box included, but not the grid lines, because w and
// h leave them out.
std::vector<std::uint8_t> cell_bytes(std::vector<std::uint8_t> const& pixels, int width,
                                     SheetCell const& c) {
    std::vector<std::uint8_t> out;
    for (int y = c.y; y < c.y + c.h; ++y) {
        for (int x = c.x; x < c.x + c.w; ++x)
            out.push_back(pixels[static_cast<std::size_t>(y * width + x)]);
    }
    return out;
}

// Compared byte for byte with the start of the written description of bank_five(), so a change of
// wording in the writer has to be made here too. The size follows from six cells in one row: 6 *
// (43 + 1) + 1 = 265 wide and 58 + 1 + 1 = 60 high, one grid line after each cell and one before
// the first.
char const kHeader[] =
    "# Tarrows' Quarvel Recompiled: every frame of bank 05 in 32x_05.png (docs/TEXTURE_MODS).\n"
    "# frame FF X Y W H x0 x1 y0 y1: frame FF's cell in the sheet (X, Y its top-left\n"
    "# pixel), and the graphic's box around the hotspot: columns x0 to x1 - 1, lines\n"
    "# y0 to y1. The hotspot is at (X, Y) + hotspot in every cell. \"empty\" is an\n"
    "# empty slot; \"same GG\" repeats frame GG's graphic and is replaced through it.\n"
    "# The last word of a graphic's line is a hash of its cell as exported: a cell\n"
    "# left as it was is not loaded, so the game draws its own graphic there.\n"
    "# Index 0 is transparent; 0xFE (outside the box) and 0xFF (the grid) are too.\n"
    "quarvel-sprite-sheet 1\n"
    "bank 05\n"
    "size 265 60\n"
    "cell 43 58\n"
    "hotspot 20 48\n";

// Checks the writer against literal text and an independent hash, not against the parser, so a
// mistake that writer and parser share cannot hide here.
TEST(SpriteSheetDescription, WriterLines) {
    SpriteBank const bank = bank_five();
    SheetLayout layout = sheet_layout(bank);
    std::vector<std::uint8_t> const pixels = sheet_pixels(bank, layout);
    // The order is fixed: the pixels need the layout, the hashes need the pixels, and the
    // description prints the hashes. Writing the description before this call would give graphics'
    // lines without their last word.
    sheet_hash_cells(layout, pixels.data());
    std::string const text = sheet_sidecar(layout);
    // sizeof counts the literal's terminating zero, so one is taken off to compare just the
    // visible text.
    ASSERT_EQ(text.compare(0, sizeof kHeader - 1, kHeader), 0) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // Sixteen hex digits and the terminating zero need 17 bytes. The zero padding in the format
    // matters, since the parser refuses a hash with fewer than 16 digits.
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(
                      standard_fnv(cell_bytes(pixels, layout.width, layout.cells[3]))));
    // Cells are 44 pixels apart, so frame 3 starts at x = 1 + 3 * 44 = 133, frame 4 at 177 and
    // frame 5 at 221. The newlines at both ends of the searched text pin the whole line, so extra
    // words would fail.
    EXPECT_NE(text.find("\nframe 03 133 1 43 58 -20 21 -48 8 " + std::string(hash) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nframe 04 177 1 43 58 empty\n"), std::string::npos);
    EXPECT_NE(text.find("\nframe 05 221 1 43 58 same 03\n"), std::string::npos);
    // Only the graphic gets a hash. An empty slot has nothing to compare, and a repeat is replaced
    // through the frame it names.
    EXPECT_TRUE(layout.cells[3].has_hash);
    EXPECT_FALSE(layout.cells[4].has_hash);
    EXPECT_FALSE(layout.cells[5].has_hash);
}

// Round trip: each value the writer puts into the text has to come back from the parser unchanged.
// Bank 5 has all three kinds of frame, so each form of the frame line is exercised.
TEST(SpriteSheetDescription, WriterThenParserGivesTheLayoutBack) {
    SpriteBank const bank = bank_five();
    SheetLayout layout = sheet_layout(bank);
    sheet_hash_cells(layout, sheet_pixels(bank, layout).data());
    SheetLayout back;
    std::string error;
    ASSERT_TRUE(parse_sheet_sidecar(sheet_sidecar(layout), back, &error)) << error;
    EXPECT_EQ(back.bank, 5);
    EXPECT_EQ(back.width, layout.width);
    EXPECT_EQ(back.height, layout.height);
    EXPECT_EQ(back.cell_width, 43);
    EXPECT_EQ(back.cell_height, 58);
    EXPECT_EQ(back.hotspot_x, 20);
    EXPECT_EQ(back.hotspot_y, 48);
    ASSERT_EQ(back.cells.size(), layout.cells.size());
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        SheetCell const& a = layout.cells[i];
        SheetCell const& b = back.cells[i];
        EXPECT_EQ(b.frame, a.frame) << i;
        EXPECT_EQ(b.kind, a.kind) << i;
        // same_as has a meaning for repeats alone, so it is left out of the comparison for the
        // other kinds.
        if (a.kind == 2) {
            EXPECT_EQ(b.same_as, a.same_as) << i;
        }
        EXPECT_EQ(std::vector<int>({b.x, b.y, b.w, b.h, b.x0, b.x1, b.y0, b.y1}),
                  std::vector<int>({a.x, a.y, a.w, a.h, a.x0, a.x1, a.y0, a.y1}))
            << i;
        // The hash is compared even where has_hash is false, so a cell without one must hold the
        // same default value in both layouts.
        EXPECT_EQ(b.has_hash, a.has_hash) << i;
        EXPECT_EQ(b.hash, a.hash) << i;
    }
}

// Pins the geometry that exported sheets and their descriptions share: 16 cells to a row, a grid
// line around each cell, and sensible sizes when there is nothing to measure.
TEST(SpriteSheetLayout, Rules) {
    SpriteBank sixteen;
    // Each box is 4 columns by 2 lines, so cells repeat every 5 pixels across and every 3 down.
    // Sixteen fill exactly one row: 81 x 4 pixels.
    for (int i = 0; i < 16; ++i) sixteen.frames.push_back(graphic(-2, 2, -1, 0));
    SheetLayout const one_row = sheet_layout(sixteen);
    EXPECT_EQ(one_row.width, 5 * 16 + 1);
    EXPECT_EQ(one_row.height, 3 + 1);

    // One frame more than a row holds: the height grows by a full cell and its grid line, while
    // the width stays that of 16 cells.
    SpriteBank seventeen = sixteen;
    seventeen.frames.push_back(graphic(-2, 2, -1, 0));
    SheetLayout const two_rows = sheet_layout(seventeen);
    EXPECT_EQ(two_rows.width, 5 * 16 + 1);
    EXPECT_EQ(two_rows.height, 3 * 2 + 1);  // cells of 2 lines and their grid lines
    // Frame 16 is back at the left edge, x = 1, and one pitch down, y = 1 + 3 = 4.
    EXPECT_EQ(two_rows.cells[16].x, 1);
    EXPECT_EQ(two_rows.cells[16].y, 4);
    std::vector<std::uint8_t> const pixels = sheet_pixels(seventeen, two_rows);
    // The 15 places after frame 16 in row 2 stay grid-coloured.
    for (int x = 6; x < two_rows.width; ++x) {
        for (int y = 4; y < 6; ++y)
            EXPECT_EQ(pixels[static_cast<std::size_t>(y * two_rows.width + x)], 0xFF)
                << x << "," << y;
    }

    // No frame here has a box, and the repeats name an empty slot and another repeat. The cell
    // must fall back to 1 x 1 with the hotspot at its corner instead of taking a size of zero or
    // following the repeats.
    SpriteBank hollow;
    hollow.frames = {empty_slot(), same(0), empty_slot(), same(1)};
    SheetLayout const small = sheet_layout(hollow);
    EXPECT_EQ(small.cell_width, 1);
    EXPECT_EQ(small.cell_height, 1);
    EXPECT_EQ(small.hotspot_x, 0);
    EXPECT_EQ(small.hotspot_y, 0);

    // Without frames the sheet still keeps the room of one 1 x 1 cell inside its grid, 3 x 3
    // pixels, but no cell is listed and every pixel has the grid colour.
    SheetLayout const none = sheet_layout(SpriteBank{});
    EXPECT_EQ(none.width, 3);
    EXPECT_EQ(none.height, 3);
    EXPECT_TRUE(none.cells.empty());
    EXPECT_EQ(sheet_pixels(SpriteBank{}, none), std::vector<std::uint8_t>(9, 0xFF));

    // A box wholly right of the hotspot: 0xFE between the cell's edge and it.
    SpriteBank right;
    right.frames = {graphic(3, 5, 0, 1), empty_slot(), same(0)};
    // The cell always includes the hotspot, so it runs from column 0 to 4 although the box covers
    // just 3 and 4: 5 wide, with cells starting at x = 1, 7 and 13.
    SheetLayout const r = sheet_layout(right);
    EXPECT_EQ(r.hotspot_x, 0);
    EXPECT_EQ(r.cell_width, 5);
    std::vector<std::uint8_t> const rp = sheet_pixels(right, r);
    auto at = [&](int x, int y) { return rp[static_cast<std::size_t>(y * r.width + x)]; };
    // Columns 0 to 2 of the cell, x = 1 to 3, lie between the hotspot and the box and are padding.
    EXPECT_EQ(at(1, 1), 0xFE);
    EXPECT_EQ(at(3, 1), 0xFE);
    EXPECT_EQ(at(4, 1), 1);  // the box starts at column 3 of the cell
    EXPECT_EQ(at(0, 1), 0xFF);
    EXPECT_EQ(at(7, 1), 0xFF);    // the empty slot's cell
    EXPECT_EQ(at(4 + 12, 1), 1);  // the repeat shows frame 0
    EXPECT_EQ(at(13 + 1, 1), 0xFE);
}

// A box that fills its cell, with corners touching the hotspot, leaves no padding. The hash input
// is then just the four pixels 1, 2, 3, 4, and the expected value needs no help from the sheet
// code's own cell copying.
TEST(SpriteSheetLayout, CellHashUsesThePublishedBasis) {
    SpriteBank bank;
    bank.frames = {graphic(0, 2, 0, 1)};
    SheetLayout layout = sheet_layout(bank);
    std::vector<std::uint8_t> const pixels = sheet_pixels(bank, layout);
    sheet_hash_cells(layout, pixels.data());
    ASSERT_TRUE(layout.cells[0].has_hash);
    EXPECT_EQ(layout.cells[0].hash, standard_fnv({1, 2, 3, 4}));
}

// The fixed part is seven lines long, counting the comment and the blank line, so `rest` starts on
// the eighth. The messages expected below depend on that count, and adding a line here shifts
// them.
std::string description(std::string const& rest) {
    return "# a comment\n\nquarvel-sprite-sheet 1\nbank 05\nsize 20 10\ncell 9 8\nhotspot 2 3\n" +
           rest;
}

// Table of descriptions with the exact message each must give. Messages that start with a line
// number come from the line being read, while the ones without are checks that need the complete
// description.
TEST(SpriteSheetDescription, ParserMessages) {
    struct Case {
        std::string text;
        char const* error;  // null: accepted
    };
    // This box just fits: with the hotspot at (2, 3), columns -2 to 3 land on 0 to 5 of a 9 wide
    // cell, and lines -3 to 2 on 0 to 5 of an 8 high one.
    std::string const ok = "frame 00 1 1 9 8 -2 4 -3 2\n";
    // Worked edges: a cell at x = 12 ends at 12 + 9 = 21, past the width of 20. A box up to x1 = 8
    // needs 2 + 8 = 10 columns of 9, and one down to y1 = 5 needs 3 + 5 + 1 = 9 lines of 8. A
    // second hotspot entry overrides the first, which is why "hotspot 0 0" makes a good frame
    // fail, and without a line number. Repeats must name a graphic directly, so a chain of repeats
    // is refused at its first bad link.
    Case const cases[] = {
        {description(ok), nullptr},
        {description(ok + "frame 01 10 1 9 8 -2 4 -3 2 00112233aabbccdd\r\n"), nullptr},
        {"", "not a sprite sheet's description (quarvel-sprite-sheet 1 first)"},
        {"# only\n# comments\n", "not a sprite sheet's description (quarvel-sprite-sheet 1 first)"},
        {"# x\nbank 05\n",
         "line 2: not a sprite sheet's description (quarvel-sprite-sheet 1 first)"},
        {"\nquarvel-sprite-sheet 2\n", "line 2: version 2 is not known (1 is)"},
        {"quarvel-sprite-sheet 1 x\n",
         "line 1: not a sprite sheet's description (quarvel-sprite-sheet 1 first)"},
        {"quarvel-sprite-sheet 1\nbank 80\n", "line 2: bank: two hex digits, 00 to 7f"},
        {"quarvel-sprite-sheet 1\nbank 5\n", "line 2: bank: two hex digits, 00 to 7f"},
        {description("hotspot 0 0\n" + ok),
         "frame 00: its box does not fit in its cell around the hotspot"},
        {description("cell 0 12\n"), "line 8: cell: out of range"},
        {description("size 10 -3\n"), "line 8: size: out of range"},
        {description("size 10 3x\n"), "line 8: size: two numbers"},
        {description("hotspot 1\n"), "line 8: hotspot: two numbers"},
        {description("size 8193 1\n"), "line 8: size: out of range"},
        {description(ok + ok), "line 9: frame 00 is described twice"},
        {description("frame 3 1 1 9 8 empty\n"),
         "line 8: frame: FF X Y W H, then the box, empty or same GG"},
        {description("frame 03 1 1 9\n"),
         "line 8: frame: FF X Y W H, then the box, empty or same GG"},
        {description("frame 03 1 1 9 8 same 3\n"), "line 8: same: two hex digits"},
        {description("frame 03 1 1 9 8 full\n"),
         "line 8: frame 03: the box is x0 x1 y0 y1, then optionally the cell's hash"},
        {description("frame 03 1 1 9 8 -2 4 -3 x\n"),
         "line 8: frame 03: the box is x0 x1 y0 y1, then optionally the cell's hash"},
        {description("frame 03 1 1 9 8 -2 4 -3 2 0011223344556677 9\n"),
         "line 8: frame 03: the box is x0 x1 y0 y1, then optionally the cell's hash"},
        {description("frame 0a 1 1 9 8 -2 4 -3 2 001122334455667\n"),
         "line 8: frame 0a: the cell's hash is 16 hex digits"},
        {description("frame 03 1 1 9 8 4 4 -3 2\n"), "line 8: frame 03: an empty box"},
        {description("frame 03 1 1 9 8 -2 4 2 1\n"), "line 8: frame 03: an empty box"},
        {description("tile 1\n"), "line 8: unknown entry 'tile'"},
        {description("Bank 05\n"), "line 8: unknown entry 'Bank'"},
        {"quarvel-sprite-sheet 1\nsize 1 1\ncell 1 1\nhotspot 0 0\n", "no bank"},
        {"quarvel-sprite-sheet 1\nbank 05\nsize 1 1\nhotspot 0 0\n",
         "size, cell and hotspot are needed"},
        {description("frame 03 12 1 9 8 empty\n"), "frame 03: its cell is not inside the sheet"},
        {description("frame 03 0 0 9 0 empty\n"), "frame 03: its cell is not inside the sheet"},
        {description("frame 05 1 1 9 8 same 03\n"),
         "frame 05: repeats frame 03, which is not a graphic"},
        {description("frame 03 1 1 9 8 empty\nframe 05 10 1 9 8 same 03\n"),
         "frame 05: repeats frame 03, which is not a graphic"},
        {description("frame 04 1 1 9 8 same 03\nframe 05 10 1 9 8 same 04\n"),
         "frame 04: repeats frame 03, which is not a graphic"},
        {description(ok + "frame 05 10 1 9 8 same 00\n"), nullptr},
        {description("frame 00 1 1 9 8 -2 8 -3 2\n"),
         "frame 00: its box does not fit in its cell around the hotspot"},
        {description("frame 00 1 1 9 8 -2 4 -3 5 # the box # is 1 too tall\n"),
         "frame 00: its box does not fit in its cell around the hotspot"},
    };
    // Layout and message are fresh for each case, so nothing left by an earlier parse can satisfy
    // a later one.
    for (Case const& c : cases) {
        SheetLayout layout;
        std::string error;
        bool const parsed = parse_sheet_sidecar(c.text, layout, &error);
        // A null pointer means the text must be accepted. It has to be tested before the
        // comparison below, which would read through it.
        if (c.error == nullptr) {
            EXPECT_TRUE(parsed) << c.text << error;
        } else {
            EXPECT_FALSE(parsed) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
    // Hex digits are taken in either case, though entry names are not ("Bank" is refused above). A
    // description without a single frame is valid, and the error pointer may be null.
    SheetLayout layout;
    ASSERT_TRUE(parse_sheet_sidecar(
        "quarvel-sprite-sheet 1\nbank 7F\nsize 9 9\ncell 1 1\nhotspot 0 0\n", layout, nullptr));
    EXPECT_EQ(layout.bank, 0x7F);
    EXPECT_FALSE(parse_sheet_sidecar("", layout, nullptr));  // no error text asked for
}

// Assembles a cartridge image piece by piece for the bank reader. Offsets are not checked against
// the image, so callers must keep their tables and graphics inside it and apart from each other.
struct RomBuilder {
    std::vector<std::uint8_t> image = testing::rom_image({}, 0x400000);

    // Stores the most significant byte first, the byte order of the console's processors:
    // 0x020B0000 becomes 02 0B 00 00. The shifts are 24, 16, 8 and 0.
    void put32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    // Copies ready-made bytes, such as an encoded graphic, to a ROM offset. This takes a plain
    // offset, not a cartridge pointer.
    void put(std::uint32_t at, std::vector<std::uint8_t> const& bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    }
    // Bank `bank`'s frame table at ROM offset `table`, entries as cartridge pointers.
    void bank(int bank, std::uint32_t table, std::vector<std::uint32_t> const& entries) {
        // The bank table at 0xA0000 has four bytes per bank, so bank 5's pointer sits at 0xA0014.
        // Callers pass ROM offsets, and 0x02000000 is added here to turn them into the addresses
        // the cartridge is seen at.
        put32(0xA0000 + 4 * static_cast<std::uint32_t>(bank), 0x02000000 + table);
        // 0xFFFFFFFF marks an empty slot and must be stored as it is. Adding the base would turn
        // it into an ordinary-looking pointer.
        for (std::size_t i = 0; i < entries.size(); ++i)
            put32(table + 4 * static_cast<std::uint32_t>(i),
                  entries[i] == 0xFFFFFFFF ? entries[i] : 0x02000000 + entries[i]);
    }
};

// An entry with this value is an empty slot in a frame table passed to RomBuilder::bank.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Bank 0: graphic, empty slot, repeat, graphic, two empty slots at the end.
// Bank 1 uses index 254; bank 2 is 300 pixels wide; bank 3 has a palette
// pointer outside the palettes; bank 8 shares bank 0's frames.
RomBuilder test_rom() {
    RomBuilder rom;
    // Clears all 128 bank pointers first, so a bank not set up below, such as bank 4, has a null
    // pointer whatever the base image holds there.
    for (int b = 0; b < 128; ++b) rom.put32(0xA0000 + 4 * static_cast<std::uint32_t>(b), 0);
    // Entries 0 and 2 hold the same pointer, which is how a repeat appears in the ROM: the reader
    // has to recognise it by address.
    rom.bank(0, 0xB0000, {0xB1000, kNone, 0xB1000, 0xB1100, kNone, kNone});
    rom.put(0xB1000, guest_graphic(-4, 4, -6, 1, 1));
    rom.put(0xB1100, guest_graphic(-2, 6, -2, 3, 20));
    rom.bank(1, 0xB2000, {0xB2100});
    std::vector<std::uint8_t> high = guest_graphic(0, 2, 0, 0, 1);
    // 254 is 0xFE, the index a sheet uses for pixels outside the box. A graphic that used it could
    // not be told from padding, so the whole bank is expected to be refused.
    high[12] = 254;
    rom.put(0xB2100, high);
    rom.bank(2, 0xB3000, {0xB3100});
    rom.put(0xB3100, guest_graphic(-150, 150, 0, 0, 1));
    rom.bank(3, 0xB4000, {0xB4100});
    rom.put(0xB4100, guest_graphic(0, 2, 0, 1, 9));
    // Banks 5 and 6: two empty boxes far either side of the hotspot.
    auto box = [](int x0) {
        // x0 and x1 = x0 + 2 as 16-bit two's complement, high byte first, followed by six zero
        // bytes. For -9000 the first pair is DC D8 and the second, -8998, is DC DA.
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>((x0 >> 8) & 0xFF),
                                         static_cast<std::uint8_t>(x0 & 0xFF),
                                         static_cast<std::uint8_t>(((x0 + 2) >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((x0 + 2) & 0xFF),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0};
    };
    // Bank 5's boxes reach from -9000 to 9000, so its cells are 18000 wide and two of them need 2
    // * 18001 + 1 = 36003 pixels. Bank 6 has the same shape at -1000 to 1000 and needs 4003. The
    // pair sits on either side of the sheet's size limit.
    rom.bank(5, 0xB5000, {0xB5100, 0xB5200});
    rom.put(0xB5100, box(-9000));
    rom.put(0xB5200, box(8998));
    rom.bank(6, 0xB6000, {0xB6100, 0xB6200});
    rom.put(0xB6100, box(-1000));
    rom.put(0xB6200, box(998));
    // Bank 8's entry, written directly as a pointer: 0x02000000 + 0xB0000 is bank 0's table, so
    // both banks list the same frames.
    rom.put32(0xA0000 + 4 * 8, 0x020B0000);
    // Eight palette pointers, 0x40 apart. Bank 0's points to 0x900000, while its colours are
    // stored at ROM offset 0x200000 below, so the reader has to translate between the two.
    for (std::uint32_t c = 0; c < 8; ++c) rom.put32(0x18E4 + 4 * c, 0x900000 + 0x40 * c);
    // Overrides bank 3's pointer after the loop has filled it in; before the loop this write would
    // be lost.
    rom.put32(0x18E4 + 4 * 3, 0x800000);
    // Colours for indices 1 to 18. The low byte runs from 0x21 to 0x32 and never carries into the
    // high byte, so green and blue stay at 1 while red climbs from 1 to 18.
    for (std::uint32_t k = 0; k < 18; ++k) {
        rom.image[0x200000 + 2 * k] = 0x04;  // bank 0's colours: 0x0421 + k
        rom.image[0x200000 + 2 * k + 1] = static_cast<std::uint8_t>(0x21 + k);
    }
    return rom;
}

// A machine with both sources of sprites: the ROM from test_rom() and one more bank that lives in
// memory, as if the game had loaded it. The exporter tests depend on this giving exactly five
// sheets.
std::unique_ptr<Machine> export_machine() {
    auto m = std::make_unique<Machine>();
    m->rom.image = test_rom().image;
    // Writes a big-endian word at a console address. The mask keeps the low 18 bits, turning
    // 0x06010000 into offset 0x10000 of the SDRAM array.
    auto poke32 = [&](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m->sdram[(at & 0x3FFFF) + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    poke32(0x06003614 + 4 * 16, 0x06010000);  // bank 16, in SDRAM
    // The same SDRAM seen through the SH-2's cache-through addresses, which differ by 0x20000000.
    // Comparing raw pointers would miss that banks 16 and 17 share a table and would export it
    // twice.
    poke32(0x06003614 + 4 * 17, 0x26010000);  // bank 17: bank 16's table again
    poke32(0x06010000, 0x06010100);
    std::vector<std::uint8_t> const g = guest_graphic(-2, 2, -1, 1, 40);
    // Offset 0x10100 is address 0x06010100, the one the bank's first frame entry holds. The two
    // have to be changed together.
    std::copy(g.begin(), g.end(), m->sdram + 0x10100);
    // Index 40 is the first one this graphic uses. Loaded banks take their colours from the
    // machine's palette, not from the ROM's, and this entry proves it.
    m->mars_palette[40] = 0x03E0;  // green
    return m;
}

// Reads banks from the synthetic ROM and checks frames, colours and refusals. The expected values
// follow from test_rom(), so its offsets and boxes cannot change without this test.
TEST(SpriteSheetExport, RomBanks) {
    RomBuilder const rom = test_rom();
    SpriteBank bank;
    std::string error;
    ASSERT_TRUE(read_rom_bank(rom.image.data(), rom.image.size(), 0, bank, &error)) << error;
    ASSERT_EQ(bank.frames.size(), 4u);  // the empty slots at the end are dropped
    EXPECT_EQ(bank.frames[0].kind, 1);
    EXPECT_EQ(bank.frames[1].kind, 0);  // kept in the middle
    EXPECT_EQ(bank.frames[2].kind, 2);
    EXPECT_EQ(bank.frames[2].same_as, 0);
    EXPECT_EQ(bank.frames[3].kind, 1);
    EXPECT_EQ(bank.frames[3].x0, -2);
    EXPECT_EQ(bank.frames[3].y1, 3);
    EXPECT_EQ(bank.frames[3].image.width, 8u);
    // Index 0 is fully transparent, alpha included. The indices after it are opaque.
    EXPECT_EQ(bank.palette[0], 0u);
    // Five-bit channels widen by repeating their top bits: 1 gives 8 (0x08), and 18 gives 18 * 8 +
    // 4 = 148 (0x94). Indices past the 18 colours stored get a grey of their own, and 254 and 255
    // get fixed colours so padding and grid stand out.
    EXPECT_EQ(bank.palette[1], 0xFF080808u);     // 0x0421: 1 in every channel
    EXPECT_EQ(bank.palette[18], 0xFF940808u);    // 0x0432: red 18
    EXPECT_EQ(bank.palette[19], 0xFF535353u);    // grey (19 + 64)
    EXPECT_EQ(bank.palette[0x90], 0xFF505050u);  // (0x90 & 0x7F) + 64
    EXPECT_EQ(bank.palette[254], 0xFF383848u);
    EXPECT_EQ(bank.palette[255], 0xFFFF00FFu);

    // There are eight palette pointers but sixteen character banks, and bank 8 has to end up with
    // bank 0's colours.
    SpriteBank eight;
    ASSERT_TRUE(read_rom_bank(rom.image.data(), rom.image.size(), 8, eight, nullptr));
    EXPECT_TRUE(std::equal(std::begin(eight.palette), std::end(eight.palette), bank.palette));
    SpriteBank six;
    ASSERT_TRUE(read_rom_bank(rom.image.data(), rom.image.size(), 6, six, nullptr));
    // Two cells of 2000 columns, each with a grid line, plus the first grid line: 4003, which is
    // accepted where bank 5's 36003 is not.
    EXPECT_EQ(sheet_layout(six).width, 2 * (2000 + 1) + 1);
    SpriteBank three;
    ASSERT_TRUE(read_rom_bank(rom.image.data(), rom.image.size(), 3, three, nullptr));
    // The grey is (index & 0x7F) + 64, so index 1 gives 65 (0x41) and index 18 gives 82 (0x52). A
    // bad palette pointer costs the bank its colours but does not refuse it.
    EXPECT_EQ(three.palette[1], 0xFF414141u);  // the pointer is outside: grey
    EXPECT_EQ(three.palette[18], 0xFF525252u);

    struct Refused {
        int bank;
        std::size_t length;
        char const* error;
    };
    // The length 0xA01FF is one byte short of the end of the bank table: 128 entries of 4 bytes
    // from 0xA0000 end at 0xA0200. Bank numbers are tried just past the range at both ends.
    Refused const refused[] = {
        {1, rom.image.size(), "no graphics"},  // index 254
        {2, rom.image.size(), "no graphics"},  // 300 pixels wide
        {4, rom.image.size(), "no graphics"},
        {5, rom.image.size(), "no graphics"},  // its sheet would be 36,003 pixels wide
        {16, rom.image.size(),
         "only banks 0 to 15 (the characters) are drawn from the ROM as they are"},
        {-1, rom.image.size(),
         "only banks 0 to 15 (the characters) are drawn from the ROM as they are"},
        {0, 0xA01FF, "the ROM is too small"},
    };
    // `bank` still holds the frames read above and is passed again as the output. Only the result
    // and the message are checked here.
    for (Refused const& r : refused) {
        std::string message;
        EXPECT_FALSE(read_rom_bank(rom.image.data(), r.length, r.bank, bank, &message)) << r.bank;
        EXPECT_EQ(message, r.error) << r.bank;
    }
}

// Covers the banks found in memory. The ROM's own banks must not appear in this list, although the
// machine carries that ROM too.
TEST(SpriteSheetExport, LoadedBanks) {
    auto m = export_machine();
    std::vector<SpriteBank> const banks = read_loaded_banks(*m);
    ASSERT_EQ(banks.size(), 1u);  // bank 17 repeats bank 16's pointer
    EXPECT_EQ(banks[0].bank, 16);
    ASSERT_EQ(banks[0].frames.size(), 1u);
    // 0x03E0 has all five green bits set and the others clear, which widens to pure opaque green.
    EXPECT_EQ(banks[0].palette[40], 0xFF00FF00u);
    EXPECT_EQ(banks[0].palette[254], 0xFF383848u);
}

// Turns an indexed picture into the 32-bit pixels the golden comparison takes, in the same
// line-by-line order. Each index has to be within the PNG's palette.
std::vector<std::uint32_t> colours(PngImage const& png) {
    std::vector<std::uint32_t> out;
    // Opaque, so that the transparent index shows as black in the picture.
    for (std::uint8_t i : png.indices) out.push_back(png.palette[i] | 0xFF000000u);
    return out;
}

// Runs the whole export three times: into a new folder, into a place that cannot be a folder, and
// over planted links.
TEST(SpriteSheetExport, WritesSheetsAndDescriptions) {
    testing::TempDir dir("sprite_sheet_export");
    auto m = export_machine();
    std::vector<std::string> messages;
    // Neither Textures nor Sheets has been created, so the exporter has to make the whole path.
    std::string const folder = (dir.path() / "Textures" / "Sheets").string();
    // ROM banks 0, 3, 6 and 8 plus loaded bank 16, whose name is in hex: 32x_10. Banks 1, 2, 4 and
    // 5 are passed over without a message. Empty slots and repeats count as frames but not as
    // graphics, hence "4 frames, 2 graphics".
    EXPECT_EQ(export_sprite_sheets(*m, folder, &messages), 5);
    std::vector<std::string> const want = {
        "32x_00.png: 4 frames, 2 graphics", "32x_03.png: 1 frames, 1 graphics",
        "32x_06.png: 2 frames, 2 graphics", "32x_08.png: 4 frames, 2 graphics",
        "32x_10.png: 1 frames, 1 graphics"};
    EXPECT_EQ(messages, want);
    std::string const text = testing::read_file(dir.path() / "Textures/Sheets/32x_00.txt");
    EXPECT_NE(text.find("\nquarvel-sprite-sheet 1\nbank 00\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Bank 1 is refused by the reader, so no file of that name may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Textures/Sheets/32x_01.png"));
    PngImage png;
    std::string error;
    ASSERT_TRUE(read_png((dir.path() / "Textures/Sheets/32x_00.png").string(), png, &error))
        << error;
    ASSERT_TRUE(png.indexed);
    SheetLayout layout;
    // The written text is parsed back and its size compared with the PNG's, since the importer
    // refuses a pair whose sizes differ.
    ASSERT_TRUE(parse_sheet_sidecar(text, layout, &error)) << error;
    EXPECT_EQ(png.width, layout.width);
    EXPECT_EQ(png.height, layout.height);
    std::vector<std::uint32_t> const picture = colours(png);
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "sprite_sheet_export", png.width,
                                        png.height, picture.data()));

    // An unwritable folder: one message per bank and nothing counted.
    testing::write_file(dir.path() / "blocked", "x");
    messages.clear();
    EXPECT_EQ(export_sprite_sheets(*m, (dir.path() / "blocked" / "Sheets").string(), &messages), 0);
    std::vector<std::string> const refused = {
        "32x_00.png: cannot be written", "32x_03.png: cannot be written",
        "32x_06.png: cannot be written", "32x_08.png: cannot be written",
        "32x_10.png: cannot be written"};
    EXPECT_EQ(messages, refused);

    // Links a mod pack placed at the sheets' names are replaced by the
    // sheets; what they name is never written or made.
    std::filesystem::path const linked = dir.path() / "Linked" / "Sheets";
    std::vector<std::string> const names = {"32x_00.txt", "32x_00.png", "32x_03.png", "32x_03.txt"};
    // The links must be in place before the export, so that it finds them at the names it is about
    // to write.
    testing::plant_links(linked, dir.path() / "victims", names);
    EXPECT_EQ(export_sprite_sheets(*m, linked.string(), nullptr), 5);
    // An empty string means that nothing was written or created through the links; otherwise the
    // text says what went wrong. The comparison after it shows that the description has the same
    // content as in the first export.
    EXPECT_EQ(testing::planted_links_kept(linked, dir.path() / "victims", names), "");
    EXPECT_EQ(testing::read_file(linked / "32x_00.txt"),
              testing::read_file(std::filesystem::path(folder) / "32x_00.txt"));
}

// The sheets folder may be a link to a folder other programs write into: an
// export, also one with no sheet to write, sweeps only the leftovers of the
// names it writes there.
TEST(SpriteSheetExport, TheSweepTakesOnlyTheLeftoversOfSheets) {
    testing::TempDir dir("sprite_sheet_sweep_linked");
    std::filesystem::path const outside = dir.path() / "Pictures";
    // The flag says whether the export is expected to remove the file. Bank 7f has no sheet here
    // at all, so the sweep must go by the form of the name, lower-case hex with exactly two digits
    // and a known extension, not by the banks at hand.
    std::vector<testing::StaleFile> const files = testing::with_foreign({
        {"32x_00.txt.part-00000000000000aa", true},
        {"32x_7f.png.part-00000000000000bb", true},
        // Close to a sheet's name, but no name an export writes.
        {"32x_7F.png.part-0123456789abcdef", false},
        {"32x_000.png.part-0123456789abcdef", false},
        {"32x_00.ini.part-0123456789abcdef", false},
    });
    std::filesystem::path const folder = dir.path() / "Textures" / "Sheets";
    // The leftovers lie in `outside` and the sheets folder is a link to it, so the sweep acts on
    // files beyond the folder's own path.
    testing::plant_stale_behind_link(folder, outside, files);
    // A machine with no ROM holds no sprite bank.
    auto const empty = std::make_unique<Machine>();
    // Nothing is exported, yet the sweep must still run: a result of 0 may not come from returning
    // before it.
    EXPECT_EQ(export_sprite_sheets(*empty, folder.string(), nullptr), 0);
    // The result is an empty string when just the flagged files are gone and the others remain.
    EXPECT_EQ(testing::stale_files_swept(outside, files), "");
}

// Writes a bank's sheet and description as the export would, with `edit`
// applied to the indices and `text_edit` to the description.
struct Sheet {
    SpriteBank bank;
    SheetLayout layout;
    std::vector<std::uint8_t> pixels;

    // Frame 0 is 8 x 8 and frame 1 is 8 x 6. Together they span columns -4 to 5 and lines -6 to 3,
    // so cells are 10 x 10 with the hotspot at (4, 6).
    explicit Sheet(int number) {
        bank.bank = number;
        bank.frames = {graphic(-4, 4, -6, 1, 1), graphic(-2, 6, -2, 3, 20), empty_slot(), same(0)};
        // Each index gets its own opaque grey, so no two palette entries are alike.
        for (std::uint32_t i = 0; i < 256; ++i) bank.palette[i] = 0xFF000000u | i * 0x010101u;
        layout = sheet_layout(bank);
        pixels = sheet_pixels(bank, layout);
        // The hashes are taken here, before a test can edit a pixel. A later change through at()
        // leaves the old hash in the description, and that mismatch is what marks the cell as
        // edited. Hashing again after an edit would hide it.
        sheet_hash_cells(layout, pixels.data());
    }
    // Gives a reference into the sheet's indices, in sheet coordinates with the grid included. The
    // position is not checked.
    std::uint8_t& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y * layout.width + x)];
    }
    // Takes the description separately from the pixels, so tests can pair a sheet with a text that
    // does not match it. The folder should exist already, as the callers arrange.
    void write(std::filesystem::path const& folder, std::string const& name,
               std::string const& text) const {
        testing::write_file(folder / (name + ".txt"), text);
        // ASSERT_TRUE leaves just this function when it fails, not the calling test, and it needs
        // a function that returns void.
        ASSERT_TRUE(write_png_indexed((folder / (name + ".png")).string(), pixels.data(),
                                      layout.width, layout.height, bank.palette, 256));
    }
    // The ordinary case: the description comes from the stored layout, so it carries the hashes of
    // the unedited cells and whatever a test changed in `layout`.
    void write(std::filesystem::path const& folder, std::string const& name) const {
        write(folder, name, sheet_sidecar(layout));
    }
};

// Keeps the three results of one import together: the number of replacements stored, the pack they
// went into and the warnings.
struct Loaded {
    int stored = 0;
    SpritePack pack;
    std::vector<std::string> warnings;
};

// Loads just the sheets of a folder into a new, empty pack. Single-frame files are handled by
// load_sprite_pack, which the later tests call directly.
Loaded load(std::filesystem::path const& folder) {
    Loaded l;
    l.stored = load_sprite_sheets(l.pack, folder.string(), &l.warnings);
    return l;
}

// Shows which edits produce a replacement and how large it becomes. A frame's box grows to the
// right and down to take in pixels painted there, but its top left corner stays, because the
// replacement is drawn from that corner.
TEST(SpriteSheetImport, EditsBecomeReplacements) {
    testing::TempDir dir("sprite_sheet_edits");
    Sheet const untouched(5);
    SheetCell const c0 = untouched.layout.cells[0];
    SheetCell const c1 = untouched.layout.cells[1];
    int const hx = untouched.layout.hotspot_x;
    int const hy = untouched.layout.hotspot_y;
    // Frame 0's box starts at hotspot + (-4, -6). With the hotspot at (4, 6) that is the cell's
    // own corner, so both values come to 1, just inside the grid.
    int const left0 = c0.x + hx - 4;
    int const top0 = c0.y + hy - 6;
    struct Case {
        char const* name;
        void (*edit)(Sheet&, int, int);
        int replacements;
        std::uint32_t width;
        std::int32_t height;
    };
    Case const cases[] = {
        {"untouched", [](Sheet&, int, int) {}, 0, 0, 0},
        {"one pixel in a box", [](Sheet& s, int l, int t) { s.at(l + 3, t + 2) = 99; }, 1, 8, 8},
        {"right of the box", [](Sheet& s, int l, int t) { s.at(l + 9, t + 2) = 99; }, 1, 10, 8},
        {"below the box", [](Sheet& s, int l, int t) { s.at(l + 1, t + 9) = 99; }, 1, 8, 10},
        {"the grid", [](Sheet& s, int l, int t) { s.at(l - 1, t) = 7; }, 0, 0, 0},
        {"254 in the box", [](Sheet& s, int l, int t) { s.at(l + 1, t + 1) = 254; }, 1, 8, 8},
        {"255 in the box", [](Sheet& s, int l, int t) { s.at(l + 1, t + 1) = 255; }, 1, 8, 8},
    };
    for (Case const& c : cases) {
        std::filesystem::path const folder = dir.path() / c.name;
        std::filesystem::create_directories(folder);
        Sheet sheet(5);
        c.edit(sheet, left0, top0);
        sheet.write(folder, "32x_05");
        Loaded const l = load(folder);
        EXPECT_EQ(l.stored, c.replacements) << c.name;
        EXPECT_TRUE(l.warnings.empty()) << c.name;
        // With nothing stored there is no image to look at, and the lookup below would fail.
        if (c.replacements == 0) continue;
        // The key is the bank in the high byte and the frame in the low one, so bank 5's frame 0
        // is 0x0500.
        ASSERT_EQ(l.pack.by_key.count(0x0500), 1u) << c.name;
        SpriteImage const& image = l.pack.by_key.at(0x0500);
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        // No case edits the box's first pixel, so finding it unchanged shows that the cut starts
        // at the box's corner.
        EXPECT_EQ(image.pixels[0], untouched.bank.frames[0].image.pixels[0]) << c.name;
        if (std::string(c.name).find("in the box") != std::string::npos) {
            EXPECT_EQ(image.pixels[1 * 8 + 1], 0) << c.name;  // comes out transparent
        }
        if (c.width == 10) {
            EXPECT_EQ(image.pixels[2 * 10 + 9], 99) << c.name;
        }
        if (c.height == 10) {
            EXPECT_EQ(image.pixels[9 * 8 + 1], 99) << c.name;
        }
    }

    // Left of frame 1's box: left out with a warning, yet the cell is cut.
    std::filesystem::path const folder = dir.path() / "left";
    std::filesystem::create_directories(folder);
    Sheet left(5);
    // Frame 1's box starts at column -2 from the hotspot, so this is the pixel directly left of
    // it. It is inside the cell, so the hash no longer matches and the frame is cut, but at its
    // old size of 8 x 6.
    left.at(c1.x + hx - 2 - 1, c1.y + hy) = 50;
    left.write(folder, "32x_05");
    Loaded const l = load(folder);
    EXPECT_EQ(l.stored, 1);
    ASSERT_EQ(l.pack.by_key.count(0x0501), 1u);
    EXPECT_EQ(l.pack.by_key.at(0x0501).width, 8u);
    EXPECT_EQ(l.pack.by_key.at(0x0501).height, 6);
    std::vector<std::string> const warned = {
        "32x_05.png: frame 01: pixels left of or above its box are left out (a replacement grows "
        "only to the right and down)"};
    EXPECT_EQ(l.warnings, warned);
}

// Without a hash there is nothing to compare the cell with, so its frame is stored although no
// pixel was touched. The other graphic keeps its hash and is still recognised as unedited.
TEST(SpriteSheetImport, LineWithoutHashAlwaysReplaces) {
    testing::TempDir dir("sprite_sheet_nohash");
    Sheet sheet(5);
    sheet.layout.cells[1].has_hash = false;
    sheet.write(dir.path(), "32x_05");
    Loaded const l = load(dir.path());
    EXPECT_EQ(l.stored, 1);
    EXPECT_EQ(l.pack.by_key.count(0x0501), 1u);
}

// A description that is no regular file is refused unread: a FIFO would
// hold the start, a link to a zero device would grow until memory ran out. Each
// runs in a child under an alarm.
TEST(SpriteSheetImport, ADescriptionThatIsNoRegularFileIsRefused) {
    // A proper sheet is written first, then its description alone is replaced, so the refusal can
    // come only from the kind of file.
    for (testing::Special const kind : {testing::Special::Fifo, testing::Special::EndlessLink}) {
        testing::TempDir dir("sprite_sheet_special");
        Sheet const sheet(5);
        sheet.write(dir.path(), "32x_05");
        // Where the system cannot make such a file, that kind is passed over instead of failing.
        if (!testing::make_special_file(kind, dir.path() / "32x_05.txt", "")) continue;
        // The child reports through its exit status, 0 for the expected refusal, because a failed
        // expectation inside it would not reach the parent. A hang ends the child, not the test
        // program.
        int const status = testing::run_in_child([&] {
            Loaded const l = load(dir.path());
            std::vector<std::string> const want = {"32x_05.txt: not a regular file, not read"};
            return l.stored == 0 && l.pack.by_key.empty() && l.warnings == want ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << testing::what_is_at(dir.path() / "32x_05.txt");
    }
}

// Each case spoils one thing about a sheet that would otherwise be loaded, and expects no
// replacement and at most one warning.
TEST(SpriteSheetImport, RefusedSheets) {
    testing::TempDir dir("sprite_sheet_refused");
    Sheet const sheet(5);
    std::string const text = sheet_sidecar(sheet.layout);
    struct Case {
        char const* name;
        void (*setup)(std::filesystem::path const&, Sheet const&, std::string const&);
        char const* warning;  // null: no warning
    };
    // 0x80 is the first number past the table's 128 banks. A sheet renamed to .PNG is ignored
    // without a warning, and so is the description then left without its picture. "bad
    // description" has a null warning just because its message needs a computed line number and is
    // checked apart.
    Case const cases[] = {
        {"other bank",
         [](std::filesystem::path const& f, Sheet const& s, std::string const& t) {
             // The search includes both newlines, so it finds the bank entry and not the mention
             // of bank 05 in the comment lines. The replacement has the same nine characters'
             // length.
             std::string edited = t;
             edited.replace(edited.find("\nbank 05\n"), 9, "\nbank 07\n");
             s.write(f, "32x_05", edited);
         },
         "32x_05.txt: describes bank 07, not 05"},
        {"no description",
         [](std::filesystem::path const& f, Sheet const& s, std::string const&) {
             s.write(f, "32x_05");
             std::filesystem::remove(f / "32x_05.txt");
         },
         "32x_05.png: a sheet needs its description, 32x_05.txt"},
        {"bad description",
         [](std::filesystem::path const& f, Sheet const& s, std::string const& t) {
             // The box 4 4 has no columns. One bad line refuses the whole sheet, including the
             // edited frame 0 that is described correctly.
             s.write(f, "32x_05", t + "frame 09 1 1 2 2 4 4 0 0\n");
         },
         nullptr},
        {"rgb",
         [](std::filesystem::path const& f, Sheet const& s, std::string const& t) {
             testing::write_file(f / "32x_05.txt", t);
             std::vector<std::uint32_t> argb(
                 static_cast<std::size_t>(s.layout.width * s.layout.height), 0xFF102030u);
             // The size is right, so the only thing left to refuse is that the picture has no
             // palette.
             ASSERT_TRUE(write_png((f / "32x_05.png").string(), argb.data(), s.layout.width,
                                   s.layout.height, s.layout.width));
         },
         "32x_05.png: must be a palette-indexed PNG, like the exported sheet"},
        {"one column narrower",
         [](std::filesystem::path const& f, Sheet const&, std::string const&) {
             testing::write_file(f / "32x_05.txt",
                                 "quarvel-sprite-sheet 1\nbank 05\nsize 601 120\ncell 10 10\n"
                                 "hotspot 0 0\nframe 00 1 1 10 10 0 2 0 1\n");
             // 600 x 120 pixels against a description of 601 x 120: being off by one column is
             // enough to refuse the sheet.
             std::vector<std::uint8_t> indices(600 * 120, 1);
             std::uint32_t const palette[2] = {0, 0xFFFFFFFFu};
             ASSERT_TRUE(write_png_indexed((f / "32x_05.png").string(), indices.data(), 600, 120,
                                           palette, 2));
         },
         "32x_05.png: the image is 600x120, its description says 601x120"},
        {"bank 80",
         [](std::filesystem::path const& f, Sheet const& s, std::string const&) {
             s.write(f, "32x_80");
         },
         "32x_80.png: the bank table has banks 00 to 7f"},
        {"not hex",
         [](std::filesystem::path const& f, Sheet const& s, std::string const&) {
             s.write(f, "32x_0g");
         },
         "32x_0g.png: not a sheet's name (32x_<bank>.png, in hex)"},
        {"upper-case extension",
         [](std::filesystem::path const& f, Sheet const& s, std::string const&) {
             s.write(f, "32x_05");
             std::filesystem::rename(f / "32x_05.png", f / "32x_05.PNG");
         },
         nullptr},
    };
    for (Case const& c : cases) {
        std::filesystem::path const folder = dir.path() / c.name;
        std::filesystem::create_directories(folder);
        Sheet edited(5);
        // A real edit inside frame 0's box. Without it an unedited sheet would store nothing
        // anyway, and a result of 0 would not show that the sheet was refused.
        edited.at(edited.layout.cells[0].x + 5, edited.layout.cells[0].y + 5) = 77;
        c.setup(folder, edited, text);
        Loaded const l = load(folder);
        EXPECT_EQ(l.stored, 0) << c.name;
        EXPECT_TRUE(l.pack.by_key.empty()) << c.name;
        // The extra line was appended to the exported text, so its number is that text's count of
        // newlines plus one.
        if (std::string(c.name) == "bad description") {
            ASSERT_EQ(l.warnings.size(), 1u);
            EXPECT_EQ(l.warnings[0],
                      "32x_05.txt: line " +
                          std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                          ": frame 09: an empty box");
            continue;
        }
        // A null warning means that the list must be empty, not that warnings are ignored.
        std::vector<std::string> const want =
            c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
        EXPECT_EQ(l.warnings, want) << c.name;
    }
}

// Tells by the message how far the loader got: a type or size message means it stopped at the
// header, a checksum message means it went on to decompress the data.
TEST(SpriteSheetImport, PicturesAreJudgedByTheirHeaderBeforeDecoding) {
    // Bombs whose zlib checksum is wrong: a loader that decoded them would
    // report the checksum, not the type or the size.
    std::string const text =
        "quarvel-sprite-sheet 1\nbank 05\nsize 601 120\ncell 10 10\nhotspot 0 0\n"
        "frame 00 1 1 10 10 0 2 0 1\n";
    // colour_type is the PNG header's own number: 3 for palette-indexed and 2 for full colour.
    // `spoilt` asks for the wrong checksum.
    struct Case {
        char const* name;
        std::uint32_t width, height;
        int colour_type;
        bool spoilt;
        char const* warning;  // after "32x_05.png: "
    };
    Case const cases[] = {
        {"a bomb", 4096, 4096, 3, true, "the image is 4096x4096, its description says 601x120"},
        {"one column more", 602, 120, 3, true,
         "the image is 602x120, its description says 601x120"},
        {"one line more", 601, 121, 3, true, "the image is 601x121, its description says 601x120"},
        // Indexed is judged first, then the size.
        {"a full-colour bomb", 4096, 4096, 2, true,
         "must be a palette-indexed PNG, like the exported sheet"},
        {"full colour of the right size", 601, 120, 2, true,
         "must be a palette-indexed PNG, like the exported sheet"},
        {"the right size is decoded", 601, 120, 3, true,
         "PNG image data checksum mismatch (file is corrupt)"},
    };
    testing::TempDir dir("sprite_sheet_bombs");
    for (Case const& c : cases) {
        std::filesystem::path const folder = dir.path() / c.name;
        std::filesystem::create_directories(folder);
        testing::write_file(folder / "32x_05.txt", text);
        testing::Bytes const file = testing::png_bomb(c.width, c.height, c.colour_type, c.spoilt);
        testing::write_file(folder / "32x_05.png", std::string(file.begin(), file.end()));
        Loaded const l = load(folder);
        EXPECT_EQ(l.stored, 0) << c.name;
        // Comparing the complete list also shows that the loader stops at the first objection,
        // with one warning per picture.
        EXPECT_EQ(l.warnings, std::vector<std::string>{std::string("32x_05.png: ") + c.warning})
            << c.name;
    }
    // A whole picture of the described size passes its header and is cut:
    // its zero indices differ from the cell's hash-less graphic.
    std::filesystem::path const folder = dir.path() / "whole";
    std::filesystem::create_directories(folder);
    testing::write_file(folder / "32x_05.txt", text);
    // The same size and type as the last case above but with a good checksum. The frame's line has
    // no hash, so it is stored whatever its pixels are.
    testing::Bytes const file = testing::png_bomb(601, 120, 3, false);
    testing::write_file(folder / "32x_05.png", std::string(file.begin(), file.end()));
    Loaded const l = load(folder);
    EXPECT_TRUE(l.warnings.empty());
    EXPECT_EQ(l.stored, 1);
    EXPECT_EQ(l.pack.by_key.count(0x0500), 1u);
}

// Covers how names map to banks, what happens with frames the bank does not have, and which file
// wins when two describe the same frame.
TEST(SpriteSheetImport, NamesBanksAndTheSingleFileOverride) {
    testing::TempDir dir("sprite_sheet_names");
    // Two files for bank 10 whose names differ in the case of one digit, which needs a file system
    // that tells them apart. Each edits another frame, so finding both keys shows that both files
    // were read and neither displaced the other's frame.
    Sheet upper(10);
    upper.at(upper.layout.cells[0].x + 4, upper.layout.cells[0].y + 4) = 88;
    upper.write(dir.path(), "32x_0A");
    Sheet lower(10);
    lower.at(lower.layout.cells[1].x + 4, lower.layout.cells[1].y + 4) = 88;
    lower.write(dir.path(), "32x_0a");
    Loaded const l = load(dir.path());
    EXPECT_EQ(l.stored, 2);
    EXPECT_TRUE(l.warnings.empty());
    EXPECT_EQ(l.pack.by_key.count(0x0A00), 1u);
    EXPECT_EQ(l.pack.by_key.count(0x0A01), 1u);

    // A frame beyond the bank's last, described without a hash, is stored
    // under its key; a single file of the same folder beats the sheet.
    testing::TempDir other("sprite_sheet_single");
    Sheet sheet(5);
    std::string text = sheet_sidecar(sheet.layout);
    // Frame c8 reuses frame 0's cell at (1, 1) and its box, which gives an 8 wide image. Frame 0
    // itself is unedited, so it adds nothing.
    text += "frame c8 1 1 " + std::to_string(sheet.layout.cell_width) + " " +
            std::to_string(sheet.layout.cell_height) + " -4 4 -6 1\n";
    // Edits frame 1 so that the sheet offers its own 0x0501, which the single file then has to
    // beat.
    sheet.at(sheet.layout.cells[1].x + 4, sheet.layout.cells[1].y + 4) = 66;
    sheet.write(other.path(), "32x_05", text);
    // At 3 x 2 this picture cannot be mistaken for the sheet's 8 wide frame. Its index 5 is the
    // last of the six palette entries.
    std::vector<std::uint8_t> single(3 * 2, 5);
    std::uint32_t const palette[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(write_png_indexed((other.path() / "32x_05_01.png").string(), single.data(), 3, 2,
                                  palette, 6));
    SpritePack pack;
    std::vector<std::string> warnings;
    // Frame 1 comes from two files but counts once, so the total is 2 and not 3.
    EXPECT_EQ(load_sprite_pack(pack, other.path().string(), &warnings), 2);  // 05c8 and 0501
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(pack.by_key.count(0x05C8), 1u);
    EXPECT_EQ(pack.by_key.at(0x05C8).width, 8u);
    ASSERT_EQ(pack.by_key.count(0x0501), 1u);
    EXPECT_EQ(pack.by_key.at(0x0501).width, 3u);  // the single file's
}

// The edited frame makes the folder useful without any single-frame file. The same pack is then
// loaded a second time, so the second result counts just keys that were not there before.
TEST(SpriteSheetImport, AFolderOfSheetsAloneCountsAsAPack) {
    testing::TempDir dir("sprite_sheet_only");
    Sheet sheet(5);
    sheet.at(sheet.layout.cells[0].x + 4, sheet.layout.cells[0].y + 4) = 88;
    sheet.write(dir.path(), "32x_05");
    SpritePack pack;
    EXPECT_EQ(load_sprite_packs(pack, {dir.path().string()}, nullptr), 1);
    // Loaded again over itself it replaces and adds nothing.
    EXPECT_EQ(load_sprite_pack(pack, dir.path().string(), nullptr), 0);
    // The exported sheets of a machine, copied back untouched, add nothing.
    testing::TempDir exported("sprite_sheet_reimport");
    // The full circle from export to import: each graphic's cell still matches the hash written
    // beside it, so no sheet yields a replacement, bank 16 from memory included.
    auto m = export_machine();
    ASSERT_EQ(export_sprite_sheets(*m, exported.path().string(), nullptr), 5);
    // A new pack, so a result of 0 means that nothing was stored and not that the keys were
    // already present.
    SpritePack again;
    std::vector<std::string> warnings;
    EXPECT_EQ(load_sprite_pack(again, exported.path().string(), &warnings), 0);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace quarvel
