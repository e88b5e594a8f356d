// quarvel-coverage: runs a ROM image headless on the interpreters for a number
// of frames with scripted pad input, records every entry point at which a
// processor was dispatched, and writes the coverage file that quarvel-translate
// reads with --coverage and --sh2-coverage.
//
// quarvel-coverage IMAGE FRAMES OUT [--input FILE]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/system.h"
#include "tools/translate/pad_script.h"

namespace {

// More frames than any coverage run needs: about 46 hours of play.
constexpr unsigned long long kMaxFrames = 10'000'000;

int usage() {
    std::fprintf(
        stderr,
        "usage: quarvel-coverage IMAGE FRAMES OUT [--input FILE]\n"
        "Runs IMAGE for FRAMES frames on the interpreters and writes the entry points\n"
        "reached to OUT. The input script gives player 1's buttons by frame, one step a\n"
        "line, \"FRAME BUTTONS\": from frame FRAME (0 is the first after reset) on, the\n"
        "pad holds BUTTONS, \"none\" or names joined by '+' (up, down, left, right, a, b,\n"
        "c, start, x, y, z, mode), until the next line's frame; frames rise from line to\n"
        "line and '#' starts a comment. Without --input the built-in script is:\n%.*s",
        static_cast<int>(quarvel::pad_script::default_text().size()),
        quarvel::pad_script::default_text().data());
    return 2;
}

[[nodiscard]] bool read_text(std::string const& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read the input script " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return usage();
    std::string const image_path = argv[1];
    std::string const frames_text = argv[2];
    std::string const out_path = argv[3];
    std::string input_path;
    if (argc == 6) {
        if (std::string(argv[4]) != "--input") return usage();
        input_path = argv[5];
    }
    char* end = nullptr;
    unsigned long long const frames = std::strtoull(frames_text.c_str(), &end, 10);
    if (frames_text.empty() || frames_text[0] < '0' || frames_text[0] > '9' || *end != '\0' ||
        frames == 0 || frames > kMaxFrames) {
        std::fprintf(stderr,
                     "quarvel-coverage: FRAMES must be a whole number from 1 to %llu, not \"%s\"\n",
                     kMaxFrames, frames_text.c_str());
        return 2;
    }

    std::string error;
    quarvel::pad_script::Script script = quarvel::pad_script::default_script();
    if (!input_path.empty()) {
        std::string text;
        if (!read_text(input_path, text, &error) ||
            !quarvel::pad_script::parse(text, input_path, script, &error)) {
            std::fprintf(stderr, "quarvel-coverage: %s\n", error.c_str());
            return 1;
        }
    }

    // The program's own ROM checks do not apply: any image that loads runs.
    quarvel::log_set_level(quarvel::LogLevel::Error);
    quarvel::Rom rom;
    if (!rom.load(image_path, &error)) {
        std::fprintf(stderr, "quarvel-coverage: cannot load the image %s: %s\n", image_path.c_str(),
                     error.c_str());
        return 1;
    }
    quarvel::Machine machine;
    machine.load_rom(std::move(rom));
    machine.reset();
    quarvel::CoverageRecorder recorder;
    recorder.attach(machine);
    for (unsigned long long frame = 0; frame < frames; ++frame) {
        machine.pads[0] = quarvel::pad_script::pad_at(script, frame);
        (void)machine.run_frame();  // the frame's cycle count is not needed here
    }

    // Written beside OUT and renamed, so that a failed write leaves no partial file.
    std::string const part = out_path + ".part";
    std::error_code ec;
    if (!recorder.save(part)) {
        std::fprintf(stderr, "quarvel-coverage: cannot write the coverage file %s\n",
                     out_path.c_str());
        return 1;
    }
    std::filesystem::rename(part, out_path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        std::fprintf(stderr, "quarvel-coverage: cannot write the coverage file %s\n",
                     out_path.c_str());
        return 1;
    }
    std::printf("quarvel-coverage: %zu entry points in %llu frames\n", recorder.entries.size(),
                frames);
    return 0;
}
