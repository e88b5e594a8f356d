#!/bin/sh
# Stands in for quarvel-translate in the build step's tests:
#   fake_translate.sh MODE TAG --out DIR
# ok: writes every file of a 2 + 1 unit program, each holding TAG; partial:
# writes two of them and fails; missing: succeeds without recomp_tables.cpp;
# check: writes a check report with differences and fails; degraded: writes
# every file and a report of functions handed over, and succeeds.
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
    degraded)
        for n in $names; do echo "$tag" > "$out/$n"; done
        printf '# m68k functions checked against lists: 1 differences\nm68k function 880200: entries lack 880204\n# 2 functions hand over to the interpreter at these addresses:\nhandover 880200 880204\nhandover 880202 880204\n' > "$out/m68k_check.txt"
        printf '# sh2 functions checked against lists: 0 differences\n' > "$out/sh2_check.txt" ;;
esac
exit 0
