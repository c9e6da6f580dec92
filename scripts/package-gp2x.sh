#!/usr/bin/env bash
# Makes the archive a player unpacks into the VARNOX folder on the
# console's SD card: the launcher the console's menu starts
# (trel-reconfig.gpe), the program built by the console SDK's own toolchain
# (scripts/gp2x-sdk.sh makes it once) and zarizezoz_files/ with its
# pictures, laid out as the README's "Installing" steps lay them out. It
# holds no saved files: unpacked over an earlier copy, it leaves the
# player's bindings and the game's key files as they are.
#
#   scripts/package-gp2x.sh [CMAKE-OPTION...]
#
# Builds in build-gp2x/, installs into gp2x-install/ (GP2X_BUILD and
# GP2X_INSTALL name other folders), writes gp2x-install.zip beside that
# folder and prints its path. The options go to CMake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" package >&2
build=${GP2X_BUILD:-$top/build-gp2x}
install=${GP2X_INSTALL:-$top/gp2x-install}
prefix=$("$top/scripts/gp2x-sdk.sh")

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/gp2x-gcc4.cmake" \
  -DGP2X_PREFIX="$prefix" -DGP2X_TOOL_PREFIX=open2x- "$@" >&2
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >&2
rm -rf "$install"
cmake --install "$build" --prefix "$install" --strip >&2

archive=$install.zip
rm -f "$archive"
# The entries relative to the install folder, folders included, in order.
(cd "$install" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort |
  python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.stdin.read().split("\n"):
        if name:
            z.write(name)
' "$archive")
echo "$archive"
