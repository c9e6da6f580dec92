#!/usr/bin/env bash
# The benchmark: builds the configurator and its floor programs against the
# same SDL and prints one table, each figure beside its floor and their
# ratio, all measured in this one run. Instruction counts come from
# callgrind, so they do not depend on how busy the machine is; idle and
# memory are taken from the running processes, the save's system calls from
# strace.
#
#   scripts/bench.sh [--quick]   --quick: idle over 2 s instead of 10 s,
#                                fewer pages (what CI runs)
# It fails only when it cannot measure, never on a figure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" bench

idle=10 pages=20
if [ "${1:-}" = "--quick" ]; then idle=2 pages=6; fi

build=$top/build-bench
cmake -S "$top" -B "$build" -DZZ_WERROR=ON >/dev/null
cmake --build "$build" --target trel-reconfig bench_floor bench_pages bench_save -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zz-bench-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=dummy

# A run folder where the program finds a stored file and goes straight to
# the menu; the floors read the same pictures there.
run=$work/run
mkdir -p "$run"
cp "$build/trel-reconfig" "$run/"
cp -r "$build/zarizezoz_files" "$run/"
# A save of the built-in bindings, as the program's own code makes it
# (scripts/regenerate.sh), so it has the record's size whatever that is.
cp "$top/tests/bindings/golden/default_zarizezoz.bin" "$run/zarizezoz_files/zarizezoz.bin"

# callgrind_pages NAME FUNCTION CMD...: runs CMD under callgrind, dumping
# the counts after every call of FUNCTION; prints one count per dump, in
# order (the first one from the start of the program).
callgrind_pages() {
  local name=$1 fn=$2; shift 2
  (cd "$run" && valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" \
     --dump-after="$fn" "$@" >/dev/null 2>"$work/$name.vg") ||
    { cat "$work/$name.vg" >&2; echo "bench: $name did not run" >&2; exit 1; }
  local i=1
  while [ -f "$work/$name.cg.$i" ]; do
    grep -m1 '^summary:' "$work/$name.cg.$i" | cut -d' ' -f2
    i=$((i + 1))
  done
  [ "$i" -gt 1 ] || { echo "bench: $name made no dump after $fn" >&2; exit 1; }
}

# The program itself until its first dump, then asked to quit.
callgrind_first_page() {
  (cd "$run" && exec valgrind --tool=callgrind --callgrind-out-file="$work/start.cg" \
     --dump-after='updatescreen*' ./trel-reconfig >/dev/null 2>"$work/start.vg") &
  local p=$! deadline=$((SECONDS + 120))
  pids+=("$p")
  until [ -f "$work/start.cg.2" ]; do
    kill -0 "$p" 2>/dev/null || { cat "$work/start.vg" >&2; echo "bench: the program did not start" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "bench: the program showed no page" >&2; exit 1; }
    sleep 0.1
  done
  kill -TERM "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
  grep -m1 '^summary:' "$work/start.cg.1" | cut -d' ' -f2
}

# median of the numbers on stdin
median() {
  sort -n | awk '{v[NR] = $1} END {if (NR == 0) {print "bench: no counts" > "/dev/stderr"; exit 1}
                                   print v[int((NR + 1) / 2)]}'
}
# lines FROM..TO (1-based) of stdin
lines() { sed -n "$1,$2p"; }

# start_waiting NAME CMD...: starts CMD in the run folder in the background.
start_waiting() {
  local name=$1; shift
  (cd "$run" && exec "$@" >/dev/null 2>"$work/$name.err") &
  pids+=("$!")
  last=$!
}

# Resident memory (kB) and CPU (ms) of a waiting process after SECONDS.
measure_waiting() {  # NAME SECONDS CMD...
  local name=$1 secs=$2; shift 2
  start_waiting "$name" "$@"
  local p=$last
  sleep "$secs"
  kill -0 "$p" 2>/dev/null || { cat "$work/$name.err" >&2; echo "bench: $name ended early" >&2; exit 1; }
  local rss ticks
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status")
  ticks=$(awk '{print $14 + $15}' "/proc/$p/stat")
  kill -TERM "$p"; wait "$p" 2>/dev/null || true
  echo "$rss $(( ticks * 1000 / $(getconf CLK_TCK) ))"
}

# Sleeps a waiting process makes in SECONDS (its wake-ups).
wakeups() {  # NAME SECONDS CMD...
  local name=$1 secs=$2; shift 2
  start_waiting "$name" strace -f -c -o "$work/$name.strace" -e trace=nanosleep,clock_nanosleep "$@"
  local p=$last child
  sleep "$secs"
  # The traced program itself is asked to quit; strace then prints its count.
  child=$(pgrep -P "$p" | sed -n 1p) || { echo "bench: $name ended early" >&2; exit 1; }
  kill -TERM "$child"; wait "$p" 2>/dev/null || true
  awk '$NF ~ /nanosleep$/ {n += $4} END {print n + 0}' "$work/$name.strace"
}

echo "Measuring (callgrind, strace; idle over ${idle} s) ..." >&2
prog_start=$(callgrind_first_page)
floor_start=$(callgrind_pages floorstart '*floorpage*' "$build/bench/bench_floor" start | sed -n 1p)

floor_page=$(callgrind_pages floorpages '*floorpage*' "$build/bench/bench_floor" pages "$pages" | lines 2 $((pages + 1)) | median)
# Menu: dump 1 is start-up and the first menu page, then one per move.
menu_page=$(callgrind_pages menu 'updatescreen*' "$build/bench/bench_pages" menu "$pages" | lines 2 $((pages + 1)) | median)
# Yes/No: the menu twice, the question's first drawing, then one per move.
yesno_page=$(callgrind_pages yesno 'updatescreen*' "$build/bench/bench_pages" yesno "$pages" | lines 4 $((pages + 3)) | median)
# Wizard: the first item, then per answered item three confirmation frames
# and the next item's page, then the completion pages.
callgrind_pages wizard 'updatescreen*' "$build/bench/bench_pages" wizard >"$work/wizard.counts"
item_page=$(awk 'NR >= 2 && NR <= 49 && (NR - 2) % 4 == 3' "$work/wizard.counts" | median)
item_longest=$(awk 'NR >= 2 && NR <= 49 && (NR - 2) % 4 == 3' "$work/wizard.counts" | sort -n | tail -n1)
frame_page=$(awk 'NR >= 2 && NR <= 49 && ((NR - 2) % 4 == 1 || (NR - 2) % 4 == 2)' "$work/wizard.counts" | median)

read -r prog_rss prog_cpu < <(measure_waiting prog 1 ./trel-reconfig)
read -r floor_rss floor_cpu < <(measure_waiting floor 1 "$build/bench/bench_floor" idle)
read -r _ prog_idle_cpu < <(measure_waiting progidle "$idle" ./trel-reconfig)
read -r _ floor_idle_cpu < <(measure_waiting flooridle "$idle" "$build/bench/bench_floor" idle)
prog_wake=$(wakeups progwake "$idle" ./trel-reconfig)
floor_wake=$(wakeups floorwake "$idle" "$build/bench/bench_floor" idle)

# The save: every system call between the driver's two markers, first
# over the run folder's stored file and two key files still missing, then
# again over the three files the first save made.
save_calls() {  # NAME
  (cd "$run" && strace -f -o "$work/$1.strace" "$build/bench/bench_save" 2>/dev/null) ||
    { echo "bench: the save did not run" >&2; exit 1; }
  awk '/bench: save begins/ {on = 1; next} /bench: save ends/ {on = 0} on' "$work/$1.strace" |
    sed -E 's/^[0-9]+ +//; s/\(.*//' >"$work/$1.calls"
  local n
  n=$(grep -c . "$work/$1.calls" || true)
  [ "$n" -gt 0 ] || { echo "bench: no system calls of the save were seen" >&2; exit 1; }
  echo "$n"
}
# A save's floor is fixed by what it has to do, not counted from what it
# did, so that a save which drops a call it does not need cannot lower its
# own floor: open, flock and close of the folder, open, write, fsync, close
# and rename of each file, and fchown and fchmod of each file it replaces.
save_floor() { echo $((3 + 5 * 3 + 2 * $1)); }  # FILES REPLACED
save_first=$(save_calls savefirst)
save_again=$(save_calls saveagain)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '| %-34s | %12s | %12s | %5s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }

echo
echo "| what (instructions unless noted)   |      program |        floor | ratio |"
echo "|------------------------------------|--------------|--------------|-------|"
row "start-up to the first page" "$prog_start" "$floor_start"
row "menu page (cursor moved)" "$menu_page" "$floor_page"
row "Yes/No page (answer moved)" "$yesno_page" "$floor_page"
row "wizard item page" "$item_page" "$floor_page"
row "wizard item page, the longest" "$item_longest" "$floor_page"
row "wizard confirmation frame" "$frame_page" "$floor_page"
row "idle wake-ups over ${idle} s" "$prog_wake" "$floor_wake"
row "idle CPU over ${idle} s (ms)" "$prog_idle_cpu" "$floor_idle_cpu"
row "resident memory on the menu (kB)" "$prog_rss" "$floor_rss"
row "save's system calls, 1 replaced" "$save_first" "$(save_floor 1)"
row "save's system calls, 3 replaced" "$save_again" "$(save_floor 3)"
echo
echo "Floors: the same SDL with SDL_Init, the 320x240x16 display, the off-screen page and the"
echo "five pictures converted; a page is two full-screen blits and a flip; idle is SDL's own"
echo "blocking wait. A save's floor is the calls its work takes (open, flock and close of the"
echo "folder; open, write, fsync, close, rename of each file; fchown, fchmod of each replaced"
echo "one), fixed whatever the save makes. Pages are medians (a page counts from the end of the"
echo "previous page, its input"
echo "included)."
