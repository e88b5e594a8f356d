// Any bytes decode or fail with a sentence; the scan's check of the same
// bytes as a file gives the decoder's verdict and sentence; and any loop
// text keeps the loop inside the track.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/music_mods.h"

namespace {

// The input as a file in memory, for the check that reads a path.
struct InputFile {
    int fd = -1;
    std::string path;
};

InputFile const& input_file() {
    static InputFile const file = [] {
        int const fd = memfd_create("wav_fuzz", 0);
        if (fd < 0) std::abort();
        return InputFile{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return file;
}

void write_input(std::uint8_t const* data, std::size_t size) {
    int const fd = input_file().fd;
    if (ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t const n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const bytes(data, data + size);
    quarvel::audio::Track track;
    std::string error;
    bool const ok = quarvel::audio::decode_wav(bytes, quarvel::audio::kOutputRate, track, &error);
    if (ok == !error.empty() && !ok) std::abort();
    write_input(data, size);
    std::string check_error;
    bool const checked = quarvel::audio::check_wav_file(input_file().path, &check_error);
    if (checked != ok || check_error != error) {
        std::fprintf(stderr, "decode: %s\ncheck: %s\n", error.c_str(), check_error.c_str());
        std::abort();
    }
    if (ok) {
        if (track.frames == 0 || track.samples.size() != 2 * track.frames) std::abort();
        if (track.loop && !(track.loop_start < track.loop_end && track.loop_end <= track.frames))
            std::abort();
    } else {
        track.frames = 1000;
        track.samples.assign(2000, 0);
    }
    std::string const text(bytes.begin(), bytes.end());
    if (quarvel::audio::apply_loop_text(text, 44100.0, quarvel::audio::kOutputRate, track)) {
        if (!(track.loop_start < track.loop_end && track.loop_end <= track.frames)) std::abort();
    }
    return 0;
}
