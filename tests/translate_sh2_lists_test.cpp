// The committed SH-2 translation lists: the starts, their indexes and unit
// cut, the switches and bindings, the code ranges, the immediates and hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "runtime/patches.h"
#include "tools/translate/sh2_lists.h"

namespace {

using quarvel::translate_lists::Sh2Function;
using quarvel::translate_lists::Sh2Lists;

// Reads the two SH-2 list files from the directory the build names and checks them for
// consistency. Each test parses them anew, so no state passes between tests. The parsed functions
// are compared with fixed counts, with the totals line that ends a list file, and with one
// another: starts against units, bindings against switches, ranges against ROM offsets and
// immediates, hooks against the runtime's table, and calls and loops against the code ranges.
constexpr std::size_t kPerUnit = 28;
std::string const kDir = QUARVEL_LISTS_DIR;

// Both readers fill the same object, the functions first. A failed read is recorded but doesn't
// stop the test, because the ASSERT macros can't be used in a function that returns a value; the
// caller goes on with whatever was parsed.
Sh2Lists read_lists() {
    Sh2Lists lists;
    std::string error;
    EXPECT_TRUE(
        quarvel::translate_lists::read_sh2_functions(kDir + "/sh2_functions.txt", lists, &error))
        << error;
    EXPECT_TRUE(
        quarvel::translate_lists::read_sh2_immediates(kDir + "/sh2_immediates.txt", lists, &error))
        << error;
    return lists;
}

// The totals of a list file: its last "# name value ..." comment line.
std::map<std::string, std::uint32_t> totals(std::string const& name) {
    std::ifstream in(kDir + "/" + name);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        // Each comment line replaces the one before, so only the last is left when the file ends.
        // A comment added below the totals would therefore be taken for them.
        if (!line.empty() && line[0] == '#') last = line.substr(1);
    }
    std::map<std::string, std::uint32_t> out;
    std::istringstream fields(last);
    // Words are taken in pairs, so "functions 218 units 8" gives two entries, and a word without a
    // partner is dropped. If the file can't be opened the map stays empty, and the callers' at()
    // then throws, which fails the test.
    for (std::string key, value; fields >> key >> value;)
        out[key] = static_cast<std::uint32_t>(std::stoul(value));
    return out;
}

bool in_cache(std::uint32_t a) { return a >= 0xC0000000u && a < 0xC0001000u; }

// Each memory has its own base in the ROM: with the bases checked below, 0x060001A0 lies at
// 0x77800 + 0x1A0 = 0x779A0 and 0xC0000000 at 0x7FC00. The address must be in one of the two
// memories, as anything below SDRAM would wrap round.
std::uint32_t rom_offset(Sh2Lists const& lists, std::uint32_t a) {
    return in_cache(a) ? lists.cache_base + (a - 0xC0000000u)
                       : lists.sdram_base + (a - 0x06000000u);
}

TEST(TranslateSh2Lists, StartsAreRankedAndCutIntoEightUnits) {
    Sh2Lists const lists = read_lists();
    auto const t = totals("sh2_functions.txt");
    // Fatal on a mismatch, because the unit arithmetic at the end subtracts from the size and
    // would wrap for an empty list.
    ASSERT_EQ(lists.functions.size(), 218u);
    EXPECT_EQ(lists.functions.size(), t.at("functions"));
    EXPECT_EQ(lists.sdram_base, 0x77800u);
    EXPECT_EQ(lists.cache_base, 0x7FC00u);
    std::size_t cache = 0;
    for (std::size_t i = 0; i < lists.functions.size(); ++i) {
        Sh2Function const& f = lists.functions[i];
        EXPECT_EQ(f.index, i) << std::hex << f.start;
        EXPECT_EQ(f.start & 1u, 0u) << std::hex << f.start;
        // Strictly ascending, so no start occurs twice. The cache RAM starts have the highest
        // addresses and so take the last indexes.
        if (i > 0) {
            EXPECT_LT(lists.functions[i - 1].start, f.start);
        }
        bool const sdram = f.start >= 0x06000000u && f.start < 0x06040000u;
        EXPECT_TRUE(sdram || in_cache(f.start)) << std::hex << f.start;
        cache += in_cache(f.start) ? 1 : 0;
    }
    EXPECT_EQ(cache, 4u);
    // Rounds up: (218 + 27) / 28 is 8. Seven full units hold 196 functions, which leaves 22 for
    // the last.
    std::size_t const units = (lists.functions.size() + kPerUnit - 1) / kPerUnit;
    EXPECT_EQ(units, 8u);
    EXPECT_EQ(units, t.at("units"));
    EXPECT_EQ(lists.functions.size() - (units - 1) * kPerUnit, 22u);
    EXPECT_EQ(lists.functions.size() - (units - 1) * kPerUnit, t.at("last"));
}

// The groups' stated guest ranges hold exactly the starts of their units.
TEST(TranslateSh2Lists, GroupRangesHoldTheirUnitsStarts) {
    // Both the address bounds and the unit bounds are inclusive.
    struct Group {
        std::uint32_t first;
        std::uint32_t last;
        std::size_t unit_low;
        std::size_t unit_high;
    };
    constexpr Group kGroups[] = {
        {0x060001A0, 0x06001314, 0, 1},
        {0x06001334, 0x06002C4C, 2, 2},
        {0x06002C62, 0x060057C4, 3, 4},
        {0x06005804, 0xC0000FFF, 5, 7},
    };
    Sh2Lists const lists = read_lists();
    for (Group const& g : kGroups) {
        SCOPED_TRACE(g.first);
        std::size_t inside = 0;
        for (std::size_t i = 0; i < lists.functions.size(); ++i) {
            std::uint32_t const s = lists.functions[i].start;
            bool const in_range = s >= g.first && s <= g.last;
            bool const in_units = i / kPerUnit >= g.unit_low && i / kPerUnit <= g.unit_high;
            // Tested for every function, so it catches a start inside the address range that
            // belongs to another group's unit as well as a unit member outside the range. Index
            // 56, for example, is in unit 2 and must lie in the second group.
            EXPECT_EQ(in_range, in_units) << std::hex << s;
            inside += in_range ? 1 : 0;
        }
        // The last unit isn't full, so its upper end is capped at the list size: units 5 to 7 hold
        // 218 - 140 = 78 starts, not 84.
        EXPECT_EQ(inside, std::min(lists.functions.size(), (g.unit_high + 1) * kPerUnit) -
                              g.unit_low * kPerUnit);
        EXPECT_TRUE(std::any_of(lists.functions.begin(), lists.functions.end(),
                                [&](Sh2Function const& f) { return f.start == g.first; }));
    }
}

// Every start is in its own switch; every address is bound once, to a
// function whose switch holds it; listed and counted entries make the table.
TEST(TranslateSh2Lists, SwitchesAndBindingsMakeTheEntryTable) {
    Sh2Lists const lists = read_lists();
    auto const t = totals("sh2_functions.txt");
    std::map<std::uint32_t, std::uint32_t> bound_to;
    std::set<std::uint32_t> listed;
    std::size_t counted = 0;
    std::size_t counted_functions = 0;
    for (Sh2Function const& f : lists.functions) {
        SCOPED_TRACE(f.start);
        // Such a function gives only the number of its entries, not their addresses. It adds to
        // the total but can't take part in the address checks below.
        if (f.entry_count != 0) {
            EXPECT_TRUE(f.entries.empty() && f.bound.empty()) << "a counted switch lists nothing";
            counted += f.entry_count;
            ++counted_functions;
            continue;
        }
        // The binary searches here also need the lists to be in ascending order; an unsorted one
        // can fail them even when the address is present.
        EXPECT_TRUE(std::binary_search(f.entries.begin(), f.entries.end(), f.start));
        EXPECT_TRUE(std::binary_search(f.bound.begin(), f.bound.end(), f.start))
            << "a start is bound to its own function";
        listed.insert(f.entries.begin(), f.entries.end());
        for (std::uint32_t a : f.entries) EXPECT_EQ(a & 1u, 0u) << std::hex << a;
        for (std::uint32_t a : f.bound) {
            EXPECT_TRUE(std::binary_search(f.entries.begin(), f.entries.end(), a))
                << std::hex << a << " is bound but not in the switch";
            // emplace refuses an address that is already in the map, which is how a second binding
            // shows up. The map keeps the first owner.
            EXPECT_TRUE(bound_to.emplace(a, f.start).second) << std::hex << a << " bound twice";
        }
    }
    // Each bound address was found in a switch above, so equal sizes mean that the two sets are
    // the same. Entries shared by several switches count once in the set.
    EXPECT_EQ(bound_to.size(), listed.size()) << "every listed entry is bound";
    EXPECT_EQ(listed.size(), t.at("listed"));
    EXPECT_EQ(counted, t.at("counted"));
    EXPECT_EQ(counted_functions, 7u);
    EXPECT_EQ(listed.size() + counted, 1976u);
    EXPECT_EQ(t.at("entries"), 1976u);
    // Shared addresses the descriptions bind away from their lowest owner.
    EXPECT_EQ(bound_to.at(0x060002D4), 0x060002F6u);
    EXPECT_EQ(bound_to.at(0x060002E2), 0x060002F6u);
    EXPECT_EQ(bound_to.at(0x06000810), 0x06000C48u);
    EXPECT_EQ(bound_to.at(0x06002166), 0x060023ECu);
    EXPECT_EQ(bound_to.at(0x060009A6), 0x0600096Cu);
}

// A function's switch accepts the PCs of code it shares with others, even
// where the table binds them to another function.
TEST(TranslateSh2Lists, SwitchesAcceptTheEntriesOfSharedCode) {
    Sh2Lists const lists = read_lists();
    std::size_t shared = 0;
    for (Sh2Function const& f : lists.functions) {
        if (f.entry_count != 0) continue;
        SCOPED_TRACE(f.start);
        for (Sh2Function const& g : lists.functions) {
            if (&g == &f) continue;
            // Only the addresses bound to the other function matter. If one of them lies in this
            // function's code, control can arrive there while this function is running it, so its
            // switch has to accept that PC too.
            for (std::uint32_t a : g.bound) {
                bool const inside = std::any_of(
                    f.ranges.begin(), f.ranges.end(),
                    [&](auto const& r) { return a >= r.address && a < r.address + r.length; });
                if (!inside) continue;
                EXPECT_TRUE(std::binary_search(f.entries.begin(), f.entries.end(), a))
                    << std::hex << a << " of " << g.start;
                ++shared;
            }
        }
    }
    // Without this the test would pass even if no function shared code with another and nothing
    // had been compared.
    EXPECT_GT(shared, 0u);
}

// 411 ranges, each at the ROM offset its address gives, none overlapping
// another of the same function; no rewritten immediate inside any.
TEST(TranslateSh2Lists, RangesFollowTheImageAndLeaveOutTheImmediates) {
    Sh2Lists const lists = read_lists();
    std::size_t rows = 0;
    for (Sh2Function const& f : lists.functions) {
        SCOPED_TRACE(f.start);
        EXPECT_FALSE(f.ranges.empty());
        bool start_covered = false;
        for (std::size_t i = 0; i < f.ranges.size(); ++i) {
            auto const& r = f.ranges[i];
            EXPECT_EQ(r.rom_offset, rom_offset(lists, r.address)) << std::hex << r.address;
            // A function's code stays in the memory its start is in, SDRAM or cache RAM, and never
            // spans both.
            EXPECT_EQ(in_cache(r.address), in_cache(f.start)) << std::hex << r.address;
            if (i > 0) {
                auto const& p = f.ranges[i - 1];
                // Ranges are maximal runs: a gap lies between two of them.
                EXPECT_LT(p.address + p.length, r.address)
                    << std::hex << p.address << " runs into " << r.address;
            }
            start_covered =
                start_covered || (f.start >= r.address && f.start < r.address + r.length);
            // The patches rewrite these bytes, so a range that held one would make the function
            // look changed after patching. Each is compared with every range, and a function that
            // contains one has to be split around it.
            for (std::uint32_t b : lists.immediates) {
                EXPECT_FALSE(b >= r.address && b < r.address + r.length)
                    << std::hex << b << " lies in " << r.address;
            }
        }
        EXPECT_TRUE(start_covered);
        rows += f.ranges.size();
    }
    EXPECT_EQ(rows, 411u);
    EXPECT_EQ(rows, totals("sh2_functions.txt").at("ranges"));
    EXPECT_EQ(lists.immediates.size(), 14u);
    EXPECT_EQ(lists.immediates.size(), totals("sh2_immediates.txt").at("immediates"));
}

TEST(TranslateSh2Lists, HooksAreTheMachinesHookTable) {
    Sh2Lists const lists = read_lists();
    // The set sorts the addresses and merges a hook that several functions contain. The comparison
    // at the end goes element by element, so the runtime's table must be in ascending order, and
    // it also fails when the lengths differ.
    std::set<std::uint32_t> hooks;
    for (Sh2Function const& f : lists.functions) {
        for (std::uint32_t pc : f.hooks) {
            hooks.insert(pc);
            EXPECT_TRUE(std::any_of(
                f.ranges.begin(), f.ranges.end(),
                [&](auto const& r) { return pc >= r.address && pc < r.address + r.length; }))
                << std::hex << pc << " lies outside " << f.start;
        }
    }
    EXPECT_EQ(hooks.size(), totals("sh2_functions.txt").at("hooks"));
    EXPECT_TRUE(std::equal(hooks.begin(), hooks.end(), quarvel::patches::kSh2Hooks.begin(),
                           quarvel::patches::kSh2Hooks.end()));
}

// Calls name starts and come back to entries; loops lie in their functions.
TEST(TranslateSh2Lists, CallsAndLoopsPointIntoTheirFunctions) {
    Sh2Lists const lists = read_lists();
    std::set<std::uint32_t> starts;
    // Gathered before the main loop, since a call may name a function that comes later in the
    // list.
    for (Sh2Function const& f : lists.functions) starts.insert(f.start);
    std::size_t polls = 0, optional_polls = 0;
    std::size_t fallback_lists = 0;
    std::size_t handover_counts = 0;
    std::size_t calls = 0;
    std::size_t returns_given = 0;
    std::size_t computed = 0;
    for (Sh2Function const& f : lists.functions) {
        SCOPED_TRACE(f.start);
        auto covered = [&](std::uint32_t pc) {
            return std::any_of(f.ranges.begin(), f.ranges.end(), [&](auto const& r) {
                return pc >= r.address && pc < r.address + r.length;
            });
        };
        for (auto const& c : f.calls) {
            EXPECT_TRUE(starts.count(c.callee) != 0) << std::hex << c.callee;
            for (std::uint32_t ret : c.returns) {
                // The return address has to be an entry, or the function couldn't be resumed there
                // when its callee was not run as a nested call.
                EXPECT_TRUE(std::binary_search(f.entries.begin(), f.entries.end(), ret))
                    << std::hex << ret << " is no entry";
                // The call and its delay slot come right before the return.
                EXPECT_TRUE(covered(ret - 4) && covered(ret - 2)) << std::hex << ret;
            }
            // Counts the calls that list at least one return. The total has to equal the number of
            // calls, 105, so a call without a return point fails at the end.
            returns_given += c.returns.empty() ? 0 : 1;
            ++calls;
        }
        for (auto const& p : f.polls) {
            EXPECT_TRUE(covered(p.head)) << std::hex << p.head;
            EXPECT_TRUE(p.cost == 5 || p.cost == 6) << std::hex << p.head;
            ++polls;
        }
        for (auto const& p : f.optional_polls) {
            EXPECT_TRUE(covered(p.head)) << std::hex << p.head;
            ++optional_polls;
        }
        for (std::uint32_t pc : f.delays) EXPECT_TRUE(covered(pc)) << std::hex << pc;
        // A fall-back resumes after a store, inside the function's code.
        for (std::uint32_t pc : f.fallbacks)
            EXPECT_TRUE(covered(pc - 2) && covered(pc)) << std::hex << pc;
        // Where both are given they have to agree: the number of listed fall-backs must be one of
        // the handover counts. A function with only one of the two is passed over.
        if (f.fallbacks_listed && !f.handovers.empty()) {
            EXPECT_NE(std::find(f.handovers.begin(), f.handovers.end(),
                                static_cast<int>(f.fallbacks.size())),
                      f.handovers.end());
        }
        // A computed transfer and its delay slot lie in the function; a
        // function in cache RAM has no code-write check to hand over from.
        for (std::uint32_t pc : f.computed)
            EXPECT_TRUE(covered(pc) && covered(pc + 2)) << std::hex << pc;
        computed += f.computed.size();
        if (in_cache(f.start)) {
            EXPECT_TRUE(f.fallbacks.empty());
            EXPECT_EQ(f.handovers, std::vector<int>{0});
        }
        // The flag is counted and not the size, so a list that is present but empty is included.
        fallback_lists += f.fallbacks_listed ? 1 : 0;
        handover_counts += f.handovers.empty() ? 0 : 1;
        for (std::uint32_t pc : f.spins) EXPECT_TRUE(covered(pc)) << std::hex << pc;
    }
    // Fixed totals, so a row that is lost or added shows up even when each remaining row is valid
    // by itself. They have to be updated together with the list files.
    EXPECT_EQ(polls, 27u);
    EXPECT_EQ(optional_polls, 1u);
    EXPECT_EQ(fallback_lists, 120u);
    EXPECT_EQ(handover_counts, 38u);
    EXPECT_EQ(calls, 105u);
    EXPECT_EQ(returns_given, 105u);
    EXPECT_EQ(computed, 125u);
}

}  // namespace
