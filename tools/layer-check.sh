#!/usr/bin/env bash
# Checks the layers of the source tree. The list of layers (bottom to top)
# and the files each holds is tools/layers.txt; a file may include files of
# its own layer and of the layers below, never one above. Fails on such an
# include, on a source file that stands in no layer, and on a file of
# runtime/ or translated/ that includes an SDL header or a front-end header:
# the platform-independent core never needs the front end.
# Usage: layer-check.sh [SOURCE_ROOT [LAYER_LIST]]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
layers="${2:-$root/tools/layers.txt}"
[ -f "$layers" ] || { echo "layer check: no layer list at $layers" >&2; exit 1; }

found=0
for dir in runtime translated; do
    [ -d "$root/$dir" ] || continue
    while IFS= read -r hit; do
        echo "layer check: ${hit#"$root"/} reaches outside the core" >&2
        found=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL[^>"]*|frontend/[^>"]*)[>"]' \
        "$root/$dir" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        --include='*.inc' || true)
done

dirs=()
for dir in runtime translated frontend tools; do
    [ -d "$root/$dir" ] && dirs+=("$dir")
done
source_files=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc')

# Every source file as an "F file" line, then each include of a project file
# as "I file included", after the layer list; awk does the rest.
set +e
{
    (cd "$root" && find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
        -o -name '*.cc' -o -name '*.inc' \) | sed 's/^/F /')
    (cd "$root" && grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' \
        "${source_files[@]}" "${dirs[@]}" |
        sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/I \1 \2/')
} | awk -v list="$layers" '
    function component(path) { sub(/\.[A-Za-z]+$/, "", path); return path }
    function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
    function layer_of(path,    c) {
        c = component(path)
        if (c in layer) return layer[c]
        if ((folder(path) "/*") in layer) return layer[folder(path) "/*"]
        return -1
    }
    BEGIN {
        n = -1
        while ((getline line < list) > 0) {
            sub(/#.*/, "", line)
            gsub(/^[ \t]+|[ \t]+$/, "", line)
            if (line == "") continue
            if (line ~ /^\[.*\]$/) { n += 1; name[n] = substr(line, 2, length(line) - 2); continue }
            if (n < 0) { print "layer check: " line " stands before the first layer" > "/dev/stderr"; bad = 1; continue }
            layer[line] = n
        }
        if (n < 0) { print "layer check: the layer list names no layer" > "/dev/stderr"; exit 1 }
    }
    $1 == "F" {
        if (layer_of($2) < 0) {
            print "layer check: " $2 " stands in no layer of " list > "/dev/stderr"
            bad = 1
        }
        next
    }
    $1 == "I" {
        from = layer_of($2)
        to = layer_of($3)
        if (from >= 0 && to > from) {
            print "layer check: " $2 " (" name[from] ") includes " $3 " (" name[to] "), a layer above" > "/dev/stderr"
            bad = 1
        }
    }
    END { exit bad ? 1 : 0 }
'
status=$?
set -e
[ "$status" -eq 0 ] || found=1
if [ "$found" -ne 0 ]; then
    echo "layer check: failed; the layers are listed in ${layers#"$root"/}" >&2
    exit 1
fi
echo "layer check: every file stands in its layer and includes nothing from a layer above"
