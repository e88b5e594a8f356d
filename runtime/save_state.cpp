#include "runtime/save_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/gcc_pragma.h"
#include "runtime/lz.h"
#include "runtime/rom_patch.h"
#include "runtime/machine_hooks.h"
#include "runtime/state_layout.h"
#include "runtime/system.h"

namespace quarvel::savestate {
namespace {

constexpr char kVersion[] = "0.15.26";
constexpr std::size_t kVersionField = 16;
constexpr std::size_t kSha1Field = 48;
constexpr std::uint64_t kHashBasis = 0x14650fb0739d0383ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The text cut to leave at least one zero byte, then zero-filled to `width`.
void put_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
    std::size_t const used = std::min(text.size(), width - 1);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used));
    out.insert(out.end(), width - used, 0);
}

std::uint32_t get32(std::uint8_t const* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t get64(std::uint8_t const* at) {
    return static_cast<std::uint64_t>(get32(at)) | static_cast<std::uint64_t>(get32(at + 4)) << 32;
}

std::string get_text(std::uint8_t const* at, std::size_t width) {
    std::size_t length = 0;
    while (length < width && at[length] != 0) ++length;
    return std::string(reinterpret_cast<char const*>(at), length);
}

// The scratch buffer unpack decodes into, kept per thread and traded with
// the caller's on success: a new megabyte a call cost more in page faults
// than the decoding. What it holds between calls means nothing.
std::vector<std::uint8_t>& decode_buffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

// The machine's rules matched to each layout's fields, made on first use:
// sorting and looking them up on every load cost more than the checks.
CheckPlan const& check_plan(std::uint32_t flags) {
    static std::array<CheckPlan, 2> const plans = [] {
        // Only the probe's member addresses are used; it never runs.
        auto const probe = std::make_unique<Machine>();
        return std::array<CheckPlan, 2>{make_check_plan(*probe, 0),
                                        make_check_plan(*probe, kWithFrame)};
    }();
    return plans[flags & kWithFrame];
}

}  // namespace

char const* game_version() { return kVersion; }

void serialize(Machine const& machine, std::vector<std::uint8_t>& out, std::uint32_t flags) {
    out.resize(raw_size(flags));
    Writer writer{out.data()};
    // The writer only reads the members it is handed.
    visit(writer, const_cast<Machine&>(machine), flags);
}

bool deserialize(Machine& machine, std::uint8_t const* data, std::size_t size, std::uint32_t flags,
                 std::string* error) {
    if (size != raw_size(flags)) return fail(error, "the state is the wrong size for this format");
    // Every value is checked before the first member is overwritten, so a
    // refused block leaves the machine as it was.
    {
        Checker checker;
        checker.at = data;
        checker.left = size;
        checker.plan = &check_plan(flags);
        checker.seen.reserve(checker.plan->elements);
        visit(checker, machine, flags);
        check_clocks(checker, machine);
        if (!checker.error.empty()) return fail(error, checker.error);
    }
    Reader reader{data, size};
    visit(reader, machine, flags);

    // No earlier check of translated SH-2 code may survive the new memories.
    machine.code_owner_maps.code_epoch += 1;
    machine.code_owner_maps.cache_code_writes[0] += 1;
    machine.code_owner_maps.cache_code_writes[1] += 1;
    machine.stats[0] = machine.frame;
    machine.vdp.ring_colours = machine.ring_colours;
    machine.music_requests.clear();
    machine.remap_m68k();
    machine.remap_sh2();
    if (machine.sprite_recorder && machine.hooks->sprite_reset != nullptr)
        machine.hooks->sprite_reset(*machine.sprite_recorder);
    return true;
}

std::vector<Range> output_only_ranges(std::uint32_t flags) {
    // Only the probe's member addresses are used; it never runs.
    static std::unique_ptr<Machine const> const probe = std::make_unique<Machine>();
    Locator locator;
    locator.targets = {&probe->psg.last, &probe->dc_in, &probe->dc_out};
    // The locator only reads the members it is handed.
    visit(locator, const_cast<Machine&>(*probe), flags);
    return locator.ranges;
}

std::uint64_t state_hash(Machine const& machine) {
    std::vector<std::uint8_t> block;
    serialize(machine, block, kWithFrame);
    std::uint64_t h = kHashBasis;
    for (std::uint8_t const b : block) {
        h ^= b;
        h *= kHashPrime;
    }
    return h;
}

std::vector<std::uint8_t> save(Machine const& machine, std::vector<std::uint8_t> const& extra,
                               std::int64_t time, std::uint32_t flags) {
    std::vector<std::uint8_t> raw;
    serialize(machine, raw, flags & kWithFrame);
    return pack(raw, flags, Identity{machine.rom.sha1, machine.rom.patched_sha1}, machine.frame,
                time, extra);
}

bool load(Machine& machine, std::vector<std::uint8_t> const& file, std::string* error,
          std::vector<std::uint8_t>* extra, Info* info) {
    std::vector<std::uint8_t> raw;
    Info read;
    std::vector<std::uint8_t> bytes;
    if (!unpack(file, Identity{machine.rom.sha1, machine.rom.patched_sha1}, raw, read, error,
                &bytes))
        return false;
    bool const restored = deserialize(machine, raw.data(), raw.size(), read.flags, error);
    // The block goes back to the decoding buffer for the next load.
    decode_buffer().swap(raw);
    if (!restored) return false;
    if (extra != nullptr) *extra = std::move(bytes);
    if (info != nullptr) *info = std::move(read);
    return true;
}

std::vector<std::uint8_t> pack(std::vector<std::uint8_t> const& raw, std::uint32_t flags,
                               Identity const& identity, std::uint64_t frame, std::int64_t time,
                               std::vector<std::uint8_t> const& extra) {
    std::vector<std::uint8_t> payload;
    lz::compress(raw.data(), raw.size(), payload);

    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + payload.size() + extra.size());
    // GCC 12 takes the reserved, empty vector for a 7-byte region when it
    // inlines this insert (a false -Wstringop-overflow and -Warray-bounds).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wstringop-overflow")
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Warray-bounds")
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    put32(out, kFormat);
    put32(out, kHeaderSize);
    put_text(out, kVersion, kVersionField);
    put_text(out, identity.sha1, kSha1Field);
    put_text(out, identity.patched_sha1.empty() ? identity.sha1 : identity.patched_sha1,
             kSha1Field);
    put32(out, flags & kWithFrame);
    put32(out, static_cast<std::uint32_t>(raw.size()));
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, rom_patch::crc32(raw.data(), raw.size()));
    put32(out, static_cast<std::uint32_t>(extra.size()));
    put64(out, frame);
    put64(out, static_cast<std::uint64_t>(time));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

bool read_info(std::vector<std::uint8_t> const& file, Info& info, std::string* error) {
    std::uint8_t const* const at = file.data();
    if (file.size() < 16 || std::memcmp(at, kMagic, sizeof kMagic) != 0)
        return fail(error, "not a save state");
    info.format = get32(at + 8);
    if (info.format != kFormat) {
        return fail(error, "save state format " + std::to_string(info.format) +
                               " (this version reads format " + std::to_string(kFormat) + ")");
    }
    if (get32(at + 12) != kHeaderSize || file.size() < kHeaderSize) {
        return fail(error, "the save state's header is damaged");
    }
    info.version = get_text(at + 16, kVersionField);
    info.sha1 = get_text(at + 32, kSha1Field);
    info.patched_sha1 = get_text(at + 80, kSha1Field);
    info.flags = get32(at + 128);
    info.raw_size = get32(at + 132);
    info.compressed_size = get32(at + 136);
    info.frame = get64(at + 148);
    info.saved_at = static_cast<std::int64_t>(get64(at + 156));
    std::uint64_t const extra_size = get32(at + 144);
    if (file.size() != kHeaderSize + info.compressed_size + extra_size) {
        return fail(error, "the save state is truncated or damaged");
    }
    return true;
}

bool unpack(std::vector<std::uint8_t> const& file, Identity const& identity,
            std::vector<std::uint8_t>& raw, Info& info, std::string* error,
            std::vector<std::uint8_t>* extra) {
    Info read;
    if (!read_info(file, read, error)) return false;
    if (read.sha1 != identity.sha1) return fail(error, "this save state is from another ROM");
    std::string_view const patched =
        identity.patched_sha1.empty() ? identity.sha1 : identity.patched_sha1;
    if (read.patched_sha1 != patched) {
        return fail(error, "this save state was made with other ROM patches or character stats");
    }
    if (read.version != kVersion) {
        return fail(error, "this save state is from version " + read.version + " (this is " +
                               kVersion + ")");
    }
    if (read.raw_size != raw_size(read.flags))
        return fail(error, "the save state's size does not match its format");

    // The size was checked against the two fixed lengths, so this buffer is
    // bounded whatever the file says. A good block fills every byte of it.
    std::vector<std::uint8_t>& block = decode_buffer();
    block.resize(read.raw_size);
    if (!lz::decompress(file.data() + kHeaderSize, read.compressed_size, block.data(),
                        block.size())) {
        return fail(error, "the save state is damaged");
    }
    if (rom_patch::crc32(block.data(), block.size()) != get32(file.data() + 140)) {
        return fail(error, "the save state is damaged");
    }

    if (extra != nullptr) {
        extra->assign(
            file.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + read.compressed_size),
            file.end());
    }
    raw.swap(block);
    info = std::move(read);
    return true;
}

bool write_file(std::string const& path, std::vector<std::uint8_t> const& bytes) {
    // One the rename could not move keeps the new bytes until the next write.
    return replace_file(path, bytes.data(), bytes.size(), {Leftover::Keep}).ok();
}

bool read_file(std::string const& path, std::vector<std::uint8_t>& out, ReadResult* why) {
    ReadResult result = read_regular_file(path, kMaxFileBytes, out);
    bool const ok = result.ok();
    if (why != nullptr) *why = std::move(result);
    return ok;
}

}  // namespace quarvel::savestate
