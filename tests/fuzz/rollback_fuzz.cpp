// Random interleavings of ticks and peer calls over the stand-in game, with
// any frames, counts, hashes, acknowledgements and remote frame counts: the
// engine's lists and maps must keep their invariants and stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/rollback.h"
#include "tests/support/stand_in_game.h"

namespace {

// Reads the fuzz input front to back. Past the end it yields zeros, so a step cut short by the end
// of the input still runs with zero operands.
struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t at = 0;
    [[nodiscard]] bool done() const { return at >= size; }
    // Big-endian: bytes 01 02 give 0x0102. At most eight bytes fit, since earlier ones are shifted
    // out of the top.
    std::uint64_t take(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Reader in{data, size};
    quarvel::testing::StandInGame game(24);
    game.keep_log = false;
    quarvel::net::RollbackConfig config;
    config.local_is_player2 = static_cast<std::int32_t>(in.take(1) & 1);
    // The signed casts let negative settings reach the engine: any delay from -128 to 127, a
    // prediction limit from -19 to 19 and a hash interval from -15 to 15. The checks below
    // therefore read the engine's own fields, not this config.
    config.input_delay = static_cast<std::int8_t>(in.take(1));
    config.max_prediction = static_cast<std::int8_t>(in.take(1)) % 20;
    config.hash_interval = static_cast<std::int8_t>(in.take(1)) % 16;
    quarvel::net::Rollback engine(game, config);
    std::vector<std::uint16_t> pads;
    while (!in.done()) {
        switch (in.take(1) % 6) {
            case 0: (void)engine.tick(static_cast<std::uint16_t>(in.take(2))); break;
            case 1: {
                // The first byte only picks the width: 80 00 00 01 00 gives frame 256, 00 05 gives
                // frame 5. Small frames land near the engine's current one.
                auto const first =
                    static_cast<std::uint32_t>(in.take(1) & 0x80 ? in.take(4) : in.take(1));
                std::size_t const count = in.take(1);
                pads.assign(count, static_cast<std::uint16_t>(in.take(2)));
                engine.add_remote_inputs(first, pads.data(), count);
                break;
            }
            case 2: {
                auto const frame = static_cast<std::uint32_t>(in.take(4));
                engine.add_remote_hash(frame, in.take(8));
                break;
            }
            case 3: engine.set_remote_ack(static_cast<std::uint32_t>(in.take(4))); break;
            case 4: {
                auto const reported = static_cast<std::uint32_t>(in.take(4));
                // The reported frame only moves forward, so an older report leaves it alone.
                if (engine.remote_frame == quarvel::net::kNoFrame || reported > engine.remote_frame)
                    engine.remote_frame = reported;
                (void)engine.frame_advantage(static_cast<int>(in.take(4)));
                break;
            }
            case 5:
                // One input byte buys eight frames, so short inputs can still run far ahead of the
                // peer.
                for (int k = 0; k < 8; ++k) (void)engine.tick(0);
                break;
        }
        require(engine.used_remote.size() >= engine.frame);
        require(engine.local_inputs.size() ==
                std::size_t{engine.frame} + static_cast<std::size_t>(engine.input_delay));
        // Summed in 64 bits so that a large frame cannot wrap the bound. Frame 100 with a
        // prediction limit of 8 allows 236 entries.
        require(engine.remote_inputs.size() <=
                std::uint64_t{engine.frame} + 8 +
                    static_cast<std::uint64_t>(engine.max_prediction) + 120);
        require(engine.confirmed() <= engine.frame);
        require(engine.hashed_snapshots.size() <= 3);
        require(engine.local_hashes.size() <= 33);
        std::uint64_t const span = 32ull * static_cast<std::uint64_t>(engine.hash_interval);
        for (auto const& [f, h] : engine.remote_hashes) {
            (void)h;
            require(f < engine.next_hash_frame + span);
            // The first test keeps the unsigned subtraction from wrapping. With interval 8 the
            // span is 256, so a next hash frame of 300 admits frames 44 to 555.
            require(engine.next_hash_frame <= span || f >= engine.next_hash_frame - span);
        }
        require(engine.remote_ack <= engine.local_inputs.size());
    }
    return 0;
}
