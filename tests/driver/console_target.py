"""The console target: the console program under qemu on the console's own
SDL and video driver (tests/console/console.py is the machine: it stops
the program at each wait for input and reads every page it shows), taking
the steps of driver.Target. A press is written at the program's wait; the
step's pages are every page the program showed until its next wait (or its
end), each compared with its picture in docs/pages/. Desktop keys mean
nothing here: a step's key= is left aside, the button pressed. USB pads
are the machine's (tests/pads/devices/NAME.pad through the console's
joystick API); a press held for HOLD_MS is held on every poll until the
step's pages have shown and that long has passed."""

import functools
import os
import sys

import driver

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'console'))
import console as machine  # noqa: E402
import gdbremote  # noqa: E402


def translated(method):
    """A failure inside the machine becomes the driver's, with its report."""
    @functools.wraps(method)
    def step(self, *args, **kw):
        try:
            return method(self, *args, **kw)
        except (machine.Failure, gdbremote.StubError) as e:
            self.fail(str(e))
    return step


class Console(driver.Target):
    name = 'console'

    def folders(self):
        """The machine lays out the run's folders, its root for qemu beside
        them, in the run's own short folder."""
        symbols = machine.symbols(self.o.nm, self.o.program)
        self.c = machine.Console(self.o, driver.short_folder(self.testname), symbols)
        return self.c.work, self.c.run, self.c.files

    def state(self):
        return self.c.describe()

    def exit_status(self):
        return self.c.exitstatus

    def keep_pictures(self):
        self.kept += self.c.keep_pictures(self.picture_path)

    def stderr(self):
        return self.c.stderr()

    def fat_card(self, kib):
        why = self.c.fat_card(kib)
        if why:
            raise driver.Skip('cannot mount a FAT card here: %s' % why)

    def host_devices(self):
        return machine.host_devices(self.c)

    def usb(self, n, events):
        """The machine's inputs of events (kind, index, value) of USB
        joystick N."""
        return [('usb', n) + tuple(e) for e in events]

    @translated
    def start(self, pads=(), args=(), closed=(), page=None, shown=()):
        self.step = 'start' + (' with USB pads %s' % ', '.join(pads) if pads else '')
        pages = self.pages(shown, page)
        if closed:
            self.fail('the console starts its program with every stream open')
        self.c.plug(pads)
        self.c.start(*args)
        if pages:
            self.c.towait()
            self.c.look(pages)

    @translated
    def restart(self, page=None, shown=()):
        self.step = 'restart'
        pages = self.pages(shown, page)
        self.c.restart()
        self.c.towait()
        self.c.look(pages)

    @translated
    def press(self, button, page=None, shown=(), hold_ms=0, key=None):
        self.step = 'press %s%s' % (driver.NAMES[button], ' for %d ms' % hold_ms if hold_ms else '')
        pages = self.pages(shown, page)
        if not pages:
            self.fail('the step names no page it shows (a press that shows none is ignored())')
        if hold_ms:
            # Held on every poll until the step's pages have shown and
            # HOLD_MS have passed.
            self.c.hold([button], len(pages), hold_ms)
        else:
            self.c.press(button)
        self.c.towait()
        self.c.look(pages)

    @translated
    def press_in_pause(self, button, during, page=None, shown=()):
        self.step = 'press %s, then %s during its pause' % (
            driver.NAMES[button], driver.NAMES[during] if isinstance(during, int)
            else 'button %s of USB joystick %s' % (during[1], during[0]))
        pages = self.pages(shown, page)
        pause = [during] if isinstance(during, int) else \
            self.usb(during[0], [('button', during[1], 1), ('button', during[1], 0)])
        self.c.press(button, pause=pause)
        self.c.towait()
        self.c.look(pages)

    @translated
    def ignored(self, button, key=None):
        self.step = 'press %s (ignored)' % driver.NAMES[button]
        self.c.ignored(button)

    @translated
    def press_to_exit(self, button, status=0, shown=(), key=None):
        self.step = 'press %s (exit)' % driver.NAMES[button]
        pages = self.pages(shown, None)
        self.c.press(button)
        self.c.expect_exit(status, pages)

    @translated
    def events(self, n, *events, page=None, shown=(), hold_ms=0):
        """A pad's events are changes of its state: each holds until the
        next, so HOLD_MS asks nothing more here."""
        self.step = 'USB joystick %d: %s' % (n, '; '.join('%s %s %s' % e for e in events))
        pages = self.pages(shown, page)
        if not pages:
            self.c.ignored(*self.usb(n, events))
            return
        self.c.press(*self.usb(n, events))
        self.c.towait()
        self.c.look(pages)

    @translated
    def push(self, n, button, page=None, shown=(), hold_ms=0):
        self.step = 'push button %s of USB joystick %d%s' % (
            button, n, ' for %d ms' % hold_ms if hold_ms else '')
        pages = self.pages(shown, page)
        down, up = self.usb(n, [('button', button, 1)]), self.usb(n, [('button', button, 0)])
        if not pages:
            self.c.ignored(*(down + up))
            return
        if hold_ms:
            self.c.hold_usb(down, up, len(pages), hold_ms)
        else:
            self.c.press(*(down + up))
        self.c.towait()
        self.c.look(pages)

    @translated
    def push_to_exit(self, n, button, status=0, shown=()):
        self.step = 'push button %s of USB joystick %d (exit)' % (button, n)
        pages = self.pages(shown, None)
        self.c.press(*self.usb(n, [('button', button, 1), ('button', button, 0)]))
        self.c.expect_exit(status, pages)

    @translated
    def wait_for_page(self, name, shown=()):
        self.step = 'wait for the page %s' % name
        self.c.towait()
        self.c.look(self.pages(shown, name))

    @translated
    def wait_for_change(self):
        self.step = 'wait for a new page'
        self.c.towait()
        if not self.c.shown:
            self.fail('no new page showed')
        self.c.shown = []

    @translated
    def wait_for_exit(self, status=0):
        self.step = 'wait for the end'
        self.c.expect_exit(status)

    def stop_program(self):
        self.fail('a quit request: the console has none to send')

    def close(self):
        self.c.close()
        super().close()
