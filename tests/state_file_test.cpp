// The save-state file: header layout, every check a load makes and its
// message, and writing and reading files.
#include "runtime/save_state.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/lz.h"
#include "runtime/rom_patch.h"
#include "runtime/system.h"
#include "tests/support/child.h"
#include "tests/support/failing_renames.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace savestate = quarvel::savestate;
using Bytes = std::vector<std::uint8_t>;
using quarvel::testing::TempDir;

// The two digests differ so that a mix-up of the ROM and patched fields shows. One refusal case
// below uses this one's first eight digits, so the two must change together.
constexpr char kSha1[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
constexpr char kPatched[] = "ffeeddccbbaa99887766554433221100ffeeddcc";

// Reads little-endian whatever the host's byte order. The casts come before the shifts because a
// byte promotes to int, where a value of 0x80 or more shifted by 24 would not fit. The caller must
// make sure that four bytes exist at the offset.
std::uint32_t get32(Bytes const& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t get64(Bytes const& b, std::size_t at) {
    return static_cast<std::uint64_t>(get32(b, at)) | static_cast<std::uint64_t>(get32(b, at + 4))
                                                          << 32;
}

void put32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The whole field is cleared first, so a shorter text leaves no tail: "0.15.2" written over
// "0.15.26" must not keep the final 6. Nothing checks the length, so the text may be at most the
// field's width.
void put_text(Bytes& b, std::size_t at, std::size_t width, std::string const& text) {
    std::memset(b.data() + at, 0, width);
    std::memcpy(b.data() + at, text.data(), text.size());
}

// A state block as the serializer would make it: mostly zero with some noise.
Bytes raw_state(std::uint32_t flags, unsigned seed) {
    // The size depends on the flags, so a block made for one flag value does not fit the other. At
    // most 5000 bytes are noise, about half a percent of the smaller block, and a given seed
    // yields the same bytes on each run, which keeps failures repeatable.
    Bytes raw(savestate::raw_size(flags), 0);
    std::mt19937 rng(seed);
    for (int k = 0; k < 5000; ++k) raw[rng() % raw.size()] = static_cast<std::uint8_t>(rng());
    return raw;
}

Bytes file_with(std::uint32_t flags, savestate::Identity const& id, Bytes const& extra = {}) {
    return savestate::pack(raw_state(flags, 7), flags, id, 1234, 1'700'000'000, extra);
}

// Pins the byte offsets, since files already on disk depend on them. The fields follow each other
// without gaps: 16 bytes of version at 16, two 48-byte digests at 32 and 80, five 32-bit values
// from 128, then two 64-bit values at 148 and 156, which end at 164. The compressed block starts
// there and the extra bytes come last.
TEST(StateFile, HeaderLayout) {
    Bytes const raw = raw_state(1, 3);
    Bytes const extra = {9, 8, 7};
    // The frame number has eight different bytes, so swapped halves or a wrong byte order show up,
    // and the negative time checks that the sign survives being stored in 64 bits.
    Bytes const file = savestate::pack(raw, 1, {kSha1, kPatched}, 0x0102030405060708ull, -5, extra);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QRVSTATE");
    EXPECT_EQ(get32(file, 8), 3u);
    EXPECT_EQ(get32(file, 12), 164u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(file.data() + 16)), "0.15.26");
    EXPECT_EQ(file[16 + 7], 0);
    EXPECT_EQ(file[31], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(file.data() + 32)), kSha1);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(file.data() + 80)), kPatched);
    EXPECT_EQ(get32(file, 128), 1u);
    EXPECT_EQ(get32(file, 132), 1'508'071u);
    std::uint32_t const compressed = get32(file, 136);
    // The checksum covers the raw block and not the compressed one, so a load can only compare it
    // after decompressing.
    EXPECT_EQ(get32(file, 140), quarvel::rom_patch::crc32(raw.data(), raw.size()));
    EXPECT_EQ(get32(file, 144), 3u);
    EXPECT_EQ(get64(file, 148), 0x0102030405060708ull);
    EXPECT_EQ(static_cast<std::int64_t>(get64(file, 156)), -5);
    // This has to stop the test on failure: the compressed size read from the header is used as a
    // length just below, and a wrong one would read past the buffer.
    ASSERT_EQ(file.size(), 164u + compressed + 3u);
    Bytes back(raw.size());
    ASSERT_TRUE(quarvel::lz::decompress(file.data() + 164, compressed, back.data(), back.size()));
    EXPECT_EQ(back, raw);
    EXPECT_EQ(Bytes(file.end() - 3, file.end()), extra);
}

TEST(StateFile, FlagsKeepOnlyTheFrameBit) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t stored;
        std::uint64_t raw;
    };
    // Bit 0 alone decides the size and adds 552,960 bytes. Flags 2 is stored as 0 and flags 3 as
    // 1, so an unknown bit never reaches a file.
    for (Case const c :
         {Case{0, 0, 955'111}, Case{1, 1, 1'508'071}, Case{2, 0, 955'111}, Case{3, 1, 1'508'071}}) {
        Bytes const file =
            savestate::pack(Bytes(savestate::raw_size(c.flags)), c.flags, {kSha1, ""}, 0, 0, {});
        EXPECT_EQ(get32(file, 128), c.stored) << "flags " << c.flags;
        EXPECT_EQ(get32(file, 132), c.raw) << "flags " << c.flags;
    }
}

TEST(StateFile, UnpatchedRomWritesItsOwnDigestTwice) {
    // An empty patched digest means that the ROM is unpatched, and pack fills the second field
    // with the ROM's own digest, so a reader finds no empty field there.
    Bytes const file = file_with(0, {kSha1, ""});
    savestate::Info info;
    ASSERT_TRUE(savestate::read_info(file, info));
    EXPECT_EQ(info.sha1, kSha1);
    EXPECT_EQ(info.patched_sha1, kSha1);
}

TEST(StateFile, RoundTripFillsEverything) {
    Bytes const raw = raw_state(0, 11);
    Bytes const extra = {1, 2, 3, 4, 5};
    Bytes const file = savestate::pack(raw, 0, {kSha1, kPatched}, 777, 1'700'000'123, extra);
    Bytes got_raw;
    Bytes got_extra;
    savestate::Info info;
    std::string error;
    ASSERT_TRUE(savestate::unpack(file, {kSha1, kPatched}, got_raw, info, &error, &got_extra))
        << error;
    EXPECT_EQ(got_raw, raw);
    EXPECT_EQ(got_extra, extra);
    EXPECT_EQ(info.format, 3u);
    EXPECT_EQ(info.version, "0.15.26");
    EXPECT_EQ(info.sha1, kSha1);
    EXPECT_EQ(info.patched_sha1, kPatched);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.frame, 777u);
    EXPECT_EQ(info.saved_at, 1'700'000'123);
    EXPECT_EQ(info.raw_size, 955'111u);
    // The file is just header, compressed block and extra bytes, so whatever remains after taking
    // off 164 and the five extra bytes must be the compressed size.
    EXPECT_EQ(info.compressed_size, file.size() - 164 - extra.size());

    // Without the optional out-parameters it only reports the result.
    Bytes raw2;
    savestate::Info info2;
    EXPECT_TRUE(savestate::unpack(file, {kSha1, kPatched}, raw2, info2));
    EXPECT_EQ(raw2, raw);
}

// The rows also fix the order of the checks: magic, format, header size, total length, identity,
// version, raw size and finally the payload. When a file has several faults, the user sees the
// message of the earliest check.
TEST(StateFile, EveryCheckHasItsMessage) {
    struct Case {
        char const* name;
        // Edits a copy of the good file. Rows about identity leave the bytes alone and change only
        // the loader.
        std::function<void(Bytes&)> damage;
        savestate::Identity loader;
        char const* error;
    };
    savestate::Identity const same{kSha1, kPatched};
    // The total length must match exactly, so one byte too many is refused like one too few. The
    // two huge sizes guard the sum against wrapping: 164 + 0xFFFFFFF0 + 3 would come out as 151 in
    // 32 bits.
    Case const cases[] = {
        {"15 bytes", [](Bytes& f) { f.resize(15); }, same, "not a save state"},
        {"empty file", [](Bytes& f) { f.clear(); }, same, "not a save state"},
        {"wrong magic", [](Bytes& f) { f[7] = 'X'; }, same, "not a save state"},
        {"format 2 in a short file",
         [](Bytes& f) {
             // Twenty bytes hold the format at offset 8 but not a whole header. The format has to
             // be judged first, or a file of another format would be reported as damaged.
             f.resize(20);
             put32(f, 8, 2);
         },
         same, "save state format 2 (this version reads format 3)"},
        {"format 4", [](Bytes& f) { put32(f, 8, 4); }, same,
         "save state format 4 (this version reads format 3)"},
        {"format in unsigned decimal", [](Bytes& f) { put32(f, 8, 0xFFFFFFFF); }, same,
         "save state format 4294967295 (this version reads format 3)"},
        {"header size 165", [](Bytes& f) { put32(f, 12, 165); }, same,
         "the save state's header is damaged"},
        {"header size 0", [](Bytes& f) { put32(f, 12, 0); }, same,
         "the save state's header is damaged"},
        {"16 bytes", [](Bytes& f) { f.resize(16); }, same, "the save state's header is damaged"},
        {"163 bytes", [](Bytes& f) { f.resize(163); }, same, "the save state's header is damaged"},
        {"one byte cut", [](Bytes& f) { f.pop_back(); }, same,
         "the save state is truncated or damaged"},
        {"one byte appended", [](Bytes& f) { f.push_back(0); }, same,
         "the save state is truncated or damaged"},
        {"extra size too large", [](Bytes& f) { put32(f, 144, 0xFFFFFFFF); }, same,
         "the save state is truncated or damaged"},
        {"compressed size too large", [](Bytes& f) { put32(f, 136, 0xFFFFFFF0); }, same,
         "the save state is truncated or damaged"},
        {"other ROM",
         [](Bytes&) {},
         {"1111111111111111111111111111111111111111", kPatched},
         "this save state is from another ROM"},
        {"ROM digest that is a prefix",
         [](Bytes&) {},
         {"0a1b2c3d", kPatched},
         "this save state is from another ROM"},
        {"loaded without the patch",
         [](Bytes&) {},
         {kSha1, ""},
         "this save state was made with other ROM patches or character stats"},
        {"loaded with other patches",
         [](Bytes&) {},
         {kSha1, "0000000000000000000000000000000000000000"},
         "this save state was made with other ROM patches or character stats"},
        {"older version", [](Bytes& f) { put_text(f, 16, 16, "0.15.25"); }, same,
         "this save state is from version 0.15.25 (this is 0.15.26)"},
        {"newer version", [](Bytes& f) { put_text(f, 16, 16, "0.16.0"); }, same,
         "this save state is from version 0.16.0 (this is 0.15.26)"},
        {"version longer than its field", [](Bytes& f) { std::memset(f.data() + 16, 'v', 16); },
         same, "this save state is from version vvvvvvvvvvvvvvvv (this is 0.15.26)"},
        {"version before a damaged payload",
         [](Bytes& f) {
             // Three faults at once: an old version, a wrong raw size and a flipped payload byte.
             // Only the version may be reported, because it tells the user the most useful thing
             // about the file.
             put_text(f, 16, 16, "0.15.2");
             put32(f, 132, 5);
             f[170] ^= 0xFF;
         },
         same, "this save state is from version 0.15.2 (this is 0.15.26)"},
        {"flags claim the output frame", [](Bytes& f) { put32(f, 128, 1); }, same,
         "the save state's size does not match its format"},
        {"raw size one short", [](Bytes& f) { put32(f, 132, 955'110); }, same,
         "the save state's size does not match its format"},
        {"flipped payload byte", [](Bytes& f) { f[164 + 40] ^= 0x55; }, same,
         "the save state is damaged"},
        {"payload shorter than its block",
         [](Bytes& f) {
             // Byte 200 lies inside the compressed block. Lowering the stored size by one keeps
             // the total length right, so the file passes the length check and the fault only
             // comes out at the payload.
             f.erase(f.begin() + 200);
             put32(f, 136, get32(f, 136) - 1);
         },
         same, "the save state is damaged"},
        {"wrong checksum", [](Bytes& f) { put32(f, 140, get32(f, 140) ^ 1); }, same,
         "the save state is damaged"},
    };
    // Flags 0 gives a raw size of 955,111, which the size rows rely on: claiming flag 1 calls for
    // 1,508,071 instead, and 955,110 is one short.
    Bytes const good = file_with(0, {kSha1, kPatched}, {0xAA, 0xBB, 0xCC});
    for (Case const& c : cases) {
        Bytes file = good;
        c.damage(file);
        std::string error;
        // Marker values, so that any write to an output shows. unpack may only touch the caller's
        // buffers and info once every check has passed; otherwise a refused load could leave half
        // of a state behind.
        Bytes raw = {42};
        Bytes extra = {43};
        savestate::Info info;
        info.frame = 99;
        EXPECT_FALSE(savestate::unpack(file, c.loader, raw, info, &error, &extra)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(raw, Bytes{42}) << c.name << ": the output changed on a refused file";
        EXPECT_EQ(extra, Bytes{43}) << c.name;
        EXPECT_EQ(info.frame, 99u) << c.name;
        // The error and extra pointers are left out here, so each refusal must also work with
        // nowhere to put its message.
        EXPECT_FALSE(savestate::unpack(file, c.loader, raw, info))
            << c.name << " without an error string";
    }
}

// Unlike unpack, which leaves info alone on a refusal, read_info fills it before it checks the
// length. A caller can therefore still show the version and frame of a damaged file, but has to go
// by the return value to know whether it is whole.
TEST(StateFile, ReadInfoHasFilledTheHeaderWhenTheLengthIsWrong) {
    Bytes file = file_with(1, {kSha1, kPatched});
    file.push_back(0);
    savestate::Info info;
    std::string error;
    EXPECT_FALSE(savestate::read_info(file, info, &error));
    EXPECT_EQ(error, "the save state is truncated or damaged");
    EXPECT_EQ(info.format, 3u);
    EXPECT_EQ(info.version, "0.15.26");
    EXPECT_EQ(info.sha1, kSha1);
    EXPECT_EQ(info.frame, 1234u);
    EXPECT_EQ(info.saved_at, 1'700'000'000);
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.raw_size, 1'508'071u);
}

TEST(StateFile, ShaFieldsAreCutToLeaveAZero) {
    std::string const long_text(60, 'a');
    Bytes const file = savestate::pack(Bytes(savestate::raw_size(0)), 0, {long_text, ""}, 0, 0, {});
    // Byte 79 is the last of the 48-byte digest field at 32. It stays zero, so 47 of the 60
    // characters fit and the reader always finds an end to the text.
    EXPECT_EQ(file[79], 0);
    savestate::Info info;
    ASSERT_TRUE(savestate::read_info(file, info));
    EXPECT_EQ(info.sha1, std::string(47, 'a'));
}

TEST(StateFile, WriteReplacesAnExistingFile) {
    TempDir dir("state_write");
    std::string const path = (dir.path() / "slot1.state").string();
    quarvel::testing::write_file(path, "old contents");
    Bytes const bytes = file_with(0, {kSha1, ""});
    ASSERT_TRUE(savestate::write_file(path, bytes));
    Bytes back;
    ASSERT_TRUE(savestate::read_file(path, back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty());
    // Three bytes over a much longer file: none of the old contents may remain behind them. It
    // also shows that write_file takes any bytes and does not ask for a valid state.
    ASSERT_TRUE(savestate::write_file(path, {1, 2, 3}));
    ASSERT_TRUE(savestate::read_file(path, back));
    EXPECT_EQ(back, (Bytes{1, 2, 3}));
}

TEST(StateFile, ThroughAFileOnDisk) {
    TempDir dir("state_disk");
    std::string const path = (dir.path() / "slot4.state").string();
    Bytes const raw = raw_state(1, 21);
    Bytes const extra = {0x10, 0x20};
    // The whole path of a save in one go: pack, write, read, unpack. The identity has an empty
    // patched digest on both sides, so the loader must apply the same rule as pack and compare the
    // ROM's own digest.
    ASSERT_TRUE(savestate::write_file(path, savestate::pack(raw, 1, {kSha1, ""}, 5, 6, extra)));
    Bytes file;
    ASSERT_TRUE(savestate::read_file(path, file));
    Bytes back;
    Bytes back_extra;
    savestate::Info info;
    std::string error;
    ASSERT_TRUE(savestate::unpack(file, {kSha1, ""}, back, info, &error, &back_extra)) << error;
    EXPECT_EQ(back, raw);
    EXPECT_EQ(back_extra, extra);
    EXPECT_EQ(info.frame, 5u);
    EXPECT_EQ(info.saved_at, 6);
}

TEST(StateFile, AnUnwritableTemporaryFileKeepsTheOldFile) {
    TempDir dir("state_write_blocked");
    // The temporary file cannot be opened: its name would be too long.
    std::string const path =
        quarvel::testing::no_room_for_a_temporary(dir.path(), ".state").string();
    quarvel::testing::write_file(path, "the old save");
    // The bytes go to a temporary file first and reach the slot only by a rename, so a failure at
    // the first step leaves the slot as it was.
    EXPECT_FALSE(savestate::write_file(path, {1, 2, 3}));
    EXPECT_EQ(quarvel::testing::read_file(path), "the old save");
}

// A rename that fails keeps the old save and the newest bytes beside it:
// one temporary, however often the save is tried again.
TEST(StateFile, AFailedRenameKeepsTheOldFile) {
    TempDir dir("state_rename_blocked");
    std::filesystem::path const path = dir.path() / "slot3.state";
    quarvel::testing::write_file(path, "the old save");
    // Stays in force for both writes until it is stopped below. The checks in between do not end
    // the test when they fail, so the stop is reached either way.
    quarvel::testing::fail_renames_onto(path.string());
    EXPECT_FALSE(savestate::write_file(path.string(), {1, 2, 3}));
    EXPECT_FALSE(savestate::write_file(path.string(), {4, 5, 6}));
    quarvel::testing::stop_failing_renames();
    EXPECT_EQ(quarvel::testing::read_file(path), "the old save");
    std::vector<std::filesystem::path> const left = quarvel::testing::temporaries_beside(path);
    // Must stop the test on failure, as the next line indexes the list. That the one file left
    // holds 4, 5, 6 shows that the second try replaced the first try's bytes.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(quarvel::testing::read_file(left[0]), std::string("\x04\x05\x06"));
}

// A folder in the slot's place (or a link to one) is no file to replace: the
// save fails before any temporary is made.
TEST(StateFile, AFolderInTheSlotsPlaceIsNeverWrittenBeside) {
    TempDir dir("state_folder_slot");
    std::filesystem::path const folder = dir.path() / "elsewhere";
    std::filesystem::create_directories(folder / "inside");
    std::filesystem::path const linked = dir.path() / "slot1.state";
    std::filesystem::create_symlink(folder, linked);
    for (std::filesystem::path const& path : {folder, linked}) {
        // Several tries, because a temporary left by each one would pile up beside the slot.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(savestate::write_file(path.string(), {1, 2, 3}));
        EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty()) << path;
    }
    // Looked at again after the loop, since a save through the link could have left its temporary
    // beside the link's target instead.
    EXPECT_TRUE(quarvel::testing::temporaries_beside(folder).empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    // On POSIX a rename onto a link replaces the link itself, so a save that went ahead would have
    // turned it into a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
}

TEST(StateFile, ReadFileCases) {
    TempDir dir("state_read");
    // k * 31 alone repeats every 256 bytes; the k >> 9 term shifts the pattern by one every 512,
    // so byte 0 is 0 and byte 512 is 1. A block that is dropped or read twice therefore shows.
    Bytes big(200'000);
    for (std::size_t k = 0; k < big.size(); ++k)
        big[k] = static_cast<std::uint8_t>(k * 31 + (k >> 9));
    std::string const big_path = (dir.path() / "big").string();
    ASSERT_TRUE(savestate::write_file(big_path, big));
    std::string const empty_path = (dir.path() / "empty").string();
    quarvel::testing::write_file(empty_path, "");

    Bytes out = {5, 5};
    ASSERT_TRUE(savestate::read_file(big_path, out));
    EXPECT_EQ(out, big);
    // The buffer still holds the big file here, so reading an empty one must clear it and still
    // count as success.
    ASSERT_TRUE(savestate::read_file(empty_path, out));
    EXPECT_TRUE(out.empty());

    // Filled again so that both failures below can show that they leave the caller's bytes alone.
    out = {5, 5};
    EXPECT_FALSE(savestate::read_file((dir.path() / "missing").string(), out));
    EXPECT_EQ(out, (Bytes{5, 5}));
    // A folder opens but every read fails: an error, not an empty file.
    EXPECT_FALSE(savestate::read_file(dir.path().string(), out));
    EXPECT_EQ(out, (Bytes{5, 5}));
}

// A file is read only up to the largest state this build can write: a
// file of that size is read, one byte more is refused unread, and anything
// but a regular file is never opened.
TEST(StateFile, ReadFileTakesAtMostTheLargestState) {
    TempDir dir("state_read_bound");
    std::string const path = (dir.path() / "big.state").string();
    // The limit is inclusive: this size is read and one byte more is not. A sparse file gives the
    // length without having to write that much data.
    quarvel::testing::write_sparse_file(path, savestate::kMaxFileBytes);
    Bytes out;
    quarvel::ReadResult why;
    ASSERT_TRUE(savestate::read_file(path, out, &why)) << why.error;
    EXPECT_EQ(out.size(), savestate::kMaxFileBytes);

    quarvel::testing::write_sparse_file(path, savestate::kMaxFileBytes + 1);
    out = {5};
    EXPECT_FALSE(savestate::read_file(path, out, &why));
    EXPECT_EQ(why.status, quarvel::ReadStatus::TooLarge);
    EXPECT_EQ(why.error, path + " is larger than " + quarvel::size_text(savestate::kMaxFileBytes));
    EXPECT_EQ(out, Bytes{5});

    // A state of this build with its frame and the most extra bytes fits.
    auto machine = std::make_unique<quarvel::Machine>();
    // Ties the limit to what save produces: if the state or the extra bytes grow, kMaxFileBytes
    // has to grow too, or a save could be written that read_file then refuses.
    Bytes const extra(savestate::kMaxExtraBytes, 0xA5);
    EXPECT_LE(savestate::save(*machine, extra, 1, savestate::kWithFrame).size(),
              savestate::kMaxFileBytes);

    std::string const fifo = (dir.path() / "fifo.state").string();
    ASSERT_TRUE(quarvel::testing::make_special_file(quarvel::testing::Special::Fifo, fifo, ""));
    // Opening a FIFO for reading normally waits for a writer, and there is none, so the read runs
    // in a child process and not in the test's own. The child returns 0 only if the file was
    // refused as not regular.
    EXPECT_EQ(quarvel::testing::run_in_child([&] {
                  Bytes bytes;
                  quarvel::ReadResult refused;
                  bool const read = savestate::read_file(fifo, bytes, &refused);
                  return !read && refused.status == quarvel::ReadStatus::NotRegular ? 0 : 1;
              }),
              0);
}

// A new version needs this text changed along with the header, round trip, read_info and refusal
// tests, which spell it out too. The refusal rows' older and newer versions must stay different
// from it.
TEST(StateFile, GameVersion) { EXPECT_STREQ(savestate::game_version(), "0.15.26"); }

}  // namespace
