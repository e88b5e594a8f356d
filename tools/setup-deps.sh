#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent and non-interactive; quick when everything is already present.
set -euo pipefail

DEPS_PREFIX="${QUARVEL_DEPS_PREFIX:-/opt/quarvel-deps}"
# shellcheck source=../cmake/deps.env
. "$(dirname "$0")/../cmake/deps.env"
FONT_CACHE="${QUARVEL_FONT_CACHE:-${DEPS_PREFIX}/fonts}"
PRESS_START_PACKAGE="@expo-google-fonts/press-start-2p"

say() { echo "setup-deps: $*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive

DEB_PACKAGES=(
    build-essential g++ clang cmake ninja-build pkg-config dpkg-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    binutils-m68k-linux-gnu binutils-sh-elf binutils-z80
    zlib1g-dev libssl-dev nlohmann-json3-dev libcurl4-openssl-dev
    fonts-inter
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev
    libxfixes-dev libxkbcommon-dev libxtst-dev libasound2-dev libpulse-dev
    libgl-dev libegl-dev libwayland-dev libdecor-0-dev libpipewire-0.3-dev
    libdbus-1-dev libudev-dev libfreetype-dev libharfbuzz-dev
    xvfb xauth openbox
    clang-format-14 libpng-dev libsndfile1-dev
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# npm may come with a Node.js of the machine's own; take Debian's only when none is there.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
    say "installing Debian packages: ${missing[*]}"
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
else
    say "Debian packages already installed"
fi

# The Debian archive's address, taken from the system's own apt setup so that
# no host name is written into the project.
debian_uri() {
    local uri=""
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        uri=$(awk '
            /^Types:/ { types=$0 }
            /^URIs:/ { uris=$2 }
            /^Suites:/ { if ($0 ~ /bookworm( |$)|bookworm-updates/ && uris !~ /security/) { print uris; exit } }
        ' /etc/apt/sources.list.d/*.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    echo "$uri"
}

# Fetches one source package of the release after Debian 12 through a private
# apt configuration, leaving the system's apt setup untouched.
fetch_source() {
    local package="$1" version="$2" workdir="$3"
    local uri
    uri=$(debian_uri)
    if [ -z "$uri" ]; then
        say "cannot find the Debian archive in the system's apt sources"; exit 1
    fi
    local aptdir="$workdir/apt"
    mkdir -p "$aptdir/lists/partial"
    echo "deb-src $uri trixie main" > "$aptdir/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                -o "Dir::State::Lists=$aptdir/lists" -o "APT::Sandbox::User=root")
    apt-get "${opts[@]}" update >/dev/null
    local exact
    exact=$(apt-cache "${opts[@]}" showsrc "$package" 2>/dev/null | awk -v v="$version" '$1=="Version:" && index($2, v"+")==1 { print $2; exit }')
    if [ -z "$exact" ]; then
        say "source package $package $version is no longer in the archive; update the pinned version in tools/setup-deps.sh"
        exit 1
    fi
    (cd "$workdir" && apt-get "${opts[@]}" source --download-only "${package}=${exact}" >/dev/null) || {
        say "source package $package $version is no longer in the archive; update the pinned version in tools/setup-deps.sh"
        exit 1
    }
    (cd "$workdir" && dpkg-source --no-check -x ./*.dsc src >/dev/null)
}

build_cmake_package() {
    local name="$1" package="$2" version="$3" prefix="$4"; shift 4
    if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$name $version" ]; then
        say "$name $version already built in $prefix"
        return
    fi
    say "building $name $version into $prefix (takes a few minutes)"
    local work
    work=$(mktemp -d)
    fetch_source "$package" "$version" "$work"
    as_root rm -rf "$prefix"
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$DEPS_PREFIX/sdl3-$SDL3_VERSION" "$@" >"$work/configure.log" 2>&1 || {
        tail -40 "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
    as_root cmake --install "$work/build" >/dev/null
    echo "$name $version" | as_root tee "$prefix/.stamp" >/dev/null
    rm -rf "$work"
}

build_cmake_package SDL3 libsdl3 "$SDL3_VERSION" "$DEPS_PREFIX/sdl3-$SDL3_VERSION" \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF
build_cmake_package SDL3_ttf libsdl3-ttf "$SDL3_TTF_VERSION" "$DEPS_PREFIX/sdl3_ttf-$SDL3_TTF_VERSION" \
    -DBUILD_SHARED_LIBS=ON -DSDLTTF_VENDORED=OFF -DSDLTTF_SAMPLES=OFF -DSDLTTF_HARFBUZZ=ON -DSDLTTF_PLUTOSVG=OFF

# Fonts: Inter from Debian, Press Start 2P from its npm package.
mkdir -p "$FONT_CACHE"
inter_dir=$(dirname "$(dpkg -L fonts-inter | grep -m1 -E '/Inter-Regular\.otf$')")
for f in Inter-Regular.otf Inter-SemiBold.otf; do
    if [ ! -f "$FONT_CACHE/$f" ]; then cp "$inter_dir/$f" "$FONT_CACHE/$f"; fi
done
if [ ! -f "$FONT_CACHE/PressStart2P-Regular.ttf" ]; then
    say "fetching $PRESS_START_PACKAGE"
    work=$(mktemp -d)
    (cd "$work" && npm pack --silent "$PRESS_START_PACKAGE" >/dev/null && tar xzf ./*.tgz)
    ttf=$(find "$work/package" -name 'PressStart2P_400Regular.ttf' -o -name 'PressStart2P-Regular.ttf' | head -1)
    if [ -z "$ttf" ]; then say "no Press Start 2P TTF found in $PRESS_START_PACKAGE"; exit 1; fi
    lic="$work/package/LICENSE_FONT"
    if [ ! -f "$lic" ]; then say "no font licence (LICENSE_FONT) in $PRESS_START_PACKAGE"; exit 1; fi
    cp "$lic" "$FONT_CACHE/PressStart2P-OFL.txt"
    cp "$ttf" "$FONT_CACHE/PressStart2P-Regular.ttf"
    rm -rf "$work"
else
    say "fonts already cached in $FONT_CACHE"
fi
say "done"
