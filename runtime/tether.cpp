/*
 * Changes how the two characters pull on one another by editing 68000 registers and work RAM at
 * hooked points of the game's program. The hooks that start a change first check in_scope, so
 * other modes and places run as they were. on_clamp_before and on_clamp_after are a pair around
 * one game routine and share machine.tether_clamp. on_chars_update sends the partner away in Solo
 * and brings it back, with machine.tether_recalled as its memory from call to call;
 * on_scene_change clears that memory.
 */
#include "runtime/tether.h"

#include "runtime/m68k.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel::tether {
namespace {

using stage_select::ram16;
using stage_select::ram32;
using stage_select::ram8;
using stage_select::set_ram16;
using stage_select::set_ram32;
using stage_select::set_ram8;

// The character state of a partner the tether has sent away.
constexpr std::uint8_t kSentAway = 20;

// Keeps the upper word of the register, as a 68000 word-sized move would, in case the game still
// holds something there.
void set_low16(std::uint32_t& reg, std::uint16_t value) { reg = (reg & 0xFFFF0000u) | value; }

// A stored value above 2 has no enumerator, so it falls back to Normal and the force stays
// unscaled.
Strength strength_of(Machine const& machine) {
    return machine.tether_strength <= 2 ? static_cast<Strength>(machine.tether_strength)
                                        : Strength::Normal;
}

// While this bit is set Follow is suspended: follow_applies is false and on_force no longer zeroes
// the pull.
bool leader_tested(Machine const& machine) { return (ram8(machine, 0xFFE04E) & 0x10) != 0; }

bool follow_applies(Machine const& machine) {
    return machine.tether_partner == kPartnerFollow && in_scope(machine) && cpu_partner(machine) &&
           !leader_tested(machine);
}

// The word is the low half of a work RAM address. A word of 0 gives 0xFF0000 and no error, so a
// caller whose slot may be empty has to test it first, as on_both_object does.
std::uint32_t object(Machine const& machine, std::uint32_t word) {
    return 0xFF0000u + ram16(machine, word);
}

}  // namespace

bool in_scope(Machine const& machine) {
    return ram16(machine, stage_select::kModeWord) == 0x18 &&
           ram16(machine, stage_select::kPlaceWord) <= 4;
}

bool cpu_partner(Machine const& machine) {
    return (ram8(machine, stage_select::kPlayersByte) & 0x80) != 0;
}

bool any(Machine const& machine) {
    return machine.tether_strength != 0 || machine.tether_partner != 0;
}

void on_force(Machine& machine, m68k::State& s) {
    if (!any(machine) || !in_scope(machine)) return;
    // Scaled before the Follow test, so strength also counts in the other partner modes. A force
    // of 5 becomes 3 when Weak and 7 when Strong.
    set_low16(s.d[3], scaled_force(strength_of(machine), static_cast<std::uint16_t>(s.d[3])));
    // In Follow mode the pull leaves the leader alone.
    if (machine.tether_partner == kPartnerFollow && cpu_partner(machine) &&
        !leader_tested(machine)) {
        set_low16(s.d[3], 0);
    }
}

void on_partner_side(Machine& machine, m68k::State& s) {
    if (!follow_applies(machine)) return;
    std::uint16_t value = ram16(machine, 0xFFFCE2);
    // A value with its sign bit set is replaced by 256, which at Normal strength puts 8 * 256 =
    // 2048 in d3.
    if ((value & 0x8000) != 0) value = 256;
    set_low16(s.d[3], static_cast<std::uint16_t>(8 * scaled_force(strength_of(machine), value)));
}

void on_clamp_before(Machine& machine, m68k::State& s) {
    // Cleared before the early returns, so on_clamp_after can't apply a position saved by an
    // earlier call.
    machine.tether_clamp.held = 0;
    if (!follow_applies(machine)) return;
    // Only a call with the leader in a0 and the partner in a1 is handled; for other objects held
    // stays 0.
    if ((s.a[0] & 0xFFFF) != ram16(machine, stage_select::kLeaderObjectWord) ||
        (s.a[1] & 0xFFFF) != ram16(machine, stage_select::kPartnerObjectWord)) {
        return;
    }
    std::uint32_t const leader = object(machine, stage_select::kLeaderObjectWord);
    machine.tether_clamp.x = static_cast<std::int32_t>(ram32(machine, leader + 8));
    machine.tether_clamp.y = static_cast<std::int32_t>(ram32(machine, leader + 12));
    machine.tether_clamp.held = 1;
}

void on_clamp_after(Machine& machine, m68k::State& s) {
    if (machine.tether_clamp.held == 0) return;
    machine.tether_clamp.held = 0;
    std::uint32_t const leader = object(machine, stage_select::kLeaderObjectWord);
    std::uint32_t const saved_x = static_cast<std::uint32_t>(machine.tether_clamp.x);
    std::uint32_t const saved_y = static_cast<std::uint32_t>(machine.tether_clamp.y);
    std::uint32_t const moved_x = ram32(machine, leader + 8);
    std::uint32_t const moved_y = ram32(machine, leader + 12);
    if (moved_x == saved_x && moved_y == saved_y) return;
    // The game pulled the leader: pull the partner by as much instead.
    set_ram32(machine, leader + 8, saved_x);
    set_ram32(machine, leader + 12, saved_y);
    std::uint32_t const partner = 0xFF0000u + (s.a[1] & 0xFFFF);
    // Unsigned wrap-around makes this work in both directions. If the leader went from 0x100000 to
    // 0x0F0000, the partner gains 0x10000, and the gap between the two ends up as the game left
    // it.
    set_ram32(machine, partner + 8, ram32(machine, partner + 8) + (saved_x - moved_x));
    set_ram32(machine, partner + 12, ram32(machine, partner + 12) + (saved_y - moved_y));
}

void on_both_object(Machine& machine, m68k::State& s, std::uint32_t pc) {
    if (machine.tether_partner != kPartnerSolo || !in_scope(machine) || !cpu_partner(machine))
        return;
    if (ram16(machine, stage_select::kPartnerObjectWord) == 0) return;
    // A partner that has not been sent away must still reach the object itself.
    if (ram8(machine, object(machine, stage_select::kPartnerObjectWord) + 7) != kSentAway) return;
    for (BothObject const& entry : kBothObjects) {
        if (entry.pc != pc) continue;
        std::uint32_t const count = 0xFF0000u + ((s.a[6] + entry.offset) & 0xFFFF);
        // Exactly 1 is raised to 2, as if the absent partner stood there too. A count of 0 stays,
        // so the object does not act with nobody at it.
        if (ram8(machine, count) == 1) set_ram8(machine, count, 2);
        return;
    }
}

void on_chars_update(Machine& machine) {
    if (!in_scope(machine) || !cpu_partner(machine)) return;
    std::uint16_t const leader_offset = ram16(machine, stage_select::kLeaderObjectWord);
    std::uint16_t const partner_offset = ram16(machine, stage_select::kPartnerObjectWord);
    if (leader_offset == 0 || partner_offset == 0 || leader_offset == partner_offset) return;
    std::uint32_t const leader = 0xFF0000u + leader_offset;
    std::uint32_t const partner = 0xFF0000u + partner_offset;
    // Not a reason to return yet: a partner already away must still be brought back after Solo is
    // switched off.
    bool const solo = machine.tether_partner == kPartnerSolo;
    std::uint8_t const state = ram8(machine, partner + 7);
    if (state == kSentAway) {
        if (ram16(machine, partner + 50) != 0xFFFF) {
            // A value other than 0xFFFF here counts as a return under way. In Solo it is cancelled
            // unless the code below asked for it.
            if (solo && machine.tether_recalled == 0) set_ram16(machine, partner + 50, 0xFFFF);
            return;
        }
        if (!solo) {
            set_ram16(machine, partner + 50, 0x0100);
            return;
        }
        if (machine.tether_recalled != 0) return;
        if (ram16(machine, partner + 48) < 32) set_ram16(machine, partner + 48, 0x00FF);
        std::uint8_t const leader_state = ram8(machine, leader + 7);
        if ((ram8(machine, 0xFFE04E) >> 4) == 4 &&
            ram16(machine, stage_select::kIdleFramesWord) >= 30 && leader_state != kSentAway &&
            leader_state != 26) {
            set_ram16(machine, partner + 50, 0x0100);
            // Keeps the next calls from cancelling this return or sending the partner off again,
            // until its state has been 0.
            machine.tether_recalled = 1;
        }
        return;
    }
    if (!solo) return;
    if (state == 0) {
        machine.tether_recalled = 0;
        return;
    }
    if (machine.tether_recalled != 0 || state == 0x12 || state == 0x1A || state == 14 ||
        (ram8(machine, partner + 5) & 0x20) != 0) {
        return;
    }
    set_ram8(machine, 0xFFFCEA, static_cast<std::uint8_t>(ram8(machine, 0xFFFCEA) & ~0x01));
    set_ram8(machine, partner + 5, static_cast<std::uint8_t>(ram8(machine, partner + 5) | 0x20));
    set_ram32(machine, partner + 28, 0xFFFB0000u);
    set_ram8(machine, partner + 37, static_cast<std::uint8_t>(ram8(machine, partner + 37) & ~0x01));
    set_ram8(machine, partner + 7, kSentAway);
    set_ram16(machine, partner + 52, 0);
    set_ram16(machine, partner + 48, 0x00FF);
    // Marks that no return has begun, which the sent-away branch above looks for on the next call.
    set_ram16(machine, partner + 50, 0xFFFF);
    set_ram8(machine, partner + 4, 0x34);
    set_ram8(machine, leader + 4, 0x44);
}

// A flag left set from the last scene would keep Solo from sending the partner away in the new
// one.
void on_scene_change(Machine& machine) { machine.tether_recalled = 0; }

}  // namespace quarvel::tether
