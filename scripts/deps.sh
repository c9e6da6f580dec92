#!/usr/bin/env bash
# Makes sure the Debian packages a command needs are installed.
#   scripts/deps.sh run    what building and running the configurator needs
#   scripts/deps.sh test   that, plus what the test suite needs
#   scripts/deps.sh tools  that, plus what the picture tools need
# As root it installs what is missing; otherwise it prints the apt-get line
# to run and fails.
set -euo pipefail

run_packages=(cmake make g++ pkg-config libsdl1.2-dev libsdl-image1.2-dev)
test_packages=("${run_packages[@]}" libgtest-dev xvfb xdotool)
# Emulated game pads for the end-to-end runs (tests/pads).
test_packages+=(umockdev libumockdev-dev)
tools_packages=("${run_packages[@]}" libpng-dev libgtest-dev)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  tools) wanted=("${tools_packages[@]}") ;;
  *) echo "usage: $0 run|test|tools" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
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
