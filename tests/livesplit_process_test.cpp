// The program running the demo image, read from outside as an external
// speedrun timer reads it: the published block found by its signature in the
// process's writable memory, and the work RAM it points at.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/livesplit.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::livesplit::Block;
using quarvel::testing::env_or_empty;

struct Region {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// The readable and writable mappings, in the kernel's order.
std::vector<Region> writable_regions(int pid) {
    std::vector<Region> regions;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        auto const dash = range.find('-');
        if (dash == std::string::npos) continue;
        Region r;
        r.from = std::stoull(range.substr(0, dash), nullptr, 16);
        r.to = std::stoull(range.substr(dash + 1), nullptr, 16);
        regions.push_back(r);
    }
    return regions;
}

// Reads `size` bytes at `address` of the process; the count read, or -1 with errno.
long read_remote(int pid, std::uint64_t address, void* out, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return static_cast<long>(process_vm_readv(pid, &local, 1, &remote, 1, 0));
}

struct Found {
    std::uint64_t address = 0;
    Block block{};
};

// The first block on an 8-byte boundary whose signature, version and size
// match. Mappings beyond 256 MiB (the sanitizers' shadow) are passed over.
std::optional<Found> find_block(int pid, int& refused) {
    constexpr char kSignature[] = "QUARVEL_LIVESPLIT";
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> buffer(kChunk + sizeof(Block));
    for (Region const& region : writable_regions(pid)) {
        if (region.to - region.from > (std::uint64_t{256} << 20)) continue;
        for (std::uint64_t at = region.from; at < region.to; at += kChunk) {
            std::size_t const want =
                static_cast<std::size_t>(std::min<std::uint64_t>(region.to - at, buffer.size()));
            long const got = read_remote(pid, at, buffer.data(), want);
            if (got < 0) {
                if (errno == EPERM || errno == EACCES) refused = errno;
                break;
            }
            for (std::size_t i = 0; i + sizeof(Block) <= static_cast<std::size_t>(got); i += 8) {
                if (std::memcmp(buffer.data() + i, kSignature, sizeof kSignature) != 0) continue;
                Found f;
                f.address = at + i;
                std::memcpy(&f.block, buffer.data() + i, sizeof(Block));
                if (f.block.version == 1 && f.block.size == 72) return f;
            }
        }
    }
    return std::nullopt;
}

TEST(LiveSplitProcessTest, AnOutsideReaderFindsTheBlockAndTheWorkRam) {
    if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    std::string const image = env_or_empty("QUARVEL_DEMO_ROM");
    if (image.empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    quarvel::testing::TempDir dir{"livesplit_process"};
    fs::path const user = dir.path() / "user";
    fs::create_directories(user / "Config");
    quarvel::testing::Started const started = quarvel::testing::start_program(
        dir.path(), {image, "--user-dir", user.string(), "--autotest", "100000"});
    int const pid = started.pid;
    ASSERT_GT(pid, 0);
    struct Stop {
        quarvel::testing::Started const& started;
        ~Stop() { (void)quarvel::testing::stop_program(started, std::chrono::seconds(30)); }
    } const stop{started};

    // The frame count grows once the program runs its frames; start-up under
    // the sanitizers takes a while.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int refused = 0;
    std::optional<Found> first;
    while (std::chrono::steady_clock::now() < deadline) {
        first = find_block(pid, refused);
        if (refused != 0)
            GTEST_SKIP() << "the kernel refuses to read the child's memory ("
                         << std::strerror(refused) << ")";
        if (first && first->block.frame > 0 && first->block.work_ram != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(first.has_value()) << "no block with version 1 and size 72";
    ASSERT_NE(first->block.work_ram, 0u) << "the block names no work RAM";
    ASSERT_GT(first->block.frame, 0u) << "the program ran no frame";
    EXPECT_EQ(first->address % 8, 0u);

    // A second read of the same address sees later frames.
    Block second{};
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(read_remote(pid, first->address, &second, sizeof second),
                  static_cast<long>(sizeof second));
        if (second.frame > first->block.frame) break;
    }
    EXPECT_GT(second.frame, first->block.frame);
    EXPECT_EQ(std::memcmp(second.signature, "QUARVEL_LIVESPLIT", 18), 0);

    // The whole 64 KiB of work RAM stands behind the address.
    std::vector<std::uint8_t> ram(0x10000);
    EXPECT_EQ(read_remote(pid, second.work_ram, ram.data(), ram.size()),
              static_cast<long>(ram.size()));
}

}  // namespace
