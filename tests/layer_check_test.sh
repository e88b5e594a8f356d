#!/usr/bin/env bash
# The layer check on copies of the tree: the tree as it is passes; an include
# from a lower layer up into a higher one, a source file in no layer and an
# SDL header in the core each make it fail and name the file.
# Usage: layer_check_test.sh SOURCE_ROOT SCRATCH_DIR
set -euo pipefail
root="$1"
scratch="$2/layer_check_test"
check="$root/tools/layer-check.sh"
failures=0

fresh_copy() {
    rm -rf "$scratch"
    mkdir -p "$scratch"
    local dir
    for dir in runtime translated frontend tools; do
        [ -d "$root/$dir" ] && cp -R "$root/$dir" "$scratch/$dir"
    done
}

# expect NAME STATUS TEXT: runs the check on the copy; the exit status must
# be STATUS and the output must hold TEXT.
expect() {
    local name="$1" want="$2" text="$3" got=0 out
    out="$(bash "$check" "$scratch" 2>&1)" || got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $name: status $got (wanted $want), output:" >&2
        echo "$out" >&2
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

fresh_copy
expect "the tree as it is" 0 "includes nothing from a layer above"

fresh_copy
echo '#include "runtime/patches.h"' >>"$scratch/runtime/vdp_render.cpp"
expect "the renderer including the patches" 1 \
    "runtime/vdp_render.cpp (machine) includes runtime/patches.h (features), a layer above"

fresh_copy
echo '#include "runtime/config.h"' >>"$scratch/runtime/system.h"
expect "the machine including the settings" 1 \
    "runtime/system.h (machine) includes runtime/config.h (settings), a layer above"

fresh_copy
echo '#include "frontend/app.h"' >>"$scratch/runtime/tether.cpp"
expect "a feature including the shell" 1 "runtime/tether.cpp (features) includes frontend/app.h (shell)"

fresh_copy
echo '#include "runtime/system.h"' >>"$scratch/runtime/sh2.h"
expect "a core including the machine" 1 "runtime/sh2.h (cores) includes runtime/system.h (machine)"

fresh_copy
echo '#include "runtime/log.h"' >"$scratch/runtime/stray.cpp"
expect "a file in no layer" 1 "runtime/stray.cpp stands in no layer"

fresh_copy
echo '#include <SDL3/SDL.h>' >>"$scratch/runtime/lobby.cpp"
expect "SDL in the core" 1 "runtime/lobby.cpp"

fresh_copy
echo '#include "runtime/system.h"' >>"$scratch/frontend/ui.cpp"
echo '#include "runtime/tile_view.h"' >>"$scratch/runtime/patches.cpp"
expect "includes downward and sideways" 0 "includes nothing from a layer above"

rm -rf "$scratch"
if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed" >&2
    exit 1
fi
