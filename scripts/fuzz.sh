#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/, and runs them.
#   scripts/fuzz.sh TARGET [SECONDS]  fuzz one target (storedfile or font)
#                                     for SECONDS (default 600)
#   scripts/fuzz.sh --all SECONDS     every target for SECONDS, side by side
#                                     (each fuzzes on one core): the test
#                                     command's regression guard
#   scripts/fuzz.sh --available       whether clang can build them (status)
# Every run first replays the seed corpus in fuzz/corpus/TARGET. New inputs
# collect in build-fuzz/corpus/TARGET, never in the tree; an input that
# fails is written to build-fuzz/artifacts/ and stops the run. Once the fault
# is fixed, copy that input into fuzz/corpus/TARGET/ so it is replayed for
# good.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=(storedfile font)

available() {
  command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null || ok=1
  rm -rf "$probe"
  return $ok
}

build() {
  cmake -S "$top/fuzz" -B "$top/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DZZ_WERROR=ON >/dev/null
  cmake --build "$top/build-fuzz" -j "$(nproc 2>/dev/null || echo 2)"
}

# run TARGET SECONDS: the seeds, then SECONDS of fuzzing, in a scratch
# folder (the stored-file target saves into its own folder under TMPDIR).
run() {
  local target=$1 seconds=$2
  case " ${targets[*]} " in *" $target "*) ;; *) echo "unknown target: $target" >&2; exit 2 ;; esac
  local corpus="$top/build-fuzz/corpus/$target" artifacts="$top/build-fuzz/artifacts"
  mkdir -p "$corpus" "$artifacts"
  local scratch
  scratch=$(mktemp -d -p "$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
  echo "== fuzz $target for ${seconds}s"
  local status=0
  (cd "$scratch" && TMPDIR="$scratch" "$top/build-fuzz/${target}_fuzz" \
     -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
     -artifact_prefix="$artifacts/$target-" "$corpus" "$top/fuzz/corpus/$target") \
    >"$scratch/log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    cat "$scratch/log" >&2
    rm -rf "$scratch"
    echo "fuzz target $target failed; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$scratch/log" || true
  rm -rf "$scratch"
}

case "${1:-}" in
  --available) available ;;
  --all)
    build
    # Each target in a job of its own, its report kept until all are done,
    # so that the reports stay whole and in order.
    pids=()
    for t in "${targets[@]}"; do
      run "$t" "${2:?seconds}" >"$top/build-fuzz/$t.report" 2>&1 &
      pids+=($!)
    done
    failed=0
    for i in "${!targets[@]}"; do
      wait "${pids[$i]}" || failed=1
      cat "$top/build-fuzz/${targets[$i]}.report"
    done
    exit $failed ;;
  ''|-*) echo "usage: $0 TARGET [SECONDS] | --all SECONDS | --available" >&2; exit 2 ;;
  *) build; run "$1" "${2:-600}" ;;
esac
