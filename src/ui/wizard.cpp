// The redefinition wizard: one screen per game action of a controller, each
// waiting for the control that is to trigger that action. The answers go
// into a fresh record, which replaces the controller's bindings only when
// every item was answered; Vol- on any item leaves them as they were.
#include <stdint.h>

#include "bindings/bindings.h"
#include "input/input.h"
#include "input/joysticks.h"
#include "screen/screen.h"
#include "ui/ui.h"

namespace {

typedef int32_t control_def::*field;

// How an item takes its answer.
namespace rule {
enum kind {
    anybutton,       // any button press but Vol+ and Vol-
    nodiagonal,      // the same, but not a diagonal of the console's stick
    firstdirection,  // USB Up: a button, an axis half or a hat position,
                     // which fixes the kind the other directions accept
    samedirection    // USB Down, Left, Right: only the kind Up fixed
};
}

struct item {
    const char *prompt;
    const char *hint;   // null: no hint line
    rule::kind how;
    bool skippable;     // Vol+ answers it with -1
    field button;       // receives a button answer (directions: in button mode)
    field alsobutton;   // a second field receiving the same button, or null
    field axis;         // directions: receives an axis answer
    field hatpos;       // directions: receives the hat position
};

// The item tables are constant data, filled in by the compiler: no table
// here is built by calls at start-up. gcc 4.0, the console's compiler, puts a
// const object that holds pointers to members and is initialised by a call
// into read-only memory and then writes it before main, which crashes.
#define TAKES(prompt, hint, button) \
    {prompt, hint, rule::anybutton, false, &control_def::button, 0, 0, 0}
#define SKIPPABLE(prompt, hint, button) \
    {prompt, hint, rule::anybutton, true, &control_def::button, 0, 0, 0}
// A button that both of two actions take.
#define TAKESBOTH(prompt, hint, button, alsobutton) \
    {prompt, hint, rule::anybutton, false, &control_def::button, &control_def::alsobutton, 0, 0}
#define STICK(prompt, hint, button) \
    {prompt, hint, rule::nodiagonal, false, &control_def::button, 0, 0, 0}
#define DIRECTION(prompt, how, name)                                              \
    {prompt, 0, rule::how, false, &control_def::name, 0, &control_def::name##_axis, \
     &control_def::name##_hat}

const item gp2xitems[] = {
    STICK("Up", "(Default is Stick-Up)", up),
    STICK("Down", "(Default is Stick-Down)", down),
    STICK("Left", "(Default is Stick-Left)", left),
    STICK("Right", "(Default is Stick-Right)", right),
    SKIPPABLE("Alternate thrust", "(Default is Right-Trigger)", alt_thrust),
    TAKES("Primary fire / Menu select", "(Default is A)", primary),
    TAKES("Secondary fire", "(Default is Y)", special),
    TAKESBOTH("Melee escape / Lander escape / Starmap search", "(Default is B)", escape, search),
    TAKES("Starmap: Zoom In", "(Default is Left-Trigger)", zoomin),
    TAKES("Starmap: Zoom Out", "(Default is Right-Trigger)", zoomout),
    TAKES("Exit to main menu / Quit Vexbrawl", "(Default is Select)", exit),
    TAKES("Menu: Cancel", "(Default is Start)", cancel),
    TAKES("Melee: Delete ship", "(Default is X)", delete_),
};

// The four directions of both USB joysticks.
#define USBDIRECTIONS                                                                \
    DIRECTION("Up", firstdirection, up), DIRECTION("Down", samedirection, down),      \
        DIRECTION("Left", samedirection, left), DIRECTION("Right", samedirection, right)

// The actions both USB joysticks are asked for.
#define USBALTTHRUST SKIPPABLE("Alternate thrust", "(Default on GP2X is Right-Trigger)", alt_thrust)
#define USBSPECIAL TAKES("Secondary fire", "(Default on GP2X is Y)", special)
#define USBCANCEL TAKES("Menu: Cancel", "(Default on GP2X is Start)", cancel)
#define USBDELETE SKIPPABLE("Melee: Delete ship", "(Default on GP2X is X)", delete_)

const item usb1items[] = {
    USBDIRECTIONS,
    USBALTTHRUST,
    TAKES("Primary fire / Menu select", "(Default on GP2X is A)", primary),
    USBSPECIAL,
    TAKES("Melee/Lander escape", "(Default on GP2X is B)", escape),
    TAKES("Starmap: Zoom In", "(Default on GP2X is Left-Trigger)", zoomin),
    TAKES("Starmap: Zoom Out", "(Default on GP2X is Right-Trigger)", zoomout),
    SKIPPABLE("Starmap: Search", "(Default on GP2X is Stick-Click)", search),
    SKIPPABLE("Exit to main menu / Quit melee", "(Default on GP2X is Select)", exit),
    USBCANCEL,
    USBDELETE,
};

// USB joystick 2 is not asked for escape, the star map or exit. Its primary
// fire item says "Menu Select", with a capital S where the other two say
// "Menu select": deliberate, the text it has always shown.
const item usb2items[] = {
    USBDIRECTIONS,
    USBALTTHRUST,
    TAKES("Primary fire / Menu Select", "(Default on GP2X is A)", primary),
    USBSPECIAL,
    USBCANCEL,
    USBDELETE,
};

#undef USBDELETE
#undef USBCANCEL
#undef USBSPECIAL
#undef USBALTTHRUST
#undef USBDIRECTIONS
#undef DIRECTION
#undef STICK
#undef TAKESBOTH
#undef SKIPPABLE
#undef TAKES

struct itemlist {
    const item *items;
    int count;
};

// The number of rows of a table, as a constant the compiler works out: a
// pointer in its place does not compile.
template <typename T, size_t N>
char (&rowcount(const T (&)[N]))[N];
#define COUNT(table) int(sizeof rowcount(table))

// By controller number.
const itemlist itemlists[] = {
    {gp2xitems, COUNT(gp2xitems)},
    {usb1items, COUNT(usb1items)},
    {usb2items, COUNT(usb2items)},
};

// The threshold field a run stores: for directions on axes, and for
// directions on a hat or buttons.
const int32_t axisthreshold = 10000;
const int32_t hatorbuttonthreshold = 2;
// An axis answers only when pushed further than this from the centre.
const int axisdeadzone = 500;
// An axis already beyond the dead zone on one side as the page appears
// answers on that side only when it goes this much farther out than it was
// (a quarter of its travel): a worn stick pushed home does, its trembling
// near where it rests does not.
const int fartherout = 16384;

// The kind of control a USB joystick's directions are bound to; its Up
// answer decides.
enum directionmode { undecided, usingbuttons, usingaxes, usinghat };

struct frame {
    const char *text;
    Uint32 pause;  // milliseconds the frame stays
};

// Shown where the prompt stood, between one answered item and the next.
const frame confirmation[] = {{"OK.", 300}, {"OK..", 300}, {"OK...", 300}};
// After the last item.
const frame completion[] = {{"OK.", 600}, {"OK..", 600}, {"OK...", 1000}};

const char completedline[] = "Configuration completed";

// SDL numbers a joystick's axes with 8 bits.
const int maxaxes = 256;

// One run of the wizard.
struct wizardrun {
    control_def newcontroldef;
    directionmode mode;
    int cancelled;
    // The parts every item screen repeats, kept for the run.
    scopedlayer itembase;  // the base screen and how to cancel
    scopedlayer prompt;    // that and "Press control for:"
    int uphat;  // hat mode: the hat the Up item was answered on
    // Per axis of the controller: where it was as the current item's page
    // appeared, and whether it has been within the dead zone since.
    int atprompt[maxaxes];
    bool centred[maxaxes];

    // A run starts from nothing bound, whatever the controller held.
    wizardrun() : newcontroldef(unboundrecord()), mode(undecided), cancelled(0), uphat(-1) {
        for (int a = 0; a < maxaxes; a++) {
            atprompt[a] = 0;
            centred[a] = false;
        }
    }
};

bool beyonddeadzone(int value) { return value < -axisdeadzone || value > axisdeadzone; }

// The joystick handle of a USB controller; null for the console's pad.
SDL_Joystick *handleof(int joynum) {
    switch (joynum) {
    case 1: return joy1;
    case 2: return joy2;
    default: return 0;
    }
}

// Notes where each axis of the controller is as the item's page appears.
// SDL keeps each axis's last position, also of the motions a flush dropped.
// An axis SDL does not know of has no position to go by: its own motion
// decides.
void sampleaxes(wizardrun &run, int joynum) {
    SDL_Joystick *js = handleof(joynum);
    const int n = js ? SDL_JoystickNumAxes(js) : 0;
    for (int a = 0; a < maxaxes; a++) {
        run.atprompt[a] = a < n ? SDL_JoystickGetAxis(js, a) : 0;
        run.centred[a] = !beyonddeadzone(run.atprompt[a]);
    }
}

int magnitude(int value) { return value < 0 ? -value : value; }

// Whether an axis motion beyond the dead zone is a push that answers. An
// axis that was within the dead zone as the page appeared, or has been
// since, answers at once. One that was beyond it (a stick still held from
// the last answer, a trigger resting at one end, a worn stick) answers at
// once on the other side, but on its own side only far out past where it
// was: moving near there, or being let back, answers nothing.
bool freshpush(const wizardrun &run, int axis, int value) {
    if (run.centred[axis])
        return true;
    const int was = run.atprompt[axis];
    if ((value < 0) != (was < 0))
        return true;
    return magnitude(value) - magnitude(was) > fartherout;
}

void composeitembase() {
    static const textline howtocancel[] = {
        {60, "You can press \"Vol-\" on the GP2X any "},
        {70, "time to cancel the reconfiguration process."},
    };
    drawbasescreen();
    writecentred(font_wh, howtocancel);
}

// Every item screen starts with the base screen and how to cancel.
void drawitembase(wizardrun &run) { drawlayer(run.itembase.layer, composeitembase); }

void composeprompt(wizardrun &run) {
    drawitembase(run);
    writecentred(font_wh, 110, "Press control for:");
}

void showprompt(wizardrun &run, const item &it) {
    drawlayer(run.prompt.layer, composeprompt, run);
    writecentred(font_ye, 130, it.prompt);
    if (it.hint)
        writecentred(font_bl, 140, it.hint);
    if (it.skippable)
        writecentred(font_wh, 160, "-Press \"Vol+\" on GP2X to skip-");
    updatescreen();
}

void storebutton(control_def &record, const item &it, int32_t value) {
    record.*it.button = value;
    if (it.alsobutton)
        record.*it.alsobutton = value;
}

// Whether a direction item takes an answer of this kind. The Up item takes
// any kind and settles it: from then on that kind is the only one the other
// directions accept, and the record gets the threshold that goes with it.
// The other directions only check the kind Up settled.
bool settlemode(wizardrun &run, const item &it, directionmode kind) {
    if (it.how == rule::firstdirection) {
        run.mode = kind;
        run.newcontroldef.threshold = kind == usingaxes ? axisthreshold : hatorbuttonthreshold;
        return true;
    }
    return run.mode == kind;
}

bool isdirection(const item &it) {
    return it.how == rule::firstdirection || it.how == rule::samedirection;
}

// Applies one delivered event to the current item: 1 when it answered the
// item (captured, skipped or cancelled the run), 0 when it is ignored.
int answer(wizardrun &run, const item &it, const SDL_Event &tmpevent) {
    control_def &record = run.newcontroldef;
    switch (tmpevent.type) {
    case SDL_JOYBUTTONDOWN:
        if (isvoldown(tmpevent)) {
            run.cancelled = 1;
            return 1;
        }
        if (isvolup(tmpevent)) {
            if (!it.skippable)
                return 0;
            storebutton(record, it, -1);
            return 1;
        }
        if (it.how == rule::nodiagonal && isdiagonal(tmpevent))
            return 0;
        if (isdirection(it) && !settlemode(run, it, usingbuttons))
            return 0;
        storebutton(record, it, tmpevent.jbutton.button);
        return 1;
    case SDL_JOYAXISMOTION: {
        const int value = tmpevent.jaxis.value;
        const int a = tmpevent.jaxis.axis;
        if (!beyonddeadzone(value)) {
            run.centred[a] = true;
            return 0;
        }
        if (!freshpush(run, a, value) || !isdirection(it) || !settlemode(run, it, usingaxes))
            return 0;
        // Axis n is stored as n + 1, so that 0 can mean "no axis".
        const int32_t axis = int32_t(tmpevent.jaxis.axis) + 1;
        record.*it.axis = value < 0 ? -axis : axis;
        return 1;
    }
    case SDL_JOYHATMOTION:
        // The directions stay on the hat Up was answered on: the record
        // holds a single hat number.
        if (!isdirection(it) ||
            (it.how == rule::samedirection && tmpevent.jhat.hat != run.uphat) ||
            !settlemode(run, it, usinghat))
            return 0;
        if (it.how == rule::firstdirection)
            run.uphat = tmpevent.jhat.hat;
        // Each answer moves the hat; the position is kept as it came,
        // diagonals included.
        record.hat = tmpevent.jhat.hat;
        record.*it.hatpos = tmpevent.jhat.value;
        return 1;
    default:
        return 0;  // key presses answer nothing
    }
}

// The completion page, then a wait for any input at all.
void showcompleted(int joynum) {
    for (int i = 0; i < COUNT(completion); i++) {
        drawbasescreen();
        writecentred(font_wh, 60, completedline);
        writecentred(font_wh, 130, completion[i].text);
        updatescreen();
        SDL_Delay(completion[i].pause);
    }
    drawbasescreen();
    writecentred(font_wh, 60, completedline);
    writecentred(font_wh, 130, "(Press any button to continue)");
    // A press made while the page animated must not skip the wait.
    flushevents();
    updatescreen();
    getevent(0, 1, joynum);
    SDL_Delay(buttondelay);
}

}  // namespace

int reconfigurejoy(int joynum) {
    const itemlist &list = itemlists[joynum];
    const int maxitems = list.count;
    wizardrun run;
    int justgotdefinition = 0;

    for (int itemcounter = 0; itemcounter < maxitems && !run.cancelled; itemcounter++) {
        const item &it = list.items[itemcounter];
        // Deliberate: USB joystick 2 alone flushes once more before each
        // item, as the wizard always has. The flush before the prompt drops
        // the same input again, so only the count of flushes differs.
        if (joynum == 2)
            flushevents();
        // The previous item was answered: confirm it where the prompt stood.
        if (justgotdefinition) {
            for (int i = 0; i < COUNT(confirmation); i++) {
                drawitembase(run);
                writecentred(font_wh, 130, confirmation[i].text);
                updatescreen();
                SDL_Delay(confirmation[i].pause);
            }
            justgotdefinition = 0;
        }
        // Whatever was pressed before the prompt shows, during the
        // confirmation included, must not answer it.
        flushevents();
        sampleaxes(run, joynum);
        showprompt(run, it);
        while (!justgotdefinition) {
            const SDL_Event tmpevent = getevent(0, 1, joynum);
            justgotdefinition = answer(run, it, tmpevent);
        }
    }

    // Vol-: leave at once, the controller's bindings as they were.
    if (run.cancelled)
        return 0;
    showcompleted(joynum);
    controls[joynum] = run.newcontroldef;
    return 1;
}
