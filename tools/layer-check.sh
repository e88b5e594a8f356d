#!/usr/bin/env bash
# Fails when a file of the platform-independent core (runtime/, translated/)
# includes an SDL header or a front-end header: the front end depends on the
# core, never the reverse. Usage: layer-check.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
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
if [ "$found" -ne 0 ]; then
    echo "layer check: runtime/ and translated/ must not include SDL or frontend/ headers" >&2
    exit 1
fi
echo "layer check: runtime/ and translated/ include no SDL or front-end header"
