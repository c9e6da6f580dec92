// The redefinition wizard, driven through the scripted platform: what each
// screen shows and in which order, what every kind of input does on every
// kind of item, and what a run leaves in the controller's bindings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bindings.h"
#include "harness.h"
#include "input/input.h"
#include "ui/ui.h"
#include "wizarditems.h"

namespace {

using namespace harness;
using field = int32_t control_def::*;

// ---- Records ---------------------------------------------------------------

// Every field by name, in the record's order: the program's own field table.
const std::vector<std::pair<const char *, field>> fieldnames = [] {
    std::vector<std::pair<const char *, field>> named;
    for (size_t f = 0; f < recordfields; f++)
        named.emplace_back(fieldtable[f].name, fieldtable[f].field);
    return named;
}();
// up_axis to right, the record's first fields: the fields the directions
// set (the test below holds the table to it).
constexpr int directionfields = 13;  // up_axis to right: the fields the directions set

// A record as (name, value) pairs, so that a mismatch names the field.
std::vector<std::pair<std::string, int32_t>> fieldsof(const control_def &c) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto &[name, f] : fieldnames)
        out.emplace_back(name, c.*f);
    return out;
}

// The fresh record a run starts from (nothing bound) with the fields named
// here set, so that an expected record says only what the run answered.
control_def answered(std::initializer_list<std::pair<const char *, int32_t>> set) {
    control_def c = unboundrecord();
    for (const auto &[name, value] : set) {
        bool found = false;
        for (const auto &[fieldname, f] : fieldnames)
            if (std::string(fieldname) == name) {
                c.*f = value;
                found = true;
            }
        if (!found)
            ADD_FAILURE() << "no field named " << name;
    }
    return c;
}

// A record no run produces: base, base + 1, ... in field order.
control_def held(int32_t base) {
    control_def c{};
    for (const auto &named : fieldnames)
        c.*named.second = base++;
    return c;
}

// ---- The screens as the user must see them ---------------------------------

// The items of each controller, as the user must see them: the harness's
// table (tests/harness/wizarditems.h), which every test here picks items
// from by their prompts.
const std::vector<wizarditem> *const screens = wizarditems;

Line wh(int y, const char *text) { return {"wh", centred, y, text}; }

Page cancelhints() {
    return {wh(60, "You can press \"Vol-\" on the GP2X any "),
            wh(70, "time to cancel the reconfiguration process.")};
}

struct shown {
    std::vector<Page> pages;
    std::vector<std::string> steps;
};

// What the wizard of joynum shows when the user reaches the first `items`
// items, and then, when complete, the completion page. Page numbers in the
// steps count from firstpage.
shown screensof(int joynum, int items, bool complete, size_t firstpage) {
    shown s;
    auto page = [&](Page p) {
        s.steps.push_back("page " + std::to_string(firstpage + s.pages.size()));
        s.pages.push_back(std::move(p));
    };
    auto pause = [&](int ms) { s.steps.push_back("pause " + std::to_string(ms)); };
    auto flush = [&] { s.steps.push_back("flush"); };

    for (int i = 0; i < items; i++) {
        const wizarditem &it = screens[joynum][size_t(i)];
        if (joynum == 2)
            flush();
        if (i > 0) {
            for (const char *ok : {"OK.", "OK..", "OK..."}) {
                Page frame = cancelhints();
                frame.push_back(wh(130, ok));
                page(frame);
                pause(300);
            }
        }
        flush();
        Page prompt = cancelhints();
        prompt.push_back(wh(110, "Press control for:"));
        prompt.push_back({"ye", centred, 130, it.prompt});
        if (it.hint)
            prompt.push_back({"bl", centred, 140, it.hint});
        if (it.skipfield)
            prompt.push_back(wh(160, "-Press \"Vol+\" on GP2X to skip-"));
        page(prompt);
    }
    if (complete) {
        const std::initializer_list<std::pair<const char *, int>> frames = {
            {"OK.", 600}, {"OK..", 600}, {"OK...", 1000}};
        for (const auto &[ok, ms] : frames) {
            page({wh(60, "Configuration completed"), wh(130, ok)});
            pause(ms);
        }
        flush();
        page({wh(60, "Configuration completed"), wh(130, "(Press any button to continue)")});
        pause(250);
    }
    return s;
}

// ---- One ordinary run per controller ----------------------------------------

struct ordinaryrun {
    std::vector<SDL_Event> answers;  // one per item
    SDL_Event ack;                   // ends the completion wait
    control_def leaves;              // what the run leaves in controls[joynum]
};

struct answer {
    const char *prompt;  // the item it answers
    SDL_Event event;
};

// The answers, which must name the items of the table in its order: an item
// added or moved there fails here, naming it, until it has its answer.
std::vector<SDL_Event> inorder(int joynum, std::initializer_list<answer> given) {
    const std::vector<wizarditem> &items = screens[joynum];
    std::vector<SDL_Event> events;
    for (const answer &a : given) {
        const size_t i = events.size();
        if (i >= items.size() || std::string(a.prompt) != items[i].prompt)
            ADD_FAILURE() << "ordinary(" << joynum << ") answers \"" << a.prompt << "\" as item "
                          << i << ", which in tests/harness/wizarditems.h is "
                          << (i < items.size() ? "\"" + std::string(items[i].prompt) + "\""
                                               : std::string("no item"))
                          << ": give every item of the table its answer, in the table's order";
        events.push_back(a.event);
    }
    for (size_t i = events.size(); i < items.size(); i++)
        ADD_FAILURE() << "ordinary(" << joynum << ") has no answer for item " << i << ", \""
                      << items[i].prompt << "\" of tests/harness/wizarditems.h: give it one";
    return events;
}

// Distinct answers: the console in buttons (a diagonal on Alternate thrust),
// USB joystick 1 on axes, USB joystick 2 on hats.
ordinaryrun ordinary(int joynum) {
    switch (joynum) {
    case 0:
        return {inorder(0, {{"Up", press(btn_a)},
                            {"Down", press(btn_start)},
                            {"Left", press(btn_x)},
                            {"Right", press(btn_y)},
                            {"Alternate thrust", press(btn_upleft)},
                            {"Primary fire / Menu select", press(btn_select)},
                            {"Secondary fire", press(btn_ltrigger)},
                            {"Melee escape / Lander escape / Starmap search", press(btn_rtrigger)},
                            {"Starmap: Zoom In", press(btn_up)},
                            {"Starmap: Zoom Out", press(btn_down)},
                            {"Exit to main menu / Quit Vexbrawl", press(btn_left)},
                            {"Menu: Cancel", press(btn_right)},
                            {"Melee: Delete ship", press(btn_click)}}),
                press(btn_b),
                answered({{"up", 12}, {"down", 8}, {"left", 14}, {"right", 15}, {"alt_thrust", 1},
                          {"primary", 9}, {"special", 10}, {"escape", 11}, {"search", 11},
                          {"zoomin", 0}, {"zoomout", 4}, {"exit", 2}, {"cancel", 6},
                          {"delete", 18}})};
    case 1:
        // Each direction on an axis of its own: an axis answers again only
        // after it came back to the centre.
        return {inorder(1, {{"Up", joyaxis(1, 1, -20000)},
                            {"Down", joyaxis(1, 3, 20000)},
                            {"Left", joyaxis(1, 0, -20000)},
                            {"Right", joyaxis(1, 2, 20000)},
                            {"Alternate thrust", joybutton(1, 16)},
                            {"Primary fire / Menu select", joybutton(1, 3)},
                            {"Secondary fire", joybutton(1, 4)},
                            {"Melee/Lander escape", joybutton(1, 5)},
                            {"Starmap: Zoom In", joybutton(1, 6)},
                            {"Starmap: Zoom Out", joybutton(1, 7)},
                            {"Starmap: Search", joybutton(1, 8)},
                            {"Exit to main menu / Quit melee", joybutton(1, 9)},
                            {"Menu: Cancel", joybutton(1, 10)},
                            {"Melee: Delete ship", joybutton(1, 17)}}),
                joybutton(1, 0),
                answered({{"up_axis", -2}, {"down_axis", 4}, {"left_axis", -1}, {"right_axis", 3},
                          {"alt_thrust", 16}, {"primary", 3}, {"special", 4}, {"escape", 5},
                          {"zoomin", 6}, {"zoomout", 7}, {"search", 8}, {"exit", 9},
                          {"cancel", 10}, {"delete", 17}, {"threshold", 10000}})};
    default:
        return {inorder(2, {{"Up", joyhat(2, 0, 1)},
                            {"Down", joyhat(2, 0, 4)},
                            {"Left", joyhat(2, 0, 8)},
                            {"Right", joyhat(2, 0, 2)},
                            {"Alternate thrust", joybutton(2, 11)},
                            {"Primary fire / Menu Select", joybutton(2, 12)},
                            {"Secondary fire", joybutton(2, 13)},
                            {"Menu: Cancel", joybutton(2, 14)},
                            {"Melee: Delete ship", joybutton(2, 15)}}),
                joyhat(2, 0, 8),
                answered({{"hat", 0}, {"up_hat", 1}, {"down_hat", 4}, {"left_hat", 8},
                          {"right_hat", 2}, {"alt_thrust", 11}, {"primary", 12}, {"special", 13},
                          {"cancel", 14}, {"delete", 15}})};
    }
}

// Test names from the cases' own names.
template <typename Case> std::string casename(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

// Each event arrives at a wait of its own.
void oneperwait(const std::vector<SDL_Event> &events) {
    for (const SDL_Event &e : events)
        when_waiting({e});
}

int itemcount(int joynum) { return wizarditemcount(joynum); }

// The number of joynum's item with this prompt, for a case that picks its
// item by prompt; -1 (and the test fails, naming it) when it has none.
int itemof(int joynum, const char *prompt) {
    const int i = itemnamed(joynum, prompt);
    if (i < 0)
        ADD_FAILURE() << "controller " << joynum << " has no item \"" << prompt
                      << "\" (tests/harness/wizarditems.h): the case picks its item by that "
                         "prompt; give it the prompt of an item of the same kind";
    return i;
}

// All three controllers present, each holding a record no run produces, so
// that anything the wizard read from or left in them shows.
class Wizard : public ScriptedSDL {
protected:
    void SetUp() override {
        ScriptedSDL::SetUp();
        start(3);
        for (int j = 0; j < 3; j++) {
            before[j] = held(100 * (j + 1));
            controls[j] = before[j];
        }
        firstpage = pages().size();
        firststep = steps().size();
    }

    std::vector<Page> newpages() const {
        return {pages().begin() + long(firstpage), pages().end()};
    }
    std::vector<std::string> newsteps() const {
        const std::vector<std::string> all = steps();
        return {all.begin() + long(firststep), all.end()};
    }

    // Gives the ordinary answers of joynum, with whatever extra() scripts
    // coming just before the answer to item `item`, and expects the ordinary
    // completed run.
    void runordinary(int joynum, int item, const std::function<void()> &extra) {
        const ordinaryrun run = ordinary(joynum);
        for (size_t i = 0; i < run.answers.size(); i++) {
            if (int(i) == item)
                extra();
            when_waiting({run.answers[i]});
        }
        when_waiting({run.ack});
        EXPECT_EQ(reconfigurejoy(joynum), 1);
        expectcompleted(joynum, run.leaves);
    }

    // The run of joynum completed: controls[joynum] holds want, the other
    // controllers are untouched, and every screen was shown in order.
    void expectcompleted(int joynum, const control_def &want) {
        EXPECT_EQ(fieldsof(controls[joynum]), fieldsof(want));
        for (int j = 0; j < 3; j++) {
            if (j != joynum) {
                EXPECT_EQ(fieldsof(controls[j]), fieldsof(before[j])) << "controller " << j;
            }
        }
        const shown s = screensof(joynum, itemcount(joynum), true, firstpage);
        EXPECT_EQ(newpages(), s.pages)
            << "the items of controller " << joynum << " as tests/harness/wizarditems.h has them";
        EXPECT_EQ(newsteps(), s.steps);
        EXPECT_TRUE(scriptdone()) << "the run ended before it took all the input given";
    }

    // After a script for the four directions: the ordinary answers to the
    // other items, and a completed run whose directions are `fields`.
    void expectdirections(int joynum, const int32_t (&fields)[directionfields],
                          int32_t threshold) {
        // The cases' events answer the four directions, the first items.
        ASSERT_TRUE(directionsfirst(joynum))
            << "the cases answer Up, Down, Left and Right as the first four items of controller "
            << joynum << ", which tests/harness/wizarditems.h no longer has first";
        const ordinaryrun run = ordinary(joynum);
        oneperwait({run.answers.begin() + long(std::size(directionprompts)), run.answers.end()});
        when_waiting({run.ack});
        control_def want = run.leaves;
        for (int i = 0; i < directionfields; i++)
            want.*fieldnames[i].second = fields[i];
        want.threshold = threshold;
        EXPECT_EQ(reconfigurejoy(joynum), 1);
        expectcompleted(joynum, want);
    }

    control_def before[3];
    size_t firstpage = 0;
    size_t firststep = 0;
};

// ---- Complete runs -----------------------------------------------------------

class CompleteRun : public Wizard, public ::testing::WithParamInterface<int> {};

TEST_P(CompleteRun, ReplacesTheWholeRecordAfterEveryItemAndTheCompletionPage) {
    runordinary(GetParam(), -1, [] {});
}

// Vol+ before every answer: the skippable items take it as -1, the others
// ignore it and keep waiting for their answer.
TEST_P(CompleteRun, VolPlusSkipsOnlyTheSkippableItems) {
    const int joynum = GetParam();
    const ordinaryrun run = ordinary(joynum);
    control_def want = run.leaves;
    for (int i = 0; i < itemcount(joynum); i++) {
        const wizarditem &it = screens[joynum][size_t(i)];
        when_waiting(press(btn_volup));
        if (it.skipfield)
            want.*it.skipfield = -1;
        else
            when_waiting({run.answers[size_t(i)]});
    }
    when_waiting({run.ack});
    EXPECT_EQ(reconfigurejoy(joynum), 1);
    expectcompleted(joynum, want);
}

INSTANTIATE_TEST_SUITE_P(Controllers, CompleteRun, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &tc) {
                             return "controller" + std::to_string(tc.param);
                         });

// ---- Input an item does not take ------------------------------------------

struct ignoredcase {
    const char *name;
    int joynum;
    const char *item;                // the item's prompt: these arrive, each at its
    std::vector<SDL_Event> ignored;  // own wait, before the ordinary answer of the item
};
void PrintTo(const ignoredcase &c, std::ostream *os) { *os << c.name; }

std::vector<ignoredcase> ignoredcases() {
    return {
        {"console_up_diagonals_volplus_keys", 0, "Up",
         {press(btn_upleft), press(btn_downleft), press(btn_downright), press(btn_upright),
          press(btn_volup), keydown(SDLK_F1), keydown(SDLK_SPACE)}},
        {"console_down_diagonals", 0, "Down",
         {press(btn_upleft), press(btn_downleft), press(btn_downright), press(btn_upright)}},
        {"console_left_diagonals", 0, "Left",
         {press(btn_upleft), press(btn_downleft), press(btn_downright), press(btn_upright)}},
        {"console_right_diagonals", 0, "Right",
         {press(btn_upleft), press(btn_downleft), press(btn_downright), press(btn_upright)}},
        {"console_primary_volplus_keys", 0, "Primary fire / Menu select",
         {press(btn_volup), keydown(SDLK_F1)}},
        {"usb1_up_small_axes_console_buttons_keys_other_joystick", 1, "Up",
         {joyaxis(1, 0, 500), joyaxis(1, 0, -500), joyaxis(1, 3, 0), press(btn_a),
          press(btn_up), press(btn_volup), keydown(SDLK_F1), joybutton(2, 1),
          joyaxis(2, 0, -32768)}},
        {"usb1_primary_axes_hats_console_buttons_keys", 1, "Primary fire / Menu select",
         {joyaxis(1, 0, 32767), joyhat(1, 0, 1), press(btn_a), press(btn_start),
          press(btn_volup), keydown(SDLK_SPACE), joybutton(2, 3)}},
        {"usb1_delete_console_buttons_axes", 1, "Melee: Delete ship",
         {press(btn_x), press(btn_b), joyaxis(1, 1, -32768)}},
        {"usb2_cancel_axes_hats_volplus_other_joystick", 2, "Menu: Cancel",
         {joyhat(2, 0, 2), joyaxis(2, 1, -20000), press(btn_volup), joybutton(1, 7),
          press(btn_start), keydown(SDLK_F1)}},
    };
}

// Whether e is the scripted press of Vol+ (a key on the desktop's pad).
bool isvolplus(const SDL_Event &e) {
    const SDL_Event v = press(btn_volup);
    if (e.type != v.type)
        return false;
    if (e.type == SDL_KEYDOWN)
        return e.key.keysym.sym == v.key.keysym.sym;
    return e.type == SDL_JOYBUTTONDOWN && e.jbutton.which == v.jbutton.which &&
           e.jbutton.button == v.jbutton.button;
}

class IgnoredInput : public Wizard, public ::testing::WithParamInterface<ignoredcase> {};

// Ignored input shows nothing, stores nothing, and the item still takes its
// answer afterwards.
TEST_P(IgnoredInput, ShowsNothingAndLeavesTheItemWaiting) {
    const ignoredcase &c = GetParam();
    // The input each case gives is ignored only by an item of that kind:
    // after an item changes kind, say so here rather than as a run that
    // ended early.
    const int item = itemof(c.joynum, c.item);
    ASSERT_GE(item, 0);
    const wizarditem &it = screens[c.joynum][size_t(item)];
    for (const SDL_Event &e : c.ignored)
        if (it.skipfield && isvolplus(e))
            FAIL() << "item \"" << it.prompt << "\" of controller " << c.joynum
                   << " may be skipped, so the case's Vol+ answers it: give the case the "
                      "prompt of an item that cannot be skipped";
    runordinary(c.joynum, item, [&] { oneperwait(c.ignored); });
}

INSTANTIATE_TEST_SUITE_P(Items, IgnoredInput, ::testing::ValuesIn(ignoredcases()),
                         casename<ignoredcase>);

// ---- The directions of a USB joystick ---------------------------------------

struct directioncase {
    const char *name;
    int joynum;
    std::vector<SDL_Event> events;  // for Up, Down, Left, Right, each at its own wait
    int32_t fields[directionfields];  // up_axis .. right, as the run leaves them
    int32_t threshold;
};
void PrintTo(const directioncase &c, std::ostream *os) { *os << c.name; }

std::vector<directioncase> directioncases() {
    return {
        {"axes_beyond_500_taken_with_sign_and_axis_plus_one", 1,
         {joyaxis(1, 0, 500), joyaxis(1, 0, -500), joyaxis(1, 0, 501),  // Up: axis 0, +
          joyaxis(1, 3, -500), joyaxis(1, 3, -501),                     // Down: axis 3, -
          joyaxis(1, 2, -32768),                                         // Left: axis 2, -
          joyaxis(1, 7, 32767)},                                         // Right: axis 7, +
         {1, -4, -3, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"axes_fixed_by_up_ignore_buttons_and_hats", 2,
         {joyaxis(2, 5, -501),                                              // Up
          joybutton(2, 1), joyhat(2, 0, 4), joyaxis(2, 5, 0), joyaxis(2, 5, 501),  // Down
          joyhat(2, 0, 8), joyaxis(2, 4, -32768),                           // Left
          joybutton(2, 6), joyaxis(2, 4, 0), joyaxis(2, 4, 600)},           // Right
         {-6, 6, -5, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"hat_fixed_by_up_positions_as_they_come", 1,
         {joyhat(1, 0, 1),                                           // Up
          joyaxis(1, 0, 32767), joybutton(1, 1), joyhat(1, 0, 4),    // Down
          joyhat(1, 0, 8),                                           // Left
          joyhat(1, 0, 3)},                                          // Right: a diagonal
         {0, 0, 0, 0, 0, 1, 4, 8, 3, -1, -1, -1, -1},
         2},
        {"hat_diagonals_throughout", 2,
         {joyhat(2, 0, 9), joyhat(2, 0, 12), joyhat(2, 0, 6), joyhat(2, 0, 3)},
         {0, 0, 0, 0, 0, 9, 12, 6, 3, -1, -1, -1, -1},
         2},
        {"buttons_fixed_by_up_ignore_axes_and_hats", 1,
         {joybutton(1, 4),                                              // Up
          joyaxis(1, 0, -32768), joyhat(1, 0, 4), joybutton(1, 5),      // Down
          joybutton(1, 6), joybutton(1, 7)},                            // Left, Right
         {0, 0, 0, 0, -1, -1, -1, -1, -1, 4, 5, 6, 7},
         2},
        {"buttons_0_16_17_of_a_usb_joystick_are_ordinary", 2,
         {joybutton(2, 0), joybutton(2, 16), joybutton(2, 17), joybutton(2, 0)},
         {0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 16, 17, 0},
         2},
    };
}

class Directions : public Wizard, public ::testing::WithParamInterface<directioncase> {};

// The cases give the direction fields by position: up_axis to right, the
// first fields of the record.
TEST(DirectionFields, AreTheFirstFieldsOfTheRecordUpAxisToRight) {
    EXPECT_STREQ(fieldnames.front().first, "up_axis");
    EXPECT_STREQ(fieldnames[directionfields - 1].first, "right");
}

TEST_P(Directions, UpFixesTheKindTheOtherDirectionsTake) {
    const directioncase &c = GetParam();
    oneperwait(c.events);
    expectdirections(c.joynum, c.fields, c.threshold);
}

INSTANTIATE_TEST_SUITE_P(Usb, Directions, ::testing::ValuesIn(directioncases()),
                         casename<directioncase>);

// ---- Real sticks and hats ---------------------------------------------------
// A real stick passes through every position between two and is often still
// held when the next item appears; a trigger rests at one end, a worn stick
// off centre. Where an axis was as the page appeared (SDL's kept position,
// flushed motions included) decides: within ±500, it answers as soon as it
// goes beyond; beyond 500 on one side, it answers at once on the other side,
// and on its own side only once it has been within ±500 or when it goes
// more than 16384 farther out than it was. In hat mode the directions stay
// on Up's hat.

struct realstep {
    std::vector<SDL_Event> animation;  // during the first pause before the item
    std::vector<SDL_Event> waits;      // each at its own wait on the item
};

struct realcase {
    const char *name;
    int joynum;
    std::vector<SDL_Event> before;  // queued before the run (its first flush drops them)
    realstep directions[4];         // Up, Down, Left, Right
    int32_t fields[directionfields];
    int32_t threshold;
};
void PrintTo(const realcase &c, std::ostream *os) { *os << c.name; }

std::vector<realcase> realcases() {
    return {
        {"stick_held_through_the_animation_and_released_slowly", 1, {},
         {{{}, {joyaxis(1, 1, -20000)}},                            // Up: axis 1, -
          {{joyaxis(1, 1, -32767)},                                 // still held (dropped)
           {joyaxis(1, 1, -20000), joyaxis(1, 1, -8000), joyaxis(1, 1, -501),
            joyaxis(1, 1, -500), joyaxis(1, 1, 20000)}},            // Down: back, then +
          {{}, {joyaxis(1, 1, 8000), joyaxis(1, 1, 0), joyaxis(1, 0, -20000)}},  // Left
          // Straight across to the other side answers at once.
          {{}, {joyaxis(1, 0, 20000)}}},
         {-2, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"resting_trigger_answers_only_when_pressed", 1,
         {joyaxis(1, 2, -32767)},                                   // seen at rest
         {{{}, {joyaxis(1, 2, -30000), joyaxis(1, 2, -200), joyaxis(1, 2, 32767)}},  // Up: +
          {{joyaxis(1, 2, -32767)},                                 // let go (dropped)
           {joyaxis(1, 2, -31000), joyaxis(1, 1, 20000)}},          // Down: axis 1, +
          {{}, {joyaxis(1, 1, 0), joyaxis(1, 0, -20000)}},          // Left
          {{}, {joyaxis(1, 0, 0), joyaxis(1, 0, 20000)}}},          // Right
         {3, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"noise_within_500_answers_nothing", 2, {},
         {{{}, {joyaxis(2, 0, 300), joyaxis(2, 0, -499), joyaxis(2, 1, 500),
                joyaxis(2, 1, -500), joyaxis(2, 0, -20000)}},       // Up: axis 0, -
          {{joyaxis(2, 0, -400)},                                   // let go (dropped)
           {joyaxis(2, 0, 200), joyaxis(2, 0, 20000)}},             // Down: axis 0, +
          {{}, {joyaxis(2, 1, 450), joyaxis(2, 0, 480), joyaxis(2, 1, -20000)}},  // Left
          {{}, {joyaxis(2, 1, 0), joyaxis(2, 0, -300), joyaxis(2, 1, 20000)}}},   // Right
         {-1, 1, -2, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"released_during_the_animation_answers_at_once", 1, {},
         {{{}, {joyaxis(1, 1, -20000)}},
          {{joyaxis(1, 1, 0)}, {joyaxis(1, 1, 20000)}},
          {{joyaxis(1, 1, 0)}, {joyaxis(1, 0, -20000)}},
          {{joyaxis(1, 0, 0)}, {joyaxis(1, 0, 20000)}}},
         {-2, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        // A trigger that is a switch jumps from one end to the other in one
        // report: it never passes through the middle.
        {"switch_trigger_resting_at_one_end_answers_its_pressed_half", 1,
         {joyaxis(1, 2, -32768), joyaxis(1, 5, -32768)},            // both seen at rest
         {{{}, {joyaxis(1, 2, 32767)}},                             // Up: +
          {{joyaxis(1, 2, -32768)},                                 // let go (dropped)
           {joyaxis(1, 5, -32767), joyaxis(1, 5, 32767)}},          // Down: the other, +
          {{joyaxis(1, 5, -32768)}, {joyaxis(1, 0, -20000)}},       // Left
          {{joyaxis(1, 0, 0)}, {joyaxis(1, 0, 20000)}}},            // Right
         {3, 6, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        // A worn stick rests beyond 500 and trembles there: it answers when
        // pushed to the other side, or far out on its own.
        {"worn_stick_answers_on_both_sides_but_not_its_trembling", 2,
         {joyaxis(2, 0, 1900), joyaxis(2, 1, -2300)},               // seen at rest
         {{{}, {joyaxis(2, 1, -2100), joyaxis(2, 1, -2600), joyaxis(2, 1, -1800),
                joyaxis(2, 1, -9000), joyaxis(2, 1, -32768)}},      // Up: its own side
          {{joyaxis(2, 1, -2300)},                                  // let go (dropped)
           {joyaxis(2, 1, -2500), joyaxis(2, 1, -2050), joyaxis(2, 1, 20000)}},  // Down
          {{joyaxis(2, 1, -2300)},
           {joyaxis(2, 0, 2200), joyaxis(2, 0, 1600), joyaxis(2, 0, -1000)}},    // Left
          {{joyaxis(2, 0, 1900)},
           {joyaxis(2, 0, 2300), joyaxis(2, 0, 1500), joyaxis(2, 0, 18284),
            joyaxis(2, 0, 18285)}}},                                // Right: 16384 farther
         {-2, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        // Held where it answered, a stick answers nothing while it stays
        // near there or is let back, until it has been within 500.
        {"held_stick_answers_after_coming_back_or_far_past_where_it_was", 1, {},
         {{{}, {joyaxis(1, 1, -32767)}},                            // Up: axis 1, -
          {{}, {joyaxis(1, 1, -31000), joyaxis(1, 1, -32768), joyaxis(1, 1, -16000),
                joyaxis(1, 1, -300), joyaxis(1, 1, -20000)}},       // Down: back, out again
          {{joyaxis(1, 0, -9000)},                                  // held part way
           {joyaxis(1, 0, -20000), joyaxis(1, 0, -25384),
            joyaxis(1, 0, -25385)}},                                // Left: far past
          {{joyaxis(1, 0, 0)}, {joyaxis(1, 3, 600)}}},              // Right
         {-2, -2, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        // Resting within 500 of the centre, however far from 0, counts as
        // centred: a normal push on that same side answers.
        {"stick_resting_just_off_centre_answers_a_normal_push", 1,
         {joyaxis(1, 1, -120)},                                     // seen at rest
         {{{}, {joyaxis(1, 1, -10000)}},                            // Up: axis 1, -
          {{joyaxis(1, 1, 120)}, {joyaxis(1, 1, 10000)}},           // Down: +
          {{joyaxis(1, 1, 0), joyaxis(1, 0, -150)}, {joyaxis(1, 0, -10000)}},  // Left
          {{joyaxis(1, 0, 499)}, {joyaxis(1, 0, 10000)}}},          // Right
         {-2, 2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        // What SDL knows of an axis as the page appears includes the motions
        // made during the animation (SDL takes them in as the flush before
        // the page pumps the devices): a stick let go there and pushed the
        // same way again answers; one pushed there and still held answers
        // only when it comes back and goes out again, not as it trembles.
        {"stick_let_go_during_the_animation_answers_the_same_way_again", 1, {},
         {{{}, {joyaxis(1, 1, -20000)}},                            // Up: axis 1, -
          {{joyaxis(1, 1, -8000), joyaxis(1, 1, 0)},                // let go (dropped)
           {joyaxis(1, 1, -20000)}},                                // Down: the same
          {{joyaxis(1, 1, 0)}, {joyaxis(1, 0, -20000)}},            // Left
          {{joyaxis(1, 0, 0)}, {joyaxis(1, 0, 20000)}}},            // Right
         {-2, -2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"stick_pushed_during_the_animation_does_not_answer_as_it_trembles", 2, {},
         {{{}, {joyaxis(2, 0, -20000)}},                            // Up: axis 0, -
          {{joyaxis(2, 0, 0), joyaxis(2, 1, 20000)},                // pushed (dropped)
           {joyaxis(2, 1, 19000), joyaxis(2, 1, 21000), joyaxis(2, 1, 300),
            joyaxis(2, 1, -20000)}},                                // Down: back, then -
          {{joyaxis(2, 1, 0)}, {joyaxis(2, 0, -20000)}},            // Left
          {{joyaxis(2, 0, 0)}, {joyaxis(2, 0, 20000)}}},            // Right
         {-1, -2, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         10000},
        {"small_axis_noise_in_button_mode", 1, {},
         {{{}, {joyaxis(1, 0, 120), joybutton(1, 4)}},
          {{joyaxis(1, 1, -90)}, {joyaxis(1, 1, 300), joyaxis(1, 0, -450), joybutton(1, 5)}},
          {{}, {joyaxis(1, 2, 499), joybutton(1, 6)}},
          {{}, {joyaxis(1, 0, -20), joybutton(1, 7)}}},
         {0, 0, 0, 0, -1, -1, -1, -1, -1, 4, 5, 6, 7},
         2},
        {"second_hat_ignored_after_up_on_the_first", 2, {},
         {{{}, {joyhat(2, 1, 1)}},                                   // Up on hat 1
          {{}, {joyhat(2, 0, 4), joyhat(2, 1, 4)}},
          {{}, {joyhat(2, 0, 8), joyhat(2, 2, 8), joyhat(2, 1, 8)}},
          {{}, {joyhat(2, 0, 2), joyhat(2, 1, 2)}}},
         {0, 0, 0, 0, 1, 1, 4, 8, 2, -1, -1, -1, -1},
         2},
        {"hat_0_kept_when_hat_1_moves", 1, {},
         {{{}, {joyhat(1, 0, 1)}},
          {{}, {joyhat(1, 1, 4), joyhat(1, 0, 4)}},
          {{}, {joyhat(1, 1, 8), joyhat(1, 0, 8)}},
          {{}, {joyhat(1, 1, 2), joyhat(1, 0, 2)}}},
         {0, 0, 0, 0, 0, 1, 4, 8, 2, -1, -1, -1, -1},
         2},
    };
}

class RealControls : public Wizard, public ::testing::WithParamInterface<realcase> {};

TEST_P(RealControls, OnlyAFreshPushOrUpsHatAnswers) {
    const realcase &c = GetParam();
    queue(c.before);
    for (const realstep &step : c.directions) {
        if (!step.animation.empty())
            during_pause(step.animation);
        oneperwait(step.waits);
    }
    expectdirections(c.joynum, c.fields, c.threshold);
}

INSTANTIATE_TEST_SUITE_P(Usb, RealControls, ::testing::ValuesIn(realcases()),
                         casename<realcase>);

// ---- Cancelling ------------------------------------------------------------

struct cancelcase {
    int joynum;
    const char *item;               // the prompt of the item on which Vol- comes
                                    // (null: the last item),
    std::vector<SDL_Event> before;  // after these (ignored) events
};
void PrintTo(const cancelcase &c, std::ostream *os) {
    *os << "controller " << c.joynum << ", item " << (c.item ? c.item : "(the last)");
}

std::vector<cancelcase> cancelcases() {
    return {
        {0, "Up", {}},
        {0, "Alternate thrust", {}},  // a skippable item: Vol- still cancels
        {0, nullptr, {}},
        {1, "Up", {}},
        {1, "Right", {joybutton(1, 2)}},  // Right in axes mode, a button ignored first
        {1, nullptr, {}},
        {2, "Up", {}},
        {2, nullptr, {}},
    };
}

// A test name's part for a prompt: its letters and digits, the rest as _.
std::string namepart(const char *prompt) {
    std::string out = prompt ? prompt : "last";
    for (char &ch : out)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return out;
}

class Cancel : public Wizard, public ::testing::WithParamInterface<cancelcase> {};

// Vol- ends the run on the spot: nothing shown, paused or flushed after the
// item's own page, and no controller's record touched.
TEST_P(Cancel, LeavesAtOnceAndKeepsTheRecord) {
    const cancelcase &c = GetParam();
    const int item = c.item ? itemof(c.joynum, c.item) : itemcount(c.joynum) - 1;
    ASSERT_GE(item, 0);
    const ordinaryrun run = ordinary(c.joynum);
    oneperwait({run.answers.begin(), run.answers.begin() + item});
    oneperwait(c.before);
    when_waiting(press(btn_voldown));
    EXPECT_EQ(reconfigurejoy(c.joynum), 0);
    for (int j = 0; j < 3; j++)
        EXPECT_EQ(fieldsof(controls[j]), fieldsof(before[j])) << "controller " << j;
    const shown s = screensof(c.joynum, item + 1, false, firstpage);
    EXPECT_EQ(newpages(), s.pages);
    EXPECT_EQ(newsteps(), s.steps);
    EXPECT_TRUE(scriptdone());
}

INSTANTIATE_TEST_SUITE_P(Items, Cancel, ::testing::ValuesIn(cancelcases()),
                         [](const ::testing::TestParamInfo<cancelcase> &tc) {
                             return "controller" + std::to_string(tc.param.joynum) + "_" +
                                    namepart(tc.param.item);
                         });

// ---- Input during the pauses ------------------------------------------------

struct pausecase {
    const char *name;
    int joynum;
    const char *item;  // the prompt of the item whose confirmation animation gets the event,
    int pause;    // during its pause 0, 1 or 2
    std::vector<SDL_Event> events;
};
void PrintTo(const pausecase &c, std::ostream *os) { *os << c.name; }

std::vector<pausecase> pausecases() {
    return {
        {"console_button_would_answer_down", 0, "Down", 0, {press(btn_x)}},
        {"console_volplus_would_skip_alternate_thrust", 0, "Alternate thrust", 2,
         {press(btn_volup)}},
        // Pushed and let go: back at the centre as the page appears, so only
        // the flush keeps the push from answering.
        {"usb1_axis_would_answer_left", 1, "Left", 2, {joyaxis(1, 5, 30000), joyaxis(1, 5, 0)}},
        {"usb1_volminus_would_cancel", 1, "Primary fire / Menu select", 1, {press(btn_voldown)}},
        {"usb2_hat_would_answer_down", 2, "Down", 1, {joyhat(2, 0, 2)}},
    };
}

class DuringAnimation : public Wizard, public ::testing::WithParamInterface<pausecase> {};

TEST_P(DuringAnimation, InputIsDroppedAndDoesNotAnswerTheNextItem) {
    const pausecase &c = GetParam();
    const int item = itemof(c.joynum, c.item);
    ASSERT_GE(item, 0);
    runordinary(c.joynum, item, [&] {
        for (int p = 0; p < c.pause; p++)
            during_pause({});  // the pauses before pass with nothing
        during_pause(c.events);
    });
}

INSTANTIATE_TEST_SUITE_P(Items, DuringAnimation, ::testing::ValuesIn(pausecases()),
                         casename<pausecase>);

// ---- The completion wait ------------------------------------------------------

struct ackcase {
    const char *name;
    int joynum;
    SDL_Event ack;
};
void PrintTo(const ackcase &c, std::ostream *os) { *os << c.name; }

std::vector<ackcase> ackcases() {
    return {
        {"console_key", 0, keydown(SDLK_F1)},
        {"console_volminus_does_not_cancel", 0, press(btn_voldown)},
        {"usb1_small_axis", 1, joyaxis(1, 2, 1)},
        {"usb1_volplus", 1, press(btn_volup)},
        {"usb2_key", 2, keydown(SDLK_SPACE)},
        {"usb2_button", 2, joybutton(2, 16)},
    };
}

class CompletionWait : public Wizard, public ::testing::WithParamInterface<ackcase> {};

// Any input the wizard is given ends the wait, but not input made while the
// completion page animated (here during its last, 1000 ms frame).
TEST_P(CompletionWait, AnyDeliveredInputEndsItButNotInputFromTheAnimation) {
    const ackcase &c = GetParam();
    const ordinaryrun run = ordinary(c.joynum);
    oneperwait(run.answers);
    during_pause({});
    during_pause({});
    during_pause({c.ack});
    when_waiting({c.ack});
    EXPECT_EQ(reconfigurejoy(c.joynum), 1);
    expectcompleted(c.joynum, run.leaves);
}

INSTANTIATE_TEST_SUITE_P(Events, CompletionWait, ::testing::ValuesIn(ackcases()),
                         casename<ackcase>);

}  // namespace
