"""The scenarios of the real program: each function e2e_NAME is the test
e2e.NAME, pads_NAME the test pads.NAME (tests/e2e/CMakeLists.txt and
tests/pads/CMakeLists.txt find them here). Its argument is the run (the
target: driver.py), whose steps a scenario takes; @on names the targets a
scenario runs on when not the desktop alone.

The console's buttons are driver.UP ... driver.CLICK; on the desktop a
press sends the button's key of the desktop key map (A is "a", Vol+
"equal", Vol- "minus"), or the key the step names.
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

# The pages of the console's wizard: its 13 items, the three confirmation
# frames before each item after the first, and the completion page.
CONFIRMATION = ['wizard-confirmation-%d' % i for i in (1, 2, 3)]
COMPLETION = ['wizard-completion-%d' % i for i in (1, 2, 3)] + ['wizard-completed']


def item(k):
    """The pages an answer to the console's item k - 1 shows: the
    confirmation, then item k."""
    return ([] if k == 1 else CONFIRMATION) + ['wizard-console-item-%02d' % k]


# A stored file: the base screen, then the menu.
STRAIGHT_TO_THE_MENU = ['basescreen', 'menu-console-only']

# A step's page= is the one page shown since the step before, shown= the
# pages shown since then in order (the console compares each; the desktop
# the last, once it shows): without either no page may have shown. frames=
# is the number of pictures the desktop waits for after the press.


@on('desktop', 'console')
def e2e_first_start_and_save(s):
    # The missing-file page, whatever the arguments say.
    s.start(args=['--help', '-x', 'zarizezoz_files/zarizezoz.bin'])
    s.ignored(X, page='missingfile')       # the missing-file page takes A or B
    s.ignored(UP)
    s.press(A)                             # the menu
    s.press(DOWN, page='menu-console-only')  # "Exit and save" (no USB joysticks)
    s.press(A, key='Return', page='menu-console-only-cursor-on-save')
    s.press(RIGHT, page='page-save')       # "Update settings and exit?", No
    s.press(LEFT, page='page-save-no')     # Yes
    s.press(A, frames=2, page='page-save')  # saving, then saved after a second
    s.press_to_exit(B, shown=['page-saving', 'page-saved'])
    s.expect_saved_defaults()


def save_from_the_menu(s, shown):
    """From the menu with its cursor on the first entry, reached by the
    pages SHOWN: "Exit and save", Yes, and A on the page that says how it
    went; the program ends."""
    s.press(DOWN, shown=shown)             # the cursor to "Exit and save"
    s.press(A, page='menu-console-only-cursor-on-save')  # "Exit and save"
    s.press(A, frames=2, page='page-save')  # Yes: saving, then saved
    s.press_to_exit(A, shown=['page-saving', 'page-saved'])  # A ends the saved page


def leave_without_saving(s):
    """From the menu with its cursor on "Exit and don't save" (the page
    shown since the last step): Yes, and the program ends."""
    s.press(A, page='menu-console-only-cursor-on-exit')  # "Exit and don't save"
    s.press(LEFT, page='page-abandon')     # the question: Yes
    s.press_to_exit(A, page='page-abandon-yes')  # Yes: the program ends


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
    s.start()
    s.press(B, page='missingfile')         # B ends the missing-file page
    s.press(A, key='Return', page='menu-console-only')  # the wizard of the console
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
        shown = item(k)
        for d in diagonals:
            s.refused(d, shown=shown)
            shown = []
        s.press(button, frames=4, shown=shown)
    # Any button ends the completion page: on the desktop a key of no
    # button at all.
    s.press(X, key='F1', shown=COMPLETION)
    save_from_the_menu(s, ['menu-console-only'])
    expect_redefined_files(s)


def e2e_cancel_defaults_and_leave(s):
    s.place_stored(s.expected('console.ints'))
    before = s.stored(s.expected('console.ints'))
    s.start()                              # a stored file: straight to the menu
    s.press(A)                             # the wizard
    s.press(VOLDOWN)                       # Vol-: cancelled, the menu again
    s.press(DOWN, page='menu-console-only')
    s.press(DOWN)
    s.press(DOWN, page='menu-console-only-cursor-on-exit')  # "Load default settings"
    s.press(A)                             # "Load default control settings", No
    s.press(LEFT, page='page-defaults')
    s.press(A)                             # "Defaults loaded."
    s.press(A, page='page-defaults-loaded')  # the menu
    s.press(UP)                            # "Exit and don't save"
    s.press(A)                             # "Abandon ... and exit?", No
    s.press(LEFT, page='page-abandon')
    s.press_to_exit(A)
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
        missing = False
    else:
        # Not root: a folder standing where the stored file belongs; it
        # cannot be read either, so the missing-file page comes first.
        how = 'a folder in the stored file\'s place'
        os.mkdir(s.file('zarizezoz.bin'))
        subprocess.check_call(['cp', menu, s.file('menu.key')])
        subprocess.check_call(['cp', trel, s.file('trel.key')])
        missing = True
    s.start()
    if missing:
        s.press(A)
    s.press(DOWN)
    s.press(A)
    s.press(A, frames=2)                   # saving, then the failed page
    s.press_to_exit(A, page='page-save-failed')
    s.expect_stderr_line(WRITE_ERROR, how)
    if os.path.isfile(s.file('zarizezoz.bin')):
        s.same_file('zarizezoz.bin', old, 'the old stored file')
    s.same_file('menu.key', menu, 'the old menu.key')
    s.same_file('trel.key', trel, 'the old trel.key')
    s.expect_no_hidden_files()


# The desktop window: the page's pixels as the console shows them, then the
# same pages in a window the program scaled to fit a 1024x768 desktop by
# itself (twice the page's size, every page pixel a 2x2 square).
def e2e_window_scaled_twice(s):
    blank = s.start_x('1024x768x16')       # room for a window scaled up twice
    s.start()
    x1, y1, w, h = s.window_geometry()
    if (w, h) != (320, 240):
        s.fail('the window at scale 1 is %dx%d' % (w, h))
    missing = s.copy_screen('missing-file.xwd')
    s.press(A)
    menu = s.copy_screen('menu.xwd')
    s.stop_program()
    s.expect_stderr('')
    s.wait_for_screen(blank, 'the empty screen')

    s.env['ZARIZEZOZ_SCALE'] = None
    s.start()
    if s.window_name() != 'ZARIZEZOZ':
        s.fail('the window is not titled ZARIZEZOZ')
    x, y, w, h = s.window_geometry()
    if (w, h) != (640, 480):
        s.fail('the window on a 1024x768 desktop is %dx%d' % (w, h))
    status, why = s.upscaled(missing, x1, y1, x, y, 320, 240, 2)
    if status != 0:
        s.fail('the missing-file page is not its scale-1 picture scaled up twice: %s' % why)
    # The check tells pages apart: the menu is not the missing-file page.
    s.press(A)
    status, why = s.upscaled(missing, x1, y1, x, y, 320, 240, 2)
    if status != 1:
        s.fail('the menu passes for the missing-file page (status %d: %s)' % (status, why))
    status, why = s.upscaled(menu, x1, y1, x, y, 320, 240, 2)
    if status != 0:
        s.fail('the menu is not its scale-1 picture scaled up twice: %s' % why)
    s.stop_program()
    s.expect_stderr('')


# The memory card: the run-time folder on a FAT file system, the next start
# reading back what the first saved.
@on('desktop', 'console')
def e2e_save_onto_a_fat_card_and_read_it_back(s):
    s.fat_card(4096)
    s.start()                              # a fresh card: the missing-file page
    s.press(A, page='missingfile')         # the menu
    save_from_the_menu(s, ['menu-console-only'])
    s.expect_saved_defaults()
    s.expect_no_hidden_files()
    # The next start reads the card back: straight to the menu.
    s.restart()
    s.press(DOWN, shown=STRAIGHT_TO_THE_MENU)  # the second start: the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # to "Exit and don't save"
    leave_without_saving(s)
    s.expect_saved_defaults()
    s.expect_no_hidden_files()


def e2e_quit_request_ends_at_once(s):
    s.start()                              # the missing-file page
    s.stop_program()
    s.expect_absent('zarizezoz.bin', 'menu.key', 'trel.key')


@on('desktop', 'console')
def e2e_stored_file_read_back_and_saved(s):
    stored = redefined_stored_file(s)
    s.start()
    save_from_the_menu(s, STRAIGHT_TO_THE_MENU)
    expect_redefined_files(s, stored)


def usb_bindings_read_back_and_saved(s, name):
    """A stored file of tests/console/expected/ (USB joysticks 1 and 2 on
    buttons, axes or a hat) read back and saved: the same stored file, and
    the key files made from it by scripts/regenerate.sh."""
    expected = s.repo('tests/console/expected/' + name)
    s.place_stored(expected + '.ints')
    s.start()
    save_from_the_menu(s, STRAIGHT_TO_THE_MENU)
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
    s.start()
    s.press(A, shown=STRAIGHT_TO_THE_MENU)  # the wizard of the console
    s.press(B, frames=4, shown=item(1))    # Up: B
    s.press(A, frames=4, shown=item(2))    # Down: A
    s.press(VOLDOWN, shown=item(3))        # Vol- abandons the wizard
    # The menu again, the record as it was.
    save_from_the_menu(s, ['menu-console-only'])
    expect_redefined_files(s, stored)


@on('desktop', 'console')
def e2e_defaults_loaded_and_left_unsaved(s):
    stored = redefined_stored_file(s)
    s.start()
    s.press(DOWN, shown=STRAIGHT_TO_THE_MENU)  # a stored file: straight to the menu
    s.press(DOWN, page='menu-console-only-cursor-on-save')  # to "Exit and don't save"
    s.press(DOWN, page='menu-console-only-cursor-on-exit')  # to "Load default settings"
    s.press(A, page='menu-console-only-cursor-on-defaults')  # "Load default settings"
    s.press(LEFT, page='page-defaults')    # the question: Yes
    s.press(A, page='page-defaults-yes')   # Yes
    s.press(A, page='page-defaults-loaded')  # A ends "Defaults loaded."
    s.press(UP, page='menu-console-only-cursor-on-defaults')  # to "Exit and don't save"
    leave_without_saving(s)
    s.same_file('zarizezoz.bin', stored, 'the stored file')
    s.expect_absent('menu.key', 'trel.key')
    s.expect_stderr('')


# A folder where menu.key belongs: the save fails at its second file.
@on('desktop', 'console')
def e2e_failed_save_shows_the_failed_page(s):
    os.mkdir(s.file('menu.key'))
    s.start()
    s.press(A, page='missingfile')         # A ends the missing-file page
    s.press(DOWN, page='menu-console-only')  # the cursor to "Exit and save"
    s.press(A, page='menu-console-only-cursor-on-save')  # "Exit and save"
    s.press(A, frames=2, page='page-save')  # Yes: saving, then the failed page
    s.press_to_exit(A, shown=['page-saving', 'page-save-failed'])  # A ends the failed page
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
    s.start()
    s.press(DOWN, shown=STRAIGHT_TO_THE_MENU)  # a stored file: straight to the menu
    s.press(A, page='menu-console-only-cursor-on-save')  # "Exit and save"
    s.press(A, frames=2, page='page-save')  # Yes
    s.press_to_exit(A, shown=['page-saving', 'page-save-failed'])  # A ends the failed page
    s.same_file('zarizezoz.bin', stored)
    s.same_file('menu.key', s.golden('default_menu.key'))
    s.same_file('trel.key', s.golden('default_trel.key'))
    s.expect_no_hidden_files()
    s.expect_stderr('write error to zarizezoz_files/zarizezoz.bin in writeconfig(): line __LINE__ \n')


def start_up_error(s, picture, line):
    """A picture missing: start-up ends with status 1 and two lines."""
    os.remove(s.file(picture))
    s.start(shows=False)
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
    s.start(closed=closed)                 # the missing-file page
    what = ' (descriptors %s closed)' % (' '.join(map(str, closed)) or 'none')
    s.press(A)                             # the menu
    s.press(DOWN)                          # "Exit and save" (no USB joysticks)
    s.press(A, key='Return')               # "Update settings and exit?", Yes
    s.press(A, frames=2)                   # saving, then the result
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
# devices (padbed, on umockdev) that SDL's own driver reads. The pads are
# pressed only after the page they answer has shown. A pad's button is
# pushed and let go (s.push N BUTTON: the press answers, by default four
# pictures follow: the confirmation and the next item); s.pad sends one
# command and, with frames, waits.

# Desktop build: the keyboard plays the console, the pads are USB joysticks
# 1 and 2 (pad 0 and pad 1).

def desktop_menu_to_usb(s, joystick):
    """From the missing-file page of a first start to the first item of a
    USB joystick's wizard: the menu's cursor stops on both."""
    s.press(A)                             # the menu
    s.press(DOWN)                          # USB Joystick 1
    if joystick == 2:
        s.press(DOWN)                      # USB Joystick 2
    s.press(A, key='Return', page='menu-two-joysticks' if joystick == 2 else None)  # the wizard's Up


def desktop_to_usb(s, joystick):
    """The same from the start with two plain pads: the count shows two USB
    joysticks."""
    s.start(pads=['usbpad', 'usbpad'])     # the missing-file page
    s.expect_count(3)                      # "2 usb joysticks detected"
    desktop_menu_to_usb(s, joystick)


def desktop_save(s, joystick):
    """From the menu, its cursor on USB Joystick 1 or 2."""
    if joystick == 1:
        s.press(DOWN)
    s.press(DOWN)                          # "Exit and save"
    s.press(A)                             # "Update settings and exit?", Yes
    s.press(A, frames=2)                   # saving, then saved
    s.press_to_exit(B)


def usb2_actions(s, n):
    """USB joystick 2's items after the directions with buttons 0 to 4 of
    pad N (Alternate thrust to Delete ship), then the completion page's
    wait ended with button 5."""
    for b in (0, 1, 2, 3):
        s.push(n, b)
    s.push(n, 4)                           # Delete ship: the completion page
    s.push(n, 5, frames=1)                 # any button: the menu


def pads_desktop_usb1_axes_held_and_trigger(s):
    desktop_to_usb(s, 1)
    # Up: the stick pushed up and held. During the confirmation the trigger
    # is pulled and let go; the flush drops that, but SDL now knows it rests
    # at its low end.
    s.pad(0, 'axis', 1, -20000)
    s.pad(0, 'axis', 2, 255)
    s.pad(0, 'axis', 2, 0, frames=4)
    # Down: the stick, still held as the page appears, comes back slowly
    # (beyond 500 on the way: no answer), then goes down.
    s.path(0, 1, -12000, -6000, -1000, -300, 0, 25000, frames=4)
    # Left: the stick let go slowly again; then the trigger, whose first
    # report is still in its resting half, then past the middle to the end,
    # and let go during the confirmation. (Held until Right's page and let
    # go there, it would answer Right with its resting half.)
    s.path(0, 1, 9000, 200)
    s.path(0, 2, 40, 128, 255, 0, frames=4)
    # Right: the stick to the right.
    s.pad(0, 'axis', 0, 20000, frames=4)
    s.pad(0, 'axis', 0, 0)
    s.push(0, 0)                           # Alternate thrust
    s.push(0, 1)                           # Primary fire
    s.push(0, 2)                           # Secondary fire
    s.push(0, 3)                           # Escape
    s.push(0, 4)                           # Zoom in
    s.push(0, 5)                           # Zoom out
    s.press(VOLUP, frames=4)               # Search: skipped with Vol+
    s.push(0, 6)                           # Exit
    s.push(0, 7)                           # Cancel
    s.push(0, 9)                           # Delete ship: the completion page
    s.push(0, 8, frames=1)                 # any button: the menu
    desktop_save(s, 1)
    s.expect_saved_ints('desktop_usb1_axes')


def pads_desktop_usb2_hats_on_two_hats(s):
    desktop_to_usb(s, 2)
    s.pad(1, 'hat', 1, 'up', frames=4)     # Up on hat 1
    s.pad(1, 'hat', 1, 'centre')
    # In hat mode the stick answers nothing. This also wakes its axis 0:
    # SDL2's driver (under sdl12-compat) drops an axis's first motion while
    # it stays within 409 of where the axis was when opened, and the
    # completion page below must see a motion of 100.
    s.pad(1, 'axis', 0, 3000)
    s.pad(1, 'axis', 0, 0)
    for direction in ('down', 'left', 'right'):  # hat 0 answers nothing now
        s.pad(1, 'hat', 0, direction)
        s.pad(1, 'hat', 0, 'centre')
        s.pad(1, 'hat', 1, direction, frames=4)
        s.pad(1, 'hat', 1, 'centre')
    s.push(1, 0)                           # Alternate thrust
    s.push(1, 1)                           # Primary fire
    s.push(1, 2)                           # Secondary fire
    s.push(1, 3)                           # Cancel
    s.press(VOLUP, frames=4)               # Delete ship: skipped; completion
    s.pad(1, 'axis', 0, 100, frames=1)     # the smallest motion ends the wait
    desktop_save(s, 2)
    s.expect_saved_ints('desktop_usb2_hats')


def pads_desktop_usb1_buttons_with_axis_noise(s):
    desktop_to_usb(s, 1)
    # A worn stick trembles within 500 of the centre all the while.
    noise = [300, -450, -200, 499, -499, 120]
    i = 0
    for b in (4, 5, 6, 7):                 # Up, Down, Left, Right on buttons
        s.pad(0, 'axis', i % 2, noise[i % 6])
        i += 1
        s.push(0, b)
    s.press(VOLUP, frames=4)               # Alternate thrust: skipped
    for b in (0, 1, 2, 3, 8, 9):           # Primary to Search
        s.pad(0, 'axis', i % 2, noise[i % 6])
        i += 1
        s.push(0, b)
    s.press(VOLUP, frames=4)               # Exit: skipped
    s.push(0, 1)                           # Cancel
    s.press(VOLUP, frames=4)               # Delete ship: skipped; completion
    s.push(0, 0, frames=1)
    desktop_save(s, 1)
    s.expect_saved_ints('desktop_usb1_buttons')


# A worn stick (devices/worn.pad) as USB joystick 2: it rests beyond 500 on
# one side of both its axes and trembles there, yet answers on both sides.
def pads_desktop_worn_stick_on_both_sides(s):
    s.start(pads=['usbpad', 'worn'])       # the missing-file page
    # The stick trembles where it rests before the wizard starts: from then
    # on SDL knows where that is (SDL2's driver knows it from the start).
    s.path(1, 0, 2000, 1900)
    s.path(1, 1, -2200, -2300)
    desktop_menu_to_usb(s, 2)
    # Up: it trembles, then goes up to the end, on the side it rests on;
    # let go during the confirmation.
    s.path(1, 1, -2600, -2000, -9000, -24000, -32768, -2300, frames=4)
    # Down: it trembles, then goes down, the other side.
    s.path(1, 1, -2500, -1200, 6000, 32767, -2300, frames=4)
    # Left: across, the other side of where it rests.
    s.path(1, 0, 2200, 1200, -9000, -32768, 1900, frames=4)
    # Right: across to the end of the side it rests on.
    s.path(1, 0, 1600, 12000, 25000, 32767, 1900, frames=4)
    usb2_actions(s, 1)
    desktop_save(s, 2)
    s.expect_saved_ints('desktop_worn')


# Console build: pad 0 is the console's own, the others are USB joysticks.
# No key is pressed: a press of the console's buttons is a push of pad 0.

def padded_save(s):
    """From the menu's "Exit and save"."""
    s.press(A, frames=1)                   # "Update settings and exit?", Yes
    s.press(A, frames=2, hold=400)         # saving, then saved
    s.press_to_exit(B)


@on('padded')
def pads_console_first_start_from_the_pads(s):
    s.start(pads=['usbpad'])               # the missing-file page
    s.expect_count(2)
    s.press(A)                             # the menu
    s.press(A)                             # the console's wizard, Up
    s.ignored(UPLEFT)                      # a diagonal is refused on Up
    s.press(UP, frames=4)                  # Up: stick up
    s.press(DOWN, frames=4)                # Down: stick down
    s.press(LEFT, frames=4)                # Left: stick left
    s.press(RIGHT, frames=4)               # Right: stick right
    s.press(VOLUP, frames=4)               # Alternate thrust: skipped (Vol+)
    s.press(A, frames=4)                   # Primary fire: A
    s.press(Y, frames=4)                   # Secondary fire: Y
    s.press(B, frames=4)                   # Escape and search: B
    s.press(L, frames=4)                   # Zoom in: left trigger
    s.press(R, frames=4)                   # Zoom out: right trigger
    s.press(SELECT, frames=4)              # Exit: Select
    s.press(START, frames=4)               # Cancel: Start
    s.press(X, frames=4)                   # Delete ship: X; completion
    s.press(CLICK)                         # the stick's click: the menu
    s.press(DOWN)                          # USB Joystick 1
    s.press(A)                             # its wizard, Up
    s.pad(1, 'axis', 1, -32768, frames=4)  # Up: stick up, held
    s.path(1, 1, -16000, -700, -300, 32767, frames=4)  # Down: let go slowly, then down
    s.path(1, 1, 5000, 0)                  # Left
    s.pad(1, 'axis', 0, -20000, frames=4)
    s.pad(1, 'axis', 0, 0)                 # Right
    s.pad(1, 'axis', 0, 20000, frames=4)
    s.pad(1, 'axis', 0, 0)
    s.press(VOLUP, frames=4)               # Alternate thrust: skipped
    for b in range(9):                     # Primary fire to Delete ship
        s.push(1, b)
    s.push(1, 9, frames=1)                 # the menu
    s.press(DOWN)                          # stick down passes over USB Joystick 2
    padded_save(s)
    s.expect_saved_ints('console_first_start')


@on('padded')
def pads_console_three_usb_pads(s):
    # Four controllers: SDL reports them all, the program opens the first
    # three.
    s.place_stored(s.expected('console_first_start.ints'))
    s.start(pads=['usbpad', 'usbpad', 'usbpad'])  # a stored file: the menu at once
    s.expect_count(4)                      # "3 usb joysticks detected"
    s.press(DOWN)                          # USB Joystick 1
    s.press(DOWN)                          # USB Joystick 2 (grey, the cursor stops)
    s.press(A)                             # its wizard, Up
    for b in range(9):                     # Up to Delete ship on buttons
        s.pad(3, 'button', b, 1)           # the fourth pad is not opened
        s.pad(3, 'button', b, 0)
        s.push(2, b)
    s.push(2, 9, frames=1)                 # the menu
    s.press(DOWN)                          # Exit and save
    padded_save(s)
    s.expect_saved_ints('console_three_pads')


def padded_menu_to_usb2(s):
    """From the console program's menu to the first item of USB joystick 2's
    wizard."""
    s.press(DOWN)                          # USB Joystick 1
    s.press(DOWN)                          # USB Joystick 2
    s.press(A)                             # its wizard, Up


def padded_usb2_actions_and_save(s, name):
    """After USB joystick 2's directions: its other items, the save, and
    the files expected/NAME*."""
    usb2_actions(s, 2)
    s.press(DOWN)                          # Exit and save
    padded_save(s)
    s.expect_saved_ints(name)


# A cheap pad (devices/narrow.pad) as USB joystick 2: Up on a trigger that
# is a switch, the other directions on sticks that run 0..255.
@on('padded')
def pads_console_switch_trigger_and_narrow_sticks(s):
    s.start(pads=['usbpad', 'narrow'])     # the missing-file page
    s.press(A)                             # the menu
    # The right trigger pressed and let go on the menu (which takes only
    # the console's pad): from then on SDL knows it rests at one end.
    s.path(2, 5, 255, 0)
    padded_menu_to_usb2(s)
    # Up: the trigger, from its rest to its other end in one report; let go
    # during the confirmation.
    s.path(2, 5, 255, 0, frames=4)
    s.path(2, 1, 160, 255, 128, frames=4)  # Down: the left stick (a small flat)
    s.path(2, 3, 90, 0, 127, frames=4)     # Left: the right stick (no flat)
    s.path(2, 3, 200, 255, 127, frames=4)  # Right
    padded_usb2_actions_and_save(s, 'console_narrow')


# A pad whose sticks run 0..65535 with a declared fuzz and flat
# (devices/wide.pad) as USB joystick 2. Classic SDL reads 0 inside the
# flat; SDL2's driver reads the left stick's rest as -1095 across, beyond
# 500 on the side Left pushes to.
@on('padded')
def pads_console_wide_sticks_with_flat_and_fuzz(s):
    s.start(pads=['usbpad', 'wide'])       # the missing-file page
    s.press(A)                             # the menu
    # The left stick trembles near its rest, inside the flat.
    s.path(2, 0, 31400, 31673)
    s.path(2, 1, 33200, 32915)
    padded_menu_to_usb2(s)
    # Up, Down: the left stick (on classic SDL its first motion is inside
    # the flat and reads 0).
    s.path(2, 1, 30000, 20000, 0, 32915, frames=4)
    s.path(2, 1, 34500, 45000, 65535, 32915, frames=4)
    # Left: it trembles, then goes left all the way.
    s.path(2, 0, 31400, 28000, 16000, 4000, 0, 31673, frames=4)
    # Right: the right stick (resting at the middle).
    s.path(2, 2, 34000, 40000, 65535, 32768, frames=4)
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
# (console only). USB pads are plugged in at /dev/input/event0 on
# (tests/console/console.py says how); the pages of a run with N of them
# are docs/pages/usbN-*.png, the base screen counting them.

def usb_item(usb, joy, k):
    """The pages an answer to joystick JOY's item k - 1 shows, with USB
    usb pads: the confirmation, then item k."""
    return ([] if k == 1 else ['usb%d-wizard-confirmation-%d' % (usb, i) for i in (1, 2, 3)]) + \
        ['usb%d-wizard-%d-item-%02d' % (usb, joy, k)]


def usb_completion(usb):
    return ['usb%d-wizard-completion-%d' % (usb, i) for i in (1, 2, 3)] + \
        ['usb%d-wizard-completed' % usb]


def pad_lines(*kinds):
    """What the console's SDL prints as it opens USB pads of these kinds
    through the joystick API (tests/console/console.py, PADS)."""
    import console
    return ''.join('JSIOCGAXES reports %d\nJSIOCGBUTTONS reports %d\n' % console.PADS[k][1:3]
                   for k in kinds)


def expect_saved_with_pads(s, name, kinds):
    expected = s.repo('tests/console/expected/' + name)
    s.step = 'expect the saved files'
    s.same_file('zarizezoz.bin', s.stored(expected + '.ints'), 'zarizezoz.bin')
    s.same_file('menu.key', expected + '_menu.key')
    s.same_file('trel.key', expected + '_trel.key')
    s.expect_stderr(pad_lines(*kinds))


def button(n, b):
    """Button B of USB pad N pressed and let go: the inputs of one step."""
    return (('pad', n, 'button', b, 1), ('pad', n, 'button', b, 0))


def axis(n, a, *values):
    """Axis A of USB pad N through VALUES, one report each."""
    return tuple(('pad', n, 'axis', a, v) for v in values)


def hat(n, a, *positions):
    """The hat of USB pad N (its axes A and A + 1) through POSITIONS."""
    return tuple(('pad', n, 'hat', a, p) for p in positions)


def usb_wizard(s, usb, joy, answers):
    """Joystick JOY's wizard, from its first item to the menu again, with
    USB pads plugged in: ANSWERS holds, per item, the inputs that answer it
    (VOLUP: skipped), or a pair (inputs the item must ignore, then those
    that answer it); the last entry ends the completion page."""
    for k, answer in enumerate(answers, 1):
        shown = usb_item(usb, joy, k) if k < len(answers) else usb_completion(usb)
        if isinstance(answer, list):
            ignore, answer = answer
            s.c.ignored(*ignore, step='item %d: input to ignore' % k, shown=shown)
            shown = []
        if answer == VOLUP:
            s.press(VOLUP, shown=shown)
        else:
            s.c.press(*answer, step='item %d: answer' % k, shown=shown)


def usb_save(s, usb, joy):
    """From the menu shown again after joystick JOY's wizard: the cursor to
    "Exit and save", Yes, and A on the saved page."""
    s.press(DOWN, page='usb%d-menu-cursor-on-usb%d' % (usb, joy))
    if joy == 1 and usb == 2:
        s.press(DOWN, page='usb2-menu-cursor-on-usb2')
    s.press(A, page='usb%d-menu-cursor-on-save' % usb)
    s.press(A, page='usb%d-page-save' % usb)   # Yes: saving, then saved
    s.press_to_exit(A, shown=['usb%d-page-saving' % usb, 'usb%d-page-saved' % usb])


def usb_start(s, kinds, joy):
    """A first start with USB pads of these KINDS, through the missing-file
    page and the menu to joystick JOY's wizard."""
    usb = len(kinds)
    s.c.plug(kinds)
    s.start()
    s.press(A, page='usb%d-missingfile' % usb)   # the menu
    s.press(DOWN, page='usb%d-menu' % usb)       # USB Joystick 1
    if joy == 2:
        s.press(DOWN, page='usb%d-menu-cursor-on-usb1' % usb)  # USB Joystick 2
    s.press(A, page='usb%d-menu-cursor-on-usb%d' % (usb, joy))  # its wizard


# One pad: the menu with one USB joystick; USB joystick 1 on buttons.
@on('console')
def console_usb1_buttons_one_pad(s):
    s.c.plug(['usbpad'])
    s.start()
    s.press(A, page='usb1-missingfile')    # the menu, one USB joystick
    s.press(UP, page='usb1-menu')          # Up on the first entry: it stays
    s.press(DOWN)                          # USB Joystick 1
    s.press(A, page='usb1-menu-cursor-on-usb1')  # its wizard
    usb_wizard(s, 1, 1, [button(0, 4), button(0, 5), button(0, 6), button(0, 7), VOLUP,
                         button(0, 0), button(0, 1), button(0, 2), button(0, 3), button(0, 8),
                         VOLUP, button(0, 9), button(0, 10), button(0, 11), button(0, 3)])
    usb_save(s, 1, 1)
    expect_saved_with_pads(s, 'console_usb1_buttons', ['usbpad'])


# One pad with analog triggers resting at one end: USB joystick 1 on axes,
# both halves, a stick held from one item into the next.
@on('console')
def console_usb1_axes_held_stick_and_resting_trigger(s):
    usb_start(s, ['triggers'], 1)
    usb_wizard(s, 1, 1, [
        # Up: the resting trigger moved on its own side answers nothing;
        # the stick up answers, and stays held.
        [axis(0, 2, -25000, -32767), axis(0, 1, -20000)],
        # Down: the stick, still held as the page appears, comes back
        # slowly (beyond 500 on the way: no answer), then goes down.
        [axis(0, 1, -12000, -6000), axis(0, 1, -300, 25000)],
        # Left: let go, then the stick left.
        axis(0, 1, 200) + axis(0, 0, -20000),
        # Right: the other trigger, from its rest to its other end.
        [axis(0, 0, 0) + axis(0, 5, -30000), axis(0, 5, 32767)],
        button(0, 0) + axis(0, 5, -32767), button(0, 1), button(0, 2), button(0, 3),
        button(0, 4), button(0, 5), VOLUP, button(0, 6), button(0, 7), button(0, 8),
        button(0, 9)])
    usb_save(s, 1, 1)
    expect_saved_with_pads(s, 'console_usb1_axes', ['triggers'])


# Two pads: USB joystick 1 on a hat, which its stick cannot answer.
@on('console')
def console_usb1_hat_two_pads(s):
    usb_start(s, ['hatpad', 'usbpad'], 1)
    usb_wizard(s, 2, 1, [
        hat(0, 2, 'up', 'centre'),
        [axis(0, 0, 20000, 0), hat(0, 2, 'down', 'centre')],   # the stick: no answer
        hat(0, 2, 'left', 'centre'), hat(0, 2, 'right', 'centre'),
        button(0, 0), button(0, 1), button(0, 2), button(0, 3), button(0, 4),
        button(0, 5), button(0, 6), button(0, 7), button(0, 8), VOLUP,
        [button(1, 0), button(0, 0)]])      # the other pad does not end it
    usb_save(s, 2, 1)
    expect_saved_with_pads(s, 'console_usb1_hat', ['hatpad', 'usbpad'])


# Two pads: Vol- abandons USB joystick 1's wizard; USB joystick 2 on axes,
# both halves, its trigger resting at one end.
@on('console')
def console_usb1_abandoned_usb2_axes(s):
    usb_start(s, ['usbpad', 'triggers'], 1)
    s.c.press(*button(0, 4), step='item 1', shown=usb_item(2, 1, 1))
    s.c.press(*button(0, 5), step='item 2', shown=usb_item(2, 1, 2))
    s.press(VOLDOWN, shown=usb_item(2, 1, 3))  # Vol- abandons the wizard
    s.press(DOWN, page='usb2-menu-cursor-on-usb1')   # USB Joystick 2
    s.press(A, page='usb2-menu-cursor-on-usb2')      # its wizard
    usb_wizard(s, 2, 2, [
        [axis(1, 2, -20000) + button(0, 0), axis(1, 1, -20000, 0)],   # Up
        axis(1, 1, 30000, 0),                  # Down
        axis(1, 3, -32767, 0),                 # Left: the other stick
        axis(1, 2, 32767, -32767),             # Right: the trigger pulled
        button(1, 9), button(1, 8), button(1, 7), button(1, 6), VOLUP,
        button(1, 5)])
    usb_save(s, 2, 2)
    expect_saved_with_pads(s, 'console_usb2_axes', ['usbpad', 'triggers'])


# Two pads: USB joystick 2 on its hat, then on buttons (neither its stick
# nor its hat answers Down then).
@on('console')
def console_usb2_hat_then_buttons(s):
    usb_start(s, ['usbpad', 'hatpad'], 2)
    usb_wizard(s, 2, 2, [
        hat(1, 2, 'up', 'centre'), hat(1, 2, 'down', 'centre'), hat(1, 2, 'left', 'centre'),
        [button(1, 1), hat(1, 2, 'right', 'centre')],   # a button: no answer in hat mode
        button(1, 0), button(1, 1), button(1, 2), button(1, 3), VOLUP, button(1, 4)])
    s.press(A, page='usb2-menu-cursor-on-usb2')      # its wizard again: replaced
    usb_wizard(s, 2, 2, [
        button(1, 8), [axis(1, 0, 20000, 0) + hat(1, 2, 'up', 'centre'), button(1, 7)],
        button(1, 6), button(1, 5), VOLUP, button(1, 4), button(1, 3), button(1, 2),
        button(1, 1), button(1, 0)])
    usb_save(s, 2, 2)
    expect_saved_with_pads(s, 'console_usb2_buttons', ['usbpad', 'hatpad'])


# The console's buttons held as a player holds them (the pad's mask on
# every poll) across a page change, a pause, the confirmation frames and
# the saving page, and pressed during the pauses and animations: none of
# it answers anything.
@on('console')
def console_held_buttons_and_presses_in_pauses(s):
    c = s.c
    s.start()
    c.hold(A, page='missingfile')          # the menu; A still held
    c.let_go(A, page='menu-console-only')  # nothing entered
    c.hold(DOWN)                           # the cursor moves once, held through its pause
    c.let_go(DOWN, page='menu-console-only-cursor-on-save')
    # A second Down during the cursor's pause: dropped.
    c.press(DOWN, pause=[DOWN], step='press Down, again during its pause')
    s.press(UP, page='menu-console-only-cursor-on-exit')
    s.press(UP, page='menu-console-only-cursor-on-save')
    # The wizard, X pressed during the pauses before it: dropped.
    c.press(A, pause=[X], step='press A, X during its pause', page='menu-console-only')
    # Up answered and held through the confirmation, B pressed during it.
    c.hold(UP, pause=[B], step='hold Up, B during the confirmation', shown=item(1))
    c.let_go(UP, shown=item(2))            # Down's page: neither B nor Up answered it
    s.press(VOLDOWN)                       # the wizard abandoned: the menu
    s.press(DOWN, page='menu-console-only')
    s.press(A, page='menu-console-only-cursor-on-save')  # "Exit and save"
    c.hold(A, page='page-save')            # Yes, held through saving and saved
    c.let_go(A, shown=['page-saving', 'page-saved'])
    s.press_to_exit(A)
    s.expect_saved_defaults()


# The paths a player can take on the console that the other runs do not:
# Up on the first entry and Down on the last (the cursor stays), X on the
# menu and on each Yes/No page (not a select), No on the abandon page and
# on the defaults page (back to the menu), No on the save page.
@on('console')
def console_every_menu_path(s):
    stored = redefined_stored_file(s)
    s.start()
    s.press(UP, shown=STRAIGHT_TO_THE_MENU)  # Up on the first entry: it stays
    s.ignored(X)                           # X selects nothing
    s.press(DOWN)
    s.press(A, page='menu-console-only-cursor-on-save')  # "Exit and save"
    s.ignored(X, page='page-save')
    s.press(RIGHT)                         # No
    s.press(A, page='page-save-no')        # the menu again
    s.press(DOWN, page='menu-console-only-cursor-on-save')
    s.press(A, page='menu-console-only-cursor-on-exit')  # "Exit and don't save"
    s.ignored(X, page='page-abandon')
    s.press(A)                             # No: the menu again
    s.press(DOWN, page='menu-console-only-cursor-on-exit')
    s.press(A, page='menu-console-only-cursor-on-defaults')  # "Load default settings"
    s.ignored(X, page='page-defaults')
    s.press(A)                             # No: the menu again, nothing loaded
    s.press(DOWN, page='menu-console-only-cursor-on-defaults')  # on the last entry: it stays
    s.press(UP)
    s.press(A, page='menu-console-only-cursor-on-exit')
    s.press(LEFT, page='page-abandon')     # Yes
    s.press_to_exit(A, page='page-abandon-yes')
    s.same_file('zarizezoz.bin', stored, 'the stored file')
    s.expect_absent('menu.key', 'trel.key')
    s.expect_stderr('')
