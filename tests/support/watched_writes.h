#pragma once
// Writes into chosen files, watched while they happen: the permission bits
// each file has as its bytes go in and, to play a disk that is full, the
// bytes sent to another descriptor instead (a stand-in full device, whose
// every write fails for want of space). A test binary that links
// watched_writes.cpp passes every write() of the process through it; only
// files whose path begins with the armed prefix are touched.
#include <string>
#include <vector>

namespace quarvel::testing {

struct WatchedWrite {
    std::string path;
    unsigned mode = 0;  // the file's permission bits as the write began
};

// From now on writes into files whose path begins with `prefix` (its folder,
// which must exist, is taken with its links resolved) are noted; with
// `divert_to` set they go to that descriptor instead of the file.
void watch_writes_into(std::string const& prefix, int divert_to = -1);
// Writes go where they are sent again; what was noted stays readable.
void stop_watching_writes();
[[nodiscard]] std::vector<WatchedWrite> watched_writes();

}  // namespace quarvel::testing
