/*
 * The start state is hashed and the hash is spread over the core, which each frame then rewrites
 * from its old bytes and two pads, so two copies given the same start and inputs stay equal byte
 * for byte. Snapshots cover the core alone, while a start state taken from outside replaces the
 * blob and derives the core afresh. Tests set the public fields to force a refusal or a
 * divergence, and read others to see what arrived.
 */
#pragma once
// A small deterministic game for netplay tests, fuzzers and benchmarks: a
// large start state (like a machine's memory) from which a 64-byte core is
// derived; frames change only the core, so snapshots stay small.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/netplay.h"

namespace quarvel::testing {

class FakeGame final : public quarvel::net::SessionGame {
public:
    explicit FakeGame(std::size_t start_bytes = 300 * 1024, std::uint32_t seed = 5) {
        std::mt19937 rng(seed);
        blob.resize(start_bytes);
        for (auto& b : blob) b = static_cast<std::uint8_t>(rng());
        derive();
    }

    void save(std::vector<std::uint8_t>& out) override { out.assign(core.begin(), core.end()); }
    // A snapshot of another size is ignored and the core keeps its bytes.
    void load(std::vector<std::uint8_t> const& snapshot) override {
        if (snapshot.size() == core.size())
            std::copy(snapshot.begin(), snapshot.end(), core.begin());
    }
    void advance(std::uint16_t const* pads, bool replaying) override {
        (void)replaying;
        // Sums wrap modulo 256. With a zero core, no drift and pads {1, 2}, byte 1 becomes 0 + 2 +
        // (2 >> 1) + 1 = 4.
        for (std::size_t i = 0; i < core.size(); ++i)
            core[i] = static_cast<std::uint8_t>(core[i] * 31 + pads[i & 1] + (pads[1] >> (i & 7)) +
                                                i + drift);
        // Replayed frames count too and load does not rewind this, so it totals the work done, not
        // the position in the game.
        ++advanced;
    }
    net::Identity identity() const override { return id; }
    std::string host_settings() const override { return settings; }
    std::vector<std::uint8_t> start_state() override { return blob; }
    bool use_host_settings(std::string const& text, std::string* error) override {
        received_settings = text;
        if (!settings_ok && error) *error = "bad settings";
        return settings_ok;
    }
    bool load_start_state(std::vector<std::uint8_t> const& state, std::string* error) override {
        if (!load_ok) {
            if (error) *error = "no room";
            return false;
        }
        blob = state;
        derive();
        ++loads;
        return true;
    }

    // Needs the blob filled first. The eight hash bytes repeat, so core[0] and core[8] both start
    // as the lowest one.
    void derive() {
        std::uint64_t const h = quarvel::net::hash_bytes(blob.data(), blob.size());
        for (std::size_t i = 0; i < core.size(); ++i)
            core[i] = static_cast<std::uint8_t>(h >> (8 * (i & 7)));
    }

    net::Identity id{1, "1.0", "0123456789abcdef0123456789abcdef01234567",
                     "0123456789abcdef0123456789abcdef01234567", "replaced music tracks=\n"};
    std::string settings = "settings";
    std::string received_settings;
    bool settings_ok = true;
    bool load_ok = true;
    std::uint8_t drift = 0;  // nonzero makes this copy diverge
    int loads = 0;
    std::uint64_t advanced = 0;
    std::vector<std::uint8_t> blob;
    std::array<std::uint8_t, 64> core{};
};

}  // namespace quarvel::testing
