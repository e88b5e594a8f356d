/*
 * Finds the shared vectors and feeds their lines to a test. The environment is read afresh at each
 * call, and an empty QUARVEL_TESTDATA counts as unset. Listing a folder goes through testdata_dir,
 * while the mismatch check compares the variable's folder with the compiled-in one directly.
 */
#include "tests/support/testdata.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <zlib.h>

#include "runtime/build_config.h"

namespace quarvel::testing {

std::string testdata_dir() {
    if (char const* env = std::getenv("QUARVEL_TESTDATA"); env != nullptr && env[0] != '\0')
        return env;
    return std::string(build::kSharedDir) + "/testdata";
}

std::string compiled_testdata_mismatch(std::string const& compiled, std::string_view subdir) {
    char const* env = std::getenv("QUARVEL_TESTDATA");
    if (env == nullptr || env[0] == '\0') return {};
    std::filesystem::path const named = std::filesystem::path(env) / subdir;
    std::error_code ec;
    // Both paths are resolved first, so that a link or a ".." in one spelling does not count as
    // other data; a path that cannot be resolved is reported as a mismatch.
    std::filesystem::path const a = std::filesystem::weakly_canonical(named, ec);
    std::error_code ec2;
    std::filesystem::path const b = std::filesystem::weakly_canonical(compiled, ec2);
    if (!ec && !ec2 && a == b) return {};
    return "QUARVEL_TESTDATA names " + named.string() +
           ", but this test's vectors were compiled in " + "from " + compiled +
           " when the build was configured, so it would test other data; " +
           "reconfigure with -DQUARVEL_SHARED_DIR set to the folder holding testdata/ to test " +
           "those vectors";
}

std::vector<std::string> testdata_files(std::string_view subdir, std::string_view suffix) {
    std::vector<std::string> files;
    std::filesystem::path const dir = std::filesystem::path(testdata_dir()) / subdir;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string const name = entry.path().string();
        // The length test comes first because the subtraction would wrap for a name shorter than
        // the suffix.
        if (entry.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool read_gz_lines(std::string const& path, std::function<bool(std::string_view)> const& line,
                   std::string* error) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // zlib takes a new buffer size only before the first read.
    gzbuffer(file, 1 << 20);
    std::string current;
    char chunk[1 << 16];
    bool ok = true;
    for (;;) {
        int const n = gzread(file, chunk, sizeof chunk);
        if (n < 0) {
            int code = 0;
            // The text of gzerror belongs to the open file, so it is copied before gzclose.
            if (error) *error = "cannot read " + path + ": " + gzerror(file, &code);
            ok = false;
            break;
        }
        if (n == 0) break;
        // `current` outlives the chunk, so a line split between two reads arrives whole: "ab"
        // ending one chunk and "c\n" opening the next give "abc".
        for (int i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                // Empty lines are skipped. The view passed to `line` points into `current`, which
                // is reused, so the callback must copy what it keeps.
                if (!current.empty() && !line(current)) {
                    if (error) *error = "stopped at a line of " + path;
                    gzclose(file);
                    return false;
                }
                current.clear();
            } else {
                current.push_back(chunk[i]);
            }
        }
    }
    // A last line without a newline is still held here and needs its own call.
    if (ok && !current.empty() && !line(current)) {
        if (error) *error = "stopped at a line of " + path;
        ok = false;
    }
    gzclose(file);
    return ok;
}

}  // namespace quarvel::testing
