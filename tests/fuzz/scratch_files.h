#pragma once
// Scratch files for the targets whose readers take a path: one folder of the
// process, in memory-backed storage where the system has it so that the
// file system costs little a run, removed when the run ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quarvel::fuzzing {

class Scratch {
public:
    explicit Scratch(std::string const& name) {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
        dir_ = base / ("quarvel_" + name + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_, ec);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;

    // The path of a file in the folder.
    [[nodiscard]] std::string path(std::string const& file) const { return (dir_ / file).string(); }

private:
    std::filesystem::path dir_;
};

inline void write_file(std::string const& path, std::uint8_t const* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
}

inline std::string read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quarvel::fuzzing
