// The scripted platform: event builders, the script, and the SDL calls the
// test executables wrap (pauses, blocking and polling waits, joystick
// counting and opening, the video mode and the surfaces, sync, fsync and
// rename, and the program's flushes).
#include "harness.h"
#include "pngfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "folder.h"
#include "state.h"

#ifndef HOST_PAD
#error "the harness is built once per input layer: define HOST_PAD to 1 or 0"
#endif

// The real functions behind the link-time wraps (-Wl,--wrap=NAME makes NAME
// resolve to __wrap_NAME and __real_NAME to the original). Our own functions
// are wrapped under their C++ names; tests/CMakeLists.txt lists the same.
extern "C" {
int __real_SDL_WaitEvent(SDL_Event *event);
int __real_SDL_PollEvent(SDL_Event *event);
SDL_Surface *__real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
SDL_Surface *__real_SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth,
                                         Uint32 Rmask, Uint32 Gmask, Uint32 Bmask, Uint32 Amask);
int __real_fsync(int fd);
int __real_rename(const char *from, const char *to);
void __real__Z11flusheventsv();
}

namespace harness {

using namespace pngfile;

State &state() {
    static State s;
    return s;
}

namespace {

// SDL notes an axis's position as it queues the motion, when it pumps the
// devices' input; so does the script.
void push(const std::vector<SDL_Event> &events) {
    for (SDL_Event e : events) {
        if (SDL_PushEvent(&e) != 0)
            throw ScriptMismatch("SDL's event queue is full (or SDL is not started)");
        if (e.type == SDL_JOYAXISMOTION)
            state().axes[{e.jaxis.which, e.jaxis.axis}] = e.jaxis.value;
    }
}

// What the devices sent that SDL has not pumped yet goes into its queue.
void pumpdevices() {
    std::vector<SDL_Event> events;
    events.swap(state().unpumped);
    push(events);
}

// The handles the harness gives out: addresses that stand for an SDL index
// and are never dereferenced.
char handles[256];

SDL_Joystick *handlefor(int index) { return reinterpret_cast<SDL_Joystick *>(&handles[index]); }

int indexof(SDL_Joystick *js) {
    const char *p = reinterpret_cast<const char *>(js);
    if (p < handles || p >= handles + sizeof handles)
        throw ScriptMismatch("a joystick handle the harness did not give out");
    return int(p - handles);
}

#if HOST_PAD
constexpr int joyoffset = 1;  // host joystick k is the program's joystick k + 1

// One key of the host pad for each console button.
SDLKey keyfor(int button) {
    static const SDLKey keys[] = {
        SDLK_UP,  SDLK_KP7, SDLK_LEFT, SDLK_KP1,    SDLK_DOWN,  SDLK_KP3, SDLK_RIGHT,
        SDLK_KP9, SDLK_s,   SDLK_TAB,  SDLK_l,      SDLK_r,     SDLK_a,   SDLK_b,
        SDLK_x,   SDLK_y,   SDLK_EQUALS, SDLK_MINUS, SDLK_KP5,
    };
    if (button < 0 || button >= int(sizeof keys / sizeof keys[0]))
        throw ScriptMismatch("the console has no button " + std::to_string(button));
    return keys[button];
}
#else
constexpr int joyoffset = 0;
#endif

// The joysticks SDL reports to the program.
int sdljoysticks() { return state().controllers - joyoffset; }

// The whole content of an open file, read through a descriptor of its own
// (the program's may be open for writing only).
std::string contentof(int fd) {
    return readfile("/proc/self/fd/" + std::to_string(fd));
}

// A path as seen from the run folder: the save names its files from the
// folder it entered, so a relative path is taken from where the process
// stands now; one inside the run folder loses that prefix.
std::string fromrunfolder(const char *path) {
    std::string p = path;
    if (!p.empty() && p[0] != '/') {
        char *cwd = realpath(".", nullptr);
        p = (cwd ? std::string(cwd) + "/" : "") + p;
        std::free(cwd);
    }
    const std::string prefix = harness::runfolder().empty() ? "" : harness::runfolder() + "/";
    return !prefix.empty() && p.compare(0, prefix.size(), prefix) == 0 ? p.substr(prefix.size()) : path;
}

// The fsync record of a file, or the end of the records.
std::vector<Synced>::iterator syncedfile(const struct stat &st) {
    std::vector<Synced> &synced = state().synced;
    auto it = synced.begin();
    while (it != synced.end() && !(it->dev == st.st_dev && it->ino == st.st_ino))
        ++it;
    return it;
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const Line &l) {
    os << "{" << l.font << ", ";
    if (l.x == centred)
        os << "centred";
    else
        os << l.x;
    return os << ", " << l.y << ", \"" << l.text << "\"}";
}

namespace {

// Where the program stood when it waited with the script dry: how many of
// the script's inputs it took, the step it stopped at and the last page
// shown, with its lines as recorded.
std::string dryat() {
    const State &s = state();
    std::ostringstream out;
    out << "after the script's " << s.delivered << " input group(s), at step " << s.steps.size();
    if (!s.steps.empty())
        out << " (\"" << s.steps.back() << "\")";
    if (s.pages.empty()) {
        out << ", before any page was shown";
    } else {
        out << ", on page " << s.pages.size() - 1 << ":";
        for (const Line &l : s.pages.back())
            out << "\n    " << l;
        if (s.pages.back().empty())
            out << " (no lines)";
    }
    return out.str();
}

}  // namespace

OutOfInput::OutOfInput()
    : std::runtime_error("the program waits for input, but the script has none left; " + dryat()) {}

SDL_Event rawjoybutton(int which, int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = Uint8(which);
    e.jbutton.button = Uint8(button);
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event keydown(SDLKey sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event keyup(SDLKey sym) {
    SDL_Event e = keydown(sym);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}

#if HOST_PAD
SDL_Event press(int button) { return keydown(keyfor(button)); }
SDL_Event release(int button) { return keyup(keyfor(button)); }
#else
SDL_Event press(int button) { return rawjoybutton(0, button, true); }
SDL_Event release(int button) { return rawjoybutton(0, button, false); }
#endif

SDL_Event joybutton(int joy, int button) { return rawjoybutton(joy - joyoffset, button, true); }
SDL_Event joybuttonup(int joy, int button) { return rawjoybutton(joy - joyoffset, button, false); }

SDL_Event joyaxis(int joy, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = Uint8(joy - joyoffset);
    e.jaxis.axis = Uint8(axis);
    e.jaxis.value = Sint16(value);
    return e;
}

SDL_Event joyhat(int joy, int hat, int value) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.which = Uint8(joy - joyoffset);
    e.jhat.hat = Uint8(hat);
    e.jhat.value = Uint8(value);
    return e;
}

SDL_Event joyball(int joy) {
    SDL_Event e{};
    e.type = SDL_JOYBALLMOTION;
    e.jball.which = Uint8(joy - joyoffset);
    e.jball.xrel = 3;
    return e;
}

SDL_Event quitrequest() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

SDL_Event userevent() {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    return e;
}

void when_waiting(std::initializer_list<SDL_Event> events) {
    state().script.push_back({false, events});
}

void during_pause(std::initializer_list<SDL_Event> events) {
    state().script.push_back({true, events});
}

void during_pause(const std::vector<SDL_Event> &events) {
    state().script.push_back({true, events});
}

void queue(std::initializer_list<SDL_Event> events) { push(events); }
void queue(const std::vector<SDL_Event> &events) { push(events); }

int queued() {
    SDL_Event peek[128];
    const int n = SDL_PeepEvents(peek, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
    return n < 0 ? 0 : n;
}

bool scriptdone() { return state().script.empty(); }

std::vector<std::string> steps() { return state().steps; }
std::vector<int> pauses() { return state().pauses; }
int synccalls() { return state().syncs; }
const std::vector<Replacement> &replacements() { return state().replacements; }

void setcontrollers(int n) { state().controllers = n; }
const std::vector<int> &openedjoysticks() { return state().opened; }
const std::vector<int> &closedjoysticks() { return state().closed; }
void failvideomode(bool fail) { state().failvideo = fail; }
void failsurfaces(bool fail) { state().failsurfaces = fail; }
void failwaits(int n) { state().failwaits = n; }

void putbackground(int width, int height, bool transparentband) {
    // Palette index 0 is blue, index 1 black (transparent in the band).
    std::string pixels;
    for (int y = 0; y < height; y++) {
        const bool band = transparentband && y >= height / 4 && y < 3 * height / 4;
        pixels += '\0';  // no filter
        pixels.append(size_t(width), band ? '\1' : '\0');
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += pngchunk("IHDR", bigendian(uint32_t(width)) + bigendian(uint32_t(height)) +
                                std::string("\x08\x03\0\0\0", 5));  // 8-bit palette
    png += pngchunk("PLTE", std::string("\0\0\xff\0\0\0", 6));
    if (transparentband)
        png += pngchunk("tRNS", std::string("\xff\0", 2));
    png += pngchunk("IDAT", zlibstored(pixels));
    png += pngchunk("IEND", "");
    const char *file = "zarizezoz_files/images/background.png";
    ASSERT_EQ(unlink(file), 0);  // a link to the shipped picture
    writefile(file, png);
}

int wrapcalls(const std::string &symbol, from where) {
    const std::map<std::pair<std::string, bool>, int> &calls = state().wrapcalls;
    int n = 0;
    for (bool inbase : {false, true}) {
        if ((where == from::basescreen && !inbase) || (where == from::elsewhere && inbase))
            continue;
        const auto at = calls.find({symbol, inbase});
        n += at == calls.end() ? 0 : at->second;
    }
    return n;
}

void reached(const char *wrapfunction) {
    static const std::string prefix = "__wrap_";
    std::string symbol = wrapfunction;
    if (symbol.compare(0, prefix.size(), prefix) == 0)
        symbol.erase(0, prefix.size());
    state().wrapcalls[{symbol, state().inbase}]++;
}

void reset() { state() = State{}; }

}  // namespace harness

using namespace harness;

extern "C" {

// Input made during a pause stays with the devices: SDL takes it (queues it
// and notes the axes' positions) only as it pumps them, when the program
// next polls or waits.
void __wrap_SDL_Delay(Uint32 ms) {
    reached(__func__);
    State &s = state();
    s.pauses.push_back(int(ms));
    s.steps.push_back("pause " + std::to_string(ms));
    if (!s.script.empty() && s.script.front().inpause) {
        s.unpumped.insert(s.unpumped.end(), s.script.front().events.begin(),
                          s.script.front().events.end());
        s.script.pop_front();
        s.delivered++;
    }
}

int __wrap_SDL_PollEvent(SDL_Event *event) {
    reached(__func__);
    pumpdevices();
    return __real_SDL_PollEvent(event);
}

int __wrap_SDL_WaitEvent(SDL_Event *event) {
    reached(__func__);
    State &s = state();
    pumpdevices();
    if (s.failwaits > 0) {
        s.failwaits--;
        SDL_SetError("the test makes this wait fail");
        return 0;
    }
    if (queued() == 0) {
        if (s.script.empty())
            throw OutOfInput();
        if (s.script.front().inpause)
            throw ScriptMismatch(
                "the program waits for input where the script expected a pause first");
        push(s.script.front().events);
        s.script.pop_front();
        s.delivered++;
    }
    return __real_SDL_WaitEvent(event);
}

int __wrap_SDL_NumJoysticks(void) {
    reached(__func__);
    reached(__func__);
    return sdljoysticks();
}

SDL_Joystick *__wrap_SDL_JoystickOpen(int index) {
    reached(__func__);
    state().opened.push_back(index);
    if (index < 0 || index >= sdljoysticks() || index >= int(sizeof handles)) {
        SDL_SetError("Invalid joystick device index");
        return nullptr;
    }
    return handlefor(index);
}

void __wrap_SDL_JoystickClose(SDL_Joystick *js) {
    reached(__func__);
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        throw ScriptMismatch("a joystick closed after SDL_Quit");
    state().closed.push_back(indexof(js));
}

int __wrap_SDL_JoystickNumAxes(SDL_Joystick *js) {
    reached(__func__);
    indexof(js);
    return joystickaxes;
}

Sint16 __wrap_SDL_JoystickGetAxis(SDL_Joystick *js, int axis) {
    reached(__func__);
    const auto &axes = state().axes;
    const auto at = axes.find({indexof(js), axis});
    return Sint16(at == axes.end() ? 0 : at->second);
}

SDL_Surface *__wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    reached(__func__);
    if (state().failvideo) {
        SDL_SetError("the test refuses every video mode");
        return nullptr;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}

SDL_Surface *__wrap_SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth,
                                         Uint32 Rmask, Uint32 Gmask, Uint32 Bmask, Uint32 Amask) {
    reached(__func__);
    if (state().failsurfaces) {
        SDL_SetError("the test refuses every surface");
        return nullptr;
    }
    return __real_SDL_CreateRGBSurface(flags, width, height, depth, Rmask, Gmask, Bmask, Amask);
}

// What each fsync saw, by file, so that a rename can tell whether the bytes
// it puts in place had reached the storage first.
int __wrap_fsync(int fd) {
    reached(__func__);
    struct stat st;
    if (fstat(fd, &st) == 0) {
        std::vector<Synced> &synced = state().synced;
        auto it = syncedfile(st);
        if (it == synced.end())
            it = synced.insert(synced.end(), Synced{st.st_dev, st.st_ino, 0, ""});
        it->count++;
        it->bytes = contentof(fd);
    }
    return __real_fsync(fd);
}

int __wrap_rename(const char *from, const char *to) {
    reached(__func__);
    struct stat st;
    Replacement r{fromrunfolder(to), 0, false};
    std::vector<Synced> &synced = state().synced;
    auto it = synced.end();
    if (stat(from, &st) == 0) {
        it = syncedfile(st);
        if (it != synced.end()) {
            r.fsyncs = it->count;
            r.durable = it->bytes == readfile(from);
        }
    }
    const int result = __real_rename(from, to);
    if (result == 0) {
        // The file is in place; a later file may get its inode again.
        if (it != synced.end())
            synced.erase(it);
        state().replacements.push_back(r);
        state().steps.push_back("rename " + r.target);
    }
    return result;
}

// Flushing file systems is slow and tells a test nothing; count it instead.
void __wrap_sync(void) {
    reached(__func__);
    state().syncs++;
    state().steps.push_back("sync");
}

void __wrap__Z11flusheventsv() {
    reached(__func__);
    state().steps.push_back("flush");
    __real__Z11flusheventsv();
}

}  // extern "C"

void PrintTo(const SDL_Event &e, std::ostream *os) {
    switch (e.type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        *os << "button " << int(e.jbutton.button) << " of joystick " << int(e.jbutton.which)
            << (e.type == SDL_JOYBUTTONDOWN ? " down" : " up");
        return;
    case SDL_JOYAXISMOTION:
        *os << "axis " << int(e.jaxis.axis) << " of joystick " << int(e.jaxis.which) << " at "
            << e.jaxis.value;
        return;
    case SDL_JOYHATMOTION:
        *os << "hat " << int(e.jhat.hat) << " of joystick " << int(e.jhat.which) << " at "
            << int(e.jhat.value);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        *os << "key " << int(e.key.keysym.sym) << (e.type == SDL_KEYDOWN ? " down" : " up");
        return;
    default:
        *os << "event of type " << int(e.type);
    }
}
