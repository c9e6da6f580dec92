# Cross build for another Linux architecture with a GNU cross compiler, a
# sysroot holding SDL 1.2, SDL_image and GoogleTest for that architecture,
# and (for the tests) a user-mode emulator:
#
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake \
#         -DZZ_TARGET=arm-linux-gnueabi -DZZ_SYSROOT=/path/to/sysroot \
#         -DZZ_EMULATOR=qemu-arm-static -DHOST_PAD=OFF
#
# scripts/platforms.sh makes such sysroots from Debian's packages (Debian's
# multiarch layout: libraries in usr/lib/<target>, lib/<target>) and uses
# Debian's cross compilers (g++-<target>), whose own C and C++ libraries are
# the ones compiled and linked against; the sysroot's copies are what the
# emulator loads at run time.
#
# The console itself is built with its own gcc 4.x toolchain and
# cmake/gp2x-gcc4.cmake.

set(ZZ_TARGET "" CACHE STRING "GNU target triplet of the cross compiler, e.g. arm-linux-gnueabi")
set(ZZ_SYSROOT "" CACHE PATH "Folder with the target's SDL, SDL_image and GoogleTest")
set(ZZ_EMULATOR "" CACHE STRING "User-mode emulator that runs the target's programs, e.g. qemu-arm-static")
# try_compile projects read this file again and need the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZZ_TARGET ZZ_SYSROOT ZZ_EMULATOR)
if(NOT ZZ_TARGET OR NOT ZZ_SYSROOT)
  message(FATAL_ERROR "cross-linux.cmake needs -DZZ_TARGET=<triplet> and -DZZ_SYSROOT=<folder>")
endif()

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${ZZ_TARGET}")
set(CMAKE_CXX_COMPILER ${ZZ_TARGET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZZ_TARGET})

# Libraries, headers and CMake packages come from the sysroot (and the
# compiler's own folder) only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH ${ZZ_SYSROOT} /usr/${ZZ_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not see the build machine's .pc files: the host's
# SDL_config.h would otherwise describe the wrong byte order.
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZZ_SYSROOT}/usr/lib/${ZZ_TARGET}/pkgconfig:${ZZ_SYSROOT}/usr/lib/pkgconfig:${ZZ_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZZ_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The libraries SDL itself needs are found in the sysroot when linking
# (PulseAudio's client library keeps its own in a folder of its own).
foreach(dir lib/${ZZ_TARGET} usr/lib/${ZZ_TARGET} usr/lib/${ZZ_TARGET}/pulseaudio)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ZZ_SYSROOT}/${dir}")
endforeach()

# Test programs (and the programs they start) run under the emulator, which
# loads the target's dynamic linker and libraries from the sysroot.
if(ZZ_EMULATOR)
  find_program(ZZ_EMULATOR_PATH ${ZZ_EMULATOR} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZZ_EMULATOR_PATH} -L ${ZZ_SYSROOT})
endif()
