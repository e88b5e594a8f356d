#pragma once
// The bus the translated SH-2 tests run on: SDRAM read through the page
// tables, cache RAM through its pointer, and writes to the pages and lines
// that hold translated code taken by callbacks that keep the code-write
// counters as the machine does. Everything else goes to logged callbacks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"

namespace sh2_translated_test {

struct Access {
    char kind;  // 'b' 'w' 'l' reads, 'B' 'W' 'L' writes
    std::uint32_t address;
    std::uint32_t value;
    std::int32_t budget;
    bool operator==(Access const&) const = default;
};

struct HookCall {
    std::uint32_t pc;
    std::uint32_t r6;
    bool operator==(HookCall const&) const = default;
};

inline constexpr std::uint32_t kSdramBytes = 0x40000;

struct Bus {
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(kSdramBytes, 0);
    std::vector<std::uint8_t> cache = std::vector<std::uint8_t>(0x1000, 0);
    // A page of other bytes, for a test that maps it for reads where the
    // writes go to SDRAM.
    std::vector<std::uint8_t> other_page = std::vector<std::uint8_t>(0x4000, 0);
    std::vector<std::uint32_t> counters;
    std::uint32_t code_epoch = 1;  // as the machine's, never 0
    std::vector<quarvel::RecompCodeOwner> owners;
    std::vector<bool> code_pages;  // per 16 KiB SDRAM page: holds translated code
    std::vector<Access> log;
    std::vector<HookCall> hooks;
    std::vector<std::uint32_t> hook_pcs;
    std::unique_ptr<sh2::State> state = std::make_unique<sh2::State>();
    std::uint32_t reads = 0;
    bool varying_reads = false;  // callback reads answer a new value each time
    bool zero_reads = false;     // callback reads answer 0

    sh2::State& s() { return *state; }

    // The value a callback read answers: fixed per address, or changing.
    std::uint32_t answer(std::uint32_t address) {
        if (zero_reads) return 0;
        std::uint32_t const v = address * 2654435761u;
        return varying_reads ? v ^ (++reads * 40503u) : v >> 3;
    }
    std::uint32_t read(char kind, std::uint32_t address, int size) {
        std::uint32_t value = 0;
        if (((address >> 29) == 6)) {
            std::uint32_t const at = address & 0xFFFu;
            for (int k = 0; k < size; ++k) value = value << 8 | cache[at + k];
        } else {
            value = answer(address);
            if (size == 1) value &= 0xFF;
            if (size == 2) value &= 0xFFFF;
        }
        log.push_back({kind, address, value, state->budget});
        return value;
    }
    void write(char kind, std::uint32_t address, std::uint32_t value, int size) {
        log.push_back({kind, address, value, state->budget});
        std::uint8_t* memory = nullptr;
        std::uint32_t at = 0;
        if (address < 0x40000000u && (address & 0x1FFC0000u) == 0x06000000u) {
            memory = sdram.data();
            at = address & (kSdramBytes - 1);
        } else if (((address >> 29) == 6)) {
            memory = cache.data();
            at = address & 0xFFFu;
        } else {
            return;
        }
        bool changed = false;
        for (int k = 0; k < size; ++k) {
            auto const b = static_cast<std::uint8_t>(value >> (8 * (size - 1 - k)));
            if (memory[at + k] != b) changed = true;
            memory[at + k] = b;
        }
        if (!changed || memory != sdram.data()) return;
        for (quarvel::RecompCodeOwner const& o : owners) {
            if (at < o.end && at + static_cast<std::uint32_t>(size) > o.start &&
                o.function < counters.size()) {
                ++counters[o.function];
            }
        }
    }

    // Binds the bus to `image` placed at SDRAM 0x06000000 and the translated
    // tables; the pages holding translated code take their writes through
    // the callbacks. Returns the install's result.
    quarvel::RecompInstallPlan install(std::span<std::uint8_t const> image,
                                       quarvel::RecompTables const& tables, quarvel::Rom& rom,
                                       quarvel::DispatchTarget& target) {
        rom.image.assign(image.begin(), image.end());
        rom.length = rom.image.size();
        rom.sha1 = quarvel::sha1_hex(rom.image.data(), rom.image.size());
        target.rom = &rom;
        target.sdram = sdram.data();
        target.cache_ram[0] = cache.data();
        target.cache_ram[1] = cache.data();
        target.owner_writes = &counters;
        target.code_epoch = &code_epoch;
        counters.assign(static_cast<std::size_t>(tables.sh2_function_count), 0);
        auto plan = quarvel::recomp_install_tables(target, true, tables);
        owners = quarvel::recomp_code_owners();
        code_pages.assign(kSdramBytes / 0x4000, false);
        for (std::uint32_t page = 0; page < code_pages.size(); ++page) {
            for (quarvel::RecompCodeOwner const& o : owners)
                if (o.start < (page + 1) * 0x4000 && o.end > page * 0x4000) code_pages[page] = true;
        }
        reset(image);
        return plan;
    }

    // Fresh memory, registers and logs; the bindings stay.
    void reset(std::span<std::uint8_t const> image) {
        std::fill(sdram.begin(), sdram.end(), 0);
        std::copy(image.begin(), image.begin() + std::min<std::size_t>(image.size(), kSdramBytes),
                  sdram.begin());
        std::fill(cache.begin(), cache.end(), 0);
        std::fill(counters.begin(), counters.end(), 0);
        log.clear();
        hooks.clear();
        reads = 0;
        *state = sh2::State{};
        sh2::State& st = *state;
        for (std::uint32_t page = 0; page < kSdramBytes / 0x4000; ++page) {
            std::uint32_t const index = sh2::detail::page_index(0x06000000u + page * 0x4000);
            st.read_pages[index] = sdram.data() + page * 0x4000;
            bool const code = page < code_pages.size() && code_pages[page];
            st.write_pages[index] = code ? nullptr : sdram.data() + page * 0x4000;
        }
        st.cache_data = cache.data();
        for (std::uint32_t line = 1; line < sh2::kCacheLineCount; ++line)
            st.cache_lines[line] = cache.data() + line * 64;  // line 0 is trapped
        st.code_writes = counters.empty() ? nullptr : counters.data();
        st.bus = this;
        st.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
            return static_cast<std::uint8_t>(static_cast<Bus*>(b)->read('b', a, 1));
        };
        st.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
            return static_cast<std::uint16_t>(static_cast<Bus*>(b)->read('w', a, 2));
        };
        st.read32 = [](void* b, std::uint32_t a) -> std::uint32_t {
            return static_cast<Bus*>(b)->read('l', a, 4);
        };
        st.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
            static_cast<Bus*>(b)->write('B', a, v, 1);
        };
        st.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
            static_cast<Bus*>(b)->write('W', a, v, 2);
        };
        st.write32 = [](void* b, std::uint32_t a, std::uint32_t v) {
            static_cast<Bus*>(b)->write('L', a, v, 4);
        };
        st.hook = [](sh2::State* s, std::uint32_t pc) {
            s->r[6] += 0x10;
            static_cast<Bus*>(s->bus)->hooks.push_back({pc, s->r[6]});
        };
        st.hook_pcs = hook_pcs.data();
        st.hook_count = static_cast<std::uint32_t>(hook_pcs.size());
        st.r[15] = 0x0603FF00;
        st.sr = 0xF0;
    }
};

}  // namespace sh2_translated_test
