#pragma once
// A watch on the temporaries that writes make in one folder, taken at the
// moments another program could open one or read from it: as each is made,
// and as each piece of data goes into it. A test binary that links
// watched_temporaries.cpp passes every open(), openat(), fopen(), write() and
// fwrite() of the process through it; only files in the armed folder whose
// names hold the temporary mark are looked at.
#include <string>
#include <vector>

namespace quarvel::testing {

// One look at a temporary.
struct TemporaryLook {
    bool made = false;  // taken as it was made, else as data went into it
    unsigned mode = 0;  // its permission bits at that moment
    std::string path;
};

// From now on the temporaries made and written in `folder` are looked at.
void watch_temporaries_in(std::string const& folder);
// The looks taken since the watch began; the watch ends.
[[nodiscard]] std::vector<TemporaryLook> stop_watching_temporaries();

}  // namespace quarvel::testing
