#!/usr/bin/env bash
# Makes sure the Debian packages a command needs are installed.
#   scripts/deps.sh run    what building and running the configurator needs
#   scripts/deps.sh test   that, plus what the test suite needs
#   scripts/deps.sh tools  that, plus what the picture tools need
#   scripts/deps.sh bench  what the tests need, plus the profilers of the benchmark
#   scripts/deps.sh platforms  the test set, plus the cross compilers, qemu,
#                          sdl12-compat, clang and binutils of scripts/platforms.sh
#   scripts/deps.sh sdk    what scripts/gp2x-sdk.sh needs to build the console SDK's
#                          toolchain from its sources, and qemu for its smoke test
#   scripts/deps.sh package  what scripts/package-gp2x.sh needs besides that
# Several sets may be named at once. As root it installs what is missing;
# otherwise it prints the apt-get line to run and fails.
set -euo pipefail

run_packages=(cmake make g++ pkg-config libsdl1.2-dev libsdl-image1.2-dev)
test_packages=("${run_packages[@]}" libgtest-dev xvfb xdotool)
# The driver of the real program (tests/driver) and the check of the skips.
test_packages+=(python3)
# The check that docs/pages/ holds what the code draws reads and writes PNGs.
test_packages+=(libpng-dev)
# Saving onto a FAT card image, and saves cut short under fault injection.
test_packages+=(dosfstools fusefat strace)
# A full ext2 card image, mounted through a loop device.
test_packages+=(e2fsprogs mount)
# clang with its runtime libraries: libFuzzer for the fuzz targets
test_packages+=(clang libclang-rt-14-dev)
# Emulated game pads for the end-to-end runs (tests/pads).
test_packages+=(umockdev libumockdev-dev)
tools_packages=("${run_packages[@]}" libpng-dev libgtest-dev)
bench_packages=("${test_packages[@]}" valgrind strace)
platforms_packages=("${test_packages[@]}" g++-arm-linux-gnueabi g++-s390x-linux-gnu qemu-user-static
                    libsdl1.2-compat clang)
# The console ABI pass reads the programs' imports with readelf and c++filt;
# the console pass drives the console program under qemu from python3 and
# asks file what it is.
platforms_packages+=(binutils python3 file)
# The console SDK's toolchain from its sources: the host C compiler, glibc's
# awk, the archive and its patches, and the smoke test's file and qemu.
sdk_packages=(gcc make gawk patch xz-utils file qemu-user-static)
# The console build through CMake, and the player's archive written by python3.
package_packages=(cmake make pkg-config python3)

# Several sets may be named at once: one check, one apt-get line.
[ $# -gt 0 ] || set -- ""
wanted=()
for set in "$@"; do
  case "$set" in
    run) wanted+=("${run_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}") ;;
    tools) wanted+=("${tools_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    platforms) wanted+=("${platforms_packages[@]}") ;;
    sdk) wanted+=("${sdk_packages[@]}") ;;
    package) wanted+=("${package_packages[@]}") ;;
    *) echo "usage: $0 run|test|tools|bench|platforms|sdk|package ..." >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  if ! grep -q 'install ok installed' <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
