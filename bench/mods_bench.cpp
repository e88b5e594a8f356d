// Replacement audio costs: decoding a three-minute 44.1 kHz stereo file (done
// inside the frame of the first request, so it shows as one hitch), the
// scan's check of files made of many small chunks, and one frame of mixing
// with replacement music and four drum voices; and the character palettes'
// call on each of a frame's 224 32X lines.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/character_mods.h"
#include "runtime/log.h"
#include "runtime/music_mods.h"
#include "runtime/rom.h"
#include "runtime/sample_mods.h"
#include "runtime/system.h"

namespace {

void put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The RIFF header, a format chunk of 16-bit stereo at 44,100 Hz and the
// header of a data chunk of `data_bytes`.
void put_header(std::vector<std::uint8_t>& b, std::uint32_t data_bytes) {
    b.insert(b.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    b.insert(b.end(), {'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 2, 2);
    put(b, 44100, 4);
    put(b, 44100 * 4, 4);
    put(b, 4, 2);
    put(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, data_bytes, 4);
}

std::vector<std::uint8_t> three_minutes() {
    constexpr std::uint32_t kFrames = 180 * 44100;
    // The whole file reserved at once: grown from a 12-byte start, GCC 12 at
    // -O3 took the old size for the new and warned (-Warray-bounds).
    std::vector<std::uint8_t> b;
    b.reserve(44 + std::size_t{kFrames} * 4);
    put_header(b, kFrames * 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        auto const v = static_cast<std::int16_t>(20000.0 * std::sin(0.03 * i));
        put(b, static_cast<std::uint16_t>(v), 2);
        put(b, static_cast<std::uint16_t>(-v), 2);
    }
    return b;
}

void DecodeThreeMinutes(benchmark::State& state) {
    std::vector<std::uint8_t> const bytes = three_minutes();
    for (auto _ : state) {
        quarvel::audio::Track track;
        bool const ok =
            quarvel::audio::decode_wav(bytes, quarvel::audio::kOutputRate, track, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(track.samples.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(DecodeThreeMinutes)->Unit(benchmark::kMillisecond);

// WAV files as the music scan checks them at start-up: a short format and
// data chunk, then chunks of 8-byte headers up to `mib` MiB. Arg 0 kind 0:
// empty chunks, a hole in the file (zero bytes; 511 MiB of them is what a mod
// pack can unpack from a few kilobytes); kind 1: chunks of one byte each,
// padded to two (ten bytes a chunk, written out).
struct ChunkyWav {
    std::filesystem::path path;

    ChunkyWav(int kind, std::uint64_t mib) {
        path = std::filesystem::temp_directory_path() /
               ("quarvel_wav_bench." + std::to_string(::getpid()) + "." + std::to_string(kind) +
                "." + std::to_string(mib) + ".wav");
        std::uint64_t const size = mib << 20;
        std::vector<std::uint8_t> b;
        put_header(b, 4);
        put(b, 0, 4);
        if (kind == 1) {
            while (b.size() + 10 <= size) {
                b.insert(b.end(), {'J', 'U', 'N', 'K'});
                put(b, 1, 4);
                put(b, 0, 2);
            }
        }
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<char const*>(b.data()),
                      static_cast<std::streamsize>(b.size()));
        }
        std::filesystem::resize_file(path, size);
    }
    ~ChunkyWav() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void CheckChunkyWav(benchmark::State& state) {
    ChunkyWav const file(static_cast<int>(state.range(0)),
                         static_cast<std::uint64_t>(state.range(1)));
    std::string error;
    bool taken = false;
    for (auto _ : state) {
        error.clear();
        taken = quarvel::audio::check_wav_file(file.path.string(), &error);
        benchmark::DoNotOptimize(taken);
    }
    state.SetLabel(taken ? "taken" : error);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(1) << 20));
}
BENCHMARK(CheckChunkyWav)
    ->Args({0, 16})
    ->Args({0, 511})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond);

quarvel::audio::Track tone(std::uint64_t frames) {
    quarvel::audio::Track t;
    t.frames = frames;
    t.samples.resize(2 * frames);
    for (std::uint64_t i = 0; i < 2 * frames; ++i)
        t.samples[i] = static_cast<std::int16_t>(10000.0 * std::sin(0.01 * static_cast<double>(i)));
    return t;
}

// One NTSC frame of output: 53,267 / 59.92 frames.
void MixOneFrame(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto machine = std::make_unique<quarvel::Machine>();
    constexpr std::size_t kFrameFrames = 889;
    quarvel::audio::MusicMods music;
    music.set_track(0x05, tone(10000000));
    machine->music_requests.push_back(0x05);
    quarvel::audio::SampleMods samples;
    quarvel::audio::Track const drum = tone(1000000);
    for (int i = 0; i < 4; ++i) {
        samples.slots[static_cast<std::size_t>(i)].track = &drum;
        samples.slots[static_cast<std::size_t>(i)].rate = 0.75;
    }
    for (std::uint8_t channel = 0; channel < 4; ++channel)
        samples.strike(channel, static_cast<std::uint16_t>(0x8800 | channel));
    machine->sample_record = true;
    machine->audio_on = true;
    machine->pwm.cycle = 1048;
    machine->pwm_gain_now = 1.0f;
    for (auto _ : state) {
        machine->audio.assign(2 * kFrameFrames, 100);
        machine->audio_samples += static_cast<std::int64_t>(kFrameFrames);
        music.after_frame(*machine, 0);
        samples.after_frame(*machine, 0);
        benchmark::DoNotOptimize(machine->audio.data());
    }
}
BENCHMARK(MixOneFrame)->Unit(benchmark::kMicrosecond);

// Two modded characters in slots 0x12 and 0x24. Arg 0: the palette and slot
// bytes stay the same on every line (the cache answers); arg 1: the game
// fades, so every line's palette differs and both slots are matched anew.
void CharacterPalettesFrame(benchmark::State& state) {
    quarvel::Rom rom;
    rom.image.assign(0x400000, 0);
    std::uint16_t colours[2][18];
    for (int id = 0; id < 2; ++id) {
        std::uint32_t const p = 0x900000u + 36u * static_cast<std::uint32_t>(id);
        for (int b = 0; b < 4; ++b)
            rom.image[0x18E4 + 4 * id + b] = static_cast<std::uint8_t>(p >> (24 - 8 * b));
        for (int i = 0; i < 18; ++i) {
            colours[id][i] = static_cast<std::uint16_t>((10 + i) | (20 + id) << 5 | (28 - i) << 10);
            rom.image[p - 0x700000 + 2 * i] = static_cast<std::uint8_t>(colours[id][i] >> 8);
            rom.image[p - 0x700000 + 2 * i + 1] = static_cast<std::uint8_t>(colours[id][i]);
        }
    }
    rom.length = rom.image.size();
    std::vector<quarvel::CharacterMod> mods(2);
    for (int id = 0; id < 2; ++id) {
        mods[id].id = id;
        mods[id].colours[0] = 0x001F;
        mods[id].colour_set[0] = true;
    }
    quarvel::CharacterPalettes palettes(rom, mods);
    bool const fade = state.range(0) != 0;
    std::uint16_t palette[256] = {};
    std::uint8_t slots[16] = {0x12, 0x24};
    std::uint64_t changed = 0;
    for (auto _ : state) {
        for (int line = 0; line < 224; ++line) {
            if (fade || line == 0) {
                quarvel::Fade const f{1, line % 32};
                for (int id = 0; id < 2; ++id) {
                    for (int i = 0; i < 18; ++i)
                        palette[(id == 0 ? 0x13 : 0x25) + i] =
                            quarvel::apply_fade(colours[id][i], f);
                }
            }
            std::uint16_t const* out = palettes.display(palette, slots);
            changed += out != palette ? 1 : 0;
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["substituted_lines"] =
        benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(CharacterPalettesFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
