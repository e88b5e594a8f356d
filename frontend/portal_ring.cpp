/*
 * Builds the menu's ring strip in three stages. build_portal_ring checks the ROM's size and
 * follows its bank pointer to the frame table, unpack_sprite_graphic expands each frame's bit
 * stream into a plain graphic, and graphic_image turns that into pixels. Each image is the upper
 * half of the ring and is drawn a second time upside down. portal_ring_frame separately picks
 * which frame to show at a given time.
 */
#include "frontend/portal_ring.h"

#include <algorithm>
#include <cmath>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/sprite_pack.h"

namespace quarvel {
namespace {

constexpr std::uint32_t kRomBase = 0x02000000;  // SH-2 address of ROM offset 0
// Large enough for the reads at fixed places, the bank pointer and the palette; addresses taken
// from the ROM are checked one by one.
constexpr std::size_t kMinRomSize = 0xA0200;
constexpr std::size_t kRingBankPointer = 0xA008C;  // entry 35 of the bank table at 0xA0000
constexpr std::size_t kRingPalette = 0x1922;
// Entries 41 to 47, the last seven of the table's 48.
constexpr int kFirstFrameEntry = 41;
constexpr int kFrames = 7;
constexpr int kFrameWidth = 52;
constexpr int kHeight = 62;
constexpr std::size_t kBankTableBytes = 192;  // 48 frame pointers

// High byte first, negative values in two's complement: -26 is stored as FF E6.
void put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Most significant bit first; a width of 0 or less reads nothing.
struct BitReader {
    std::uint8_t const* data;
    std::uint64_t bits;  // bits available
    std::uint64_t at = 0;
    bool overrun = false;

    std::uint32_t read(int width) {
        if (width <= 0) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            if (at >= bits) {
                // The flag stays set, so a caller may make several reads and test it once
                // afterwards.
                overrun = true;
                return 0;
            }
            std::uint8_t const byte = data[at >> 3];
            // The upper bits of the position pick the byte and the lower three the bit: position
            // 10 is byte 1, shifted right by 5.
            value = value << 1 | ((byte >> (7 - (at & 7))) & 1u);
            ++at;
        }
        return value;
    }
};

std::uint32_t colour_of(std::uint16_t word) {
    // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 255 and 16
    // becomes 132.
    auto widen = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    std::uint32_t const r = widen(word & 0x1Fu);
    std::uint32_t const g = widen((word >> 5) & 0x1Fu);
    std::uint32_t const b = widen((word >> 10) & 0x1Fu);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

bool unpack_sprite_graphic(std::uint8_t const* data, std::uint64_t size,
                           std::uint8_t palette_offset, std::vector<std::uint8_t>& out,
                           std::string* error) {
    out.clear();
    // The header takes bytes 0 to 8, so nine bytes are the least that can be read.
    if (data == nullptr || size <= 8) return fail(error, "too short for a packed graphic");
    if (data[2] != 0x42) return fail(error, "not a packed graphic");
    std::size_t const total = static_cast<std::size_t>(data[0] << 8 | data[1]);
    // Bases and widths are signed. A negative base places the graphic left of or above its origin,
    // and a negative width reads as 0 without using any bits.
    int const x_base = static_cast<std::int8_t>(data[3]);
    int const x_width = static_cast<std::int8_t>(data[4]);
    int const y_base = static_cast<std::int8_t>(data[5]);
    int const y_width = static_cast<std::int8_t>(data[6]);
    int const pixel_base = data[7];
    int const pixel_width = static_cast<std::int8_t>(data[8]);
    if (x_width > 16 || y_width > 16 || pixel_width > 8)
        return fail(error, "implausible field widths");
    BitReader bits{data + 9, (size - 9) * 8};
    constexpr char const* kOverrun = "the bit stream runs past the data";
    constexpr char const* kTooLarge = "the graphic is larger than its header says";

    // The box header is eight bytes: left and right as 16-bit values, then top and bottom as one
    // byte each followed by a 0.
    put16(out, x_base);
    std::uint32_t const box_x = bits.read(x_width);
    put16(out, x_base + static_cast<int>(box_x));
    out.push_back(static_cast<std::uint8_t>(y_base & 0xFF));
    out.push_back(0);
    std::uint32_t const box_y = bits.read(y_width);
    if (bits.overrun) return fail(error, kOverrun);
    out.push_back(static_cast<std::uint8_t>((y_base + static_cast<int>(box_y)) & 0xFF));
    out.push_back(0);
    if (out.size() > total) return fail(error, kTooLarge);

    // Each pass but the last adds at least five bytes, and the total comes from a 16-bit field, so
    // the size check ends the loop even when the widths are 0 and no bits are used up.
    for (;;) {
        std::uint32_t const start = bits.read(x_width);
        std::uint32_t const end = bits.read(x_width);
        // Tested before the end mark: reads past the data return 0, and two zeros would pass for a
        // regular end.
        if (bits.overrun) return fail(error, kOverrun);
        if (start == end) break;
        if (end < start) return fail(error, "a span that ends before it starts");
        out.push_back(static_cast<std::uint8_t>((static_cast<int>(start) + x_base) & 0xFF));
        out.push_back(static_cast<std::uint8_t>((static_cast<int>(end) + x_base) & 0xFF));
        std::uint32_t const y = bits.read(y_width);
        if (bits.overrun) return fail(error, kOverrun);
        out.push_back(static_cast<std::uint8_t>((y_base + static_cast<int>(y)) & 0xFF));
        out.push_back(0);
        for (std::uint32_t i = start; i < end; ++i) {
            int const value = pixel_base + static_cast<int>(bits.read(pixel_width));
            if (bits.overrun) return fail(error, kOverrun);
            // Value 0 stays 0 whatever the offset, so it keeps its meaning as an empty pixel.
            out.push_back(value == 0 ? 0
                                     : static_cast<std::uint8_t>((palette_offset + value) & 0xFF));
        }
        if (out.size() > total) return fail(error, kTooLarge);
    }
    out.push_back(0);
    out.push_back(0);
    if (out.size() != total) return fail(error, "the graphic is not the size its header says");
    return true;
}

bool build_portal_ring(std::vector<std::uint8_t> const& rom, PortalRing& ring, std::string* error) {
    ring = PortalRing{};
    std::uint64_t const size = rom.size();
    if (size < kMinRomSize) return fail(error, "the ROM is too small");
    std::uint32_t const bank = be32(rom.data() + kRingBankPointer);
    // The lower bound is tested first so that the subtraction cannot wrap, and the sum is made in
    // 64 bits. The whole table must fit in the ROM.
    bool bank_ok = bank >= kRomBase && bank - kRomBase < size &&
                   static_cast<std::uint64_t>(bank - kRomBase) + kBankTableBytes <= size;
    std::uint64_t const table = bank_ok ? bank - kRomBase : 0;
    if (bank_ok) {
        std::uint32_t const first = be32(rom.data() + table);
        // The first graphic must lie behind the table. For a bank at 0x02010000 the table starts
        // at offset 0x10000 and the first pointer must be at least 0x020100C0.
        bank_ok = first >= kRomBase && first - kRomBase < size && first - kRomBase > table &&
                  first - bank >= kBankTableBytes;
    }
    if (!bank_ok) return fail(error, "no ring bank at its address (a different ROM?)");

    std::uint32_t palette[16];
    for (std::size_t i = 0; i < 16; ++i)
        palette[i] = colour_of(static_cast<std::uint16_t>(rom[kRingPalette + 2 * i] << 8 |
                                                          rom[kRingPalette + 2 * i + 1]));

    ring.width = kFrames * kFrameWidth;
    ring.height = kHeight;
    ring.pixels.assign(static_cast<std::size_t>(ring.width) * kHeight, 0u);
    std::vector<std::uint8_t> graphic;
    for (int f = 0; f < kFrames; ++f) {
        std::uint32_t const entry =
            be32(rom.data() + table + 4 * static_cast<std::uint64_t>(kFirstFrameEntry + f));
        // Only entry 0 was checked above, so each ring frame's pointer needs its own test.
        if (entry < kRomBase || entry - kRomBase >= size)
            return fail(error, "no ring frame at its address (a different ROM?)");
        std::uint64_t const at = entry - kRomBase;
        std::string why;
        // The packed length is not known in advance, so the rest of the ROM is offered. Offset 0
        // leaves the pixel values as direct indexes into the palette.
        if (!unpack_sprite_graphic(rom.data() + at, size - at, 0, graphic, &why))
            return fail(error, "the ring: " + why);
        SpriteImage image;
        if (!graphic_image(graphic.data(), graphic.size(), image))
            return fail(error, "the ring does not read as a graphic");
        // Reads back the left and top edges that the unpacker wrote into the box header.
        int const x0 =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(graphic[0] << 8 | graphic[1]));
        int const y0 = static_cast<std::int8_t>(graphic[4]);
        int const width = static_cast<int>(image.width);
        // Guards the writes below. With x0 at least -26 and the right edge at most 26, the columns
        // stay inside the frame's own 52: in frame 2, x0 = -26 lands on column 104.
        if (image.height != 31 || y0 != -15 || x0 < -26 || x0 + width > 26)
            return fail(error, "the ring is not the size it should be (a different ROM?)");
        for (int r = 0; r < 31; ++r) {
            for (int c = 0; c < width; ++c) {
                std::uint8_t const v = image.pixels[static_cast<std::size_t>(r * width + c)];
                if (v == 0) continue;
                if (v > 15)
                    return fail(error,
                                "the ring's colours are not one palette line (a different ROM?)");
                std::size_t const x = static_cast<std::size_t>(26 + kFrameWidth * f + x0 + c);
                std::size_t const w = static_cast<std::size_t>(ring.width);
                ring.pixels[static_cast<std::size_t>(r) * w + x] = palette[v];
                // The same row mirrored: row 0 also goes to 61 and row 30 to 31, so the halves
                // meet without a gap.
                ring.pixels[static_cast<std::size_t>(61 - r) * w + x] = palette[v];
            }
        }
    }
    return true;
}

int portal_ring_frame(float time, bool* mirror) {
    float const twice = 2.0f * time;
    float const fraction = twice - std::floor(twice);
    // Fourteen steps cover seven frames forward and seven back. At 0.3 seconds the fraction is
    // 0.6, the step 8, and frame 5 is shown mirrored. The clamp matters for a tiny negative time,
    // whose fraction rounds up to 1 and would give step 14.
    int const step = std::clamp(static_cast<int>(14.0f * fraction), 0, 13);
    if (mirror != nullptr) *mirror = step >= 7;
    return step <= 6 ? step : 13 - step;
}

}  // namespace quarvel
