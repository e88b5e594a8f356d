#!/usr/bin/env bash
# The test command: installs the dependencies, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then the fuzz targets briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash tools/setup-deps.sh
bash tools/format-check.sh

jobs="$(nproc)"
build="${QUARVEL_TEST_BUILD:-$root/build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_WERROR=ON
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

# libFuzzer targets need clang; each runs for a few seconds.
fuzz="${QUARVEL_FUZZ_BUILD:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_FUZZ=ON -DQUARVEL_BENCH=OFF
cmake --build "$fuzz" -j"$jobs" --target quarvel_fuzzers
# Counted into a variable: with pipefail, an early-closing grep would fail the pipe.
fuzz_tests=$(ctest --test-dir "$fuzz" -N -L fuzz | grep -c "Test *#" || true)
if [ "${fuzz_tests:-0}" -gt 0 ]; then
    ctest --test-dir "$fuzz" --output-on-failure -L fuzz -j"$jobs"
fi
