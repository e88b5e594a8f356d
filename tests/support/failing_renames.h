#pragma once
// Renames onto one file that fail, as a rename fails when the folder's rights
// change under a running program. A test binary that links
// failing_renames.cpp passes every rename() of the process through it; only
// renames onto the armed path are touched.
#include <string>

namespace quarvel::testing {

// From now on every rename whose destination is exactly `path` fails with
// `error` (EACCES unless given).
void fail_renames_onto(std::string const& path, int error = 13);
// Every rename succeeds again.
void stop_failing_renames();
// How many renames onto the armed path have failed since it was armed.
[[nodiscard]] int failed_renames();

}  // namespace quarvel::testing
