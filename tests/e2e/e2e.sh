#!/usr/bin/env bash
# End-to-end runs of the installed configurator under a real X server,
# driven with real key presses through the desktop key map, from first start
# to the saved files. Every step waits on what the screen shows: after a key,
# until the screen has changed and then held still, never a fixed sleep.
#
#   e2e.sh SCENARIO INSTALLED EXPECTED GOLDEN
#     SCENARIO   runs the function scenario_SCENARIO below; each such function
#                is the test e2e.SCENARIO (CMakeLists.txt reads their names
#                from this file), so a scenario is added in one place
#     INSTALLED  a folder made by `cmake --install` (program + zarizezoz_files)
#     EXPECTED   the files a scenario must leave (tests/e2e/expected)
#     GOLDEN     the files a save of the built-in bindings gives
#                (tests/bindings/golden)
# A scenario that cannot run here exits 77 (ctest reports it skipped).
# Every other early end says where and why: a failed check through fail, a
# command that fails unchecked through the ERR trap below, a signal through
# its trap, and any other exit through cleanup.
set -Eeuo pipefail

scenario=$1
installed=$2
expected=$3
golden=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/zz-e2e-XXXXXX")
run=$work/run          # this run's own copy of the installed program
files=$run/zarizezoz_files
xpid="" ppid="" mounted="" step="" screenfile="" last=""
toppid=$BASHPID
# The test's name (pads.sh gives its own): the last screen of a failed run
# is kept as $ZZ_SCREENS/NAME.last-screen.png.
testname=e2e.$scenario
# Made by the first report of a failure (also from a command substitution).
reported=$work/reported

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ ! -e "$reported" ]; then
    echo "FAIL ($scenario): the script ended with status $status (step: ${step:-none})" >&2
  fi
  [ -n "$ppid" ] && kill -9 "$ppid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# where LINE: the caller's caller's script and LINE, and the functions that
# led there ("pads.sh:40 in start_with_pads desktop_to_usb ...").
where() {
  local file=${BASH_SOURCE[2]:-$0}
  echo "${file##*/}:$1${FUNCNAME[2]:+ in ${FUNCNAME[*]:2}}"
}

# keep_screen: keeps what the X server shows as a picture beside CTest's
# log (ZZ_SCREENS, ZZ_SCREENSHOT: tests/e2e/CMakeLists.txt; by hand, the
# current folder and the X server's own file) and says where.
keep_screen() {
  [ -n "$screenfile" ] && [ -s "$screenfile" ] || return 0
  local dir=${ZZ_SCREENS:-$PWD} picture
  mkdir -p "$dir" 2>/dev/null || true
  if [ -n "${ZZ_SCREENSHOT:-}" ]; then
    picture=$dir/$testname.last-screen.png
    "$ZZ_SCREENSHOT" "$screenfile" "$picture" || { echo "  (the last screen could not be kept)"; return 0; }
  else
    picture=$dir/$testname.last-screen.xwd
    cp "$screenfile" "$picture" || { echo "  (the last screen could not be kept)"; return 0; }
  fi
  echo "  the screen at the end (checksum $(shot); the last picture the steps saw: ${last:-none})"
  echo "  is kept in $picture"
}

# report HEADLINE: the first report of the scenario's failure, with whether
# the program still runs (or how it ended), its last screen and its stderr.
report() {
  : >"$reported"
  echo "FAIL ($scenario): $1" >&2
  if [ -n "$ppid" ]; then
    if program_running; then
      echo "  the program is still running" >&2
    else
      local status=0
      wait "$ppid" 2>/dev/null || status=$?
      ppid=""
      echo "  the program has ended, with status $status" >&2
    fi
  fi
  keep_screen >&2
  if [ -s "$work/err" ]; then echo "--- program's stderr:" >&2; cat "$work/err" >&2; fi
}

# fail MESSAGE: ends the scenario, naming the step and the line that failed.
fail() {
  report "$* (step: ${step:-none}; $(where "${BASH_LINENO[0]}"))"
  exit 1
}

# A command that fails where nothing checks it ends the scenario (set -e):
# name it, with its status and place. Inside a command substitution or a
# pipeline (another process) the failure is left to the command that uses
# it, which fails in turn.
on_error() {
  local status=$1 line=$2 command=$3
  [ "$BASHPID" = "$toppid" ] || return "$status"
  [ ! -e "$reported" ] || exit "$status"
  report "the command '$command' failed with status $status (step: ${step:-none}; $(where "$line"))"
  exit "$status"
}
trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR

# A signal would end the scenario without a word. SIGPIPE is caught (the
# programs started get it back as it was), so that a write of the script's
# own to a reader that has gone fails, and is reported, instead.
on_signal() {
  report "stopped by SIG$1 (step: ${step:-none})"
  exit $(( 128 + $2 ))
}
trap 'on_signal TERM 15' TERM
trap 'on_signal INT 2' INT
trap 'on_signal HUP 1' HUP
trap : PIPE

now_ms() { date +%s%3N; }

# ---- The X server and the screen ---------------------------------------

# start_x [SCREEN]: the X server with one screen, by default the page's size
# (320x240x16). No pointer is drawn: the console has none, and a pointer some
# SDL builds move while their window is open would leave the screen changed.
start_x() {
  mkdir -p "$work/fb"
  Xvfb -displayfd 3 -screen 0 "${1:-320x240x16}" -fbdir "$work/fb" -br -noreset -nolisten tcp -nocursor \
    3>"$work/display" 2>"$work/xvfb.log" &
  xpid=$!
  local deadline=$(( $(now_ms) + 30000 ))
  until [ -s "$work/display" ]; do
    kill -0 "$xpid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    [ "$(now_ms)" -lt "$deadline" ] || fail "Xvfb did not start in time"
    sleep 0.02
  done
  export DISPLAY=":$(head -n1 "$work/display")"
  screenfile=$work/fb/Xvfb_screen0
  last=$(shot)
}

shot() { md5sum <"$screenfile" | cut -c1-32; }

# waiting WHAT: one look of a wait for WHAT that began at $started and gives
# up at $deadline (the caller's). The scenario ends as soon as the program
# has ended, or when the time is up, saying what the wait had seen.
waiting() {
  if [ -n "$ppid" ] && ! program_running; then
    fail "the program ended while the step waited for $1"
  fi
  [ "$(now_ms)" -lt "$deadline" ] ||
    fail "waited $(( ($(now_ms) - started) / 1000 )) s in vain for $1"
}

# steadyshot WHAT: sets steady to the screen's picture. The frame buffer
# file is read while the X server may be writing into it, and a torn read
# is no picture the program showed: a picture counts once two reads 20 ms
# apart agree.
steadyshot() {
  local b
  steady=$(shot)
  while sleep 0.02; b=$(shot); [ "$steady" != "$b" ]; do
    steady=$b
    waiting "$1, the screen to hold still for 20 ms"
  done
}

# Waits until the screen has changed FRAMES times since the last step and
# then held still for HOLD milliseconds. Each step counts the frames it
# shows, so the hold only has to see the program on from its last frame to
# its wait (some pages drop queued input right after they are shown).
#
# Three or more pictures are one of the wizard's animations (the
# confirmation and the next item, or the completion page), whose pictures
# follow each other within a second. A loaded machine can miss one of them
# between two looks, and then the count would wait for a picture that has
# already gone. So once a picture of the animation has shown, the screen
# holding still for 2.5 s ends the count.
#
# A wait that fails says how many of the pictures it had seen, keeps the
# last screen, and says whether the program still runs; it ends as soon as
# the program has.
settle() {
  local frames=${1:-1} hold=${2:-100} cur since steady started deadline
  started=$(now_ms) deadline=$(( started + 60000 ))
  local gap=0 seen=0 still
  [ "$frames" -lt 3 ] || gap=2500
  while [ "$seen" -lt "$frames" ]; do
    still=$(now_ms)
    while cur=$(shot); [ "$cur" = "$last" ]; do
      waiting "new picture $(( seen + 1 )) of $frames"
      [ "$gap" -eq 0 ] || [ "$seen" -eq 0 ] || [ $(( $(now_ms) - still )) -lt "$gap" ] || break 2
      sleep 0.02
    done
    steadyshot "new picture $(( seen + 1 )) of $frames"
    [ "$steady" != "$last" ] || continue
    last=$steady seen=$(( seen + 1 ))
  done
  since=$(now_ms)
  while [ $(( $(now_ms) - since )) -lt "$hold" ]; do
    sleep 0.02
    cur=$(shot)
    if [ "$cur" != "$last" ]; then last=$cur since=$(now_ms); fi
    waiting "the screen to hold still for $hold ms after $seen of $frames new pictures"
  done
}

# ---- The program ---------------------------------------------------------

# The window at the page's own size unless a scenario says otherwise
# (arguments of env: settings, or -u NAME to leave one out).
scale_env=(ZARIZEZOZ_SCALE=1)

# start_program [ARGUMENT...]: the program has no command line, so arguments
# must change nothing. The X server starts first if no scenario has.
start_program() {
  [ -n "$xpid" ] || start_x
  step="start"
  ( cd "$run" && SDL_VIDEODRIVER=x11 exec env "${scale_env[@]}" ./trel-reconfig "$@" ) \
    >"$work/out" 2>"$work/err" &
  ppid=$!
  program_shown
}

program_running() { kill -0 "$ppid" 2>/dev/null; }

# Waits for the program's window and its first picture. SDL2 (under
# sdl12-compat, drawing through OpenGL) replaces the window it made first
# by another as it shows its first picture; keys sent to the first one fail.
# So the window is looked up again once the picture has shown.
program_shown() {
  find_window
  settle
  find_window
}

# Sets window to the program's window, once it has appeared. (Every reader
# in a pipeline here reads to the end: one that stops early, such as
# head -n1 or grep -q, may kill the writer with SIGPIPE, and pipefail makes
# that the pipeline's failure.)
find_window() {
  local started deadline
  started=$(now_ms) deadline=$(( started + 30000 ))
  until window=$(xdotool search --class trel-reconfig 2>/dev/null | sed -n 1p) && [ -n "$window" ]; do
    waiting "the program's window"
    sleep 0.05
  done
}

# press KEY... [-- FRAMES]: sends the keys to the window and waits until
# the screen has shown FRAMES new pictures (default 1) and held still.
press() {
  local frames=1 keys=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then frames=$2; shift 2; else keys+=("$1"); shift; fi
  done
  step="${keys[*]}"
  xdotool key --window "$window" "${keys[@]}" 2>"$work/xdotool.err" ||
    fail "could not send $step to window $window: $(cat "$work/xdotool.err")"
  settle "$frames"
}

# The last key ends the program: waits for it and checks its status.
press_to_exit() {
  step="$* (exit)"
  # The program may close its window between the key's press and release,
  # which makes xdotool report an error: only the program's end counts.
  xdotool key --window "$window" "$@" 2>/dev/null || true
  wait_for_exit
  # The release may then never have reached the X server, which would hold
  # the key down for the next program: SDL2 (sdl12-compat) reports keys
  # held as its window gets the focus, as a press.
  xdotool keyup "$@" 2>/dev/null || true
}

# Waits for the program to end by itself and checks that its status is 0.
wait_for_exit() {
  local deadline=$(( $(now_ms) + 30000 ))
  while program_running; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "the program did not end within 30 s"
    sleep 0.02
  done
  local status=0
  wait "$ppid" || status=$?
  ppid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# Sets x, y, w, h to the program's window's place and size.
window_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>"$work/xdotool.err") ||
    fail "could not read the geometry of window $window: $(cat "$work/xdotool.err")"
  eval "$geometry"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
}

upscaled() { "${ZZ_UPSCALED:?the frame buffer comparer (ZZ_UPSCALED) is not set}" "$@"; }

# Ends the program as a quit request does and checks its status.
stop_program() {
  kill -TERM "$ppid"
  local status=0
  wait "$ppid" || status=$?
  ppid=""
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

# Waits until the screen shows the picture with checksum $1 again.
wait_for_screen() {
  local started deadline
  started=$(now_ms) deadline=$(( started + 30000 ))
  until [ "$(shot)" = "$1" ]; do
    waiting "${2:-the picture $1}"
    sleep 0.02
  done
  last=$1
}

# ---- The files -----------------------------------------------------------

# Writes the stored mapping file for 72 whole numbers (three records of 24
# fields, in a text file) as little-endian 32-bit integers.
ints_to_bin() {
  local v out=""
  for v in $(grep -v '^#' "$1"); do
    v=$(( v & 0xFFFFFFFF ))
    out+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( v & 255 )) $(( (v >> 8) & 255 )) \
      $(( (v >> 16) & 255 )) $(( (v >> 24) & 255 )))
  done
  printf '%b' "$out"
}

same_file() {  # same_file ACTUAL EXPECTED WHAT
  cmp -s "$1" "$2" || { diff <(od -c "$2") <(od -c "$1") | head -20 >&2 || true; fail "$3 differs"; }
}

expect_saved() {  # expect_saved STORED MENU TREL: the three files a save must leave
  same_file "$files/zarizezoz.bin" "$1" "zarizezoz.bin"
  same_file "$files/menu.key" "$2" "menu.key"
  same_file "$files/trel.key" "$3" "trel.key"
  [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
}

# ---- The scenarios: scenario_NAME is the test e2e.NAME (keys: the desktop
# map; A is "a", Vol+ "equal", Vol- "minus") --------------------------------

scenario_first_start_and_save() {
  # The missing-file page, whatever the arguments say.
  start_program --help -x zarizezoz_files/zarizezoz.bin
  press a                                # the menu
  press Down                             # "Exit and save" (no USB joysticks)
  press Return                           # "Update settings and exit?", Yes
  press a -- 2                           # saving, then saved after a second
  press_to_exit b
  expect_saved "$golden/default_zarizezoz.bin" "$golden/default_menu.key" \
    "$golden/default_trel.key"
}

scenario_redefine_console_and_save() {
  start_program
  press a
  press Return                           # the wizard: Up
  # A diagonal (keypad 7) is refused on Up; the stick's Up is taken.
  press KP_Home Up -- 4
  press y -- 4                           # Down: Y
  press x -- 4                           # Left: X
  press r -- 4                           # Right: right trigger
  press equal -- 4                       # Alternate thrust: skipped with Vol+
  press a -- 4                           # Primary fire: A
  press b -- 4                           # Secondary fire: B
  press s -- 4                           # Escape and search: Start
  press Tab -- 4                         # Zoom in: Select
  press l -- 4                           # Zoom out: left trigger
  press KP_Begin -- 4                    # Exit: the stick's click
  press Down -- 4                        # Menu cancel: stick down
  press Left -- 4                        # Delete ship: stick left; completion
  press F1                               # any key ends the completion page
  press Down
  press a
  press a -- 2
  press_to_exit a
  ints_to_bin "$expected/console.ints" >"$work/console.bin"
  expect_saved "$work/console.bin" "$expected/console_menu.key" "$expected/console_trel.key"
}

scenario_cancel_defaults_and_leave() {
  ints_to_bin "$expected/console.ints" >"$files/zarizezoz.bin"
  cp "$files/zarizezoz.bin" "$work/before.bin"
  start_program                          # a stored file: straight to the menu
  press a                                # the wizard
  press minus                            # Vol-: cancelled, the menu again
  press Down
  press Down
  press Down                             # "Load default settings"
  press a                                # "Load default control settings", No
  press Left
  press a                                # "Defaults loaded."
  press a                                # the menu
  press Up                               # "Exit and don't save"
  press a                                # "Abandon ... and exit?", No
  press Left
  press_to_exit a
  same_file "$files/zarizezoz.bin" "$work/before.bin" "the stored file"
  [ ! -e "$files/menu.key" ] && [ ! -e "$files/trel.key" ] || fail "a key file was written"
  [ -z "$(find "$files" -newer "$work/before.bin" -type f)" ] || fail "a file was written"
}

# Moves the run-time folder onto a tmpfs just large enough for it (root only).
small_card() {
  mkdir "$work/card"
  mount -t tmpfs -o size=$(( $(du -sk "$files" | cut -f1) + 64 ))k zz-e2e "$work/card" \
    2>/dev/null || return 1
  mounted=$work/card
  cp -a "$files/." "$work/card/"
  rm -rf "$files"
  ln -s "$work/card" "$files"
}

scenario_failed_save_keeps_the_old_files() {
  # The old files of an earlier save.
  ints_to_bin "$expected/console.ints" >"$work/old.bin"
  cp "$expected/console_menu.key" "$work/old_menu.key"
  cp "$expected/console_trel.key" "$work/old_trel.key"
  local topage=""
  if [ "$(id -u)" -eq 0 ] && small_card; then
    # A memory card with no room left: the run-time folder on a small file
    # system holding the pictures and the old files, filled up.
    cp "$work/old.bin" "$files/zarizezoz.bin"
    cp "$work/old_menu.key" "$files/menu.key"
    cp "$work/old_trel.key" "$files/trel.key"
    dd if=/dev/zero of="$files/filler" bs=1k count=100000 2>/dev/null || true
    how="a full file system"
  else
    # Not root: a folder standing where the stored file belongs; it cannot
    # be read either, so the missing-file page comes first.
    mkdir "$files/zarizezoz.bin"
    cp "$work/old_menu.key" "$files/menu.key"
    cp "$work/old_trel.key" "$files/trel.key"
    how="a folder in the stored file's place"
    topage=a
  fi
  start_program
  [ -z "$topage" ] || press "$topage"
  press Down
  press a
  press a -- 2                           # saving, then the failed page
  press_to_exit a
  grep -q "^write error to zarizezoz_files/zarizezoz.bin in writeconfig" "$work/err" ||
    fail "no write error line ($how): $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one line on stderr: $(cat "$work/err")"
  if [ -f "$files/zarizezoz.bin" ]; then
    same_file "$files/zarizezoz.bin" "$work/old.bin" "the old stored file"
  fi
  same_file "$files/menu.key" "$work/old_menu.key" "the old menu.key"
  same_file "$files/trel.key" "$work/old_trel.key" "the old trel.key"
  [ -z "$(ls -A "$files" | grep '^\.')" ] || fail "a temporary file was left: $(ls -A "$files")"
}

# The desktop window: the page's pixels as the console shows them, then the
# same pages in a window the program scaled to fit a 1024x768 desktop by
# itself (twice the page's size, every page pixel a 2x2 square).
scenario_window_scaled_twice() {
  start_x 1024x768x16                    # room for a window scaled up twice
  local blank=$last x y w h
  start_program
  window_geometry; [ "$w"x"$h" = 320x240 ] || fail "the window at scale 1 is ${w}x$h"
  cp "$screenfile" "$work/missing-file.xwd"; local x1=$x y1=$y
  press a
  cp "$screenfile" "$work/menu.xwd"
  stop_program
  [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
  wait_for_screen "$blank"

  scale_env=(-u ZARIZEZOZ_SCALE)
  start_program
  [ "$(xdotool getwindowname "$window")" = ZARIZEZOZ ] || fail "the window is not titled ZARIZEZOZ"
  window_geometry; [ "$w"x"$h" = 640x480 ] || fail "the window on a 1024x768 desktop is ${w}x$h"
  upscaled "$work/missing-file.xwd" $x1 $y1 "$screenfile" $x $y 320 240 2 ||
    fail "the missing-file page is not its scale-1 picture scaled up twice"
  # The check tells pages apart: the menu is not the missing-file page.
  press a
  local status=0
  upscaled "$work/missing-file.xwd" $x1 $y1 "$screenfile" $x $y 320 240 2 2>/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "the menu passes for the missing-file page (status $status)"
  upscaled "$work/menu.xwd" $x1 $y1 "$screenfile" $x $y 320 240 2 ||
    fail "the menu is not its scale-1 picture scaled up twice"
  stop_program
  [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
}

# Puts the run-time folder on a FAT file system, the way a desktop mounts
# the console's memory card: an image made with mkfs.vfat, mounted with
# fusefat (root and FUSE only). FAT keeps no modes, so plain cp. The driver
# runs single-threaded: its threads share one file position in the image
# (tests/bindings/fat_test.cpp says more).
fat_card() {
  command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null && [ -w /dev/fuse ] ||
    return 1
  mkfs.vfat -C "$work/card.img" 4096 >/dev/null 2>&1 || return 1
  mv "$files" "$work/files"
  mkdir "$files"
  fusefat -s -o rw+ "$work/card.img" "$files" >/dev/null 2>&1 || return 1
  mounted=$files
  cp -r "$work/files/." "$files/"
}

scenario_save_onto_a_fat_card_and_read_it_back() {
  if ! fat_card; then
    echo "skipped ($scenario): cannot mount a FAT image here (needs root, /dev/fuse," \
      "dosfstools and fusefat)"
    exit 77
  fi
  start_program                          # a fresh card: the missing-file page
  press a                                # the menu
  local menu=$last
  press Down                             # "Exit and save"
  press Return
  press a -- 2                           # saving, then saved
  press_to_exit b
  expect_saved "$golden/default_zarizezoz.bin" "$golden/default_menu.key" \
    "$golden/default_trel.key"
  # The next start reads the card back: straight to the menu. (The base
  # screen alone may show first, before the menu drops queued input and
  # draws itself: keys go only to the menu on screen.)
  start_program
  wait_for_screen "$menu" "the menu on the second start"
  press Down
  press Down                             # "Exit and don't save"
  press a
  press Left                             # Yes
  press_to_exit a
  expect_saved "$golden/default_zarizezoz.bin" "$golden/default_menu.key" \
    "$golden/default_trel.key"
  [ -z "$(ls -A "$files" | grep '^\.')" ] || fail "a temporary file was left: $(ls -A "$files")"
}

scenario_quit_request_ends_at_once() {
  start_program                          # the missing-file page
  stop_program
  [ ! -e "$files/zarizezoz.bin" ] && [ ! -e "$files/menu.key" ] && [ ! -e "$files/trel.key" ] ||
    fail "files were written"
}

# ---- Started with standard streams closed, as a launcher may start it:
# descriptor 0, 1 or 2 alone, and all three. Each run goes from the first
# start through "Exit and save" to the result page and must show the same
# page as a run with every stream open, then end with status 0 when A is
# pressed. (With standard error closed, SDL's connection to the X server
# used to take descriptor 2 and receive the failed save's line: the program
# hung.)

# start_closed FD...: starts the program as start_program does, with the
# given descriptors closed (none: every stream open).
start_closed() {
  step="start with descriptors ${*:-none} closed"
  local fd closes=""
  for fd in "$@"; do closes+="exec $fd>&-; "; done
  ( cd "$run" && eval "$closes" && SDL_VIDEODRIVER=x11 exec env "${scale_env[@]}" ./trel-reconfig ) \
    >"$work/out" 2>"$work/err" </dev/null &
  ppid=$!
  program_shown
}

# closed_streams_run SAVE FD...: one run from the first start to the result
# page; sets result to the result page's picture. SAVE good: the save
# works; failed: a folder stands where the stored file belongs.
closed_streams_run() {
  local save=$1; shift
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

# closed_streams SAVE: the run with every stream open gives the page the
# runs with closed ones must show.
closed_streams() {
  local save=$1 expected_page closed
  start_x
  blank=$last
  closed_streams_run "$save"
  expected_page=$result
  if [ "$save" = good ]; then
    [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
  else
    grep -q "^write error to zarizezoz_files/zarizezoz.bin in writeconfig" "$work/err" ||
      fail "no write error line with every stream open: $(cat "$work/err")"
  fi
  for closed in 0 1 2 "0 1 2"; do
    # shellcheck disable=SC2086 # one word per descriptor
    closed_streams_run "$save" $closed
    [ "$result" = "$expected_page" ] ||
      fail "with descriptors $closed closed the result page is not the one shown with every stream open"
  done
}

scenario_closed_streams_good_save() { closed_streams good; }
scenario_closed_streams_failed_save() { closed_streams failed; }

# Other drivers source this file (with their own four arguments) for the
# helpers above; they run their own scenarios.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

declare -F "scenario_$scenario" >/dev/null || { echo "unknown scenario: $scenario" >&2; exit 2; }
cp -a "$installed" "$run"
"scenario_$scenario"
echo "ok: $scenario"
