// The configurator's entry: start-up, the one run from the stored bindings
// through the menu to the save, and shut-down.
#include "main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "bindings/bindings.h"
#include "input/hostpad.h"
#include "input/input.h"
#include "screen/screen.h"
#include "ui/ui.h"

int numjoys = 1;
SDL_Joystick *joy0 = 0;
SDL_Joystick *joy1 = 0;
SDL_Joystick *joy2 = 0;

int initialize() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        std::fprintf(stderr, "Cannot initialize SDL system: %s\n", SDL_GetError());
        return 0;
    }
    padinit();
    SDL_ShowCursor(0);

    numjoys = padnumjoysticks();
    if (numjoys <= 0) {
        std::fprintf(stderr, "No joysticks found.  GP2X should count as at least one.\n");
        return 0;
    }
    // SDL reports events only of opened joysticks; the console's own pad and
    // at most two USB joysticks are used.
    joy0 = padjoystickopen(0);
    if (numjoys > 1)
        joy1 = padjoystickopen(1);
    if (numjoys > 2)
        joy2 = padjoystickopen(2);

    // The pictures are converted to the display's format as they load, so
    // the display comes first.
    if (!createdisplay()) {
        std::fprintf(stderr, "Error creating display surfaces.\n");
        return 0;
    }
    if (!loadfonts()) {
        std::fprintf(stderr, "Error loading fonts.\n");
        return 0;
    }
    if (!loadsprites()) {
        std::fprintf(stderr, "Error loading sprites.\n");
        return 0;
    }
    return 1;
}

void shutdown() {
    SDL_FreeSurface(screen);
    freefonts();
    freesprites();
    // SDL_Quit leaves open joysticks allocated: close what start-up opened.
    SDL_Joystick **const opened[] = {&joy0, &joy1, &joy2};
    for (int i = 0; i < 3; i++) {
        if (*opened[i])
            SDL_JoystickClose(*opened[i]);
        *opened[i] = 0;
    }
    SDL_Quit();
}

namespace {

const textline missingfile[] = {
    {100, "Couldn't find configuration file."},
    {110, "A new one will be created."},
    {130, "(Press A or B to continue)"},
};
const textline saved[] = {
    {100, "Saving new configuration.."},
    {120, "New configuration saved OK."},
    {140, "(Press A or B to exit)"},
};
const textline notsaved[] = {
    {100, "Saving new configuration.."},
    {120, "Couldn't save new configuration."},
    {130, "Check SD card free space or run SCANDISK."},
    {140, "Did you properly extract VARNOX"},
    {150, "using full pathnames?"},
    {170, "(Press A or B to exit)"},
};

// A launcher may start the program with standard input, output or error
// closed. The next descriptor opened would then take that number: SDL's
// connection to the display, taking 2, would receive the error lines. Each
// one closed is opened on /dev/null; an open takes the lowest free number,
// and those below are open by then, so it takes the one closed.
void openstandardstreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

// Shows the page composed so far and waits for A or B (or Vol+, Vol-, a key).
void showandwait() {
    updatescreen();
    flushevents();
    getevent(1, 1, 0);
}

}  // namespace

int main(int, char **) {
    openstandardstreams();
    if (!initialize())
        return 1;

    loaddefaults();
    drawbasescreen();
    if (!readconfig()) {
        writecentred(font_wh, missingfile);
        showandwait();
    }
    updatescreen();

    const int wanttosave = mainmenu();
    if (wanttosave) {
        drawbasescreen();
        writecentred(font_wh, 100, "Saving new configuration..");
        updatescreen();

        if (writeconfig()) {
            drawbasescreen();
            sync();  // the memory card must hold the files before the user powers off
            SDL_Delay(1000);
            writecentred(font_wh, saved);
        } else {
            drawbasescreen();
            SDL_Delay(1000);
            writecentred(font_wh, notsaved);
        }
        showandwait();
    }

    shutdown();
    return 0;
}
