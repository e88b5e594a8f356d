#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it.
#   tools/run.sh                 the demo image, in a user folder of its own
#                                under build/, so the real one is not touched
#   tools/run.sh PATH [ARGS...]  the ROM at PATH, with the normal user folder
#   tools/run.sh --OPTION ...    the demo image, with the options given
# A ROM with the supported digest runs translated: its code is translated into
# a build folder of its own, build-rom-<digest>/, made once (with all cores)
# and reused by the next run. Any other image runs on the interpreters.
# Every argument but PATH goes to the program as it is, for example
#   SDL_VIDEO_DRIVER=offscreen tools/run.sh --autotest 300 --autotest-shot /tmp/demo.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

if [ ! -f "$root/frontend/sdl_main.cpp" ]; then
    echo "run.sh: the program's entry point frontend/sdl_main.cpp is missing, so there is no quarvel executable to build" >&2
    exit 1
fi

# configure FOLDER [CMAKE OPTIONS...]: a Release build of the program alone.
configure() {
    local folder="$1"
    shift
    local generator=()
    if [ ! -f "$folder/CMakeCache.txt" ]; then
        generator=(-G Ninja)
    fi
    cmake -S "$root" -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DQUARVEL_SANITIZE=OFF -DQUARVEL_WERROR=OFF -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=OFF "$@"
    if ! grep -q '/CMakeFiles/quarvel\.dir$' "$folder/CMakeFiles/TargetDirectories.txt" 2>/dev/null; then
        echo "run.sh: the build in $folder has no quarvel executable target (SDL3 and SDL3_ttf missing? run tools/setup-deps.sh)" >&2
        exit 1
    fi
}

# build FOLDER JOBS: builds the program and checks that it is there.
build_program() {
    cmake --build "$1" --target quarvel -j"$2"
    if [ ! -x "$1/quarvel" ]; then
        echo "run.sh: $1/quarvel was not built" >&2
        exit 1
    fi
}

if [ $# -eq 0 ] || [[ "$1" == --* ]]; then
    configure "$build"
    build_program "$build" 3
    demo="$build/demo/quarvel_demo.32x"
    if [ ! -f "$demo" ]; then
        echo "run.sh: the demo image $demo is missing; the configure step makes it" >&2
        exit 1
    fi
    user="$build/demo-user/"
    mkdir -p "$user"
    exec "$build/quarvel" --user-dir "$user" "$@" "$demo"
fi

rom="$1"
shift
if [ ! -f "$rom" ] || [ ! -r "$rom" ]; then
    echo "run.sh: cannot read the ROM image $rom" >&2
    exit 1
fi
rom="$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")"
digest="$(sha1sum "$rom" | cut -c1-40)"
translated="$root/build-rom-${digest:0:12}"

# A translated build made before for this image starts at once.
if [ -f "$translated/CMakeCache.txt" ] &&
    [ "$(cat "$translated/supported_sha1.txt" 2>/dev/null)" = "$digest" ]; then
    if ! grep -qxF "QUARVEL_ROM:FILEPATH=$rom" "$translated/CMakeCache.txt"; then
        configure "$translated" -DQUARVEL_ROM="$rom"
    fi
    build_program "$translated" "$(nproc)"
    exec "$translated/quarvel" "$@" "$rom"
fi

configure "$build"
supported="$(cat "$build/supported_sha1.txt")"
if [ "$digest" = "$supported" ]; then
    echo "run.sh: $rom is the supported image; translating its code into $translated (once)"
    configure "$translated" -DQUARVEL_ROM="$rom"
    build_program "$translated" "$(nproc)"
    exec "$translated/quarvel" "$@" "$rom"
fi
echo "run.sh: $rom has SHA-1 $digest, not the supported image's $supported, so it runs on the interpreters without translated code"
build_program "$build" 3
exec "$build/quarvel" "$@" "$rom"
