#pragma once
// Sprite sheets: every frame of one 32X sprite bank in a grid of equal cells
// of one palette-indexed picture, with a text description of the cells; the
// export of the banks as sheets and the import of edited sheets into a pack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/sprite_pack.h"

namespace quarvel {

struct Machine;

// One frame of a bank, in frame-table order.
struct BankFrame {
    std::uint8_t kind = 0;      // 0 empty slot, 1 graphic, 2 same as an earlier frame
    std::int32_t same_as = -1;  // kind 2: the earliest frame with the same pointer
    std::int32_t x0 = 0;        // the box around the hotspot: columns x0..x1 - 1,
    std::int32_t x1 = 0;        // lines y0..y1; 0 unless a graphic
    std::int32_t y0 = 0;
    std::int32_t y1 = 0;
    SpriteImage image;  // the decoded graphic; empty unless a graphic
};

// All frames of one sprite bank with its colours.
struct SpriteBank {
    std::int32_t bank = 0;
    std::vector<BankFrame> frames;    // never ends with an empty slot
    std::uint32_t palette[256] = {};  // 0xAARRGGBB
};

struct SheetCell {
    std::int32_t frame = 0;
    std::uint8_t kind = 0;
    std::int32_t same_as = -1;  // kind 2: the repeated frame's number
    std::int32_t x = 0;         // top-left pixel in the sheet
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t x0 = 0;  // kind 1 only
    std::int32_t x1 = 0;
    std::int32_t y0 = 0;
    std::int32_t y1 = 0;
    bool has_hash = false;
    std::uint64_t hash = 0;  // the cell's indices as exported
};

struct SheetLayout {
    std::int32_t bank = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    std::int32_t hotspot_x = 0;  // from the top-left pixel of any cell
    std::int32_t hotspot_y = 0;
    std::vector<SheetCell> cells;
};

// Sheet indices: 0 transparent in a box, this outside the box in a cell, and
// the grid and empty slots.
inline constexpr std::uint8_t kSheetOutside = 0xFE;
inline constexpr std::uint8_t kSheetGrid = 0xFF;
// The widest and highest sheet a bank is exported as; the PNG reader takes no
// larger picture.
inline constexpr std::int32_t kMaxSheetSide = 8192;

[[nodiscard]] SheetLayout sheet_layout(SpriteBank const& bank);
// The sheet's width x height indices, row by row.
[[nodiscard]] std::vector<std::uint8_t> sheet_pixels(SpriteBank const& bank,
                                                     SheetLayout const& layout);
// Sets every graphic cell's hash from a sheet's indices (row length `width`).
void sheet_hash_cells(SheetLayout& layout, std::uint8_t const* pixels);
[[nodiscard]] std::string sheet_sidecar(SheetLayout const& layout);
// False at the first fault, with one sentence in `error`; the layout then
// must not be used.
[[nodiscard]] bool parse_sheet_sidecar(std::string const& text, SheetLayout& layout,
                                       std::string* error);

// A character bank 0..15 read from the ROM image through the ROM's own bank
// table, with the character's colours.
[[nodiscard]] bool read_rom_bank(std::uint8_t const* rom, std::size_t length, int bank,
                                 SpriteBank& out, std::string* error);
// The banks 16..127 the game's bank table in SDRAM names now, with the live
// 32X colours, in bank order.
[[nodiscard]] std::vector<SpriteBank> read_loaded_banks(Machine const& machine);
// Writes a sheet and its description per readable bank into `folder`;
// returns the sheets written and adds one message per bank.
int export_sprite_sheets(Machine const& machine, std::string const& folder,
                         std::vector<std::string>* messages);

// One replacement cut out of a sheet.
struct SheetReplacement {
    std::int32_t frame = 0;
    SpriteImage image;
};

// Cuts every changed graphic cell of a sheet; false with a sentence in
// `error` when the image's size is not the description's.
[[nodiscard]] bool sheet_replacements(SheetLayout const& layout, std::uint8_t const* indices,
                                      int width, int height, std::vector<SheetReplacement>& out,
                                      std::vector<std::string>* warnings, std::string* error);
// Loads every sheet of one folder (not recursive) into the pack's bank and
// frame map; returns the replacements stored.
int load_sprite_sheets(SpritePack& pack, std::string const& folder,
                       std::vector<std::string>* warnings);

}  // namespace quarvel
