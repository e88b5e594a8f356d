#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build for a while each and prints a table of
# runs, executions a second, coverage, corpus size and findings. Not part of
# CI: for longer local runs and for measuring the harnesses.
#
#   tools/fuzz.sh [-b BUILD] [-t SECONDS] [-j JOBS] [-o OUT] [-x BINDIR] [--fresh]
#                 [--no-seeds] [TARGET...]
#
# BUILD is a fuzz build (default build-fuzz; see tools/test.sh for how it is
# configured). Each target runs as ctest would run it, with the same options
# and committed seeds, but for SECONDS (default 60), JOBS at a time (default
# 1; one at a time gives comparable rates on a shared machine). What a run
# finds goes to OUT/corpus/TARGET (kept between runs unless --fresh) and
# OUT/artifacts/TARGET; its output to OUT/TARGET.log. -x takes the target
# programs from BINDIR instead of the build (an older build's copies, for
# before-and-after tables); --no-seeds starts from the empty corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build-fuzz"
seconds=60
jobs=1
out=""
bindir=""
fresh=0
seeds=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build="$2"; shift 2 ;;
        -t) seconds="$2"; shift 2 ;;
        -j) jobs="$2"; shift 2 ;;
        -o) out="$2"; shift 2 ;;
        -x) bindir="$2"; shift 2 ;;
        --fresh) fresh=1; shift ;;
        --no-seeds) seeds=0; shift ;;
        -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
case "$seconds$jobs" in
    *[!0-9]*) echo "fuzz.sh: -t and -j take whole numbers" >&2; exit 2 ;;
esac
[ -n "$out" ] || out="$build/fuzz-runs"
mkdir -p "$out"

# The targets' command lines, one a line: NAME, then the arguments, separated
# by tabs, as ctest has them.
commands="$(ctest --test-dir "$build" --show-only=json-v1 -L fuzz | python3 -c '
import json, sys
for test in json.load(sys.stdin).get("tests", []):
    # A target not built yet has no command; it cannot be run.
    if "command" in test:
        print("\t".join([test["name"]] + test["command"]))
')"
if [ -z "$commands" ]; then
    echo "fuzz.sh: $build has no fuzz targets (configure it with -DQUARVEL_FUZZ=ON)" >&2
    exit 1
fi
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(printf '%s\n' "$commands" | cut -f1)
fi

run_one() {
    local name="$1" line
    line="$(printf '%s\n' "$commands" | awk -F'\t' -v n="$name" '$1 == n')"
    if [ -z "$line" ]; then
        echo "fuzz.sh: no fuzz target $name" >&2
        return 1
    fi
    local -a fields args
    IFS=$'\t' read -r -a fields <<< "$line"
    local program="${fields[1]}"
    [ -z "$bindir" ] || program="$bindir/$(basename "$program")"
    local corpus="$out/corpus/$name" artifacts="$out/artifacts/$name/"
    [ "$fresh" -eq 0 ] || rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    # The build's corpus folder is replaced by this run's; the seeds stay
    # unless they are not wanted.
    local arg
    for arg in "${fields[@]:2}"; do
        case "$arg" in
            -max_total_time=*) args+=("-max_total_time=$seconds") ;;
            -*) args+=("$arg") ;;
            */fuzz-corpus/*) args+=("$corpus") ;;
            *) [ "$seeds" -eq 0 ] || args+=("$arg") ;;
        esac
    done
    set +e
    "$program" "${args[@]}" -artifact_prefix="$artifacts" -print_final_stats=1 \
        > "$out/$name.log" 2>&1
    echo $? > "$out/$name.status"
    set -e
}

running=0
for name in "${targets[@]}"; do
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

printf '%-22s %10s %8s %7s %8s %6s %s\n' target runs exec/s cov ft corpus findings
for name in "${targets[@]}"; do
    log="$out/$name.log"
    [ -f "$log" ] || continue
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    last="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
    cov="$(printf '%s' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')"
    ft="$(printf '%s' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')"
    corp="$(printf '%s' "$last" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')"
    found="$(find "$out/artifacts/$name" -type f | wc -l)"
    status="$(cat "$out/$name.status" 2>/dev/null || echo '?')"
    note="$found"
    [ "$status" = 0 ] || note="$found (exit $status; see $log)"
    printf '%-22s %10s %8s %7s %8s %6s %s\n' "$name" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
        "${ft:-?}" "${corp:-?}" "$note"
done
