#!/usr/bin/env bash
# Builds the program (Release, in build/) and runs it.
#   tools/run.sh                 the demo image, in a user folder of its own
#                                under build/, so the real one is not touched
#   tools/run.sh PATH [ARGS...]  the ROM at PATH, with the normal user folder
#   tools/run.sh --OPTION ...    the demo image, with the options given
# Every argument but PATH goes to the program as it is, for example
#   SDL_VIDEO_DRIVER=offscreen tools/run.sh --autotest 300 --autotest-shot /tmp/demo.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

if [ ! -f "$root/frontend/sdl_main.cpp" ]; then
    echo "run.sh: the program's entry point frontend/sdl_main.cpp is missing, so there is no quarvel executable to build" >&2
    exit 1
fi

generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DQUARVEL_SANITIZE=OFF -DQUARVEL_WERROR=OFF -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=OFF
if ! grep -q '/CMakeFiles/quarvel\.dir$' "$build/CMakeFiles/TargetDirectories.txt" 2>/dev/null; then
    echo "run.sh: the build in $build has no quarvel executable target (SDL3 and SDL3_ttf missing? run tools/setup-deps.sh)" >&2
    exit 1
fi
cmake --build "$build" --target quarvel -j3

program="$build/quarvel"
if [ ! -x "$program" ]; then
    echo "run.sh: $program was not built" >&2
    exit 1
fi

if [ $# -eq 0 ] || [[ "$1" == --* ]]; then
    demo="$build/demo/quarvel_demo.32x"
    if [ ! -f "$demo" ]; then
        echo "run.sh: the demo image $demo is missing; the configure step makes it" >&2
        exit 1
    fi
    user="$build/demo-user/"
    mkdir -p "$user"
    exec "$program" --user-dir "$user" "$@" "$demo"
fi

rom="$1"
shift
exec "$program" "$@" "$rom"
