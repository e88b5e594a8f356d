// One tick of the rollback engine over the netplay adapter, with 0, 1, 2, 4
// and 8 frames run again before the new frame, on the demo image and on the
// 32X test image, interpreted and with the image's translated code. Each
// benchmark drives two engines over two machines in turns, one tick each:
// "full" draws every frame, as a correction did before replayed frames left
// the picture out, and "replay" passes the engine's replaying flag through.
// Both see the same load, and the counters give the median tick of each in
// milliseconds, its share of the 16.7 ms frame period, and the tick's
// account: the frames run again, the new frame, the load, the saves, the
// hashes and the rest (the engine's own work and the hashed-snapshot copies).
//
// The tick with 0 frames run again is the common one: the peer's input for
// the newest predicted frame arrives and equals the prediction, so the tick
// runs and saves one predicted frame.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/log.h"
#include "runtime/machine_game.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rollback.h"
#include "runtime/rom.h"
#include "runtime/system.h"

namespace xroll_demo {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xroll_demo
namespace xroll_mars {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xroll_mars

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFramePeriodMs = 1000.0 * 896'040.0 / 53'693'175.0;

enum class Image { Demo, Mars };
enum class Code { Interpreted, Translated };
enum class Drawing { EveryFrame, NewFramesOnly };

// An image's 68000 and SH-2 tables as one set; the dispatch keeps spans into
// it, so it lives as long as the program.
struct Tables {
    std::vector<recomp::RomCodeRange> rom_code;
    quarvel::RecompTables tables;
};

quarvel::RecompTables const& combined(Tables& out, quarvel::RecompTables const& m68k,
                                      quarvel::RecompTables const& sh2) {
    if (!out.tables.m68k_entries.empty() || !out.tables.sh2_entries.empty()) return out.tables;
    out.tables = m68k;
    out.tables.sh2_entries = sh2.sh2_entries;
    out.tables.sh2_function_count = sh2.sh2_function_count;
    out.tables.sh2_ranges = sh2.sh2_ranges;
    for (auto const* part : {&m68k, &sh2}) {
        for (recomp::RomCodeRange const& r : part->rom_code)
            if (r.length != 0) out.rom_code.push_back(r);
    }
    out.tables.rom_code = {out.rom_code.data(), out.rom_code.size()};
    return out.tables;
}

quarvel::RecompTables const& tables_of(Image image) {
    static Tables demo;
    static Tables mars;
    return image == Image::Demo
               ? combined(demo, xroll_demo::m68k_tables(), xroll_demo::sh2_tables())
               : combined(mars, xroll_mars::m68k_tables(), xroll_mars::sh2_tables());
}

std::unique_ptr<quarvel::Machine> boot(Image image, Code code) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    char const* path = image == Image::Demo ? QUARVEL_BENCH_DEMO_IMAGE : QUARVEL_BENCH_MARS_IMAGE;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    quarvel::Rom rom;
    if (!rom.load_memory(bytes.data(), bytes.size())) return nullptr;
    auto machine = std::make_unique<quarvel::Machine>();
    machine->load_rom(std::move(rom));
    machine->reset();
    if (code == Code::Translated &&
        !quarvel::install_recompiled_code(*machine, true, tables_of(image)).native)
        return nullptr;
    // Past the start-up, into the moving picture.
    int const frames = image == Image::Demo ? 120 : 5;
    for (int i = 0; i < frames; ++i) (void)machine->run_frame();
    return machine;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The adapter with every call timed; with Drawing::EveryFrame it hands the
// adapter `replaying` false, so replayed frames are drawn like new ones.
class TimedGame : public quarvel::net::Game {
public:
    TimedGame(quarvel::net::MachineGame& inner, Drawing drawing) : game(inner), draw(drawing) {}
    void save(std::vector<std::uint8_t>& out) override {
        auto const start = Clock::now();
        game.save(out);
        save_ms += ms_since(start);
    }
    void load(std::vector<std::uint8_t> const& snapshot) override {
        auto const start = Clock::now();
        game.load(snapshot);
        load_ms += ms_since(start);
    }
    void advance(std::uint16_t const* pads, bool replaying) override {
        auto const start = Clock::now();
        game.advance(pads, replaying && draw == Drawing::NewFramesOnly);
        game.machine.audio.clear();
        (replaying ? replayed_ms : new_ms) += ms_since(start);
    }
    std::uint64_t hash(std::vector<std::uint8_t> const& snapshot) override {
        auto const start = Clock::now();
        std::uint64_t const h = game.hash(snapshot);
        hash_ms += ms_since(start);
        return h;
    }
    void clear() { save_ms = load_ms = replayed_ms = new_ms = hash_ms = 0; }

    quarvel::net::MachineGame& game;
    Drawing draw;
    double save_ms = 0;
    double load_ms = 0;
    double replayed_ms = 0;
    double new_ms = 0;
    double hash_ms = 0;
};

// One engine over its own machine, with the tick's parts summed up.
struct Side {
    std::unique_ptr<quarvel::Machine> machine;
    std::unique_ptr<quarvel::net::MachineGame> game;
    std::unique_ptr<TimedGame> timed;
    std::unique_ptr<quarvel::net::Rollback> engine;
    int again = 0;
    std::uint16_t word = 0;
    std::vector<double> ticks;
    double parts[6] = {};  // frames again, new frame, load, saves, hashes, rest

    [[nodiscard]] bool start(Image image, Code code, Drawing drawing, int frames_again) {
        machine = boot(image, code);
        if (!machine) return false;
        game = std::make_unique<quarvel::net::MachineGame>(*machine);
        // The host's settings as sessions carry them, widescreen on.
        game->settings.wide = 64;
        game->settings.wide_on = 1;
        timed = std::make_unique<TimedGame>(*game, drawing);
        quarvel::net::RollbackConfig config;  // the session's defaults
        config.input_delay = 2;
        config.max_prediction = 8;
        config.hash_interval = 60;
        engine = std::make_unique<quarvel::net::Rollback>(*timed, config);
        again = frames_again;
        // The peer lags `again` frames behind (one for a tick without a correction).
        for (int i = 0; i < std::max(again, 1); ++i) (void)engine->tick(0);
        return true;
    }

    [[nodiscard]] bool tick() {
        if (again > 0) word = word == 1 ? 2 : 1;  // differs from the prediction
        auto const f = static_cast<std::uint32_t>(engine->remote_inputs.size());
        engine->add_remote_inputs(f, &word, 1);
        timed->clear();
        auto const start = Clock::now();
        bool const ran = engine->tick(0);
        double const total = ms_since(start);
        ticks.push_back(total);
        double const measured[5] = {timed->replayed_ms, timed->new_ms, timed->load_ms,
                                    timed->save_ms, timed->hash_ms};
        double rest = total;
        for (int i = 0; i < 5; ++i) {
            parts[i] += measured[i];
            rest -= measured[i];
        }
        parts[5] += rest;
        return ran && engine->last_rollback == again;
    }

    [[nodiscard]] double median() {
        std::sort(ticks.begin(), ticks.end());
        return ticks.empty() ? 0.0 : ticks[ticks.size() / 2];
    }
};

void tick_pair(benchmark::State& state, Image image, Code code) {
    int const again = static_cast<int>(state.range(0));
    Side full;
    Side replay;
    if (!full.start(image, code, Drawing::EveryFrame, again) ||
        !replay.start(image, code, Drawing::NewFramesOnly, again)) {
        state.SkipWithError("the image did not load or its translated code did not install");
        return;
    }
    bool corrected = true;
    for (auto _ : state) {
        for (Side* side : {&full, &replay}) {
            if (code == Code::Translated) (void)quarvel::bind_recompiled_code(*side->machine);
            corrected = side->tick() && corrected;
        }
    }
    if (!corrected) state.SkipWithError("a tick did not run the frames again as set up");
    auto const n = static_cast<double>(full.ticks.size());
    double const full_ms = full.median();
    double const replay_ms = replay.median();
    state.counters["full_ms"] = full_ms;
    state.counters["replay_ms"] = replay_ms;
    state.counters["full_pct"] = 100.0 * full_ms / kFramePeriodMs;
    state.counters["replay_pct"] = 100.0 * replay_ms / kFramePeriodMs;
    state.counters["ratio"] = replay_ms > 0 ? full_ms / replay_ms : 0.0;
    char const* const names[6] = {"again", "new", "load", "saves", "hashes", "rest"};
    for (int i = 0; i < 6; ++i) {
        state.counters[std::string("f_") + names[i]] = full.parts[i] / n;
        state.counters[std::string("r_") + names[i]] = replay.parts[i] / n;
    }
}

void BM_TickDemoInterpreted(benchmark::State& s) { tick_pair(s, Image::Demo, Code::Interpreted); }
void BM_TickDemoTranslated(benchmark::State& s) { tick_pair(s, Image::Demo, Code::Translated); }
void BM_TickMarsInterpreted(benchmark::State& s) { tick_pair(s, Image::Mars, Code::Interpreted); }
void BM_TickMarsTranslated(benchmark::State& s) { tick_pair(s, Image::Mars, Code::Translated); }

#define QUARVEL_TICK_BENCH(fn)          \
    BENCHMARK(fn)                       \
        ->Arg(0)                        \
        ->Arg(1)                        \
        ->Arg(2)                        \
        ->Arg(4)                        \
        ->Arg(8)                        \
        ->Unit(benchmark::kMillisecond) \
        ->MinTime(1.5)
QUARVEL_TICK_BENCH(BM_TickDemoInterpreted);
QUARVEL_TICK_BENCH(BM_TickDemoTranslated);
QUARVEL_TICK_BENCH(BM_TickMarsInterpreted);
QUARVEL_TICK_BENCH(BM_TickMarsTranslated);
#undef QUARVEL_TICK_BENCH

// The adapter's settings write before every frame, alone.
void BM_SettingsWrite(benchmark::State& state) {
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::net::NetSettings settings;
    settings.wide = 64;
    for (auto _ : state) {
        settings.apply(*machine);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SettingsWrite);

}  // namespace

BENCHMARK_MAIN();
