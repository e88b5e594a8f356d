#!/bin/sh
# Runs a test program with SDL's X11 driver on a private X server under a
# window manager (fullscreen needs one); prints a skip line when xvfb-run or
# the window manager is missing.
set -u
for tool in xvfb-run openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "[  SKIPPED ] $tool is not installed"
        exit 0
    fi
done
exec xvfb-run -a -s "-screen 0 1280x720x24" sh -c '
    ready=$(mktemp -u)
    openbox --startup "touch $ready" >/dev/null 2>&1 &
    wm=$!
    tries=0
    while [ ! -e "$ready" ] && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    rm -f "$ready"
    SDL_VIDEO_DRIVER=x11 "$@"
    status=$?
    kill "$wm" 2>/dev/null
    exit "$status"
' sh "$@"
