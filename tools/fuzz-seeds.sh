#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora again: tests/fuzz/corpus/TARGET, which
# the fuzz runs of ctest and tools/fuzz.sh start from. The seeds come from the
# program's own writers (fuzz_seed_maker in a fuzz build).
#
#   tools/fuzz-seeds.sh [-b BUILD]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build="$2"; shift 2 ;;
        *) echo "usage: tools/fuzz-seeds.sh [-b BUILD]" >&2; exit 2 ;;
    esac
done
nice -n 5 cmake --build "$build" -j3 --target fuzz_seed_maker
rm -rf "$root/tests/fuzz/corpus"
"$build/tests/fuzz_seed_maker" "$root/tools/translate/lists" "$root/tests/fuzz/corpus"
du -sh "$root/tests/fuzz/corpus"/* | sort -h | tail -5
