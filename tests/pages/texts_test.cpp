// Every line the program shows fits where it is drawn. The whole program is
// driven through every page it has, and each page is measured as it reaches
// the display, with the fonts the program loaded: whatever text a page draws
// is measured, not a list of them kept here.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "wizarditems.h"
#include "screen/screen.h"

using namespace harness;

namespace {

class ShownTexts : public ScriptedSDL {
protected:
    void SetUp() override {
        ScriptedSDL::SetUp();
        onpage([this](size_t index) { measure(index); });
    }
    void TearDown() override {
        onpage(nullptr);
        EXPECT_EQ(measuredpages, pages().size()) << "pages shown but not measured";
        ScriptedSDL::TearDown();
    }

    // A text fits when it starts on the screen and ends at or before the
    // next text to its right on the same row, or the screen's right edge;
    // its rows lie on the screen.
    void measure(size_t index) {
        Page page = basescreen();
        page.insert(page.end(), pages()[index].begin(), pages()[index].end());
        struct placed {
            int left, right;
        };
        std::vector<placed> at;
        for (const Line &l : page) {
            const SFont_Font *font = fontnamed(l.font);
            if (!font) {
                ADD_FAILURE() << "drawn in no font of the program: " << l;
                return;
            }
            const int width = SFont_TextWidth(font, l.text.c_str());
            const int left = l.x == centred ? screen->w / 2 - width / 2 : l.x;
            at.push_back({left, left + width});
            EXPECT_GE(l.y, 0) << l;
            EXPECT_LE(l.y + SFont_TextHeight(font), screen->h) << l;
        }
        measuredpages++;
        for (size_t i = 0; i < page.size(); i++) {
            int limit = screen->w;
            for (size_t j = 0; j < page.size(); j++)
                if (j != i && page[j].y == page[i].y && at[j].left > at[i].left)
                    limit = std::min(limit, at[j].left);
            EXPECT_GE(at[i].left, 0) << page[i] << " on page " << index;
            EXPECT_LE(at[i].right, limit) << page[i] << " on page " << index << " ends at "
                                          << at[i].right;
        }
    }

    size_t measuredpages = 0;
};

void presses(std::initializer_list<int> buttons) {
    for (int b : buttons)
        when_waiting(press(b));
}

// Every item of a wizard (tests/harness/wizarditems.h) answered with a
// button of that controller (the console's stick for its directions), then
// the completion page.
void redefine(int joynum) {
    if (joynum == 0) {
        for (int b : consoleanswers())
            when_waiting(press(b));
        when_waiting(press(btn_b));
        return;
    }
    for (int i = 0; i < wizarditemcount(joynum); i++)
        when_waiting(joybutton(joynum, i));
    when_waiting(joybutton(joynum, 0));
}

}  // namespace

// Three controllers: the missing-file page, the cursor on every entry, every
// Yes/No page with either answer chosen, "Defaults loaded.", the wizard of
// each controller through all its items and the completion page, and a save.
TEST_F(ShownTexts, OnEveryPageOfAFullRun) {
    setcontrollers(3);
    when_waiting(press(btn_a));  // the missing-file page
    presses({btn_down, btn_down, btn_down, btn_down, btn_down, btn_up, btn_up, btn_up, btn_up,
             btn_up});  // to the last entry and back
    presses({btn_a});   // the GP2X's wizard
    redefine(0);
    presses({btn_down, btn_a});  // USB joystick 1
    redefine(1);
    presses({btn_down, btn_a});  // USB joystick 2
    redefine(2);
    presses({btn_down, btn_a, btn_right, btn_left, btn_right, btn_a});  // save page: No
    presses({btn_down, btn_a, btn_left, btn_right, btn_a});             // abandon page: No
    presses({btn_down, btn_a, btn_left, btn_a, btn_b});                 // defaults: Yes
    presses({btn_up, btn_up, btn_a, btn_a, btn_b});  // save page: Yes, then the saved page
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(scriptdone());
    EXPECT_TRUE(exists(binfilename));
}

// One controller, so that both USB entries are grey, and a save that fails.
TEST_F(ShownTexts, WithOneControllerAndAFailedSave) {
    ASSERT_EQ(mkdir(binfilename, 0755), 0);  // a folder cannot be replaced
    setcontrollers(1);
    presses({btn_a, btn_down, btn_down, btn_down, btn_up, btn_up, btn_a, btn_a, btn_b});
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scriptdone());
    EXPECT_FALSE(exists(menufilename));
}
