#pragma once
// The sound processor: a Z80 interpreter with T-state timing, driven by a
// signed cycle balance. Every memory and I/O access goes through the four
// callbacks the owner installs; the owner also drives the interrupt line.
#include <cstdint>
#include <type_traits>

namespace z80 {

using ReadFn = std::uint8_t (*)(void* bus, std::uint16_t address);
using WriteFn = void (*)(void* bus, std::uint16_t address, std::uint8_t value);

// Flag bits of `f`.
inline constexpr std::uint8_t kFlagS = 0x80;
inline constexpr std::uint8_t kFlagZ = 0x40;
inline constexpr std::uint8_t kFlagY = 0x20;  // undocumented copy of bit 5
inline constexpr std::uint8_t kFlagH = 0x10;
inline constexpr std::uint8_t kFlagX = 0x08;  // undocumented copy of bit 3
inline constexpr std::uint8_t kFlagPV = 0x04;
inline constexpr std::uint8_t kFlagN = 0x02;
inline constexpr std::uint8_t kFlagC = 0x01;

// Plain data: the owner zero-fills it, installs the binding and calls reset().
// Pairs are two bytes, high register first (B is the high byte of BC).
struct State {
    std::uint8_t a, f, b, c, d, e, h, l;
    std::uint8_t a_alt, f_alt, b_alt, c_alt, d_alt, e_alt, h_alt, l_alt;
    std::uint16_t ix, iy, sp, pc;
    std::uint8_t i;           // high byte of the mode-2 table address
    std::uint8_t r;           // refresh counter: low 7 bits count, bit 7 kept
    std::uint8_t iff1, iff2;  // 0 or 1
    std::uint8_t im;          // interrupt mode 0, 1 or 2
    std::uint8_t halted;      // 1 after HALT until an interrupt is accepted
    std::uint8_t after_ei;    // 1 from EI until the next instruction has run
    std::uint8_t irq;         // maskable interrupt line, written only by the owner
    std::int32_t cycles;      // T-state balance of run(); negative is an overrun

    // Bus binding: the owner's, kept by reset().
    void* bus;
    ReadFn read;
    WriteFn write;
    ReadFn port_in;
    WriteFn port_out;
};

// Copied with its owner and saved member by member.
static_assert(std::is_trivially_copyable_v<State> && std::is_standard_layout_v<State>);

// Keeps the bus binding, zeroes everything else, then A = F = 0xFF, SP = 0xFFFF.
void reset(State& s);

// Adds `cycles` T-states to the balance and steps while it is above 0; the
// balance left (0 or negative) is carried into the next call.
void run(State& s, int cycles);

// One step of the run loop (accept an interrupt, idle one halted step, or
// execute one instruction); returns its T-states and leaves `cycles` alone.
[[nodiscard]] int step(State& s);

// R + 1 as the refresh counter does it.
[[nodiscard]] constexpr std::uint8_t next_r(std::uint8_t r) {
    return static_cast<std::uint8_t>((r & 0x80) | ((r + 1) & 0x7F));
}

}  // namespace z80
