// The scripted-SDL harness: the real SDL (dummy video driver) with a few of
// its calls wrapped at link time, so a test reads like what the user does
// and what the user sees.
//
//   user input      when_waiting(press(btn_a))   arrives when the program
//                                                next blocks for input;
//                   during_pause(press(btn_b))   made during the
//                                                program's next SDL_Delay,
//                                                queued (axes' positions
//                                                noted) when SDL next pumps
//                                                input: the next poll or
//                                                wait, as real SDL does.
//   what is shown   pages()     every updatescreen: the lines drawn since the
//                               last base screen, as (font, x, y, text);
//                   steps()     pages, pauses, flushes, file replacements
//                               and syncs in order.
//   what is stored  replacements()  every file renamed into place, with the
//                               fsync calls made on it before.
//
// When the program blocks for input and the script has none left, the wait
// throws OutOfInput instead of hanging, so a test of a screen that never
// returns by itself ends with EXPECT_THROW(..., harness::OutOfInput).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

struct SFont_Font;

#include "folder.h"
#include "input/input.h"

namespace harness {

// ---- Events as the platform delivers them in the build under test --------
// (on a desktop build console buttons arrive as the host pad's keys and host
// joystick k as USB joystick k + 1; on the console build as SDL sends them).
SDL_Event press(int button);    // console button pressed
SDL_Event release(int button);  // console button released
SDL_Event joybutton(int joy, int button);  // USB joystick joy (1, 2, ...)
SDL_Event joybuttonup(int joy, int button);
SDL_Event joyaxis(int joy, int axis, int value);
SDL_Event joyhat(int joy, int hat, int value);
SDL_Event joyball(int joy);
// Raw SDL events, passed on as they are (no host pad translation applies
// here: a joystick number is SDL's own index).
SDL_Event rawjoybutton(int which, int button, bool down = true);
SDL_Event keydown(SDLKey sym);
SDL_Event keyup(SDLKey sym);
SDL_Event quitrequest();
SDL_Event userevent();

// ---- The script ---------------------------------------------------------
void when_waiting(std::initializer_list<SDL_Event> events);
void during_pause(std::initializer_list<SDL_Event> events);
template <typename... E> void when_waiting(E... events) { when_waiting({events...}); }
template <typename... E> void during_pause(E... events) { during_pause({events...}); }
void during_pause(const std::vector<SDL_Event> &events);
// Pushes events into SDL's queue at once (as pumped already).
void queue(std::initializer_list<SDL_Event> events);
template <typename... E> void queue(E... events) { queue({events...}); }
void queue(const std::vector<SDL_Event> &events);
// How many events the program has not yet taken off SDL's queue.
int queued();
// Whether the whole script has been delivered.
bool scriptdone();

// The program blocked for input with nothing left to give it. The message
// says where: the script's groups taken, the step (as steps() lists them)
// and the last page shown, line by line.
struct OutOfInput : std::runtime_error {
    OutOfInput();
};
// The program waited where the script expected it to pause, or the like.
struct ScriptMismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- What the program showed (tests that link the whole program) --------
constexpr int centred = INT_MIN;  // x of a line drawn with SFont_WriteCenter
struct Line {
    std::string font;  // "wh", "ye", "bl", "gr"
    int x;             // left column, or centred
    int y;
    std::string text;
    bool operator==(const Line &o) const {
        return font == o.font && x == o.x && y == o.y && text == o.text;
    }
};
using Page = std::vector<Line>;
std::ostream &operator<<(std::ostream &os, const Line &l);
// The program's font a Line names (null for a name of none of them).
const SFont_Font *fontnamed(const std::string &name);

const std::vector<Page> &pages();       // one per updatescreen
const Page &lastpage();
const Page &basescreen();               // lines drawn by the last drawbasescreen
int basescreens();                      // drawbasescreen calls so far
// Calls f with each page's index right after that page reached the display
// (null: no longer). Not cleared by reset().
void onpage(std::function<void(size_t)> f);
// "page N", "pause MS", "flush", "rename PATH" (a file renamed onto PATH,
// relative to the run folder), "sync".
std::vector<std::string> steps();
std::vector<int> pauses();              // every SDL_Delay, in order
int synccalls();

// A file the program renamed into place (fsync and rename are wrapped).
struct Replacement {
    std::string target;  // the path renamed onto, relative to the run folder
    int fsyncs;          // fsync calls on the renamed file before the rename
    bool durable;        // the last of them saw the bytes it was renamed with
};
const std::vector<Replacement> &replacements();

// ---- The platform --------------------------------------------------------
// Controllers SDL reports, the console's own pad included.
void setcontrollers(int n);
// Host joystick indices passed to SDL_JoystickOpen, and those of the handles
// passed to SDL_JoystickClose. Every opened joystick has a handle (no SDL
// data behind it), with joystickaxes axes whose positions are those of the
// axis motions SDL has pumped so far (queued, or delivered at a wait; not
// yet those made during a pause), as SDL keeps them.
const std::vector<int> &openedjoysticks();
const std::vector<int> &closedjoysticks();
constexpr int joystickaxes = 8;
// Makes the next SDL_SetVideoMode calls fail.
void failvideomode(bool fail);
// Makes every SDL_CreateRGBSurface of the program fail while set.
void failsurfaces(bool fail);
// Makes the next n blocking waits report an error without taking an event.
void failwaits(int n);
// Puts a plain blue picture of width x height in place of the run folder's
// background, as a PNG of two palette colours. With transparentband its
// rows from height / 4 to 3 * height / 4 take the second colour, which the
// PNG's tRNS chunk makes transparent: SDL_image loads it with a colour key.
void putbackground(int width, int height, bool transparentband = false);

// ---- The seams themselves -------------------------------------------------
// Calls that reached the link-time wrap of symbol (named as
// tests/CMakeLists.txt lists it) since the last reset(): all of them, only
// those made while the base screen was being drawn, or only the others. A
// call from inside the object file that defines a function never reaches
// its wrap, so a wrap of one of our own functions can go dead without a
// sound; the wraps test holds each one to the calls it must see.
enum class from { anywhere, basescreen, elsewhere };
int wrapcalls(const std::string &symbol, from where = from::anywhere);

// Clears the script, the records and the platform settings.
void reset();

// A test of anything that touches SDL: a fresh run folder with the shipped
// pictures, the dummy video driver, a clean script. start() runs the
// program's own start-up with n controllers; TearDown shuts down, and fails
// the test if a page reached the display without one refresh of the whole
// display showing it.
class ScriptedSDL : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void start(int controllers = 1);
    std::unique_ptr<RunFolder> folder;
    bool started = false;
};

}  // namespace harness

// An event as a failure message names it ("button 12 of joystick 0 down"),
// where googletest would print its bytes. Here, beside SDL's own type, so
// that googletest finds it for every test parameter and vector of events.
void PrintTo(const SDL_Event &e, std::ostream *os);
