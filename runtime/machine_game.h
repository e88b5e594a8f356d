#pragma once
// The netplay game over the live machine: rollback snapshots, frames with both
// players' pads, the state hash that leaves out what only feeds the picture and
// the sound, what must match between the peers, the host's start state, and
// the host's gameplay settings kept in force on both sides for the session.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/netplay.h"

namespace quarvel {
struct Machine;
}

namespace quarvel::net {

// The host's gameplay settings, each a copy of the machine member of the same name.
struct NetSettings {
    std::int32_t wide = 0;         // widescreen margin per side, pixels
    std::int32_t wide_bottom = 0;  // extra lines below the picture
    std::uint8_t wide_on = 0;
    std::uint8_t wide_everywhere = 0;
    std::uint8_t hud_edges = 0;
    std::uint8_t six[2] = {1, 0};  // six-button pads on ports 1 and 2
    std::int32_t lobby_partner = -1;
    std::int32_t lobby_time = -1;
    std::int32_t tether_strength = 0;  // 0..255, a byte in the machine
    std::int32_t tether_partner = 0;   // 0..255, a byte in the machine
    std::uint8_t sorvane_forms = 0;

    [[nodiscard]] static NetSettings of(Machine const& machine);
    void apply(Machine& machine) const;
    // "wide=..;wide_bottom=..;..;sorvane=.." as the host sends it.
    [[nodiscard]] std::string encode() const;
    // On false the fields stay as they were and `error` gets one sentence.
    [[nodiscard]] bool decode(std::string const& text, std::string* error);

    friend bool operator==(NetSettings const&, NetSettings const&) = default;
};

// Battery RAM carried at the end of every snapshot and start state.
inline constexpr std::size_t kSramBytes = 0x8000;

class MachineGame : public SessionGame {
public:
    explicit MachineGame(Machine& live) : machine(live) {}
    ~MachineGame() override = default;
    MachineGame(MachineGame const&) = delete;
    MachineGame& operator=(MachineGame const&) = delete;

    // The serialized machine without the output picture, then the battery RAM.
    void save(std::vector<std::uint8_t>& out) override;
    // A snapshot too short or refused by the state reader changes nothing.
    void load(std::vector<std::uint8_t> const& snapshot) override;
    void advance(std::uint16_t const* pads, bool replaying) override;
    [[nodiscard]] std::uint64_t hash(std::vector<std::uint8_t> const& snapshot) override;

    [[nodiscard]] Identity identity() const override;
    [[nodiscard]] std::string host_settings() const override;
    [[nodiscard]] std::vector<std::uint8_t> start_state() override;
    [[nodiscard]] bool use_host_settings(std::string const& text, std::string* error) override;
    [[nodiscard]] bool load_start_state(std::vector<std::uint8_t> const& state,
                                        std::string* error) override;

    // Puts this side's own battery RAM back after the host's replaced it.
    void restore_own_sram();
    // Writes a snapshot as an ordinary save-state file; the machine and its
    // picture are as before afterwards.
    [[nodiscard]] bool write_snapshot_as_state(std::vector<std::uint8_t> const& snapshot,
                                               std::string const& path);

    std::function<void(bool replaying)> before_frame;  // may be empty
    std::function<void(bool replaying)> after_frame;   // may be empty
    Machine& machine;                                  // not owned
    NetSettings settings;
    std::vector<std::uint8_t> own_sram;  // this side's battery RAM while the host's is in
    std::vector<std::uint8_t> scratch;   // reused copy of a snapshot for hashing
};

}  // namespace quarvel::net
