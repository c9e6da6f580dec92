// The input layer against the real SDL queue: which events end a wait, what
// a flush drops, what the button tests say, and how the host pad turns a
// desktop's keyboard and joysticks into the console's controllers. Built
// once per layer; events are written as the platform of that build sends
// them (harness builders), expectations as the program must see them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "input/hostpad.h"
#include "input/input.h"

using namespace harness;

namespace {

// One readable line per event: "button down 0/12" (joystick/button),
// "axis 1/0 = -5", "hat 1/0 = 4", "ball 1/0 = 3,0", "key down f12", "quit",
// or "type N" for the rest.
std::string describe(const SDL_Event &e) {
    const auto n = [](int v) { return std::to_string(v); };
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return std::string(e.type == SDL_KEYDOWN ? "key down " : "key up ") +
               SDL_GetKeyName(e.key.keysym.sym);
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        return std::string(e.type == SDL_JOYBUTTONDOWN ? "button down " : "button up ") +
               n(e.jbutton.which) + "/" + n(e.jbutton.button);
    case SDL_JOYAXISMOTION:
        return "axis " + n(e.jaxis.which) + "/" + n(e.jaxis.axis) + " = " + n(e.jaxis.value);
    case SDL_JOYHATMOTION:
        return "hat " + n(e.jhat.which) + "/" + n(e.jhat.hat) + " = " + n(e.jhat.value);
    case SDL_JOYBALLMOTION:
        return "ball " + n(e.jball.which) + "/" + n(e.jball.ball) + " = " + n(e.jball.xrel) +
               "," + n(e.jball.yrel);
    case SDL_QUIT:
        return "quit";
    default:
        return "type " + n(e.type);
    }
}

// Takes everything off SDL's queue without the input layer.
std::vector<std::string> drain() {
    std::vector<std::string> left;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        left.push_back(describe(e));
    return left;
}

SDL_Event mousebutton() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    return e;
}

SDL_Event activation() {
    SDL_Event e{};
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = 1;
    e.active.state = SDL_APPINPUTFOCUS;
    return e;
}

// A joystick event with SDL's own joystick index, as the host reports it.
SDL_Event hostjoy(SDL_Event e, int which) {
    switch (e.type) {
    case SDL_JOYAXISMOTION: e.jaxis.which = Uint8(which); break;
    case SDL_JOYBALLMOTION: e.jball.which = Uint8(which); break;
    case SDL_JOYHATMOTION: e.jhat.which = Uint8(which); break;
    default: e.jbutton.which = Uint8(which); break;
    }
    return e;
}

// A key nothing maps, accepted by every wait while debug is on.
const SDL_Event sentinel = keydown(SDLK_F12);
const std::string sentinelseen = "key down f12";

class input : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The video subsystem is what starts SDL's event queue.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        padinit();
    }
    void TearDown() override { SDL_Quit(); }
};

// ---- getevent --------------------------------------------------------------

struct WaitCase {
    const char *what;
    SDL_Event event;
    int onlyAorB, ignorebuttonup, devicenum;
    const char *returned;  // what the wait gives back; "" when it consumes the event
};

TEST_F(input, GeteventReturnsWhatTheArgumentsAccept) {
    const WaitCase cases[] = {
        // Key presses: always, whatever the arguments.
        {"key on a menu", keydown(SDLK_F2), 0, 1, 0, "key down f2"},
        {"key behind A or B", keydown(SDLK_SPACE), 1, 1, 0, "key down space"},
        {"key in the wizard of joystick 2", keydown(SDLK_z), 0, 1, 2, "key down z"},
        {"key for no controller", keydown(SDLK_F3), 1, 0, 256, "key down f3"},
        {"key release", keyup(SDLK_F2), 0, 0, 0, ""},

        // Vol+ and Vol- of the console: always.
        {"Vol+ behind A or B", press(btn_volup), 1, 1, 0, "button down 0/16"},
        {"Vol- behind A or B", press(btn_voldown), 1, 1, 0, "button down 0/17"},
        {"Vol+ while the wizard waits on joystick 1", press(btn_volup), 0, 1, 1,
         "button down 0/16"},
        {"Vol- while the wizard waits on joystick 2", press(btn_voldown), 0, 1, 2,
         "button down 0/17"},
        {"Vol+ for no controller", press(btn_volup), 1, 0, 256, "button down 0/16"},
        {"button 16 of joystick 1 behind A or B", joybutton(1, 16), 1, 1, 0, ""},
        {"button 17 of joystick 1 on the wizard of joystick 1", joybutton(1, 17), 0, 1, 1,
         "button down 1/17"},

        // Any button of the wanted controller, unless only A or B will do.
        {"Start on a menu", press(btn_start), 0, 1, 0, "button down 0/8"},
        {"stick up on a menu", press(btn_up), 0, 1, 0, "button down 0/0"},
        {"stick click on a menu", press(btn_click), 0, 1, 0, "button down 0/18"},
        {"A while the wizard waits on joystick 1", press(btn_a), 0, 1, 1, ""},
        {"Start while the wizard waits on joystick 1", press(btn_start), 0, 1, 1, ""},
        {"button of joystick 1 in its wizard", joybutton(1, 3), 0, 1, 1, "button down 1/3"},
        {"button of joystick 2 in the wizard of 1", joybutton(2, 3), 0, 1, 1, ""},
        {"button of joystick 1 on a menu", joybutton(1, 0), 0, 1, 0, ""},
        {"button of joystick 1 with only A or B", joybutton(1, 3), 1, 1, 1, ""},
        {"joystick 255 in its wizard", joybutton(255, 1), 0, 1, 255, "button down 255/1"},
        {"joystick 255 against devicenum -1", joybutton(255, 1), 0, 1, -1, ""},
        {"console button against devicenum 256", press(btn_start), 0, 1, 256, ""},

        // Only A or B: A and B of the console (and Vol+, Vol- above).
        {"A behind A or B", press(btn_a), 1, 1, 0, "button down 0/12"},
        {"B behind A or B", press(btn_b), 1, 1, 0, "button down 0/13"},
        {"B behind A or B, another devicenum", press(btn_b), 1, 1, 1, "button down 0/13"},
        {"X behind A or B", press(btn_x), 1, 1, 0, ""},
        {"Y behind A or B", press(btn_y), 1, 1, 0, ""},
        {"Start behind A or B", press(btn_start), 1, 1, 0, ""},
        {"Select behind A or B", press(btn_select), 1, 1, 0, ""},
        {"left trigger behind A or B", press(btn_ltrigger), 1, 1, 0, ""},
        {"right trigger behind A or B", press(btn_rtrigger), 1, 1, 0, ""},
        {"stick up behind A or B", press(btn_up), 1, 1, 0, ""},
        {"stick down-right behind A or B", press(btn_downright), 1, 1, 0, ""},
        {"button 12 of joystick 1 behind A or B", joybutton(1, 12), 1, 1, 0, ""},
        {"button 13 of joystick 1 with only A or B on 1", joybutton(1, 13), 1, 1, 1, ""},

        // Releases: only when asked for, of the wanted controller.
        {"A released, releases ignored", release(btn_a), 0, 1, 0, ""},
        {"A released, releases wanted", release(btn_a), 0, 0, 0, "button up 0/12"},
        {"A released with only A or B", release(btn_a), 1, 0, 0, "button up 0/12"},
        {"X released with only A or B", release(btn_x), 1, 0, 0, "button up 0/14"},
        {"Vol+ released on the wizard of 1", release(btn_volup), 0, 0, 1, ""},
        {"joystick 1 released in its wizard", joybuttonup(1, 2), 0, 0, 1, "button up 1/2"},
        {"joystick 1 released, releases ignored", joybuttonup(1, 2), 0, 1, 1, ""},
        {"joystick 1 released on a menu", joybuttonup(1, 2), 0, 0, 0, ""},
        {"console release against devicenum 256", release(btn_a), 0, 0, 256, ""},

        // Axes: any value of the wanted controller, no dead zone.
        {"axis value 1", joyaxis(1, 0, 1), 0, 1, 1, "axis 1/0 = 1"},
        {"axis value 0", joyaxis(1, 1, 0), 0, 1, 1, "axis 1/1 = 0"},
        {"axis fully negative", joyaxis(1, 3, -32768), 0, 1, 1, "axis 1/3 = -32768"},
        {"axis with only A or B", joyaxis(1, 0, 32767), 1, 1, 1, ""},
        {"axis of joystick 2 in the wizard of 1", joyaxis(2, 0, 32767), 0, 1, 1, ""},
        {"axis of joystick 1 on a menu", joyaxis(1, 0, 32767), 0, 1, 0, ""},

        // Hats: off centre like a press, back at centre like a release.
        {"hat leaves centre", joyhat(1, 0, SDL_HAT_UP), 0, 1, 1, "hat 1/0 = 1"},
        {"hat to a diagonal", joyhat(2, 1, SDL_HAT_RIGHTDOWN), 0, 1, 2, "hat 2/1 = 6"},
        {"hat back at centre, releases ignored", joyhat(1, 0, SDL_HAT_CENTERED), 0, 1, 1, ""},
        {"hat back at centre, releases wanted", joyhat(1, 0, SDL_HAT_CENTERED), 0, 0, 1,
         "hat 1/0 = 0"},
        {"hat with only A or B", joyhat(1, 0, SDL_HAT_LEFT), 1, 1, 1, ""},
        {"hat at centre with only A or B", joyhat(1, 0, SDL_HAT_CENTERED), 1, 0, 1, ""},
        {"hat of joystick 2 in the wizard of 1", joyhat(2, 0, SDL_HAT_UP), 0, 1, 1, ""},

        // Never: balls, and every kind that is not a controller or key press.
        {"ball of the wanted joystick", joyball(1), 0, 0, 1, ""},
        {"user event", userevent(), 0, 0, 0, ""},
        {"mouse button", mousebutton(), 0, 0, 0, ""},
        {"window activation", activation(), 0, 0, 0, ""},
#if HOST_PAD
        // A key that plays a console button is that button, not a key.
        {"Return behind A or B is A", keydown(SDLK_RETURN), 1, 1, 0, "button down 0/12"},
        {"arrow key behind A or B is the stick", keydown(SDLK_UP), 1, 1, 0, ""},
#else
        // The console's own pad has axes and hats too.
        {"axis of the console on a menu", joyaxis(0, 1, -7), 0, 1, 0, "axis 0/1 = -7"},
        {"hat of the console on a menu", joyhat(0, 0, SDL_HAT_DOWN), 0, 1, 0, "hat 0/0 = 4"},
        {"console hat at centre", joyhat(0, 0, SDL_HAT_CENTERED), 0, 1, 0, ""},
        {"arrow key behind A or B", keydown(SDLK_UP), 1, 1, 0, "key down up"},
        {"Return behind A or B", keydown(SDLK_RETURN), 1, 1, 0, "key down return"},
        {"quit request", quitrequest(), 0, 1, 0, ""},
        {"quit request behind A or B", quitrequest(), 1, 0, 0, ""},
#endif
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.what);
        drain();
        queue(c.event, sentinel);
        const std::string got = describe(getevent(c.onlyAorB, c.ignorebuttonup, c.devicenum));
        if (*c.returned) {
            EXPECT_EQ(got, c.returned);
            EXPECT_EQ(drain(), std::vector<std::string>{sentinelseen}) << "one event taken";
        } else {
            EXPECT_EQ(got, sentinelseen) << "the event was not consumed";
            EXPECT_EQ(queued(), 0);
        }
    }
}

TEST_F(input, GeteventSkipsManyRefusedEventsInOneWait) {
    when_waiting(joybutton(2, 1), joyaxis(2, 0, 900), keyup(SDLK_F1), joyball(1));
    when_waiting(press(btn_start), joyhat(1, 0, SDL_HAT_CENTERED), press(btn_b));
    EXPECT_EQ(describe(getevent(1, 1, 1)), "button down 0/13");
    EXPECT_TRUE(scriptdone());
    EXPECT_EQ(queued(), 0);
}

TEST_F(input, GeteventWaitsAgainAfterAFailedWaitWithoutMakingUpAnEvent) {
    failwaits(3);
    queue(press(btn_a));
    EXPECT_EQ(describe(getevent(1, 1, 0)), "button down 0/12");
    // It paused between the tries instead of asking again at once.
    const std::vector<int> p = pauses();
    ASSERT_EQ(p.size(), 3u);
    for (int ms : p) {
        EXPECT_GT(ms, 0);
        EXPECT_LE(ms, 100);
    }
}

// ---- flushevents -----------------------------------------------------------

struct FlushCase {
    const char *what;
    std::vector<SDL_Event> queued;
    std::vector<std::string> left;  // what stays queued, in order
};

TEST_F(input, FlusheventsDropsInputAndStopsAfterTheFirstOtherEvent) {
    const FlushCase cases[] = {
        {"empty queue", {}, {}},
        {"every kind of input",
         {joyaxis(1, 0, 5), joyball(1), joyhat(1, 0, SDL_HAT_UP), press(btn_a), release(btn_a),
          joybutton(2, 4), joybuttonup(2, 4), keydown(SDLK_F1), keyup(SDLK_F1)},
         {}},
        {"button, user event, key", {press(btn_a), userevent(), sentinel}, {sentinelseen}},
        {"only the first of two other events",
         {keydown(SDLK_F1), userevent(), userevent(), press(btn_b)},
         {"type 24", "button down 0/13"}},
#if !HOST_PAD
        {"button, quit, key", {press(btn_a), quitrequest(), sentinel}, {sentinelseen}},
        {"mouse stops a flush", {mousebutton(), press(btn_b)}, {"button down 0/13"}},
        {"activation stops a flush", {activation(), press(btn_b)}, {"button down 0/13"}},
#endif
    };
    for (const FlushCase &c : cases) {
        SCOPED_TRACE(c.what);
        drain();
        for (SDL_Event e : c.queued)
            queue(e);
        // Script input only the next wait would bring: a flush must not wait.
        reset();
        when_waiting(keydown(SDLK_F5));
        flushevents();
        EXPECT_FALSE(scriptdone()) << "flushevents waited";
        std::vector<std::string> left;
        SDL_Event e;
        while (padpollevent(&e))
            left.push_back(describe(e));
        EXPECT_EQ(left, c.left);
    }
}

// ---- The button tests --------------------------------------------------------

enum : unsigned {
    up = 1, down = 2, left = 4, right = 8, aorb = 16, volup = 32, voldown = 64, diagonal = 128,
};

struct ButtonTest {
    const char *name;
    int (*test)(SDL_Event);
    unsigned bit;
};

constexpr ButtonTest buttontests[] = {
    {"isup", isup, up},       {"isdown", isdown, down},     {"isleft", isleft, left},
    {"isright", isright, right}, {"isAorB", isAorB, aorb},  {"isvolup", isvolup, volup},
    {"isvoldown", isvoldown, voldown}, {"isdiagonal", isdiagonal, diagonal},
};

struct MeaningCase {
    SDL_Event event;  // as the program receives it
    unsigned is;      // the tests that say 1
};

TEST(inputtests, EachTestSaysWhatAnEventMeans) {
    const MeaningCase cases[] = {
        // Directions: that button of any joystick, or the arrow key.
        {rawjoybutton(0, 0), up},         {rawjoybutton(3, 0), up},
        {rawjoybutton(0, 4), down},       {rawjoybutton(1, 4), down},
        {rawjoybutton(0, 2), left},       {rawjoybutton(2, 2), left},
        {rawjoybutton(0, 6), right},      {rawjoybutton(255, 6), right},
        {keydown(SDLK_UP), up},           {keydown(SDLK_DOWN), down},
        {keydown(SDLK_LEFT), left},       {keydown(SDLK_RIGHT), right},
        // A and B of the console only, or Return.
        {rawjoybutton(0, 12), aorb},      {rawjoybutton(0, 13), aorb},
        {rawjoybutton(1, 12), 0},         {rawjoybutton(2, 13), 0},
        {keydown(SDLK_RETURN), aorb},     {keydown(SDLK_KP_ENTER), 0},
        {keydown(SDLK_a), 0},             {keydown(SDLK_SPACE), 0},
        // Volume and diagonals: the console's buttons only; no key.
        {rawjoybutton(0, 16), volup},     {rawjoybutton(1, 16), 0},
        {rawjoybutton(0, 17), voldown},   {rawjoybutton(2, 17), 0},
        {keydown(SDLK_EQUALS), 0},        {keydown(SDLK_PLUS), 0},
        {keydown(SDLK_MINUS), 0},         {keydown(SDLK_PAGEUP), 0},
        {rawjoybutton(0, 1), diagonal},   {rawjoybutton(0, 3), diagonal},
        {rawjoybutton(0, 5), diagonal},   {rawjoybutton(0, 7), diagonal},
        {rawjoybutton(1, 1), 0},          {rawjoybutton(2, 7), 0},
        {keydown(SDLK_KP7), 0},
        // Buttons with no test.
        {rawjoybutton(0, 8), 0},          {rawjoybutton(0, 9), 0},
        {rawjoybutton(0, 10), 0},         {rawjoybutton(0, 11), 0},
        {rawjoybutton(0, 14), 0},         {rawjoybutton(0, 15), 0},
        {rawjoybutton(0, 18), 0},
        // Releases of every tested button and key.
        {rawjoybutton(0, 0, false), 0},   {rawjoybutton(0, 4, false), 0},
        {rawjoybutton(0, 2, false), 0},   {rawjoybutton(0, 6, false), 0},
        {rawjoybutton(0, 12, false), 0},  {rawjoybutton(0, 13, false), 0},
        {rawjoybutton(0, 16, false), 0},  {rawjoybutton(0, 17, false), 0},
        {rawjoybutton(0, 1, false), 0},   {rawjoybutton(0, 5, false), 0},
        {keyup(SDLK_UP), 0},              {keyup(SDLK_DOWN), 0},
        {keyup(SDLK_LEFT), 0},            {keyup(SDLK_RIGHT), 0},
        {keyup(SDLK_RETURN), 0},
        // Other kinds, even with the right numbers in them.
        {hostjoy(joyhat(1, 0, SDL_HAT_UP), 0), 0},
        {hostjoy(joyaxis(1, 0, -32768), 0), 0},
        {hostjoy(joyaxis(1, 12, 32767), 0), 0},
        {quitrequest(), 0},               {userevent(), 0},
    };
    for (const MeaningCase &c : cases)
        for (const ButtonTest &t : buttontests)
            EXPECT_EQ(t.test(c.event), (c.is & t.bit) ? 1 : 0)
                << t.name << " of " << describe(c.event);
}

// ---- The host pad ------------------------------------------------------------

// The desktop key map as the README shows it to users, read from its table
// ("| Console control | Button | Keys |"): the console button of every key it
// names. A cell of keys holds groups split by ";", each a list split by ",";
// a group with as many keys as the row has buttons gives them in order, any
// other group gives all its keys to the row's one button. "keypad 8, 2"
// names keypad keys throughout, "arrow keys" the four arrows in the order
// up, down, left, right, and "+ (the = key)" the keys its parentheses name.
class ReadmeKeys {
public:
    ReadmeKeys() {
        std::ifstream in(std::string(ZZ_SOURCE_DIR) + "/README.md");
        std::string line;
        while (std::getline(in, line) && line.rfind("| Console control | Button | Keys |", 0) != 0) {
        }
        std::getline(in, line);  // the header's rule
        while (std::getline(in, line) && line.rfind("|", 0) == 0)
            row(split(line, '|'));
    }
    std::map<SDLKey, int> keys;
    std::vector<std::string> problems;

private:
    // The parts of text between the separators, trimmed; a separator inside
    // parentheses separates nothing.
    static std::vector<std::string> split(const std::string &text, char sep) {
        std::vector<std::string> parts(1);
        int depth = 0;
        for (char c : text) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (c == sep && depth == 0)
                parts.emplace_back();
            else
                parts.back() += c;
        }
        for (std::string &p : parts) {
            p.erase(0, p.find_first_not_of(' '));
            p.erase(p.find_last_not_of(' ') + 1);
        }
        return parts;
    }

    void row(const std::vector<std::string> &cells) {
        if (cells.size() != 5) {
            problems.push_back("a row without three cells");
            return;
        }
        std::vector<int> buttons;
        for (const std::string &b : split(cells[2], ','))
            buttons.push_back(std::stoi(b));
        for (const std::string &group : split(cells[3], ';')) {
            const std::vector<SDLKey> named = keysof(split(group, ','));
            for (size_t i = 0; i < named.size(); i++) {
                if (named.size() == buttons.size())
                    keys[named[i]] = buttons[i];
                else if (buttons.size() == 1)
                    keys[named[i]] = buttons[0];
                else
                    problems.push_back("\"" + group + "\" does not match the buttons " + cells[2]);
            }
        }
    }

    std::vector<SDLKey> keysof(const std::vector<std::string> &items) {
        std::vector<std::string> names;
        bool keypad = false;
        for (std::string item : items) {
            for (char &c : item)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const size_t paren = item.find('(');
            if (item == "arrow keys") {
                names.insert(names.end(), {"up", "down", "left", "right"});
            } else if (paren != std::string::npos) {
                // "(the = key, and a separate + key ...)": each word before "key".
                std::istringstream words(item.substr(paren + 1));
                std::string previous, word;
                while (words >> word) {
                    if (word.rfind("key", 0) == 0 && !previous.empty())
                        names.push_back(previous);
                    previous = word;
                }
            } else if (item.rfind("keypad ", 0) == 0 || (keypad && item.size() == 1 &&
                                                          std::isdigit(static_cast<unsigned char>(item[0])))) {
                keypad = true;
                const std::string key = item.rfind("keypad ", 0) == 0 ? item.substr(7) : item;
                names.push_back(key == "enter" ? "enter" : "[" + key + "]");
            } else {
                names.push_back(item);
            }
        }
        std::vector<SDLKey> found;
        for (const std::string &name : names) {
            int k = SDLK_FIRST + 1;
            while (k < SDLK_LAST && name != SDL_GetKeyName(SDLKey(k)))
                k++;
            if (k == SDLK_LAST)
                problems.push_back("no key is called \"" + name + "\"");
            else
                found.push_back(SDLKey(k));
        }
        return found;
    }
};

TEST_F(input, KeysArriveAsTheReadmeSaysOnTheDesktopOnly) {
    const ReadmeKeys readme;
    EXPECT_EQ(readme.problems, std::vector<std::string>{});
    ASSERT_FALSE(readme.keys.empty());
    // Every key SDL has: the README's keys as console buttons (on the
    // desktop), every other one as the key it is.
    for (int k = SDLK_FIRST + 1; k < SDLK_LAST; k++) {
        const SDLKey key = SDLKey(k);
        const std::string name = SDL_GetKeyName(key);
        SCOPED_TRACE(name);
        queue(keydown(key), keyup(key));
        SDL_Event pressed, released, more;
        ASSERT_EQ(padwaitevent(&pressed), 1);
        ASSERT_EQ(padpollevent(&released), 1);
        EXPECT_EQ(padpollevent(&more), 0) << "also came as " << describe(more);
        const auto pad = readme.keys.find(key);
        if (HOST_PAD && pad != readme.keys.end()) {
            const std::string button = std::to_string(pad->second);
            EXPECT_EQ(describe(pressed), "button down 0/" + button);
            EXPECT_EQ(pressed.jbutton.state, SDL_PRESSED);
            EXPECT_EQ(describe(released), "button up 0/" + button);
            EXPECT_EQ(released.jbutton.state, SDL_RELEASED);
        } else {
            EXPECT_EQ(describe(pressed), "key down " + name);
            EXPECT_EQ(describe(released), "key up " + name);
        }
    }
}

TEST_F(input, OtherKeysPassUnchanged) {
    for (SDLKey key : {SDLK_F1, SDLK_z, SDLK_d, SDLK_SPACE, SDLK_KP0, SDLK_ASTERISK,
                       SDLK_LSHIFT, SDLK_BACKSPACE, SDLK_KP_EQUALS, SDLK_HOME}) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        for (SDL_Event e : {keydown(key), keyup(key)}) {
            e.key.which = 0;
            e.key.keysym.scancode = 42;
            e.key.keysym.mod = KMOD_LSHIFT;
            e.key.keysym.unicode = 'Q';
            queue(e);
            SDL_Event got;
            ASSERT_EQ(padpollevent(&got), 1);
            EXPECT_EQ(got.type, e.type);
            EXPECT_EQ(got.key.state, e.key.state);
            EXPECT_EQ(got.key.keysym.sym, key);
            EXPECT_EQ(got.key.keysym.scancode, 42);
            EXPECT_EQ(got.key.keysym.mod, KMOD_LSHIFT);
            EXPECT_EQ(got.key.keysym.unicode, 'Q');
        }
    }
}

struct JoyCase {
    SDL_Event host;       // as the host's SDL reports it
    const char *desktop;  // what the program sees on a desktop ("" dropped)
    const char *console;  // and on the console
};

TEST_F(input, HostJoysticksFollowTheVirtualPad) {
    const SDL_Event b = rawjoybutton(0, 7);
    const SDL_Event r = rawjoybutton(0, 1, false);
    const JoyCase cases[] = {
        {hostjoy(b, 0), "button down 1/7", "button down 0/7"},
        {hostjoy(r, 1), "button up 2/1", "button up 1/1"},
        {hostjoy(joyaxis(1, 2, -300), 0), "axis 1/2 = -300", "axis 0/2 = -300"},
        {hostjoy(joyhat(1, 1, SDL_HAT_LEFT), 2), "hat 3/1 = 8", "hat 2/1 = 8"},
        {hostjoy(joyball(1), 1), "ball 2/0 = 3,0", "ball 1/0 = 3,0"},
        {hostjoy(b, 254), "button down 255/7", "button down 254/7"},
        // Host joystick 255 has no number behind the pad: dropped.
        {hostjoy(b, 255), "", "button down 255/7"},
        {hostjoy(r, 255), "", "button up 255/1"},
        {hostjoy(joyaxis(1, 0, 1), 255), "", "axis 255/0 = 1"},
        {hostjoy(joyhat(1, 0, SDL_HAT_UP), 255), "", "hat 255/0 = 1"},
        {hostjoy(joyball(1), 255), "", "ball 255/0 = 3,0"},
        // What is not a joystick's passes as it is.
        {userevent(), "type 24", "type 24"},
        {mousebutton(), "type 5", "type 5"},
#if !HOST_PAD
        {quitrequest(), "", "quit"},
        {keydown(SDLK_a), "", "key down a"},
#endif
    };
    for (const JoyCase &c : cases) {
        SCOPED_TRACE(describe(c.host));
        const std::string want = HOST_PAD ? c.desktop : c.console;
        for (int (*fetch)(SDL_Event *) : {padwaitevent, padpollevent}) {
            drain();
            queue(c.host, sentinel);
            SDL_Event got;
            ASSERT_EQ(fetch(&got), 1);
            EXPECT_EQ(describe(got), want.empty() ? sentinelseen : want);
        }
    }
}

TEST_F(input, ControllerCountIncludesTheConsolePad) {
    for (int n : {1, 2, 3, 5}) {
        setcontrollers(n);
        EXPECT_EQ(padnumjoysticks(), n);
    }
}

TEST_F(input, OpeningAControllerOpensItsHostJoystick) {
#if HOST_PAD
    EXPECT_EQ(padjoystickopen(0), nullptr);  // the virtual pad has no SDL joystick
#else
    padjoystickopen(0);
#endif
    padjoystickopen(1);
    padjoystickopen(2);
#if HOST_PAD
    EXPECT_EQ(openedjoysticks(), (std::vector<int>{0, 1}));
#else
    EXPECT_EQ(openedjoysticks(), (std::vector<int>{0, 1, 2}));
#endif
}

TEST_F(input, MouseAndActivationAreOffOnTheDesktopOnly) {
    for (Uint8 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_ACTIVEEVENT})
        EXPECT_EQ(SDL_EventState(type, SDL_QUERY), HOST_PAD ? SDL_IGNORE : SDL_ENABLE)
            << "event type " << int(type);
    for (Uint8 type : {SDL_KEYDOWN, SDL_KEYUP, SDL_JOYAXISMOTION, SDL_JOYBALLMOTION,
                       SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP, SDL_QUIT})
        EXPECT_EQ(SDL_EventState(type, SDL_QUERY), SDL_ENABLE) << "event type " << int(type);
}

#if HOST_PAD

// ---- A quit request on the desktop ---------------------------------------------

TEST_F(input, QuitWhileWaitingEndsTheProgramSilently) {
    queue(press(btn_x), quitrequest(), press(btn_a));
    EXPECT_EXIT(getevent(1, 1, 0), ::testing::ExitedWithCode(0), "^$");
    drain();
    when_waiting(quitrequest());
    EXPECT_EXIT(getevent(0, 1, 0), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(input, QuitWhileFlushingEndsTheProgramSilently) {
    queue(press(btn_a), quitrequest(), sentinel);
    EXPECT_EXIT(flushevents(), ::testing::ExitedWithCode(0), "^$");
}

std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(entry.path().string());
    return names;
}

// Reads what the helper writes, up to and including the first newline when
// toline is set, else until it closes its end. False when nothing comes for a
// minute: a helper that does not stop fails the test instead of hanging it.
bool readfrom(int fd, std::string &text, bool toline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            return false;
        char c;
        if (read(fd, &c, 1) != 1)
            return true;
        text += c;
        if (toline && c == '\n')
            return true;
    }
}

// Starts the helper in a fresh folder, sends sig once it waits, and checks
// that it ended with status 0, wrote nothing more and left no file behind.
void stopwhilewaiting(int sig) {
    RunFolder folder(RunFolder::without_pictures);
    const std::set<std::string> before = listing(folder.path());
    std::vector<std::string> command = harness::commandline(QUIT_HELPER);
    std::vector<char *> argv;
    for (std::string &a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // Standard output and error share one pipe: everything it writes.
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        // SDL turns these signals into a quit request only where they are
        // not ignored (a shell's background job ignores SIGINT).
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string first, rest;
    const bool waiting = readfrom(out[0], first, true);
    EXPECT_EQ(first, "waiting\n");
    kill(pid, sig);
    const bool ended = waiting && readfrom(out[0], rest, false);
    close(out[0]);
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(ended) << "the helper did not stop";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(listing(folder.path()), before);
}

TEST(inputprocess, SigtermWhileWaitingEndsTheProgramWithStatusZeroWritingNothing) {
    stopwhilewaiting(SIGTERM);
}

TEST(inputprocess, CtrlCWhileWaitingEndsTheProgramWithStatusZeroWritingNothing) {
    stopwhilewaiting(SIGINT);
}

#endif

}  // namespace
