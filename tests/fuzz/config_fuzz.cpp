// Any settings file loads, and what save writes of it is a fixed point: loading
// and saving the written file again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "runtime/config.h"

namespace {

// A scratch folder of this process, removed when the run ends.
struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("quarvel_config_fuzz_" + std::to_string(getpid()));
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::string read_all(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static Scratch const scratch;
    std::string const folder = scratch.dir.string() + "/";
    std::string const input = folder + "input.ini";
    std::string const first = folder + "first.ini";
    std::string const second = folder + "second.ini";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    quarvel::Config config;
    if (!config.load(input)) std::abort();
    if (!config.save(first)) std::abort();
    quarvel::Config again;
    if (!again.load(first)) std::abort();
    if (!again.save(second)) std::abort();
    if (read_all(first) != read_all(second)) std::abort();
    return 0;
}
