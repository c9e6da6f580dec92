// Drives the configurator's own menu, Yes/No pages and wizard with scripted
// input (the test harness's platform: SDL's real queue, pauses that do not
// sleep), so that a profiler can cut the run at every updatescreen.
//
//   bench_pages menu N     N cursor moves on the menu (down, up, ...)
//   bench_pages yesno N    the save question, then N answer moves
//   bench_pages wizard     a whole console redefinition
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "screen/screen.h"
#include "ui/ui.h"
#include "wizarditems.h"

using namespace harness;

namespace {

void presses(std::initializer_list<int> buttons) {
    for (int b : buttons)
        when_waiting(press(b));
}

}  // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 10;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RunFolder folder;
    setcontrollers(1);
    if (!initialize())
        return 1;
    loaddefaults();
    try {
        if (std::strcmp(mode, "menu") == 0) {
            for (int i = 0; i < n; i++)
                presses({i % 2 ? btn_up : btn_down});
            mainmenu();
        } else if (std::strcmp(mode, "yesno") == 0) {
            presses({btn_down, btn_a});
            for (int i = 0; i < n; i++)
                presses({i % 2 ? btn_left : btn_right});
            mainmenu();
        } else if (std::strcmp(mode, "wizard") == 0) {
            for (int b : consoleanswers())
                presses({b});
            reconfigurejoy(0);
        } else {
            std::fprintf(stderr, "usage: %s menu N | yesno N | wizard\n", argv[0]);
            return 2;
        }
    } catch (const OutOfInput &) {
        // the script is done; the page waits for more
    }
    shutdown();
    return 0;
}
