"""The console target: the console program under qemu (tests/console/
console.py runs it and stops it at each wait for input), taking the same
steps as the other targets. Frame counts and desktop keys mean nothing
here: a press is written at the program's next wait, and the page shown
there is what a step's page= compares with docs/pages/."""

import functools
import os
import sys

import driver

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'console'))
import console as harness  # noqa: E402
import gdbremote  # noqa: E402


def translated(method):
    """A failure inside the console harness becomes the driver's, with the
    scenario's line."""
    @functools.wraps(method)
    def step(self, *args, **kw):
        try:
            return method(self, *args, **kw)
        except (harness.Failure, gdbremote.StubError) as e:
            raise driver.Failure('%s\n  (%s)' % (e, driver.scenario_line()))
    return step


class Console(driver.Run):
    target = 'console'

    def __init__(self, opts, testname):  # pylint: disable=super-init-not-called
        self.o = opts
        self.testname = testname
        opts.symbols = harness.symbols(opts.nm, opts.program)
        opts.e2e = opts.expected
        self.c = harness.Console(opts, testname.split('.', 1)[-1])
        self.work, self.run, self.files = self.c.work, self.c.run, self.c.files
        self.proc = None
        self.step = 'none'
        self.saw = None
        self.mounted = []

    def report(self, why, where=None):
        try:
            self.c.fail('%s (%s)' % (why, where or driver.scenario_line()))
        except harness.Failure as e:
            return str(e)
        return why

    def stderr(self):
        return self.c.stderr()

    @translated
    def start(self, pads=(), args=(), closed=(), shows=True):
        if pads or closed:
            self.fail('the console target has only its own pad and its streams open')
        self.c.start(*args, gdb=shows)

    @translated
    def press(self, button, frames=None, hold=None, key=None, page=None, step=None):
        self.c.press(button, step=step or 'press %s' % driver.NAMES[button], page=page)

    @translated
    def ignored(self, button, key=None, page=None, step=None):
        step = step or 'press %s (ignored)' % driver.NAMES[button]
        if page:
            self.c.step = step
            self.c.towait()
            self.c.expect_page(page)
        self.c.ignored(button, step=step)

    @translated
    def refused(self, button, key=None, page=None):
        """The page takes the press and waits again, showing the same page."""
        self.press(button, page=page, step='press %s (refused)' % driver.NAMES[button])
        if page:
            self.expect_page(page)

    @translated
    def press_to_exit(self, button, key=None, status=0, page=None, step=None):
        self.press(button, page=page, step=step)
        self.c.expect_exit(status)

    @translated
    def expect_page(self, name):
        self.c.towait()
        self.c.expect_page(name)

    wait_for_page = expect_page

    @translated
    def wait_for_exit(self, status=0, within=None):
        self.c.expect_exit(status)

    def close(self):
        self.c.close()


driver.TARGETS['console'] = Console
