// The harness's seams hold: every function the test executables wrap at link
// time is reached through its wrap from each part of the program that calls
// it. A wrap of one of our own functions sees only the calls made from other
// object files, so moving a function next to its caller turns the wrap off
// for that caller without a sound; this test then names the symbol.
#include <gtest/gtest.h>

#include <cstdio>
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
#ifndef ZZ_PROGRAM_LIBS
#error "ZZ_PROGRAM_LIBS lists the program's static libraries (tests/CMakeLists.txt)"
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
    const char *caller = nullptr;  // our own functions: the source file whose calls count
};

const wrapcase cases[] = {
    // Our own functions, from each part of the program that calls them.
    {"flushevents_from_the_run", flushsym, from::elsewhere, 0, missingfilepage, "run.cpp"},
    {"flushevents_from_the_menu", flushsym, from::elsewhere, 1, menucursor, "menu.cpp"},
    {"flushevents_from_the_wizard", flushsym, from::elsewhere, 1, wizardfirstitem, "wizard.cpp"},
    {"drawbasescreen_from_the_run", basescreensym, from::elsewhere, 0, missingfilepage, "run.cpp"},
    {"drawbasescreen_from_the_menu", basescreensym, from::elsewhere, 1, menucursor, "menu.cpp"},
    {"drawbasescreen_from_the_wizard", basescreensym, from::elsewhere, 1, wizardfirstitem,
     "wizard.cpp"},
    {"updatescreen_from_the_run", updatesym, from::elsewhere, 0, missingfilepage, "run.cpp"},
    {"updatescreen_from_the_menu", updatesym, from::elsewhere, 1, menucursor, "menu.cpp"},
    {"updatescreen_from_the_wizard", updatesym, from::elsewhere, 1, wizardfirstitem, "wizard.cpp"},
    {"SFont_Write_from_the_base_screen", writesym, from::basescreen, 1, basescreenonly,
     "screen.cpp"},
    {"SFont_Write_from_the_menu", writesym, from::elsewhere, 1, menucursor, "menu.cpp"},
    {"SFont_WriteCenter_from_the_base_screen", writecentersym, from::basescreen, 1, basescreenonly,
     "screen.cpp"},
    {"SFont_WriteCenter_from_the_run", writecentersym, from::elsewhere, 0, missingfilepage,
     "run.cpp"},
    {"SFont_WriteCenter_from_the_menu", writecentersym, from::elsewhere, 1, savequestion,
     "menu.cpp"},
    {"SFont_WriteCenter_from_the_wizard", writecentersym, from::elsewhere, 1, wizardfirstitem,
     "wizard.cpp"},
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

// How the program's object files stand to a symbol, as nm lists its static
// libraries: which define it, and which call it through the linker (the
// calls a wrap sees).
struct symboluse {
    bool listed = false;  // nm ran and listed the libraries
    std::set<std::string> defining;
    std::set<std::string> calling;
};

symboluse usesof(const std::string &symbol) {
    symboluse use;
    std::string command = "nm -A";
    std::istringstream libs(ZZ_PROGRAM_LIBS);
    for (std::string lib; std::getline(libs, lib, ',');)
        command += " '" + lib + "'";
    command += " 2>/dev/null";
    FILE *nm = popen(command.c_str(), "r");
    if (!nm)
        return use;
    // "LIBRARY:OBJECT:VALUE TYPE NAME", the value blank for an undefined one.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, nm)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const std::string tail = " " + symbol;
        if (line.size() < tail.size() + 2 ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const char type = line[line.size() - tail.size() - 1];
        const size_t archive = line.find(".a:");
        if (archive == std::string::npos)
            continue;
        const size_t start = archive + 3;
        const std::string object = line.substr(start, line.find(':', start) - start);
        if (type == 'U')
            use.calling.insert(object);
        else
            use.defining.insert(object);
    }
    use.listed = pclose(nm) == 0;
    return use;
}

std::string joined(const std::set<std::string> &names) {
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Why a wrap saw no call: the wrap broke (the calls no longer reach it), or
// the program stopped making them (the case is out of date).
std::string whydead(const wrapcase &c) {
    const symboluse use = usesof(c.symbol);
    const std::string wraps = " (the wrapped symbols are in tests/CMakeLists.txt)";
    if (!use.listed)
        return "nm could not list the program's libraries to say why: either the function "
               "and that caller are in one object file now, or the program no longer calls it"
               " there" + wraps;
    if (c.caller) {
        const std::string object = std::string(c.caller) + ".o";
        if (use.defining.count(object))
            return "the wrap broke: " + std::string(c.caller) + " now defines the function "
                   "itself, so its calls stay inside that object file and never reach the "
                   "wrap, and the tests that rely on the wrap are blind there; give the "
                   "function back its own file";
        if (use.calling.count(object))
            return "the wrap is intact (" + std::string(c.caller) + " still calls it through "
                   "the linker), but the case's action no longer reaches that call: the "
                   "program stopped calling it on this path; make the action reach it";
        return "the program stopped calling it from " + std::string(c.caller) +
               ": no call of it is left in that file; move the case to where it is called "
               "now, or drop it with the wrap" + wraps;
    }
    if (use.calling.empty())
        return "the program stopped calling it: no object file of the program calls it "
               "any more; drop the wrap and its case" + wraps;
    return "the program still calls it (from " + joined(use.calling) + "), so either its "
           "wrap is no longer in the link options" + wraps + ", or the case's action no "
           "longer reaches a call";
}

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
    EXPECT_GT(wrapcalls(c.symbol, c.where), 0) << "no call of " << c.symbol << " (" << c.name
                                                << ") reached its wrap: " << whydead(c);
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
