// Not part of the program: the fixture with which scripts/console-abi.sh
// checks its own checks before it trusts them ("selftest"). It is built for
// the console (HOST_PAD=0) with today's compiler and headers, where all of
// it compiles; on the console much of it would not.
// A line marked "expect:" and a name is one on which the check of the
// console build's sources must name that name, and it must name nothing on
// the other lines; a line marked "import:" and a name makes the program
// import a symbol with that name in it, which the imports check must name,
// and it must name no other symbol.
#include <SDL.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <random>

// What the console's headers lack, used where the console build sees it.
int createflags() { return O_WRONLY | O_CLOEXEC; }  // expect: O_CLOEXEC
int32_t largest() { return INT32_MAX; }  // expect: INT32_MAX
// ... and where it does not: a guard that the console's headers leave
// false, the desktop build's own code, a comment (O_CLOEXEC, INT32_MAX) and
// a string.
#ifdef O_CLOEXEC
int guardedflags() { return O_CLOEXEC; }
#endif
#if HOST_PAD
int desktopwidth(const SDL_VideoInfo *info) { return info->current_w; }
#else
int desktopheight(const SDL_VideoInfo *info) { return info->current_h; }  // expect: current_h
#endif
const char *const about = "AT_FDCWD, O_CLOEXEC";

int main(int argc, char **argv) {
    (void)argv;
    // Exported by the console's libraries: no fault.
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        std::printf("%s\n", SDL_GetError());
    // Not exported by them.
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);  // import: SDL_GetKeyRepeat
    std::random_device seed;  // import: random_device
    const int writable = faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS);  // import: faccessat, expect: AT_FDCWD, expect: AT_EACCESS
    SDL_Quit();
    return argc > 1 ? int(seed()) : writable + delay + interval + createflags() + largest() +
                                        desktopheight(SDL_GetVideoInfo());
}
