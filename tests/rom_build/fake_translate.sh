#!/bin/sh
# Stands in for quarvel-translate in the build step's tests:
#   fake_translate.sh MODE TAG --out DIR
# ok: writes every file of a 2 + 1 unit program, each holding TAG; partial:
# writes two of them and fails; missing: succeeds without recomp_tables.cpp;
# check: writes a check report with differences and fails.
mode="$1"
tag="$2"
out="$4"
names="recomp_m68k.h recomp_sh2.h recomp_tables.cpp recomp_m68k_000.cpp recomp_m68k_001.cpp recomp_sh2_000.cpp"
case "$mode" in
    ok)
        for n in $names; do echo "$tag" > "$out/$n"; done ;;
    partial)
        echo "$tag" > "$out/recomp_m68k.h"
        echo "$tag" > "$out/recomp_m68k_000.cpp"
        echo "fake: stopped halfway" >&2
        exit 1 ;;
    missing)
        for n in $names; do
            if [ "$n" != recomp_tables.cpp ]; then echo "$tag" > "$out/$n"; fi
        done ;;
    check)
        for n in $names; do echo "$tag" > "$out/$n"; done
        printf '# m68k functions checked against lists: 2 differences\nm68k functions: 3, the list says 2257\nm68k entries: 9, the list says 13397\n' > "$out/m68k_check.txt"
        exit 1 ;;
esac
exit 0
