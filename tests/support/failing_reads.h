#pragma once
// Reads of one file that fail part way, as a failing disk fails a read in
// the middle of a file. A test binary that links failing_reads.cpp passes
// every read() of the process through it; only the armed file is touched.
#include <string>

namespace quarvel::testing {

// From now on the reads of the file at `path` (opened after this call or
// before) succeed `good_reads` times, then fail with EIO.
void fail_reads_of(std::string const& path, int good_reads);
// Every read succeeds again.
void stop_failing_reads();

}  // namespace quarvel::testing
