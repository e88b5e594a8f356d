// Two processes of the demo image on loopback: a host waiting with held
// inputs that keep changing and a joiner with a scripted run and changing
// holds of its own. The scripted run is unpaced, so only the joiner's run is
// scripted; the test stops the host once the joiner ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The number before `tail` in player `player`'s statistics line, -1 without one.
long statistic(std::string const& log, int player, char const* tail) {
    std::string const head = " frames as player " + std::to_string(player) + ", ";
    std::size_t const at = log.find(head);
    if (at == std::string::npos) return -1;
    std::size_t const end = log.find('\n', at);
    std::string const line = log.substr(at, end == std::string::npos ? end : end - at);
    for (char const* part : {" confirmed, ", " rollbacks (", " frames run again, at most ",
                             " stalls, ", " hashes compared, ping "}) {
        if (!contains(line, part)) return -1;
    }
    std::size_t const found = line.find(tail);
    if (found == std::string::npos) return -1;
    std::size_t const comma = line.rfind(", ", found);
    if (comma == std::string::npos) return -1;
    return std::strtol(line.c_str() + comma + 2, nullptr, 10);
}

// --hold options from frame `first` to `last` whose buttons change every
// `period` frames (held for half of it), so the other side keeps predicting
// them wrong. Holds that are due at once when a joiner takes the host's
// frame all start together and end together; the later ones then take turns.
std::vector<std::string> changing_holds(int first, int last, int period) {
    constexpr char const* kButtons[] = {"right", "left+a", "b", "up+c", "down"};
    std::vector<std::string> args;
    std::size_t k = 0;
    for (int frame = first; frame < last; frame += period, ++k) {
        args.push_back("--hold");
        args.push_back(std::to_string(frame) + ":" + kButtons[k % std::size(kButtons)] + ":" +
                       std::to_string(period / 2));
    }
    return args;
}

// Waits for `text` in the standard error of a started program, up to `limit`.
bool wait_for_log(fs::path const& home, std::string const& text, std::chrono::seconds limit) {
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(home / "stderr.txt", std::ios::binary);
        std::string const log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (contains(log, text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
    // The host's settings are the session's: no input delay, so every change
    // of the joiner's input reaches the host late and is predicted first.
    fs::create_directories(host_home / "user" / "Config");
    quarvel::testing::write_file(host_home / "user" / "Config" / "quarvel.ini",
                                 "[Netplay]\nInputDelay = 0\n");
    // Held from the host's start over some three minutes of its frames,
    // whenever the joiner comes.
    std::vector<std::string> host_args = {rom, "--user-dir", (host_home / "user").string(),
                                          "--netplay-host", std::to_string(port)};
    for (std::string const& arg : changing_holds(1, 12000, 40)) host_args.push_back(arg);
    std::vector<std::string> join_args = {rom,
                                          "--user-dir",
                                          (join_home / "user").string(),
                                          "--netplay-join",
                                          "127.0.0.1:" + std::to_string(port),
                                          "--autotest",
                                          "900"};
    for (std::string const& arg : changing_holds(1, 12000, 26)) join_args.push_back(arg);

    auto const host = quarvel::testing::start_program(host_home, host_args, env);
    ASSERT_GT(host.pid, 0);
    // A joiner that comes before the host's socket says hello for 15 s; it is
    // started once the host says it is hosting.
    bool const hosting =
        wait_for_log(host_home, "hosting on UDP port " + std::to_string(port), kLimit);
    Result const joiner = quarvel::testing::run_program(join_home, join_args, env, kLimit);
    Result const hosted = quarvel::testing::stop_program(host, std::chrono::seconds(60));
    ASSERT_TRUE(hosting) << hosted.err;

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
    EXPECT_GE(statistic(hosted.err, 1, " hashes compared, ping "), 10) << hosted.err;
    EXPECT_GE(statistic(joiner.err, 2, " hashes compared, ping "), 10) << joiner.err;
    // The inputs changed while they were predicted: at least one side rolled back.
    long const host_rollbacks = statistic(hosted.err, 1, " rollbacks (");
    long const join_rollbacks = statistic(joiner.err, 2, " rollbacks (");
    EXPECT_GE(host_rollbacks, 0) << hosted.err;
    EXPECT_GE(join_rollbacks, 0) << joiner.err;
    EXPECT_GT(host_rollbacks + join_rollbacks, 0) << hosted.err << joiner.err;
    EXPECT_FALSE(fs::exists(join_home / "user" / "Netplay"));
}

}  // namespace
