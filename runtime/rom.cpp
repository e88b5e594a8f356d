/*
 * Turns a ROM file or memory block into a padded image with its header fields and SHA-1, and
 * applies patches and edits to it. Loading from a path ends in load_memory, which does the
 * parsing. Patches and edits are both made on a working copy and handed to adopt, which loads the
 * result into a separate Rom and replaces this one only if that succeeds. The original image and
 * its identity are carried along, so a changed ROM can still be told by what it was loaded from.
 */
#include "runtime/rom.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "runtime/big_endian.h"
#include "runtime/build_config.h"
#include "runtime/fail.h"
#include "runtime/file_io.h"

namespace quarvel {
namespace {

static_assert(sizeof(build::kRomSignature) == 9, "the 32X signature is eight characters");

constexpr std::size_t kSignatureOffset = 0x100;
constexpr std::size_t kNameOffset = 0x120;
constexpr std::size_t kChecksumOffset = 0x18E;
// Summing starts behind the checksum field at 0x18E, so storing a new checksum does not change the
// sum itself.
constexpr std::size_t kChecksumStart = 0x200;
constexpr std::size_t kModuleNameOffset = 0x3C0;
constexpr std::size_t kBootOffset = 0x3D0;
static_assert(kBootOffset + 32 <= kMinRomBytes, "every header field lies inside the smallest ROM");

// The header checksum over the first `length` bytes: big-endian words from
// 0x200 up to the last whole word, wrapping at 16 bits.
std::uint16_t header_checksum(std::uint8_t const* bytes, std::size_t length) {
    if (length < kChecksumStart + 2) return 0;
    std::uint16_t sum = 0;
    // An odd last byte is left out: a length of 0x205 sums the words at 0x200 and 0x202 only.
    for (std::size_t at = kChecksumStart; at + 1 < length; at += 2)
        sum = static_cast<std::uint16_t>(sum + be16(bytes + at));
    return sum;
}

std::string signature_error() {
    return std::string("not a 32X ROM (missing '") + build::kRomSignature + "' header)";
}

// SHA-1 over a whole block, one 64-byte chunk at a time.
class Sha1 {
public:
    // A partly filled buffer is completed first, then whole chunks are hashed straight from the
    // input and the rest is kept. With 10 bytes buffered, 100 new ones give 54 to complete the
    // chunk and leave 46 waiting.
    void update(std::uint8_t const* bytes, std::size_t count) {
        total_ += count;
        if (buffered_ != 0) {
            std::size_t const take = std::min(count, std::size_t{64} - buffered_);
            std::memcpy(buffer_.data() + buffered_, bytes, take);
            buffered_ += take;
            bytes += take;
            count -= take;
            if (buffered_ < 64) return;
            compress(buffer_.data());
            buffered_ = 0;
        }
        for (; count >= 64; bytes += 64, count -= 64) compress(bytes);
        if (count != 0) std::memcpy(buffer_.data(), bytes, count);
        buffered_ = count;
    }

    std::array<std::uint32_t, 5> finish() {
        // The bit count must be taken before padding, because update adds the padding bytes to
        // total_ as well.
        std::uint64_t const bits = total_ * 8;
        std::uint8_t pad[72] = {0x80};
        // Padding stops 8 bytes short of a chunk end to leave room for the length. With 3 bytes
        // buffered it is 53 bytes long; with 60 buffered the length no longer fits, so 60 bytes
        // run on into a second chunk.
        std::size_t const pad_length = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
        update(pad, pad_length);
        std::uint8_t length_bytes[8];
        for (int i = 0; i < 8; ++i)
            length_bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        update(length_bytes, 8);
        return h_;
    }

private:
    void compress(std::uint8_t const* chunk) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = be32(chunk + 4 * i);
        for (int i = 16; i < 80; ++i)
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            std::uint32_t const t = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    std::array<std::uint32_t, 5> h_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                       0xC3D2E1F0u};
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace

std::string sha1_hex(std::uint8_t const* bytes, std::size_t count) {
    Sha1 sha;
    sha.update(bytes, count);
    std::string text;
    text.reserve(40);
    for (std::uint32_t word : sha.finish()) {
        char digits[9];
        // Eight digits with leading zeros for each of the five words keep the text at exactly 40
        // lowercase characters, which the comparison of hashes relies on.
        std::snprintf(digits, sizeof digits, "%08x", word);
        text += digits;
    }
    return text;
}

char const* rom_version_name(RomVersion version) {
    return version == RomVersion::Supported ? "Tarrows' Quarvel (Japan, USA)" : "unknown";
}

// A failure up to the size checks leaves this Rom untouched, since the file is read into a local
// buffer first.
bool Rom::load(std::string const& path, std::string* error) {
    // Only a regular file is opened: a FIFO in its place would hold the
    // program for ever, a link to a device would feed it bytes without end.
    std::vector<std::uint8_t> bytes;
    ReadResult const read = read_regular_file(path, kMaxRomBytes, bytes);
    switch (read.status) {
        case ReadStatus::Done: break;
        case ReadStatus::Missing:
        case ReadStatus::CannotOpen: return fail(error, "cannot open ROM: " + path);
        case ReadStatus::ReadFailed: return fail(error, "short read");
        case ReadStatus::NotRegular: return fail(error, "cannot open ROM: " + read.error);
        case ReadStatus::TooLarge: return fail(error, "unexpected ROM size");
    }
    if (bytes.empty()) return fail(error, "unexpected ROM size");
    if (bytes.size() < kMinRomBytes) return fail(error, "ROM too small");
    return load_memory(bytes.data(), bytes.size(), error);
}

// A block that is too small changes nothing, but a wrong signature is found last, when the image
// and header fields are already replaced. The bytes must not lie in this Rom's own image, which is
// overwritten before they are copied.
bool Rom::load_memory(std::uint8_t const* bytes, std::size_t count, std::string* error) {
    if (count < kMinRomBytes) return fail(error, "ROM too small");
    length = count;
    sha1 = sha1_hex(bytes, count);
    version = sha1.size() == 40 && sha1 == build::kSupportedSha1 ? RomVersion::Supported
                                                                 : RomVersion::Unknown;

    // The size is rounded up to a power of two and the tail stays 0xFF: 3 MiB becomes 4 MiB,
    // unless the minimum is larger.
    std::size_t const size = std::max<std::size_t>(kMinRomImageBytes, std::bit_ceil(count));
    image.assign(size, 0xFF);
    std::memcpy(image.data(), bytes, count);
    // A small power-of-two image is mirrored the way the cartridge's address
    // lines repeat it.
    if (std::has_single_bit(count) && count < kMinRomImageBytes)
        for (std::size_t at = count; at < kMinRomImageBytes; at += count)
            std::memcpy(image.data() + at, bytes, count);

    // The header text has a fixed width and no terminator of its own, so one is added behind the
    // 48 bytes.
    std::memcpy(name, image.data() + kNameOffset, 48);
    name[48] = '\0';
    checksum = be16(image.data() + kChecksumOffset);
    std::memcpy(module_name, image.data() + kModuleNameOffset, 16);
    module_name[16] = '\0';
    for (int i = 0; i < 8; ++i) boot[i] = be32(image.data() + kBootOffset + 4 * i);

    if (std::memcmp(image.data() + kSignatureOffset, build::kRomSignature, 8) != 0)
        return fail(error, signature_error());
    return true;
}

std::uint16_t Rom::compute_checksum() const {
    // The sum is limited to the loaded length, so the padding behind it does not count.
    return header_checksum(image.data(),
                           static_cast<std::size_t>(std::min<std::uint64_t>(length, image.size())));
}

static_assert(kMaxPatchBytes == 16 << 20, "the refusal names the limit");

// Work starts from the unpatched image when there is one, so a second call replaces earlier
// changes instead of stacking on them. Within one call each patch sees the result of those before
// it, and a skipped one does not stop the rest. The result is the number applied, or 0 when adopt
// rejects the outcome.
int Rom::apply_patches(std::vector<std::string> const& paths, std::vector<std::string>* report) {
    auto note = [&](std::string line) {
        if (report) report->push_back(std::move(line));
    };
    std::vector<std::uint8_t> const& base = unpatched_image.empty() ? image : unpatched_image;
    std::size_t const used = static_cast<std::size_t>(std::min<std::uint64_t>(length, base.size()));
    std::vector<std::uint8_t> working(base.begin(),
                                      base.begin() + static_cast<std::ptrdiff_t>(used));
    std::vector<std::uint8_t> const prior = working;

    int applied = 0;
    for (std::string const& path : paths) {
        // Refused by its size before a byte of it is read.
        std::error_code size_error;
        // If the size cannot be read, the file is not refused here; the read below reports the
        // problem.
        std::uintmax_t const size = std::filesystem::file_size(utf8_path(path), size_error);
        if (!size_error && size > kMaxPatchBytes) {
            note("skipped " + path +
                 ": file is too large to be a supported patch (at most 16 MiB)");
            continue;
        }
        std::vector<std::uint8_t> patch;
        if (!read_whole_file(path, patch)) {
            note("skipped " + path + ": cannot read it");
            continue;
        }
        std::string error;
        if (rom_patch::apply(working, patch.data(), patch.size(), &error)) {
            note("applied " + path);
            ++applied;
        } else {
            note("skipped " + path + ": " + error);
        }
    }
    if (applied == 0) return 0;
    return adopt(std::move(working), prior, report) ? applied : 0;
}

// Unlike apply_patches, this builds on the current image, so earlier patches stay in. Edits are
// written in order, a later one winning where they overlap, and the ROM never changes length.
int Rom::apply_edits(std::vector<RomEdit> const& edits, std::vector<std::string>* report) {
    std::size_t const used =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, image.size()));
    std::vector<std::uint8_t> const prior(image.begin(),
                                          image.begin() + static_cast<std::ptrdiff_t>(used));
    std::vector<std::uint8_t> working = prior;
    for (RomEdit const& edit : edits) {
        if (edit.bytes.empty()) continue;
        // Testing the address first keeps the subtraction from wrapping. With 0x1000 bytes in use,
        // four bytes at 0xFFE exceed the two left, so the whole edit is skipped, not cut short.
        if (edit.address >= used || edit.bytes.size() > used - edit.address) {
            if (report) {
                char line[64];
                std::snprintf(line, sizeof line,
                              "skipped an edit at 0x%06X: past the end of the ROM", edit.address);
                report->push_back(line);
            }
            continue;
        }
        std::copy(edit.bytes.begin(), edit.bytes.end(), working.begin() + edit.address);
    }
    int changed = 0;
    // The result counts bytes that differ, not edits: writing a value that is already there adds
    // nothing, and a checksum update in adopt is not included.
    for (std::size_t i = 0; i < used; ++i) changed += working[i] != prior[i] ? 1 : 0;
    if (changed == 0) return 0;
    return adopt(std::move(working), prior, report) ? changed : 0;
}

// `prior` is the image the change started from; its sum shows whether the header checksum was
// correct before.
bool Rom::adopt(std::vector<std::uint8_t> next, std::vector<std::uint8_t> const& prior,
                std::vector<std::string>* report) {
    // Keep a correct header checksum correct; leave a wrong one as it was.
    if (next.size() >= 512 && header_checksum(prior.data(), prior.size()) == checksum) {
        std::uint16_t const sum = header_checksum(next.data(), next.size());
        if (sum != be16(next.data() + kChecksumOffset)) {
            // The field is big-endian, so a sum of 0x12AB is stored as 0x12, then 0xAB.
            next[kChecksumOffset] = static_cast<std::uint8_t>(sum >> 8);
            next[kChecksumOffset + 1] = static_cast<std::uint8_t>(sum);
            if (report) report->push_back("header checksum updated for the patched ROM");
        }
    }

    Rom fresh;
    std::string error;
    // Patches can grow the image far past what the loader takes from a file;
    // hold a patched image to the same limit.
    bool const loaded = next.size() > kMaxRomBytes
                            ? fail(&error, "unexpected ROM size")
                            : fresh.load_memory(next.data(), next.size(), &error);
    if (!loaded) {
        if (report)
            report->push_back("patched ROM rejected (" + error + "); using the ROM as it is");
        return false;
    }

    std::vector<std::uint8_t> const& reference = unpatched_image.empty() ? image : unpatched_image;
    // This has to be a copy: `reference` points into this Rom, whose members are replaced at the
    // end. Once set, the same original is passed on through every later change.
    fresh.unpatched_image = reference;
    std::size_t const used =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, reference.size()));
    // Comparing with the original rather than with `prior` makes the ranges cover earlier changes
    // too.
    fresh.changed_ranges = rom_patch::changed_ranges(std::span(reference.data(), used), next);
    // The new hash must be moved out before sha1 is overwritten. sha1 and version keep describing
    // the ROM as loaded, so a supported one stays Supported after patching.
    fresh.patched_sha1 = std::move(fresh.sha1);
    fresh.sha1 = sha1;
    fresh.version = version;
    *this = std::move(fresh);
    return true;
}

}  // namespace quarvel
