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
# Line tables are all the sanitizers' stack traces need; full debug info made
# this build about 16 GB on disk, enough to fill a small machine.
debug_flags="-O2 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$debug_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$debug_flags" \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_WERROR=ON
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The program built once with the demo image translated into it (Release, the
# program alone): its scripted run must show the same pictures translated as
# on the interpreters, and its log must say that static recompilation runs.
started=$SECONDS
rom_build="${QUARVEL_ROM_BUILD:-$root/build-rom-ci}"
demo="$build/demo/quarvel_demo.32x"
cmake -S . -B "$rom_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_WERROR=ON \
    -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=OFF -DQUARVEL_ROM="$demo"
cmake --build "$rom_build" -j"$jobs" --target quarvel
hashes() {
    grep -o 'autotest: picture hash [0-9a-f]*' "$1" || true
}
for mode in translated interpreted; do
    flags=()
    if [ "$mode" = interpreted ]; then flags=(--interp); fi
    rm -rf "$rom_build/autotest-$mode"
    mkdir -p "$rom_build/autotest-$mode"
    SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$rom_build/quarvel" \
        --user-dir "$rom_build/autotest-$mode/" "${flags[@]}" --autotest 600 "$demo" \
        > "$rom_build/autotest-$mode.log" 2>&1
done
if ! grep -q 'execution: static recompilation' "$rom_build/autotest-translated.log"; then
    echo "test.sh: the translated demo's log does not name static recompilation; see $rom_build/autotest-translated.log" >&2
    exit 1
fi
translated_hashes="$(hashes "$rom_build/autotest-translated.log")"
if [ -z "$translated_hashes" ] || [ "$translated_hashes" != "$(hashes "$rom_build/autotest-interpreted.log")" ]; then
    echo "test.sh: the translated demo's pictures differ from the interpreted ones; see $rom_build/autotest-*.log" >&2
    exit 1
fi
echo "test.sh: translated demo: same pictures as interpreted ($translated_hashes), $((SECONDS - started)) s"

# libFuzzer targets need clang; each runs for a few seconds.
fuzz="${QUARVEL_FUZZ_BUILD:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$debug_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$debug_flags" \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_FUZZ=ON -DQUARVEL_BENCH=OFF
cmake --build "$fuzz" -j"$jobs" --target quarvel_fuzzers
# Counted into a variable: with pipefail, an early-closing grep would fail the pipe.
fuzz_tests=$(ctest --test-dir "$fuzz" -N -L fuzz | grep -c "Test *#" || true)
if [ "${fuzz_tests:-0}" -gt 0 ]; then
    ctest --test-dir "$fuzz" --output-on-failure -L fuzz -j"$jobs"
fi
