#pragma once
// What the calling thread has read so far, as the kernel counts it: tests
// show by it that a reader refused a file without reading it.
#include <cstdint>
#include <fstream>
#include <string>

namespace quarvel::testing {

// The value of one line of the thread's I/O counters; -1 where the kernel
// does not count them.
inline std::int64_t thread_io_counter(std::string const& name) {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    std::int64_t value = 0;
    while (in >> key >> value) {
        if (key == name) return value;
    }
    return -1;
}

// Bytes this thread has taken through read() and its kin.
inline std::int64_t bytes_read_by_this_thread() { return thread_io_counter("rchar:"); }

// The read calls this thread has made.
inline std::int64_t read_calls_by_this_thread() { return thread_io_counter("syscr:"); }

}  // namespace quarvel::testing
