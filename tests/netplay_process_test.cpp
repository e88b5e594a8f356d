// Two processes of the demo image on loopback: a host waiting with a held
// input and a joiner with a scripted run. The scripted run is unpaced, so
// only the joiner is scripted; the test stops the host once the joiner ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/udp_socket.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;

constexpr auto kLimit = std::chrono::seconds(240);

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// The hashes-compared count of player `player`'s statistics line, -1 without one.
long hashes_compared(std::string const& log, int player) {
    std::string const head = " frames as player " + std::to_string(player) + ", ";
    std::size_t const at = log.find(head);
    if (at == std::string::npos) return -1;
    std::size_t const end = log.find('\n', at);
    std::string const line = log.substr(at, end == std::string::npos ? end : end - at);
    for (char const* part : {" confirmed, ", " rollbacks (", " frames run again, at most ",
                             " stalls, ", " hashes compared, ping "}) {
        if (!contains(line, part)) return -1;
    }
    std::size_t const tail = line.find(" hashes compared, ping ");
    std::size_t const comma = line.rfind(", ", tail);
    return std::strtol(line.c_str() + comma + 2, nullptr, 10);
}

TEST(NetplayProcess, HostAndJoinerPlayTheDemoWithoutADesync) {
    if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    std::string const rom = env_or_empty("QUARVEL_DEMO_ROM");
    if (rom.empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    quarvel::testing::TempDir dir("netplay_process");
    fs::path const host_home = dir.path() / "host";
    fs::path const join_home = dir.path() / "join";
    fs::create_directories(host_home);
    fs::create_directories(join_home);
    std::uint16_t port = 0;
    {
        quarvel::net::UdpSocket probe;
        ASSERT_TRUE(probe.open(0));
        port = probe.local_port();
    }
    // The headless defaults of the process helper: no window system, no GL driver.
    std::vector<std::string> const env = {};
    auto const host = quarvel::testing::start_program(
        host_home,
        {rom, "--user-dir", (host_home / "user").string(), "--netplay-host", std::to_string(port),
         "--hold", "1:RIGHT:100000"},
        env);
    ASSERT_GT(host.pid, 0);
    // The host opens its socket at start-up; a joiner that comes first says
    // hello for 15 s, so a short head start is enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Result const joiner = quarvel::testing::run_program(
        join_home,
        {rom, "--user-dir", (join_home / "user").string(), "--netplay-join",
         "127.0.0.1:" + std::to_string(port), "--autotest", "900"},
        env, kLimit);
    Result const hosted = quarvel::testing::stop_program(host, std::chrono::seconds(60));

    EXPECT_FALSE(joiner.timed_out);
    EXPECT_EQ(joiner.status, 0) << joiner.err;
    EXPECT_FALSE(hosted.timed_out);
    EXPECT_TRUE(contains(hosted.err, "hosting on UDP port " + std::to_string(port))) << hosted.err;
    EXPECT_TRUE(contains(hosted.err, "transferring -> running")) << hosted.err;
    EXPECT_TRUE(contains(joiner.err, "joining 127.0.0.1:" + std::to_string(port))) << joiner.err;
    EXPECT_TRUE(contains(joiner.err, "session over: you left")) << joiner.err;
    EXPECT_TRUE(contains(hosted.err, "session over: the other player left")) << hosted.err;
    EXPECT_FALSE(contains(hosted.err, "DESYNC")) << hosted.err;
    EXPECT_FALSE(contains(joiner.err, "DESYNC")) << joiner.err;
    EXPECT_GE(hashes_compared(hosted.err, 1), 10) << hosted.err;
    EXPECT_GE(hashes_compared(joiner.err, 2), 10) << joiner.err;
    EXPECT_FALSE(fs::exists(join_home / "user" / "Netplay"));
}

}  // namespace
