#include "runtime/cheats.h"

namespace quarvel::cheats {

std::vector<Cheat> const& builtin() {
    static std::vector<Cheat> const kCheats = {
        // The ring count is the word at FFE008.
        {"rings", "99 RINGS", "the ring count stays at 99", {{0xE008, 0x00, 0}, {0xE009, 0x63, 0}}},
        {"speed",
         "SPEED SHOES",
         "both characters keep speed shoes",
         {{0xADFC, 0x01, 0}, {0xAEBC, 0x01, 0}}},
        // The count of special stages won; a higher count stays.
        {"sorvanerings",
         "ALL SORVANE RINGS",
         "you hold all six Sorvane Rings",
         {{0xE01B, 0x06, 1}}},
    };
    return kCheats;
}

}  // namespace quarvel::cheats
