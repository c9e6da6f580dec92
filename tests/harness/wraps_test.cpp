// The harness's seams hold: every function the test executables wrap at link
// time is reached through its wrap from each part of the program that calls
// it. A wrap of one of our own functions sees only the calls made from other
// object files, so moving a function next to its caller turns the wrap off
// for that caller without a sound; this test then names the symbol.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "screen/screen.h"
#include "ui/ui.h"

#ifndef ZZ_WRAPPED_SYMBOLS
#error "ZZ_WRAPPED_SYMBOLS lists the wrapped symbols (tests/CMakeLists.txt)"
#endif

using namespace harness;

namespace {

// The mangled names of our own wrapped functions.
const char flushsym[] = "_Z11flusheventsv";
const char basescreensym[] = "_Z14drawbasescreenv";
const char updatesym[] = "_Z12updatescreenv";
const char writesym[] = "_Z11SFont_WriteP11SDL_SurfacePK10SFont_FontiiPKc";
const char writecentersym[] = "_Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc";

// What the program is made to do; it may end waiting for input.
void missingfilepage() {
    run();  // the script is empty: the page's wait runs dry
}
void savedrun() {  // one controller: the missing-file page, then a save
    for (int b : {btn_a, btn_down, btn_a, btn_a, btn_a})
        when_waiting(press(b));
    run();
}
void menucursor() {
    when_waiting(press(btn_down));
    mainmenu();
}
void savequestion() {  // one controller: Down lands on "Exit and save"
    for (int b : {btn_down, btn_a})
        when_waiting(press(b));
    mainmenu();
}
void wizardfirstitem() { reconfigurejoy(0); }
void usbwizardfirstitem() { reconfigurejoy(1); }
void basescreenonly() { drawbasescreen(); }
void save() {
    loaddefaults();
    writeconfig();
}
void closeall() { shutdown(); }
void nothing() {}

struct wrapcase {
    const char *name;    // the test's name
    const char *symbol;  // as tests/CMakeLists.txt lists it
    from where;          // whose calls count
    int controllers;     // started with so many first; 0: not started
    void (*action)();
};

const wrapcase cases[] = {
    // Our own functions, from each part of the program that calls them.
    {"flushevents_from_the_run", flushsym, from::elsewhere, 0, missingfilepage},
    {"flushevents_from_the_menu", flushsym, from::elsewhere, 1, menucursor},
    {"flushevents_from_the_wizard", flushsym, from::elsewhere, 1, wizardfirstitem},
    {"drawbasescreen_from_the_run", basescreensym, from::elsewhere, 0, missingfilepage},
    {"drawbasescreen_from_the_menu", basescreensym, from::elsewhere, 1, menucursor},
    {"drawbasescreen_from_the_wizard", basescreensym, from::elsewhere, 1, wizardfirstitem},
    {"updatescreen_from_the_run", updatesym, from::elsewhere, 0, missingfilepage},
    {"updatescreen_from_the_menu", updatesym, from::elsewhere, 1, menucursor},
    {"updatescreen_from_the_wizard", updatesym, from::elsewhere, 1, wizardfirstitem},
    {"SFont_Write_from_the_base_screen", writesym, from::basescreen, 1, basescreenonly},
    {"SFont_Write_from_the_menu", writesym, from::elsewhere, 1, menucursor},
    {"SFont_WriteCenter_from_the_base_screen", writecentersym, from::basescreen, 1, basescreenonly},
    {"SFont_WriteCenter_from_the_run", writecentersym, from::elsewhere, 0, missingfilepage},
    {"SFont_WriteCenter_from_the_menu", writecentersym, from::elsewhere, 1, savequestion},
    {"SFont_WriteCenter_from_the_wizard", writecentersym, from::elsewhere, 1, wizardfirstitem},
    // SDL and the C library: the program's calls, wherever they are made.
    {"SDL_Delay", "SDL_Delay", from::anywhere, 1, menucursor},
    {"SDL_WaitEvent", "SDL_WaitEvent", from::anywhere, 1, menucursor},
    {"SDL_PollEvent", "SDL_PollEvent", from::anywhere, 1, menucursor},
    {"SDL_NumJoysticks", "SDL_NumJoysticks", from::anywhere, 1, nothing},
    {"SDL_JoystickOpen", "SDL_JoystickOpen", from::anywhere, 2, nothing},
    {"SDL_JoystickClose", "SDL_JoystickClose", from::anywhere, 2, closeall},
    {"SDL_JoystickNumAxes", "SDL_JoystickNumAxes", from::anywhere, 2, usbwizardfirstitem},
    {"SDL_JoystickGetAxis", "SDL_JoystickGetAxis", from::anywhere, 2, usbwizardfirstitem},
    {"SDL_SetVideoMode", "SDL_SetVideoMode", from::anywhere, 1, nothing},
    {"SDL_CreateRGBSurface", "SDL_CreateRGBSurface", from::anywhere, 1, nothing},
    {"SDL_UpdateRect", "SDL_UpdateRect", from::anywhere, 1, menucursor},
    // (a kept page layer: its copy, and that copy put back)
    {"SDL_ConvertSurface", "SDL_ConvertSurface", from::anywhere, 1, basescreenonly},
    {"SDL_UpperBlit", "SDL_UpperBlit", from::anywhere, 1, menucursor},
    {"SDL_FreeSurface", "SDL_FreeSurface", from::anywhere, 1, closeall},
    {"sync", "sync", from::anywhere, 0, savedrun},
    {"fsync", "fsync", from::anywhere, 0, save},
    {"rename", "rename", from::anywhere, 0, save},
};

// A failing case names itself.
void PrintTo(const wrapcase &c, std::ostream *os) { *os << c.name; }

class Wraps : public ScriptedSDL, public testing::WithParamInterface<wrapcase> {};

TEST_P(Wraps, SeeTheProgramsCalls) {
    const wrapcase &c = GetParam();
    if (c.controllers > 0)
        start(c.controllers);
    try {
        c.action();
    } catch (const OutOfInput &) {
        // the part of the program wanted has run by then
    }
    // Whatever the action left running is shut down with the test.
    started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    EXPECT_GT(wrapcalls(c.symbol, c.where), 0)
        << "no call of " << c.symbol << " (" << c.name
        << ") reached its wrap: the function and that caller are in one object file "
           "now, or the program no longer calls it; a dead wrap leaves the tests "
           "that rely on it blind (see the wrapped symbols in tests/CMakeLists.txt)";
}

INSTANTIATE_TEST_SUITE_P(Live, Wraps, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<wrapcase> &i) {
                             return std::string(i.param.name);
                         });

// Every symbol the test executables wrap has its case above, and every case
// names a wrapped symbol.
TEST(WrapList, EveryWrappedSymbolHasItsCase) {
    std::set<std::string> wrapped;
    std::istringstream list(ZZ_WRAPPED_SYMBOLS);
    for (std::string s; std::getline(list, s, ',');)
        wrapped.insert(s);
    std::set<std::string> checked;
    for (const wrapcase &c : cases)
        checked.insert(c.symbol);
    for (const std::string &s : wrapped)
        EXPECT_EQ(checked.count(s), 1u) << s << " is wrapped, but no case shows its wrap live";
    for (const std::string &s : checked)
        EXPECT_EQ(wrapped.count(s), 1u) << s << " has a case, but is not wrapped";
}

}  // namespace
