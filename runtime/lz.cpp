/*
 * Packs a byte buffer into one block of sequences, each a token, literals and a back reference,
 * and unpacks such a block again. compress walks forward through the input, finds earlier copies
 * through a hash table of four-byte groups, and sends whatever follows the last match as a closing
 * literal run. decompress replays the sequences against its own output, so an offset counts back
 * from the bytes already written.
 */
#include "runtime/lz.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace quarvel::lz {
namespace {

constexpr std::size_t kTableSize = 65536;
constexpr std::uint64_t kMaxOffset = 65535;
constexpr std::uint64_t kMinMatch = 4;
constexpr std::uint64_t kLastHashed = 4;  // positions past n - 4 have no four bytes to hash

// Assembled byte by byte, so the hashes, and with them the matches chosen, do not depend on the
// host's byte order.
std::uint32_t load32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t load64(std::uint8_t const* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// The shift leaves 16 bits, exactly the range of kTableSize; the two must change together.
std::size_t slot(std::uint32_t v) { return static_cast<std::uint32_t>(v * 0x9E3779B1u) >> 16; }

// A byte below 255 ends the run, so 300 becomes 255, 45 and 255 becomes 255, 0.
void put_length(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (; value >= 255; value -= 255) out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(value));
}

// Bytes at which a and b first differ, counting from 0, at most `limit`.
std::uint64_t common_length(std::uint8_t const* a, std::uint8_t const* b, std::uint64_t limit) {
    std::uint64_t n = 0;
    while (limit - n >= 8) {
        std::uint64_t const diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) {
            // The first byte in memory is the low end of the word on little-endian hosts and the
            // high end on others. With 19 equal bits, 19 / 8 = 2 whole bytes match.
            int const bits = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                        : std::countl_zero(diff);
            return n + static_cast<std::uint64_t>(bits / 8);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

void put_literals(std::vector<std::uint8_t>& out, std::uint8_t const* from, std::uint64_t count) {
    out.insert(out.end(), from, from + count);
}

}  // namespace

void compress(std::uint8_t const* input, std::uint64_t n, std::vector<std::uint8_t>& out) {
    // One table per thread, allocated on the thread's first call and freed
    // with the thread; entries are a position plus one, 0 for empty.
    thread_local std::vector<std::uint32_t> table;
    // Positions left from an earlier call would point into another input.
    table.assign(kTableSize, 0);
    out.clear();
    out.reserve(static_cast<std::size_t>(n / 4 + 64));

    std::uint64_t anchor = 0;
    if (n >= 16) {
        std::uint64_t p = 0;
        std::uint64_t const last = n - kLastHashed;
        for (;;) {
            std::uint32_t const v = load32(input + p);
            std::size_t const h = slot(v);
            std::uint64_t const c = table[h];
            table[h] = static_cast<std::uint32_t>(p + 1);
            // A slot may be empty, too far back for a two-byte offset, or shared by different
            // bytes with the same hash, so the four bytes themselves are compared last.
            if (c == 0 || (p + 1) - c > kMaxOffset || c > p || load32(input + c - 1) != v) {
                // The stride grows in data that does not match: 1 at first, 2 once 64 bytes have
                // passed since the anchor.
                p += 1 + (p - anchor) / 64;
                if (p > last) break;
                continue;
            }
            std::uint64_t const from = c - 1;
            std::uint64_t const len =
                kMinMatch +
                common_length(input + from + kMinMatch, input + p + kMinMatch, n - p - kMinMatch);
            std::uint64_t const lit = p - anchor;
            std::uint64_t const extra = len - kMinMatch;
            // 20 literals and a match of 7 give the token 0xF3, and the literal count goes on with
            // one byte, 20 - 15 = 5.
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(lit, 15) << 4 |
                                                    std::min<std::uint64_t>(extra, 15)));
            if (lit >= 15) put_length(out, lit - 15);
            put_literals(out, input + anchor, lit);
            std::uint64_t const offset = p - from;
            out.push_back(static_cast<std::uint8_t>(offset));
            out.push_back(static_cast<std::uint8_t>(offset >> 8));
            if (extra >= 15) put_length(out, extra - 15);

            std::uint64_t const e = p + len;
            // Positions inside a match are otherwise not hashed; this one near its end helps the
            // next search. The test keeps the four-byte load within the input.
            if (e - 2 <= last)
                table[slot(load32(input + e - 2))] = static_cast<std::uint32_t>(e - 1);
            anchor = e;
            if (e > last) break;
            p = e;
        }
    }
    // Reached for every input: short ones are all literals, and when a match ends the input r is 0
    // and a lone zero token closes the block.
    std::uint64_t const r = n - anchor;
    out.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(r, 15) << 4));
    if (r >= 15) put_length(out, r - 15);
    put_literals(out, input + anchor, r);
}

bool decompress(std::uint8_t const* block, std::uint64_t m, std::uint8_t* output,
                std::uint64_t size) {
    std::uint64_t i = 0;
    std::uint64_t o = 0;
    // Adds continuation bytes to `value`; false when the block ends first.
    auto continuation = [&](std::uint64_t& value) {
        for (;;) {
            if (i >= m) return false;
            std::uint8_t const byte = block[i++];
            value += byte;
            if (byte != 255) return true;
        }
    };
    while (i < m) {
        std::uint8_t const token = block[i++];
        std::uint64_t lit = token >> 4;
        if (lit == 15 && !continuation(lit)) return false;
        // Compared with the room left, not added to the positions, so a huge length cannot wrap
        // around.
        if (lit > m - i || lit > size - o) return false;
        if (lit != 0) std::memcpy(output + o, block + i, static_cast<std::size_t>(lit));
        i += lit;
        o += lit;
        // The closing run has no match behind it.
        if (i == m) break;
        if (m - i < 2) return false;
        std::uint64_t const offset =
            static_cast<std::uint64_t>(block[i]) | static_cast<std::uint64_t>(block[i + 1]) << 8;
        i += 2;
        std::uint64_t len = (token & 0x0Fu) + kMinMatch;
        if (len == 15 + kMinMatch && !continuation(len)) return false;
        // The source must lie in output already written, and the match must fit in what remains.
        if (offset == 0 || offset > o || len > size - o) return false;
        // Chunks that never overlap: the source stays put while the distance
        // to it doubles, which repeats a short period like a byte-wise copy.
        std::uint8_t const* const from = output + (o - offset);
        // Offset 1 and length 10 copy chunks of 1, 2, 4 and 3 bytes.
        std::uint64_t distance = offset;
        std::uint64_t left = len;
        while (left != 0) {
            std::uint64_t const chunk = std::min(left, distance);
            std::memcpy(output + o, from, static_cast<std::size_t>(chunk));
            o += chunk;
            left -= chunk;
            distance += chunk;
        }
    }
    return o == size;
}

}  // namespace quarvel::lz
