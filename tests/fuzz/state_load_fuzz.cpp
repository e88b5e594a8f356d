// Hostile states loaded into a running machine: a list of (offset, byte)
// changes to the block of a machine that has run a few frames, restored
// either directly or through a save-state file packed around it. A refused
// block must say why and leave the machine as it was; an accepted one must
// run a frame without fault (for a share of inputs). A third road hands the block, with battery RAM
// behind it, to the netplay adapter, which reports nothing: a refused
// snapshot must leave machine and battery RAM untouched.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/rom_patch.h"
#include "runtime/machine_game.h"
#include "runtime/save_state.h"
#include "runtime/state_layout.h"
#include "runtime/system.h"
#include "state_fuzz_data.h"

namespace savestate = quarvel::savestate;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kSh2Offset = 0x2000;
constexpr std::size_t kImageSize = 0x20000;

void put32(Bytes& image, std::uint32_t at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i)
        image[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void place(Bytes& image, std::uint32_t at, std::uint8_t const* bytes, std::size_t size) {
    for (std::size_t k = 0; k < size && at + k < image.size(); ++k) image[at + k] = bytes[k];
}

// 0: the busy 68000 and Z80 image; 1: the 32X image with both SH-2s running.
Bytes build_image(int which) {
    using namespace quarvel::embedded;
    Bytes image(kImageSize, 0);
    if (which == 0) {
        place(image, 0, kFuzzBusy, kFuzzBusySize);
        place(image, 0x1000, kFuzzSoundZ80, kFuzzSoundZ80Size);
    } else {
        place(image, 0, kFuzzMarsM68k, kFuzzMarsM68kSize);
        place(image, kSh2Offset, kFuzzMarsSh2, kFuzzMarsSh2Size);
        put32(image, 0x3D4, kSh2Offset);
        put32(image, 0x3D8, 0);
        put32(image, 0x3DC, static_cast<std::uint32_t>(kFuzzMarsSh2Size));
        put32(image, 0x3E0, 0x06000800);
        put32(image, 0x3E4, 0x06000C00);
        put32(image, 0x3E8, 0x06000000);
        put32(image, 0x3EC, 0x06000400);
    }
    for (std::size_t k = 0; k < 8; ++k)
        image[0x100 + k] = static_cast<std::uint8_t>(quarvel::build::kRomSignature[k]);
    return image;
}

std::unique_ptr<quarvel::Machine> boot(int which) {
    Bytes const image = build_image(which);
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::Rom rom;
    if (!rom.load_memory(image.data(), image.size())) std::abort();
    machine->load_rom(std::move(rom));
    machine->reset();
    machine->audio_on = true;
    return machine;
}

struct Base {
    std::unique_ptr<quarvel::Machine> machine;
    Bytes block;
    Bytes full;    // the block with the output frame, which a refusal must leave alone
    Bytes header;  // a file's header for the block, from the writer, sizes to be filled in
};

Base make_base(int which) {
    Base b{boot(which), {}, {}, {}};
    for (int k = 0; k < 3; ++k) (void)b.machine->run_frame();
    savestate::serialize(*b.machine, b.block, 0);
    savestate::serialize(*b.machine, b.full, 1);
    Bytes const file =
        savestate::pack(b.block, 0, {b.machine->rom.sha1, b.machine->rom.patched_sha1}, 3, 0, {});
    b.header.assign(file.begin(), file.begin() + savestate::kHeaderSize);
    return b;
}

Base const& base(int which) {
    static Base const bases[2] = {[] {
                                      quarvel::log_set_level(quarvel::LogLevel::Error);
                                      return make_base(0);
                                  }(),
                                  make_base(1)};
    return bases[which];
}

// The machines kept per image: copied from the base only when the last run
// may have changed them, since a copy costs more than most loads. A refusal
// checked to have left its machine alone keeps it as it is.
struct Kept {
    std::unique_ptr<quarvel::Machine> machine;
    bool dirty = true;
};

Kept& kept(int which, int role) {
    static Kept machines[2][2];
    return machines[which][role];
}

// The ROM, padded to 4 MiB, is most of a machine's bytes and nothing a run
// does changes it, so a kept machine keeps its own: the base's is set aside
// while the rest of the base is copied.
quarvel::Machine& fresh(quarvel::Machine& from, int which, int role) {
    Kept& k = kept(which, role);
    if (k.machine == nullptr) {
        k.machine = std::make_unique<quarvel::Machine>(from);
        k.machine->rebind();
    } else if (k.dirty) {
        quarvel::Rom own = std::move(k.machine->rom);
        quarvel::Rom base_rom = std::move(from.rom);
        *k.machine = from;
        from.rom = std::move(base_rom);
        k.machine->rom = std::move(own);
        k.machine->rebind();
    }
    k.dirty = true;
    return *k.machine;
}

void untouched(int which, int role) { kept(which, role).dirty = false; }

// The block being changed, per image, with room for battery RAM behind it as
// a netplay snapshot has it. Changes are undone after each run, so a run
// costs its changes rather than a copy of the block.
struct Work {
    Bytes bytes;
    std::vector<std::size_t> changed;
    int which = 0;
};

Work& work(int which) {
    static Work works[2];
    Work& w = works[which];
    if (w.bytes.empty()) {
        Bytes const& block = base(which).block;
        w.bytes.assign(block.begin(), block.end());
        w.bytes.resize(block.size() + quarvel::net::kSramBytes, 0);
        w.which = which;
    }
    return w;
}

// Puts the changed bytes back when the run ends, whichever way it returns.
struct Undo {
    Work& w;
    ~Undo() {
        Bytes const& block = base(w.which).block;
        for (std::size_t const at : w.changed) w.bytes[at] = block[at];
        w.changed.clear();
    }
};

void put_le32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A file around `block` whose payload is one run of literals, with the sizes
// and checksum a writer would give it: the loader meets the same header and
// checks at the cost of a copy rather than of compressing.
void literal_file(Bytes const& header, std::uint8_t const* block, std::size_t size, Bytes& file) {
    file.assign(header.begin(), header.end());
    file.push_back(0xF0);
    std::size_t rest = size - 15;
    for (; rest >= 255; rest -= 255) file.push_back(255);
    file.push_back(static_cast<std::uint8_t>(rest));
    file.insert(file.end(), block, block + size);
    put_le32(file, 136, static_cast<std::uint32_t>(file.size() - savestate::kHeaderSize));
    put_le32(file, 140, quarvel::rom_patch::crc32(block, size));
    put_le32(file, 144, 0);
}

// Walks a machine against a block made with the frame flag and tells whether
// every field still holds the block's bytes: the check a serialize and a
// compare made, without writing the megabyte and a half first.
struct Same {
    std::uint8_t const* at = nullptr;
    bool same = true;

    void bytes(void const* data, std::size_t size) {
        same = same && std::memcmp(data, at, size) == 0;
        at += size;
    }
    template <typename T>
    void operator()(T const& field) {
        bytes(&field, sizeof field);
    }
    template <typename T>
    void flag(T const& field) {
        same = same && *at == (field ? 1 : 0);
        at += 1;
    }
    void block(void const* data, std::size_t size) { bytes(data, size); }
};
// The block's bytes are the fields' own bytes only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

// True when the machine's state, output frame included, is `full`.
bool unchanged(quarvel::Machine& machine, Bytes const& full) {
    Same same{full.data()};
    savestate::visit(same, machine, savestate::kWithFrame);
    return same.same && same.at == full.data() + full.size();
}

// Register fields lie in two stretches of the block; the rest is memory.
constexpr std::size_t kRegisters[2][2] = {{682'285, 682'454}, {945'110, 955'111}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    int const which = data[0] & 1;
    // The file's checksums cost more than the load under the sanitizers, so
    // one road in 32 of those that are not netplay goes through a file, an
    // eighth of those the first byte picks, by the input's digest below.
    bool through_file = (data[0] & 0x0A) == 0x0A;
    Base const& b = base(which);
    Work& w = work(which);
    Undo const undo{w};
    std::size_t const block_size = b.block.size();
    auto change = [&](std::size_t at, std::uint8_t value) {
        w.changed.push_back(at);
        w.bytes[at] = value;
    };
    // Explicit changes: three bytes of offset reach all of the block, the
    // fourth is the value. Then data[1] more changes from a generator seeded
    // by the input, mostly among the registers, so that short inputs already
    // change many fields.
    std::uint32_t seed = 2166136261u;
    for (std::size_t k = 2; k + 3 < size; k += 4) {
        std::size_t const at = (static_cast<std::size_t>(data[k]) << 16 |
                                static_cast<std::size_t>(data[k + 1]) << 8 | data[k + 2]) %
                               block_size;
        change(at, data[k + 3]);
    }
    for (std::size_t k = 0; k < size; ++k) seed = (seed ^ data[k]) * 16777619u;
    through_file = through_file && (seed >> 24) % 8 == 0;
    std::minstd_rand rng(seed == 0 ? 1 : seed);
    for (int k = 0; k < data[1]; ++k) {
        std::size_t at = rng() % block_size;
        if ((k & 3) != 0) {
            auto const& r = kRegisters[rng() % 2];
            at = r[0] + rng() % (r[1] - r[0]);
        }
        change(at, static_cast<std::uint8_t>(rng()));
    }
    std::uint8_t const* const block = w.bytes.data();

    // An accepted state runs a frame for one input in 64, picked by the
    // input's digest so that the choice is the same on every run of it but
    // not one the fuzzer can steer its corpus towards: a frame costs a few
    // hundred loads under the sanitizers (22 to 51 ms), and at one in
    // sixteen frames were most of the time.
    bool const frame = (seed >> 8) % 64 == 0;
    // A file is kept between runs with its capacity.
    static Bytes file;
    quarvel::Machine& machine = fresh(*b.machine, which, 0);
    Bytes const& before = b.full;
    std::string error;
    bool ok = false;
    if ((data[0] & 4) != 0) {
        // Battery RAM behind the block is filled with a byte the machine does
        // not hold, so an accepted snapshot shows in it. One snapshot in four
        // is also judged by loading the block alone into a second machine,
        // which must agree; the others are told by battery RAM alone, since
        // a load costs most of a run.
        std::uint8_t const sram_before = machine.sram[7];
        std::uint8_t const fill =
            data[1] == sram_before ? static_cast<std::uint8_t>(~data[1]) : data[1];
        bool const judged = (seed >> 20) % 4 == 0;
        bool judge_accepted = false;
        if (judged) {
            quarvel::Machine& judge = fresh(*b.machine, which, 1);
            judge_accepted = savestate::deserialize(judge, block, block_size, 0);
            if (!judge_accepted) untouched(which, 1);
        }
        std::fill(w.bytes.begin() + static_cast<std::ptrdiff_t>(block_size), w.bytes.end(), fill);
        quarvel::net::MachineGame game(machine);
        game.load(w.bytes);
        bool const accepted = machine.sram[7] == fill;
        if (judged && accepted != judge_accepted) std::abort();
        if (!accepted) {
            if (!unchanged(machine, before) || machine.sram[7] != sram_before) std::abort();
            untouched(which, 0);
            return 0;
        }
        if (frame) (void)machine.run_frame();
        machine.audio.clear();
        return 0;
    }
    if (through_file) {
        // Most files carry the block as literals; one in sixteen is packed by
        // the writer, so that compressed payloads are read back too.
        if ((seed >> 16) % 16 == 0) {
            Bytes const raw(block, block + block_size);
            file = savestate::pack(raw, 0, {machine.rom.sha1, machine.rom.patched_sha1}, 3, 0, {});
        } else {
            literal_file(b.header, block, block_size, file);
        }
        ok = savestate::load(machine, file, &error);
    } else {
        ok = savestate::deserialize(machine, block, block_size, 0, &error);
    }
    if (!ok) {
        if (error.empty() || !unchanged(machine, before)) std::abort();
        untouched(which, 0);
        return 0;
    }
    if (frame) (void)machine.run_frame();
    machine.audio.clear();
    return 0;
}
