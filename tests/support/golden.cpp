/*
 * Compares a rendered frame with a stored picture and its recorded hash, or stores both anew when
 * the update variable is set to 1. The pixels decide first; the hash then shows whether the stored
 * picture itself still matches what was recorded with it. On a mismatch the actual frame, and a
 * difference picture if the sizes agree, go to a scratch folder whose paths are added to the
 * failure message.
 */
#include "tests/support/golden.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/png.h"

namespace quarvel::testing {
namespace {

// The environment variable wins over the system's temporary folder. Creating a folder that already
// exists is no error, so every failure can call this.
std::filesystem::path review_dir() {
    char const* tmp = std::getenv("QUARVEL_TEST_TMP");
    std::filesystem::path dir =
        tmp != nullptr ? tmp : std::filesystem::temp_directory_path().string();
    dir /= "golden";
    std::filesystem::create_directories(dir);
    return dir;
}

// Zero padding gives a fixed 16 digits, so hashes compare as text; the 17th char holds the
// terminator.
std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

}  // namespace

// 64-bit FNV-1a over each pixel's bytes from the top down, so 0xFF102030 feeds FF, 10, 20, 30
// whatever the host's byte order. The dimensions are not hashed: 2x3 and 3x2 frames with the same
// pixels hash alike.
std::uint64_t frame_hash(int width, int height, std::uint32_t const* argb) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t const n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i) {
        for (int s = 24; s >= 0; s -= 8) {
            h ^= (argb[i] >> s) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

::testing::AssertionResult matches_golden(std::string const& golden_dir, std::string const& name,
                                          int width, int height, std::uint32_t const* argb) {
    std::filesystem::path const png = std::filesystem::path(golden_dir) / (name + ".png");
    std::filesystem::path const hash_file = std::filesystem::path(golden_dir) / (name + ".hash");
    std::uint64_t const actual_hash = frame_hash(width, height, argb);
    std::string error;

    char const* update = std::getenv("QUARVEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        // The picture goes first, so if it cannot be written the old hash file stays as it was.
        if (!write_png(png, width, height, argb, &error))
            return ::testing::AssertionFailure() << error;
        std::ofstream(hash_file, std::ios::trunc) << hex(actual_hash) << "\n";
        std::printf("golden %s written: %s\n", name.c_str(), png.string().c_str());
        return ::testing::AssertionSuccess();
    }

    int gw = 0;
    int gh = 0;
    std::vector<std::uint32_t> golden;
    bool const have = read_png(png, gw, gh, golden, &error);
    std::string recorded;
    // A missing hash file leaves this empty, which never equals 16 digits, so the comparison below
    // fails.
    std::ifstream(hash_file) >> recorded;

    std::ostringstream why;
    bool same = have && gw == width && gh == height;
    if (!have) {
        why << "no golden picture (" << error << ")";
    } else if (!same) {
        // Stopping here on a size mismatch matters, as the pixel loop indexes the frame by the
        // golden picture's length.
        why << "golden is " << gw << "x" << gh << ", frame is " << width << "x" << height;
    } else {
        int differing = 0;
        // Only the golden side is forced opaque, so a frame pixel 0x00102030 differs from a golden
        // 0xFF102030.
        for (std::size_t i = 0; i < golden.size(); ++i)
            differing += (golden[i] | 0xFF000000u) != argb[i] ? 1 : 0;
        if (differing != 0) {
            same = false;
            why << differing << " pixels differ from the golden picture";
        } else if (recorded != hex(frame_hash(gw, gh, golden.data()))) {
            same = false;
            why << "golden picture does not match its recorded hash " << recorded;
        }
    }
    if (same) return ::testing::AssertionSuccess();

    std::filesystem::path const dir = review_dir();
    std::filesystem::path const actual_png = dir / (name + ".actual.png");
    (void)write_png(actual_png, width, height, argb,
                    nullptr);  // best effort: the failure is reported anyway
    why << "; actual frame: " << actual_png.string();
    if (have && gw == width && gh == height) {
        std::vector<std::uint32_t> diff(golden.size());
        for (std::size_t i = 0; i < golden.size(); ++i) {
            // Differing pixels turn magenta and the rest drop to a quarter of their brightness.
            // The mask clears bits shifted in from the neighbouring channel: white becomes
            // 0xFF3F3F3F.
            diff[i] = (golden[i] | 0xFF000000u) != argb[i]
                          ? 0xFFFF00FFu
                          : 0xFF000000u | ((argb[i] >> 2) & 0x3F3F3F);
        }
        std::filesystem::path const diff_png = dir / (name + ".diff.png");
        (void)write_png(diff_png, width, height, diff.data(), nullptr);  // best effort, as above
        why << "; differences: " << diff_png.string();
    }
    why << "; rerun with QUARVEL_UPDATE_GOLDEN=1 after review to accept it";
    return ::testing::AssertionFailure() << why.str();
}

}  // namespace quarvel::testing
