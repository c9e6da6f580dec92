#!/usr/bin/env bash
# End-to-end runs with game pads: the program under a real X server, its
# joysticks emulated kernel input devices (padbed, on umockdev) that SDL's
# own driver reads. The pads are pressed only after the page they answer has
# shown, as in the key-driven runs, whose helpers this reuses.
#
# Each scenario is a function named scenario_NAME, defined at the start of a
# line: tests/pads/CMakeLists.txt makes a test of every one it finds here.
#
#   pads.sh SCENARIO INSTALLED EXPECTED GOLDEN PADBED CONSOLE COUNTLINE
#     INSTALLED  a folder made by `cmake --install` of the desktop build
#     EXPECTED   the files a scenario must leave (tests/pads/expected)
#     GOLDEN     the files a save of the built-in bindings gives
#     PADBED     the padbed program
#     CONSOLE    the program built for the console (no host pad)
#     COUNTLINE  draws the base screen's joystick count for a given count
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
padbed=$5
console=$6
countline=$7
source "$here/../e2e/e2e.sh" "$1" "$2" "$3" "$4"
testname=pads.$scenario
devices=$here/devices

# ---- The pads --------------------------------------------------------------

# start_with_pads PAD...: starts the program in a test bed with these pads
# (names of files in devices/), /dev/input/event0 first. Commands for the
# pads go through a pipe that stays open until the program ends.
start_with_pads() {
  local pads=() p preload=()
  for p in "$@"; do pads+=("$devices/$p.pad"); done
  # Under AddressSanitizer its runtime must be the first library loaded.
  # ldd writes its list in several pieces: a reader that stopped at the
  # runtime's line (awk's exit) made ldd's next write fail now and then,
  # which pipefail turned into the scenario's silent end. So ldd's list is
  # taken whole first.
  step="start"
  local libs asan
  libs=$(ldd "$run/trel-reconfig") || fail "ldd cannot list the program's libraries"
  asan=$(awk '/libasan\.so/ && !found { print $3; found = 1 }' <<<"$libs")
  [ -z "$asan" ] || preload=(--preload "$asan")
  mkfifo "$work/pads"
  ( cd "$run" && TMPDIR=$work SDL_VIDEODRIVER=x11 \
      exec "$padbed" "${preload[@]}" "${pads[@]}" -- ./trel-reconfig ) \
    <"$work/pads" >"$work/out" 2>"$work/err" &
  ppid=$!
  exec 5>"$work/pads"
  program_shown
}

# pad N WHAT A B [-- FRAMES [HOLD]]: one command for padbed (see padbed.cpp),
# then, with FRAMES, a wait until the screen has shown that many new
# pictures and held still for HOLD milliseconds. Without, the next command
# follows at once: input that must change nothing shows nothing to wait for,
# and the pad's events stay in order.
#
# The menu, the wizard and the completion page drop queued input before they
# show their picture, so once it is seen the next input counts: a short
# HOLD (the default, 150) only catches pictures nobody expected. The pages
# of the run sequence drop it after showing theirs; a step that leads to one
# of them holds for 400.
pad() {
  local frames=0 hold=150
  step="pad $1 $2 $3 $4"
  echo "$1 $2 $3 $4" >&5 || fail "padbed is gone (step: $step)"
  shift 4
  if [ $# -gt 0 ]; then
    [ "$1" = "--" ] || fail "pad: unexpected $*"
    frames=$2 hold=${3:-150}
  fi
  [ "$frames" -eq 0 ] || settle "$frames" "$hold"
}

# push N BUTTON [FRAMES [HOLD]]: presses and lets go a button of pad N. The
# press answers (FRAMES pictures follow, default 4: the confirmation and the
# next item); the release is ignored.
push() {
  pad "$1" button "$2" 1
  pad "$1" button "$2" 0 -- "${3:-4}" "${4:-150}"
}

# The last input ends the program: waits for it and checks its status.
push_to_exit() {
  step="pad $1 button $2 (exit)"
  echo "$1 button $2 1" >&5 || true
  wait_for_exit
}

# expect_count N: the screen's bottom rows show the count of N controllers
# (N - 1 USB joysticks) as the program draws it.
expect_count() {
  (cd "$run" && SDL_VIDEODRIVER=dummy ZARIZEZOZ_SCALE=1 "$countline" "$1") >"$work/count.want" ||
    fail "countline failed"
  # The frame buffer is an XWD file: a header of header_size bytes (its first
  # big-endian word), ncolors colour entries of 12 bytes (word 19), then the
  # rows of bytes_per_line bytes (word 12).
  local fb=$work/fb/Xvfb_screen0 hsize ncolors bpl
  word() { od -An -tu4 --endian=big -j $(( $1 * 4 )) -N4 "$fb" | tr -d ' '; }
  hsize=$(word 0) ncolors=$(word 19) bpl=$(word 12)
  dd if="$fb" of="$work/count.got" iflag=skip_bytes,count_bytes status=none \
    skip=$(( hsize + ncolors * 12 + 228 * bpl )) count=$(( 12 * bpl ))
  cmp -s "$work/count.got" "$work/count.want" ||
    fail "the base screen does not count $(( $1 - 1 )) usb joysticks"
}

# expect_saved_ints NAME: the save left expected/NAME.ints, NAME_menu.key and
# NAME_trel.key.
expect_saved_ints() {
  ints_to_bin "$expected/$1.ints" >"$work/$1.bin"
  expect_saved "$work/$1.bin" "$expected/$1_menu.key" "$expected/$1_trel.key"
}

# path N AXIS VALUE... [-- FRAMES [HOLD]]: axis AXIS of pad N moves through
# these positions, one report each; then waits as pad does.
path() {
  local n=$1 a=$2
  shift 2
  while [ $# -gt 1 ] && [ "$2" != "--" ]; do
    pad "$n" axis "$a" "$1"
    shift
  done
  pad "$n" axis "$a" "$@"
}

# usb2_actions N: answers USB joystick 2's items after the directions with
# buttons 0 to 4 of pad N (Alternate thrust to Delete ship), then ends the
# completion page's wait with button 5.
usb2_actions() {
  local b
  for b in 0 1 2 3; do push "$1" "$b"; done
  push "$1" 4                            # Delete ship: the completion page
  push "$1" 5 1                          # any button: the menu
}

# ---- Desktop build: the keyboard plays the console, the pads are USB
# joysticks 1 and 2 (pad 0 and pad 1) -----------------------------------------

# From the missing-file page of a first start to the first item of a USB
# joystick's wizard: the menu's cursor stops on both.
desktop_menu_to_usb() {  # desktop_menu_to_usb 1|2
  press a                                # the menu
  press Down                             # USB Joystick 1
  [ "$1" -eq 1 ] || press Down           # USB Joystick 2
  press Return                           # the wizard's Up
}

# The same from the start with two plain pads: the count shows two USB
# joysticks.
desktop_to_usb() {  # desktop_to_usb 1|2
  start_with_pads usbpad usbpad          # the missing-file page
  expect_count 3                         # "2 usb joysticks detected"
  desktop_menu_to_usb "$1"
}

desktop_save() {  # desktop_save 1|2: from the menu, its cursor on USB Joystick 1 or 2
  [ "$1" -eq 2 ] || press Down
  press Down                             # "Exit and save"
  press a                                # "Update settings and exit?", Yes
  press a -- 2                           # saving, then saved
  press_to_exit b
}

scenario_desktop_usb1_axes_held_and_trigger() {
  desktop_to_usb 1
  # Up: the stick pushed up and held. During the confirmation the trigger is
  # pulled and let go; the flush drops that, but SDL now knows it rests at
  # its low end.
  pad 0 axis 1 -20000
  pad 0 axis 2 255
  pad 0 axis 2 0 -- 4
  # Down: the stick, still held as the page appears, comes back slowly
  # (beyond 500 on the way: no answer), then goes down.
  pad 0 axis 1 -12000
  pad 0 axis 1 -6000
  pad 0 axis 1 -1000
  pad 0 axis 1 -300
  pad 0 axis 1 0
  pad 0 axis 1 25000 -- 4
  # Left: the stick let go slowly again; then the trigger, whose first
  # report is still in its resting half, then past the middle to the end,
  # and let go during the confirmation. (Held until Right's page and let go
  # there, it would answer Right with its resting half.)
  pad 0 axis 1 9000
  pad 0 axis 1 200
  pad 0 axis 2 40
  pad 0 axis 2 128
  pad 0 axis 2 255
  pad 0 axis 2 0 -- 4
  # Right: the stick to the right.
  pad 0 axis 0 20000 -- 4
  pad 0 axis 0 0
  push 0 0                               # Alternate thrust
  push 0 1                               # Primary fire
  push 0 2                               # Secondary fire
  push 0 3                               # Escape
  push 0 4                               # Zoom in
  push 0 5                               # Zoom out
  press equal -- 4                       # Search: skipped with Vol+
  push 0 6                               # Exit
  push 0 7                               # Cancel
  push 0 9                               # Delete ship: the completion page
  push 0 8 1                             # any button: the menu
  desktop_save 1
  expect_saved_ints desktop_usb1_axes
}

scenario_desktop_usb2_hats_on_two_hats() {
  desktop_to_usb 2
  pad 1 hat 1 up -- 4                    # Up on hat 1
  pad 1 hat 1 centre
  # In hat mode the stick answers nothing. This also wakes its axis 0: SDL2's
  # driver (under sdl12-compat) drops an axis's first motion while it stays
  # within 409 of where the axis was when opened, and the completion page
  # below must see a motion of 100.
  pad 1 axis 0 3000
  pad 1 axis 0 0
  for dir in down left right; do         # hat 0 answers nothing now
    pad 1 hat 0 "$dir"
    pad 1 hat 0 centre
    pad 1 hat 1 "$dir" -- 4
    pad 1 hat 1 centre
  done
  push 1 0                               # Alternate thrust
  push 1 1                               # Primary fire
  push 1 2                               # Secondary fire
  push 1 3                               # Cancel
  press equal -- 4                       # Delete ship: skipped; completion
  pad 1 axis 0 100 -- 1                  # the smallest motion ends the wait
  desktop_save 2
  expect_saved_ints desktop_usb2_hats
}

scenario_desktop_usb1_buttons_with_axis_noise() {
  desktop_to_usb 1
  # A worn stick trembles within 500 of the centre all the while.
  local noise=(300 -450 -200 499 -499 120)
  local i=0 b
  for b in 4 5 6 7; do                   # Up, Down, Left, Right on buttons
    pad 0 axis $(( i % 2 )) "${noise[i % 6]}"
    i=$(( i + 1 ))
    push 0 "$b"
  done
  press equal -- 4                       # Alternate thrust: skipped
  for b in 0 1 2 3 8 9; do               # Primary to Search
    pad 0 axis $(( i % 2 )) "${noise[i % 6]}"
    i=$(( i + 1 ))
    push 0 "$b"
  done
  press equal -- 4                       # Exit: skipped
  push 0 1                               # Cancel
  press equal -- 4                       # Delete ship: skipped; completion
  push 0 0 1
  desktop_save 1
  expect_saved_ints desktop_usb1_buttons
}

# A worn stick (devices/worn.pad) as USB joystick 2: it rests beyond 500 on
# one side of both its axes and trembles there, yet answers on both sides.
scenario_desktop_worn_stick_on_both_sides() {
  start_with_pads usbpad worn            # the missing-file page
  # The stick trembles where it rests before the wizard starts: from then
  # on SDL knows where that is (SDL2's driver knows it from the start).
  path 1 0 2000 1900
  path 1 1 -2200 -2300
  desktop_menu_to_usb 2
  # Up: it trembles, then goes up to the end, on the side it rests on; let
  # go during the confirmation.
  path 1 1 -2600 -2000 -9000 -24000 -32768 -2300 -- 4
  # Down: it trembles, then goes down, the other side.
  path 1 1 -2500 -1200 6000 32767 -2300 -- 4
  # Left: across, the other side of where it rests.
  path 1 0 2200 1200 -9000 -32768 1900 -- 4
  # Right: across to the end of the side it rests on.
  path 1 0 1600 12000 25000 32767 1900 -- 4
  usb2_actions 1
  desktop_save 2
  expect_saved_ints desktop_worn
}

# ---- Console build: pad 0 is the console's own, found through
# SDL_JOYSTICK_DEVICE (on classic SDL 1.2; SDL2's driver under sdl12-compat
# finds it as the first node, see devices/console.pad); the others are USB
# joysticks. No key is pressed. ---------------------------------------------

console_start() {  # console_start PAD...: the console program with these pads
  cp "$console" "$run/trel-reconfig"
  export SDL_JOYSTICK_DEVICE=/dev/input/event0
  start_with_pads console "$@"
}

console_save() {  # from the menu's "Exit and save"
  push 0 12 1                            # A: "Update settings and exit?", Yes
  push 0 12 2 400                        # A: saving, then saved
  push_to_exit 0 13                      # B
}

scenario_console_first_start_from_the_pads() {
  console_start usbpad                   # the missing-file page
  expect_count 2
  push 0 12 1                            # A: the menu
  push 0 12 1                            # A: the console's wizard, Up
  pad 0 button 1 1                       # a diagonal is refused on Up
  pad 0 button 1 0
  push 0 0                               # Up: stick up
  push 0 4                               # Down: stick down
  push 0 2                               # Left: stick left
  push 0 6                               # Right: stick right
  push 0 16                              # Alternate thrust: skipped (Vol+)
  push 0 12                              # Primary fire: A
  push 0 15                              # Secondary fire: Y
  push 0 13                              # Escape and search: B
  push 0 10                              # Zoom in: left trigger
  push 0 11                              # Zoom out: right trigger
  push 0 9                               # Exit: Select
  push 0 8                               # Cancel: Start
  push 0 14                              # Delete ship: X; completion
  push 0 18 1                            # the stick's click: the menu
  push 0 4 1                             # stick down: USB Joystick 1
  push 0 12 1                            # A: its wizard, Up
  pad 1 axis 1 -32768 -- 4               # Up: stick up, held
  pad 1 axis 1 -16000                    # Down: let go slowly, then down
  pad 1 axis 1 -700
  pad 1 axis 1 -300
  pad 1 axis 1 32767 -- 4
  pad 1 axis 1 5000                      # Left
  pad 1 axis 1 0
  pad 1 axis 0 -20000 -- 4
  pad 1 axis 0 0                         # Right
  pad 1 axis 0 20000 -- 4
  pad 1 axis 0 0
  push 0 16                              # Alternate thrust: skipped
  local b
  for b in 0 1 2 3 4 5 6 7 8; do         # Primary fire to Delete ship
    push 1 "$b"
  done
  push 1 9 1                             # the menu
  push 0 4 1                             # stick down passes over USB Joystick 2
  console_save
  expect_saved_ints console_first_start
}

scenario_console_three_usb_pads() {
  # Four controllers: SDL reports them all, the program opens the first three.
  ints_to_bin "$expected/console_first_start.ints" >"$files/zarizezoz.bin"
  console_start usbpad usbpad usbpad     # a stored file: the menu at once
  expect_count 4                         # "3 usb joysticks detected"
  push 0 4 1                             # USB Joystick 1
  push 0 4 1                             # USB Joystick 2 (grey, the cursor stops)
  push 0 12 1                            # A: its wizard, Up
  local b
  for b in 0 1 2 3 4 5 6 7 8; do         # Up to Delete ship on buttons
    pad 3 button "$b" 1                  # the fourth pad is not opened
    pad 3 button "$b" 0
    push 2 "$b"
  done
  push 2 9 1                             # the menu
  push 0 4 1                             # Exit and save
  console_save
  expect_saved_ints console_three_pads
}

# From the console program's menu to the first item of USB joystick 2's
# wizard.
console_menu_to_usb2() {
  push 0 4 1                             # stick down: USB Joystick 1
  push 0 4 1                             # USB Joystick 2
  push 0 12 1                            # A: its wizard, Up
}

# After USB joystick 2's directions: its other items, the save, and the
# files expected/NAME*.
console_usb2_actions_and_save() {  # console_usb2_actions_and_save NAME
  usb2_actions 2
  push 0 4 1                             # Exit and save
  console_save
  expect_saved_ints "$1"
}

# A cheap pad (devices/narrow.pad) as USB joystick 2: Up on a trigger that
# is a switch, the other directions on sticks that run 0..255.
scenario_console_switch_trigger_and_narrow_sticks() {
  console_start usbpad narrow            # the missing-file page
  push 0 12 1                            # A: the menu
  # The right trigger pressed and let go on the menu (which takes only the
  # console's pad): from then on SDL knows it rests at one end.
  path 2 5 255 0
  console_menu_to_usb2
  # Up: the trigger, from its rest to its other end in one report; let go
  # during the confirmation.
  path 2 5 255 0 -- 4
  path 2 1 160 255 128 -- 4              # Down: the left stick (a small flat)
  path 2 3 90 0 127 -- 4                 # Left: the right stick (no flat)
  path 2 3 200 255 127 -- 4              # Right
  console_usb2_actions_and_save console_narrow
}

# A pad whose sticks run 0..65535 with a declared fuzz and flat
# (devices/wide.pad) as USB joystick 2. Classic SDL reads 0 inside the
# flat; SDL2's driver reads the left stick's rest as -1095 across, beyond
# 500 on the side Left pushes to.
scenario_console_wide_sticks_with_flat_and_fuzz() {
  console_start usbpad wide              # the missing-file page
  push 0 12 1                            # A: the menu
  # The left stick trembles near its rest, inside the flat.
  path 2 0 31400 31673
  path 2 1 33200 32915
  console_menu_to_usb2
  # Up, Down: the left stick (on classic SDL its first motion is inside the
  # flat and reads 0).
  path 2 1 30000 20000 0 32915 -- 4
  path 2 1 34500 45000 65535 32915 -- 4
  # Left: it trembles, then goes left all the way.
  path 2 0 31400 28000 16000 4000 0 31673 -- 4
  # Right: the right stick (resting at the middle).
  path 2 2 34000 40000 65535 32768 -- 4
  console_usb2_actions_and_save console_wide
}

# Only a scenario of this file (e2e.sh, sourced above, has its own), found
# as CMakeLists.txt finds them. (Not through extdebug's declare -F: turning
# extdebug off again turns off set -E, and with it the ERR trap's report.)
grep -q "^scenario_$scenario()" "${BASH_SOURCE[0]}" ||
  { echo "unknown scenario: $scenario" >&2; exit 2; }

cp -a "$installed" "$run"
start_x
"scenario_$scenario"
echo "ok: $scenario"
