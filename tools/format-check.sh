#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format-14}"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
if [ "${#files[@]}" -eq 0 ]; then exit 0; fi
if ! "$format" --dry-run -Werror "${files[@]}" > /tmp/quarvel-format.$$ 2>&1; then
    grep -E '^[^ ].*: error:' /tmp/quarvel-format.$$ | head -20 >&2 || true
    rm -f /tmp/quarvel-format.$$
    echo "format check: the files above are not formatted; run: $format -i FILE" >&2
    exit 1
fi
rm -f /tmp/quarvel-format.$$
echo "format check: ${#files[@]} files formatted"
