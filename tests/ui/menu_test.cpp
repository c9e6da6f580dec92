// The main menu and its Yes/No pages, driven through the scripted platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "ui/ui.h"

using namespace harness;

namespace {

const char *const entrytext[6] = {
    "Redefine controls for GP2X", "Redefine controls for USB Joystick 1",
    "Redefine controls for USB Joystick 2", "Exit and save", "Exit and don't save",
    "Load default settings",
};
const int entryy[6] = {80, 100, 120, 140, 150, 170};

// The menu page with the six entries in the given fonts.
Page menupage(const std::vector<std::string> &fonts) {
    Page p;
    for (int i = 0; i < 6; i++)
        p.push_back({fonts[i], 30, entryy[i], entrytext[i]});
    return p;
}

// The entry drawn in yellow on a menu page, or -1.
int cursorof(const Page &page) {
    for (int i = 0; i < int(page.size()); i++)
        if (page[i].font == "ye")
            return i;
    return -1;
}

Page yesnopage(std::vector<Line> question, int answery, bool yes) {
    question.push_back({yes ? "ye" : "bl", 135, answery, "Yes"});
    question.push_back({yes ? "bl" : "ye", 165, answery, "No"});
    return question;
}

const Page savequestion = yesnopage({{"wh", centred, 110, "Update settings and exit?"}}, 120, true);
const Page abandonquestion =
    yesnopage({{"wh", centred, 110, "Abandon any changed settings and exit?"}}, 120, false);
const Page defaultsquestion = yesnopage({{"wh", centred, 110, "Load default control settings"},
                                         {"wh", centred, 120, "for all controllers?"}},
                                        130, false);
const Page defaultsloaded = {{"wh", centred, 110, "Defaults loaded."},
                             {"wh", centred, 130, "(Press A or B to continue)"}};

bool sameasdefaults() {
    return std::memcmp(controls, defaultcontrols, sizeof controls) == 0;
}

// Moves the cursor with the given presses (each one waited for).
void presses(std::initializer_list<int> buttons) {
    for (int b : buttons)
        when_waiting(press(b));
}

class Menu : public ScriptedSDL {};

}  // namespace

// ---- The cursor ---------------------------------------------------------

struct CursorCase {
    int controllers;
    std::vector<int> downs;  // where each Down from entry 0 lands
    std::vector<int> ups;    // where each Up lands afterwards, from entry 5
};

void PrintTo(const CursorCase &c, std::ostream *os) {
    *os << c.controllers << " controllers, Down lands on " << ::testing::PrintToString(c.downs)
        << ", Up on " << ::testing::PrintToString(c.ups);
}

class MenuCursor : public ScriptedSDL, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(MenuCursor, StopsOnTheEntriesOfPresentControllersAndStaysAtTheEnds) {
    const CursorCase &c = GetParam();
    start(c.controllers);
    for (size_t i = 0; i < c.downs.size(); i++)
        when_waiting(press(btn_down));
    for (size_t i = 0; i < c.ups.size(); i++)
        when_waiting(press(btn_up));
    EXPECT_THROW(mainmenu(), OutOfInput);

    std::vector<int> seen;
    for (const Page &p : pages())
        seen.push_back(cursorof(p));
    std::vector<int> expected = {0};
    expected.insert(expected.end(), c.downs.begin(), c.downs.end());
    expected.insert(expected.end(), c.ups.begin(), c.ups.end());
    EXPECT_EQ(seen, expected);

    // Every move, the ends included, pauses and drops what came meanwhile;
    // every pass of the menu drops queued input before it draws.
    std::vector<std::string> flow = {"flush", "page 0"};
    for (size_t i = 1; i < expected.size(); i++)
        for (const std::string &s :
             std::vector<std::string>{"pause 250", "flush", "flush", "page " + std::to_string(i)})
            flow.push_back(s);
    EXPECT_EQ(steps(), flow);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, MenuCursor,
    ::testing::Values(CursorCase{1, {3, 4, 5, 5}, {4, 3, 0, 0}},
                      CursorCase{2, {1, 3, 4, 5, 5}, {4, 3, 1, 0, 0}},
                      CursorCase{3, {1, 2, 3, 4, 5, 5}, {4, 3, 2, 1, 0, 0}},
                      CursorCase{4, {1, 2, 3, 4, 5, 5}, {4, 3, 2, 1, 0, 0}}),
    [](const auto &tc) { return std::to_string(tc.param.controllers) + "controllers"; });

struct FontCase {
    int controllers;
    int cursor;  // reached by Down presses from entry 0
    std::vector<std::string> fonts;
};

void PrintTo(const FontCase &c, std::ostream *os) {
    *os << c.controllers << " controllers, the cursor on entry " << c.cursor;
}

class MenuFonts : public ScriptedSDL, public ::testing::WithParamInterface<FontCase> {};

TEST_P(MenuFonts, GreysTheJoysticksThatAreNotThere) {
    const FontCase &c = GetParam();
    start(c.controllers);
    for (int i = 0; i < c.cursor; i++)
        when_waiting(press(btn_down));
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_EQ(lastpage(), menupage(c.fonts));
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, MenuFonts,
    ::testing::Values(FontCase{1, 0, {"ye", "gr", "gr", "bl", "bl", "bl"}},
                      FontCase{2, 0, {"ye", "bl", "gr", "bl", "bl", "bl"}},
                      FontCase{3, 0, {"ye", "bl", "bl", "bl", "bl", "bl"}},
                      FontCase{4, 0, {"ye", "bl", "gr", "bl", "bl", "bl"}},
                      FontCase{4, 2, {"bl", "bl", "ye", "bl", "bl", "bl"}},
                      FontCase{1, 1, {"bl", "gr", "gr", "ye", "bl", "bl"}}),
    [](const auto &tc) {
        return std::to_string(tc.param.controllers) + "controllers_cursor" +
               std::to_string(tc.param.cursor);
    });

TEST_F(Menu, TheKeyboardArrowsAndReturnWorkTheMenu) {
    start(1);
    // Down to "Exit and don't save", Up back to "Exit and save", Return:
    // the save page; Return again takes its preselected Yes.
    when_waiting(keydown(SDLK_DOWN));
    when_waiting(keydown(SDLK_DOWN));
    when_waiting(keydown(SDLK_UP));
    when_waiting(keydown(SDLK_RETURN));
    when_waiting(keydown(SDLK_RETURN));
    EXPECT_EQ(mainmenu(), 1);
    EXPECT_TRUE(scriptdone());
}

TEST_F(Menu, InputThatMeansNothingOnlyRedraws) {
    start(2);
    when_waiting(press(btn_down));  // to USB Joystick 1
    for (int b : {btn_volup, btn_voldown, btn_x, btn_y, btn_start, btn_select, btn_ltrigger,
                  btn_rtrigger, btn_upleft, btn_downright, btn_left, btn_right, btn_click})
        when_waiting(press(b));
    when_waiting(keydown(SDLK_F1));
    EXPECT_THROW(mainmenu(), OutOfInput);

    // 1 first page, 1 after the move, 14 redraws, all on the same entry and
    // with no pause after the move's.
    ASSERT_EQ(pages().size(), 16u);
    for (size_t i = 1; i < pages().size(); i++)
        EXPECT_EQ(cursorof(pages()[i]), 1) << "page " << i;
    EXPECT_EQ(pauses(), std::vector<int>{250});
}

// A test whose script runs dry says where the program stood: how much of
// the script it took, the step it stopped at and the page it waits on.
TEST_F(Menu, AScriptThatRunsDryNamesThePageAndTheStep) {
    start(1);
    when_waiting(press(btn_down));  // to "Exit and save"
    when_waiting(press(btn_a));     // the save page
    std::string what;
    try {
        mainmenu();
        ADD_FAILURE() << "the menu returned";
    } catch (const OutOfInput &e) {
        what = e.what();
    }
    const size_t lastpage = pages().size() - 1;
    EXPECT_NE(what.find("after the script's 2 input group(s)"), std::string::npos) << what;
    EXPECT_NE(what.find("at step " + std::to_string(steps().size()) + " (\"page " +
                        std::to_string(lastpage) + "\")"),
              std::string::npos)
        << what;
    EXPECT_NE(what.find("on page " + std::to_string(lastpage) + ":"), std::string::npos) << what;
    for (const Line &l : savequestion) {
        std::ostringstream line;
        line << "\n    " << l;
        EXPECT_NE(what.find(line.str()), std::string::npos) << line.str() << " in " << what;
    }
}

TEST_F(Menu, IgnoresTheUsbJoysticksAndReleases) {
    start(3);
    when_waiting(joybutton(1, 0), joybutton(2, 4), release(btn_down), joyball(1),
                 keyup(SDLK_F1), press(btn_down));
    EXPECT_THROW(mainmenu(), OutOfInput);
    // Nothing but the last press reached the menu: one move, two pages.
    ASSERT_EQ(pages().size(), 2u);
    EXPECT_EQ(cursorof(pages()[1]), 1);
}

// ---- The Yes/No pages ---------------------------------------------------

struct PageCase {
    const char *name;
    int entry;
    const Page *question;  // as first shown, preselected answer chosen
    bool yespreselected;
    bool flushes;          // drops queued input before each drawing
};

void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

// Presses of Down from entry 0 to each entry, with one controller.
constexpr int downsto[] = {0, 0, 0, 1, 2, 3};

// The steps from the one that showed page `first` on, with the page
// numbers left out ("page"): the pauses and flushes around the pages.
std::vector<std::string> flowfrom(size_t first) {
    const std::vector<std::string> s = steps();
    auto it = std::find(s.begin(), s.end(), "page " + std::to_string(first));
    std::vector<std::string> flow;
    for (; it != s.end(); ++it)
        flow.push_back(it->compare(0, 5, "page ") == 0 ? "page" : *it);
    return flow;
}

class YesNoPages : public ScriptedSDL, public ::testing::WithParamInterface<PageCase> {
protected:
    // Opens the page of the case's entry (with one controller).
    void open() {
        start(1);
        for (int i = 0; i < downsto[GetParam().entry]; i++)
            when_waiting(press(btn_down));
        when_waiting(press(btn_a));
    }
    // Each page's question with the given answer chosen.
    Page with(bool yes) const {
        Page p = *GetParam().question;
        p[p.size() - 2].font = yes ? "ye" : "bl";
        p[p.size() - 1].font = yes ? "bl" : "ye";
        return p;
    }
    // The pages after the menu's first page and the moves to the entry.
    std::vector<Page> shown() const {
        const size_t from = std::min(pages().size(), size_t(1 + downsto[GetParam().entry]));
        return {pages().begin() + long(from), pages().end()};
    }
    // One drawing of the page, after the flush of the pages that flush.
    void drawing(std::vector<std::string> &flow) const {
        if (GetParam().flushes)
            flow.push_back("flush");
        flow.push_back("page");
    }
};

TEST_P(YesNoPages, ShowTheQuestionWithThePreselectedAnswer) {
    open();
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_EQ(lastpage(), *GetParam().question);
}

TEST_P(YesNoPages, LeftChoosesYesAndRightChoosesNo) {
    open();
    when_waiting(press(btn_right));
    when_waiting(keydown(SDLK_LEFT));
    when_waiting(press(btn_left));
    when_waiting(keydown(SDLK_RIGHT));
    when_waiting(press(btn_x));  // nothing: the page is drawn again
    EXPECT_THROW(mainmenu(), OutOfInput);
    const std::vector<Page> expected = {with(GetParam().yespreselected), with(false), with(true),
                                        with(true), with(false), with(false)};
    EXPECT_EQ(shown(), expected);

    // From the menu page where A was pressed: the menu's pause, the page;
    // each choice pauses before the page is drawn again, other input does
    // not.
    std::vector<std::string> flow = {"page", "pause 250"};
    drawing(flow);
    for (int choice = 0; choice < 4; choice++) {
        flow.push_back("pause 250");
        drawing(flow);
    }
    drawing(flow);
    EXPECT_EQ(flowfrom(size_t(downsto[GetParam().entry])), flow);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, YesNoPages,
    ::testing::Values(PageCase{"save", 3, &savequestion, true, false},
                      PageCase{"abandon", 4, &abandonquestion, false, true},
                      PageCase{"defaults", 5, &defaultsquestion, false, true}),
    [](const auto &tc) { return std::string(tc.param.name); });

// Every answer on every page: what the menu does after it, and the pauses
// and flushes on the way.
struct AnswerCase {
    const char *name;
    int entry;
    int choose;   // btn_left, btn_right, or -1 to keep the preselected answer
    int answer;   // btn_a or btn_b
    int result;   // what mainmenu returns, or -1: back on the menu, waiting
    bool message; // a message page follows, which B ends
    std::vector<std::string> flow;  // from the page that was answered on
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class YesNoAnswers : public ScriptedSDL, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(YesNoAnswers, EndTheMenuOrGoBackToIt) {
    const AnswerCase &c = GetParam();
    start(1);
    for (int i = 0; i < downsto[c.entry]; i++)
        when_waiting(press(btn_down));
    when_waiting(press(btn_a));
    if (c.choose >= 0)
        when_waiting(press(c.choose));
    when_waiting(press(c.answer));
    if (c.message)
        when_waiting(press(btn_b));
    if (c.result >= 0) {
        EXPECT_EQ(mainmenu(), c.result);
    } else {
        EXPECT_THROW(mainmenu(), OutOfInput);
        EXPECT_EQ(cursorof(lastpage()), c.entry);
        EXPECT_EQ(lastpage().size(), 6u);
    }
    EXPECT_TRUE(scriptdone());
    const size_t answered = size_t(downsto[c.entry]) + 1 + (c.choose >= 0 ? 1 : 0);
    EXPECT_EQ(flowfrom(answered), c.flow);
}

const std::vector<std::string> backtomenu = {"page", "pause 250", "flush", "page"};

INSTANTIATE_TEST_SUITE_P(
    Pages, YesNoAnswers,
    ::testing::Values(
        AnswerCase{"save_yes", 3, -1, btn_a, 1, false, {"page", "pause 250"}},
        AnswerCase{"save_no", 3, btn_right, btn_a, -1, false, backtomenu},
        AnswerCase{"save_no_with_b", 3, btn_right, btn_b, -1, false, backtomenu},
        AnswerCase{"abandon_yes", 4, btn_left, btn_a, 0, false, {"page", "pause 250"}},
        AnswerCase{"abandon_no", 4, -1, btn_a, -1, false, backtomenu},
        AnswerCase{"abandon_no_with_b", 4, -1, btn_b, -1, false, backtomenu},
        AnswerCase{"defaults_yes",
                   5,
                   btn_left,
                   btn_a,
                   -1,
                   true,
                   {"page", "pause 250", "page", "flush", "pause 250", "flush", "page"}},
        AnswerCase{"defaults_no", 5, -1, btn_a, -1, false, backtomenu},
        AnswerCase{"defaults_no_with_b", 5, btn_right, btn_b, -1, false, backtomenu}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(Menu, YesOnTheSavePageReturnsOne) {
    start(1);
    presses({btn_down, btn_a});     // "Exit and save"
    when_waiting(press(btn_right)); // No
    when_waiting(press(btn_left));  // Yes
    when_waiting(press(btn_b));
    EXPECT_EQ(mainmenu(), 1);
    EXPECT_TRUE(scriptdone());
}

TEST_F(Menu, LeavingThroughTheAbandonPageReturnsZero) {
    start(1);
    // Save page: No. Then down to "Exit and don't save": Yes.
    presses({btn_down, btn_a, btn_right, btn_a});
    presses({btn_down, btn_a, btn_left, btn_a});
    EXPECT_EQ(mainmenu(), 0);
    EXPECT_TRUE(scriptdone());
    // After the answer the menu pauses once more before it ends.
    const std::vector<std::string> s = steps();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "pause 250");
}

TEST_F(Menu, TheSavePageTakesASecondPressMadeDuringThePause) {
    start(1);
    when_waiting(press(btn_down));
    when_waiting(press(btn_a));
    during_pause(press(btn_a));  // pressed again while the menu pauses
    EXPECT_EQ(mainmenu(), 1);
    EXPECT_TRUE(scriptdone());
}

TEST_F(Menu, TheAbandonAndDefaultsPagesDropAPressMadeDuringThePause) {
    for (int entry : {4, 5}) {
        SCOPED_TRACE(entry);
        reset();
        start(1);
        for (int i = 0; i < entry - 2; i++)
            when_waiting(press(btn_down));
        when_waiting(press(btn_a));
        during_pause(press(btn_a));
        EXPECT_THROW(mainmenu(), OutOfInput);
        // The page was drawn and waits: the press made during the pause
        // did not answer it.
        EXPECT_EQ(lastpage(), entry == 4 ? abandonquestion : defaultsquestion);
        shutdown();
        started = false;
    }
}

// ---- Loading the defaults -------------------------------------------------

TEST_F(Menu, LoadingTheDefaultsResetsAllThreeControllersAndWritesNothing) {
    start(3);
    loaddefaults();
    for (control_def &c : controls) {
        c.primary = 77;
        c.up_axis = 3;
    }
    presses({btn_up});  // from entry 0 nothing moves; then to the last entry
    presses({btn_down, btn_down, btn_down, btn_down, btn_down});
    when_waiting(press(btn_a));
    when_waiting(press(btn_left));
    when_waiting(press(btn_a));
    when_waiting(press(btn_volup));  // ends the "Defaults loaded." wait
    EXPECT_THROW(mainmenu(), OutOfInput);

    EXPECT_TRUE(sameasdefaults());
    EXPECT_FALSE(exists(binfilename));
    EXPECT_FALSE(exists(menufilename));
    EXPECT_FALSE(exists(trelfilename));

    // The message page, then the menu again with the cursor kept.
    const std::vector<Page> &p = pages();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[p.size() - 2], defaultsloaded);
    EXPECT_EQ(cursorof(p.back()), 5);
    // After Yes: a pause, the message, a flush before its wait, a pause, and
    // the menu's next pass.
    const std::vector<std::string> s = steps();
    ASSERT_GE(s.size(), 6u);
    const std::vector<std::string> expected = {
        "pause 250", "page " + std::to_string(p.size() - 2), "flush", "pause 250", "flush",
        "page " + std::to_string(p.size() - 1)};
    EXPECT_EQ(std::vector<std::string>(s.end() - 6, s.end()), expected);
}

TEST_F(Menu, TheDefaultsMessageWaitsForAOrBOnly) {
    start(1);
    presses({btn_down, btn_down, btn_down, btn_a, btn_left, btn_a});
    when_waiting(press(btn_down), press(btn_x), joybutton(1, 12), press(btn_b));
    EXPECT_THROW(mainmenu(), OutOfInput);
    // B ended the wait; the stick and X did not move anything afterwards.
    EXPECT_EQ(cursorof(lastpage()), 5);
    ASSERT_GE(pages().size(), 2u);
    EXPECT_EQ(pages()[pages().size() - 2], defaultsloaded);
}

// Each input alone at the "Defaults loaded." page's wait: only A, B, Vol+,
// Vol- and a key end it; the stick (a push or a diagonal), every other
// button of the console, a release and every USB joystick's input leave it
// waiting.
struct MessageInputCase {
    const char *name;
    SDL_Event input;
    bool ends;
};

void PrintTo(const MessageInputCase &c, std::ostream *os) { *os << c.name; }

class DefaultsMessage : public ScriptedSDL,
                        public ::testing::WithParamInterface<MessageInputCase> {};

TEST_P(DefaultsMessage, EndsOnlyOnAOrBOrTheVolumeButtonsOrAKey) {
    const MessageInputCase &c = GetParam();
    start(3);
    presses({btn_down, btn_down, btn_down, btn_down, btn_down, btn_a, btn_left, btn_a});
    when_waiting(c.input);
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_TRUE(scriptdone());
    const std::vector<Page> &p = pages();
    ASSERT_GE(p.size(), 2u);
    if (c.ends) {
        EXPECT_EQ(p[p.size() - 2], defaultsloaded);
        EXPECT_EQ(cursorof(p.back()), 5) << "the menu again after " << c.name;
    } else {
        EXPECT_EQ(p.back(), defaultsloaded)
            << c.name << " ended the \"Defaults loaded.\" page, which only A, B, "
            << "Vol+, Vol- or a key may end";
        // Still in the page's wait: nothing but its flush after it.
        EXPECT_EQ(flowfrom(p.size() - 1), (std::vector<std::string>{"page", "flush"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DefaultsMessage,
    ::testing::Values(
        MessageInputCase{"a", press(btn_a), true},
        MessageInputCase{"b", press(btn_b), true},
        MessageInputCase{"volplus", press(btn_volup), true},
        MessageInputCase{"volminus", press(btn_voldown), true},
        MessageInputCase{"key", keydown(SDLK_F1), true},
        MessageInputCase{"stick_up", press(btn_up), false},
        MessageInputCase{"stick_down", press(btn_down), false},
        MessageInputCase{"stick_left", press(btn_left), false},
        MessageInputCase{"stick_right", press(btn_right), false},
        MessageInputCase{"stick_diagonal", press(btn_downright), false},
        MessageInputCase{"stick_click", press(btn_click), false},
        MessageInputCase{"x", press(btn_x), false},
        MessageInputCase{"y", press(btn_y), false},
        MessageInputCase{"start", press(btn_start), false},
        MessageInputCase{"select", press(btn_select), false},
        MessageInputCase{"left_trigger", press(btn_ltrigger), false},
        MessageInputCase{"right_trigger", press(btn_rtrigger), false},
        MessageInputCase{"a_released", release(btn_a), false},
        MessageInputCase{"usb1_button", joybutton(1, 12), false},
        MessageInputCase{"usb2_button", joybutton(2, 0), false},
        MessageInputCase{"usb1_axis", joyaxis(1, 1, 32767), false},
        MessageInputCase{"usb2_hat", joyhat(2, 0, SDL_HAT_UP), false}),
    [](const auto &tc) { return std::string(tc.param.name); });

// ---- Starting the wizard --------------------------------------------------

TEST_F(Menu, TheRedefinitionEntriesStartTheWizardAfterTwoPauses) {
    start(3);
    loaddefaults();
    const control_def before = controls[2];
    presses({btn_down, btn_down, btn_a});
    when_waiting(press(btn_voldown));  // cancels the wizard on its first item
    EXPECT_THROW(mainmenu(), OutOfInput);

    EXPECT_EQ(std::memcmp(&controls[2], &before, sizeof before), 0);
    const std::vector<std::string> s = steps();
    // ... "pause 250", "pause 250", then the wizard's first item for USB
    // joystick 2 (which flushes first); after the cancel the menu is back.
    auto it = std::find(s.begin(), s.end(), "page 3");
    ASSERT_NE(it, s.end());
    ASSERT_GE(it - s.begin(), 4);
    EXPECT_EQ(std::vector<std::string>(it - 4, it),
              (std::vector<std::string>{"pause 250", "pause 250", "flush", "flush"}));
    ASSERT_GE(pages().size(), 4u);
    ASSERT_GE(pages()[3].size(), 4u);
    EXPECT_EQ(pages()[3][3].text, "Up");
    EXPECT_EQ(cursorof(lastpage()), 2);
}
