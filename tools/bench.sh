#!/usr/bin/env bash
# Builds Release and runs every benchmark under bench/. Never run by CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${QUARVEL_BENCH_BUILD:-$root/build-bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target quarvel_benchmarks
for b in "$build"/bench/*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
