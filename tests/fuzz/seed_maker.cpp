// Writes the fuzz targets' seed corpora: valid files of every format, made by
// the program's own writers where it has them, short hand-made inputs in the
// harnesses' own layouts otherwise. tools/fuzz-seeds.sh runs it.
//
//   fuzz_seed_maker LISTS_DIR OUT [HELD]
//
// LISTS_DIR holds the translator's committed lists; OUT/TARGET/NAME for every seed; with HELD, the reproducers of faults whose
// mends are not yet in go to HELD/TARGET/NAME instead of OUT.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/achievements.h"
#include "runtime/cheats.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/image_io.h"
#include "runtime/lz.h"
#include "runtime/machine_game.h"
#include "runtime/protocol.h"
#include "runtime/pwm_samples.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/save_state.h"
#include "runtime/speedrun.h"
#include "tools/translate/pad_script.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string g_out;
std::string g_held;

Bytes bytes_of(std::string const& text) { return Bytes(text.begin(), text.end()); }

Bytes read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_to(std::string const& dir, std::string const& target, std::string const& name,
              Bytes const& data) {
    std::filesystem::create_directories(dir + "/" + target);
    std::ofstream out(dir + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seed_maker: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

void put(std::string const& target, std::string const& name, Bytes const& data) {
    write_to(g_out, target, name, data);
}

void put(std::string const& target, std::string const& name, std::string const& text) {
    put(target, name, bytes_of(text));
}

// A reproducer of a fault: in the corpus once its mend is in, held back until then.
void put_reproducer(std::string const& target, std::string const& name, Bytes const& data) {
    write_to(g_held.empty() ? g_out : g_held, target, name, data);
}

void put_reproducer(std::string const& target, std::string const& name, std::string const& text) {
    put_reproducer(target, name, bytes_of(text));
}

std::string scratch(std::string const& name) { return g_out + "/.scratch_" + name; }

// Writes through a writer that takes a path and returns the file's bytes.
template <typename Write>
Bytes through_file(std::string const& name, Write write) {
    std::string const path = scratch(name);
    if (!write(path)) {
        std::fprintf(stderr, "fuzz_seed_maker: the writer of %s failed\n", name.c_str());
        std::exit(1);
    }
    Bytes data = read_file(path);
    std::filesystem::remove(path);
    return data;
}

void add(Bytes& out, std::initializer_list<int> values) {
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
}

void splits() {
    quarvel::speedrun::Best best;
    best.splits = {{0, 1, "PLAINS 1", 3600, 61'000, 3'590, 3'590},
                   {0, 2, "PLAINS 2", 9000, 152'340, 5'400, 8'990},
                   {1, 1, "HARBOUR", 15000, 254'100, 6'000, 14'990}};
    put("splits_fuzz", "three", through_file("splits", [&](std::string const& p) {
            return quarvel::speedrun::save_best(p, best);
        }));
    put("splits_fuzz", "crlf", "quarvel-splits 1\r\nsplit 0 1 500 30 30 60 ONE\r\n");
    // A best time below zero, which the delta against a run then overflows on.
    put_reproducer("splits_fuzz", "negative_time",
                   bytes_of("quarvel-splits 1\nsplit 0 0 -9223372036854775808 0 0 0 x\n"));
    // A name ending in carriage returns, which each round of save and load cut by one.
    put_reproducer("splits_fuzz", "name_crs",
                   bytes_of("quarvel-splits 1\nsplit 0 0 0 0 0 0 x\r\r\r\r\r\r\r\r\n"));
}

void awards() {
    namespace aw = quarvel::achievements;
    aw::Tracker tracker;
    std::string const builtin(reinterpret_cast<char const*>(quarvel::achievements_ini),
                              quarvel::achievements_ini_len);
    if (!tracker.load_definitions_text(builtin, nullptr) || tracker.achievements.size() < 3) {
        std::fprintf(stderr, "fuzz_seed_maker: the built-in awards do not load\n");
        std::exit(1);
    }
    tracker.achievements[0].unlocked = true;
    tracker.achievements[0].unlocked_at = 1'700'000'000;
    tracker.achievements[2].seen = 0x15;
    tracker.kept_lines = {"retired_award = 1690000000"};
    Bytes seed = {0};  // the built-in definitions, then a progress file
    Bytes const progress =
        through_file("progress", [&](std::string const& p) { return tracker.save_progress(p); });
    seed.insert(seed.end(), progress.begin(), progress.end());
    put("awards_fuzz", "builtin_progress", seed);
    std::string const own =
        "[vars]\nrings = word FE20\nlevel = byte 0xFE10\ntimer = long FE22\n"
        "[rules]\nrequire = level != 0\n"
        "[Achievement Hundred]\nid = hundred\npoints = 10\nicon = ring\n"
        "description = hold 100 rings\nwhen = rings >= 100 and prev(rings) < 100\n"
        "[Achievement Quick]\nid = quick\nstart = timer == 0\nfail = level != prev(level)\n"
        "when = timer < 0x1000 and level == 2\n"
        "[Achievement Tour]\ncollect = level\ncount = 3\nwhen = level > 0\n";
    Bytes custom = bytes_of(own);
    custom.push_back(0);
    Bytes const lines = bytes_of("hundred = 1700000001\nTour.seen = 0x6\nother = 5\n");
    custom.insert(custom.end(), lines.begin(), lines.end());
    put("awards_fuzz", "own_definitions", custom);
    // One line of 6,000 conditions (66 KB), which parsed in quadratic time:
    // several seconds under the fuzz build's instrumentation, a tenth of one
    // in linear time.
    std::string line = "[vars]\na = byte 0\n[rules]\nrequire = a == 1";
    for (int k = 1; k < 6'000; ++k) line += " and a == 1";
    line += "\n";
    put_reproducer("awards_fuzz", "long_condition_line", bytes_of(line));
}

void config() {
    quarvel::Config defaults;
    put("config_fuzz", "defaults",
        through_file("settings.ini", [&](std::string const& p) { return defaults.save(p); }));
    put("config_fuzz", "hand_made",
        "; comment\n[Video]\nWidescreen = false\nFilter = linear\n[Audio]\nVolume = 40\n"
        "[Input]\nKey.Up = W\n[Unknown]\nKeep = me\n");
    // A cheat name after a carriage return, which the second reading lost.
    put_reproducer("config_fuzz", "cheat_name_cr", "\n[Cheats]\n\nEnabled=s \r3 d");
}

void ghosts() {
    quarvel::ghost::Ghost g;
    g.version = quarvel::savestate::game_version();
    g.rom_sha1 = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
    g.mods = g.rom_sha1;
    g.game_frames = 1234;
    g.recorded_at = 1'700'000'000;
    g.start_state.assign(512, 0);
    for (std::size_t k = 0; k < g.start_state.size(); k += 7)
        g.start_state[k] = static_cast<std::uint8_t>(k);
    for (std::uint32_t k = 0; k < 200; ++k) g.inputs.push_back(k % 17 == 0 ? 0x80 : k & 0x0F);
    g.settings.push_back({0, {}});
    quarvel::ghost::SettingsChange later;
    later.frame = 100;
    later.settings.wide = 64;
    later.settings.wide_on = 1;
    later.settings.music_mask = 5;
    g.settings.push_back(later);
    put("ghost_decode_fuzz", "short_run", quarvel::ghost::encode(g));
}

void net() {
    using quarvel::net::Message;
    for (int kind = 1; kind <= 10; ++kind) {
        Message m;
        m.kind = static_cast<Message::Kind>(kind);
        m.session = 0x1234567;
        m.identity.extra = "mods=none\n";
        m.settings = quarvel::net::NetSettings{}.encode();
        m.state_size = 4096;
        m.chunk_count = 4;
        m.text = "version differs";
        m.chunks = {0, 2};
        m.chunk_index = 1;
        m.data.assign(kind == 5 ? 1024 : 0, 0x5A);
        m.frame = 300;
        m.ack = 298;
        m.advantage = -2;
        m.stamp = 5000;
        m.echo = 4990;
        m.echo_age = 3;
        m.first_frame = 296;
        m.inputs = {1, 0, 0x80, 0x12};
        m.hashes = {{240, 0x1122334455667788ull}};
        put("net_decode_fuzz", "kind_" + std::to_string(kind), quarvel::net::encode(m));
    }
    quarvel::net::NetSettings settings;
    put("net_settings_fuzz", "defaults", settings.encode());
    settings.wide = 64;
    settings.hud_edges = 1;
    put("net_settings_fuzz", "wide", settings.encode());
}

void pictures_and_sound() {
    std::uint32_t pixels[4 * 3];
    for (int k = 0; k < 12; ++k) pixels[k] = 0xFF000000u | static_cast<std::uint32_t>(k * 0x151515);
    put("png_fuzz", "rgb", through_file("rgb.png", [&](std::string const& p) {
            return quarvel::write_png(p, pixels, 4, 3, 4);
        }));
    std::uint8_t const indices[6] = {0, 1, 2, 3, 1, 0};
    std::uint32_t const palette[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    put("png_fuzz", "indexed", through_file("indexed.png", [&](std::string const& p) {
            return quarvel::write_png_indexed(p, indices, 3, 2, palette, 4);
        }));
    put("png_fuzz", "made_by_zlib", Bytes{'Z', 3, 8, 2, 6, 1, 9, 0, 1, 2, 3, 4, 5, 6, 7});
    std::vector<std::uint8_t> sound(64);
    for (std::size_t k = 0; k < sound.size(); ++k)
        sound[k] = static_cast<std::uint8_t>(128 + (k % 16) * 4);
    put("wav_fuzz", "mono8", quarvel::audio::pwm::wav_bytes(sound, 22050));
}

void patches() {
    // IPS records after the magic the harness adds: offset, size, bytes; an
    // RLE record; the end marker.
    Bytes ips;
    add(ips, {0x00, 0x00, 0x10, 0x00, 0x04, 1, 2, 3, 4});
    add(ips, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x08, 0xAA});
    add(ips, {'E', 'O', 'F'});
    put("ips_fuzz", "records", ips);
    Bytes grow;
    add(grow, {0x0F, 0xFF, 0xF0, 0x00, 0x02, 9, 9, 'E', 'O', 'F'});
    put("ips_fuzz", "grows", grow);
    // BPS actions after the magic: sizes 64 and 64, no metadata, then source
    // read, target read and copies.
    Bytes bps;
    add(bps, {0xC0, 0xC0, 0x80});
    add(bps, {0x8C});               // source read of 4
    add(bps, {0x8D, 7, 8, 9, 10});  // target read of 4
    add(bps, {0xFE, 0x80});         // source copy of 64, offset +0
    put("bps_fuzz", "actions", bps);
    Bytes block;
    std::string const text = "a text that repeats, a text that repeats, a text that repeats.";
    quarvel::lz::compress(reinterpret_cast<std::uint8_t const*>(text.data()), text.size(), block);
    Bytes lz = {static_cast<std::uint8_t>(text.size()), 0};
    lz.insert(lz.end(), block.begin(), block.end());
    put("lz_fuzz", "text", lz);
}

void states() {
    // Edits of the harness's valid file (odd first byte), and a packed file.
    put("state_file_fuzz", "edits", Bytes{1, 0x00, 0x10, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x40, 7});
    Bytes raw(quarvel::savestate::raw_size(0), 0);
    Bytes const file = quarvel::savestate::pack(
        raw, 0, {"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", ""}, 42, 0, {1, 2, 3});
    if (file.size() < 16 * 1024) put("state_file_fuzz", "packed_zero_block", file);
    // Machine roads: direct, through a file and through the netplay snapshot,
    // on both images; a few register changes each.
    for (int road = 0; road < 8; ++road) {
        Bytes seed = {static_cast<std::uint8_t>(road), static_cast<std::uint8_t>(road * 3)};
        add(seed, {0x0A, 0x69, 0x2D + road, road * 17});
        put("state_load_fuzz", "road_" + std::to_string(road), seed);
    }
    // An audio sample count whose master clocks overflowed the clock check.
    put("state_load_fuzz", "audio_count_overflow", Bytes{0x3A, 0x0A, 0x95, 0x3F, 0x1D});
}

void texts() {
    put("mod_ini_fuzz", "full",
        "[Mod]\nname = Bright Rings\ntitle = Bright Rings\nauthors = A. Maker\nversion = 1.0\n"
        "website = https://example.org\nimage = preview.png\ngame_version = 0.2\n"
        "description = First\\nline\n");
    put("character_fuzz", "every_section",
        "[ palette ]\n1 = #FF8000 ; orange\n2 = #FFFFFF\n3 = $7FFF\n4 = 0x7fff\n0x12 = 0X0001\n"
        "[CYCLE]\n15 = #000000 $0001 0x0002 #FFFFFF 0x7FFF\n"
        "[Stats]\nSpeed_Cap = 0x0C00\ngravity = 0xFFFFFFFF\njump = 1536\n");
    Bytes sheet = {16};
    Bytes const description = bytes_of(
        "quarvel-sprite-sheet 1\nbank 05\nsize 20 10\ncell 9 8\nhotspot 2 3\n"
        "frame 00 1 1 9 8 -2 4 -3 4 0123456789abcdef\n");
    sheet.insert(sheet.end(), description.begin(), description.end());
    put("sheet_fuzz", "description", sheet);
    put("text_pack_fuzz", "plane",
        "plane a b   # two planes\nrow 0123456789abcdef FEDCBA9876543210:H\n"
        "row FEDCBA9876543210:vh 0123456789abcdef:v\npalette 2\nalign right\n");
    put("text_pack_fuzz", "sprite",
        "sprite 40 100 2x1:hv 0123456789abcdef FEDCBA9876543210\n"
        "sprite +56 -3 1x2 FEDCBA9876543210 0123456789abcdef\npalette 3\nalign right\n"
        "offset +3 -2\n");
}

void readers_of_tools() {
    std::string codes;
    for (quarvel::cheats::Cheat const& cheat : quarvel::cheats::builtin()) {
        std::string text;
        for (quarvel::cheats::Write const& w : cheat.writes) {
            char code[16];
            std::snprintf(code, sizeof code, "%sFF%04X:%02X", text.empty() ? "" : " + ", w.offset,
                          w.value);
            text += code;
        }
        put("cheat_codes_fuzz", cheat.id, text);
    }
    put("cheat_codes_fuzz", "word_codes", "FFE008:0063, FFADFC:01");
    put("update_answer_fuzz", "release",
        "{\n  \"url\": \"https://example.org/releases/1\",\n  \"tag_name\": \"v1.4.2\",\n"
        "  \"name\": \"Release 1.4.2\",\n  \"draft\": false\n}\n");
    put("update_answer_fuzz", "no_tag", "{\"message\": \"Not Found\"}");
    put("pad_script_fuzz", "builtin", std::string(quarvel::pad_script::default_text()));
    quarvel::CoverageRecorder recorder;
    recorder.record(0, 0x000200);
    recorder.record(1, 0x06000100);
    recorder.record(2, 0x06000400);
    recorder.record(1, 0xC0000010);
    put("coverage_fuzz", "three_cpus",
        through_file("coverage.txt", [&](std::string const& p) { return recorder.save(p); }));
    // The 68000 starts: a coverage file with a banked-window line, and a
    // starts file like the committed one.
    std::uint16_t bank = 2;
    recorder.source.rom_bank = &bank;
    recorder.record(0, 0x900100);
    put("m68k_starts_fuzz", "coverage",
        through_file("coverage.txt", [&](std::string const& p) { return recorder.save(p); }));
    put("m68k_starts_fuzz", "starts", "# starts\n0003F0\n880200\n900104 2\n9FFFFE 3\n");
}

void translator_lists(std::string const& lists) {
    Bytes functions = read_file(lists + "/sh2_functions.txt");
    Bytes const immediates = read_file(lists + "/sh2_immediates.txt");
    if (functions.empty()) {
        std::fprintf(stderr, "fuzz_seed_maker: no lists in %s\n", lists.c_str());
        std::exit(1);
    }
    // The first functions of the committed list: every record kind, kept small.
    std::size_t cut = 0;
    for (std::size_t lines = 0; cut < functions.size() && lines < 60; ++cut)
        lines += functions[cut] == '\n';
    functions.resize(cut);
    functions.push_back(0);
    functions.insert(functions.end(), immediates.begin(),
                     immediates.begin() + static_cast<std::ptrdiff_t>(
                                              std::min<std::size_t>(immediates.size(), 400)));
    put("translate_lists_fuzz", "committed_head", functions);
    put("translate_lists_fuzz", "hand_made",
        "base 77800 7FC00\nfunction 06000100 0\nswitch 06000100 06000100 06000120\n"
        "range 06000100 06000100 64 77900\ncall 06000100 06000200 06000110\n"
        "poll 06000100 06000130 12 2\ndelay 06000100 06000140\nfunction 06000200 1\n"
        "count 06000200 3\nhandovers 06000200 2\nfallback 06000200 06000210\n"
        "computed 06000200 06000220\n" +
            std::string(1, '\0') + "# immediates\n06000101\n06000203\n");
    // Count rows that agree with each other, so the check meets them alone.
    put("translate_lists_fuzz", "counts",
        "function 06000300 2\ncount 06000300 4\nhandovers 06000300 3\nspin 06000300 06000310\n");
}

// Inputs in the harnesses' own byte layouts, for the targets that read no file.
void byte_streams() {
    // 68000: the reset vectors, then a loop that counts and branches back.
    Bytes m68k(0x200, 0);
    m68k[2] = 0x80;  // stack at 0x8000
    m68k[6] = 0x01;  // start at 0x100
    Bytes const loop = {0x70, 0x05, 0x52, 0x81, 0x51, 0xC8, 0xFF, 0xFC, 0x4E, 0x71, 0x60, 0xF4};
    std::copy(loop.begin(), loop.end(), m68k.begin() + 0x100);
    put("m68k_fuzz", "count_loop", m68k);
    // SH-2: six register words, then code (MOV #1,R0; ADD R0,R1; BRA -2; NOP).
    Bytes sh2(24, 0);
    sh2[4] = 0;
    add(sh2, {0xE0, 0x01, 0x31, 0x0C, 0xAF, 0xFD, 0x00, 0x09});
    put("sh2_fuzz", "add_loop", sh2);
    // Registers, then MOV, MAC.L, MOVs and words that run on into the read
    // callback's words, none of them a branch: a block that never ended.
    put_reproducer("sh2_fuzz", "endless_straight_line",
                   Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x62, 0xa0, 0x00, 0x00, 0x94, 0x55, 0x00, 0x00, 0x2a, 0x00, 0x00,
                         0x00, 0x00, 0xe0, 0x60, 0x01, 0xaf, 0x63, 0x63, 0x63, 0x63, 0x63,
                         0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xfd, 0xc8, 0x00});
    // Z80: mode and I, then LD A,1; INC A; OUT (0),A; JR -5; with interrupts on.
    put("z80_fuzz", "out_loop", Bytes{1, 0x38, 0xFB, 0x3E, 0x01, 0x3C, 0xD3, 0x00, 0x18, 0xFB});
    // VDP: display and plane registers, an address, data words, a DMA fill.
    Bytes vdp;
    add(vdp,
        {0, 0x81, 0x74, 0, 0x82, 0x30, 0, 0x84, 0x07, 0, 0x8F, 0x02, 0, 0x40, 0x00, 1, 0x00, 0x00,
         2, 0x11, 0x11, 2, 0x22, 0x22, 0, 0x93, 0x10, 0, 0x94, 0x00, 0, 0x97, 0x80, 0, 0x40, 0x00,
         1, 0x00, 0x80, 2, 0x55, 0x55, 6, 0x00, 0x10, 5, 0x00, 0x01});
    put("vdp_fuzz", "registers_and_fill", vdp);
    // Netplay session: ticks, messages from the peer and a stranger, junk.
    put("session_fuzz", "steps",
        Bytes{3,  0, 0, 0, 0, 0x08, 1, 1, 0x0C, 0, 0x05, 3,    1, 0, 0,    0,   0x04,
              10, 1, 2, 3, 4, 5,    6, 7, 8,    9, 10,   0x08, 2, 2, 0x0A, 0x10});
    put("rollback_fuzz", "ticks", Bytes{0, 2, 8, 4, 1, 0, 0, 1, 2, 0, 3, 1, 1, 5, 0, 2, 0, 0, 7});
    // Sprite recorder, scenes, graphics, music positions and Nemesis streams:
    // short runs of mixed bytes reach every stage of their harnesses.
    Bytes mixed(192);
    for (std::size_t k = 0; k < mixed.size(); ++k)
        mixed[k] = static_cast<std::uint8_t>(k * 37 + 11);
    put("sprite_record_fuzz", "mixed", mixed);
    put("scene_margins_fuzz", "mixed", mixed);
    put("sprite_graphic_fuzz", "mixed", mixed);
    put("music_position_fuzz", "mixed", mixed);
    put("nemesis_fuzz", "one_tile", Bytes{0x00, 0x01, 0x80, 0x00, 0xFF, 0x00, 0x00, 0x00});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: fuzz_seed_maker LISTS_DIR OUT [HELD]\n");
        return 2;
    }
    g_out = argv[2];
    if (argc == 4) g_held = argv[3];
    std::filesystem::create_directories(g_out);
    splits();
    awards();
    config();
    ghosts();
    net();
    pictures_and_sound();
    patches();
    states();
    texts();
    readers_of_tools();
    translator_lists(argv[1]);
    byte_streams();
    return 0;
}
