#!/usr/bin/env bash
# The build cost of translated code for an image sized like the game: random
# but valid 68000 programs (the translator lockstep test's maker) of about
# 150 KB in all, with 2,257 overlapping region starts, translated into the
# program's 16 units and compiled as the build compiles them. Prints the
# generated line count and the compile time; not a test and not run by CI.
#   bash tools/translate-cost.sh [JOBS] [OPT LEVELS...]
# JOBS (default 3) compile in parallel; the time on 8 cores is estimated from
# the per-unit times (their sum over 8, or the slowest unit if that is longer).
# OPT LEVELS default to 1, 2 and 3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-3}"
shift || true
levels=("$@")
if [ ${#levels[@]} -eq 0 ]; then levels=(1 2 3); fi
build="${QUARVEL_COST_BUILD:-$root/build-cost}"
work="$build/translate-cost"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BENCH=OFF > /dev/null
cmake --build "$build" -j"$jobs" --target quarvel-translate translate_program_maker > /dev/null
rm -rf "$work"
mkdir -p "$work/out"

# 380 programs (about 400 bytes each) with 8 starts each: every program's own
# start is kept, and of the others as many, spread evenly, as make 2,257.
programs=380
"$build/tests/translate_program_maker" $programs "$work/programs.txt" "$work/all_starts.txt" "$work/hooks.txt"
awk -v others=$((programs * 7)) -v want=$((2257 - programs)) '
    NR % 8 == 1 { print; next }
    { seen++; if (kept * others < want * seen) { kept++; print } }
' "$work/all_starts.txt" > "$work/starts.txt"
code_bytes=$(awk '{ n += length($2) / 2 } END { print n }' "$work/programs.txt")
"$build/quarvel-translate" --chunks "$work/programs.txt" --starts "$work/starts.txt" \
    --hooks "$work/hooks.txt" --units 16 --namespace cost --out "$work/out" > /dev/null
functions=$(grep -c '^int m68k_' "$work/out/recomp_m68k.h")
lines=$(cat "$work/out"/*.cpp "$work/out"/*.h | wc -l)
echo "synthetic image: $code_bytes bytes of code, $(wc -l < "$work/starts.txt") starts, $functions functions"
echo "generated: $lines lines in $(ls "$work/out" | wc -l) files"

compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
for level in "${levels[@]}"; do
    rm -f "$work"/*.o "$work"/times.txt
    started=$(date +%s.%N)
    ls "$work/out"/*.cpp | xargs -P "$jobs" -I{} bash -c '
        s=$(date +%s.%N)
        "$0" -std=c++20 -O'"$level"' -Wall -Wextra -ffp-contract=off -I "'"$root"'" \
            -I "'"$build"'/generated" -I "'"$work"'/out" -c "$1" -o "'"$work"'/$(basename "$1").o"
        echo "$(echo "$(date +%s.%N) - $s" | bc) $(basename "$1")" >> "'"$work"'/times.txt"
    ' "$compiler" {}
    wall=$(echo "$(date +%s.%N) - $started" | bc)
    sum=$(awk '{ s += $1 } END { printf "%.1f", s }' "$work/times.txt")
    slowest=$(sort -rn "$work/times.txt" | head -n 1)
    eight=$(awk -v s="$sum" -v m="${slowest%% *}" 'BEGIN { e = s / 8; if (m > e) e = m; printf "%.1f", e }')
    printf -- "-O%s: %.1f s on %s jobs (%s s of compiler time; slowest unit %s); about %s s on 8 cores\n" \
        "$level" "$wall" "$jobs" "$sum" "$slowest" "$eight"
done
