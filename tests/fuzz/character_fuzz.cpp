// Random text through the character-file reader; and random palettes and
// slot bytes through the character palettes of characters whose colours the
// input also gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/character_mods.h"
#include "runtime/rom.h"

namespace {

// A ROM whose eight characters' colours and shimmer sets come from `seed`;
// the image is made once and only those bytes are rewritten.
quarvel::Rom const& rom_from(std::uint8_t const* seed, std::size_t size) {
    static quarvel::Rom rom = [] {
        quarvel::Rom r;
        r.image.assign(0x200000 + 8 * 36, 0);
        for (int id = 0; id < 8; ++id) {
            std::uint32_t const p = 0x900000u + 36u * static_cast<std::uint32_t>(id);
            for (int b = 0; b < 4; ++b)
                r.image[0x18E4 + 4 * id + b] = static_cast<std::uint8_t>(p >> (24 - 8 * b));
        }
        r.length = r.image.size();
        return r;
    }();
    for (std::size_t i = 0; i < 8 * 36 + 160; ++i) {
        std::uint8_t const v = seed[i % size];
        if (i < 8 * 36) {
            rom.image[0x200000 + i] = v;
        } else {
            rom.image[0xE7BA + i - 8 * 36] = v;
        }
    }
    return rom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    quarvel::CharacterMod mod;
    std::vector<std::string> warnings;
    quarvel::parse_character_mod(text, mod, "fuzz.ini", &warnings);
    (void)mod.has_palette();

    // Palettes: 16 slot bytes, then bytes repeated for the palette, the ROM's
    // colours and the characters' new colours, so short inputs reach it and
    // the shown colours often are the ROM's.
    if (size < 18) return 0;
    std::uint8_t slots[16];
    std::memcpy(slots, data, 16);
    std::uint8_t const* rest = data + 16;
    std::size_t const rest_size = size - 16;
    std::uint16_t palette[256];
    for (std::size_t i = 0; i < 256; ++i)
        palette[i] = static_cast<std::uint16_t>(rest[(2 * i) % rest_size] << 8 |
                                                rest[(2 * i + 1) % rest_size]);
    quarvel::Rom const& rom = rom_from(rest, rest_size);
    std::vector<quarvel::CharacterMod> mods;
    for (int id = 0; id < 8; ++id) {
        if (((rest[0] >> id) & 1) == 0) continue;
        quarvel::CharacterMod m;
        m.id = id;
        for (std::size_t i = 0; i < 18; ++i) {
            std::size_t const at = (1 + 37 * static_cast<std::size_t>(id) + 2 * i) % rest_size;
            m.colours[i] = static_cast<std::uint16_t>(rest[at] << 8 | rest[(at + 1) % rest_size]);
            m.colour_set[i] = (rest[at] & 1) != 0;
        }
        if (id == 7) m.cycle_set[rest[rest_size - 1] & 15] = true;
        mods.push_back(m);
    }
    quarvel::CharacterPalettes palettes(rom, mods);
    std::uint16_t const* out = palettes.display(palette, slots);
    if (out != palette && out != palettes.output.data()) std::abort();
    // Only the two slots and their copies may change.
    for (int i = 0; i < 256; ++i) {
        int const e = i & 127;
        bool const in_slot = e >= 0x13 && e <= 0x36;
        if (!in_slot && out[i] != palette[i]) std::abort();
    }
    // The same input again: the cached answer.
    std::vector<std::uint16_t> const first(out, out + 256);
    std::uint16_t const* again = palettes.display(palette, slots);
    if (again != out || !std::equal(first.begin(), first.end(), again)) std::abort();
    return 0;
}
