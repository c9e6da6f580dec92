// The run sequence: start-up, the stored bindings or the missing-file page,
// the menu, the save and its result page, shut-down.
#include "app/run.h"

#include <unistd.h>

#include "app/startup.h"
#include "bindings/bindings.h"
#include "input/input.h"
#include "screen/screen.h"
#include "ui/ui.h"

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

// Shows the page composed so far and waits for A or B (or Vol+, Vol-, a key).
void showandwait() {
    updatescreen();
    flushevents();
    getevent(1, 1, 0);
}

}  // namespace

int run() {
    if (!initialize())
        return 1;

    loaddefaults();
    drawbasescreen();
    if (!readconfig()) {
        writecentred(font_wh, missingfile);
        showandwait();
    }
    // The base screen alone shows until the menu's first page (after the
    // missing-file page: that page without its lines).
    updatescreen();

    const int wanttosave = mainmenu();
    if (wanttosave) {
        drawbasescreen();
        writecentred(font_wh, 100, "Saving new configuration..");
        updatescreen();

        // Nothing drawn shows before updatescreen: the saving page stays
        // up through the second's pause, so the player reads it however
        // quick the save was, then the result replaces it.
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
