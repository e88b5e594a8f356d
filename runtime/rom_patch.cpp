#include "runtime/rom_patch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "runtime/big_endian.h"
#include "runtime/fail.h"

namespace quarvel::rom_patch {
namespace {

// Table k gives the remainder of a byte followed by k zero bytes, so eight
// bytes fold in with one step: save states run a checksum over a megabyte on
// every load, and a byte a step was most of such a load. Plain arrays: the
// checksum reads them with no std::array operator[] and its checks between.
struct CrcTables {
    std::uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
    }
    return tables;
}

constexpr CrcTables kCrc = make_crc_tables();
static_assert(kCrc.t[0][1] == 0x77073096u && kCrc.t[0][255] == 0x2D02EF8Du);

std::uint32_t read_le32(std::uint8_t const* p) {
    if constexpr (std::endian::native == std::endian::little) {
        // One load rather than four, each of which the sanitizers check.
        std::uint32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

// The checksum indexes its tables with bytes and reads only inside the
// caller's buffer, so clang's pointer-overflow checks are left out of it: in
// the fuzz builds each table read's check was a traced comparison, and they
// were most of the time of a state file's load.
#if defined(__clang__)
#define QUARVEL_CRC_UNCHECKED __attribute__((no_sanitize("pointer-overflow")))
#else
#define QUARVEL_CRC_UNCHECKED
#endif

// Eight bytes folded into the running remainder `c` in one step.
QUARVEL_CRC_UNCHECKED std::uint32_t fold8(std::uint32_t c, std::uint8_t const* p) {
    std::uint32_t const low = c ^ read_le32(p);
    std::uint32_t const high = read_le32(p + 4);
    return kCrc.t[7][low & 0xFF] ^ kCrc.t[6][(low >> 8) & 0xFF] ^ kCrc.t[5][(low >> 16) & 0xFF] ^
           kCrc.t[4][low >> 24] ^ kCrc.t[3][high & 0xFF] ^ kCrc.t[2][(high >> 8) & 0xFF] ^
           kCrc.t[1][(high >> 16) & 0xFF] ^ kCrc.t[0][high >> 24];
}

// BPS's variable-length number, read from [pos, end). A number too large for
// 64 bits saturates, which every later check then refuses. False when the
// number runs past `end`.
bool read_number(std::uint8_t const* p, std::size_t end, std::size_t& pos, std::uint64_t& value) {
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    bool huge = false;
    for (;;) {
        if (pos >= end) return false;
        std::uint8_t const x = p[pos++];
        if (!huge) data += (x & 0x7Fu) * shift;
        if ((x & 0x80) != 0) break;
        if (shift > (std::uint64_t{1} << 49)) {
            huge = true;
        } else {
            shift <<= 7;
            data += shift;
        }
    }
    value = huge ? std::numeric_limits<std::uint64_t>::max() : data;
    return true;
}

}  // namespace

QUARVEL_CRC_UNCHECKED std::uint32_t crc32(std::uint8_t const* bytes, std::size_t count) {
    std::uint32_t c = 0xFFFFFFFFu;
    std::size_t i = 0;
    // Four steps a turn: in the fuzz builds the loop's own test, traced by
    // the coverage instrumentation, cost as much as a step.
    for (; count - i >= 32; i += 32) {
        std::uint8_t const* const p = bytes + i;
        c = fold8(c, p);
        c = fold8(c, p + 8);
        c = fold8(c, p + 16);
        c = fold8(c, p + 24);
    }
    for (; count - i >= 8; i += 8) c = fold8(c, bytes + i);
    for (; i < count; ++i) c = kCrc.t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

bool apply(std::vector<std::uint8_t>& target, std::uint8_t const* patch, std::size_t length,
           std::string* error) {
    if (length >= 5 && std::memcmp(patch, "PATCH", 5) == 0)
        return apply_ips(target, patch, length, error);
    if (length >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
        return apply_bps(target, patch, length, error);
    return fail(error, "not an IPS or BPS patch");
}

bool apply_ips(std::vector<std::uint8_t>& target, std::uint8_t const* patch, std::size_t length,
               std::string* error) {
    if (length < 8) return fail(error, "IPS patch ends before EOF");
    std::vector<std::uint8_t> out = target;
    std::size_t pos = 5;
    for (;;) {
        // At least three bytes remain here: checked on entry and after every record.
        if (std::memcmp(patch + pos, "EOF", 3) == 0) {
            pos += 3;
            if (length - pos >= 3) out.resize(be24(patch + pos));
            target = std::move(out);
            return true;
        }
        if (length - pos < 5) return fail(error, "IPS record cut short");
        std::size_t const offset = be24(patch + pos);
        std::size_t const size = be16(patch + pos + 3);
        pos += 5;
        if (size != 0) {
            if (length - pos < size) return fail(error, "IPS record cut short");
            if (offset + size > out.size()) out.resize(offset + size);
            std::memcpy(out.data() + offset, patch + pos, size);
            pos += size;
        } else {
            if (length - pos < 3) return fail(error, "IPS record cut short");
            std::size_t const count = be16(patch + pos);
            std::uint8_t const fill = patch[pos + 2];
            pos += 3;
            if (offset + count > out.size()) out.resize(offset + count);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), count, fill);
        }
        if (length - pos < 3) return fail(error, "IPS patch ends before EOF");
    }
}

bool apply_bps(std::vector<std::uint8_t>& target, std::uint8_t const* patch, std::size_t length,
               std::string* error) {
    if (length <= 18) return fail(error, "BPS patch too short");
    if (crc32(patch, length - 4) != read_le32(patch + length - 4))
        return fail(error, "BPS patch is damaged (its own checksum does not match)");
    if (crc32(target.data(), target.size()) != read_le32(patch + length - 12))
        return fail(error,
                    "BPS patch was made for a different ROM (source checksum does not match)");

    std::size_t const footer = length - 12;
    std::size_t pos = 4;
    std::uint64_t source_size = 0;
    std::uint64_t target_size = 0;
    std::uint64_t metadata_size = 0;
    if (!read_number(patch, footer, pos, source_size) ||
        !read_number(patch, footer, pos, target_size) ||
        !read_number(patch, footer, pos, metadata_size) || source_size != target.size())
        return fail(error, "BPS patch was made for a different ROM (size does not match)");
    if (target_size > kMaxBpsTarget) return fail(error, "BPS target too large");
    char const* const malformed = "BPS patch is malformed";
    if (metadata_size > footer - pos) return fail(error, malformed);
    pos += static_cast<std::size_t>(metadata_size);

    std::uint8_t const* const source = target.data();
    std::size_t const out_size = static_cast<std::size_t>(target_size);
    std::vector<std::uint8_t> out(out_size, 0);
    std::size_t out_pos = 0;
    // Relative offsets accumulate per copy kind. Steps are capped far below
    // the int64 range and each sum is checked, so they cannot overflow.
    std::int64_t source_at = 0;
    std::int64_t target_at = 0;
    auto relative = [&](std::int64_t& at) {
        std::uint64_t data = 0;
        if (!read_number(patch, footer, pos, data)) return false;
        std::uint64_t const magnitude = data >> 1;
        if (magnitude > kMaxBpsTarget * 2) return false;
        at += (data & 1) != 0 ? -static_cast<std::int64_t>(magnitude)
                              : static_cast<std::int64_t>(magnitude);
        return at >= 0;
    };
    while (pos < footer) {
        std::uint64_t data = 0;
        if (!read_number(patch, footer, pos, data)) return fail(error, malformed);
        std::uint64_t const kind = data & 3;
        std::uint64_t const count = (data >> 2) + 1;
        if (count > out_size - out_pos) return fail(error, malformed);
        std::size_t const n = static_cast<std::size_t>(count);
        switch (kind) {
            case 0:  // SourceRead: the source bytes at the same position.
                if (out_pos + n > source_size) return fail(error, malformed);
                std::memcpy(out.data() + out_pos, source + out_pos, n);
                break;
            case 1:  // TargetRead: bytes carried in the patch.
                if (n > footer - pos) return fail(error, malformed);
                std::memcpy(out.data() + out_pos, patch + pos, n);
                pos += n;
                break;
            case 2: {  // SourceCopy
                if (!relative(source_at)) return fail(error, malformed);
                std::uint64_t const from = static_cast<std::uint64_t>(source_at);
                if (from > source_size || n > source_size - from) return fail(error, malformed);
                std::memcpy(out.data() + out_pos, source + from, n);
                source_at += static_cast<std::int64_t>(n);
                break;
            }
            default: {  // TargetCopy, byte by byte: it may overlap its own output.
                if (!relative(target_at)) return fail(error, malformed);
                std::size_t const from = static_cast<std::size_t>(target_at);
                if (from >= out_pos) return fail(error, malformed);
                for (std::size_t i = 0; i < n; ++i) out[out_pos + i] = out[from + i];
                target_at += static_cast<std::int64_t>(n);
                break;
            }
        }
        out_pos += n;
    }
    if (out_pos != out_size) return fail(error, malformed);
    if (crc32(out.data(), out.size()) != read_le32(patch + length - 8))
        return fail(error, "BPS result does not match its checksum");
    target = std::move(out);
    return true;
}

std::vector<RomRange> changed_ranges(std::span<std::uint8_t const> a,
                                     std::span<std::uint8_t const> b) {
    std::vector<RomRange> ranges;
    std::size_t const common = std::min(a.size(), b.size());
    std::size_t const total = std::max(a.size(), b.size());
    auto changed = [&](std::size_t i) { return i >= common || a[i] != b[i]; };
    std::size_t i = 0;
    while (i < total) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        std::size_t const start = i;
        while (i < total && changed(i)) ++i;
        ranges.push_back(
            {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start)});
    }
    return ranges;
}

}  // namespace quarvel::rom_patch
