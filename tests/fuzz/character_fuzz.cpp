// Random text through the character-file reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/character_mods.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    quarvel::CharacterMod mod;
    std::vector<std::string> warnings;
    quarvel::parse_character_mod(text, mod, "fuzz.ini", &warnings);
    (void)mod.has_palette();
    return 0;
}
