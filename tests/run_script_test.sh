#!/usr/bin/env bash
# tools/run.sh as a user runs it, with its build folders in BUILD_ROOT (kept
# between runs, so that a second run only rebuilds what changed) and its
# images and user folders in a scratch folder:
# - an image that is not the supported one is refused with a sentence saying
#   how to support it, exit status 1, and no translated build folder;
# - a copy of the demo image with one byte changed, made supported through
#   QUARVEL_SUPPORTED_SHA1 and named after the options, whose translated build
#   fails: the image runs on the interpreters, with the sentence saying so.
#   run_script_test.sh SOURCE DEMO_IMAGE BUILD_ROOT SCRATCH
set -uo pipefail
source_dir="$1"
demo="$2"
build_root="$3"
scratch="$4"
failures=0
fail() {
    echo "run_script_test: $*" >&2
    failures=$((failures + 1))
}
# expect_text FILE TEXT: the file holds the text.
expect_text() {
    if ! grep -qF -- "$2" "$1"; then fail "$1 lacks \"$2\""; fi
}

rm -rf "$scratch"
mkdir -p "$scratch/home" "$build_root"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy QUARVEL_BUILD_ROOT="$build_root"
export QUARVEL_JOBS="${QUARVEL_JOBS:-2}"
unset QUARVEL_SUPPORTED_SHA1

# The demo image with one byte of its header's overseas name changed (its
# lowest bit flipped).
copy="$scratch/changed demo.32x"
cp "$demo" "$copy"
byte="$(od -An -tu1 -j $((0x150)) -N1 "$demo" | tr -d ' ')"
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$copy" bs=1 seek=$((0x150)) conv=notrunc status=none
digest="$(sha1sum "$copy" | cut -c1-40)"
if [ "$digest" = "$(sha1sum "$demo" | cut -c1-40)" ]; then fail "the copy did not change"; fi

# What run.sh writes from here on is newer than this mark. A build-run/ in
# the checkout from the user's own runs is theirs and is not judged.
started="$scratch/started"
touch "$started"
sleep 1

# Unsupported: refused before anything is built for it.
bash "$source_dir/tools/run.sh" --autotest 5 "$copy" > "$scratch/unsupported.log" 2>&1
status=$?
if [ "$status" != 1 ]; then fail "the unsupported image ended with status $status, not 1"; fi
expect_text "$scratch/unsupported.log" "has SHA-1 $digest, but this build supports only the image with SHA-1"
expect_text "$scratch/unsupported.log" "the program refuses any other"
expect_text "$scratch/unsupported.log" "QUARVEL_SUPPORTED_SHA1=$digest bash tools/run.sh"
if [ -e "$build_root/build-rom-${digest:0:12}" ]; then
    fail "the unsupported image left $build_root/build-rom-${digest:0:12}"
fi

# Supported through the environment, with options before the path. The
# translated build is made to fail at once (a file stands where its folder
# goes), as a build that cannot be made fails: run.sh says so, leaves nothing
# of it behind and runs the image on the interpreters from build-run/.
translated="$build_root/build-rom-${digest:0:12}"
rm -rf "$translated"
echo "not a folder" > "$translated"
QUARVEL_SUPPORTED_SHA1="$digest" bash "$source_dir/tools/run.sh" --autotest 30 "$copy" \
    > "$scratch/supported.log" 2>&1
status=$?
if [ "$status" != 0 ]; then fail "the supported image ended with status $status, not 0"; fi
expect_text "$scratch/supported.log" "is the supported image; translating its code into"
expect_text "$scratch/supported.log" "the translated build of $copy failed (its messages are above), so it runs on the interpreters without translated code"
expect_text "$scratch/supported.log" "execution: reference interpreters (no translated code in this build)"
expect_text "$scratch/supported.log" "autotest: picture hash"
if [ -e "$translated" ]; then fail "the failed translated build left $translated"; fi
# The installed copy is the changed image, in the normal user folder.
if ! find "$scratch/home" -name quarvel.32x | grep -q .; then
    fail "the image was not installed in the user folder"
fi

# Both runs built in QUARVEL_BUILD_ROOT and wrote nothing into the checkout's
# build-run/.
if [ ! -f "$build_root/build-run/CMakeCache.txt" ]; then
    fail "run.sh did not build in QUARVEL_BUILD_ROOT ($build_root/build-run)"
fi
if [ "$build_root" != "$source_dir" ] && [ -e "$source_dir/build-run" ] &&
    [ -n "$(find "$source_dir/build-run" -newer "$started" -print -quit)" ]; then
    fail "run.sh built in the checkout, not in QUARVEL_BUILD_ROOT"
fi

if [ "$failures" != 0 ]; then
    echo "run_script_test: $failures failures; the runs' output is in $scratch/*.log" >&2
    exit 1
fi
echo "run_script_test: passed"
