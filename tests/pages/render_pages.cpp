// Renders the program's pages to PNG files, for the documentation. Each
// picture is what the real program draws: its own start-up, menu, wizard and
// save code runs on the scripted platform (dummy video driver), and the
// display surface is written out at the page wanted.
//
//   render_pages OUTDIR
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "screen/screen.h"
#include "ui/ui.h"

using namespace harness;

namespace {

std::string outdir;
int failures = 0;

// Writes the display surface as an RGB PNG.
bool writepng(const std::string &name) {
    SDL_Surface *s = realscreen;
    std::vector<unsigned char> rgb(size_t(s->w) * s->h * 3);
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch +
                             x * s->format->BytesPerPixel;
            Uint32 pixel = 0;
            switch (s->format->BytesPerPixel) {
            case 2: pixel = *reinterpret_cast<const Uint16 *>(p); break;
            case 4: pixel = *reinterpret_cast<const Uint32 *>(p); break;
            default: pixel = p[0]; break;
            }
            unsigned char *o = &rgb[(size_t(y) * s->w + x) * 3];
            SDL_GetRGB(pixel, s->format, &o[0], &o[1], &o[2]);
        }
    SDL_UnlockSurface(s);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s->w);
    image.height = png_uint_32(s->h);
    image.format = PNG_FORMAT_RGB;
    const std::string path = outdir + "/" + name + ".png";
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), s->w * 3, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// One picture: a fresh run folder, the platform with `controllers`, the
// script, then `run` until the program waits with nothing left to do (or
// returns). The picture is the page shown by updatescreen number `page`, or
// the last one shown when page is -1.
void shoot(const std::string &name, int controllers, const std::function<void()> &script,
           const std::function<void()> &run, int page = -1) {
    reset();
    RunFolder folder;
    setcontrollers(controllers);
    script();
    bool written = false;
    onpage([&](size_t index) {
        if (int(index) == page)
            written = writepng(name);
    });
    try {
        run();
    } catch (const OutOfInput &) {
    }
    onpage(nullptr);
    if (page < 0 && SDL_GetVideoSurface())
        written = writepng(name);
    if (!written) {
        std::fprintf(stderr, "%s: the page was not shown\n", name.c_str());
        failures++;
    }
    if (SDL_GetVideoSurface())
        shutdown();  // the program stopped waiting for input, not at its end
}

// The program from start-up to where the script leaves it (or the end).
void program() { run(); }

// The menu or the wizard on their own, after the program's start-up.
std::function<void()> started(std::function<void()> screen) {
    return [screen] {
        if (!initialize())
            return;
        loaddefaults();
        screen();
    };
}

void presses(std::initializer_list<int> buttons) {
    for (int b : buttons)
        when_waiting(press(b));
}

void nothing() {}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    outdir = argv[1];
    mkdir(outdir.c_str(), 0777);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ZARIZEZOZ_SCALE", "1", 1);  // the pictures show the console's 320x240

    const auto menu = started([] { mainmenu(); });
    shoot("basescreen", 1, nothing, started([] {
              drawbasescreen();
              updatescreen();
          }));
    shoot("missingfile", 1, nothing, program);
    shoot("menu-console-only", 1, nothing, menu);
    shoot("menu-console-only-cursor-on-exit", 1, [] { presses({btn_down, btn_down}); }, menu);
    shoot("menu-two-joysticks", 3, [] { presses({btn_down, btn_down}); }, menu);
    shoot("page-save", 1, [] { presses({btn_down, btn_a}); }, menu);
    shoot("page-abandon", 1, [] { presses({btn_down, btn_down, btn_a}); }, menu);
    shoot("page-defaults", 1, [] { presses({btn_up, btn_down, btn_down, btn_down, btn_a}); },
          menu);
    shoot("page-defaults-loaded", 1,
          [] { presses({btn_down, btn_down, btn_down, btn_a, btn_left, btn_a}); }, menu);

    // Saving: the missing-file page, "Exit and save", Yes. Pages: missing
    // file, its repeat, menu, menu, save question, saving, saved.
    const auto save = [] { presses({btn_a, btn_down, btn_a, btn_a}); };
    shoot("page-saving", 1, save, program, 5);
    shoot("page-saved", 1, save, program);
    shoot("page-save-failed", 1,
          [] {
              mkdir(binfilename, 0755);  // a folder where the stored file belongs
              presses({btn_a, btn_down, btn_a, btn_a});
          },
          program);

    // The wizard for the console: Up, Down, Left, Right answered, then
    // "Alternate thrust" with its hint and skip line. Pages: one per item,
    // three animation frames before every item but the first.
    const auto wizard = started([] { reconfigurejoy(0); });
    shoot("wizard-first-item", 1, nothing, wizard);
    shoot("wizard-skippable-item", 1,
          [] { presses({btn_up, btn_down, btn_left, btn_right}); }, wizard);
    shoot("wizard-confirmation", 1, [] { presses({btn_up}); }, wizard, 2);
    shoot("wizard-usb-joystick", 2, nothing, started([] { reconfigurejoy(1); }));
    shoot("wizard-completed", 1,
          [] {
              presses({btn_up, btn_down, btn_left, btn_right, btn_volup, btn_a, btn_y, btn_b,
                       btn_ltrigger, btn_rtrigger, btn_select, btn_start, btn_x});
          },
          wizard);
    return failures ? 1 : 0;
}
