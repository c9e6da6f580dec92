// Renders the program's pages to PNG files, for the documentation and for
// the console pass, which compares every page the console program shows with
// them. Each picture is what the real program draws: its own start-up, menu,
// wizard and save code runs on the scripted platform (dummy video driver),
// and the display surface is written out at the page wanted.
//
//   render_pages OUTDIR          writes every picture into OUTDIR
//   render_pages --check DIR     fails, naming each one, when the pictures
//                                in DIR are not what the code draws now
#include <png.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "screen/screen.h"
#include "ui/ui.h"
#include "wizarditems.h"

using namespace harness;

namespace {

std::string outdir;
int failures = 0;
bool listing = true;  // print each picture's path as it is written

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
    if (listing)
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

void shootwithusb(int usb);

// Every picture, into outdir.
void shootall() {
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

    // The wizard for the console (its items: tests/harness/wizarditems.h):
    // the items before "Alternate thrust" answered, then that item with its
    // hint and skip line. Pages: one per item, three animation frames before
    // every item but the first.
    const auto wizard = started([] { reconfigurejoy(0); });
    // The answers to the console's first n items.
    const auto answering = [](int n) {
        return [n] {
            const std::vector<int> answers = consoleanswers();
            for (int i = 0; i < n; i++)
                when_waiting(press(answers[size_t(i)]));
        };
    };
    const int items = wizarditemcount(0);
    shoot("wizard-first-item", 1, nothing, wizard);
    shoot("wizard-skippable-item", 1, answering(itemnamed(0, "Alternate thrust")), wizard);
    // The confirmation's three frames (the same before every console item).
    for (int frame = 1; frame <= 3; frame++)
        shoot("wizard-confirmation-" + std::to_string(frame), 1, [] { presses({btn_up}); },
              wizard, frame);
    shoot("wizard-usb-joystick", 2, nothing, started([] { reconfigurejoy(1); }));
    const auto answered = answering(items);
    shoot("wizard-completed", 1, answered, wizard);

    // Every item of the console's wizard (item k is page 4 (k - 1)), and the
    // completion page's three frames after the last.
    for (int k = 1; k <= items; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "wizard-console-item-%02d", k);
        shoot(name, 1, answered, wizard, 4 * (k - 1));
    }
    for (int frame = 1; frame <= 3; frame++)
        shoot("wizard-completion-" + std::to_string(frame), 1, answered, wizard,
              4 * (items - 1) + frame);

    // The menu's cursor on each entry the console alone stops at, and each
    // Yes/No page with the other answer chosen.
    shoot("menu-console-only-cursor-on-save", 1, [] { presses({btn_down}); }, menu);
    shoot("menu-console-only-cursor-on-defaults", 1,
          [] { presses({btn_down, btn_down, btn_down}); }, menu);
    shoot("page-save-no", 1, [] { presses({btn_down, btn_a, btn_right}); }, menu);
    shoot("page-abandon-yes", 1, [] { presses({btn_down, btn_down, btn_a, btn_left}); }, menu);
    shoot("page-defaults-yes", 1, [] { presses({btn_down, btn_down, btn_down, btn_a, btn_left}); },
          menu);

    // With one and with two USB joysticks: the menu's pages whose entries
    // differ from the console's alone (NAME@N: N controllers), and every
    // item of each USB joystick's wizard (USB joystick 1's with one USB
    // joystick, 2's with two). The pages that differ only in the base
    // screen's count line are not drawn again: a run compares the rows
    // above it.
    shootwithusb(1);
    shootwithusb(2);
}

// Joystick joy's answers to the first `items` items of its wizard: a
// button each.
void usbanswers(int joy, int items) {
    for (int b = 0; b < items; b++)
        when_waiting(joybutton(joy, b));
}

void shootwithusb(int usb) {
    const int controllers = usb + 1;
    const std::string at = usb == 1 ? "" : "@3";
    const auto menu = started([] { mainmenu(); });
    shoot("menu-console-only@" + std::to_string(controllers), controllers, nothing, menu);
    shoot("menu-cursor-on-usb1" + at, controllers, [] { presses({btn_down}); }, menu);
    shoot("menu-console-only-cursor-on-save@" + std::to_string(controllers), controllers, [usb] {
        for (int i = 0; i <= usb; i++)
            when_waiting(press(btn_down));
    }, menu);
    // Item k of joystick joy's wizard is page 4 (k - 1).
    const int joy = usb, items = usb == 1 ? 14 : 9;
    const auto wizard = started([joy] { reconfigurejoy(joy); });
    for (int k = 1; k <= items; k++) {
        char name[40];
        std::snprintf(name, sizeof name, "wizard-usb%d-item-%02d", joy, k);
        shoot(name, controllers, [joy, items] { usbanswers(joy, items); }, wizard, 4 * (k - 1));
    }
}

// The pixels of a PNG as RGB; false when it cannot be read.
bool readpng(const std::string &path, std::vector<unsigned char> &rgb, unsigned &w, unsigned &h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    w = image.width;
    h = image.height;
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

std::set<std::string> pictures(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The committed pictures against what the code draws now, pixel for pixel.
int check(const std::string &committed) {
    char tmp[] = "/tmp/zz-pages-XXXXXX";
    if (!mkdtemp(tmp)) {
        std::perror("mkdtemp");
        return 1;
    }
    outdir = tmp;
    listing = false;
    shootall();
    const std::set<std::string> drawn = pictures(outdir), kept = pictures(committed);
    int wrong = failures;
    for (const std::string &n : drawn) {
        std::vector<unsigned char> want, got;
        unsigned ww = 0, wh = 0, gw = 0, gh = 0;
        readpng(outdir + "/" + n, want, ww, wh);
        if (!kept.count(n)) {
            std::fprintf(stderr, "%s/%s is missing: the code draws it\n", committed.c_str(),
                         n.c_str());
            wrong++;
        } else if (!readpng(committed + "/" + n, got, gw, gh) || gw != ww || gh != wh) {
            std::fprintf(stderr, "%s/%s cannot be read as a %ux%u picture\n", committed.c_str(),
                         n.c_str(), ww, wh);
            wrong++;
        } else {
            // At the console display's depth, 5-6-5 (an SDL whose dummy
            // display is deeper, such as sdl12-compat, draws the same page).
            size_t differ = 0;
            for (size_t i = 0; i < want.size(); i += 3)
                differ += (want[i] >> 3) != (got[i] >> 3) || (want[i + 1] >> 2) != (got[i + 1] >> 2) ||
                          (want[i + 2] >> 3) != (got[i + 2] >> 3);
            if (differ) {
                std::fprintf(stderr, "%s/%s is not what the code draws: %zu pixels differ\n",
                             committed.c_str(), n.c_str(), differ);
                wrong++;
            }
        }
        unlink((outdir + "/" + n).c_str());
    }
    for (const std::string &n : kept)
        if (!drawn.count(n)) {
            std::fprintf(stderr, "%s/%s is no longer drawn by the code\n", committed.c_str(),
                         n.c_str());
            wrong++;
        }
    rmdir(tmp);
    if (wrong)
        std::fprintf(stderr, "./scripts/make-screenshots.sh redraws the pictures; commit what it "
                             "writes\n");
    return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    const bool checking = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !checking) {
        std::fprintf(stderr, "usage: %s OUTDIR | --check DIR\n", argv[0]);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ZARIZEZOZ_SCALE", "1", 1);  // the pictures show the console's 320x240
    if (checking)
        return check(argv[2]);
    outdir = argv[1];
    mkdir(outdir.c_str(), 0777);
    shootall();
    return failures ? 1 : 0;
}
