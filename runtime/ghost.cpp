/*
 * Records a run as a start state, the pad inputs of each frame and the settings in force, keeps it
 * in a file and paints its sprites over another picture. A Recorder is armed, takes its snapshot
 * in after_frame, gathers inputs in before_frame and gives up a Ghost in finish. encode and decode
 * turn that into bytes and back, store and choose decide which file is written or played, and both
 * ask compatible about a ghost they load. For the picture, capture copies the displayed sprites
 * into a Frame, which compose blends in at the place the two cameras give.
 */
#include "runtime/ghost.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/gcc_pragma.h"
#include "runtime/log.h"
#include "runtime/lz.h"
#include "runtime/rom_patch.h"
#include "runtime/save_state.h"
#include "runtime/shared_settings.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"

namespace quarvel::ghost {

namespace {

constexpr char kMagic[8] = {'Q', 'R', 'V', 'G', 'H', 'O', 'S', 'T'};
// Both sizes count the closing NUL. A version must fit in 15 bytes, because compatible() compares
// it whole with the running one; a SHA-1 in hexadecimal takes 40 of the 48.
constexpr std::size_t kVersionField = 16;
constexpr std::size_t kDigestField = 48;

// Low byte first, whatever the host's byte order: 0x1234 becomes 0x34 0x12. put32 and put64 build
// on it, and the get functions undo them.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}
// The text cut one byte short of the field, NUL-padded.
void put_text(std::vector<std::uint8_t>& out, std::string const& text, std::size_t field) {
    std::size_t const n = std::min(text.size(), field - 1);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), field - n, 0);
}

std::uint16_t get16(std::uint8_t const* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(get16(p)) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
std::uint64_t get64(std::uint8_t const* p) {
    return static_cast<std::uint64_t>(get32(p)) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}
// To the first NUL or the end of the field.
std::string get_text(std::uint8_t const* p, std::size_t field) {
    std::size_t n = 0;
    while (n < field && p[n] != 0) ++n;
    return std::string(reinterpret_cast<char const*>(p), n);
}

}  // namespace

Settings Settings::of(Machine const& machine) {
    Settings s;
    take_shared_settings(s, machine);
    // One bit for each replaced track, track 0 in the lowest; kMusicTracks may not exceed the
    // mask's 64 bits.
    for (std::size_t i = 0; i < kMusicTracks; ++i) {
        if (machine.music_replaced[i] != 0) s.music_mask |= std::uint64_t{1} << i;
    }
    return s;
}

void Settings::apply(Machine& machine) const {
    give_shared_settings(*this, machine);
    for (std::size_t i = 0; i < kMusicTracks; ++i)
        machine.music_replaced[i] = static_cast<std::uint8_t>((music_mask >> i) & 1u);
    // These four are not part of the recorded settings, so they get fixed values and nothing the
    // machine held in them before carries over.
    machine.lobby_partner = -1;
    machine.lobby_time = -1;
    machine.tether_strength = 0;
    machine.tether_partner = 0;
}

// Recorder::before_frame notes a change only when this says the settings differ. A new field has
// to be compared here and given a place in encode and decode, or its changes are lost.
bool Settings::operator==(Settings const& o) const {
    return wide == o.wide && wide_bottom == o.wide_bottom && wide_on == o.wide_on &&
           wide_everywhere == o.wide_everywhere && hud_edges == o.hud_edges && six[0] == o.six[0] &&
           six[1] == o.six[1] && music_mask == o.music_mask;
}

bool Ghost::operator==(Ghost const& o) const {
    if (settings.size() != o.settings.size()) return false;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].frame != o.settings[i].frame ||
            !(settings[i].settings == o.settings[i].settings))
            return false;
    }
    stage_select::Request const& a = request;
    stage_select::Request const& b = o.request;
    return version == o.version && rom_sha1 == o.rom_sha1 && mods == o.mods && a.place == b.place &&
           a.level == b.level && a.time == b.time && a.leader == b.leader &&
           a.partner == b.partner && a.second_player == b.second_player &&
           game_frames == o.game_frames && recorded_at == o.recorded_at &&
           start_state == o.start_state && inputs == o.inputs;
}

// The SHA-1 of the patched image, or that of the plain ROM when there is no patched one. It names
// the ghost folder and is compared in compatible().
std::string mods_identity(Machine const& machine) {
    return machine.rom.patched_sha1.empty() ? machine.rom.sha1 : machine.rom.patched_sha1;
}

// The body is built first, because the header holds its checksum and the size of the compressed
// inputs. It consists of the settings changes, the start state as it is and the packed inputs. The
// checksum covers the body only, so decode checks the header's counts on their own.
std::vector<std::uint8_t> encode(Ghost const& ghost) {
    std::vector<std::uint8_t> body;
    for (SettingsChange const& change : ghost.settings) {
        Settings const& s = change.settings;
        // 24 bytes for each change: frame, wide, wide_bottom, flags, then the 64-bit mask. decode
        // steps through them by kChangeSize and reads the same offsets.
        put32(body, change.frame);
        put32(body, static_cast<std::uint32_t>(s.wide));
        put32(body, static_cast<std::uint32_t>(s.wide_bottom));
        std::uint32_t const flags =
            (s.wide_on != 0 ? 1u : 0u) | (s.wide_everywhere != 0 ? 2u : 0u) |
            (s.hud_edges != 0 ? 4u : 0u) | (s.six[0] != 0 ? 8u : 0u) | (s.six[1] != 0 ? 16u : 0u);
        put32(body, flags);
        put64(body, s.music_mask);
    }
    body.insert(body.end(), ghost.start_state.begin(), ghost.start_state.end());
    std::vector<std::uint8_t> words;
    words.reserve(ghost.inputs.size() * 4);
    for (std::uint32_t input : ghost.inputs) put32(words, input);
    std::vector<std::uint8_t> block;
    lz::compress(words.data(), words.size(), block);
    body.insert(body.end(), block.begin(), block.end());

    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    // GCC 12 takes the reserved, empty vector for a 7-byte region when it
    // inlines this insert (a false -Wstringop-overflow and -Warray-bounds).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wstringop-overflow")
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Warray-bounds")
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    put32(out, kFormat);
    // The header's fields have fixed offsets that decode reads by number: the texts at 16, 32 and
    // 80, the request at 128, the counts from 152, the checksum at 168. Moving one here means
    // moving it there, and kFormat tells the layouts apart.
    put32(out, kHeaderSize);
    put_text(out, ghost.version, kVersionField);
    put_text(out, ghost.rom_sha1, kDigestField);
    put_text(out, ghost.mods, kDigestField);
    stage_select::Request const& r = ghost.request;
    put16(out, r.place);
    put16(out, r.level);
    put16(out, r.time);
    put16(out, r.leader);
    put16(out, r.partner);
    out.push_back(r.second_player ? 1 : 0);
    out.push_back(0);
    put32(out, static_cast<std::uint32_t>(ghost.game_frames));
    put64(out, static_cast<std::uint64_t>(ghost.recorded_at));
    put32(out, static_cast<std::uint32_t>(ghost.inputs.size()));
    put32(out, static_cast<std::uint32_t>(ghost.settings.size()));
    put32(out, static_cast<std::uint32_t>(ghost.start_state.size()));
    put32(out, static_cast<std::uint32_t>(block.size()));
    put32(out, rom_patch::crc32(body.data(), body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// `out` is assigned only at the end, so a failed decode leaves it as it was.
bool decode(std::vector<std::uint8_t> const& data, Ghost& out, std::string* error) {
    if (data.size() < 16 || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return fail(error, "not a ghost");
    std::uint8_t const* d = data.data();
    std::uint32_t const format = get32(d + 8);
    if (format != kFormat) {
        return fail(error, "ghost format " + std::to_string(format) +
                               " (this version reads format " + std::to_string(kFormat) + ")");
    }
    char const* const damaged_header = "the ghost's header is damaged";
    if (get32(d + 12) != kHeaderSize || data.size() < kHeaderSize)
        return fail(error, damaged_header);

    Ghost g;
    g.version = get_text(d + 16, kVersionField);
    g.rom_sha1 = get_text(d + 32, kDigestField);
    g.mods = get_text(d + 80, kDigestField);
    g.request.place = get16(d + 128);
    g.request.level = get16(d + 130);
    g.request.time = get16(d + 132);
    g.request.leader = get16(d + 134);
    g.request.partner = get16(d + 136);
    g.request.second_player = d[138] != 0;
    g.game_frames = static_cast<std::int32_t>(get32(d + 140));
    g.recorded_at = static_cast<std::int64_t>(get64(d + 144));
    std::uint32_t const n = get32(d + 152);
    std::uint32_t const c = get32(d + 156);
    std::uint32_t const s = get32(d + 160);
    std::uint32_t const l = get32(d + 164);
    std::uint32_t const crc = get32(d + 168);
    // These limits come before anything is allocated by the counts. Changes have rising frames
    // from 0 to n, so there can be at most n + 1 of them.
    if (n > kMaxInputs || c > n + 1 || !stage_select::valid(g.request))
        return fail(error, damaged_header);

    // In 64 bits: each count is below 2^32, so the sum cannot overflow.
    std::uint64_t const expected = std::uint64_t{kHeaderSize} + std::uint64_t{kChangeSize} * c +
                                   std::uint64_t{s} + std::uint64_t{l};
    if (data.size() != expected) return fail(error, "the ghost is truncated or damaged");
    std::uint8_t const* body = d + kHeaderSize;
    if (rom_patch::crc32(body, data.size() - kHeaderSize) != crc)
        return fail(error, "the ghost is damaged");

    char const* const damaged = "the ghost is damaged";
    for (std::uint32_t i = 0; i < c; ++i) {
        std::uint8_t const* p = body + std::size_t{kChangeSize} * i;
        SettingsChange change;
        change.frame = get32(p);
        // The first change is at frame 0 and each later one comes after the one before it, up to
        // n. With n = 100 the frames 0, 40, 100 pass and 0, 40, 40 do not.
        if (i == 0 ? change.frame != 0
                   : change.frame <= g.settings.back().frame || change.frame > n)
            return fail(error, damaged);
        change.settings.wide = static_cast<std::int32_t>(get32(p + 4));
        change.settings.wide_bottom = static_cast<std::int32_t>(get32(p + 8));
        std::uint32_t const flags = get32(p + 12);
        change.settings.wide_on = flags & 1u;
        change.settings.wide_everywhere = (flags >> 1) & 1u;
        change.settings.hud_edges = (flags >> 2) & 1u;
        change.settings.six[0] = (flags >> 3) & 1u;
        change.settings.six[1] = (flags >> 4) & 1u;
        change.settings.music_mask = get64(p + 16);
        g.settings.push_back(change);
    }
    if (g.settings.empty()) return fail(error, damaged);

    std::uint8_t const* state = body + std::size_t{kChangeSize} * c;
    g.start_state.assign(state, state + s);
    std::vector<std::uint8_t> words(std::size_t{n} * 4);
    if (!lz::decompress(state + s, l, words.data(), words.size())) return fail(error, damaged);
    g.inputs.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) g.inputs[i] = get32(words.data() + std::size_t{i} * 4);
    out = std::move(g);
    return true;
}

// Whether the inputs can be replayed on this machine. ROM, patches and version must match exactly,
// and the first that differs gives the message; the start state is looked at last, by read_info.
bool compatible(Ghost const& ghost, Machine const& machine, std::string* error) {
    if (ghost.rom_sha1 != machine.rom.sha1) return fail(error, "this ghost is from another ROM");
    if (ghost.mods != mods_identity(machine))
        return fail(error, "this ghost was made with other ROM patches or character stats");
    std::string const running = savestate::game_version();
    if (ghost.version != running) {
        return fail(error,
                    "this ghost is from version " + ghost.version + " (this is " + running + ")");
    }
    savestate::Info info;
    return savestate::read_info(ghost.start_state, info, error);
}

// A ghost with no time (0 or less) is never the faster one, and any timed ghost beats it. Equal
// times give false, so the ghost already kept stays: 600 against 600 is false, 600 against 0 is
// true.
bool faster(Ghost const& a, Ghost const& b) {
    return a.game_frames > 0 && (b.game_frames <= 0 || b.game_frames > a.game_frames);
}

void Recorder::arm(stage_select::Request const& request) {
    *this = Recorder{};
    armed = true;
    ghost.request = request;
}

void Recorder::before_frame(Machine const& machine) {
    // At the limit recording simply stops. finish refuses a list that reached kMaxInputs, since it
    // may lack the end of the run.
    if (!started || ghost.inputs.size() >= kMaxInputs) return;
    Settings const now = Settings::of(machine);
    // The first entry is made at frame 0, as decode demands. The frame is the index of the input
    // added below, so settings changed before the 41st input are noted at 40.
    if (ghost.settings.empty() || !(now == last)) {
        ghost.settings.push_back({static_cast<std::uint32_t>(ghost.inputs.size()), now});
        last = now;
    }
    // Built from the two words, so the host's byte order plays no part.
    ghost.inputs.push_back(static_cast<std::uint32_t>(machine.pads[0]) |
                           static_cast<std::uint32_t>(machine.pads[1]) << 16);
}

void Recorder::after_frame(Machine const& machine) {
    // The snapshot is taken once, after the first frame that ends with no stage request pending.
    // The inputs start with the next before_frame, so the first of them belongs to the frame right
    // after the saved state.
    if (!armed || started || machine.stage_requested) return;
    ghost.start_state = savestate::save(machine, {}, 0, 0);
    started = true;
}

// Ends the recording whether it is usable or not, so the next one needs arm() again. `out` changes
// only on true.
bool Recorder::finish(Machine const& machine, int game_frames, long long recorded_at, Ghost& out) {
    bool const usable = started && !ghost.inputs.empty() && ghost.inputs.size() < kMaxInputs;
    if (usable) {
        ghost.version = savestate::game_version();
        ghost.rom_sha1 = machine.rom.sha1;
        ghost.mods = mods_identity(machine);
        ghost.game_frames = game_frames;
        ghost.recorded_at = recorded_at;
        out = std::move(ghost);
    }
    *this = Recorder{};
    return usable;
}

Mode default_mode() { return Mode::Best; }

char const* mode_name(Mode mode) {
    switch (mode) {
        case Mode::Best: return "BEST";
        case Mode::Last: return "LAST";
        case Mode::Off: break;
    }
    return "OFF";
}

// Letters are raised by hand, so the locale plays no part; a text that matches nothing, the empty
// one included, gives `fallback`.
Mode parse_mode(std::string const& text, Mode fallback) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "0" || upper == "OFF" || upper == "FALSE") return Mode::Off;
    if (upper == "1" || upper == "ON" || upper == "TRUE" || upper == "BEST") return Mode::Best;
    if (upper == "LAST") return Mode::Last;
    return fallback;
}

// --- Ghost files --------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The bytes go through char8_t, which std::filesystem takes as UTF-8 on every platform. Inside
// this namespace it hides the function of the same name in quarvel.
fs::path utf8_path(std::string const& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

// Reads a whole ghost file. A file larger than any ghost can be is refused
// before it is read, and anything but a regular file is never opened: the
// folder may be shared, and anything may lie there. `how` (when given) says
// how the read itself ended.
bool load_ghost(std::string const& path, Ghost& out, std::string* error,
                ReadResult* how = nullptr) {
    std::vector<std::uint8_t> bytes;
    ReadResult const read = read_regular_file(path, kMaxGhostFileBytes, bytes);
    // Set before any return, for store() has to tell a missing file from an unreadable one, and
    // the two can share the message "no ghost" below.
    if (how != nullptr) *how = read;
    switch (read.status) {
        case ReadStatus::Done: break;
        case ReadStatus::TooLarge: return fail(error, "the ghost is truncated or damaged");
        case ReadStatus::NotRegular: return fail(error, read.error);
        case ReadStatus::Missing:
        case ReadStatus::CannotOpen:
        case ReadStatus::ReadFailed: return fail(error, "no ghost");
    }
    return decode(bytes, out, error);
}

// Leader, partner and time are left out, so a ghost run with other characters still counts as one
// for the stage.
bool same_stage(Ghost const& ghost, stage_select::Request const& request) {
    return ghost.request.place == request.place && ghost.request.level == request.level;
}

}  // namespace

// `base` is put in front as it is, so it must be empty or end in a separator. Identities with the
// same first 8 characters share a folder; compatible(), which compares them whole, keeps their
// ghosts apart.
std::string folder(std::string const& base, Machine const& machine) {
    std::string const identity = mods_identity(machine);
    return base + "Ghosts/" + identity.substr(0, std::min<std::size_t>(8, identity.size())) + "/";
}

// One best for each stage and pair of characters: place 3, level 1, leader 0, partner 2 gives
// 3_1_0_2.ghost.
std::string best_name(stage_select::Request const& r) {
    return std::to_string(r.place) + "_" + std::to_string(r.level) + "_" +
           std::to_string(r.leader) + "_" + std::to_string(r.partner) + ".ghost";
}

// One for each stage, whoever ran it. The name begins like a best's, so choose() has to leave it
// out by name.
std::string last_name(stage_select::Request const& r) {
    return std::to_string(r.place) + "_" + std::to_string(r.level) + "_last.ghost";
}

// The last ghost is written in every case; the best only when the new one beats it or when the
// kept one is missing, damaged or not compatible.
Stored store(std::string const& dir, Ghost const& ghost, Machine const& machine) {
    std::error_code ignored;  // a folder that cannot be made shows as failed writes
    fs::create_directories(utf8_path(dir), ignored);
    Stored stored;
    std::vector<std::uint8_t> const bytes = encode(ghost);
    stored.bytes = bytes.size();
    stored.last = savestate::write_file(dir + last_name(ghost.request), bytes);
    std::string const best_path = dir + best_name(ghost.request);
    Ghost kept;
    ReadResult read;
    bool const usable =
        load_ghost(best_path, kept, nullptr, &read) && compatible(kept, machine, nullptr);
    if (read.unreadable()) {
        // It may hold the player's fastest run: only a best that was read and
        // found damaged or unusable here is written over.
        log_msg(LogLevel::Warning, "ghost",
                "%s; the new ghost is not kept as a best and the file is left as it is",
                read.error.c_str());
        return stored;
    }
    if (!usable || faster(ghost, kept)) {
        stored.best_tried = true;
        stored.best = savestate::write_file(best_path, bytes);
    }
    return stored;
}

// The new name no longer ends in .ghost, so choose() passes over it. When it was a best, store()
// finds that file missing and lets the next run take its place.
bool discard(std::string const& path) {
    std::error_code code;
    fs::path const from = utf8_path(path);
    fs::path const to = utf8_path(path + ".desynced");
    fs::remove(to, code);  // an older put-aside ghost goes; a failure shows in the rename
    code.clear();
    fs::rename(from, to, code);
    return !code;
}

// `path` names the ghost that was chosen. In Last mode `path`, and possibly `out`, change even
// when the result is false; in Best mode both change only when a ghost is found.
bool choose(std::string const& dir, Mode mode, stage_select::Request const& request,
            Machine const& machine, Ghost& out, std::string& path, std::string* error) {
    if (mode == Mode::Off) return fail(error, "ghosts are off");
    if (mode == Mode::Last) {
        path = dir + last_name(request);
        if (!load_ghost(path, out, error) || !compatible(out, machine, error)) return false;
        if (!same_stage(out, request)) return fail(error, "another stage's ghost");
        return true;
    }
    std::string message = "no ghost for this stage yet";
    // The closing underscore keeps level 1 from matching level 12: 3_1_ does not begin
    // 3_12_0_2.ghost.
    std::string const prefix =
        std::to_string(request.place) + "_" + std::to_string(request.level) + "_";
    std::string const last = last_name(request);
    std::string const suffix = ".ghost";
    bool chosen = false;
    std::error_code code;
    fs::directory_iterator it(utf8_path(dir), code);
    // A folder that is missing or cannot be listed ends the loop at once, with the message set
    // above; an error part way keeps what was chosen so far.
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        std::u8string const raw = it->path().filename().u8string();
        std::string const name(raw.begin(), raw.end());
        if (name.rfind(prefix, 0) != 0 || name == last || name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        Ghost candidate;
        std::string why;
        if (!load_ghost(dir + name, candidate, &why) || !compatible(candidate, machine, &why)) {
            message = why;
            continue;
        }
        if (!same_stage(candidate, request)) {
            message = "another stage's ghost";
            continue;
        }
        // Among all leaders and partners the fastest wins. On equal times the one listed first
        // stays, in whatever order the system lists them.
        if (!chosen || faster(candidate, out)) {
            out = std::move(candidate);
            path = dir + name;
            chosen = true;
        }
    }
    if (!chosen) return fail(error, message);
    return true;
}

// --- Ghost picture ------------------------------------------------------------

Collected collected_at(std::uint32_t offset, std::uint8_t index) {
    std::int32_t const o = static_cast<std::int32_t>(offset & 0x1FFFFu) - 512;
    // Floor division: offsets inside the line table lie on line -1.
    std::int32_t line = o >= 0 ? o / 512 : -((511 - o) / 512);
    std::int32_t column = o - 512 * line;
    if (column >= 456) {
        column -= 512;
        line += 1;
    }
    return {static_cast<std::int16_t>(column), static_cast<std::int16_t>(line), index};
}

void collect(void* user, std::uint32_t offset, std::uint8_t index) {
    static_cast<std::vector<Collected>*>(user)->push_back(collected_at(offset, index));
}

// Redraws the displayed sprites into a list of pixels, then cuts the smallest rectangle that holds
// them. The frame is emptied first, so each early return leaves it invalid; its camera fields are
// not set here.
void capture(Machine const& machine, Frame& out) {
    out.valid = false;
    out.width = 0;
    out.height = 0;
    out.pixels.clear();
    if (!machine.sprite_recorder) return;
    SpriteList const& list = machine.sprite_recorder->displayed(machine);
    std::vector<Collected> pixels;
    for (SpriteDraw const& recorded : list.draws) {
        if (recorded.bank > 15) continue;
        // Tested before the subtraction below, which would wrap on an offset past the end.
        if (recorded.graphic_offset > list.bytes.size()) continue;
        SpriteDraw draw = recorded;
        draw.clip_left = -80;
        draw.clip_right = 400;
        draw.clip_top = 0;
        draw.clip_bottom = 239u << 8;
        std::size_t const available = list.bytes.size() - draw.graphic_offset;
        std::size_t const length = std::min<std::size_t>(draw.size, available);
        std::uint8_t const* warp = nullptr;
        if (draw.kind == 2) {
            if (draw.warp_offset > list.bytes.size() ||
                list.bytes.size() - draw.warp_offset < kWarpBytes)
                continue;
            warp = list.bytes.data() + draw.warp_offset;
        }
        (void)rasterise_sprite(draw, list.bytes.data() + draw.graphic_offset, length, &collect,
                               &pixels, warp);  // a refused draw adds what it wrote
    }
    if (pixels.empty()) return;
    std::int32_t left = pixels[0].column;
    std::int32_t right = left;
    std::int32_t top = pixels[0].line;
    std::int32_t bottom = top;
    for (Collected const& p : pixels) {
        left = std::min<std::int32_t>(left, p.column);
        right = std::max<std::int32_t>(right, p.column);
        top = std::min<std::int32_t>(top, p.line);
        bottom = std::max<std::int32_t>(bottom, p.line);
    }
    out.x = left;
    out.y = top;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    // 0 has no alpha, so compose leaves out the places that no sprite covers.
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height),
                      0);
    // Spreads 5 bits over 8 so that both ends are met: 0 stays 0, 16 becomes 132 and 31 becomes
    // 255.
    auto const widen = [](std::uint32_t v) { return v * 8 + v / 4; };
    // In drawing order, so a later sprite covers an earlier one.
    for (Collected const& p : pixels) {
        std::uint16_t const c = machine.mars_palette[p.index];
        std::uint32_t const argb = 0xFF000000u | widen(c & 31u) << 16 | widen((c >> 5) & 31u) << 8 |
                                   widen((c >> 10) & 31u);
        std::size_t const at =
            static_cast<std::size_t>(p.line - top) * static_cast<std::size_t>(out.width) +
            static_cast<std::size_t>(p.column - left);
        out.pixels[at] = argb;
    }
    out.valid = true;
}

Drawn compose(std::uint32_t* picture, int pitch, int width, int height, int left,
              Frame const& frame, int camera_x, int camera_y) {
    Drawn drawn;
    if (!frame.valid || frame.pixels.empty() || frame.width <= 0 || frame.height <= 0) return drawn;
    // In 64 bits, so that a far-off camera cannot overflow the placement.
    std::int64_t const l = std::int64_t{frame.camera_x} - camera_x + frame.x + left;
    // Down the picture the same sum is taken without `left`. Across, camera 1000 and x 100 seen
    // from camera 990 with left 40 come out at column 150.
    std::int64_t const t = std::int64_t{frame.camera_y} - camera_y + frame.y;
    std::int64_t const x0 = std::max<std::int64_t>(l, 0);
    std::int64_t const y0 = std::max<std::int64_t>(t, 0);
    std::int64_t const x1 = std::min<std::int64_t>(l + frame.width, width);
    std::int64_t const y1 = std::min<std::int64_t>(t + frame.height, height);
    if (x0 >= x1 || y0 >= y1) return drawn;
    int min_x = width, min_y = height, max_x = -1, max_y = -1, count = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint32_t const* src = frame.pixels.data() + static_cast<std::size_t>(y - t) *
                                                             static_cast<std::size_t>(frame.width);
        std::uint32_t* dst =
            picture + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        for (std::int64_t x = x0; x < x1; ++x) {
            std::uint32_t const g = src[x - l];
            if ((g >> 24) == 0) continue;
            std::uint32_t& d = dst[x];
            std::int32_t const r = static_cast<std::int32_t>((g >> 16) & 0xFF);
            std::int32_t const gr = static_cast<std::int32_t>((g >> 8) & 0xFF);
            std::int32_t const b = static_cast<std::int32_t>(g & 0xFF);
            // Each channel goes half way toward 160, 200, 255, a pale blue, and is then mixed 5 to
            // 3 with the picture. A red of 255 becomes 208, and over black 130. The weights add up
            // to 8, so no channel passes 255.
            std::int32_t const tr = r + (160 - r) / 2;
            std::int32_t const tg = gr + (200 - gr) / 2;
            std::int32_t const tb = b + (255 - b) / 2;
            std::int32_t const dr = static_cast<std::int32_t>((d >> 16) & 0xFF);
            std::int32_t const dg = static_cast<std::int32_t>((d >> 8) & 0xFF);
            std::int32_t const db = static_cast<std::int32_t>(d & 0xFF);
            std::uint32_t const nr = static_cast<std::uint32_t>((5 * tr + 3 * dr) / 8);
            std::uint32_t const ng = static_cast<std::uint32_t>((5 * tg + 3 * dg) / 8);
            std::uint32_t const nb = static_cast<std::uint32_t>((5 * tb + 3 * db) / 8);
            d = (d & 0xFF000000u) | nr << 16 | ng << 8 | nb;
            int const xi = static_cast<int>(x);
            int const yi = static_cast<int>(y);
            min_x = std::min(min_x, xi);
            max_x = std::max(max_x, xi);
            min_y = std::min(min_y, yi);
            max_y = std::max(max_y, yi);
            ++count;
        }
    }
    if (count == 0) return drawn;
    drawn.x = min_x;
    drawn.y = min_y;
    drawn.width = max_x - min_x + 1;
    drawn.height = max_y - min_y + 1;
    drawn.count = count;
    return drawn;
}

// Keeps the last two positions, the older in slot 0, which a third push drops.
void CameraTrail::push(int new_x, int new_y) {
    if (count == 2) {
        x[0] = x[1];
        y[0] = y[1];
        count = 1;
    }
    x[count] = new_x;
    y[count] = new_y;
    ++count;
}

// Gives the older position held, so the camera of one push ago: after A, B and C it is B. After a
// single push it is that one, and before any push 0, 0.
void CameraTrail::get(int& out_x, int& out_y) const {
    if (count > 0) {
        out_x = x[0];
        out_y = y[0];
    } else {
        out_x = 0;
        out_y = 0;
    }
}

}  // namespace quarvel::ghost
