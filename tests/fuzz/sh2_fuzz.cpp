// Arbitrary SH-2 code and register state: the interpreter must never crash,
// whatever the words, addresses, delay slots or exceptions, and the same
// input run twice ends in the same state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/sh2.h"

namespace {

struct FuzzBus {
    std::array<std::uint8_t, 0x4000> page{};  // one page at 0x06000000, also at 0x26000000
    std::array<std::uint8_t, 4096> cache{};
    std::uint32_t seed = 1;
    std::uint32_t next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
};

FuzzBus& fuzz_bus(void* b) { return *static_cast<FuzzBus*>(b); }

// One run of the input on a bus and processor left as fresh ones.
void run(std::uint8_t const* data, std::size_t size, FuzzBus& bus, sh2::State& state) {
    bus = FuzzBus{};
    state = sh2::State{};
    sh2::State* const s = &state;
    std::size_t const code = size - 24 < bus.page.size() ? size - 24 : bus.page.size();
    std::memcpy(bus.page.data(), data + 24, code);
    std::memcpy(bus.cache.data(), data + 24, code < bus.cache.size() ? code : bus.cache.size());
    s->read_pages[(0x06000000u >> 14) & 0x1FFF] = bus.page.data();
    s->write_pages[(0x06000000u >> 14) & 0x1FFF] = bus.page.data();
    s->cache_data = bus.cache.data();
    for (std::uint32_t line = 0; line < 64; line += 2)
        s->cache_lines[line] = bus.cache.data() + line * 64;
    s->bus = &bus;
    s->read8 = [](void* b, std::uint32_t) { return static_cast<std::uint8_t>(fuzz_bus(b).next()); };
    s->read16 = [](void* b, std::uint32_t) {
        return static_cast<std::uint16_t>(fuzz_bus(b).next());
    };
    s->read32 = [](void* b, std::uint32_t a) {
        // Vectors and stacked PCs lead back into the mapped page most of the time.
        std::uint32_t const v = fuzz_bus(b).next();
        return (a & 4) != 0 ? 0x06000000u | (v & 0x3FFE) : v;
    };
    s->write8 = s->write16 =
        s->write32 = [](void* b, std::uint32_t a, std::uint32_t v) { fuzz_bus(b).seed ^= a ^ v; };
    std::uint32_t words[6];
    std::memcpy(words, data, sizeof words);
    bus.seed = words[0];
    for (int k = 0; k < 16; ++k) s->r[k] = words[k % 6] * static_cast<std::uint32_t>(k + 1);
    s->pc = 0x06000000u | (words[1] & 0x3FFF);
    s->sr = words[2] & sh2::kSrMask;
    s->mach = words[3];
    s->macl = words[4];
    s->gbr = words[5];
    s->vbr = 0x06000000u | (words[3] & 0x3FFC);
    s->irq_level = static_cast<std::uint8_t>(words[4] & 15);
    s->irq_entry = static_cast<std::uint8_t>(words[5]);
    s->budget = 2000;
    for (int blocks = 0; blocks < 200 && s->budget > 0; ++blocks) {
        (void)sh2::accept_interrupt(*s);  // taken or not, either is fine here
        sh2::interp_block(*s);
        if ((s->sr & ~sh2::kSrMask) != 0) __builtin_trap();
    }
    std::string const text =
        sh2::disassemble(sh2::decode(s->pc, static_cast<std::uint16_t>(words[0])));
    if (text.empty()) __builtin_trap();
}

bool same(sh2::State const& a, sh2::State const& b) {
    return std::memcmp(a.r, b.r, sizeof a.r) == 0 && a.pc == b.pc && a.pr == b.pr &&
           a.gbr == b.gbr && a.vbr == b.vbr && a.mach == b.mach && a.macl == b.macl &&
           a.sr == b.sr && a.budget == b.budget && a.sleeping == b.sleeping &&
           a.irq_level == b.irq_level && a.irq_entry == b.irq_entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 24) return 0;
    // Made once: the processor's page tables are large to clear by allocation.
    static auto const first_bus = std::make_unique<FuzzBus>();
    static auto const second_bus = std::make_unique<FuzzBus>();
    static auto const first = std::make_unique<sh2::State>();
    static auto const second = std::make_unique<sh2::State>();
    run(data, size, *first_bus, *first);
    run(data, size, *second_bus, *second);
    // The same input twice: the same registers, memory and bus sequence.
    if (!same(*first, *second) || first_bus->page != second_bus->page ||
        first_bus->cache != second_bus->cache || first_bus->seed != second_bus->seed)
        __builtin_trap();
    return 0;
}
