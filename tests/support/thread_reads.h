#pragma once
// What the calling thread has read so far, as the kernel counts it: tests
// show by it that a reader refused a file without reading it.
#include <cstdint>
#include <fstream>
#include <string>

namespace quarvel::testing {

// Bytes this thread has taken through read() and its kin; -1 where the
// kernel does not count them.
inline std::int64_t bytes_read_by_this_thread() {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    std::int64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

}  // namespace quarvel::testing
