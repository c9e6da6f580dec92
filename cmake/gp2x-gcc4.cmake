# Cross build for the GP2X itself, with a gcc 4.x toolchain for the console
# (ARM920T, old ARM ABI, glibc 2.3, the console's SDL 1.2 and SDL_image),
# such as the community's Open2x toolchain:
#
#   cmake -S . -B build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-gcc4.cmake
#   cmake --build build-gp2x
#   cmake --install build-gp2x --prefix gp2x-install
#
# Settings (give them with -D at the first configure):
#   GP2X_PREFIX       where the toolchain is installed: its tools in bin/,
#                     SDL and SDL_image in include/ and lib/ (default
#                     /opt/open2x/gcc-4.1.1-glibc-2.3.6)
#   GP2X_TOOL_PREFIX  the start of the tools' names (default arm-open2x-linux-,
#                     for arm-open2x-linux-g++ and the others)
#   GP2X_SYSROOT      a folder holding the console's libraries under their
#                     usual paths (usr/include, usr/lib), whose pkg-config
#                     files name those paths as on the console; empty (the
#                     default) where SDL is installed in GP2X_PREFIX
#   GP2X_STATIC       link the program statically (default ON), as console
#                     programs usually are: it then does not depend on the
#                     libraries of the console's firmware
#   GP2X_STATIC_LIBS  what a static link adds after the program's own
#                     libraries: SDL_image and SDL with what they use
#   GP2X_LINK_FLAGS   further linker flags, if the toolchain needs any
#
# The console build is the one without the desktop pad and without the
# tests (they are C++17, run on the build machine, and need GoogleTest):
# HOST_PAD and BUILD_TESTING default to OFF here.

set(GP2X_PREFIX "/opt/open2x/gcc-4.1.1-glibc-2.3.6" CACHE PATH "Where the GP2X toolchain is installed")
set(GP2X_TOOL_PREFIX "arm-open2x-linux-" CACHE STRING "Start of the toolchain's tool names")
set(GP2X_SYSROOT "" CACHE PATH "Folder with the console's libraries under usr/ (empty: SDL is in GP2X_PREFIX)")
set(GP2X_STATIC ON CACHE BOOL "Link the program statically")
set(GP2X_STATIC_LIBS "-lSDL_image -ljpeg -lpng12 -lz -lSDL -lpthread -lm -ldl" CACHE STRING
    "Libraries a static link adds after the program's own")
set(GP2X_LINK_FLAGS "" CACHE STRING "Further linker flags")
# try_compile projects read this file again and need the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     GP2X_PREFIX GP2X_TOOL_PREFIX GP2X_SYSROOT GP2X_STATIC GP2X_STATIC_LIBS GP2X_LINK_FLAGS GP2X_MADE_PC_DIR)

set(HOST_PAD OFF CACHE BOOL "Drive joystick 0 from the keyboard (desktop build); OFF builds for the console")
set(BUILD_TESTING OFF CACHE BOOL "Build the test suite")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# CMake finds the toolchain's ar, ranlib and strip beside the compiler, by
# the same name prefix.
set(CMAKE_CXX_COMPILER "${GP2X_PREFIX}/bin/${GP2X_TOOL_PREFIX}g++")
string(REGEX REPLACE "-$" "" gp2x_target "${GP2X_TOOL_PREFIX}")

# The console's CPU, which has no floating-point unit. The program uses no
# floating point, but the libraries it is linked with are soft-float too.
# _GLIBCXX_USE_CXX11_ABI=0 asks a libstdc++ of gcc 5 or later for the
# std::string of gcc 4; gcc 4's own headers do not know it.
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -mtune=arm920t -msoft-float -D_GLIBCXX_USE_CXX11_ABI=0")
# CMake's compiler checks only compile: a link needs the libraries, which
# under GP2X_STATIC are only named for the program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Headers, libraries and CMake packages come from the toolchain (and the
# sysroot) only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH "${GP2X_PREFIX}" "${GP2X_PREFIX}/${gp2x_target}")
if(GP2X_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${GP2X_SYSROOT}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the toolchain's .pc files only (or the sysroot's, with
# their paths taken inside it).
set(gp2x_linkflags "")
if(GP2X_SYSROOT)
  set(gp2x_pcdirs "${GP2X_SYSROOT}/usr/lib/pkgconfig" "${GP2X_SYSROOT}/usr/lib/${gp2x_target}/pkgconfig"
                  "${GP2X_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${GP2X_SYSROOT}")
  # The libraries there, and what they need in turn, are found there.
  foreach(gp2x_dir lib usr/lib lib/${gp2x_target} usr/lib/${gp2x_target})
    string(APPEND gp2x_linkflags " -L${GP2X_SYSROOT}/${gp2x_dir} -Wl,-rpath-link,${GP2X_SYSROOT}/${gp2x_dir}")
  endforeach()
else()
  set(gp2x_pcdirs "${GP2X_PREFIX}/lib/pkgconfig" "${GP2X_PREFIX}/${gp2x_target}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # SDL and the libraries it uses are in the toolchain's lib/.
  set(gp2x_linkflags "-L${GP2X_PREFIX}/lib")
endif()
# SDL of a toolchain that came without its .pc files still has sdl-config:
# the build gets .pc files made from what it says.
if(GP2X_SYSROOT)
  set(gp2x_sdlconfig "${GP2X_SYSROOT}/usr/bin/sdl-config")
else()
  set(gp2x_sdlconfig "${GP2X_PREFIX}/bin/sdl-config")
endif()
# (In the build folder: try_compile projects, which read this file again
# in folders of their own, are told where.)
if(NOT GP2X_MADE_PC_DIR)
  set(GP2X_MADE_PC_DIR "${CMAKE_BINARY_DIR}/gp2x-pkgconfig" CACHE INTERNAL "pkg-config files made from sdl-config")
endif()
set(gp2x_madepc "${GP2X_MADE_PC_DIR}")
foreach(gp2x_module sdl SDL_image)
  set(gp2x_found "")
  foreach(gp2x_dir ${gp2x_pcdirs})
    if(EXISTS "${gp2x_dir}/${gp2x_module}.pc")
      set(gp2x_found "${gp2x_dir}/${gp2x_module}.pc")
    endif()
  endforeach()
  if(NOT gp2x_found AND EXISTS "${gp2x_sdlconfig}")
    foreach(gp2x_what cflags libs version)
      execute_process(COMMAND sh "${gp2x_sdlconfig}" --${gp2x_what}
                      OUTPUT_VARIABLE gp2x_${gp2x_what} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    # SDL_image stands beside SDL: in SDL's folders, before SDL. Its
    # version is its own, from its header there (1.2.4 in the console's SDK).
    if(gp2x_module STREQUAL SDL_image)
      string(REGEX MATCHALL "-L[^ ]+" gp2x_libdirs "${gp2x_libs}")
      string(REPLACE ";" " " gp2x_libdirs "${gp2x_libdirs}")
      set(gp2x_libs "${gp2x_libdirs} -lSDL_image ${gp2x_libs}")
      set(gp2x_version "")
      string(REGEX MATCHALL "-I[^ ]+" gp2x_incdirs "${gp2x_cflags}")
      foreach(gp2x_dir ${gp2x_incdirs})
        string(SUBSTRING "${gp2x_dir}" 2 -1 gp2x_dir)
        if(NOT gp2x_version AND EXISTS "${gp2x_dir}/SDL_image.h")
          set(gp2x_parts "")
          foreach(gp2x_part MAJOR_VERSION MINOR_VERSION PATCHLEVEL)
            file(STRINGS "${gp2x_dir}/SDL_image.h" gp2x_line
                 REGEX "^#define[ \t]+SDL_IMAGE_${gp2x_part}[ \t]+[0-9]+")
            string(REGEX REPLACE ".*[ \t]([0-9]+).*" "\\1" gp2x_line "${gp2x_line}")
            list(APPEND gp2x_parts "${gp2x_line}")
          endforeach()
          string(REPLACE ";" "." gp2x_version "${gp2x_parts}")
        endif()
      endforeach()
      if(NOT gp2x_version MATCHES "^[0-9]+[.][0-9]+[.][0-9]+$")
        message(FATAL_ERROR "no SDL_image.h with its version beside SDL's headers (${gp2x_cflags})")
      endif()
    endif()
    file(WRITE "${gp2x_madepc}/${gp2x_module}.pc"
         "Name: ${gp2x_module}\nDescription: made from ${gp2x_sdlconfig}\nVersion: ${gp2x_version}\n"
         "Libs: ${gp2x_libs}\nCflags: ${gp2x_cflags}\n")
  endif()
endforeach()
list(APPEND gp2x_pcdirs "${gp2x_madepc}")
string(REPLACE ";" ":" gp2x_pcpath "${gp2x_pcdirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${gp2x_pcpath}")
set(ENV{PKG_CONFIG_PATH} "")

# The static link: the program's libraries as pkg-config names them, then
# GP2X_STATIC_LIBS at the very end of the link line, in that order.
if(GP2X_STATIC)
  string(APPEND gp2x_linkflags " -static")
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${GP2X_STATIC_LIBS}")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${gp2x_linkflags} ${GP2X_LINK_FLAGS}")

# A static link takes the libraries' .a files, not their .so: find_library
# (and so pkg-config's imported targets) must look for those only. CMake's
# platform files set what it looks for after reading a toolchain file, so
# this file is read once more after them, as the rules override (reading it
# again changes nothing else).
if(GP2X_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_FILE}")
