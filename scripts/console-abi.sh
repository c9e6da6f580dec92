#!/usr/bin/env bash
# Checks that the console's own toolchain (gcc 4.1: C++98 only) can build
# the program and that the console's libraries (glibc 2.3.5, SDL 1.2.9,
# SDL_image 1.2.4, gcc 4.1's libstdc++; listed in cmake/console-abi/) have
# everything the console build calls.
#
#   scripts/console-abi.sh sources OUTDIR
#       every file of src/ compiles as C++98 with -pedantic-errors, under
#       g++ and clang++, in both builds (HOST_PAD 1 and 0), without a
#       diagnostic; and what the console build compiles of src/ uses none of
#       the names of cmake/console-abi/forbidden-names.txt. Logs go to OUTDIR.
#   scripts/console-abi.sh imports PROGRAM...
#       every symbol each (dynamically linked) PROGRAM imports is in the
#       lists of its library, or in cmake/console-abi/exceptions.txt; no
#       GLIBCXX or CXXABI version is later than gcc 4.1's; every library it
#       needs is one the console has. With two programs or more, an
#       exception that none of them imports is a fault too.
#   scripts/console-abi.sh selftest OUTDIR
#       the checks above find on tests/console-abi/probe.cpp what its marks
#       say, and nothing else.
#   scripts/console-abi.sh standard BUILDDIR
#       no target of a configured build compiles with a C++ standard later
#       than C++98: with gcc 4.1, CMake cannot configure such a target.
#
# Each prints one line per fault and fails when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lists=$top/cmake/console-abi
jobs=$(nproc 2>/dev/null || echo 2)

usage() {
  echo "usage: $0 sources OUTDIR | imports PROGRAM... | standard BUILDDIR | selftest OUTDIR" >&2
  exit 2
}

# The compiler flags of SDL and SDL_image, their folders as system headers
# as in the CMake build (an imported target's headers are system headers).
sdl_flags() {
  local flag
  for flag in $(pkg-config --cflags sdl SDL_image); do
    case "$flag" in
      -I*) printf '%s\n' -isystem "${flag#-I}" ;;
      *) printf '%s\n' "$flag" ;;
    esac
  done
}

# Every file of src/ under -std=c++98 -pedantic-errors, with both compilers
# and both builds; one line per file that does not compile cleanly.
cxx98() {
  local out=$1
  local sdl
  mapfile -t sdl < <(sdl_flags)
  local flags=(-std=c++98 -pedantic-errors -Wno-long-long -Wall -Wextra -Wshadow -Werror
               -fsyntax-only -D_FILE_OFFSET_BITS=64 -Isrc "${sdl[@]}")
  local files
  mapfile -t files < <(cd "$top" && find src -name '*.cpp' | sort)
  rm -rf "$out/c++98"
  local cxx hostpad file log running=0 extra
  for cxx in g++ clang++; do
    # clang stops after 20 errors unless told otherwise: count them all.
    extra=()
    [ "$cxx" = clang++ ] && extra=(-ferror-limit=0)
    for hostpad in 1 0; do
      mkdir -p "$out/c++98/$cxx-HOST_PAD=$hostpad"
      for file in "${files[@]}"; do
        log=$out/c++98/$cxx-HOST_PAD=$hostpad/${file//\//_}.log
        (cd "$top" && "$cxx" "${flags[@]}" "${extra[@]}" -DHOST_PAD=$hostpad "$file" >"$log" 2>&1 ||
           echo "$cxx HOST_PAD=$hostpad $file" >"$log.failed") &
        running=$((running + 1))
        if [ $running -ge "$jobs" ]; then
          wait -n
          running=$((running - 1))
        fi
      done
    done
  done
  wait
  local failed=0 errors first
  for log in "$out"/c++98/*/*.log; do
    [ -f "$log.failed" ] || continue
    failed=$((failed + 1))
    errors=$(grep -c 'error:' "$log" || true)
    first=$(grep -m 1 '^src/.*error:' "$log" || grep -m 1 'error:' "$log" || head -n 1 "$log")
    echo "not C++98: $(cat "$log.failed"): $errors errors, the first: $first"
  done
  if [ $failed -gt 0 ]; then
    echo "$failed compiles of src/ as C++98 failed (the whole messages: ${out#"$top"/}/c++98/*/*.log)"
    return 1
  fi
  echo "src/ compiles as C++98 (-pedantic-errors) with g++ and clang++, HOST_PAD on and off (${#files[@]} files)"
}

# The uses of the names of forbidden-names.txt in what the console build
# compiles of FILE...: each file preprocessed with HOST_PAD=0 but with no
# macro expanded, looked at only on the lines that come from files under
# PREFIX, without comments and strings. One line a use: FILE:LINE: NAME: why.
console_view_names() {
  local out=$1 prefix=$2; shift 2
  rm -rf "$out"
  mkdir -p "$out"
  # NAME<TAB>REASON, the reason being the comment line above the names.
  awk '/^#/ { reason = $0; sub(/^# */, "", reason); reason = tolower(substr(reason, 1, 1)) substr(reason, 2); next }
       { for (i = 1; i <= NF; i++) print $i "\t" reason }' "$lists/forbidden-names.txt" >"$out/names"
  # The console's headers do not define these macros: with today's headers
  # read first and the macros taken away again, an "#ifdef NAME" in src/
  # goes the way it goes on the console.
  {
    printf '#include <%s>\n' fcntl.h stdint.h sys/stat.h unistd.h
    cut -f 1 "$out/names" | sed 's/^/#undef /'
  } >"$out/console-headers.h"
  local sdl
  mapfile -t sdl < <(sdl_flags)
  local file view std
  for file; do
    view=$out/${file//\//_}
    # As C++98; a file that is not C++98 yet (the C++98 check says so) as
    # the compiler's default, so that its names are still looked at.
    for std in -std=c++98 ""; do
      (cd "$top" && g++ $std -E -fdirectives-only -DHOST_PAD=0 -D_FILE_OFFSET_BITS=64 -Isrc "${sdl[@]}" \
         -include "$out/console-headers.h" "$file" -o "$view.ii" 2>/dev/null) && break
      [ -n "$std" ] || { echo "cannot preprocess $file for the console build"; return 1; }
    done
    g++ -E -fpreprocessed -x c++ "$view.ii" -o "$view.i"
  done
  awk -F '\t' -v prefix="$prefix" '
    FNR == NR { reason[$1] = $2; next }
    /^# [0-9]+ "/ { split($0, m, " "); line = m[2]; split($0, q, "\""); file = q[2]; next }
    {
      if (index(file, prefix) == 1) {
        text = $0
        gsub(/"([^"\\]|\\.)*"/, "\"\"", text)
        gsub(/\047([^\047\\]|\\.)*\047/, "0", text)
        while (match(text, /[A-Za-z_][A-Za-z0-9_]*/)) {
          word = substr(text, RSTART, RLENGTH)
          if (word in reason)
            print file ":" line ": " word ": " reason[word]
          text = substr(text, RSTART + RLENGTH)
        }
      }
      line++
    }' "$out/names" "$out"/*.i | sort -u | sort -t: -k1,1 -k2,2n
}

# The names of forbidden-names.txt in what the console build compiles of src/.
forbidden() {
  local hits
  hits=$(console_view_names "$1/console-view" src/ $(cd "$top" && find src -name '*.cpp' | sort))
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits"
    echo "$(printf '%s\n' "$hits" | wc -l) uses in src/ of names the console's headers lack (cmake/console-abi/forbidden-names.txt)"
    return 1
  fi
  echo "the console build of src/ uses none of the names of cmake/console-abi/forbidden-names.txt"
}

sources() {
  [ $# -eq 1 ] || usage
  local out=$1 status=0
  mkdir -p "$out"
  cxx98 "$out" || status=1
  forbidden "$out" || status=1
  return $status
}

# The names of a list file: its first word on each line, comments left out.
names() {
  sed -e 's/#.*//' -e 's/^[A-Z]*://' -e 's/@.*//' "$@" | awk 'NF { print $1 }'
}

# What a 32-bit and a 64-bit build mangle differently (size_t, ptrdiff_t and
# streamsize are int-sized on the console, long-sized on x86-64), made the
# same: demangled, with every long as int.
samewidth() {
  c++filt | sed -E 's/unsigned long long/@ULL@/g; s/long long/@LL@/g; s/unsigned long/unsigned int/g;
                   s/\<long\>/int/g; s/@ULL@/unsigned long long/g; s/@LL@/long long/g'
}

imports() {
  [ $# -ge 1 ] || usage
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  names "$lists/glibc-2.3.5-libc.txt" >"$work/libc"
  names "$lists/sdl-1.2.9.txt" "$lists/sdl_image-1.2.4.txt" >"$work/sdl"
  names "$lists/libstdcxx-gcc-4.1.txt" >"$work/cxxversions"
  names "$lists/libstdcxx-gcc-4.1-derived-symbols.txt" >"$work/cxx32"
  samewidth <"$work/cxx32" >"$work/cxx64"
  names "$lists/exceptions.txt" >"$work/exceptions"
  : >"$work/used"
  local prog label class status=0 n=0
  for prog; do
    n=$((n + 1))
    label=${prog#"$top"/}
    if [ ! -f "$prog" ]; then
      echo "$label: no such program"
      status=1
      continue
    fi
    class=$(readelf -h "$prog" | awk '$1 == "Class:" { print $2 }')
    # NAME VERSION LIBRARY of every imported symbol (VERSION and LIBRARY
    # "-" for an unversioned one, such as SDL's): the undefined ones, and
    # the versioned data the program holds a copy of (stderr).
    {
      readelf -W -V "$prog"
      echo "== symbols"
      readelf -W --dyn-syms "$prog"
    } | awk '
      /^== symbols/ { symbols = 1; next }
      !symbols && / File: / { for (i = 1; i <= NF; i++) if ($i == "File:") file = $(i + 1); next }
      !symbols && / Name: / && / Version: / {
        for (i = 1; i <= NF; i++) { if ($i == "Name:") v = $(i + 1); if ($i == "Version:") idx = $(i + 1) }
        lib[idx] = file; ver[idx] = v; next
      }
      symbols && $1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $4 != "SECTION" && NF >= 8 {
        name = $8
        if (name ~ /@@/) next
        if ($7 != "UND" && name !~ /@/) next
        sub(/@.*/, "", name)
        idx = $9; gsub(/[()]/, "", idx)
        if (idx in lib) print name, ver[idx], lib[idx]
        else print name, "-", "-"
      }' >"$work/imports"
    if [ ! -s "$work/imports" ]; then
      echo "$label: no imports read: not a dynamically linked program, or readelf's output not understood"
      status=1
      continue
    fi
    cut -d ' ' -f 1 "$work/imports" | c++filt >"$work/demangled"
    if [ "$class" = ELF64 ]; then
      cut -d ' ' -f 1 "$work/imports" | samewidth >"$work/keys"
      cp "$work/cxx64" "$work/cxx"
    else
      cut -d ' ' -f 1 "$work/imports" >"$work/keys"
      cp "$work/cxx32" "$work/cxx"
    fi
    paste -d ' ' "$work/imports" - <"$work/keys" >"$work/judged.in"
    readelf -W -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$work/needed"
    local faults
    faults=$(awk -v prog="$label" -v work="$work" '
      FILENAME == work "/libc" { libc[$0] = 1; next }
      FILENAME == work "/sdl" { sdl[$0] = 1; next }
      FILENAME == work "/cxxversions" { cxxver[$0] = 1; next }
      FILENAME == work "/cxx" { cxx[$0] = 1; next }
      FILENAME == work "/exceptions" { except[$0] = 1; next }
      FILENAME == work "/demangled" { shown[FNR] = $0; next }
      FILENAME == work "/needed" {
        if ($0 !~ /^(libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libstdc\+\+\.so\.6|libSDL-1\.2\.so\.0|libSDL_image-1\.2\.so\.0|ld-linux.*)$/)
          print prog ": needs " $0 ", which is none of the console'"'"'s libraries"
        next
      }
      {
        name = $1; v = $2; l = $3; key = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", key)
        what = (v == "-") ? name : name "@" v " (" l ")"
        if (shown[FNR] != name) what = what " [" shown[FNR] "]"
        if (name in except) { print name >> (work "/used"); next }
        if (l == "-") {
          if (!(name in sdl)) print prog ": " what ": in neither SDL 1.2.9 nor SDL_image 1.2.4"
        } else if (l == "libc.so.6") {
          if (!(name in libc)) print prog ": " what ": not exported by glibc 2.3.5'"'"'s libc"
        } else if (l == "libstdc++.so.6") {
          if (!(v in cxxver)) print prog ": " what ": " v " is later than gcc 4.1'"'"'s libstdc++ has (GLIBCXX_3.4.8, CXXABI_1.3.1)"
          else if (!(key in cxx)) print prog ": " what ": not in gcc 4.1'"'"'s libstdc++"
        } else {
          print prog ": " what ": the console'"'"'s " l " is not listed: nothing may come from it but the exceptions"
        }
      }' "$work/libc" "$work/sdl" "$work/cxxversions" "$work/cxx" "$work/exceptions" \
         "$work/demangled" "$work/needed" "$work/judged.in")
    if [ -n "$faults" ]; then
      printf '%s\n' "$faults"
      echo "$label: imports not in the console's libraries: $(printf '%s\n' "$faults" | wc -l)"
      status=1
    else
      echo "$label: all $(wc -l <"$work/imports") imports are in the console's libraries or in the exceptions"
    fi
  done
  if [ "$n" -ge 2 ]; then
    local stale
    stale=$(sort -u "$work/used" | comm -23 <(sort -u "$work/exceptions") -)
    if [ -n "$stale" ]; then
      printf 'cmake/console-abi/exceptions.txt: %s: imported by none of the programs checked; take it out\n' $stale
      status=1
    fi
  fi
  return $status
}

# The checks on tests/console-abi/probe.cpp, whose marks say what each must
# find there: a check that finds nothing (a tool whose output changed, a
# list that does not load) would otherwise pass everything.
selftest() {
  [ $# -eq 1 ] || usage
  local out=$1/selftest probe=tests/console-abi/probe.cpp status=0
  mkdir -p "$out"
  local found wanted
  found=$(console_view_names "$out/view" tests/console-abi/ "$probe" | cut -d: -f 1-3)
  wanted=$(grep -n -o 'expect: [A-Za-z_][A-Za-z0-9_]*' "$top/$probe" |
             sed -E "s#^([0-9]+):expect: #$probe:\1: #" | sort -t: -k2,2n -k3)
  if [ "$found" != "$wanted" ]; then
    echo "selftest: in $probe the check of the sources names"
    printf '%s\n' "$found" | sed 's/^/  /'
    echo "where the marks say"
    printf '%s\n' "$wanted" | sed 's/^/  /'
    status=1
  fi
  local sdl report
  mapfile -t sdl < <(sdl_flags)
  (cd "$top" && g++ -std=c++17 -D_GLIBCXX_USE_CXX11_ABI=0 -DHOST_PAD=0 "${sdl[@]}" "$probe" \
     -o "$out/probe" $(pkg-config --libs sdl))
  if report=$(imports "$out/probe"); then
    echo "selftest: the imports check passes $out/probe"
    status=1
  fi
  local name
  for name in $(grep -o 'import: [A-Za-z_][A-Za-z0-9_]*' "$top/$probe" | cut -d ' ' -f 2); do
    # (A here-string: grep -q stops reading at its match, and a writer in a
    # pipe could then fail the pipeline under pipefail.)
    grep -q -- "$name" <<<"$report" ||
      { echo "selftest: the imports check does not name $name in $out/probe"; status=1; }
  done
  local marks
  marks=$(grep -o 'import: [A-Za-z_][A-Za-z0-9_]*' "$top/$probe" | cut -d ' ' -f 2 | paste -s -d '|')
  printf '%s\n' "$report" | grep -F "${out#"$top"/}/probe: " | grep -v -E -- "$marks|: imports not in the console" |
    sed 's/^/selftest: named without a mark: /' | grep . && status=1
  [ $status -eq 0 ] && echo "the checks find what they must in $probe, and nothing else"
  return $status
}

standard() {
  [ $# -eq 1 ] || usage
  local dir=$1
  local hits
  # The targets of the last configure, not whatever an earlier one left.
  local targets=$dir/CMakeFiles/TargetDirectories.txt
  [ -f "$targets" ] || { echo "${dir#"$top"/}: not a configured build (Unix Makefiles)"; return 1; }
  hits=$(sed 's#$#/flags.make#' "$targets" | while read -r flags; do [ -f "$flags" ] && echo "$flags"; done |
           xargs -r grep -H -E '^CXX_FLAGS.*-std=(c|gnu)\+\+([0-9][0-9a-z]+)' |
           sed -E 's#^.*/CMakeFiles/([^/]*)\.dir/flags\.make:.*-std=((c|gnu)\+\+[0-9a-z]+).*#\1 \2#' |
           grep -v -E ' (c|gnu)\+\+98$' | sort -u || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | while read -r target std; do
      echo "${dir#"$top"/}: target $target compiles as $std, which gcc 4.1 lacks: CMake would stop configuring there"
    done
    return 1
  fi
  echo "${dir#"$top"/}: no target asks for a C++ standard later than C++98"
}

[ $# -ge 1 ] || usage
command=$1; shift
case "$command" in
  sources|imports|standard|selftest) "$command" "$@" ;;
  *) usage ;;
esac
