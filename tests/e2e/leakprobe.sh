#!/bin/sh
# leakprobe.sh PROBE SOURCE SUPPRESSIONS: runs the probe under LeakSanitizer
# with the suppressions and checks that exactly its own lost surface is
# reported, at the line marked LOST, and nothing SDL_SetVideoMode made.
probe=$1 source=$2 supp=$3
line=$(grep -n 'LOST' "$source" | cut -d: -f1)
err=$(SDL_VIDEODRIVER=dummy ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
      LSAN_OPTIONS=suppressions=$supp:print_suppressions=0 "$probe" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "$err"; exit 1; }
[ "$status" -ne 0 ] || fail "no leak reported"
[ "$(printf '%s\n' "$err" | grep -c '^Direct leak')" -eq 1 ] || fail "not exactly one direct leak"
case $err in *"leakprobe.cpp:$line"*) ;; *) fail "the lost surface is not the leak reported" ;; esac
case $err in *SDL_SetVideoMode*) fail "SDL's display surface reported" ;; esac
echo "the probe's own leak is reported, SDL's are not"
