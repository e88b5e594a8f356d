#!/usr/bin/env bash
# Builds the program (Release, in a build folder of its own, build-run/) and
# runs it.
#   tools/run.sh                 the demo image, in a user folder of its own
#                                under build-run/, so the real one is not touched
#   tools/run.sh [OPTIONS...] PATH [OPTIONS...]
#                                the ROM at PATH, with the normal user folder
#   tools/run.sh --OPTION ...    the demo image, with the options given
# PATH is the first argument that is neither an option nor an option's value,
# as the program itself reads it. The supported image (QUARVEL_SUPPORTED_SHA1,
# or the demo image's digest when that is empty) runs translated: its code is
# translated into a build folder of its own, build-rom-<digest>/, made once and
# reused by the next run; if that build fails, the image runs on the
# interpreters. The program refuses any other image.
# Every argument but PATH goes to the program as it is, for example
#   SDL_VIDEO_DRIVER=offscreen tools/run.sh --autotest 300 --autotest-shot /tmp/demo.png
# Environment: QUARVEL_JOBS, the build's job count (default: all cores);
# QUARVEL_BUILD_ROOT, the folder the build folders go in (default: the checkout).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${QUARVEL_BUILD_ROOT:-$root}"
build="$build_root/build-run"
jobs="${QUARVEL_JOBS:-$(nproc)}"
supported_wanted="${QUARVEL_SUPPORTED_SHA1:-}"

if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: QUARVEL_JOBS must be a whole number of build jobs, not \"$jobs\"" >&2
    exit 1
fi
if [ ! -f "$root/frontend/sdl_main.cpp" ]; then
    echo "run.sh: the program's entry point frontend/sdl_main.cpp is missing, so there is no quarvel executable to build" >&2
    exit 1
fi
mkdir -p "$build_root"

# configure FOLDER [CMAKE OPTIONS...]: a Release build of the program alone,
# for the supported digest the environment gives. False when it fails.
configure() {
    local folder="$1"
    shift
    local generator=()
    if [ ! -f "$folder/CMakeCache.txt" ]; then
        generator=(-G Ninja)
    fi
    cmake -S "$root" -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DQUARVEL_SANITIZE=OFF -DQUARVEL_WERROR=OFF -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=OFF \
        -DQUARVEL_SUPPORTED_SHA1="$supported_wanted" "$@" || return 1
    if ! grep -q '/CMakeFiles/quarvel\.dir$' "$folder/CMakeFiles/TargetDirectories.txt" 2>/dev/null; then
        echo "run.sh: the build in $folder has no quarvel executable target (SDL3 and SDL3_ttf missing? run tools/setup-deps.sh)" >&2
        return 1
    fi
}

# build_program FOLDER: builds the program and checks that it is there.
build_program() {
    cmake --build "$1" --target quarvel -j"$jobs" || return 1
    if [ ! -x "$1/quarvel" ]; then
        echo "run.sh: $1/quarvel was not built" >&2
        return 1
    fi
}

# The program's options that take a value, from its own list, so that a value
# is never taken for the ROM path.
mapfile -t valued < <(sed -n '/kWithValue{/,/};/p' "$root/frontend/command_line.cpp" |
    grep -o '"--[a-z0-9-]*"' | tr -d '"')
takes_value() {
    local option
    for option in "${valued[@]}"; do
        if [ "$option" = "$1" ]; then return 0; fi
    done
    return 1
}
rom=""
args=()
skip_value=0
for a in "$@"; do
    if [ "$skip_value" = 1 ]; then
        args+=("$a")
        skip_value=0
    elif [[ "$a" == -* ]]; then
        args+=("$a")
        if takes_value "$a"; then skip_value=1; fi
    elif [ -z "$rom" ]; then
        rom="$a"
    else
        args+=("$a")
    fi
done

if [ -z "$rom" ]; then
    configure "$build" || exit 1
    build_program "$build" || exit 1
    demo="$build/demo/quarvel_demo.32x"
    if [ ! -f "$demo" ]; then
        echo "run.sh: the demo image $demo is missing; the configure step makes it" >&2
        exit 1
    fi
    user="$build/demo-user/"
    mkdir -p "$user"
    exec "$build/quarvel" --user-dir "$user" "${args[@]}" "$demo"
fi

if [ ! -f "$rom" ] || [ ! -r "$rom" ]; then
    echo "run.sh: cannot read the ROM image $rom" >&2
    exit 1
fi
rom="$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")"
digest="$(sha1sum "$rom" | cut -c1-40)"
translated="$build_root/build-rom-${digest:0:12}"

# A translated build made before for this image starts at once.
if [ -f "$translated/CMakeCache.txt" ] &&
    [ "$(cat "$translated/supported_sha1.txt" 2>/dev/null)" = "$digest" ] &&
    grep -qxF "QUARVEL_ROM:FILEPATH=$rom" "$translated/CMakeCache.txt" &&
    build_program "$translated"; then
    exec "$translated/quarvel" "${args[@]}" "$rom"
fi

configure "$build" || exit 1
supported="$(cat "$build/supported_sha1.txt")"
if [ "$digest" != "$supported" ]; then
    echo "run.sh: $rom has SHA-1 $digest, but this build supports only the image with SHA-1 $supported, and the program refuses any other." >&2
    echo "run.sh: to run this image, make it the supported one: QUARVEL_SUPPORTED_SHA1=$digest bash tools/run.sh $(printf '%q' "$rom") (its code is then translated from the game's lists; where they do not fit it, that code runs on the interpreters)" >&2
    exit 1
fi

# The translated build, with the same supported digest as build-run/: made
# once and reused. A build that fails leaves no folder it made behind, and the
# image runs on the interpreters instead.
made_here=0
if [ ! -d "$translated" ]; then
    made_here=1
    echo "run.sh: $rom is the supported image; translating its code into $translated (once)"
fi
if configure "$translated" -DQUARVEL_ROM="$rom" && build_program "$translated"; then
    exec "$translated/quarvel" "${args[@]}" "$rom"
fi
if [ "$made_here" = 1 ]; then
    rm -rf "$translated"
fi
echo "run.sh: the translated build of $rom failed (its messages are above), so it runs on the interpreters without translated code" >&2
build_program "$build" || exit 1
exec "$build/quarvel" "${args[@]}" "$rom"
