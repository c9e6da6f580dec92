#!/usr/bin/env bash
# End-to-end runs of the installed program started with some of its
# standard streams closed, as a launcher may start it: descriptor 0, 1 or 2
# alone, and all three. Each run goes from the first start through "Exit
# and save" to the result page and must show the same page as a run with
# every stream open, then end with status 0 when A is pressed. (With
# standard error closed, SDL's connection to the X server used to take
# descriptor 2 and receive the failed save's line: the program hung.)
#
#   streams.sh SAVE INSTALLED EXPECTED GOLDEN
#     SAVE   good: the save works; failed: a folder stands where the stored
#            file belongs, so it fails
#   (the other three as for e2e.sh)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
save=$1
source "$here/e2e.sh" "closed_streams_$save" "$2" "$3" "$4"

case "$save" in
  good | failed) ;;
  *) echo "unknown save: $save" >&2; exit 2 ;;
esac

# start_closed FD...: starts the program as start_program does, with the
# given descriptors closed (none: every stream open).
start_closed() {
  step="start with descriptors ${*:-none} closed"
  local fd closes=""
  for fd in "$@"; do closes+="exec $fd>&-; "; done
  ( cd "$run" && eval "$closes" && SDL_VIDEODRIVER=x11 exec env "${scale_env[@]}" ./trel-reconfig ) \
    >"$work/out" 2>"$work/err" </dev/null &
  ppid=$!
  window=$(timeout 30 xdotool search --sync --class trel-reconfig 2>/dev/null | head -n1) ||
    fail "the program's window did not appear ($step)"
  settle
}

# One run from the first start to the result page; sets result to the
# result page's picture.
run_to_result() {
  rm -rf "$files/zarizezoz.bin" "$files/menu.key" "$files/trel.key"
  [ "$save" = good ] || mkdir "$files/zarizezoz.bin"
  start_closed "$@"                      # the missing-file page
  press a                                # the menu
  press Down                             # "Exit and save" (no USB joysticks)
  press Return                           # "Update settings and exit?", Yes
  press a -- 2                           # saving, then the result
  result=$last
  press_to_exit a
  wait_for_screen "$blank" "the empty screen after the run with ${*:-none} closed"
  if [ "$save" = good ]; then
    same_file "$files/zarizezoz.bin" "$golden/default_zarizezoz.bin" "zarizezoz.bin ($step)"
    same_file "$files/menu.key" "$golden/default_menu.key" "menu.key ($step)"
    same_file "$files/trel.key" "$golden/default_trel.key" "trel.key ($step)"
  else
    [ -d "$files/zarizezoz.bin" ] && [ ! -e "$files/menu.key" ] && [ ! -e "$files/trel.key" ] ||
      fail "the failed save changed the files ($step)"
  fi
}

cp -a "$installed" "$run"
start_x
blank=$last

run_to_result
expected_page=$result
if [ "$save" = good ]; then
  [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
else
  grep -q "^write error to zarizezoz_files/zarizezoz.bin in writeconfig" "$work/err" ||
    fail "no write error line with every stream open: $(cat "$work/err")"
fi
for closed in 0 1 2 "0 1 2"; do
  # shellcheck disable=SC2086 # one word per descriptor
  run_to_result $closed
  [ "$result" = "$expected_page" ] ||
    fail "with descriptors $closed closed the result page is not the one shown with every stream open"
done
echo "ok: closed_streams_$save"
