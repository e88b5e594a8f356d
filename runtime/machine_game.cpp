/*
 * Puts one machine's game under the control of a two-player session: it steps frames, takes and
 * restores snapshots, hashes them, and passes settings and a start state from the host to the
 * other side. The host calls start_state, which refreshes the settings, before host_settings
 * encodes them; the other side runs use_host_settings before load_start_state, which applies what
 * was decoded. A snapshot is the serialized machine followed by the battery RAM, and loading,
 * hashing and writing state files all work on that form. The machine is shared by all of this, so
 * code that borrows it has to put it back.
 */
#include "runtime/machine_game.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "runtime/fail.h"
#include "runtime/save_state.h"
#include "runtime/shared_settings.h"
#include "runtime/system.h"

namespace quarvel::net {

static_assert(sizeof(Machine::sram) == kSramBytes);
static_assert(kSramBytes <= savestate::kMaxExtraBytes,
              "a state file with battery RAM must fit the largest state the reader takes");

namespace {

// Skips blanks, takes an optional sign and the digits after it; false when no
// digit follows. The value saturates at the limits of a 32-bit integer.
bool read_integer(std::string const& text, std::size_t& at, std::int32_t& out) {
    std::size_t i = at;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    std::size_t const digits_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Growth stops once the value passes the 32-bit maximum, so the 64-bit sum cannot
        // overflow, yet the remaining digits are still consumed. "99999999999" stops growing at
        // 9999999999 and is clamped to 2147483647.
        if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digits_from) return false;
    // The sign goes on before the clamp so that -2147483648 can be reached.
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    out = static_cast<std::int32_t>(value);
    at = i;
    return true;
}

// A decimal value where a text without digits counts as 0.
std::int32_t integer_or_zero(std::string const& text) {
    std::size_t at = 0;
    std::int32_t value = 0;
    return read_integer(text, at, value) ? value : 0;
}

// Two integers separated by a comma at the start of the text.
bool integer_pair(std::string const& text, std::int32_t& first, std::int32_t& second) {
    // Blanks may precede either number but not the comma, and text after the second number is
    // ignored: "3, 40x" gives 3 and 40. The outputs are written only when both numbers were read.
    std::size_t at = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (!read_integer(text, at, a)) return false;
    if (at >= text.size() || text[at] != ',') return false;
    ++at;
    if (!read_integer(text, at, b)) return false;
    first = a;
    second = b;
    return true;
}

}  // namespace

NetSettings NetSettings::of(Machine const& machine) {
    NetSettings s;
    take_shared_settings(s, machine);
    s.lobby_partner = machine.lobby_partner;
    s.lobby_time = machine.lobby_time;
    s.tether_strength = machine.tether_strength;
    s.tether_partner = machine.tether_partner;
    s.sorvane_forms = machine.sorvane_forms;
    return s;
}

void NetSettings::apply(Machine& machine) const {
    give_shared_settings(*this, machine);
    machine.lobby_partner = lobby_partner;
    machine.lobby_time = lobby_time;
    // Decoded tether values have been checked to lie in 0 to 255, so the narrowing keeps them
    // intact.
    machine.tether_strength = static_cast<std::uint8_t>(tether_strength);
    machine.tether_partner = static_cast<std::uint8_t>(tether_partner);
    machine.sorvane_forms = sorvane_forms;
}

std::string NetSettings::encode() const {
    // Twelve 32-bit values of at most 11 characters and 86 characters of fixed text come to 218,
    // so the buffer cannot cut the text short. The two "six" flags have no separator, because
    // decode reads them by position.
    char text[256];
    std::snprintf(text, sizeof text,
                  "wide=%d;wide_bottom=%d;wide_on=%d;wide_everywhere=%d;hud_edges=%d;six=%d%d;"
                  "lobby=%d,%d;tether=%d,%d;sorvane=%d",
                  wide, wide_bottom, wide_on, wide_everywhere, hud_edges, six[0], six[1],
                  lobby_partner, lobby_time, tether_strength, tether_partner, sorvane_forms);
    return text;
}

bool NetSettings::decode(std::string const& text, std::string* error) {
    std::map<std::string, std::string> items;
    std::size_t from = 0;
    for (;;) {
        // A missing semicolon gives npos, which min turns into the text's size, so the last item
        // needs no terminator. "wide=8;six=10" is cut at 6 and then at 13.
        std::size_t const end = std::min(text.find(';', from), text.size());
        std::string const item = text.substr(from, end - from);
        std::size_t const equals = item.find('=');
        // An item without "=" is skipped, a repeated key keeps its last value, and an unknown key
        // is stored but not read.
        if (equals != std::string::npos) items[item.substr(0, equals)] = item.substr(equals + 1);
        if (end >= text.size()) break;
        from = end + 1;
    }
    // "sorvane" is not required here; a text without it is accepted and the setting becomes 0.
    for (char const* key : {"wide", "wide_bottom", "wide_on", "wide_everywhere", "hud_edges", "six",
                            "lobby", "tether"}) {
        if (items.find(key) == items.end())
            return fail(error, std::string("no ") + key + " in the host's settings");
    }
    // Values gather in a local copy, so a refused text leaves the current settings untouched.
    NetSettings s;
    s.wide = integer_or_zero(items["wide"]);
    s.wide_bottom = integer_or_zero(items["wide_bottom"]);
    s.wide_on = items["wide_on"] == "1" ? 1 : 0;
    s.wide_everywhere = items["wide_everywhere"] == "1" ? 1 : 0;
    s.hud_edges = items["hud_edges"] == "1" ? 1 : 0;
    std::string const& six_text = items["six"];
    s.six[0] = six_text.size() >= 1 && six_text[0] == '1' ? 1 : 0;
    s.six[1] = six_text.size() >= 2 && six_text[1] == '1' ? 1 : 0;
    if (!integer_pair(items["lobby"], s.lobby_partner, s.lobby_time))
        return fail(error, "the host's lobby setting is unreadable");
    if (!integer_pair(items["tether"], s.tether_strength, s.tether_partner) ||
        s.tether_strength < 0 || s.tether_strength > 255 || s.tether_partner < 0 ||
        s.tether_partner > 255)
        return fail(error, "the host's ring tether setting is unreadable");
    auto const sorvane = items.find("sorvane");
    s.sorvane_forms = sorvane != items.end() && sorvane->second == "1" ? 1 : 0;
    if (s.wide < 0 || s.wide > 256 || s.wide_bottom < 0 || s.wide_bottom > 64)
        return fail(error, "the host's widescreen margins are out of range");
    *this = s;
    return true;
}

void MachineGame::save(std::vector<std::uint8_t>& out) {
    savestate::serialize(machine, out, 0);
    // Battery RAM goes last so that load can find it by counting back from the end, whatever the
    // length of the state.
    out.insert(out.end(), machine.sram, machine.sram + kSramBytes);
}

void MachineGame::load(std::vector<std::uint8_t> const& snapshot) {
    if (snapshot.size() < kSramBytes) return;
    std::size_t const state_bytes = snapshot.size() - kSramBytes;
    // The battery RAM is replaced only after the state has been accepted. A refusal is not
    // reported, so a caller that must know has to compare, as write_snapshot_as_state does.
    if (!savestate::deserialize(machine, snapshot.data(), state_bytes, 0)) return;
    std::memcpy(machine.sram, snapshot.data() + state_bytes, kSramBytes);
}

void MachineGame::advance(std::uint16_t const* pads, bool replaying) {
    // Applied on every frame, so the session's settings replace whatever a restored snapshot or a
    // local change left in these fields.
    settings.apply(machine);
    machine.pads[0] = pads[0];
    machine.pads[1] = pads[1];
    // Both sides make the sound whatever their own sound setting says, so the
    // sound chips' state stays the same on both.
    machine.audio_on = true;
    // This hook runs with the frame's settings and pads already in place. Both hooks run while
    // machine.replaying is unset for this frame, so they get the flag as an argument.
    if (before_frame) before_frame(replaying);
    // A frame run again is followed by more frames before anything is
    // shown, so it leaves its picture out.
    machine.replaying = replaying;
    (void)machine.run_frame();
    machine.replaying = false;
    if (after_frame) after_frame(replaying);
}

std::uint64_t MachineGame::hash(std::vector<std::uint8_t> const& snapshot) {
    static std::vector<savestate::Range> const output_only = savestate::output_only_ranges(0);
    // A vector must not be assigned from its own range, so a snapshot already in scratch is used
    // in place and has its output ranges zeroed. Zeroing makes snapshots that differ only in those
    // ranges hash alike.
    if (&snapshot != &scratch) scratch.assign(snapshot.begin(), snapshot.end());
    for (savestate::Range const& range : output_only) {
        // A range that reaches past a short snapshot is left alone, not clipped.
        if (range.offset + range.length > scratch.size()) continue;
        std::fill_n(scratch.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length, 0);
    }
    return hash_bytes(scratch.data(), scratch.size());
}

Identity MachineGame::identity() const {
    Identity id;
    id.protocol = 1;
    id.version = savestate::game_version();
    id.rom = machine.rom.sha1;
    // Without a patched hash, the plain ROM's hash stands in, so an unmodified game still has a
    // value to compare.
    id.mods = machine.rom.patched_sha1.empty() ? machine.rom.sha1 : machine.rom.patched_sha1;
    std::string extra = "replaced music tracks=";
    bool first = true;
    for (int number = 0; number < 42; ++number) {
        if (machine.music_replaced[number] == 0) continue;
        char digits[4];
        // The highest number, 41, prints as "29", so two digits and the terminator fit. Replaced
        // tracks 3 and 26 give "replaced music tracks=03 1A" and a newline.
        std::snprintf(digits, sizeof digits, "%02X", number);
        if (!first) extra += ' ';
        extra += digits;
        first = false;
    }
    extra += '\n';
    id.extra = extra;
    return id;
}

std::string MachineGame::host_settings() const { return settings.encode(); }

std::vector<std::uint8_t> MachineGame::start_state() {
    settings = NetSettings::of(machine);
    std::vector<std::uint8_t> const sram(machine.sram, machine.sram + kSramBytes);
    return savestate::save(machine, sram, 0, savestate::kWithFrame);
}

bool MachineGame::use_host_settings(std::string const& text, std::string* error) {
    return settings.decode(text, error);
}

bool MachineGame::load_start_state(std::vector<std::uint8_t> const& state, std::string* error) {
    std::vector<std::uint8_t> mine(machine.sram, machine.sram + kSramBytes);
    std::vector<std::uint8_t> extra;
    if (!savestate::load(machine, state, error, &extra)) return false;
    if (extra.size() != kSramBytes) return fail(error, "the host's save data is missing");
    // Only the first start state stores the player's own battery RAM. On a later one the machine
    // already holds the host's, which would otherwise overwrite the saved copy.
    if (own_sram.empty()) own_sram = std::move(mine);
    std::memcpy(machine.sram, extra.data(), kSramBytes);
    settings.apply(machine);
    return true;
}

void MachineGame::restore_own_sram() {
    if (own_sram.size() != kSramBytes) return;
    std::memcpy(machine.sram, own_sram.data(), kSramBytes);
    // Emptying the copy lets the next session store a fresh one, and makes a second call do
    // nothing.
    own_sram.clear();
}

bool MachineGame::write_snapshot_as_state(std::vector<std::uint8_t> const& snapshot,
                                          std::string const& path) {
    if (snapshot.size() < kSramBytes) return false;
    std::vector<std::uint8_t> current;
    // The machine is borrowed: its present game is saved here, the snapshot is loaded and turned
    // into a file in memory, and the game is put back before anything is written to disk.
    save(current);
    std::vector<std::uint32_t> const picture(machine.frame_rgba.begin(), machine.frame_rgba.end());
    load(snapshot);
    // A snapshot the state reader refused left the machine as it was; writing
    // that would pass the present game off as the one asked for.
    std::vector<std::uint8_t> taken;
    save(taken);
    std::vector<std::uint8_t> file;
    if (taken == snapshot) {
        std::vector<std::uint8_t> const sram(machine.sram, machine.sram + kSramBytes);
        file = savestate::save(machine, sram, 0, 0);
    }
    load(current);
    // The picture is copied back after the load, so the screen shows what it did before the call.
    std::copy(picture.begin(), picture.end(), machine.frame_rgba.begin());
    // The file stays empty when the snapshot was refused, which makes the call return false
    // without writing.
    return !file.empty() && savestate::write_file(path, file);
}

}  // namespace quarvel::net
