// The main menu: six entries, a cursor that passes over the joysticks that
// are not there, and Yes/No pages before the three entries that end the run
// or replace the edited bindings.
#include <SDL.h>

#include <algorithm>

#include "bindings/bindings.h"
#include "input/input.h"
#include "input/joysticks.h"
#include "screen/screen.h"
#include "ui/ui.h"

namespace {

struct menuentry {
    const char *text;
    int y;
};

const menuentry entries[] = {
    {"Redefine controls for GP2X", 80},
    {"Redefine controls for USB Joystick 1", 100},
    {"Redefine controls for USB Joystick 2", 120},
    {"Exit and save", 140},
    {"Exit and don't save", 150},
    {"Load default settings", 170},
};
const int lastentry = int(sizeof entries / sizeof entries[0]) - 1;
enum { entry_gp2x = 0, entry_usb1 = 1, entry_usb2 = 2, entry_save = 3,
       entry_abandon = 4, entry_defaults = 5 };
const int entryx = 30;

// The cursor passes over the entries of USB joysticks SDL did not report.
bool stopson(int pos) {
    if (pos == entry_usb1)
        return numjoys >= 2;
    if (pos == entry_usb2)
        return numjoys >= 3;
    return true;
}

const SFont_Font *entryfont(int pos, int cursorpos) {
    if (pos == cursorpos)
        return font_ye;
    if (pos == entry_usb1 && numjoys < 2)
        return font_gr;
    // Only three controllers are served: with more, USB joystick 2 still
    // looks unavailable, though the cursor stops on it.
    if (pos == entry_usb2 && numjoys != 3)
        return font_gr;
    return font_bl;
}

// The entries in their fonts with the cursor on cursorpos (-1: nowhere).
void drawentries(int cursorpos) {
    for (int pos = 0; pos <= lastentry; pos++)
        SFont_Write(screen, entryfont(pos, cursorpos), entryx, entries[pos].y, entries[pos].text);
}

// The least distance between the tops of two entries.
int entrygap() {
    int gap = entries[1].y - entries[0].y;
    for (int pos = 1; pos < lastentry; pos++)
        gap = std::min(gap, entries[pos + 1].y - entries[pos].y);
    return gap;
}

// The rows an entry takes in the tallest of the fonts it can be drawn in.
int entryheight() {
    return std::max(SFont_TextHeight(font_ye),
                    std::max(SFont_TextHeight(font_bl), SFont_TextHeight(font_gr)));
}

// Between two menu pages only the cursor's entry changes. So the menu is
// kept composed with every entry in the font it has without the cursor, and
// a page is that copy with the cursor's rows put back to the base screen and
// its entry drawn there in yellow. That needs entries whose rows do not
// overlap; otherwise the page is composed whole.
void composemenu() {
    drawbasescreen();
    drawentries(-1);
}

void drawmenu(pagelayer &menu, int cursorpos) {
    bool kept = layerskept() && entryheight() <= entrygap();
    if (kept) {
        drawlayer(menu, composemenu);
        kept = restorebase(entries[cursorpos].y, entryheight());
    }
    if (kept) {
        SFont_Write(screen, font_ye, entryx, entries[cursorpos].y, entries[cursorpos].text);
    } else {
        drawbasescreen();
        drawentries(cursorpos);
    }
    updatescreen();
}

struct yesnopage {
    textline question[2];  // a null text ends the question
    int answery;
    int preselected;       // 1 Yes, 0 No
    bool flushes;          // drop input queued before each drawing
};

const yesnopage savepage = {{{110, "Update settings and exit?"}, {0, 0}}, 120, 1, false};
const yesnopage abandonpage = {
    {{110, "Abandon any changed settings and exit?"}, {0, 0}}, 120, 0, true};
const yesnopage defaultspage = {
    {{110, "Load default control settings"}, {120, "for all controllers?"}}, 130, 0, true};

void composequestion(const yesnopage &page) {
    const textline *question = page.question;
    drawbasescreen();
    for (int i = 0; i < 2 && question[i].text; i++)
        SFont_WriteCenter(screen, font_wh, question[i].y, question[i].text);
}

// Shows a Yes/No page until A or B is pressed; 1 when Yes was chosen.
int askyesno(const yesnopage &page) {
    int yes_selected = page.preselected;
    int proceed = 0;
    // The question stays while the answer changes.
    scopedlayer question;
    while (!proceed) {
        if (page.flushes)
            flushevents();
        drawlayer(question.layer, composequestion, page);
        SFont_Write(screen, yes_selected ? font_ye : font_bl, 135, page.answery, "Yes");
        SFont_Write(screen, yes_selected ? font_bl : font_ye, 165, page.answery, "No");
        updatescreen();

        const SDL_Event menuevent = getevent(0, 1, 0);
        if (isleft(menuevent)) {
            SDL_Delay(buttondelay);
            yes_selected = 1;
        } else if (isright(menuevent)) {
            SDL_Delay(buttondelay);
            yes_selected = 0;
        } else if (isAorB(menuevent)) {
            proceed = 1;
        }
    }
    return yes_selected;
}

// Every controller back to the built-in bindings, then a page saying so.
void resettodefaults() {
    loaddefaults();
    SDL_Delay(buttondelay);
    drawbasescreen();
    writecentred(font_wh, 110, "Defaults loaded.");
    writecentred(font_wh, 130, "(Press A or B to continue)");
    updatescreen();
    flushevents();
    getevent(1, 1, 0);
    SDL_Delay(buttondelay);
}

}  // namespace

int mainmenu() {
    int cursorpos = 0;
    int wanttoexit = 0;
    int wanttosave = 0;
    scopedlayer menu;

    while (!wanttoexit) {
        flushevents();
        drawmenu(menu.layer, cursorpos);

        const SDL_Event menuevent = getevent(0, 1, 0);
        if (isdown(menuevent)) {
            if (cursorpos < lastentry)
                cursorpos++;
            while (!stopson(cursorpos))
                cursorpos++;
            SDL_Delay(buttondelay);
            flushevents();
        } else if (isup(menuevent)) {
            if (cursorpos > 0)
                cursorpos--;
            while (!stopson(cursorpos))
                cursorpos--;
            SDL_Delay(buttondelay);
            flushevents();
        } else if (isAorB(menuevent)) {
            // Every entry's press is paced like a cursor move first.
            SDL_Delay(buttondelay);
            switch (cursorpos) {
            case entry_gp2x:
            case entry_usb1:
            case entry_usb2:
                // Deliberate: a second pause, so that half a second in all
                // passes between the press and the wizard's first item, as
                // the configurator has always waited (a player still
                // pressing A lets go first; the wizard drops the press
                // itself with its flush). The tests hold both pauses.
                SDL_Delay(buttondelay);
                reconfigurejoy(cursorpos);
                break;
            case entry_save:
                wanttosave = wanttoexit = askyesno(savepage);
                SDL_Delay(buttondelay);
                break;
            case entry_abandon:
                wanttosave = 0;
                wanttoexit = askyesno(abandonpage);
                SDL_Delay(buttondelay);
                break;
            case entry_defaults:
                if (askyesno(defaultspage))
                    resettodefaults();
                else
                    SDL_Delay(buttondelay);
                break;
            }
        }
    }
    return wanttosave;
}
