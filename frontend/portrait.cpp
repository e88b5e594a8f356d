/*
 * Composes a character's picture from one or two sprite frames in the ROM. portrait_pieces names
 * the frames and their offsets; character_portrait reads the banks, lets a mod change colours and
 * a sprite pack replace images, then computes the box around the pieces and paints them into it.
 * The pieces share one palette, that of the first bank.
 */
#include "frontend/portrait.h"

#include <algorithm>
#include <climits>

#include "runtime/character_mods.h"
#include "runtime/fail.h"
#include "runtime/rom.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_sheet.h"

namespace quarvel {
namespace {

// Second pieces by character: bank 1 frame and offset; character 1 has none.
struct Second {
    // Below 0 means there is no second piece, and portrait_pieces then returns an empty list, so
    // character_portrait fails for that character.
    int frame;
    int dx;
    int dy;
};
constexpr Second kSecond[8] = {{5, 0, 0},    {-1, 0, 0},   {20, -7, 1}, {0, -4, 0},
                               {59, -8, -8}, {16, -10, 0}, {8, 0, 0},   {28, 0, 0}};

std::uint32_t colour_of(std::uint16_t word) {
    auto widen = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    // The top byte is set to FF, so even black differs from 0, which the painting loop takes as no
    // pixel.
    return 0xFF000000u | widen(word & 0x1Fu) << 16 | widen((word >> 5) & 0x1Fu) << 8 |
           widen((word >> 10) & 0x1Fu);
}

// The image is borrowed from a bank or the pack and must not be used after either is gone.
struct Placed {
    SpriteImage const* image;
    long long x;
    long long y;
};

}  // namespace

std::vector<PortraitPiece> portrait_pieces(int character) {
    if (character < 0 || character > 7 || kSecond[character].frame < 0) return {};
    Second const& second = kSecond[character];
    return {{0, character == 3 ? 1 : 0, 0, 0}, {1, second.frame, second.dx, second.dy}};
}

bool character_portrait(Rom const& rom, int character, SpritePack const* pack,
                        CharacterMod const* mod, Portrait& out, std::string* error) {
    if (character < 0 || character > 7) return fail(error, "not a character");
    std::vector<PortraitPiece> const pieces = portrait_pieces(character);
    if (pieces.empty()) return fail(error, "no graphics");
    SpriteBank banks[2];
    std::string why;
    if (!read_rom_bank(rom.image.data(), rom.image.size(), character, banks[0], &why)) {
        if (error) *error = why;
        return false;
    }
    // This bank may fail to load; its piece is then left out and the portrait goes on with the
    // first.
    bool const has_second =
        read_rom_bank(rom.image.data(), rom.image.size(), character + 8, banks[1], nullptr);

    std::uint32_t palette[256];
    std::copy(std::begin(banks[0].palette), std::end(banks[0].palette), palette);
    palette[0] = 0;
    if (mod != nullptr) {
        for (std::size_t i = 0; i < mod->colours.size(); ++i) {
            // Shifted by one because entry 0 is the transparent colour: the mod's colour 0 goes to
            // palette entry 1.
            if (mod->colour_set[i]) palette[i + 1] = colour_of(mod->colours[i]);
        }
    }

    // Emptied only now, so the failures above leave the caller's portrait as it was.
    out = Portrait{};
    std::vector<Placed> placed;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        PortraitPiece const& piece = pieces[p];
        if (piece.bank == 1 && !has_second) continue;
        SpriteBank const& bank = banks[piece.bank];
        int const count = static_cast<int>(bank.frames.size());
        int number = piece.frame;
        if (number < 0 || number >= count) continue;
        BankFrame const* frame = &bank.frames[static_cast<std::size_t>(number)];
        // A frame of this kind points to another one by number. One step is followed; if that
        // leads to a further reference, the kind test below drops the piece.
        if (frame->kind == 2) {
            number = frame->same_as;
            if (number < 0 || number >= count) continue;
            frame = &bank.frames[static_cast<std::size_t>(number)];
        }
        if (frame->kind != 1) continue;
        SpriteImage const* image = &frame->image;
        if (pack != nullptr) {
            SpriteDraw draw;
            draw.bank = static_cast<std::int16_t>(bank.bank);
            // The number after following a reference, so a pack is asked for the frame that holds
            // the image.
            draw.frame = static_cast<std::int16_t>(number);
            SpriteImage const* replacement = pack->find(draw);
            // The pixel count has to match the size, because the painting loop indexes by width
            // and height alone.
            if (replacement != nullptr && replacement->width > 0 && replacement->height > 0 &&
                replacement->pixels.size() == static_cast<std::size_t>(replacement->width) *
                                                  static_cast<std::size_t>(replacement->height)) {
                image = replacement;
                out.replaced = true;
            }
        }
        // The position comes from the ROM frame even for a replacement, so a picture of another
        // size keeps its top left corner.
        placed.push_back({image, static_cast<long long>(frame->x0) + piece.dx,
                          static_cast<long long>(frame->y0) + piece.dy});
        if (p == 0) {
            out.character = character;
            out.frame = number;
        }
    }
    if (placed.empty() || out.frame < 0) return fail(error, "no graphics");

    long long left = LLONG_MAX, top = LLONG_MAX, right = LLONG_MIN, bottom = LLONG_MIN;
    // The box takes in all the pieces: one at -20 that is 40 wide and one at -28 that is 10 wide
    // give left -28, right 20 and a width of 48.
    for (Placed const& piece : placed) {
        left = std::min(left, piece.x);
        top = std::min(top, piece.y);
        right = std::max(right, piece.x + static_cast<long long>(piece.image->width));
        bottom = std::max(bottom, piece.y + static_cast<long long>(piece.image->height));
    }
    // Checked before allocating: the box comes from ROM positions and pack
    // pictures.
    if (right - left > kMaxPortraitSide || bottom - top > kMaxPortraitSide)
        return fail(error, "the card is too large");
    out.width = static_cast<int>(right - left);
    out.height = static_cast<int>(bottom - top);
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height),
                      0u);
    // Painted in list order, so the second piece covers the first wherever its colour is not 0.
    for (Placed const& piece : placed) {
        std::size_t const w = piece.image->width;
        std::size_t const h = static_cast<std::size_t>(piece.image->height);
        // Cannot be negative, since left and top are the smallest positions among the pieces.
        std::size_t const ox = static_cast<std::size_t>(piece.x - left);
        std::size_t const oy = static_cast<std::size_t>(piece.y - top);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                std::uint32_t const colour = palette[piece.image->pixels[y * w + x]];
                if (colour != 0)
                    out.pixels[(oy + y) * static_cast<std::size_t>(out.width) + ox + x] = colour;
            }
        }
    }
    return true;
}

}  // namespace quarvel
