"""The console target: the console program under qemu on the console's own
SDL and video driver (tests/console/console.py is the machine: it stops
the program at each wait for input and reads every page it shows),
taking the same steps as the other targets. Frame counts and desktop keys
mean nothing here: a press is written at the program's next wait, and a
step's page= or shown= names every page the program showed since the step
before, each compared with its picture in docs/pages/."""

import functools
import os
import sys

import driver

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'console'))
import console as machine  # noqa: E402
import gdbremote  # noqa: E402


def translated(method):
    """A failure inside the machine becomes the driver's, with the
    scenario's line."""
    @functools.wraps(method)
    def step(self, *args, **kw):
        try:
            return method(self, *args, **kw)
        except (machine.Failure, gdbremote.StubError) as e:
            raise driver.Failure('%s\n  (%s)' % (e, driver.scenario_line()))
    return step


class Console(driver.Run):
    target = 'console'

    def folders(self):
        """The machine makes the run's folders, its root for qemu beside
        them."""
        self.o.symbols = machine.symbols(self.o.nm, self.o.program)
        self.c = machine.Console(self.o, self.testname.split('.', 1)[-1])
        return self.c.work, self.c.run, self.c.files

    def report(self, why, where=None):
        try:
            self.c.fail('%s (%s)' % (why, where or driver.scenario_line()))
        except machine.Failure as e:
            return str(e)
        return why

    def stderr(self):
        return self.c.stderr()

    def fat_card(self, kib):
        why = self.c.fat_card(kib)
        if why:
            raise driver.Skip('cannot mount a FAT card here: %s' % why)

    def host_devices(self):
        return machine.host_devices(self.c)

    @translated
    def start(self, pads=(), args=(), closed=(), shows=True):
        if pads or closed:
            self.fail('the console runs with its own pad alone and every stream open')
        self.c.start(*args, gdb=shows)

    @translated
    def restart(self):
        self.c.restart()

    @translated
    def press(self, button, frames=None, hold=None, key=None, page=None, shown=None, step=None):
        self.c.press(button, step=step or 'press %s' % driver.NAMES[button], page=page, shown=shown)

    @translated
    def ignored(self, button, key=None, page=None, shown=None):
        self.c.ignored(button, step='press %s (ignored)' % driver.NAMES[button], page=page,
                       shown=shown)

    def refused(self, button, key=None, page=None, shown=None):
        """The page takes the press and waits again, showing nothing new."""
        self.press(button, page=page, shown=shown, step='press %s (refused)' % driver.NAMES[button])

    @translated
    def press_to_exit(self, button, key=None, status=0, page=None, shown=None):
        self.c.press(button, step='press %s (exit)' % driver.NAMES[button], page=page, shown=shown)
        self.c.expect_exit(status)

    @translated
    def wait_for_exit(self, status=0, within=None):
        self.c.expect_exit(status)

    def close(self):
        self.c.close()


driver.TARGETS['console'] = Console
