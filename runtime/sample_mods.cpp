/*
 * Replaces entries of the game's PWM sample table with decoded WAV tracks and mixes them into the
 * audio the machine has already produced. Tracks are gathered first by scanning a folder or
 * setting them directly; attaching then reads the machine's table, gives each replaced entry a
 * track, speed and level, and turns on the recording of starts. After each frame the recorded
 * starts are turned into voices, which are resampled and added to the output. Slots point into the
 * track map and voices point into the slots, so copying, moving and attaching must keep or clear
 * those links together.
 */
#include "runtime/sample_mods.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "runtime/log.h"
#include "runtime/pwm_samples.h"
#include "runtime/system.h"

namespace quarvel::audio {

namespace fs = std::filesystem;

namespace {

// The game's PWM code plays this entry in place of a replaced one.
constexpr std::size_t kStandIn = 0x15;

float replacement_peak(Track const& track) {
    // Widened to 32 bits before abs, so -32768 gives 32768 and a peak of exactly 1.0. A track
    // without samples gives 0.
    std::int32_t peak = 0;
    for (std::int16_t const s : track.samples) peak = std::max(peak, std::abs(std::int32_t{s}));
    return static_cast<float>(peak) / 32768.0f;
}

// The game's bytes are unsigned with silence at 128: byte 0 gives 128/128 = 1.0, byte 192 gives
// 0.5, and no bytes give 0.
float game_peak(std::vector<std::uint8_t> const& bytes) {
    std::int32_t peak = 0;
    for (std::uint8_t const b : bytes) peak = std::max(peak, std::abs(std::int32_t{b} - 128));
    return static_cast<float>(peak) / 128.0f;
}

std::int16_t add_saturated(std::int16_t sample, float mixed) {
    // The clamp comes before the conversion, because converting a float outside the int32 range is
    // undefined. A span of 65536 is still enough to push any sample to either limit.
    float const rounded = std::round(std::clamp(mixed, -65536.0f, 65536.0f));
    std::int32_t const sum = sample + static_cast<std::int32_t>(rounded);
    return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

}  // namespace

SampleMods& SampleMods::operator=(SampleMods const& other) {
    if (this != &other) {
        samples = other.samples;
        // The other object's slots point into its own map, so they are dropped rather than copied.
        slots = {};
        voices = {};
    }
    return *this;
}

SampleMods::SampleMods(SampleMods&& other) noexcept { *this = std::move(other); }

SampleMods& SampleMods::operator=(SampleMods&& other) noexcept {
    if (this == &other) return *this;
    // Map nodes move with the map, so the slots' tracks stay valid; the
    // voices point into the slots and are moved over by index.
    samples = std::move(other.samples);
    slots = other.slots;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        voices[i] = other.voices[i];
        if (other.voices[i].slot != nullptr)
            voices[i].slot =
                &slots[static_cast<std::size_t>(other.voices[i].slot - &other.slots[0])];
    }
    // The tracks now belong to this object, so the source must not keep pointers to them.
    other.slots = {};
    other.voices = {};
    return *this;
}

namespace {

// Judges a file with bytes in it by its headers first, as the music scan
// does, so one of endless chunks or of hours of sound is refused without
// being read whole: true, with the decoder's reason (the check shares its
// walk and rules), when the check refuses it. A file that is not there, is
// empty or is no regular file is left to the reading and its own reason.
bool judged_by_headers(std::string const& path, std::string& reason) {
    std::error_code ec;
    fs::path const at(std::u8string(path.begin(), path.end()));
    if (!fs::is_regular_file(fs::status(at, ec)) || ec) return false;
    std::uintmax_t const size = fs::file_size(at, ec);
    if (ec || size == 0) return false;
    return !check_wav_file(path, &reason);
}

}  // namespace

int SampleMods::scan(std::string const& folder) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(std::u8string(folder.begin(), folder.end())), ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            int const index = replacement_number(it->path().filename().string());
            if (index < 0 || index >= static_cast<int>(kSlots)) continue;
            std::string const path = it->path().string();
            std::vector<std::uint8_t> bytes;
            std::string reason;
            Track track;
            // The order matters: the header check comes before the full read, and the first step
            // to fail leaves its reason for the warning below.
            if (!judged_by_headers(path, reason) && read_wav_file(path, bytes, &reason) &&
                !bytes.empty() && decode_wav(bytes, kOutputRate, track, &reason) &&
                track.frames != 0) {
                // Entries from earlier calls stay unless a file has the same number, so the
                // returned total covers them too.
                samples[static_cast<std::uint8_t>(index)] = std::move(track);
                continue;
            }
            if (reason.empty()) reason = "cannot read it";
            log_msg(LogLevel::Warning, "samples", "cannot use %s: %s", path.c_str(),
                    reason.c_str());
        }
    }
    return static_cast<int>(samples.size());
}

// Levels and slot links are worked out in attach, so a sample set afterwards needs another attach
// to take full effect.
void SampleMods::set_sample(std::uint8_t index, Track track) { samples[index] = std::move(track); }

void SampleMods::attach(Machine& machine) {
    slots = {};
    voices = {};
    // The old marks are cleared before the early return, so attaching with no samples switches
    // replacement off.
    std::fill(std::begin(machine.sample_replaced), std::end(machine.sample_replaced), 0);
    machine.sample_record = false;
    machine.sample_triggers.clear();
    if (samples.empty()) return;
    std::vector<pwm::Sample> const table = pwm::read_table(machine);
    std::size_t const count = std::min(table.size(), kSlots);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == kStandIn) continue;
        // Entries that share their sample data share a file.
        std::size_t source = table.size();
        // An entry's own file wins over one shared through equal start addresses.
        if (samples.count(static_cast<std::uint8_t>(i)) != 0) {
            source = i;
        } else {
            // The search may pass kSlots, but stops at 0xFF because the map's key is one byte and
            // a larger index would wrap.
            for (std::size_t j = 0; j < table.size() && j <= 0xFF; ++j) {
                if (table[j].start == table[i].start &&
                    samples.count(static_cast<std::uint8_t>(j)) != 0) {
                    source = j;
                    break;
                }
            }
        }
        // The table's size serves as "no source found".
        if (source == table.size()) continue;
        Track const& track = samples.at(static_cast<std::uint8_t>(source));
        float const replacement = replacement_peak(track);
        float const game = game_peak(pwm::read_bytes(machine, table[source]));
        Slot& slot = slots[i];
        slot.track = &track;
        // An entry that shares data keeps its relative speed: step 1024 against a source step of
        // 2048 gives 0.5, half speed.
        slot.rate = static_cast<double>(std::min<std::uint32_t>(table[i].step, 2048)) /
                    static_cast<double>(std::min<std::uint32_t>(table[source].step, 2048));
        // Matches the peaks: a game peak of 0.5 against a replacement peak of 1.0 gives 0.5. A
        // silent track gets 0 instead of a division by zero.
        slot.level = replacement == 0.0f ? 0.0f : game / replacement;
        machine.sample_replaced[i] = 1;
        machine.sample_record = true;
        log_msg(LogLevel::Info, "samples", "sample %02zX played from %02zX.wav%s (level x%.2f)", i,
                source, source != i ? ", slowed" : "", static_cast<double>(slot.level));
    }
}

void SampleMods::strike(std::uint8_t channel, std::uint16_t word) {
    if (channel > 3) return;
    Voice& voice = voices[channel];
    // Cleared before the index is checked, so a request for an entry that is not replaced silences
    // the voice.
    voice = Voice{};
    std::size_t const index = word & 0xFF;
    if (index >= kSlots || slots[index].track == nullptr) return;
    voice.slot = &slots[index];
    // Word 0xF305 picks entry 5 with left gain 2 * (15 + 1) = 32 and right gain 2 * (3 + 1) = 8.
    voice.gain[0] = static_cast<float>(2 * (((word >> 12) & 0xF) + 1));
    voice.gain[1] = static_cast<float>(2 * (((word >> 8) & 0xF) + 1));
}

void SampleMods::after_frame(Machine& machine, std::uint64_t first) {
    if (!machine.sample_record) return;
    auto& strikes = machine.sample_triggers;
    auto start_voice = [this](Machine::SampleTrigger const& trigger) {
        strike(static_cast<std::uint8_t>(trigger.value & 0xFFFF),
               static_cast<std::uint16_t>(trigger.value >> 16));
    };
    std::vector<std::int16_t>& audio = machine.audio;
    // With nothing to mix into, starts still take effect on the voices, but positions do not
    // advance.
    if (!machine.audio_on || audio.size() < first) {
        for (Machine::SampleTrigger const& trigger : strikes) start_voice(trigger);
        strikes.clear();
        return;
    }
    std::uint64_t const n = (audio.size() - first) / 2;
    // Leaves the recorded starts queued for a later call.
    if (n == 0) return;
    auto const produced =
        static_cast<std::uint64_t>(std::max<std::int64_t>(machine.audio_samples, 0));
    // Number of the block's first frame, on the same scale as the start times: 1000 produced with
    // 800 in this block gives 200.
    std::uint64_t const start = produced < n ? 0 : produced - n;
    std::uint16_t const cycle = machine.pwm.cycle;
    float const g =
        cycle <= 1 ? 0.0f : 524288.0f / static_cast<float>(cycle) * machine.pwm_gain_now * 0.875f;
    std::size_t taken = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        std::uint64_t const frame = start + k;
        // Starts are taken in recorded order, several per frame if due. One recorded in frame 10
        // sounds from frame 16.
        while (taken < strikes.size() &&
               strikes[taken].time / Machine::kSampleClocks + kStrikeDelay <= frame) {
            start_voice(strikes[taken]);
            ++taken;
        }
        float sum[2] = {0.0f, 0.0f};
        for (Voice& voice : voices) {
            if (voice.slot == nullptr) continue;
            Track const& track = *voice.slot->track;
            auto const j = static_cast<std::uint64_t>(voice.position);
            // Interpolation reads frame j + 1 as well, so a voice ends once its position reaches
            // the last frame.
            if (j + 1 >= track.frames) {
                voice = Voice{};  // replacements never loop
                continue;
            }
            // Position 2.25 blends frame 2 and frame 3 with weights 0.75 and 0.25.
            auto const f = static_cast<float>(voice.position - static_cast<double>(j));
            for (std::size_t side = 0; side < 2; ++side) {
                auto const a = static_cast<float>(track.samples[2 * j + side]);
                auto const b = static_cast<float>(track.samples[2 * (j + 1) + side]);
                sum[side] +=
                    ((b - a) * f + a) * (1.0f / 32768.0f) * voice.slot->level * voice.gain[side];
            }
            voice.position += voice.slot->rate;
        }
        for (std::size_t side = 0; side < 2; ++side) {
            std::int16_t& sample = audio[first + 2 * k + side];
            sample = add_saturated(sample, sum[side] * g);
        }
    }
    // Starts not yet due, such as those delayed past the block's end, stay for the next call.
    strikes.erase(strikes.begin(), strikes.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace quarvel::audio
