# What scripts/test.sh and scripts/platforms.sh share (sourced, with $top
# set): the job counts, the sanitizers' options, the log of skips, and
# run_suite, one build's whole suite through CTest.

jobs=$(nproc 2>/dev/null || echo 2)
# The runs under an X server (label e2e) spend most of their time waiting on
# what the screen shows, so on a small machine eight of them share it.
xjobs=$(( jobs < 8 ? 8 : jobs ))
# The save tests that mostly wait (label waits) sleep nearly all their time
# (a lock held for seconds, a call held by strace) and use next to no CPU:
# they all run at once.
wjobs=32
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Every skip of every pass is noted in $ZZ_SKIPS_LOG (scripts/skips.py): the
# closing line counts them, and under CI=true one that its pass's list
# (tests/skips/PASS.txt) does not expect fails the pass that met it. A
# command run by itself makes the log (and removes it at its end); run under
# the test command, it adds to that command's. own_skips_log says which.
own_skips_log=""
if [ -z "${ZZ_SKIPS_LOG:-}" ]; then
  ZZ_SKIPS_LOG=$(mktemp "${TMPDIR:-/tmp}/zz-skips-XXXXXX")
  own_skips_log=$ZZ_SKIPS_LOG
  trap 'rm -f "$own_skips_log"' EXIT
fi
export ZZ_SKIPS_LOG

# run_suite PASS DIR CMAKE-ARG...: configures and builds $top/DIR (warnings
# as errors), then runs its tests as pass PASS (scripts/ctest-pass.sh): the
# unit and scripted tests, those that mostly wait, then the runs under an X
# server. The caller may
# set, for these runs alone: suite_check, a command given the build folder
# once it is built; unit_env and x_env, arrays of VAR=VALUE for the unit
# and the X server runs; leave_out, labels (a regular expression) whose
# tests are not run.
run_suite() {
  local pass=$1 dir=$top/$2
  shift 2
  if [ "$pass" = "${dir#"$top/"}" ]; then echo "== $pass"; else echo "== $pass: ${dir#"$top/"}"; fi
  cmake -S "$top" -B "$dir" -DZZ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  if [ -n "${suite_check:-}" ]; then
    "$suite_check" "$dir"
  fi
  local out=${leave_out:+|$leave_out}
  env ${unit_env[@]+"${unit_env[@]}"} "$top/scripts/ctest-pass.sh" "$pass" "$dir" -j "$jobs" -LE "e2e|waits$out"
  # The tests that mostly wait (all at once) and the runs under an X server
  # (eight at a time on a small machine) run beyond the cores; a pass that
  # leaves out every test that waits skips that run.
  local waiting
  waiting=$(ctest --test-dir "$dir" -N -L waits ${leave_out:+-LE "$leave_out"})
  if [ "${waiting##*Total Tests: }" != 0 ]; then
    env ${unit_env[@]+"${unit_env[@]}"} "$top/scripts/ctest-pass.sh" "$pass" "$dir" -j "$wjobs" -L waits ${leave_out:+-LE "$leave_out"}
  fi
  env ${x_env[@]+"${x_env[@]}"} "$top/scripts/ctest-pass.sh" "$pass" "$dir" -j "$xjobs" -L e2e ${leave_out:+-LE "$leave_out"}
}
