#pragma once
// The 68000's work RAM by guest address, straight from the machine's array:
// only the low 16 bits of the address count, and a word or long wraps within
// the 64 KiB. The game features read and write the game's variables with these.
#include <cstdint>

namespace quarvel {

struct Machine;

[[nodiscard]] std::uint8_t ram8(Machine const& machine, std::uint32_t address);
[[nodiscard]] std::uint16_t ram16(Machine const& machine, std::uint32_t address);
[[nodiscard]] std::uint32_t ram32(Machine const& machine, std::uint32_t address);
void set_ram8(Machine& machine, std::uint32_t address, std::uint8_t value);
void set_ram16(Machine& machine, std::uint32_t address, std::uint16_t value);
void set_ram32(Machine& machine, std::uint32_t address, std::uint32_t value);

}  // namespace quarvel
