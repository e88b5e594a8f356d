#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora again: tests/fuzz/corpus/TARGET, which
# the fuzz runs of ctest and tools/fuzz.sh start from. The seeds come from the
# program's own writers (fuzz_seed_maker in a fuzz build).
#
#   tools/fuzz-seeds.sh [-b BUILD] [--hold]
#
# --hold puts the reproducers of faults whose mends are not yet in into
# tests/fuzz/held/TARGET instead, where no CI run reads them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
hold=0
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build="$2"; shift 2 ;;
        --hold) hold=1; shift ;;
        *) echo "usage: tools/fuzz-seeds.sh [-b BUILD] [--hold]" >&2; exit 2 ;;
    esac
done
nice -n 5 cmake --build "$build" -j3 --target fuzz_seed_maker
rm -rf "$root/tests/fuzz/corpus" "$root/tests/fuzz/held"
if [ "$hold" -eq 1 ]; then
    "$build/tests/fuzz_seed_maker" "$root/tools/translate/lists" "$root/tests/fuzz/corpus" \
        "$root/tests/fuzz/held"
else
    "$build/tests/fuzz_seed_maker" "$root/tools/translate/lists" "$root/tests/fuzz/corpus"
fi
du -sh "$root/tests/fuzz/corpus"/* | sort -h | tail -5
