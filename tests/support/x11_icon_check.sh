#!/bin/sh
# Under an X server (run through x11_run.sh): starts the program on an empty
# user folder, so it waits on its setup screen, and checks that its window
# carries a 64 x 64 icon. Usage: x11_icon_check.sh PROGRAM SCRATCH_DIR
set -u
program="$1"
scratch="$2"
if ! command -v xprop >/dev/null 2>&1; then
    echo "[  SKIPPED ] xprop is not installed"
    exit 0
fi
rm -rf "$scratch"
mkdir -p "$scratch"
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
    "$program" --user-dir "$scratch/user" --window-size 640x480 >"$scratch/out.txt" 2>&1 &
pid=$!
title="Tarrows' Quarvel Recompiled"
found=""
tries=0
while [ "$tries" -lt 150 ]; do
    if xprop -name "$title" _NET_WM_ICON 2>/dev/null | grep -q "Icon (64 x 64)"; then
        found=yes
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.2
    tries=$((tries + 1))
done
props=$(xprop -name "$title" _NET_WM_ICON 2>&1 | head -2)
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ -z "$found" ]; then
    echo "the window has no 64 x 64 icon: $props"
    cat "$scratch/out.txt"
    exit 1
fi
echo "the window has a 64 x 64 icon"
