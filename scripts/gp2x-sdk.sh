#!/usr/bin/env bash
# Builds the console SDK's own toolchain and libraries from the SDK's source
# archive, as the SDK's toolchain/makefile and libs/makefile.o2x build them:
# binutils 2.16.1, gcc 4.0.2 (C, C++), glibc 2.3.5 with linuxthreads, the
# Linux 2.6.12 headers, and the console's SDL 1.2.9 with SDL_image 1.2.4,
# zlib 1.2.3, libpng 1.2.8 and libjpeg 6b, all static. One prefix in the
# SDK's layout: PREFIX/bin/open2x-gcc, open2x-g++, ... and sdl-config; the C
# library and kernel headers in PREFIX/open2x/{include,lib}; SDL and the
# picture libraries in PREFIX/{include,lib}.
#   scripts/gp2x-sdk.sh            prints the prefix (only that) on stdout
# The archive is $GP2X_SDK_SOURCES, else ../shared/gp2x-sdk/ beside the
# repository. Without it the script says so and exits with status 3, which
# callers take as "skipped"; any other failure exits 1.
# The prefix is a cache folder keyed by the archive, the patches in
# scripts/gp2x-sdk/ and this script: built once, again only when one of them
# changes. Each stage's output goes to a log; a failed stage prints its end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
patches=$top/scripts/gp2x-sdk

looked=
archive=
for candidate in ${GP2X_SDK_SOURCES:+"$GP2X_SDK_SOURCES"} "$top/../shared/gp2x-sdk/gp2x-sdk-sources.tar.xz"; do
  candidate=$(realpath -m "$candidate")
  looked=${looked:+$looked or }$candidate
  if [ -f "$candidate" ]; then archive=$candidate; break; fi
done
if [ -z "$archive" ]; then
  echo "gp2x-sdk: the console toolchain cannot be built: no SDK source archive at $looked; the console pass is skipped" >&2
  exit 3
fi

# Everything that goes into the prefix names it.
key=$({
  sha256sum <"$archive"
  sha256sum <"$0"
  for p in "$patches"/*.patch; do echo "${p##*/}"; sha256sum <"$p"; done
} | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zarizezoz
prefix=$cache/gp2x-sdk-$key
work=$prefix.build

# Made means: a real folder (not the link to a build in progress) holding
# the mark written after the smoke test passed.
made() { [ -d "$prefix" ] && [ ! -L "$prefix" ] && [ -f "$prefix/.made" ]; }
if made; then echo "$prefix"; exit 0; fi

"$top/scripts/deps.sh" sdk >&2

# One build per key at a time; a second caller waits and then finds it made.
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9
if made; then echo "$prefix"; exit 0; fi

# Earlier keys' folders, and what a killed build left, go, unless a build
# of that key is running now.
for old in "$cache"/gp2x-sdk-*.lock; do
  [ "$old" = "$prefix.lock" ] && continue
  [ -e "$old" ] || continue
  (
    flock -n 8 || exit 0
    rm -rf "${old%.lock}" "${old%.lock}.build"
    rm -f "$old"
  ) 8<"$old"
done

# Nothing of the caller's build settings reaches the SDK's makefiles.
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS AR AS LD RANLIB STRIP \
      MAKEFLAGS MFLAGS MAKELEVEL GNUMAKEFLAGS LD_LIBRARY_PATH CONFIG_SITE \
      C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX
export LC_ALL=C

jobs=$(nproc 2>/dev/null || echo 2)
build=$(uname -m)
target=open2x
src=$work/src
logs=$work/prefix/.logs
P=$prefix
export PATH=$P/bin:$PATH

# Everything is configured for the final path, which points at the build's
# own prefix until the whole build has passed; then the folder moves there.
rm -rf "$work" "$prefix"
mkdir -p "$src" "$logs"
ln -s "$work/prefix" "$prefix"

# stage NAME COMMAND...: runs a stage with its output in NAME.log (kept,
# compressed, in the prefix's .logs when the build has passed).
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  printf '== gp2x-sdk: %s ...' "$name" >&2
  set +e
  ( set -e; "$@" ) >"$logs/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    printf ' failed after %d s; the end of %s:\n' $((SECONDS - start)) "$logs/$name.log" >&2
    tail -n 40 "$logs/$name.log" >&2
    exit 1
  fi
  printf ' %d s\n' $((SECONDS - start)) >&2
}

unpack() {
  tar -xJf "$archive" -C "$src"
  # The SDK's crosstool fix: without it gcc's limits.h does not chain to
  # glibc's.
  patch -d "$src/toolchain/gcc-4.0.2" -p1 <"$src/toolchain-new/patches/gcc-4.0.2/fix-fixincl.patch"
  local p
  for p in "$patches"/*.patch; do patch -d "$src" -p1 <"$p"; done
  # The SDL port ships no aclocal.m4 (the SDK regenerates the tree with its
  # own autotools): one dated as its inputs keeps make from rerunning them.
  touch -r "$src/libs/SDL-1.2.9/configure.in" "$src/libs/SDL-1.2.9/aclocal.m4"
}

# gcc 4.0.2's and glibc's own C does not build as today's C: the host
# compiler gets the old dialect. In CC, not CFLAGS: gcc's top level hands
# CFLAGS on to the target libraries, which gcc 4.0.2 compiles.
host_cc="gcc -std=gnu89 -fgnu89-inline -fcommon"
gcc_flags=(--prefix="$P" --target=$target --disable-libmudflap --disable-libssp
           --disable-libstdcxx-pch --disable-multilib --disable-nls --disable-shared
           --enable-c99 --enable-__cxa_atexit --enable-cxx-flags=-mcpu=arm920t
           --enable-long-long --enable-symvers=gnu --enable-threads=posix
           --with-cpu=arm920t --with-float=soft)
glibc_flags=(--prefix="$P/$target" --build="$build" --host=$target --disable-nls
             --enable-add-ons=linuxthreads --enable-omitfp --enable-shared
             --with-headers="$P/$target/include" --without-fp)

binutils() {
  mkdir -p "$work/binutils"
  cd "$work/binutils"
  "$src/toolchain/binutils-2.16.1/configure" --prefix="$P" --target=$target --disable-nls --disable-shared
  # Only the tools the SDK uses: gprof does not build with make 4
  # (its built-in Objective-C rule takes gprof's *_bl.m files).
  make -j"$jobs" MAKEINFO=true all-binutils all-gas all-ld
  make MAKEINFO=true install-binutils install-gas install-ld
}

linux_headers() {
  cd "$src/toolchain"
  mkdir -p "$P/$target/include/asm"
  cp -RHp linux-headers-2.6.12.0/include/asm-arm/*.h "$P/$target/include/asm"
  mkdir -p "$P/$target/include/linux"
  cp -RHp linux-headers-2.6.12.0/include/linux/*.h "$P/$target/include/linux"
}

# The headers come before any cross gcc exists: installed with the host gcc,
# as crosstool does, and told to take the cross assembler and linker (the
# host's are too new for its checks).
glibc_headers() {
  mkdir -p "$work/glibc-headers"
  cd "$work/glibc-headers"
  CC=gcc ac_cv_prog_AS=$P/bin/$target-as ac_cv_prog_LD=$P/bin/$target-ld \
    "$src/toolchain/glibc-2.3.5/configure" "${glibc_flags[@]}"
  make cross-compiling=yes CFLAGS=-DBOOTSTRAP_GCC install-headers
  touch "$P/$target/include/gnu/stubs.h"
  cp bits/stdio_lim.h "$P/$target/include/bits/stdio_lim.h"
}

gcc_stage1() {
  mkdir -p "$work/gcc-stage1"
  cd "$work/gcc-stage1"
  CC=$host_cc "$src/toolchain/gcc-4.0.2/configure" "${gcc_flags[@]}" --enable-languages=c
  make -j"$jobs" MAKEINFO=true all-gcc
  make MAKEINFO=true install-gcc
}

# MAKEINFO=: is the one value that makes glibc skip its manual.
glibc() {
  local build_cc="$host_cc -w"
  mkdir -p "$work/glibc"
  cd "$work/glibc"
  BUILD_CC=$build_cc "$src/toolchain/glibc-2.3.5/configure" "${glibc_flags[@]}"
  make MAKEINFO=: BUILD_CC="$build_cc" PARALLELMFLAGS=-j"$jobs"
  make MAKEINFO=: BUILD_CC="$build_cc" PARALLELMFLAGS=-j"$jobs" install
}

gcc_final() {
  mkdir -p "$work/gcc"
  cd "$work/gcc"
  CC=$host_cc "$src/toolchain/gcc-4.0.2/configure" "${gcc_flags[@]}" --enable-languages=c,c++
  make -j"$jobs" MAKEINFO=true all
  make MAKEINFO=true install
}

# The SDK's library settings (libs/makefile.o2x) without its -DARM, which
# makes SDL call an assembler blitter that none of SDL's makefiles builds.
lib_env=(CC="$P/bin/$target-gcc" CXX="$P/bin/$target-g++" AR="$P/bin/$target-ar"
         STRIP="$P/bin/$target-strip" RANLIB="$P/bin/$target-ranlib" OPEN2X="$P"
         CFLAGS="-O3 -ffast-math -fomit-frame-pointer -mcpu=arm920t -D_ARM_ASSEM_ -I$P/include -I$P/include/libxml2 -I$P/include/SDL"
         LDFLAGS="-L$P/lib" PKG_CONFIG="$P/bin/pkg-config")

# Static only, the console's video driver and the dummy one, and nothing the
# build machine happens to have (X11, frame-buffer console, DirectFB, ALSA,
# sound servers, GNU pth).
sdl() {
  cd "$src/libs/SDL-1.2.9"
  env "${lib_env[@]}" ./configure --prefix="$P" --build="$build" --host=$target \
    --disable-shared --enable-static --enable-threads --enable-pthreads --enable-pthread-sem \
    --enable-video-gp2x --enable-video-dummy \
    --without-x --disable-video-x11 --disable-video-fbcon --disable-video-directfb \
    --disable-alsa --disable-esd --disable-arts --disable-nas --disable-pth
  env "${lib_env[@]}" make -j"$jobs"
  env "${lib_env[@]}" make install
}

zlib() {
  cd "$src/libs/zlib-1.2.3"
  env "${lib_env[@]}" ./configure --prefix="$P"
  env "${lib_env[@]}" make -j"$jobs" libz.a
  env "${lib_env[@]}" make install
}

# libpng 1.2.8 has no configure: the SDK's edited scripts/makefile.linux.
# Its static library goes in as libpng12.a with libpng.a beside it.
libpng() {
  cd "$src/libs/libpng-1.2.8"
  env "${lib_env[@]}" make -f scripts/makefile.linux -j"$jobs" libpng.a
  env "${lib_env[@]}" make -f scripts/makefile.linux install-static
}

libjpeg() {
  cd "$src/libs/libjpeg-0.6b"
  env "${lib_env[@]}" ./configure --prefix="$P" --build="$build" --host=$target --enable-static --disable-shared
  env "${lib_env[@]}" make -j"$jobs" libjpeg.a
  mkdir -p "$P/lib" "$P/include"
  env "${lib_env[@]}" make install-lib
  env "${lib_env[@]}" make install-headers
}

sdl_image() {
  cd "$src/libs/SDL_image-1.2.4"
  env "${lib_env[@]}" ./configure --prefix="$P" --build="$build" --host=$target \
    --disable-shared --enable-static --with-sdl-prefix="$P" --disable-tif
  env "${lib_env[@]}" make -j"$jobs"
  env "${lib_env[@]}" make install
}

# A made prefix always works: a static C++ program with a static
# constructor, iostream, std::string, SDL's dummy video and the two picture
# formats, run on the ARMv4T model the console's ARM920T is.
smoke() {
  mkdir -p "$work/smoke"
  cd "$work/smoke"
  cat >smoke.cpp <<'CPP'
#include <SDL.h>
#include <SDL_image.h>
#include <iostream>
#include <string>

namespace {
struct greeting {
  std::string text;
  greeting() : text("static constructor") {}
};
greeting greeted;

int size(const char* path) {
  SDL_Surface* picture = IMG_Load(path);
  if (!picture) { std::cerr << IMG_GetError() << std::endl; return -1; }
  int w = picture->w;
  SDL_FreeSurface(picture);
  return w;
}
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) { std::cerr << SDL_GetError() << std::endl; return 1; }
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, 0);
  if (!screen) { std::cerr << SDL_GetError() << std::endl; return 1; }
  std::cout << greeted.text << ' ' << screen->w << 'x' << screen->h << 'x'
            << int(screen->format->BitsPerPixel) << " png " << size(argv[1])
            << " jpeg " << size(argv[2]) << std::endl;
  SDL_Quit();
  return 0;
}
CPP
  "$P/bin/$target-g++" -O2 $("$P/bin/sdl-config" --cflags) smoke.cpp -o smoke -static \
    -L"$P/lib" -lSDL_image -ljpeg -lpng12 -lz -lSDL -lpthread -lm -ldl
  # The old ABI: file names the ARM OS/ABI and no EABI version.
  file smoke | tee file.txt
  grep -q 'ELF 32-bit LSB executable, ARM, version 1 (ARM), statically linked' file.txt
  if grep -q 'EABI' file.txt; then exit 1; fi
  SDL_VIDEODRIVER=dummy QEMU_CPU=ti925t qemu-arm-static ./smoke \
    "$src/libs/libpng-1.2.8/pngtest.png" "$src/libs/libjpeg-0.6b/testimg.jpg" | tee run.txt
  [ "$(cat run.txt)" = "static constructor 320x240x16 png 91 jpeg 227" ]
}

stage unpack unpack
stage binutils binutils
stage linux-headers linux_headers
stage glibc-headers glibc_headers
stage gcc-stage1 gcc_stage1
stage glibc glibc
stage gcc gcc_final
stage SDL sdl
stage zlib zlib
stage libpng libpng
stage libjpeg libjpeg
stage SDL_image sdl_image
stage smoke smoke

gzip -1 "$logs"/*.log
touch "$work/prefix/.made"
rm "$prefix"
mv "$work/prefix" "$prefix"
rm -rf "$work"
echo "== gp2x-sdk: made in $SECONDS s: $prefix" >&2
echo "$prefix"
