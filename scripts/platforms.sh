#!/usr/bin/env bash
# The suite on the platforms beyond x86-64 with classic SDL 1.2:
#   - the console build (HOST_PAD=OFF) cross-compiled for armel, every test
#     run under qemu;
#   - the same for s390x, big-endian;
#   - the whole suite, both builds (plain and sanitizers), on sdl12-compat
#     (the SDL 1.2 API over SDL2, what most distributions ship as SDL 1.2);
#   - everything built with clang, warnings as errors, and the unit and
#     scripted tests run;
#   - the console's own toolchain and libraries: src/ as C++98, and the
#     console program's imports against what the console's libraries export;
#   - the console program built by the console SDK's own toolchain, run
#     under qemu on the console's own SDL (skipped, saying why, where the
#     SDK's sources are not at hand).
# The foreign architectures' SDL, SDL_image and GoogleTest come from
# Debian's packages, downloaded and unpacked into sysroots under
# ${XDG_CACHE_HOME:-$HOME/.cache}/zarizezoz (kept between runs; nothing of
# those architectures is installed on the machine).
#   scripts/platforms.sh [armel] [s390x] [compat] [clang] [abi] [console]   (default: all)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" platforms

# The job counts, the sanitizers' options, the log of skips and run_suite.
. "$top/scripts/suite.sh"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zarizezoz
pass_ctest() { "$top/scripts/ctest-pass.sh" "$@"; }

# What a sysroot holds: the run-time libraries with everything they need,
# and the development files of the libraries the build links against
# (without their dependencies: linking needs only the libraries' own files).
runtime_packages=(libsdl1.2debian libsdl-image1.2 libstdc++6)
dev_packages=(libsdl1.2-dev libsdl-image1.2-dev libgtest-dev)

# sysroot ARCH: makes (once) and prints the sysroot of a Debian architecture.
sysroot() {
  local arch=$1
  local root=$cache/sysroot-$arch
  local want="${runtime_packages[*]} | ${dev_packages[*]}"
  if [ -f "$root/.made" ] && [ "$(cat "$root/.made")" = "$want" ]; then
    echo "$root"
    return
  fi
  echo "== making the $arch sysroot in $root" >&2
  local apt=$cache/apt-$arch
  rm -rf "$root" "$apt"
  mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$root"
  : >"$apt/state/status"
  # A private apt: the machine's package sources, but its own lists, cache
  # and (empty) installed set, for the one foreign architecture.
  cat >"$apt/apt.conf" <<CONF
Dir::State "$apt/state";
Dir::State::status "$apt/state/status";
Dir::Cache "$apt/cache";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
APT::Sandbox::User "$(id -un)";
Debug::NoLocking "true";
CONF
  (
    export APT_CONFIG=$apt/apt.conf
    apt-get -qq update
    apt-get -qq -y --download-only install "${runtime_packages[@]}" >/dev/null
    cd "$apt/cache/archives" && apt-get -qq download "${dev_packages[@]}"
  ) >&2
  # sdl12-compat's shim in place of classic SDL would be a different test.
  if grep -q 'sdl1.2-compat' <<<"$(ls "$apt/cache/archives")"; then
    echo "the $arch sysroot would get sdl12-compat instead of classic SDL" >&2
    exit 1
  fi
  local deb
  for deb in "$apt/cache/archives"/*.deb; do
    dpkg-deb -x "$deb" "$root"
  done
  # Absolute symbolic links would lead out of the sysroot into the machine.
  local link target
  find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
  done
  rm -rf "$apt/cache/archives"
  echo "$want" >"$root/.made"
  echo "$root"
}

# cross ARCH TRIPLET QEMU BUILDDIR CTEST-ARGS... -- CMAKE-ARGS...
cross() {
  local arch=$1 triplet=$2 qemu=$3 dir=$top/$4; shift 4
  local ctestargs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ctestargs+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  local root
  root=$(sysroot "$arch")
  echo "== $arch ($triplet) under $qemu"
  cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/cross-linux.cmake" \
    -DZZ_TARGET="$triplet" -DZZ_SYSROOT="$root" -DZZ_EMULATOR="$qemu" -DZZ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The tests that mostly wait run all at once, as in run_suite.
  pass_ctest "$arch" "$dir" -j "$jobs" -LE waits "${ctestargs[@]}"
  pass_ctest "$arch" "$dir" -j "$wjobs" -L waits "${ctestargs[@]}"
}

pass_armel() {
  cross armel arm-linux-gnueabi qemu-arm-static build-armel -- -DHOST_PAD=OFF
}

# Big-endian: what depends on the byte order is the stored file, the font
# pictures' pixels and the screen's surfaces; the whole console build's suite
# runs, as on armel.
pass_s390x() {
  cross s390x s390x-linux-gnu qemu-s390x-static build-s390x -- -DHOST_PAD=OFF
}

# The normal builds, run with sdl12-compat's libSDL in front of classic SDL.
pass_compat() {
  local libdir
  libdir=$(dpkg -L libsdl1.2-compat | grep '/sdl12-compat/libSDL-1.2.so.0$' | sed -n 1p)
  libdir=$(dirname "$libdir")
  echo "== sdl12-compat ($libdir)"
  local lib=LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  # Make sure the program really loads sdl12-compat, not classic SDL. (The
  # whole list first: grep -q stops at its line, and ldd's next write
  # would then fail the pipeline now and then.)
  loads_compat() {
    local libs
    libs=$(env "$lib" ldd "$1/trel-reconfig") ||
      { echo "ldd cannot list the libraries of $1/trel-reconfig" >&2; exit 1; }
    if ! grep -q "$libdir/libSDL-1.2.so.0" <<<"$libs"; then
      echo "trel-reconfig does not load $libdir/libSDL-1.2.so.0" >&2
      exit 1
    fi
  }
  local suite_check=loads_compat
  local unit_env=("$lib") x_env=("$lib")
  # The tests that load no SDL (label nosdl: the save's) would run the very
  # same code against the very same libraries as in the passes before.
  local leave_out=nosdl
  run_suite compat build-test
  # Under LeakSanitizer: what SDL2 and sdl12-compat keep until exit is
  # suppressed by name (tests/e2e/lsan.supp), and a name needs whole
  # stacks, as SDL2 is built without frame pointers. The programs under
  # X are too slow with those, and keep no such memory: they run with
  # the quick stacks, but present their pages through SDL2's plain X11
  # framebuffer, not through OpenGL, because Mesa's driver keeps memory
  # until exit and is unloaded before LeakSanitizer could name it.
  unit_env=("$lib" "ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0"
            "LSAN_OPTIONS=suppressions=$top/tests/e2e/lsan.supp:print_suppressions=0")
  x_env=("$lib" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0)
  run_suite compat build-sanitize -DZZ_SANITIZE=ON
}

# What the console's own toolchain (gcc 4.1, C++98 only) and libraries
# (glibc 2.3.5, SDL 1.2.9, SDL_image 1.2.4, gcc 4.1's libstdc++) take, as
# far as it shows without them (scripts/console-abi.sh says how): src/ as
# C++98 under g++ and clang++, both builds, and the console build's use of
# names the console's headers lack; the imports of the console program
# built for x86-64 and through cmake/gp2x-gcc4.cmake with Debian's armel
# compiler standing in for the console's, with the old std::string; no C++
# standard after C++98 in that configuration; the static link line.
pass_abi() {
  local dir=$top/build-abi failed=0
  local check=$top/scripts/console-abi.sh
  echo "== console ABI: the checks on their own fixture"
  "$check" selftest "$dir" || failed=1
  echo "== console ABI: src/ as C++98"
  "$check" sources "$dir/sources" || failed=1
  echo "== console ABI: the console program, x86-64"
  cmake -S "$top" -B "$dir/x86-64" -G "Unix Makefiles" -DHOST_PAD=OFF -DBUILD_TESTING=OFF -DZZ_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-D_GLIBCXX_USE_CXX11_ABI=0 >/dev/null
  cmake --build "$dir/x86-64" -j "$jobs" --target trel-reconfig >/dev/null || failed=1
  echo "== console ABI: the console program through cmake/gp2x-gcc4.cmake, Debian's armel compiler standing in"
  local root
  root=$(sysroot armel)
  local standin=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/gp2x-gcc4.cmake" -DGP2X_PREFIX=/usr
                 -DGP2X_TOOL_PREFIX=arm-linux-gnueabi- -DGP2X_SYSROOT="$root" -DZZ_WERROR=ON)
  cmake -S "$top" -B "$dir/gp2x-armel" -G "Unix Makefiles" "${standin[@]}" -DGP2X_STATIC=OFF \
    -DGP2X_LINK_FLAGS="-Wl,-rpath-link,$root/usr/lib/arm-linux-gnueabi/pulseaudio" >/dev/null
  cmake --build "$dir/gp2x-armel" -j "$jobs" --target trel-reconfig >/dev/null || failed=1
  "$check" standard "$dir/gp2x-armel" || failed=1
  # The stand-in's sysroot has SDL's and SDL_image's .a files, but not those
  # of the libraries they use: the static link is configured, not made.
  cmake -S "$top" -B "$dir/gp2x-static" -G "Unix Makefiles" "${standin[@]}" -DGP2X_STATIC=ON >/dev/null
  local link=$dir/gp2x-static/src/CMakeFiles/trel-reconfig.dir/link.txt
  if grep -q -E -- ' -static .*/libSDL_image\.a [^ ]*/libSDL\.a -lSDL_image -ljpeg -lpng12 -lz -lSDL -lpthread -lm -ldl *$' "$link"; then
    echo "the static link takes SDL_image's and SDL's .a files and then what they use"
  else
    echo "the static link line is not as cmake/gp2x-gcc4.cmake means it: $(cat "$link")"
    failed=1
  fi
  echo "== console ABI: imports"
  "$check" imports "$dir/x86-64/trel-reconfig" "$dir/gp2x-armel/trel-reconfig" || failed=1
  return $failed
}

# The console program as the console's own toolchain builds it: the SDK's
# gcc 4.0.2, glibc 2.3.5 and its SDL 1.2.9 port, made from the SDK's sources
# by scripts/gp2x-sdk.sh (once; kept in the cache). The program is built and
# installed by the README's steps, checked to be a static old-ABI ARM
# program, and run under qemu-arm on an ARMv4T model with that SDL: its
# GP2X video driver on a model of the console's memory (every page read
# from the frame buffer), and its pad driver fed through /dev/GPIO
# (the build's CTest tests console.NAME run the scenarios through
# tests/driver/run.py on tests/console/console.py's model of the console,
# which says how).
pass_console() {
  local prefix status=0
  prefix=$("$top/scripts/gp2x-sdk.sh") || status=$?
  if [ "$status" -eq 3 ]; then
    echo "== console pass skipped: the console SDK's sources are not here (scripts/gp2x-sdk.sh said why)"
    python3 "$top/scripts/skips.py" note console console "the console SDK's sources are not here" || return 1
    return 0
  fi
  [ "$status" -eq 0 ] || return 1
  local dir=$top/build-gp2x-sdk
  echo "== console: the program built by the SDK's own toolchain ($prefix)"
  # A fresh build (never one configured for a toolchain the cache has since
  # replaced), by the player's package command: the README's steps, then
  # the archive, which must hold exactly what was installed.
  rm -rf "$dir"
  mkdir -p "$dir"
  local archive listed installed
  archive=$(GP2X_BUILD=$dir GP2X_INSTALL=$dir/install "$top/scripts/package-gp2x.sh" \
    -DZZ_WERROR=ON -DZZ_CONSOLE_SCENARIOS=ON 2>"$dir/package.log") || { cat "$dir/package.log" >&2; return 1; }
  listed=$(python3 -c 'import sys, zipfile; print("\n".join(n.rstrip("/") for n in zipfile.ZipFile(sys.argv[1]).namelist()))' "$archive")
  installed=$(cd "$dir/install" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$listed" != "$installed" ]; then
    echo "the player's archive $archive does not hold what was installed:" >&2
    diff <(echo "$installed") <(echo "$listed") >&2 || true
    return 1
  fi
  echo "the player's archive: $archive ($(echo "$listed" | wc -l) entries)"
  # The console build compiles only what the console program links: not
  # the desktop's display and input layers (HOST_PAD=1).
  if [ -n "$(find "$dir/src" -name '*.o' -path '*_host.dir/*')" ]; then
    echo "the console build compiled the desktop's layers:" $(find "$dir/src" -name '*.o' -path '*_host.dir/*') >&2
    return 1
  fi
  # gcc 4.0 puts some const objects that are written at run time into
  # read-only memory: none of the program's may be. First the check finds
  # each such shape on its fixtures, compiled by the same compiler.
  echo "the check of objects initialised at run time, on its fixtures:"
  python3 "$top/tests/console/staticinit.py" --fixtures "$prefix/bin/open2x-objdump" \
    "$prefix/bin/open2x-g++" "$top/tests/console/staticinit"
  echo "what each object file initialises at run time:"
  find "$dir/src" -name '*.o' -print0 | sort -z |
    xargs -0 python3 "$top/tests/console/staticinit.py" "$prefix/bin/open2x-objdump"
  local program=$dir/install/trel-reconfig
  # A static program for the old ARM ABI with soft float (EABI version 0,
  # flags 0x202), as the console's firmware runs it.
  local what flags segments
  what=$(file -b "$program")
  flags=$("$prefix/bin/open2x-readelf" -h "$program" | sed -n 's/^ *Flags: *//p')
  segments=$("$prefix/bin/open2x-readelf" -l "$program")
  case "$what" in
    *ARM*"statically linked"*) ;;
    *) echo "the console program is not a static ARM program: $what" >&2; return 1 ;;
  esac
  if [ "${flags%%,*}" != 0x202 ] || grep -q INTERP <<<"$segments"; then
    echo "the console program is not an old-ABI soft-float static program: flags $flags" >&2
    return 1
  fi
  echo "the console program is a static old-ABI ARM program ($what; flags $flags)"
  # The console's scenarios, each the CTest test console.NAME of this
  # build (tests/console/CMakeLists.txt), side by side, each in its own
  # folder with its own qemu (they mostly wait on the emulated program's
  # own pauses, a USB wizard's for half a minute: four times as many as the
  # cores).
  pass_ctest console "$dir" -j "$(( jobs * 4 ))" -L console
  echo "one console scenario (CTest runs console.install first, which builds the program anew after a change):"
  echo "  ctest --test-dir $dir --output-on-failure -R 'console[.]first_start_and_save\$'   (the names: ctest --test-dir $dir -N)"
}

# The tests (and everything else) built with clang, warnings as errors, and
# the unit and scripted tests of that build run (the runs under an X server
# are left to the gcc builds: they drive the same program).
pass_clang() {
  echo "== clang build"
  CXX=clang++ cmake -S "$top" -B "$top/build-clang" -DZZ_WERROR=ON >/dev/null
  cmake --build "$top/build-clang" -j "$jobs"
  pass_ctest clang "$top/build-clang" -j "$jobs" -LE 'e2e|waits'
  pass_ctest clang "$top/build-clang" -j "$wjobs" -L waits
}

passes=("$@")
[ ${#passes[@]} -eq 0 ] && passes=(clang abi console armel s390x compat)
for pass in "${passes[@]}"; do
  case "$pass" in
    armel|s390x|compat|clang|abi|console) ;;
    *) echo "usage: $0 [armel] [s390x] [compat] [clang] [abi] [console]" >&2; exit 2 ;;
  esac
done
# Every pass runs, each in a shell of its own, so that one platform's
# failure does not hide how the others went. (A background job keeps
# `set -e`, which a pass run as `pass || ...` would lose.)
failed=()
for pass in "${passes[@]}"; do
  "pass_$pass" &
  wait $! || failed+=("$pass")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Platform passes that failed: ${failed[*]}" >&2
  exit 1
fi
if [ -n "$own_skips_log" ]; then
  echo "All platform passes passed ($(python3 "$top/scripts/skips.py" summary))."
else
  echo "All platform passes passed."
fi
