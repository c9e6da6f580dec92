// The whole run, in process: start-up, the stored bindings or the
// missing-file page, the menu, the save and its result page, shut-down.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "samefile.h"
#include "screen/screen.h"

using namespace harness;

namespace {

const Page missingpage = {{"wh", centred, 100, "Couldn't find configuration file."},
                          {"wh", centred, 110, "A new one will be created."},
                          {"wh", centred, 130, "(Press A or B to continue)"}};
const Page savingpage = {{"wh", centred, 100, "Saving new configuration.."}};
const Page savedpage = {{"wh", centred, 100, "Saving new configuration.."},
                        {"wh", centred, 120, "New configuration saved OK."},
                        {"wh", centred, 140, "(Press A or B to exit)"}};
const Page failedpage = {{"wh", centred, 100, "Saving new configuration.."},
                         {"wh", centred, 120, "Couldn't save new configuration."},
                         {"wh", centred, 130, "Check SD card free space or run SCANDISK."},
                         {"wh", centred, 140, "Did you properly extract VARNOX"},
                         {"wh", centred, 150, "using full pathnames?"},
                         {"wh", centred, 170, "(Press A or B to exit)"}};

// With one controller: from the menu's first entry to "Exit and save" and Yes.
void saveandexit() {
    when_waiting(press(btn_down));
    when_waiting(press(btn_a));
    when_waiting(press(btn_a));
}

// With one controller: to "Exit and don't save" and Yes.
void leavewithoutsaving() {
    when_waiting(press(btn_down));
    when_waiting(press(btn_down));
    when_waiting(press(btn_a));
    when_waiting(press(btn_left));
    when_waiting(press(btn_a));
}

// A stored file whose every field holds a value of its own: field f of
// record r is 1000 * r + f - 12 (negative ones included).
std::string storedfile() {
    std::string bytes;
    for (int r = 0; r < 3; r++)
        for (int f = 0; f < int(recordfields); f++) {
            const uint32_t v = uint32_t(1000 * r + f - 12);
            for (int b = 0; b < 4; b++)
                bytes.push_back(char((v >> (8 * b)) & 0xff));
        }
    return bytes;
}

bool nofileswritten() {
    return !exists(binfilename) && !exists(menufilename) && !exists(trelfilename);
}

bool ismenu(const Page &page) {
    return page.size() == 6 && page[0].text == "Redefine controls for GP2X";
}

class Run : public ScriptedSDL {};

}  // namespace

// ---- Start-up -------------------------------------------------------------

TEST_F(Run, WithoutAStoredFileTheMissingFilePageWaitsForAOrB) {
    // The stick, Start, X and a USB joystick's A do not end the wait.
    when_waiting(press(btn_up), press(btn_start), press(btn_x), joybutton(1, 12), press(btn_b));
    leavewithoutsaving();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(scriptdone());

    ASSERT_GE(pages().size(), 3u);
    EXPECT_EQ(pages()[0], missingpage);
    EXPECT_EQ(basescreens(), int(pages().size()) - 1);  // every page but the repeat
    const std::vector<std::string> s = steps();
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 5),
              (std::vector<std::string>{"page 0", "flush", "page 1", "flush", "page 2"}));
    EXPECT_TRUE(ismenu(pages()[2]));
    EXPECT_TRUE(nofileswritten());
}

class MissingFileWait : public ScriptedSDL, public ::testing::WithParamInterface<SDL_Event> {};

TEST_P(MissingFileWait, EndsOn) {
    when_waiting(GetParam());
    leavewithoutsaving();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(scriptdone());
    ASSERT_GE(pages().size(), 3u);
    EXPECT_TRUE(ismenu(pages()[2]));
}

INSTANTIATE_TEST_SUITE_P(Inputs, MissingFileWait,
                         ::testing::Values(press(btn_a), press(btn_b), press(btn_volup),
                                           press(btn_voldown), keydown(SDLK_F1),
                                           keydown(SDLK_RETURN)));

// Everything else, each alone at its own wait, leaves the page waiting: the
// menu never shows. (Several inputs at one wait cannot tell this: once one
// of them ended the page, the menu's flush would drop the rest.)
struct refusedinput {
    const char *name;
    SDL_Event event;
};
void PrintTo(const refusedinput &r, std::ostream *os) { *os << r.name; }

class MissingFileRefuses : public ScriptedSDL,
                           public ::testing::WithParamInterface<refusedinput> {};

TEST_P(MissingFileRefuses, AnythingButAOrBOrTheVolumeOrAKey) {
    setcontrollers(2);
    when_waiting(GetParam().event);
    EXPECT_THROW(run(), OutOfInput) << "the page no longer waits";
    started = SDL_WasInit(SDL_INIT_VIDEO) != 0;  // shut down with the test
    EXPECT_TRUE(scriptdone());
    EXPECT_EQ(queued(), 0) << "the input was not taken at the page's wait";
    ASSERT_EQ(pages().size(), 1u) << "a page followed the missing-file page";
    EXPECT_EQ(pages()[0], missingpage);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MissingFileRefuses,
    ::testing::Values(refusedinput{"stick_up", press(btn_up)},
                      refusedinput{"stick_down", press(btn_down)},
                      refusedinput{"diagonal", press(btn_upleft)},
                      refusedinput{"start", press(btn_start)},
                      refusedinput{"select", press(btn_select)},
                      refusedinput{"left_trigger", press(btn_ltrigger)},
                      refusedinput{"x", press(btn_x)},
                      refusedinput{"y", press(btn_y)},
                      refusedinput{"stick_click", press(btn_click)},
                      refusedinput{"a_released", release(btn_a)},
                      refusedinput{"usb_button_12", joybutton(1, 12)},
                      refusedinput{"usb_axis", joyaxis(1, 0, 20000)},
                      refusedinput{"usb_hat", joyhat(1, 0, SDL_HAT_UP)},
                      refusedinput{"key_release", keyup(SDLK_F1)}),
    [](const ::testing::TestParamInfo<refusedinput> &i) { return std::string(i.param.name); });

TEST_F(Run, AReadableStoredFileIsUsedWithoutAPage) {
    writefile(binfilename, storedfile());
    leavewithoutsaving();
    EXPECT_EQ(run(), 0);

    // The base screen alone, then the menu.
    ASSERT_GE(pages().size(), 2u);
    EXPECT_EQ(pages()[0], Page{});
    EXPECT_TRUE(ismenu(pages()[1]));
    for (int r = 0; r < 3; r++)
        for (int f = 0; f < int(recordfields); f++)
            EXPECT_EQ(controls[r].*fieldtable[f].field, 1000 * r + f - 12)
                << "record " << r << ", " << fieldtable[f].name;
    // Leaving without saving leaves the stored file as it was.
    EXPECT_SAME_FILE(binfilename,
                     harness::madebythetest(storedfile(), "the stored file the test wrote",
                                            filediff::stored),
                     readfile(binfilename));
    EXPECT_FALSE(exists(menufilename));
    EXPECT_FALSE(exists(trelfilename));
}

// Ends the whole test program when what it guards is still running after
// the given time, so that a hang fails instead of stalling the suite. (An
// alarm would not do: SDL keeps SIGALRM for itself.)
class watchdog {
public:
    explicit watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!woken.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "still running after %lld s: it hangs\n",
                               static_cast<long long>(limit.count()));
                  std::_Exit(124);
              }
          }) {}
    ~watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

// What can stand at the stored file's path without being a readable one:
// each is reported like a missing file and the built-in bindings are used.
// None may make start-up wait in an open.
struct UnreadableStored {
    const char *name;
    void (*make)();
};

void PrintTo(const UnreadableStored &c, std::ostream *os) { *os << c.name; }

class UnreadableStoredFile : public ScriptedSDL,
                             public ::testing::WithParamInterface<UnreadableStored> {};

TEST_P(UnreadableStoredFile, IsReportedLikeAMissingOne) {
    GetParam().make();
    when_waiting(press(btn_a));
    leavewithoutsaving();
    {
        const watchdog guard(std::chrono::seconds(20));
        EXPECT_EQ(run(), 0);
    }
    EXPECT_TRUE(scriptdone());
    ASSERT_FALSE(pages().empty());
    EXPECT_EQ(pages()[0], missingpage);
    EXPECT_EQ(std::memcmp(controls, defaultcontrols, sizeof controls), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableStoredFile,
    ::testing::Values(
        UnreadableStored{"ShortFile", [] { writefile(binfilename, storedfile().substr(0, 200)); }},
        UnreadableStored{"Fifo", [] { ASSERT_EQ(mkfifo(binfilename, 0644), 0); }},
        UnreadableStored{"Folder", [] {
                             ASSERT_EQ(mkdir(binfilename, 0755), 0);
                             writefile(std::string(binfilename) + "/inside", storedfile());
                         }},
        UnreadableStored{"DanglingSymlink", [] { ASSERT_EQ(symlink("nowhere", binfilename), 0); }}),
    [](const auto &tc) { return std::string(tc.param.name); });

// ---- Saving ---------------------------------------------------------------

TEST_F(Run, ASuccessfulSaveSyncsAndSaysSo) {
    // Key files of an earlier install, no stored file yet.
    writefile(menufilename, "old menu.key\n");
    writefile(trelfilename, "old trel.key\n");
    // The three files as each page reached the display.
    std::vector<std::vector<std::string>> filesatpage;
    onpage([&](size_t) {
        filesatpage.push_back(
            {readfile(binfilename), readfile(menufilename), readfile(trelfilename)});
    });
    when_waiting(press(btn_a));  // the missing-file page
    saveandexit();
    when_waiting(press(btn_x), press(btn_a));  // X does not end the last wait
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    onpage(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(scriptdone());

    const std::vector<Page> &p = pages();
    ASSERT_GE(p.size(), 2u);
    ASSERT_EQ(filesatpage.size(), p.size());
    EXPECT_EQ(p[p.size() - 2], savingpage);
    EXPECT_EQ(p.back(), savedpage);
    // The saving page is on the display before any file changes, and stays
    // there while all three are replaced, the file systems flushed and the
    // second passes.
    EXPECT_SAME_FILES(harness::savedfiles({"", "old menu.key\n", "old trel.key\n"}),
                      harness::savedfiles(filesatpage[p.size() - 2]),
                      "the expected files are those the test wrote before the save");
    const std::vector<std::string> s = steps();
    const std::string saving = "page " + std::to_string(p.size() - 2);
    const std::string saved = "page " + std::to_string(p.size() - 1);
    ASSERT_GE(s.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(s.end() - 8, s.end()),
              (std::vector<std::string>{saving, "rename zarizezoz_files/zarizezoz.bin",
                                        "rename zarizezoz_files/menu.key",
                                        "rename zarizezoz_files/trel.key", "sync", "pause 1000",
                                        saved, "flush"}));
    EXPECT_EQ(synccalls(), 1);
    const std::vector<std::string> written = filesatpage.back();
    EXPECT_EQ(written[0].size(), 288u);
    EXPECT_NE(written[1], "old menu.key\n");
    EXPECT_NE(written[2], "old trel.key\n");
    // Each file reached the storage whole before it replaced the old one:
    // one fsync of the new file, after its last byte was written.
    ASSERT_EQ(replacements().size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const Replacement &r = replacements()[i];
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.fsyncs, 1);
        EXPECT_TRUE(r.durable) << "the bytes renamed into place differ from those fsync saw";
        EXPECT_SAME_FILE(r.target,
                         harness::madebythetest(written[i], "the file at the saved page",
                                                filediff::kindof(r.target)),
                         readfile(r.target));
    }
}

TEST_F(Run, AFailedSaveShowsTheFailedPageWithoutSyncAndStillEndsWithZero) {
    // A folder standing where the stored file belongs cannot be replaced.
    ASSERT_EQ(mkdir(binfilename, 0755), 0);
    when_waiting(press(btn_a));
    saveandexit();
    when_waiting(press(btn_b));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scriptdone());

    ASSERT_GE(pages().size(), 2u);
    EXPECT_EQ(pages().back(), failedpage);
    EXPECT_EQ(synccalls(), 0);
    const std::vector<std::string> s = steps();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()),
              (std::vector<std::string>{"page " + std::to_string(pages().size() - 2),
                                        "pause 1000",
                                        "page " + std::to_string(pages().size() - 1), "flush"}));
    // One line on stderr, naming the stored file; nothing else written.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("write error to zarizezoz_files/zarizezoz.bin in writeconfig()"),
              std::string::npos)
        << err;
    EXPECT_FALSE(exists(menufilename));
    EXPECT_FALSE(exists(trelfilename));
    EXPECT_TRUE(replacements().empty());
}

// ---- Joysticks ------------------------------------------------------------

struct JoystickCase {
    int controllers;
    std::vector<int> opened;  // host joystick indices SDL was asked to open
};

void PrintTo(const JoystickCase &c, std::ostream *os) {
    *os << c.controllers << " controllers, opening " << ::testing::PrintToString(c.opened);
}

class Joysticks : public ScriptedSDL, public ::testing::WithParamInterface<JoystickCase> {};

TEST_P(Joysticks, OpensAtMostThreeAndCountsAll) {
    start(GetParam().controllers);
    EXPECT_EQ(numjoys, GetParam().controllers);
    EXPECT_EQ(openedjoysticks(), GetParam().opened);
}

// SDL_Quit does not free the joysticks: shut-down closes each one it opened,
// while SDL still runs (the harness refuses a close after SDL_Quit).
TEST_P(Joysticks, ShutDownClosesEveryOpenedJoystick) {
    start(GetParam().controllers);
    EXPECT_TRUE(closedjoysticks().empty());
    shutdown();
    started = false;
    EXPECT_EQ(closedjoysticks(), GetParam().opened);
    EXPECT_EQ(joy0, nullptr);
    EXPECT_EQ(joy1, nullptr);
    EXPECT_EQ(joy2, nullptr);
}

#if HOST_PAD
// On a desktop the console pad is virtual: SDL's joystick k is controller k + 1.
INSTANTIATE_TEST_SUITE_P(Controllers, Joysticks,
                         ::testing::Values(JoystickCase{1, {}},
                                           JoystickCase{2, {0}},
                                           JoystickCase{3, {0, 1}},
                                           JoystickCase{5, {0, 1}}));
#else
INSTANTIATE_TEST_SUITE_P(Controllers, Joysticks,
                         ::testing::Values(JoystickCase{1, {0}},
                                           JoystickCase{2, {0, 1}},
                                           JoystickCase{3, {0, 1, 2}},
                                           JoystickCase{5, {0, 1, 2}}));
#endif

TEST_F(Run, OneJoystickLeavesTheUsbHandlesNull) {
    start(1);
    EXPECT_EQ(joy1, nullptr);
    EXPECT_EQ(joy2, nullptr);
}

#if !HOST_PAD
TEST_F(Run, NoJoystickEndsStartUpBeforeTheDisplay) {
    setcontrollers(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No joysticks found.  GP2X should count as at least one.\n");
    EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL still runs after the failure";
}
#endif

// A start-up failure once the joysticks are open (a font missing) closes
// them and quits SDL, as shut-down does: SDL hands the display back.
TEST_F(Run, AFailedStartUpClosesTheJoysticksAndQuitsSdl) {
    setcontrollers(3);
    ASSERT_EQ(unlink("zarizezoz_files/fonts/font_bl.png"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal error loading: zarizezoz_files/fonts/font_bl.png\nError loading fonts.\n");
    EXPECT_FALSE(openedjoysticks().empty());
    EXPECT_EQ(closedjoysticks(), openedjoysticks());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL still runs after the failure";
    EXPECT_EQ(joy0, nullptr);
}

// ---- From the first start to the saved files ------------------------------

namespace {

// A golden key file with the lines from the one starting with `from` up to
// (not including) the one starting with `to` (or the end) replaced by the
// test's own.
harness::expectedfile replacesection(const std::string &name, const std::string &from,
                                     const std::string &to, const std::string &lines) {
    harness::expectedfile e = harness::golden(name);
    const size_t a = e.bytes.find(from);
    const size_t b = to.empty() ? e.bytes.size() : e.bytes.find(to, a);
    if (a == std::string::npos || b == std::string::npos) {
        ADD_FAILURE() << e.source << " has no section " << from;
        return e;
    }
    return harness::withhandpart(e, a, b, lines,
                                 "tests/app/run_test.cpp (Run."
                                 "RedefiningUsbJoystickOneOnAHatAndSavingWritesItsBindings)");
}

}  // namespace

TEST_F(Run, RedefiningUsbJoystickOneOnAHatAndSavingWritesItsBindings) {
    setcontrollers(2);
    when_waiting(press(btn_a));      // the missing-file page
    when_waiting(press(btn_down));   // "Redefine controls for USB Joystick 1"
    when_waiting(press(btn_a));
    for (int position : {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT})
        when_waiting(joyhat(1, 1, position));
    for (int button : {7, 6, 5, 4, 3, 2})  // alt thrust, fire, special, escape, zooms
        when_waiting(joybutton(1, button));
    when_waiting(press(btn_volup));   // search: skipped
    when_waiting(joybutton(1, 11));   // exit
    when_waiting(joybutton(1, 10));   // cancel
    when_waiting(press(btn_volup));   // delete: skipped
    when_waiting(joybutton(1, 0));    // ends the completion page
    when_waiting(press(btn_down));    // "Exit and save"
    when_waiting(press(btn_a));
    when_waiting(press(btn_a));       // Yes
    when_waiting(press(btn_b));       // the saved page
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(scriptdone());
    EXPECT_EQ(lastpage(), savedpage);

    // Record 1 in the stored file, the console's and USB joystick 2's as
    // built in.
    control_def usb1 = unboundrecord();
    usb1.hat = 1;
    usb1.up_hat = 1;
    usb1.down_hat = 4;
    usb1.left_hat = 8;
    usb1.right_hat = 2;
    usb1.alt_thrust = 7;
    usb1.primary = 6;
    usb1.special = 5;
    usb1.escape = 4;
    usb1.zoomin = 3;
    usb1.zoomout = 2;
    usb1.exit = 11;
    usb1.cancel = 10;
    harness::expectedfile stored = harness::golden("default_zarizezoz.bin");
    ASSERT_EQ(stored.bytes.size(), storedbytes);
    for (size_t f = 0; f < recordfields; f++)
        for (size_t b = 0; b < fieldbytes; b++)
            stored.bytes[recordbytes + fieldbytes * f + b] =
                char((uint32_t(usb1.*fieldtable[f].field) >> (8 * b)) & 0xff);
    stored.source += " with record 1 as the test sets it";
    EXPECT_SAME_FILE(binfilename, stored, readfile(binfilename));

    EXPECT_SAME_FILE(menufilename,
                     replacesection("default_menu.key", "# USB Joystick 1 controls.",
                                    "# USB Joystick 2 controls.",
                                    "# USB Joystick 1 controls.\n"
                                    "menu.up.3 = joystick 1 hat 1 up\n"
                                    "menu.down.3 = joystick 1 hat 1 down\n"
                                    "menu.left.3 = joystick 1 hat 1 left\n"
                                    "menu.right.3 = joystick 1 hat 1 right\n"
                                    "menu.zoomin.3 = joystick 1 button 3\n"
                                    "menu.zoomout.3 = joystick 1 button 2\n"
                                    "menu.select.3 = joystick 1 button 6\n"
                                    "menu.cancel.3 = joystick 1 button 10\n"
                                    "menu.exit.3 = Joystick 1 button 11\n"
                                    "\n"),
                     readfile(menufilename));
    EXPECT_SAME_FILE(trelfilename,
                     replacesection("default_trel.key", "keys.5.name", "keys.6.name",
                                    "keys.5.name = USB Joy1\n"
                                    "keys.5.up.1 = joystick 1 hat 1 up\n"
                                    "keys.5.down.1 = joystick 1 hat 1 down\n"
                                    "keys.5.left.1 = joystick 1 hat 1 left\n"
                                    "keys.5.right.2 = joystick 1 hat 1 right\n"
                                    "keys.5.up.2 = joystick 1 button 7\n"
                                    "keys.5.weapon.1 = joystick 1 button 6\n"
                                    "keys.5.special.1 = joystick 1 button 5\n"
                                    "keys.5.escape.1 = joystick 1 button 4\n"
                                    "\n"),
                     readfile(trelfilename));
}
