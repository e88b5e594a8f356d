/*
 * Gives a test processor host memory to run in and a record of what left it. The constructor
 * points the state's page tables and cache pointers at arrays owned by the harness, and its access
 * callbacks at slow_read and slow_write, which note each access with the budget and PC of that
 * moment. Tests prepare memory with the set, load and slow_put helpers, which add nothing to the
 * log, then run the core and read memory back with ram16, ram32 and slow_get. The state keeps raw
 * pointers into the harness, so the two must live and stay together.
 */
#pragma once
// A small SH-2 bus for the core tests: 64 KiB of RAM through the page tables at
// 0x06000000 (and its cache-through mirror 0x26000000), the 4 KB cache RAM at
// 0xC0000000, and a sparse memory behind the callbacks that logs every access.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "runtime/sh2.h"

namespace sh2_test {

inline constexpr std::uint32_t kRamBase = 0x06000000;
inline constexpr std::uint32_t kRamSize = 0x10000;
inline constexpr std::uint32_t kCacheBase = 0xC0000000;

// One callback access: size is its width in bytes, value is what a read returned or a write
// passed. The defaulted comparison lets a test match the whole log against a literal list.
struct BusAccess {
    char kind;  // 'r' or 'w'
    std::uint32_t address;
    int size;
    std::uint32_t value;
    bool operator==(BusAccess const&) const = default;
};

// The budget and PC the core shows at one callback access.
struct BusMoment {
    std::int32_t budget;
    std::uint32_t pc;
    bool operator==(BusMoment const&) const = default;
};

struct Harness {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize, 0);
    std::array<std::uint8_t, 4096> cache{};
    std::map<std::uint32_t, std::uint8_t> slow;  // memory behind the callbacks
    std::vector<BusAccess> log;                  // callback accesses in order
    std::vector<BusMoment> moments;              // what each of them saw
    std::unique_ptr<sh2::State> state = std::make_unique<sh2::State>();
    // A device behind the callbacks: sees every callback write after it lands.
    void (*on_write)(Harness& harness, std::uint32_t address, std::uint32_t value) = nullptr;

    Harness() {
        sh2::State& s = *state;
        for (std::uint32_t page = 0; page < kRamSize / 0x4000; ++page) {
            // A page is 16 KB, so bits 14 to 26 pick the entry: 0x06000000 >> 14 is 0x1800. The
            // mask drops the higher bits, which is why 0x26000000 lands on the same entry.
            std::uint32_t const index = ((kRamBase >> 14) & 0x1FFF) + page;
            s.read_pages[index] = ram.data() + page * 0x4000;
            s.write_pages[index] = ram.data() + page * 0x4000;
        }
        s.cache_data = cache.data();
        for (std::uint32_t line = 0; line < sh2::kCacheLineCount; ++line)
            s.cache_lines[line] = cache.data() + line * 64;
        s.bus = this;
        // The callbacks capture nothing and get the harness back from their first argument, the
        // bus pointer set above.
        s.read8 = [](void* b, std::uint32_t a) {
            return static_cast<std::uint8_t>(self(b).slow_read(a, 1));
        };
        s.read16 = [](void* b, std::uint32_t a) {
            return static_cast<std::uint16_t>(self(b).slow_read(a, 2));
        };
        s.read32 = [](void* b, std::uint32_t a) { return self(b).slow_read(a, 4); };
        s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) { self(b).slow_write(a, 1, v); };
        s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) { self(b).slow_write(a, 2, v); };
        s.write32 = [](void* b, std::uint32_t a, std::uint32_t v) { self(b).slow_write(a, 4, v); };
        s.budget = 1000;
    }
    // The bus and cache pointers hold addresses inside this object, so a copy would point at the
    // original. Declaring these also keeps the compiler from adding moves.
    Harness(Harness const&) = delete;
    Harness& operator=(Harness const&) = delete;

    static Harness& self(void* bus) { return *static_cast<Harness*>(bus); }

    // Big-endian, and a byte that was never stored counts as 0: with just 0x12 at a, a two-byte
    // read gives 0x1200.
    [[nodiscard]] std::uint32_t slow_get(std::uint32_t a, int size) const {
        std::uint32_t v = 0;
        for (int k = 0; k < size; ++k) {
            auto const it = slow.find(a + static_cast<std::uint32_t>(k));
            v = v << 8 | (it == slow.end() ? 0u : it->second);
        }
        return v;
    }
    void slow_put(std::uint32_t a, int size, std::uint32_t v) {
        for (int k = 0; k < size; ++k)
            slow[a + static_cast<std::uint32_t>(k)] =
                static_cast<std::uint8_t>(v >> (8 * (size - 1 - k)));
    }
    std::uint32_t slow_read(std::uint32_t a, int size) {
        std::uint32_t const v = slow_get(a, size);
        log.push_back({'r', a, size, v});
        moments.push_back({state->budget, state->pc});
        return v;
    }
    // The moment is taken before on_write runs, so changes the device makes to the state do not
    // show in the entry for its own write.
    void slow_write(std::uint32_t a, int size, std::uint32_t v) {
        log.push_back({'w', a, size, v});
        moments.push_back({state->budget, state->pc});
        slow_put(a, size, v);
        if (on_write != nullptr) on_write(*this, a, v);
    }

    // RAM at a guest address of the page-mapped area.
    [[nodiscard]] std::uint32_t ram32(std::uint32_t a) const {
        // The address must be in the 0x06000000 range with all its bytes inside the RAM; the
        // mirror at 0x26000000 is not folded here.
        std::uint32_t const o = a - kRamBase;
        return static_cast<std::uint32_t>(ram[o]) << 24 |
               static_cast<std::uint32_t>(ram[o + 1]) << 16 |
               static_cast<std::uint32_t>(ram[o + 2]) << 8 | ram[o + 3];
    }
    [[nodiscard]] std::uint16_t ram16(std::uint32_t a) const {
        std::uint32_t const o = a - kRamBase;
        return static_cast<std::uint16_t>(ram[o] << 8 | ram[o + 1]);
    }
    void set_ram32(std::uint32_t a, std::uint32_t v) {
        std::uint32_t const o = a - kRamBase;
        for (int k = 0; k < 4; ++k)
            ram[o + static_cast<std::uint32_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    }
    void set_ram16(std::uint32_t a, std::uint32_t v) {
        std::uint32_t const o = a - kRamBase;
        ram[o] = static_cast<std::uint8_t>(v >> 8);
        ram[o + 1] = static_cast<std::uint8_t>(v);
    }
    void load_words(std::uint32_t a, std::initializer_list<std::uint16_t> words) {
        for (std::uint16_t w : words) {
            set_ram16(a, w);
            a += 2;
        }
    }
    void load_bytes(std::uint32_t a, std::span<std::uint8_t const> bytes) {
        for (std::uint8_t b : bytes) ram[a++ - kRamBase] = b;
    }
};

}  // namespace sh2_test
