/*
 * Plays the game's music by running a whole machine parked in its options screen and handing track
 * numbers to the sound driver in Z80 RAM. begin builds the machine and boot drives it to that
 * screen; start does both at once. Afterwards play, stop_music, fade_out and request merely queue
 * values, which run_one sends before its next frame. run_one also collects the sound and judges by
 * its loudness when a track is over, and track_ended then repeats, advances or stops. The machine
 * is null before begin, after stop and after a failed boot, so the methods test for it.
 */
#include "frontend/jukebox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "runtime/big_endian.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/system.h"
#include "runtime/volumes.h"

namespace quarvel::jukebox {
namespace {

// The game's options screen and the 200 bytes of its loop.
constexpr std::int32_t kOptionsMode = 0x40;
constexpr std::uint32_t kOptionsLoop = 0x8869C2;
constexpr std::uint32_t kOptionsLoopBytes = 200;
constexpr std::uint16_t kPadStart = 0x0080;

// The sound driver's three request slots and its byte at 0x003F, in Z80 RAM.
constexpr std::size_t kSlots[3] = {0x1C0A, 0x1C0B, 0x1C0C};
constexpr std::size_t kDriverFlag = 0x003F;

// A frame whose loudest sample is above this is heard.
constexpr std::int32_t kLoudPeak = 48;
constexpr double kSilentEnd = 10.0;  // seconds a never-heard track lasts
constexpr double kQuietEnd = 3.0;    // seconds of silence that end a heard track
constexpr double kFadeEnd = 6.0;     // seconds a fade-out lasts

// The PSG's input clock.
constexpr double kPsgClock = 3579545.0;

// Where the sound-test name table's address is loaded, and the count compared.
constexpr std::size_t kNameCode = 0x751E;
constexpr std::size_t kNameCodeEnd = 0x7528;
constexpr std::size_t kNameMax = 32;

// Also guards the index into music_replaced, which send reads for tracks alone.
bool is_track(std::uint8_t value) { return value >= 1 && value <= kLastTrack; }

// A start later than the end counts as zero time; the unsigned difference would otherwise wrap to
// a huge one.
double frames_to_seconds(std::uint64_t from, std::uint64_t to) {
    return to >= from ? static_cast<double>(to - from) / kFrameRate : 0.0;
}

// Binds the player's machine for translated code while it runs and binds
// the machine bound before again afterwards.
class Binding {
public:
    // Without translated code both pointers stay null and the destructor has nothing to do.
    explicit Binding(Player const& player) {
        if (!player.native || !player.machine) return;
        bound_ = player.machine.get();
        before_ = bind_recompiled_code(*player.machine);
    }
    ~Binding() {
        // If nothing was bound before, the player's machine stays bound, and release_machine
        // unbinds it later.
        if (before_ != nullptr && before_ != bound_) (void)bind_recompiled_code(*before_);
    }
    // A copy would restore the earlier machine a second time.
    Binding(Binding const&) = delete;
    Binding& operator=(Binding const&) = delete;

private:
    Machine* bound_ = nullptr;
    Machine* before_ = nullptr;
};

// One name of the table at `at`: 1 to 32 printable characters and a NUL
// inside `size`; `at` moves past the NUL.
bool read_name(std::vector<std::uint8_t> const& image, std::size_t size, std::size_t& at,
               std::string& name) {
    name.clear();
    while (at < size) {
        std::uint8_t const c = image[at++];
        // Two NULs in a row make an empty name, which rejects the table.
        if (c == 0) return !name.empty();
        if (c < 0x20 || c > 0x7E || name.size() >= kNameMax) return false;
        name.push_back(static_cast<char>(c));
    }
    return false;
}

// Accepts the table only when all `count` names read well. `at` is a copy, so the caller can try
// another place afterwards; on failure `out` may hold part of a list.
bool names_at(std::vector<std::uint8_t> const& image, std::size_t size, std::size_t at,
              std::uint32_t count, std::vector<Track>& out) {
    out.clear();
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!read_name(image, size, at, name)) return false;
        // It had to be read all the same, to move `at` to the second name. A count of 42 therefore
        // gives ids 1 to 41.
        if (i == 0) continue;  // the table's first entry is no track
        std::replace(name.begin(), name.end(), '=', '\'');
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // The id is the name's position in the table. A name of nothing but spaces is listed with
        // an empty text.
        out.push_back({static_cast<std::uint8_t>(i), name});
    }
    return true;
}

}  // namespace

Player::Player() = default;

Player::~Player() { release_machine(); }

void Player::release_machine() {
    if (!machine) return;
    // Translated code must not stay bound to a machine that is gone.
    if (recomp_bound_target().machine == machine.get()) (void)recomp_bind_target(DispatchTarget{});
    // Last, because the comparison above needs the machine's address.
    machine.reset();
}

// Prepares a fresh machine but runs no frame; boot or run_frames must follow. The mods are copied
// whole, so music.level comes from the copy and set_levels has to be called after this to change
// it. `last`, `repeat` and the track list survive.
void Player::begin(Rom const& rom, audio::MusicMods const* music_mods, bool use_translated_code,
                   audio::SampleMods const* sample_mods) {
    release_machine();
    booted = false;
    requests.clear();
    current = 0;

    auto fresh = std::make_unique<Machine>();
    Rom copy = rom;
    fresh->load_rom(std::move(copy));
    fresh->reset();
    fresh->audio_on = true;
    music = music_mods != nullptr ? *music_mods : audio::MusicMods{};
    music.attach(*fresh);
    samples = sample_mods != nullptr ? *sample_mods : audio::SampleMods{};
    samples.attach(*fresh);
    // The music mods start from a stop.
    fresh->music_requests.push_back(kStopRequest);
    // A value of 0 or more is a request still pending; run_one taps Start and boot keeps waiting
    // until it turns negative.
    fresh->mode_request = kOptionsMode;
    fresh->mode_subscreen = 0;

    machine = std::move(fresh);
    native = false;
    if (use_translated_code) {
        // Installing needs this machine bound. The earlier one is bound again at once, and from
        // then on Binding switches for the length of a run.
        Machine* const before = bind_recompiled_code(*machine);
        native = install_recompiled_code(*machine, true).native;
        if (before != nullptr && before != machine.get()) (void)bind_recompiled_code(*before);
    }
    at_options = 0;
    failed = false;
    booted_at = 0;
    heard = false;
    fading = false;
    keys = Keys{};
    // Writes counted so far must not light up as samples on the first frame.
    comm_seen = static_cast<std::uint32_t>(machine->mars_aux.comm_mirror_writes);
}

bool Player::start(Rom const& rom, audio::MusicMods const* music_mods, bool use_translated_code,
                   audio::SampleMods const* sample_mods, std::string* error) {
    begin(rom, music_mods, use_translated_code, sample_mods);
    // One frame more than the limit boot sets itself, so that limit decides and the answer is 1 or
    // -1, not 0.
    if (boot(static_cast<std::int32_t>(kBootFrames) + 1) == 1) return true;
    if (error != nullptr) *error = "the game did not reach its OPTIONS screen";
    return false;
}

// Returns 1 when the options screen is reached, 0 when more frames are needed and -1 on failure or
// without a machine. Progress is kept in the player, so the work can be spread over many calls.
int Player::boot(std::int32_t frames) {
    if (!machine) return -1;
    if (booted) return 1;
    {
        // The block ends before the machine can be released below, so the earlier binding is back
        // by then.
        Binding const binding(*this);
        for (std::int32_t i = 0; i < frames && at_options <= 2 && machine->frame < kBootFrames;
             ++i) {
            run_one(nullptr);
            if (machine->mode_request >= 0) {
                at_options = 0;
                continue;
            }
            // The 68000 has 24 address lines; the upper byte does not count.
            std::uint32_t const pc = machine->m68k.pc & 0xFFFFFF;
            // One unsigned comparison tests both ends: a pc below the loop, such as 0x8869C0,
            // wraps to 0xFFFFFFFE and fails. The last address accepted is 0x886A89.
            if (pc - kOptionsLoop < kOptionsLoopBytes) {
                ++at_options;
            } else {
                at_options = 0;
            }
        }
    }
    // Three frames in a row must end inside the loop, so merely passing through it does not count
    // as arrival.
    if (at_options > 2) {
        booted = true;
        booted_at = machine->frame;
        return 1;
    }
    if (machine->frame >= kBootFrames) {
        release_machine();
        failed = true;
        return -1;
    }
    return 0;
}

void Player::run_frames(std::int32_t count, std::vector<std::int16_t>& out) {
    if (!machine) return;
    Binding const binding(*this);
    // While booting, each requested frame allows up to six and `out` receives nothing: a count of
    // 4 runs at most 24 frames.
    if (!booted) {
        (void)boot(count * 6);
        return;
    }
    for (std::int32_t i = 0; i < count && machine; ++i) run_one(&out);
}

// One frame: input, queued requests, the machine, the mods, the sound, the key display, then the
// test for the track's end. The caller must hold a Binding. A null `out` discards the sound.
void Player::run_one(std::vector<std::int16_t>* out) {
    if (!machine) return;
    Machine& m = *machine;
    if (m.mode_request >= 0) {
        // Start is down for 6 frames of every 24, so the game sees repeated presses instead of one
        // long hold.
        m.pads[0] = m.frame % 24 < 6 ? kPadStart : 0;
    } else {
        if (booted) {
            // Taken out of the queue first, so requests made later in this frame wait for the
            // next. Before the boot is done they stay queued.
            std::vector<std::uint8_t> const due = std::move(requests);
            requests.clear();
            for (std::uint8_t const value : due) {
                send(value);
                // The track's time counts from the frame in which the driver gets it; the value
                // play stored was provisional.
                if (value == current && current != 0) started = m.frame;
            }
        }
        m.pads[0] = 0;
    }
    m.pads[1] = 0;
    audio::set_music_and_effect_levels(m, music_level, effects_level);

    std::size_t const first = m.audio.size();
    (void)m.run_frame();
    // The mods run before the loudness is measured, so a replacement track counts as heard
    // although the game's own driver is silent.
    music.after_frame(m, first);
    samples.after_frame(m, first);
    std::int32_t peak = 0;
    // Widened to 32 bits first, because the magnitude of -32768 does not fit in 16.
    for (std::size_t i = first; i < m.audio.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<std::int32_t>(m.audio[i])));
    if (out != nullptr)
        out->insert(out->end(), m.audio.begin() + static_cast<std::ptrdiff_t>(first),
                    m.audio.end());
    m.audio.clear();
    read_keys();

    if (!booted || current == 0) return;
    std::uint64_t const now = m.frame;
    if (peak > kLoudPeak) {
        loud_at = now;
        heard = true;
    }
    double const elapsed = frames_to_seconds(started, now);
    // A track set to repeat itself is not faded out, and a fade_after of 0 or less turns the fade
    // off. The flag makes the request go out once.
    if (repeat != 0 && !fading && fade_after > 0 && elapsed >= fade_after) {
        requests.push_back(kFadeRequest);
        fading = true;
        fade_at = now;
    }
    bool const faded = fading && frames_to_seconds(fade_at, now) >= kFadeEnd;
    // A heard track ends after 3 quiet seconds or at the end of a 6-second fade. If the fade falls
    // silent after 2 seconds, the quiet test ends the track at 5, without a stop request.
    if (heard) {
        if (frames_to_seconds(loud_at, now) >= kQuietEnd) {
            if (faded) requests.push_back(kStopRequest);
            track_ended();
        } else if (faded) {
            // Queued before track_ended, which may queue the next track; in the other order the
            // stop would silence that one.
            requests.push_back(kStopRequest);
            track_ended();
        }
    } else if (faded) {
        requests.push_back(kStopRequest);
        track_ended();
    } else if (elapsed >= kSilentEnd) {
        track_ended();
    }
}

// Leaves `current` and `fading` alone, so a track number sent this way is not followed to its end.
void Player::request(std::uint8_t value) { requests.push_back(value); }

void Player::send(std::uint8_t value) {
    if (!machine) return;
    Machine& m = *machine;
    // A request that needs a free slot is dropped when none holds 0.
    auto into_free_slot = [&m](std::uint8_t v) {
        for (std::size_t const at : kSlots) {
            if (m.z80_ram[at] == 0) {
                m.z80_ram[at] = v;
                return;
            }
        }
    };
    // Zero empties the slots without telling the music mods.
    if (value == 0) {
        m.z80_ram[kDriverFlag] = 0x80;
        for (std::size_t const at : kSlots) m.z80_ram[at] = 0;
    } else if (is_track(value)) {
        // The mods are told of each track, replaced or not.
        m.music_requests.push_back(value);
        // A track overwrites all three slots whatever they hold, so it cannot be dropped as other
        // requests can.
        if (m.music_replaced[value] == 0) {
            m.z80_ram[kDriverFlag] = 0x80;
            for (std::size_t const at : kSlots) m.z80_ram[at] = value;
        } else {
            // The mods play the replacement; the game's driver stops.
            into_free_slot(kStopRequest);
        }
    } else if (value == kFadeRequest || value == kStopRequest) {
        m.music_requests.push_back(value);
        into_free_slot(value);
    } else {
        into_free_slot(value);
    }
}

// `heard` must be cleared here: with the old loud_at still in place, the new track could end at
// once as silent.
void Player::play(std::uint8_t track) {
    if (!machine || !is_track(track)) return;
    requests.push_back(track);
    current = track;
    last = track;
    started = machine->frame;
    heard = false;
    fading = false;
}

void Player::stop_music() {
    if (!machine) return;
    requests.push_back(kStopRequest);
    // `last` is kept, so next can go on from the stopped track.
    current = 0;
    fading = false;
}

// `current` stays set until run_one finds the fade finished; a second call during the fade does
// nothing.
void Player::fade_out() {
    if (!machine || current == 0 || fading) return;
    requests.push_back(kFadeRequest);
    fading = true;
    fade_at = machine->frame;
}

void Player::next(std::int32_t step) {
    if (tracks.empty()) return;
    auto const n = static_cast<std::int64_t>(tracks.size());
    std::uint8_t const key = current != 0 ? current : last;
    std::int64_t position = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (tracks[static_cast<std::size_t>(i)].id == key) position = i;
    }
    std::int64_t chosen = 0;
    if (position >= 0) {
        // The remainder of a negative number is negative in C++, hence the second step: with 5
        // tracks, position 0 and step -1 give (-1 + 5) % 5 = 4.
        chosen = ((position + step) % n + n) % n;
    } else {
        // With no known position, a step back or of zero starts from the last track and a step
        // forward from the first.
        chosen = step <= 0 ? n - 1 : 0;
    }
    std::uint8_t const id = tracks[static_cast<std::size_t>(chosen)].id;
    if (machine && is_track(id)) play(id);
}

// Repeat 0 plays the same track again, 1 stops and 2 moves on to the next in the list.
void Player::track_ended() {
    switch (repeat) {
        case 1:
            if (!machine) return;
            requests.push_back(kStopRequest);
            current = 0;
            fading = false;
            return;
        case 2: next(+1); return;
        case 0:
            if (machine && is_track(current)) play(current);
            return;
        default: return;
    }
}

// The first two levels are applied by run_one before its next frame.
void Player::set_levels(float music_volume, float effects_volume,
                        std::int32_t replacement_percent) {
    music_level = music_volume;
    effects_level = effects_volume;
    music.level = replacement_percent;
}

void Player::stop() {
    release_machine();
    booted = false;
    requests.clear();
    current = 0;
}

void Player::read_keys() {
    if (!machine) return;
    Machine const& m = *machine;
    for (int ch = 0; ch < 6; ++ch) {
        Ym2612::Voice const voice = m.ym.voice(ch);
        Keys::Note& key = keys.fm[ch];
        // A key released or faded to nothing is cleared, so the display shows what sounds.
        if (voice.keyed && voice.level > 0) {
            key.note = note_of(voice.hz);
            key.level = voice.level;
        } else {
            key = Keys::Note{};
        }
    }
    for (std::size_t ch = 0; ch < 3; ++ch) {
        Keys::Note& key = keys.psg[ch];
        // The PSG register holds attenuation: 0 is loudest and 15 silent, so 8 becomes 7 / 15,
        // about 0.47.
        float const level = static_cast<float>(15 - (m.psg.volume[ch] & 0x0F)) / 15.0f;
        if (level > 0) {
            std::uint16_t const period = m.psg.period[ch];
            // A period of 254 gives 3579545 / 8128 = 440.4 Hz, note 69. Period 0 has no pitch and
            // would divide by zero.
            key.note = period != 0 ? note_of(kPsgClock / (32.0 * period)) : -1;
            key.level = level;
        } else {
            key = Keys::Note{};
        }
    }
    // Fades before the early return below, so flashes die out without new writes: 255 reaches 0 in
    // 16 frames.
    for (std::uint8_t& flash : keys.flash) flash = flash > 16 ? flash - 16 : 0;
    auto const writes = static_cast<std::uint32_t>(m.mars_aux.comm_mirror_writes);
    if (writes == comm_seen) return;
    comm_seen = writes;
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t const high = m.mars_aux.comm_mirror[2 * k];
        std::uint8_t const low = m.mars_aux.comm_mirror[2 * k + 1];
        if (high == 0 && low == 0) continue;
        // Five bits keep the index within 0 to 31.
        std::size_t const sample = low & 0x1F;
        keys.flash[sample] = 255;
        keys.channel[sample] = static_cast<std::uint8_t>(k);
    }
}

// Without a machine just `booted` and `failed` are filled in, so a failed boot can still be
// reported.
Status Player::status() const {
    Status s;
    s.booted = booted;
    s.failed = failed;
    if (!machine) return s;
    s.track = current;
    s.last = last;
    s.playing = current != 0;
    s.fading = fading;
    if (current != 0) {
        s.replaced = music.current == current;
        s.seconds = frames_to_seconds(std::min(started, machine->frame), machine->frame);
    }
    return s;
}

// Finds the names through the game's own code and falls back to numbered ones, so the list is
// usable either way; `found` tells which it is.
std::vector<Track> track_list(Rom const& rom, bool* found) {
    if (found != nullptr) *found = false;
    std::vector<std::uint8_t> const& image = rom.image;
    std::size_t const size = static_cast<std::size_t>(
        std::min<std::uint64_t>(rom.length, static_cast<std::uint64_t>(image.size())));
    std::vector<Track> tracks;
    // 0x41F9 loads a long address into A0 and 0x0C40 compares D0 with a word, so the address
    // stands at offset 2 and the count at offset 8.
    if (size >= kNameCodeEnd && be16(image.data() + kNameCode) == 0x41F9 &&
        be16(image.data() + kNameCode + 6) == 0x0C40) {
        std::uint32_t const address = be32(image.data() + kNameCode + 2);
        std::uint32_t const count = be16(image.data() + kNameCode + 8);
        if (address >= 0x900000 && address < 0xA00000 && count >= 2 && count <= 42) {
            for (std::size_t bank = 0; bank < 4; ++bank) {
                // The address does not tell which megabyte is meant, so four are tried and the
                // first valid table wins: 0x912345 in bank 2 is offset 0x212345.
                std::size_t const at = address - 0x900000 + bank * 0x100000;
                if (at >= size) continue;
                if (names_at(image, size, at, count, tracks)) {
                    if (found != nullptr) *found = true;
                    return tracks;
                }
            }
        }
    }
    // A failed attempt may have left some names behind.
    tracks.clear();
    for (std::uint8_t id = 1; id <= kLastTrack; ++id) {
        char name[16];
        std::snprintf(name, sizeof name, "MUSIC %02X", id);
        tracks.push_back({id, name});
    }
    return tracks;
}

std::string format_time(double seconds) {
    // Negatives and nonsense read as no time; the cap keeps the text short.
    if (!(seconds > 0)) seconds = 0;
    // Applied before the cast, since an infinite value does not fit a long long.
    seconds = std::min(seconds, 1e8);
    auto const whole = static_cast<long long>(seconds);
    char text[32];
    // Minutes are not split into hours: 3725.9 seconds read as 62:05.
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::int32_t note_of(double hz) {
    // Written as a negation so that a NaN is refused as well.
    if (!(hz > 8 && hz <= 20000)) return -1;
    // Twelve notes to the octave with 440 Hz at 69, as in MIDI; 880 Hz gives 81.
    return static_cast<std::int32_t>(std::lround(std::log2(hz / 440.0) * 12.0 + 69.0));
}

std::string track_label(Track const& track) {
    char id[8];
    std::snprintf(id, sizeof id, "%02d ", track.id);
    return id + track.name;
}

}  // namespace quarvel::jukebox
