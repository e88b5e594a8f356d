#pragma once
// The SH-2 translation lists (tools/translate/lists/sh2_functions.txt and
// sh2_immediates.txt): read into one record, which is also the shape of what
// the generator computed, so that the check compares like with like.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarvel::translate_lists {

struct Sh2Range {
    std::uint32_t address = 0;
    std::uint32_t length = 0;  // bytes
    std::uint32_t rom_offset = 0;
    friend bool operator==(Sh2Range const&, Sh2Range const&) = default;
};

struct Sh2Call {
    std::uint32_t callee = 0;
    std::vector<std::uint32_t> returns;  // ascending; empty when the list gives none
};

struct Sh2Poll {
    std::uint32_t head = 0;
    int cost = 0;   // cycles an iteration, the branch back taken
    int width = 0;  // bytes of the polling read
    friend bool operator==(Sh2Poll const&, Sh2Poll const&) = default;
};

struct Sh2Function {
    std::uint32_t start = 0;
    std::uint32_t index = 0;
    std::vector<std::uint32_t> entries;  // the whole switch, ascending; empty when counted
    std::size_t entry_count = 0;         // a switch given only as a count (all bound to it)
    std::vector<std::uint32_t> bound;    // entries the table binds to it, ascending
    std::vector<Sh2Range> ranges;        // ascending by address
    std::vector<Sh2Call> calls;          // by callee, ascending
    // The computed calls and jumps (JSR, BSRF, JMP, BRAF, a BSR to no start)
    // by the PC of the transfer, ascending; the list names those the
    // descriptions place, the generator all of them.
    std::vector<std::uint32_t> computed;
    std::vector<Sh2Poll> polls;  // by head, ascending
    // Loops the descriptions give both as these polling loops and as none:
    // shortened as given or not at all, either is no difference.
    std::vector<Sh2Poll> optional_polls;
    std::vector<std::uint32_t> delays;
    std::vector<std::uint32_t> spins;
    std::vector<std::uint32_t> hooks;
    // Where a changed code-write counter after a store hands the rest of the
    // block to the interpreter: the PCs after those stores, or their count.
    std::vector<std::uint32_t> fallbacks;
    bool fallbacks_listed = false;
    // Their number where only the number is given; where the descriptions
    // give several, each (ascending). Empty: not given.
    std::vector<int> handovers;
};

struct Sh2Lists {
    std::uint32_t sdram_base = 0x77800;  // ROM offset of SDRAM 0x06000000
    std::uint32_t cache_base = 0x7FC00;  // ROM offset of cache RAM 0xC0000000
    std::vector<Sh2Function> functions;  // by start, ascending
    std::vector<std::uint32_t> immediates;
};

// Reads the function list; every record's function must have come first in
// its own "function" line. False with "path:line: ..." on a malformed line.
[[nodiscard]] bool read_sh2_functions(std::string const& path, Sh2Lists& lists, std::string* error);

// Reads the rewritten immediate bytes, one hexadecimal address a line.
// One hexadecimal address a line; blank lines and # comments are skipped.
[[nodiscard]] bool read_addresses(std::string const& path, std::set<std::uint32_t>& out,
                                  std::string* error);
[[nodiscard]] bool read_sh2_immediates(std::string const& path, Sh2Lists& lists,
                                       std::string* error);

// Every difference between the lists and what the generator computed, one
// sentence each, naming the function and the row; empty when they agree.
// Calls the list gives without return addresses are compared by callee only;
// a counted switch by its size; the listed computed transfers must each be
// one of those generated. With `at`, the start of the function each
// difference names goes there, in the same order.
[[nodiscard]] std::vector<std::string> check_sh2(Sh2Lists const& expected, Sh2Lists const& computed,
                                                 std::vector<std::uint32_t>* at = nullptr);

}  // namespace quarvel::translate_lists
