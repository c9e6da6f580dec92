"""The scenarios of the real program: each function e2e_NAME is the test
e2e.NAME, pads_NAME the test pads.NAME (tests/e2e/CMakeLists.txt and
tests/pads/CMakeLists.txt find them here), and each that runs on the
console the test console.NAME of the console build (tests/console/
CMakeLists.txt). Its argument is the run (driver.Target), whose steps a
scenario takes, each meaning the same on every target (driver.py says
what each does and how pages are named); @on names the targets a scenario
runs on when not the desktop alone.

The console's buttons are driver.UP ... driver.CLICK; on the desktop a
press sends the button's key of the desktop key map (A is "a", Vol+
"equal", Vol- "minus"), or the key the step names. USB joystick n is n in
the pad steps on every target.
"""

import os
import shutil
import subprocess

from driver import (UP, UPLEFT, LEFT, DOWNLEFT, DOWN, DOWNRIGHT, RIGHT, UPRIGHT, START, SELECT,
                    L, R, A, B, X, Y, VOLUP, VOLDOWN, CLICK, Skip)


def on(*targets):
    def mark(f):
        f.targets = targets
        return f
    return mark


WRITE_ERROR = 'write error to zarizezoz_files/zarizezoz.bin in writeconfig'


# ---- The desktop build under Xvfb, driven by keys ----------------------------

# Each step names the page its press shows, page=, and the pages it shows
# on the way there, shown= (driver.py: NAME a picture of docs/pages/,
# NAME@N that picture counting N controllers, ~WORDS a page without a
# picture); ignored() a press after which no new page shows. The comment
# beside a step says what its press does.


def shows(pages):
    """A step's page= and shown= for the pages it shows, the result last."""
    return dict(shown=pages[:-1], page=pages[-1])


def at(name, controllers):
    """The page NAME with the base screen counting CONTROLLERS."""
    return name if controllers == 1 else '%s@%d' % (name, controllers)


def confirmation(controllers=1):
    """The three frames of the confirmation after an answer."""
    return [at('wizard-confirmation-%d' % i, controllers) for i in (1, 2, 3)]


def completion(controllers=1):
    """The completion page's three frames, then the page itself."""
    return [at('wizard-completion-%d' % i, controllers) for i in (1, 2, 3)] + \
        [at('wizard-completed', controllers)]


COMPLETION = completion()


def item(k, controllers=1):
    """The pages an answer to the console's item k - 1 shows (the first
    item: what its wizard's start shows): the confirmation, then item k."""
    return ([] if k == 1 else confirmation(controllers)) + \
        [at('wizard-console-item-%02d' % k, controllers)]


# The items of USB joystick 1 and 2 in order.
USB_ITEMS = {1: ['Up', 'Down', 'Left', 'Right', 'Alternate thrust', 'Primary fire',
                 'Secondary fire', 'Escape', 'Zoom in', 'Zoom out', 'Search', 'Exit', 'Cancel',
                 'Delete ship'],
             2: ['Up', 'Down', 'Left', 'Right', 'Alternate thrust', 'Primary fire',
                 'Secondary fire', 'Cancel', 'Delete ship']}


def usb(joystick, k, controllers=3):
    """page= and shown= of an answer to USB JOYSTICK's item k - 1: the
    confirmation, then item k. The first item has a picture (with one USB
    joystick; both joysticks ask the same there), the others none."""
    if k == 1:
        return shows([at('wizard-usb-joystick', 1 if controllers == 2 else controllers)])
    return shows(confirmation(controllers) +
                 ['~item %d of USB joystick %d, %s, %d controllers'
                  % (k, joystick, USB_ITEMS[joystick][k - 1], controllers)])


def menu(cursor, controllers):
    """The menu with CONTROLLERS controllers, its cursor on CURSOR
    (console, usb1, usb2, save, exit, defaults)."""
    if controllers == 1:
        return 'menu-console-only' + ('' if cursor == 'console' else '-cursor-on-' + cursor)
    if controllers == 3 and cursor == 'usb2':
        return 'menu-two-joysticks'
    return '~the menu with %d USB joysticks, the cursor on %s' % (controllers - 1, cursor)


# A stored file: the base screen, then the menu.
STRAIGHT_TO_THE_MENU = ['basescreen', 'menu-console-only']


@on('desktop', 'console')
def e2e_first_start_and_save(s):
    # The missing-file page, whatever the arguments say.
    s.start(args=['--help', '-x', 'zarizezoz_files/zarizezoz.bin'], page='missingfile')
    s.ignored(X)                           # the missing-file page takes A or B
    s.ignored(UP)
    s.press(A, page='menu-console-only')   # the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # "Exit and save" (no USB joysticks)
    s.press(A, key='Return', page='page-save')  # "Update settings and exit?", Yes
    s.press(RIGHT, page='page-save-no')    # No
    s.press(LEFT, page='page-save')        # Yes
    s.press(A, shown=['page-saving'], page='page-saved')  # saving, then saved after a second
    s.press_to_exit(B)
    s.expect_saved_defaults()


def save_from_the_menu(s, controllers=1):
    """From the menu with its cursor on the first entry: "Exit and save",
    Yes, and A on the page that says how it went; the program ends."""
    s.press(DOWN, page=menu('save', controllers))  # the cursor to "Exit and save"
    save_from_the_save_entry(s, controllers)


def save_from_the_save_entry(s, controllers=1, press=A):
    """From the menu's "Exit and save": the question, Yes, and PRESS on the
    saved page; the program ends."""
    s.press(A, page=at('page-save', controllers))  # "Exit and save": the question, Yes
    s.press(A, **shows([at('page-saving', controllers), at('page-saved', controllers)]))  # saving, then saved
    s.press_to_exit(press)                 # the saved page ends the program


def leave_without_saving(s):
    """From the menu with its cursor on "Exit and don't save": Yes, and the
    program ends."""
    s.press(A, page='page-abandon')        # "Exit and don't save": the question, No
    s.press(LEFT, page='page-abandon-yes')  # Yes
    s.press_to_exit(A)                     # Yes: the program ends


def expect_redefined_files(s, stored=None):
    s.expect_saved(stored or s.stored(s.expected('console.ints')), s.expected('console_menu.key'),
                   s.expected('console_trel.key'))


def redefined_stored_file(s):
    """Puts the stored file of the redefined console in place; its path."""
    s.place_stored(s.expected('console.ints'))
    return s.stored(s.expected('console.ints'))


# The console's wizard answered with other buttons than its defaults.
@on('desktop', 'console')
def e2e_redefine_console_and_save(s):
    s.start(page='missingfile')
    s.press(B, page='menu-console-only')   # B ends the missing-file page
    s.press(A, key='Return', **shows(item(1)))  # the wizard of the console
    # Each direction refuses the four diagonals of the stick (on the
    # desktop keypad 7, 1, 3 and 9).
    answers = [(UP, (UPLEFT, DOWNLEFT, DOWNRIGHT, UPRIGHT)),   # Up: the stick up
               (Y, (DOWNLEFT, DOWNRIGHT, UPLEFT, UPRIGHT)),    # Down: Y
               (X, (UPLEFT, DOWNLEFT, UPRIGHT, DOWNRIGHT)),    # Left: X
               (R, (UPRIGHT, DOWNRIGHT, UPLEFT, DOWNLEFT)),    # Right: right trigger
               (VOLUP, ()),                                    # Alternate thrust: skipped
               (A, ()), (B, ()), (START, ()),                  # Primary, Secondary, Escape
               (SELECT, ()), (L, ()), (CLICK, ()),             # Zoom in, Zoom out, Exit
               (DOWN, ()), (LEFT, ())]                         # Menu cancel, Delete ship
    for k, (button, diagonals) in enumerate(answers, 1):
        for d in diagonals:
            s.ignored(d)
        # The answer shows the next item; the last, the completion page.
        s.press(button, **shows(item(k + 1) if k < len(answers) else COMPLETION))
    # Any button ends the completion page: on the desktop a key of no
    # button at all.
    s.press(X, key='F1', page='menu-console-only')
    save_from_the_menu(s)
    expect_redefined_files(s)


def e2e_cancel_defaults_and_leave(s):
    s.place_stored(s.expected('console.ints'))
    before = s.stored(s.expected('console.ints'))
    s.start(**shows(STRAIGHT_TO_THE_MENU))  # a stored file: straight to the menu
    s.press(A, **shows(item(1)))           # the wizard
    s.press(VOLDOWN, page='menu-console-only')  # Vol-: cancelled, the menu again
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(DOWN, page='menu-console-only-cursor-on-exit')
    s.press(DOWN, page='menu-console-only-cursor-on-defaults')  # "Load default settings"
    s.press(A, page='page-defaults')       # "Load default control settings", No
    s.press(LEFT, page='page-defaults-yes')  # Yes
    s.press(A, page='page-defaults-loaded')  # "Defaults loaded."
    s.press(A, page='menu-console-only-cursor-on-defaults')  # the menu
    s.press(UP, page='menu-console-only-cursor-on-exit')  # "Exit and don't save"
    leave_without_saving(s)
    s.same_file('zarizezoz.bin', before, 'the stored file')
    s.expect_absent('menu.key', 'trel.key')
    s.expect_nothing_written_since(before)


def small_card(s):
    """Moves the run-time folder onto a tmpfs just large enough for it
    (root only): a memory card with no room left once filled."""
    card = os.path.join(s.work, 'card')
    os.mkdir(card)
    size = int(subprocess.check_output(['du', '-sk', s.files], text=True).split()[0])
    if os.geteuid() != 0 or not s.mount_tmpfs(card, size + 64):
        return False
    subprocess.check_call(['cp', '-a', s.files + '/.', card + '/'])
    subprocess.check_call(['rm', '-rf', s.files])
    os.symlink(card, s.files)
    return True


def e2e_failed_save_keeps_the_old_files(s):
    # The old files of an earlier save.
    old = s.stored(s.expected('console.ints'))
    menu, trel = s.expected('console_menu.key'), s.expected('console_trel.key')
    if small_card(s):
        # A memory card with no room left: the run-time folder on a small
        # file system holding the pictures and the old files, filled up.
        how = 'a full file system'
        for name, src in (('zarizezoz.bin', old), ('menu.key', menu), ('trel.key', trel)):
            subprocess.check_call(['cp', src, s.file(name)])
        subprocess.run(['dd', 'if=/dev/zero', 'of=' + s.file('filler'), 'bs=1k', 'count=100000'],
                       stderr=subprocess.DEVNULL)
        s.start(**shows(STRAIGHT_TO_THE_MENU))  # the old stored file: straight to the menu
    else:
        # Not root: a folder standing where the stored file belongs; it
        # cannot be read either, so the missing-file page comes first.
        how = 'a folder in the stored file\'s place'
        os.mkdir(s.file('zarizezoz.bin'))
        subprocess.check_call(['cp', menu, s.file('menu.key')])
        subprocess.check_call(['cp', trel, s.file('trel.key')])
        s.start(page='missingfile')
        s.press(A, page='menu-console-only')  # the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # "Exit and save"
    s.press(A, page='page-save')           # the question, Yes
    s.press(A, shown=['page-saving'], page='page-save-failed')  # saving, then the failed page
    s.press_to_exit(A)
    s.expect_stderr_line(WRITE_ERROR, how)
    if os.path.isfile(s.file('zarizezoz.bin')):
        s.same_file('zarizezoz.bin', old, 'the old stored file')
    s.same_file('menu.key', menu, 'the old menu.key')
    s.same_file('trel.key', trel, 'the old trel.key')
    s.expect_no_hidden_files()


# The desktop window: the page's pixels as the console shows them, then the
# same pages in a window the program scaled to fit a 1024x768 desktop by
# itself (twice the page's size, every page pixel a 2x2 square: there the
# steps wait for the page to change, and the pages are compared with the
# ones of the window at scale 1).
def e2e_window_scaled_twice(s):
    blank = s.start_x('1024x768x16')       # room for a window scaled up twice
    s.start(page='missingfile')
    x1, y1, w, h = s.window_geometry()
    if (w, h) != (320, 240):
        s.fail('the window at scale 1 is %dx%d' % (w, h))
    missing = s.copy_screen('missing-file.xwd')
    s.press(A, page='menu-console-only')   # the menu
    menu = s.copy_screen('menu.xwd')
    s.stop_program()
    s.expect_stderr('')
    s.wait_for_screen(blank, 'the empty screen')

    s.env['ZARIZEZOZ_SCALE'] = None
    s.start(page='missingfile')
    if s.window_name() != 'ZARIZEZOZ':
        s.fail('the window is not titled ZARIZEZOZ')
    x, y, w, h = s.window_geometry()
    if (w, h) != (640, 480):
        s.fail('the window on a 1024x768 desktop is %dx%d' % (w, h))
    why = s.upscaled(missing, x1, y1, x, y, 320, 240, 2)
    if why:
        s.fail('the missing-file page is not its scale-1 picture scaled up twice: %s' % why)
    # The check tells pages apart: the menu is not the missing-file page.
    s.press(A, page='menu-console-only')   # the menu
    if not s.upscaled(missing, x1, y1, x, y, 320, 240, 2):
        s.fail('the menu passes for the missing-file page')
    why = s.upscaled(menu, x1, y1, x, y, 320, 240, 2)
    if why:
        s.fail('the menu is not its scale-1 picture scaled up twice: %s' % why)
    s.stop_program()
    s.expect_stderr('')


# The memory card: the run-time folder on a FAT file system, the next start
# reading back what the first saved.
@on('desktop', 'console')
def e2e_save_onto_a_fat_card_and_read_it_back(s):
    s.fat_card(4096)
    s.start(page='missingfile')            # a fresh card: the missing-file page
    s.press(A, page='menu-console-only')   # the menu
    save_from_the_menu(s)
    s.expect_saved_defaults()
    s.expect_no_hidden_files()
    # The next start reads the card back: straight to the menu.
    s.restart(**shows(STRAIGHT_TO_THE_MENU))
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(DOWN, page='menu-console-only-cursor-on-exit')  # to "Exit and don't save"
    leave_without_saving(s)
    s.expect_saved_defaults()
    s.expect_no_hidden_files()


def e2e_quit_request_ends_at_once(s):
    s.start(page='missingfile')
    s.stop_program()
    s.expect_absent('zarizezoz.bin', 'menu.key', 'trel.key')


@on('desktop', 'console')
def e2e_stored_file_read_back_and_saved(s):
    stored = redefined_stored_file(s)
    s.start(**shows(STRAIGHT_TO_THE_MENU))  # a stored file: straight to the menu
    save_from_the_menu(s)
    expect_redefined_files(s, stored)


def usb_bindings_read_back_and_saved(s, name):
    """A stored file of tests/console/expected/ (USB joysticks 1 and 2 on
    buttons, axes or a hat) read back and saved: the same stored file, and
    the key files made from it by scripts/regenerate.sh."""
    expected = s.repo('tests/console/expected/' + name)
    s.place_stored(expected + '.ints')
    s.start(**shows(STRAIGHT_TO_THE_MENU))
    save_from_the_menu(s)
    s.expect_saved(s.stored(expected + '.ints'), expected + '_menu.key', expected + '_trel.key')


@on('desktop', 'console')
def e2e_usb_buttons_read_back_and_saved(s):
    usb_bindings_read_back_and_saved(s, 'console_usb_buttons')


@on('desktop', 'console')
def e2e_usb_axes_read_back_and_saved(s):
    usb_bindings_read_back_and_saved(s, 'console_usb_axes')


@on('desktop', 'console')
def e2e_usb_hats_read_back_and_saved(s):
    usb_bindings_read_back_and_saved(s, 'console_usb_hats')


@on('desktop', 'console')
def e2e_volminus_abandons_the_wizard(s):
    stored = redefined_stored_file(s)
    s.start(**shows(STRAIGHT_TO_THE_MENU))  # a stored file: straight to the menu
    s.press(A, **shows(item(1)))           # the wizard of the console
    s.press(B, **shows(item(2)))           # Up: B
    s.press(A, **shows(item(3)))           # Down: A
    s.press(VOLDOWN, page='menu-console-only')  # Vol- abandons the wizard
    # The menu again, the record as it was.
    save_from_the_menu(s)
    expect_redefined_files(s, stored)


@on('desktop', 'console')
def e2e_defaults_loaded_and_left_unsaved(s):
    stored = redefined_stored_file(s)
    s.start(**shows(STRAIGHT_TO_THE_MENU))  # a stored file: straight to the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(DOWN, page='menu-console-only-cursor-on-exit')  # to "Exit and don't save"
    s.press(DOWN, page='menu-console-only-cursor-on-defaults')  # to "Load default settings"
    s.press(A, page='page-defaults')       # "Load default settings": the question, No
    s.press(LEFT, page='page-defaults-yes')  # Yes
    s.press(A, page='page-defaults-loaded')  # Yes: "Defaults loaded."
    s.press(A, page='menu-console-only-cursor-on-defaults')  # A ends "Defaults loaded."
    s.press(UP, page='menu-console-only-cursor-on-exit')  # to "Exit and don't save"
    leave_without_saving(s)
    s.same_file('zarizezoz.bin', stored, 'the stored file')
    s.expect_absent('menu.key', 'trel.key')
    s.expect_stderr('')


# A folder where menu.key belongs: the save fails at its second file.
@on('desktop', 'console')
def e2e_failed_save_shows_the_failed_page(s):
    os.mkdir(s.file('menu.key'))
    s.start(page='missingfile')
    s.press(A, page='menu-console-only')   # A ends the missing-file page
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # the cursor to "Exit and save"
    s.press(A, page='page-save')           # "Exit and save": the question, Yes
    s.press(A, shown=['page-saving'], page='page-save-failed')  # Yes: saving, then the failed page
    s.press_to_exit(A)                     # A ends the failed page
    if not os.path.isdir(s.file('menu.key')):
        s.fail('the folder at menu.key was replaced')
    s.expect_absent('trel.key')            # not written after menu.key failed
    s.same_file('zarizezoz.bin', s.golden('default_zarizezoz.bin'))
    s.expect_stderr('write error to zarizezoz_files/menu.key in writeconfig() line: line __LINE__ \n')


# A card too full for the save: the failed page, the old files kept.
@on('desktop', 'console')
def e2e_fat_card_full_keeps_the_old_files(s):
    s.fat_card(512)
    # Old files a save of the stored bindings would change: the redefined
    # console's stored file beside the built-in bindings' key files.
    stored = redefined_stored_file(s)
    for name in ('menu.key', 'trel.key'):
        shutil.copyfile(s.golden('default_' + name), s.file(name))
    # The card filled: the last write refused.
    with open(s.file('filler'), 'wb') as f:
        try:
            while True:
                f.write(b'\0' * 4096)
                f.flush()
        except OSError:
            pass
    s.start(**shows(STRAIGHT_TO_THE_MENU))  # a stored file: straight to the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # the cursor to "Exit and save"
    s.press(A, page='page-save')           # "Exit and save": the question, Yes
    s.press(A, shown=['page-saving'], page='page-save-failed')  # Yes: saving, then the failed page
    s.press_to_exit(A)                     # A ends the failed page
    s.same_file('zarizezoz.bin', stored)
    s.same_file('menu.key', s.golden('default_menu.key'))
    s.same_file('trel.key', s.golden('default_trel.key'))
    s.expect_no_hidden_files()
    s.expect_stderr('write error to zarizezoz_files/zarizezoz.bin in writeconfig(): line __LINE__ \n')


def start_up_error(s, picture, line):
    """A picture missing: start-up ends with status 1 and two lines, before
    any page shows."""
    os.remove(s.file(picture))
    s.start()
    s.wait_for_exit(1)
    s.expect_stderr('Fatal error loading: zarizezoz_files/%s\n%s\n' % (picture, line))


@on('desktop', 'console')
def e2e_missing_font(s):
    start_up_error(s, 'fonts/font_ye.png', 'Error loading fonts.')


@on('desktop', 'console')
def e2e_missing_background(s):
    start_up_error(s, 'images/background.png', 'Error loading sprites.')


# ---- Started with standard streams closed, as a launcher may start it:
# descriptor 0, 1 or 2 alone, and all three. Each run goes from the first
# start through "Exit and save" to the result page and must show the same
# page as a run with every stream open, then end with status 0 when A is
# pressed. (With standard error closed, SDL's connection to the X server
# used to take descriptor 2 and receive the failed save's line: the program
# hung.)

def closed_streams_run(s, save, blank, closed=()):
    """One run from the first start to the result page; the result page's
    picture. SAVE good: the save works; failed: a folder stands where the
    stored file belongs."""
    subprocess.check_call(['rm', '-rf', s.file('zarizezoz.bin'), s.file('menu.key'),
                           s.file('trel.key')])
    if save != 'good':
        os.mkdir(s.file('zarizezoz.bin'))
    s.start(closed=closed, page='missingfile')
    what = ' (descriptors %s closed)' % (' '.join(map(str, closed)) or 'none')
    s.press(A, page='menu-console-only')   # the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # "Exit and save" (no USB joysticks)
    s.press(A, key='Return', page='page-save')  # "Update settings and exit?", Yes
    s.press(A, shown=['page-saving'],      # saving, then the result
            page='page-saved' if save == 'good' else 'page-save-failed')
    result = s.last
    s.press_to_exit(A)
    s.wait_for_screen(blank, 'the empty screen after the run' + what)
    if save == 'good':
        s.same_file('zarizezoz.bin', s.golden('default_zarizezoz.bin'), 'zarizezoz.bin' + what)
        s.same_file('menu.key', s.golden('default_menu.key'), 'menu.key' + what)
        s.same_file('trel.key', s.golden('default_trel.key'), 'trel.key' + what)
    elif not os.path.isdir(s.file('zarizezoz.bin')) or os.path.lexists(s.file('menu.key')) \
            or os.path.lexists(s.file('trel.key')):
        s.fail('the failed save changed the files' + what)
    return result


def closed_streams(s, save):
    """The run with every stream open gives the page the runs with closed
    ones must show."""
    blank = s.start_x()
    expected_page = closed_streams_run(s, save, blank)
    if save == 'good':
        s.expect_stderr('')
    else:
        s.expect_stderr_line(WRITE_ERROR, 'every stream open')
    for closed in ((0,), (1,), (2,), (0, 1, 2)):
        if closed_streams_run(s, save, blank, closed) != expected_page:
            s.fail('with descriptors %s closed the result page is not the one shown with every '
                   'stream open' % ' '.join(map(str, closed)))


def e2e_closed_streams_good_save(s):
    closed_streams(s, 'good')


def e2e_closed_streams_failed_save(s):
    closed_streams(s, 'failed')


# ---- Game pads: the program under Xvfb, its joysticks emulated kernel input
# devices (padbed, on umockdev) that SDL's own driver reads. USB joystick n
# is s.pad(n, ...)'s n on every target. The pads are pressed only after the
# page they answer has shown. s.push(N, BUTTON) pushes a button and lets it
# go (the press answers); s.pad sends one event, s.path moves an axis
# through its values and s.events sends several events as one step: each
# names the page it shows, or none, and then no new page may show.

# Desktop build: the keyboard plays the console, the pads are USB joysticks
# 1 and 2; three controllers in all.

def desktop_menu_to_usb(s, joystick):
    """From the missing-file page of a first start to the first item of a
    USB joystick's wizard: the menu's cursor stops on both."""
    s.press(A, page=menu('console', 3))    # the menu
    s.press(DOWN, page=menu('usb1', 3))    # USB Joystick 1
    if joystick == 2:
        s.press(DOWN, page=menu('usb2', 3))  # USB Joystick 2
    s.press(A, key='Return', **usb(joystick, 1))  # the wizard's Up


def desktop_to_usb(s, joystick):
    """The same from the start with two plain pads: the base screen counts
    two USB joysticks."""
    s.start(pads=['usbpad', 'usbpad'], page='missingfile@3')  # "2 usb joysticks detected"
    desktop_menu_to_usb(s, joystick)


def desktop_save(s, joystick):
    """From the menu, its cursor on USB Joystick 1 or 2."""
    if joystick == 1:
        s.press(DOWN, page=menu('usb2', 3))
    s.press(DOWN, page=menu('save', 3))    # "Exit and save"
    save_from_the_save_entry(s, 3, B)


def usb2_actions(s):
    """USB joystick 2's items after the directions with its buttons 0 to 4
    (Alternate thrust to Delete ship), then the completion page's wait
    ended with button 5: the menu, its cursor on USB Joystick 2."""
    for b in (0, 1, 2, 3):
        s.push(2, b, **usb(2, 6 + b))
    s.push(2, 4, **shows(completion(3)))   # Delete ship: the completion page
    s.push(2, 5, page=menu('usb2', 3))     # any button: the menu


def pads_desktop_usb1_axes_held_and_trigger(s):
    desktop_to_usb(s, 1)
    # Up: the stick pushed up and held. During the confirmation the trigger
    # is pulled and let go; the flush drops that, but SDL now knows it rests
    # at its low end.
    s.events(1, ('axis', 1, -20000), ('axis', 2, 255), ('axis', 2, 0), **usb(1, 2))
    # Down: the stick, still held as the page appears, comes back slowly
    # (beyond 500 on the way: no answer), then goes down.
    s.path(1, 1, -12000, -6000, -1000, -300, 0, 25000, **usb(1, 3))
    # Left: the stick let go slowly again (no answer); then the trigger,
    # whose first report is still in its resting half, then past the middle
    # to the end, and let go during the confirmation. (Held until Right's
    # page and let go there, it would answer Right with its resting half.)
    s.path(1, 1, 9000, 200)
    s.path(1, 2, 40, 128, 255, 0, **usb(1, 4))
    # Right: the stick to the right, let go on Alternate thrust's page.
    s.pad(1, 'axis', 0, 20000, **usb(1, 5))
    s.pad(1, 'axis', 0, 0)
    s.push(1, 0, **usb(1, 6))              # Alternate thrust
    s.push(1, 1, **usb(1, 7))              # Primary fire
    s.push(1, 2, **usb(1, 8))              # Secondary fire
    s.push(1, 3, **usb(1, 9))              # Escape
    s.push(1, 4, **usb(1, 10))             # Zoom in
    s.push(1, 5, **usb(1, 11))             # Zoom out
    s.press(VOLUP, **usb(1, 12))           # Search: skipped with Vol+
    s.push(1, 6, **usb(1, 13))             # Exit
    s.push(1, 7, **usb(1, 14))             # Cancel
    s.push(1, 9, **shows(completion(3)))   # Delete ship: the completion page
    s.push(1, 8, page=menu('usb1', 3))     # any button: the menu
    desktop_save(s, 1)
    s.expect_saved_ints('desktop_usb1_axes')


def pads_desktop_usb2_hats_on_two_hats(s):
    desktop_to_usb(s, 2)
    s.pad(2, 'hat', 1, 'up', **usb(2, 2))  # Up on hat 1
    s.pad(2, 'hat', 1, 'centre')
    # In hat mode the stick answers nothing. This also wakes its axis 0:
    # SDL2's driver (under sdl12-compat) drops an axis's first motion while
    # it stays within 409 of where the axis was when opened, and the
    # completion page below must see a motion of 100.
    s.pad(2, 'axis', 0, 3000)
    s.pad(2, 'axis', 0, 0)
    for k, direction in enumerate(('down', 'left', 'right'), 3):  # hat 0 answers nothing now
        s.pad(2, 'hat', 0, direction)
        s.pad(2, 'hat', 0, 'centre')
        s.pad(2, 'hat', 1, direction, **usb(2, k))
        s.pad(2, 'hat', 1, 'centre')
    s.push(2, 0, **usb(2, 6))              # Alternate thrust
    s.push(2, 1, **usb(2, 7))              # Primary fire
    s.push(2, 2, **usb(2, 8))              # Secondary fire
    s.push(2, 3, **usb(2, 9))              # Cancel
    s.press(VOLUP, **shows(completion(3)))  # Delete ship: skipped; completion
    s.pad(2, 'axis', 0, 100, page=menu('usb2', 3))  # the smallest motion ends the wait
    desktop_save(s, 2)
    s.expect_saved_ints('desktop_usb2_hats')


def pads_desktop_usb1_buttons_with_axis_noise(s):
    desktop_to_usb(s, 1)
    # A worn stick trembles within 500 of the centre all the while: no
    # answer.
    noise = iter([300, -450, -200, 499, -499, 120] * 2)

    def tremble(i):
        s.pad(1, 'axis', i % 2, next(noise))
    for k, b in enumerate((4, 5, 6, 7), 2):  # Up, Down, Left, Right on buttons
        tremble(k)
        s.push(1, b, **usb(1, k))
    s.press(VOLUP, **usb(1, 6))            # Alternate thrust: skipped
    for k, b in enumerate((0, 1, 2, 3, 8, 9), 7):  # Primary to Search
        tremble(k)
        s.push(1, b, **usb(1, k))
    s.press(VOLUP, **usb(1, 13))           # Exit: skipped
    s.push(1, 1, **usb(1, 14))             # Cancel
    s.press(VOLUP, **shows(completion(3)))  # Delete ship: skipped; completion
    s.push(1, 0, page=menu('usb1', 3))     # any button: the menu
    desktop_save(s, 1)
    s.expect_saved_ints('desktop_usb1_buttons')


# A worn stick (devices/worn.pad) as USB joystick 2: it rests beyond 500 on
# one side of both its axes and trembles there, yet answers on both sides.
def pads_desktop_worn_stick_on_both_sides(s):
    s.start(pads=['usbpad', 'worn'], page='missingfile@3')
    # The stick trembles where it rests before the wizard starts: from then
    # on SDL knows where that is (SDL2's driver knows it from the start).
    s.path(2, 0, 2000, 1900)
    s.path(2, 1, -2200, -2300)
    desktop_menu_to_usb(s, 2)
    # Up: it trembles, then goes up to the end, on the side it rests on;
    # let go during the confirmation.
    s.path(2, 1, -2600, -2000, -9000, -24000, -32768, -2300, **usb(2, 2))
    # Down: it trembles, then goes down, the other side.
    s.path(2, 1, -2500, -1200, 6000, 32767, -2300, **usb(2, 3))
    # Left: across, the other side of where it rests.
    s.path(2, 0, 2200, 1200, -9000, -32768, 1900, **usb(2, 4))
    # Right: across to the end of the side it rests on.
    s.path(2, 0, 1600, 12000, 25000, 32767, 1900, **usb(2, 5))
    usb2_actions(s)
    desktop_save(s, 2)
    s.expect_saved_ints('desktop_worn')


# Console build: the console's own pad and the USB joysticks are all
# emulated pads. No key is pressed: a press of the console's buttons is a
# push of its pad.

@on('padded')
def pads_console_first_start_from_the_pads(s):
    s.start(pads=['usbpad'], page='missingfile@2')  # "1 usb joystick detected"
    s.press(A, page=menu('console', 2))    # the menu
    s.press(A, **shows(item(1, 2)))        # the console's wizard, Up
    s.ignored(UPLEFT)                      # a diagonal is refused on Up
    # Up to Delete ship; then the completion page.
    answers = [UP, DOWN, LEFT, RIGHT,      # the stick's four directions
               VOLUP,                      # Alternate thrust: skipped (Vol+)
               A, Y, B,                    # Primary fire, Secondary fire, Escape and search
               L, R, SELECT, START,        # Zoom in, Zoom out, Exit, Cancel
               X]                          # Delete ship
    for k, button in enumerate(answers, 1):
        s.press(button, **shows(item(k + 1, 2) if k < len(answers) else completion(2)))
    s.press(CLICK, page=menu('console', 2))  # the stick's click: the menu
    s.press(DOWN, page=menu('usb1', 2))    # USB Joystick 1
    s.press(A, **usb(1, 1, 2))             # its wizard, Up
    s.pad(1, 'axis', 1, -32768, **usb(1, 2, 2))  # Up: stick up, held
    s.path(1, 1, -16000, -700, -300, 32767, **usb(1, 3, 2))  # Down: let go slowly, then down
    s.path(1, 1, 5000, 0)                  # let go: no answer
    s.pad(1, 'axis', 0, -20000, **usb(1, 4, 2))  # Left
    s.pad(1, 'axis', 0, 0)
    s.pad(1, 'axis', 0, 20000, **usb(1, 5, 2))  # Right
    s.pad(1, 'axis', 0, 0)
    s.press(VOLUP, **usb(1, 6, 2))         # Alternate thrust: skipped
    for b in range(8):                     # Primary fire to Cancel
        s.push(1, b, **usb(1, 7 + b, 2))
    s.push(1, 8, **shows(completion(2)))   # Delete ship: the completion page
    s.push(1, 9, page=menu('usb1', 2))     # the menu
    s.press(DOWN, page=menu('save', 2))    # stick down passes over USB Joystick 2
    save_from_the_save_entry(s, 2, B)
    s.expect_saved_ints('console_first_start')


@on('padded')
def pads_console_three_usb_pads(s):
    # Four controllers: SDL reports them all, the program opens the first
    # three.
    s.place_stored(s.expected('console_first_start.ints'))
    s.start(pads=['usbpad', 'usbpad', 'usbpad'],  # a stored file: the menu at once
            shown=['basescreen@4'], page=menu('console', 4))  # "3 usb joysticks detected"
    s.press(DOWN, page=menu('usb1', 4))    # USB Joystick 1
    s.press(DOWN, page=menu('usb2', 4))    # USB Joystick 2 (grey, the cursor stops)
    s.press(A, **usb(2, 1, 4))             # its wizard, Up
    for b in range(9):                     # Up to Delete ship on buttons
        s.pad(3, 'button', b, 1)           # the fourth pad is not opened
        s.pad(3, 'button', b, 0)
        s.push(2, b, **(usb(2, b + 2, 4) if b < 8 else shows(completion(4))))
    s.push(2, 9, page=menu('usb2', 4))     # the menu
    s.press(DOWN, page=menu('save', 4))    # Exit and save
    save_from_the_save_entry(s, 4, B)
    s.expect_saved_ints('console_three_pads')


def padded_menu_to_usb2(s):
    """From the console program's menu to the first item of USB joystick 2's
    wizard."""
    s.press(DOWN, page=menu('usb1', 3))    # USB Joystick 1
    s.press(DOWN, page=menu('usb2', 3))    # USB Joystick 2
    s.press(A, **usb(2, 1))                # its wizard, Up


def padded_usb2_actions_and_save(s, name):
    """After USB joystick 2's directions: its other items, the save, and
    the files expected/NAME*."""
    usb2_actions(s)
    s.press(DOWN, page=menu('save', 3))    # Exit and save
    save_from_the_save_entry(s, 3, B)
    s.expect_saved_ints(name)


# A cheap pad (devices/narrow.pad) as USB joystick 2: Up on a trigger that
# is a switch, the other directions on sticks that run 0..255.
@on('padded')
def pads_console_switch_trigger_and_narrow_sticks(s):
    s.start(pads=['usbpad', 'narrow'], page='missingfile@3')
    s.press(A, page=menu('console', 3))    # the menu
    # The right trigger pressed and let go on the menu (which takes only
    # the console's pad): from then on SDL knows it rests at one end.
    s.path(2, 5, 255, 0)
    padded_menu_to_usb2(s)
    # Up: the trigger, from its rest to its other end in one report; let go
    # during the confirmation.
    s.path(2, 5, 255, 0, **usb(2, 2))
    s.path(2, 1, 160, 255, 128, **usb(2, 3))  # Down: the left stick (a small flat)
    s.path(2, 3, 90, 0, 127, **usb(2, 4))  # Left: the right stick (no flat)
    s.path(2, 3, 200, 255, 127, **usb(2, 5))  # Right
    padded_usb2_actions_and_save(s, 'console_narrow')


# A pad whose sticks run 0..65535 with a declared fuzz and flat
# (devices/wide.pad) as USB joystick 2. Classic SDL reads 0 inside the
# flat; SDL2's driver reads the left stick's rest as -1095 across, beyond
# 500 on the side Left pushes to.
@on('padded')
def pads_console_wide_sticks_with_flat_and_fuzz(s):
    s.start(pads=['usbpad', 'wide'], page='missingfile@3')
    s.press(A, page=menu('console', 3))    # the menu
    # The left stick trembles near its rest, inside the flat.
    s.path(2, 0, 31400, 31673)
    s.path(2, 1, 33200, 32915)
    padded_menu_to_usb2(s)
    # Up, Down: the left stick (on classic SDL its first motion is inside
    # the flat and reads 0).
    s.path(2, 1, 30000, 20000, 0, 32915, **usb(2, 2))
    s.path(2, 1, 34500, 45000, 65535, 32915, **usb(2, 3))
    # Left: it trembles, then goes left all the way.
    s.path(2, 0, 31400, 28000, 16000, 4000, 0, 31673, **usb(2, 4))
    # Right: the right stick (resting at the middle).
    s.path(2, 2, 34000, 40000, 65535, 32768, **usb(2, 5))
    padded_usb2_actions_and_save(s, 'console_wide')


# The console program started with devices of this machine at the paths
# its SDL probes (a mount namespace of this run's own): none reaches it.
@on('console')
def console_host_devices_stay_outside(s):
    why = s.host_devices()
    if why:
        raise Skip(why)
    e2e_first_start_and_save(s)


# ---- The console program with USB pads, held buttons and every path -------
# (the console alone). USB pads are tests/pads/devices/NAME.pad as the
# console's kernel gives them through the joystick API: the console's SDL
# numbers a hat's two axes among its axes unless it knows the pad by name
# (dualstrike), and prints two lines for each pad it opens.

def usb_item(joystick, k, controllers):
    """page= and shown= of an answer to USB JOYSTICK's item k - 1 (the
    first item: what the menu's press shows): the confirmation, then item
    k, with CONTROLLERS controllers."""
    name = 'wizard-usb%d-item-%02d' % (joystick, k)
    if joystick == 1 and controllers == 3:
        name += '@3'
    return shows(([] if k == 1 else confirmation(controllers)) + [name])


def usb_menu(cursor, controllers):
    """The menu with USB joysticks, its cursor on CURSOR (console, usb1,
    usb2, save)."""
    return {'console': 'menu-console-only@%d' % controllers,
            'usb1': 'menu-cursor-on-usb1' + ('@3' if controllers == 3 else ''),
            'usb2': 'menu-two-joysticks',
            'save': 'menu-console-only-cursor-on-save@%d' % controllers}[cursor]


def usb_start(s, pads, joystick):
    """A first start with these PADS, through the missing-file page and the
    menu to JOYSTICK's wizard."""
    n = len(pads) + 1
    s.start(pads=pads, page=at('missingfile', n))
    s.press(A, page=usb_menu('console', n))          # the menu
    s.press(DOWN, page=usb_menu('usb1', n))          # USB Joystick 1
    if joystick == 2:
        s.press(DOWN, page=usb_menu('usb2', n))      # USB Joystick 2
    s.press(A, **usb_item(joystick, 1, n))           # its wizard


def usb_save(s, pads, joystick, name):
    """From the menu shown again after JOYSTICK's wizard: "Exit and save",
    Yes, A on the saved page; then the files expected of it
    (tests/console/expected/NAME*), and on stderr the lines of the
    console's SDL opening the pads."""
    n = len(pads) + 1
    if joystick == 1 and n == 3:
        s.press(DOWN, page=usb_menu('usb2', n))
    s.press(DOWN, page=usb_menu('save', n))          # "Exit and save"
    s.press(A, page=at('page-save', n))              # the question, Yes
    s.press(A, page=at('page-saved', n), shown=[at('page-saving', n)])
    s.press_to_exit(A)
    import console  # the console's machine, on the path on this target
    expected = s.repo('tests/console/expected/' + name)
    s.step = 'expect the saved files'
    s.same_file('zarizezoz.bin', s.stored(expected + '.ints'), 'zarizezoz.bin')
    s.same_file('menu.key', expected + '_menu.key')
    s.same_file('trel.key', expected + '_trel.key')
    s.expect_stderr(console.opened_lines(pads))


# One pad: the menu with one USB joystick (Up on its first entry), USB
# joystick 1 on buttons; a button of the pad pressed during the completion
# page's animation does not end it.
@on('console')
def console_usb1_buttons_one_pad(s):
    s.start(pads=['usbpad'], page=at('missingfile', 2))
    s.press(A, page=usb_menu('console', 2))  # the menu, one USB joystick
    s.ignored(UP)                          # Up on the first entry: it stays
    s.press(DOWN, page=usb_menu('usb1', 2))  # USB Joystick 1
    s.press(A, **usb_item(1, 1, 2))        # its wizard
    for k, b in ((2, 4), (3, 5), (4, 6), (5, 7)):   # the directions on buttons
        s.push(1, b, **usb_item(1, k, 2))
    s.press(VOLUP, **usb_item(1, 6, 2))    # Alternate thrust: skipped
    for k, b in ((7, 0), (8, 1), (9, 2), (10, 3), (11, 8)):
        s.push(1, b, **usb_item(1, k, 2))  # Primary fire to Zoom out
    s.press(VOLUP, **usb_item(1, 12, 2))   # Search: skipped
    s.push(1, 9, **usb_item(1, 13, 2))     # Exit
    s.push(1, 4, **usb_item(1, 14, 2))     # Cancel
    # Delete ship skipped; the pad's button 0 pressed as the completion
    # page animates answers nothing.
    s.press_in_pause(VOLUP, (1, 0), **shows(completion(2)))
    s.push(1, 3, page=usb_menu('usb1', 2))  # any button: the menu
    usb_save(s, ['usbpad'], 1, 'console_usb1_buttons')


# One pad, its trigger resting at one end: USB joystick 1 on axes, both
# halves, a stick held from one item into the next and let back slowly.
@on('console')
def console_usb1_axes_held_stick_and_resting_trigger(s):
    usb_start(s, ['usbpad'], 1)
    s.events(1, ('axis', 2, 60), ('axis', 2, 0))   # the resting trigger moved on its side: no answer
    s.pad(1, 'axis', 1, -20000, **usb_item(1, 2, 2))  # Up: the stick up, and held
    s.path(1, 1, -12000, -6000)            # Down: let back slowly, still up: no answer
    s.path(1, 1, -300, 25000, **usb_item(1, 3, 2))   # then down
    s.events(1, ('axis', 1, 200), ('axis', 0, -20000), **usb_item(1, 4, 2))  # Left
    s.events(1, ('axis', 0, 0), ('axis', 2, 20))     # Right: the trigger near its rest: no answer
    s.pad(1, 'axis', 2, 255, **usb_item(1, 5, 2))    # then pulled
    s.events(1, ('button', 0, 1), ('button', 0, 0), ('axis', 2, 0),
             **usb_item(1, 6, 2))          # Alternate thrust, the trigger let go
    for k, b in ((7, 1), (8, 2), (9, 3), (10, 4), (11, 5)):
        s.push(1, b, **usb_item(1, k, 2))  # Primary fire to Zoom out
    s.press(VOLUP, **usb_item(1, 12, 2))   # Search: skipped
    for k, b in ((13, 6), (14, 7)):
        s.push(1, b, **usb_item(1, k, 2))  # Exit, Cancel
    s.push(1, 8, **shows(completion(2)))   # Delete ship
    s.push(1, 9, page=usb_menu('usb1', 2))
    usb_save(s, ['usbpad'], 1, 'console_usb1_axes')


# Two pads, the first one the console's SDL knows to have a hat: USB
# joystick 1 on the hat, which its stick cannot answer then; the other
# pad's buttons answer nothing of it.
@on('console')
def console_usb1_hat_two_pads(s):
    pads = ['dualstrike', 'usbpad']
    usb_start(s, pads, 1)
    s.events(1, ('hat', 0, 'up'), ('hat', 0, 'centre'), **usb_item(1, 2, 3))
    s.path(1, 0, 20000, 0)                 # Down: the stick, no answer
    for k, direction in ((3, 'down'), (4, 'left'), (5, 'right')):
        s.events(1, ('hat', 0, direction), ('hat', 0, 'centre'), **usb_item(1, k, 3))
    for k in range(6, 15):                 # Alternate thrust to Cancel
        s.push(1, k - 6, **usb_item(1, k, 3))
    s.press(VOLUP, **shows(completion(3)))  # Delete ship: skipped
    s.push(2, 0)                           # the other pad: no answer
    s.push(1, 0, page=usb_menu('usb1', 3))
    usb_save(s, pads, 1, 'console_usb1_hat')


# Two pads: Vol- abandons USB joystick 1's wizard; USB joystick 2 on axes,
# both halves, its trigger resting at one end, Left on its hat, which the
# console's SDL gives as two axes.
@on('console')
def console_usb1_abandoned_usb2_axes(s):
    pads = ['usbpad', 'usbpad']
    usb_start(s, pads, 1)
    s.push(1, 4, **usb_item(1, 2, 3))      # Up
    s.push(1, 5, **usb_item(1, 3, 3))      # Down
    s.press(VOLDOWN, page=usb_menu('usb1', 3))  # Vol- abandons the wizard
    s.press(DOWN, page=usb_menu('usb2', 3))
    s.press(A, **usb_item(2, 1, 3))        # USB Joystick 2's wizard
    s.pad(2, 'axis', 2, 60)                # its resting trigger on its side: no answer
    s.push(1, 0)                           # USB joystick 1: no answer
    s.path(2, 1, -20000, 0, **usb_item(2, 2, 3))     # Up
    s.path(2, 1, 30000, 0, **usb_item(2, 3, 3))      # Down
    s.events(2, ('hat', 0, 'left'), ('hat', 0, 'centre'), **usb_item(2, 4, 3))  # Left
    s.path(2, 2, 255, 0, **usb_item(2, 5, 3))        # Right: the trigger pulled
    for k, b in ((6, 9), (7, 8), (8, 7), (9, 6)):
        s.push(2, b, **usb_item(2, k, 3))  # Alternate thrust to Cancel
    s.press(VOLUP, **shows(completion(3)))  # Delete ship: skipped
    s.push(2, 5, page=usb_menu('usb2', 3))
    usb_save(s, pads, 2, 'console_usb2_axes')


# Two pads: USB joystick 2 on its hat, then its wizard again on buttons,
# which replaces that (neither its stick nor its hat answers Down then).
@on('console')
def console_usb2_hat_then_buttons(s):
    pads = ['usbpad', 'dualstrike']
    usb_start(s, pads, 2)
    for k, direction in ((2, 'up'), (3, 'down'), (4, 'left')):
        s.events(2, ('hat', 0, direction), ('hat', 0, 'centre'), **usb_item(2, k, 3))
    s.push(2, 1)                           # Right: a button, no answer in hat mode
    s.events(2, ('hat', 0, 'right'), ('hat', 0, 'centre'), **usb_item(2, 5, 3))
    for k in range(6, 10):                 # Alternate thrust to Cancel
        s.push(2, k - 6, **usb_item(2, k, 3))
    s.press(VOLUP, **shows(completion(3)))  # Delete ship: skipped
    s.push(2, 4, page=usb_menu('usb2', 3))
    s.press(A, **usb_item(2, 1, 3))        # the wizard again
    s.push(2, 8, **usb_item(2, 2, 3))      # Up on a button
    s.events(2, ('axis', 0, 20000), ('axis', 0, 0), ('hat', 0, 'up'), ('hat', 0, 'centre'))
    for k, b in ((3, 7), (4, 6), (5, 5)):
        s.push(2, b, **usb_item(2, k, 3))  # Down, Left, Right
    s.press(VOLUP, **usb_item(2, 6, 3))    # Alternate thrust: skipped
    for k, b in ((7, 4), (8, 3), (9, 2)):
        s.push(2, b, **usb_item(2, k, 3))  # Primary fire to Cancel
    s.push(2, 1, **shows(completion(3)))   # Delete ship
    s.push(2, 0, page=usb_menu('usb2', 3))
    usb_save(s, pads, 2, 'console_usb2_buttons')


# The console's buttons held as a player holds them (the pad's mask on
# every poll) across a page change, a pause, the confirmation frames and
# the saving page, and pressed during the pauses and animations: none of it
# answers anything more.
@on('console')
def console_held_buttons_and_presses_in_pauses(s):
    s.start(page='missingfile')
    s.press(A, hold_ms=300, page='menu-console-only')  # held into the menu
    s.press(DOWN, hold_ms=600, page='menu-console-only-cursor-on-save')  # held through its pause
    # A second Down during the cursor's pause: dropped.
    s.press_in_pause(DOWN, DOWN, page='menu-console-only-cursor-on-exit')
    s.press(UP, page='menu-console-only-cursor-on-save')
    s.press(UP, page='menu-console-only')
    s.press_in_pause(A, X, **shows(item(1)))  # the wizard; X during its pauses: dropped
    s.press(UP, hold_ms=1200, **shows(item(2)))  # Up, held through the confirmation
    s.press_in_pause(Y, B, **shows(item(3)))  # Down: Y; B during the confirmation: dropped
    s.press(VOLDOWN, page='menu-console-only')  # the wizard abandoned
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(A, page='page-save')           # "Exit and save"
    s.press(A, hold_ms=1500, page='page-saved', shown=['page-saving'])  # Yes, held through saving
    s.press_to_exit(A)
    s.expect_saved_defaults()


# The paths a player can take on the console that the other runs do not:
# Up on the first entry and Down on the last (the cursor stays), X on the
# menu and on each Yes/No page (no select), No on the save, abandon and
# defaults pages (the menu again).
@on('console')
def console_every_menu_path(s):
    stored = redefined_stored_file(s)
    s.start(**shows(STRAIGHT_TO_THE_MENU))
    s.ignored(UP)                          # Up on the first entry: it stays
    s.ignored(X)                           # X selects nothing
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(A, page='page-save')           # "Exit and save"
    s.ignored(X)
    s.press(RIGHT, page='page-save-no')
    s.press(A, page='menu-console-only-cursor-on-save')  # No: the menu again
    s.press(DOWN, page='menu-console-only-cursor-on-exit')
    s.press(A, page='page-abandon')        # "Exit and don't save", No
    s.ignored(X)
    s.press(A, page='menu-console-only-cursor-on-exit')  # No: the menu again
    s.press(DOWN, page='menu-console-only-cursor-on-defaults')
    s.press(A, page='page-defaults')       # "Load default settings", No
    s.ignored(X)
    s.press(A, page='menu-console-only-cursor-on-defaults')  # No: nothing loaded
    s.ignored(DOWN)                        # Down on the last entry: it stays
    s.press(UP, page='menu-console-only-cursor-on-exit')
    s.press(A, page='page-abandon')
    s.press(LEFT, page='page-abandon-yes')
    s.press_to_exit(A)
    s.same_file('zarizezoz.bin', stored, 'the stored file')
    s.expect_absent('menu.key', 'trel.key')
    s.expect_stderr('')
