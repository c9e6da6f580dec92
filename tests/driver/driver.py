"""One driver for the real program, on each target it runs on.

A scenario (scenarios.py) is a function of one argument, the run: a Target,
whose steps mean the same on every target. The targets:

  desktop   the desktop build under its own Xvfb, the console's buttons as
            key presses (xdotool) through the desktop key map, and USB pads
            (padbed, umockdev) where the scenario starts with some;
  padded    the console build under Xvfb with its own pad and USB pads all
            emulated (padbed): the console's buttons are its pad's buttons;
  console   the console program under qemu (console_target.py over the
            machine of tests/console/console.py).

run.py picks the target's class by name (target_class): no target is
registered by importing it.

Pages. Every step that can change the screen names the page it SHOWS, its
result, as openQA asserts a screen after a key, and waits for that page;
the pages it shows on the way there are listed, in order, in SHOWN:

  s.press(A, page='page-saved', shown=['page-saving'])

A page is named

  NAME          its picture docs/pages/NAME.png;
  NAME@N        that picture with the base screen's bottom line counting N
                controllers (N - 1 USB joysticks) instead of one: the
                desktop draws that line with countline, the console compares
                the rows above it (a picture docs/pages/NAME@N.png, where
                there is one, is compared whole);
  ~WORDS        a page that has no picture (WORDS say which, for the
                report): it is waited for as a page that none of the step's
                pictured pages is, and compared with nothing.

Any other name fails the step ("no such page"). Each target compares each
page where it sees it: the console every page the program shows (it stops
the program at each one); the desktop the last, and every page it catches
on the way (a picture that is none of the step's pages, held long enough to
be one, fails the step). A wait ends as soon as the program has ended.

The interface (Target): every target implements each step; one it cannot
take fails, saying so, never passes unchecked.

  start(pads=(), args=(), closed=(), page=None, shown=())
        starts the program with the USB pads PADS (names of
        tests/pads/devices: USB joysticks 1, 2, ...), the command line ARGS
        (the program reads none: they must change nothing) and the standard
        descriptors CLOSED closed, and waits for PAGE (after SHOWN). With no
        PAGE the program must end before it shows any (wait_for_exit next).
  restart(page=None, shown=())
        the next start on the same run folder (or card).
  press(button, page=..., shown=(), hold_ms=0, key=None)
        presses a button of the console (UP ... CLICK) and lets it go: for
        one poll of the pad (a key pressed and let go), or held for HOLD_MS
        ms; then waits for PAGE. KEY: another key of the desktop key map for
        that button (the desktop alone has keys; the others press BUTTON).
  press_in_pause(button, during, page=..., shown=())
        presses BUTTON as press does, and DURING (a console button, or (N,
        B): button B of USB joystick N) pressed and let go during the next
        pause the program makes after it (its 250 ms after a press, an
        animation's frame), then waits for PAGE. (The console alone: it
        stops the program as each pause begins.)
  ignored(button, key=None)
        a press after which no new page shows: the page takes it and waits
        on (a refused answer, a button the page does not take).
  press_to_exit(button, status=0, shown=(), key=None)
        the press ends the program, which shows SHOWN first and ends with
        STATUS.
  pad(n, kind, index, value, page=None, shown=(), hold_ms=0)
        one event of USB joystick N (1, 2, ...: the order of start's pads):
        KIND 'button' (INDEX a button, VALUE 1 pressed or 0 let go), 'axis'
        (INDEX an axis as SDL numbers them, VALUE its position in the pad's
        own range) or 'hat' (INDEX a hat, VALUE centre, up, down, left,
        right, upleft, upright, downleft or downright); then waits for PAGE.
        With no PAGE the event must show no new page (as ignored). HOLD_MS:
        the event's state held that long before the step waits.
  events(n, *events, page=None, shown=())
        several events of USB joystick N, each (kind, index, value), sent
        one after the other as one step (a gesture: the stick pushed, the
        trigger pulled and let go during the confirmation), then waits for
        PAGE (none: no new page).
  path(n, axis, *values, page=None, shown=())
        axis AXIS of USB joystick N through VALUES, one event each, as one
        step (events).
  push(n, button, page=None, shown=(), hold_ms=0)
        button BUTTON of USB joystick N pressed and let go (held HOLD_MS
        ms): the press answers, the release changes nothing.
  push_to_exit(n, button, status=0, shown=())
        as press_to_exit, with a button of USB joystick N.
  wait_for_page(name, shown=())
        waits for a page that follows by itself.
  wait_for_change()
        waits for any new page, held still, and returns nothing about it.
  wait_for_exit(status=0)
        the program ends by itself with STATUS.
  stop_program()
        a quit request (SIGTERM); the program must end with status 0.
  exit_status()
        how the program ended (None while it runs).
  stderr()
        what the program wrote to its standard error.

The expectations on the files (expect_saved, same_file, expect_absent ...)
and the failure report are the base class's, the same on every target: a
failure says why, the step and the scenario's own line, what the wait saw
last, how the program stands (running, or its exit status), the pictures
the run kept (the last screen or page, in true colours, beside CTest's log)
and the program's standard error.
"""

import hashlib
import inspect
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time

import card
import pictures

# The console's buttons, as its pad driver and the desktop key map number
# them (bit n of the console's pad mask; button n of joystick 0).
UP, UPLEFT, LEFT, DOWNLEFT, DOWN, DOWNRIGHT, RIGHT, UPRIGHT = range(8)
START, SELECT, L, R, A, B, X, Y, VOLUP, VOLDOWN, CLICK = range(8, 19)

NAMES = dict(enumerate(['Up', 'Up-left', 'Left', 'Down-left', 'Down', 'Down-right', 'Right',
                        'Up-right', 'Start', 'Select', 'L', 'R', 'A', 'B', 'X', 'Y', 'Vol+',
                        'Vol-', 'Click']))

# The key of the desktop key map for each button (README: "Driving it on a
# desktop"); a step may name another key of the same button.
KEYS = {UP: 'Up', DOWN: 'Down', LEFT: 'Left', RIGHT: 'Right', UPLEFT: 'KP_Home',
        DOWNLEFT: 'KP_End', DOWNRIGHT: 'KP_Next', UPRIGHT: 'KP_Prior', CLICK: 'KP_Begin',
        START: 's', SELECT: 'Tab', L: 'l', R: 'r', A: 'a', B: 'b', X: 'x', Y: 'y',
        VOLUP: 'equal', VOLDOWN: 'minus'}

WAIT = 60.0          # the longest any one wait may take
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))


class Failure(Exception):
    pass


class Skip(Exception):
    """The scenario cannot run here (ctest reports it skipped, status 77)."""


def scenario_line():
    """Where in a scenario file the step now failing was written:
    "scenarios.py:123 in NAME" (the first frame outside the driver)."""
    own = [os.path.join(HERE, name) for name in ('driver.py', 'run.py', 'console_target.py')]
    for frame in inspect.stack()[1:]:
        path = os.path.abspath(frame.filename)
        if path not in own and os.path.basename(path) not in ('console.py', 'gdbremote.py'):
            return '%s:%d in %s' % (os.path.basename(frame.filename), frame.lineno, frame.function)
    return 'no scenario line'


def ints_to_bin(path):
    """The stored mapping file of a text file of 72 whole numbers (three
    records of 24 fields; # starts a comment) as little-endian 32-bit
    integers."""
    values = []
    with open(path) as f:
        for line in f:
            if not line.startswith('#'):
                values += [int(v) for v in line.split()]
    return b''.join(struct.pack('<I', v & 0xffffffff) for v in values)


def readbytes(path):
    with open(path, 'rb') as f:
        return f.read()


def short_folder(testname):
    """A folder of the run's own with a short real path: the umockdev test
    bed's sockets live under it (a socket's path has 108 bytes at most), and
    SDL2's joystick driver (under sdl12-compat) finds no pad where the test
    bed's folder is reached through a symbolic link. So TMPDIR is used only
    where its real path is short; /tmp otherwise."""
    base = os.path.realpath(tempfile.gettempdir())
    if len(base) > 24 or not os.access(base, os.W_OK):
        base = '/tmp'
    return os.path.realpath(tempfile.mkdtemp(prefix='zz-', dir=base))


# ---- the names of pages

class Page:
    """A page a step names (see the module's docstring): its picture's path,
    the controllers its count line shows, or no picture."""

    def __init__(self, name, pages):
        self.name = name
        self.path, self.count = None, 1
        if name.startswith('~'):
            return
        base, at, count = name.partition('@')
        whole = os.path.join(pages, name + '.png')
        if at and count.isdigit() and int(count) > 1 and os.path.isfile(os.path.join(pages, base + '.png')):
            self.count = int(count)
            self.path = whole if os.path.isfile(whole) else os.path.join(pages, base + '.png')
            if self.path == whole:
                self.count = 1
        elif not at and os.path.isfile(whole):
            self.path = whole
        else:
            raise Failure('no such page: %s (docs/pages/ has no %s.png; a page without a '
                          'picture is named ~WORDS)' % (name, base))

    @property
    def pictured(self):
        return self.path is not None

    def __str__(self):
        return self.name


class Target:
    """One run of one scenario on one target: the steps a scenario takes
    (the module's docstring says what each means), the files it expects,
    and the one failure report."""

    name = None

    def __init__(self, opts, testname):
        self.o = opts
        self.testname = testname
        self.step = 'none'
        self.saw = None          # what the last wait saw last (or what says it)
        self.kept = []           # (what, path) of the pictures the run kept
        self.mounted = []
        self.work, self.run, self.files = self.folders()

    def folders(self):
        """The run's own folder, the installed program copied into it, and
        its zarizezoz_files/."""
        work = short_folder(self.testname)
        run = os.path.join(work, 'run')
        shutil.copytree(self.o.installed, run, symlinks=True)
        return work, run, os.path.join(run, 'zarizezoz_files')

    def page(self, name):
        try:
            return Page(name, self.o.pages)
        except Failure as e:
            self.fail(str(e))

    def pages(self, shown, page):
        """The pages a step names, in the order they show; the last is the
        step's result."""
        if isinstance(shown, str):
            self.fail('shown= takes a list of pages, not %r' % shown)
        names = list(shown) + ([page] if page else [])
        return [self.page(n) for n in names]

    # ---- the steps (the module's docstring)

    def unsupported(self, what):
        self.fail('%s: this target (%s) cannot take that step' % (what, self.name))

    def start(self, pads=(), args=(), closed=(), page=None, shown=()):
        self.unsupported('start')

    def restart(self, page=None, shown=()):
        self.start(page=page, shown=shown)

    def press(self, button, page=None, shown=(), hold_ms=0, key=None):
        self.unsupported('press')

    def press_in_pause(self, button, during, page=None, shown=()):
        self.unsupported('press_in_pause')

    def ignored(self, button, key=None):
        self.unsupported('ignored')

    def press_to_exit(self, button, status=0, shown=(), key=None):
        self.unsupported('press_to_exit')

    def pad(self, n, kind, index, value, page=None, shown=(), hold_ms=0):
        self.events(n, (kind, index, value), page=page, shown=shown, hold_ms=hold_ms)

    def events(self, n, *events, page=None, shown=(), hold_ms=0):
        self.unsupported('pad events')

    def path(self, n, axis, *values, page=None, shown=()):
        self.events(n, *[('axis', axis, v) for v in values], page=page, shown=shown)

    def push(self, n, button, page=None, shown=(), hold_ms=0):
        self.unsupported('push')

    def push_to_exit(self, n, button, status=0, shown=()):
        self.unsupported('push_to_exit')

    def wait_for_page(self, name, shown=()):
        self.unsupported('wait_for_page')

    def wait_for_change(self):
        self.unsupported('wait_for_change')

    def wait_for_exit(self, status=0):
        self.unsupported('wait_for_exit')

    def stop_program(self):
        self.unsupported('stop_program')

    def exit_status(self):
        return None

    def stderr(self):
        path = os.path.join(self.work, 'err')
        if not os.path.exists(path):
            return ''
        with open(path, errors='replace') as f:
            return f.read()

    # ---- the failure report

    def fail(self, why):
        raise Failure(self.report(why))

    def report(self, why, where=None):
        """What a failure shows: WHY, the step and the scenario's line, what
        the wait saw last, how the program stands, the pictures kept, the
        program's stderr."""
        lines = ['%s (step: %s; %s)' % (why, self.step, where or scenario_line())]
        saw = self.saw() if callable(self.saw) else self.saw
        if saw:
            lines.append('  the wait saw last: %s' % saw)
        lines += ['  ' + line for line in self.state()]
        try:
            self.keep_pictures()
        except Exception as e:  # the report must come out whatever else failed
            lines.append('  (the pictures could not be kept: %s)' % e)
        lines += ['  %s: %s' % (what, path) for what, path in self.kept]
        err = self.stderr()
        if err:
            lines.append("--- the program's stderr:\n" + err.rstrip('\n'))
        return '\n'.join(lines)

    def state(self):
        """How the program stands, for the report: lines."""
        code = self.exit_status()
        return ['the program is still running' if code is None else
                'the program has ended, with status %s' % describe(code)]

    def keep_pictures(self):
        """Keeps what the program showed last as PNG files (self.kept)."""

    def picture_path(self, what):
        """Where the run keeps a picture: beside CTest's log."""
        where = os.environ.get('ZZ_SCREENS') or getattr(self.o, 'logdir', None) or os.getcwd()
        os.makedirs(where, exist_ok=True)
        return os.path.join(where, '%s.%s.png' % (self.testname, what))

    # ---- the paths of expected files

    @staticmethod
    def repo(path):
        """A path of the repository."""
        return os.path.join(TOP, path)

    def golden(self, name):
        return os.path.join(self.o.golden, name)

    def expected(self, name):
        return os.path.join(self.o.expected, name)

    def stored(self, ints):
        """The stored file of an expected .ints file, as a path in the
        run's own folder."""
        path = os.path.join(self.work, os.path.basename(ints) + '.bin')
        with open(path, 'wb') as f:
            f.write(ints_to_bin(ints))
        return path

    def place_stored(self, ints):
        """Puts the stored file of an .ints file where the program reads it."""
        shutil.copyfile(self.stored(ints), os.path.join(self.files, 'zarizezoz.bin'))

    # ---- the files a run leaves

    def file(self, name):
        return os.path.join(self.files, name)

    def same_file(self, name, expected, what=None):
        path = self.file(name) if not os.path.isabs(name) else name
        what = what or name
        if not os.path.isfile(path):
            self.fail('%s was not written' % what)
        got, want = readbytes(path), readbytes(expected)
        if got != want:
            at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                      min(len(got), len(want)))
            self.fail('%s differs from %s (%d bytes, %d expected, first difference at byte %d)'
                      % (what, expected, len(got), len(want), at))

    def expect_saved(self, stored, menu, trel, what=''):
        """The three files a save must leave, and nothing on stderr."""
        self.step = 'expect the saved files'
        self.same_file('zarizezoz.bin', stored, 'zarizezoz.bin' + what)
        self.same_file('menu.key', menu, 'menu.key' + what)
        self.same_file('trel.key', trel, 'trel.key' + what)
        self.expect_stderr('')

    def expect_saved_defaults(self, what=''):
        self.expect_saved(self.golden('default_zarizezoz.bin'), self.golden('default_menu.key'),
                          self.golden('default_trel.key'), what)

    def expect_saved_ints(self, name):
        """The save left expected/NAME.ints, NAME_menu.key and NAME_trel.key."""
        self.expect_saved(self.stored(self.expected(name + '.ints')),
                          self.expected(name + '_menu.key'), self.expected(name + '_trel.key'))

    def expect_stderr(self, want):
        self.step = 'expect stderr'
        if self.stderr() != want:
            self.fail('stderr is %r, not %r' % (self.stderr(), want))

    def expect_stderr_line(self, start, how=''):
        """Exactly one line on stderr, beginning with START (HOW: the
        circumstances, for the message)."""
        self.step = 'expect the line on stderr'
        err = self.stderr()
        how = ' (%s)' % how if how else ''
        if not err.startswith(start):
            self.fail('no line %r on stderr%s: %r' % (start, how, err))
        if err.count('\n') != 1:
            self.fail('more than one line on stderr%s: %r' % (how, err))

    def expect_nothing_written_since(self, path):
        """No file of the run-time folder changed after PATH was written."""
        self.step = 'expect no file written'
        since = os.stat(path).st_mtime_ns
        for folder, _, names in os.walk(self.files):
            for name in names:
                p = os.path.join(folder, name)
                if os.path.isfile(p) and os.stat(p).st_mtime_ns > since:
                    self.fail('a file was written: %s' % os.path.relpath(p, self.files))

    def expect_absent(self, *names):
        self.step = 'expect no %s' % ', '.join(names)
        for name in names:
            if os.path.lexists(self.file(name)):
                self.fail('%s was written' % name)

    def expect_no_hidden_files(self):
        self.step = 'expect no temporary file'
        hidden = [n for n in os.listdir(self.files) if n.startswith('.')]
        if hidden:
            self.fail('a temporary file was left: %s' % ' '.join(sorted(os.listdir(self.files))))

    # ---- mounts (root only)

    def fat_card(self, kib):
        """Puts zarizezoz_files/ on a FAT file system, the console's memory
        card as a desktop mounts it (card.mount_fat). Where that cannot be
        done here, the scenario is skipped, saying why."""
        why = card.mount_fat(self.work, self.files, kib)
        if why:
            raise Skip('cannot mount a FAT card here: %s' % why)
        self.mounted.append(self.files)

    def mount_tmpfs(self, where, kilobytes):
        r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk' % kilobytes, 'zz-driver', where],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            self.mounted.append(where)
        return r.returncode == 0

    def close(self):
        for where in reversed(self.mounted):
            card.unmount(where)
        shutil.rmtree(self.work, ignore_errors=True)


def describe(code):
    return str(code) if code >= 0 else '%d (killed by signal %d)' % (code, -code)


class Screen(Target):
    """A target whose program shows its pages under an X server of its own
    (Xvfb): waits read the screen's frame buffer file."""

    KEYHOLD = 100            # ms a page must hold still before the next input
    # The pages that drop queued input only after they show (the run
    # sequence's and "Defaults loaded."): the next input waits longer.
    FLUSH_AFTER = ('missingfile', 'page-saved', 'page-save-failed', 'page-defaults-loaded')
    QUIET = 300              # ms a step that shows no page watches the screen
    STRAY = 1.5              # s a picture none of the step's pages may stay

    def __init__(self, opts, testname):
        super().__init__(opts, testname)
        self.xvfb = None
        self.screenfile = None
        self.last = None         # the checksum of the picture the steps saw last
        self.window = None
        self.proc = None
        self.env = {'ZARIZEZOZ_SCALE': '1'}   # the window at the page's own size
        self.countlines = {}
        self.pictures = {}       # the pages' pixels, read once a run

    # ---- the X server and the screen

    def start_x(self, geometry='320x240x16'):
        """The X server with one screen, by default the page's size. No
        pointer is drawn: the console has none. Returns the blank screen's
        checksum."""
        self.step = 'start the X server'
        fb = os.path.join(self.work, 'fb')
        os.makedirs(fb, exist_ok=True)
        if self.xvfb is not None:
            self.stop_x()
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(w), '-screen', '0', geometry, '-fbdir', fb, '-br',
             '-noreset', '-nolisten', 'tcp', '-nocursor'], pass_fds=(w,),
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, 'xvfb.log'), 'w'))
        os.close(w)
        display, deadline = b'', time.monotonic() + 30
        while not display.endswith(b'\n'):
            if self.xvfb.poll() is not None:
                self.fail('Xvfb did not start: %s' % open(os.path.join(self.work, 'xvfb.log')).read())
            if time.monotonic() > deadline:
                self.fail('Xvfb did not start in time')
            ready, _, _ = select.select([r], [], [], 0.1)
            if ready:
                more = os.read(r, 64)
                if not more:
                    self.fail('Xvfb closed its display pipe')
                display += more
        os.close(r)
        os.environ['DISPLAY'] = ':' + display.decode().strip()
        self.screenfile = os.path.join(fb, 'Xvfb_screen0')
        self.last = self.shot()
        return self.last

    def stop_x(self):
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def shot(self):
        with open(self.screenfile, 'rb') as f:
            return hashlib.md5(f.read()).hexdigest()

    def screen(self):
        return pictures.Xwd.read(self.screenfile)

    def keep_pictures(self):
        if not self.screenfile or not os.path.exists(self.screenfile):
            return
        path = self.picture_path('last-screen')
        pictures.write_png(path, self.screen().rgb())
        self.kept.append(('the screen at the end (checksum %s; the last picture the steps saw: %s)'
                          % (self.shot(), self.last), path))

    def state(self):
        if self.proc is None:
            return ['the program has not been started']
        return super().state()

    def exit_status(self):
        return None if self.proc is None else self.proc.poll()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # ---- the pages on the screen

    def countline(self, n):
        """The base screen's bottom rows counting N controllers, as the
        program draws them (the countline tool), as rows of (r, g, b)."""
        if n not in self.countlines:
            tool = getattr(self.o, 'countline', None)
            if not tool:
                self.fail('a page counting %d controllers, and no countline tool to draw it' % n)
            env = dict(os.environ, SDL_VIDEODRIVER='dummy', ZARIZEZOZ_SCALE='1')
            r = subprocess.run([tool, str(n)], cwd=self.run, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if r.returncode != 0:
                self.fail('countline failed: %s' % r.stderr.decode(errors='replace'))
            rows = pictures.HEIGHT - pictures.COUNT_ROW
            self.countlines[n] = pictures.rgb565_rows(r.stdout, len(r.stdout) // rows,
                                                      height=rows)
        return self.countlines[n]

    def wanted(self, page, xwd):
        """PAGE as rows of (r, g, b) and as the screen stores them (None
        where it stores no 5-6-5 pixels); None for a page with no picture.
        Each page is read and encoded once a run: a step's waits look at it
        many times."""
        if not page.pictured:
            return None
        key = (page.path, page.count, xwd.masks, xwd.bytes, xwd.msbfirst)
        if key not in self.pictures:
            rows = pictures.png_rgb(page.path)
            if page.count != 1:
                rows = rows[:pictures.COUNT_ROW] + self.countline(page.count)
            self.pictures[key] = rows, xwd.encode(rows)
        return self.pictures[key]

    def matches(self, want, xwd, x, y):
        rows, encoded = want
        if encoded is not None:
            return xwd.area(x, y) == encoded
        return not pictures.differing(rows, xwd.rgb(x, y, pictures.WIDTH, pictures.HEIGHT))

    def steady(self, what, started, deadline):
        """The screen's picture (its checksum and frame buffer): the file is
        read while the X server may be writing it, and a torn read is no
        picture the program showed; a picture counts once two reads 20 ms
        apart agree."""
        steady = readbytes(self.screenfile)
        while True:
            time.sleep(0.02)
            b = readbytes(self.screenfile)
            if b == steady:
                return hashlib.md5(b).hexdigest(), pictures.Xwd(b)
            steady = b
            self.waiting('%s, the screen to hold still for 20 ms' % what, started, deadline)

    def waiting(self, what, started, deadline):
        """One look of a wait for WHAT: it ends as soon as the program has
        ended, or when the time is up, saying what it had seen."""
        if self.proc is not None and not self.running():
            self.fail('the program ended (status %s) while the step waited for %s'
                      % (describe(self.proc.returncode), what))
        if time.monotonic() > deadline:
            self.fail('waited %d s in vain for %s' % (time.monotonic() - started, what))

    def hold_for(self, page):
        base = page.name.partition('@')[0]
        return max(self.KEYHOLD, 400 if base in self.FLUSH_AFTER else 0)

    def await_pages(self, pages, strays=True):
        """Waits until the screen shows the last of PAGES and holds still,
        each picture it catches on the way compared with the pages before
        it: one that is none of them, held for STRAY s, fails the step
        (STRAYS false: allowed, as while a window first shows). At another
        size than the page's (a scaled window) only a change is waited
        for."""
        if not pages:
            self.fail('the step names no page it shows (a press that shows none is ignored())')
        last = pages[-1]
        x, y, w, h = self.window_geometry()
        if (w, h) != (pictures.WIDTH, pictures.HEIGHT):
            self.wait_for_change()
            return
        before = self.last
        xwd = self.screen()
        wanted = [self.wanted(p, xwd) for p in pages]
        names = ', '.join(map(str, pages))
        if len(pages) == 1 and wanted[0] and self.shot() == before and self.matches(wanted[0], xwd, x, y):
            self.fail('the step names %s, the page shown before it: a press after which no new '
                      'page shows is ignored()' % last)
        started = time.monotonic()
        deadline = started + WAIT
        at = 0                      # the pages caught so far
        stray_since, seen = None, before
        while True:
            shot, xwd = self.steady('the page %s' % last, started, deadline)
            now = time.monotonic()
            if shot != seen:
                seen, stray_since = shot, None
            if shot == before:
                self.saw = 'the screen as it was before the step (%s)' % before
            else:
                found = next((k for k in range(at, len(pages))
                              if wanted[k] and self.matches(wanted[k], xwd, x, y)), None)
                if found is None and not wanted[-1] and \
                        not any(wt and self.matches(wt, xwd, x, y) for wt in wanted):
                    found = len(pages) - 1    # a page with no picture: none of the others
                if found == len(pages) - 1:
                    if self.held(shot, self.hold_for(last), started, deadline):
                        self.last, self.saw = shot, None
                        return
                    continue
                if found is not None:
                    at = found + 1
                    self.saw = 'the page %s (%s)' % (pages[found], shot)
                else:
                    stray_since = stray_since or now
                    # How far it is from each page is told only if the step
                    # fails: counting it at every look would take most of
                    # the run's time.
                    self.saw = lambda xwd=xwd: 'a page that is none of %s%s' % (
                        names, self.offs(pages, wanted, xwd, x, y))
                    if strays and now - stray_since > self.STRAY:
                        self.last = shot
                        self.fail('the screen shows a page that is none of %s, for %.1f s'
                                  % (names, now - stray_since))
            self.waiting('the page %s' % last, started, deadline)

    def offs(self, pages, wanted, xwd, x, y):
        """How far the screen is from each pictured page, and where a page
        differs only in the base screen's count line, what that means."""
        offs = []
        for p, wt in zip(pages, wanted):
            if wt:
                got = xwd.rgb(x, y, pictures.WIDTH, pictures.HEIGHT)
                n = pictures.differing(wt[0], got)
                above = pictures.differing(wt[0][:pictures.COUNT_ROW], got[:pictures.COUNT_ROW])
                offs.append('%d pixels off %s%s' % (n, p, '' if above else
                            ', all in the count line: the program found another number of '
                            'USB joysticks than the page counts'))
        return ' (%s)' % '; '.join(offs) if offs else ''

    def held(self, shot, hold, started, deadline):
        """Whether the screen stays SHOT for HOLD ms."""
        since = time.monotonic()
        while time.monotonic() - since < hold / 1000.0:
            time.sleep(0.02)
            if self.shot() != shot:
                return False
            self.waiting('the screen to hold still for %d ms' % hold, started, deadline)
        return True

    def quiet(self, what):
        """No new page shows for QUIET ms after an input that must change
        nothing."""
        started = time.monotonic()
        deadline = started + WAIT
        while time.monotonic() - started < self.QUIET / 1000.0:
            time.sleep(0.02)
            self.waiting(what, started, deadline)
            if self.shot() != self.last:
                shot, _ = self.steady(what, started, deadline)
                if shot != self.last:
                    self.saw = 'the screen %s, not %s as before the step' % (shot, self.last)
                    self.last = shot
                    self.fail('a new page showed after %s, which must show none' % what)

    def wait_for_page(self, name, shown=()):
        self.step = 'wait for the page %s' % name
        self.await_pages(self.pages(shown, name))

    def wait_for_change(self, hold=None):
        """Waits until the screen has changed since the last step and then
        held still for HOLD ms."""
        started = time.monotonic()
        deadline = started + WAIT
        while True:
            self.saw = 'the screen as it was (%s)' % self.last
            while self.shot() == self.last:
                self.waiting('a new picture', started, deadline)
                time.sleep(0.02)
            shot, _ = self.steady('a new picture', started, deadline)
            if shot != self.last and self.held(shot, self.KEYHOLD if hold is None else hold,
                                               started, deadline):
                self.last, self.saw = shot, None
                return

    def wait_for_screen(self, picture, what=None):
        """Waits until the screen shows the picture with checksum PICTURE."""
        started = time.monotonic()
        deadline = started + 30
        while self.shot() != picture:
            self.saw = 'the screen %s' % self.shot()
            self.waiting(what or 'the picture %s' % picture, started, deadline)
            time.sleep(0.02)
        self.saw = None
        self.last = picture

    # ---- the program

    def program_env(self):
        env = dict(os.environ, SDL_VIDEODRIVER='x11')
        for k, v in self.env.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def launch(self, command, closed=(), env=None, stdin=subprocess.DEVNULL):
        """Starts COMMAND in the run folder, its output in the work folder,
        with the descriptors CLOSED closed, as a launcher may start it."""
        def close_them():
            for fd in closed:
                os.close(fd)
        self.proc = subprocess.Popen(
            command, cwd=self.run, env=env or self.program_env(), stdin=stdin,
            stdout=open(os.path.join(self.work, 'out'), 'w'),
            stderr=open(os.path.join(self.work, 'err'), 'w'),
            preexec_fn=close_them if closed else None)

    def find_window(self):
        started = time.monotonic()
        deadline = started + 30
        while True:
            r = subprocess.run(['xdotool', 'search', '--class', 'trel-reconfig'],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ids = r.stdout.split()
            if ids:
                self.window = ids[0]
                return
            self.waiting("the program's window", started, deadline)
            time.sleep(0.05)

    def xdotool(self, *args):
        return subprocess.run(['xdotool'] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)

    def window_geometry(self):
        """The program's window's place and size: x, y, w, h. A window gone
        (SDL2 replaces its first) is looked up again."""
        r = self.xdotool('getwindowgeometry', '--shell', self.window)
        if r.returncode != 0 and self.running():
            self.find_window()
            r = self.xdotool('getwindowgeometry', '--shell', self.window)
        if r.returncode != 0:
            self.fail('could not read the geometry of window %s: %s' % (self.window, r.stderr.strip()))
        g = dict(line.split('=', 1) for line in r.stdout.split())
        return int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])

    def window_name(self):
        return self.xdotool('getwindowname', self.window).stdout.strip()

    def copy_screen(self, name):
        """Keeps the frame buffer as it is now, as a file of the work folder."""
        path = os.path.join(self.work, name)
        shutil.copy(self.screenfile, path)
        return path

    def upscaled(self, small, sx, sy, bx, by, w, h, scale):
        """None when the screen shows SMALL's (a kept screen file) area from
        (SX, SY) scaled up SCALE times from (BX, BY), in true colours; else
        the first pixel that differs."""
        return self.screen().upscaled(pictures.Xwd.read(small), sx, sy, bx, by, w, h, scale)

    def wait_for_exit(self, status=0, within=30.0):
        """Waits for the program to end by itself with STATUS."""
        self.step = self.step if self.step.endswith('(exit)') else 'wait for the end'
        try:
            code = self.proc.wait(within)
        except subprocess.TimeoutExpired:
            self.fail('the program did not end within %d s' % within)
        if code != status:
            self.fail('exit status %s, not %d' % (describe(code), status))

    def stop_program(self):
        """Ends the program as a quit request does; its status must be 0."""
        self.step = 'SIGTERM'
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(30)
        if code != 0:
            self.fail('exit status %s after SIGTERM' % describe(code))

    def close(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()
        super().close()
        self.stop_x()


class Desktop(Screen):
    """The desktop build under Xvfb, the console's buttons as keys; with
    pads, USB joysticks emulated by padbed (umockdev) that SDL's own
    driver reads: USB joystick n is pad n - 1."""

    name = 'desktop'
    PADHOLD = 150
    FIRST_PAD = 0            # the pad of padbed that is USB joystick 1

    def __init__(self, opts, testname):
        super().__init__(opts, testname)
        self.padbed = None

    def start(self, pads=(), args=(), closed=(), page=None, shown=()):
        """The X server starts first if no step has started it."""
        if self.xvfb is None:
            self.start_x()
        self.step = 'start' + (' with descriptors %s closed' % ' '.join(map(str, closed))
                               if closed else '')
        pages = self.pages(shown, page)
        if pads:
            self.start_padbed(pads, args)
        else:
            self.launch(['./trel-reconfig'] + list(args), closed=closed)
        if pages:
            # SDL2 (under sdl12-compat, drawing through OpenGL) replaces the
            # window it made first by another as it shows its first
            # picture, and keys sent to the first one fail: the window is
            # looked up again then.
            before = self.last
            self.find_window()
            self.wait_for_change(hold=0)
            self.find_window()
            self.last = before
            self.await_pages(pages, strays=False)

    def restart(self, page=None, shown=()):
        self.start(page=page, shown=shown)

    def start_padbed(self, pads, args):
        """The program in a test bed of emulated pads (padbed), whose
        sockets live in the run's own short folder. Under AddressSanitizer
        its runtime must be the first library loaded."""
        preload = []
        r = subprocess.run(['ldd', os.path.join(self.run, 'trel-reconfig')], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            self.fail('ldd cannot list the program\'s libraries: %s' % r.stderr.strip())
        for line in r.stdout.splitlines():
            if 'libasan.so' in line and '=>' in line:
                preload = ['--preload', line.split('=>')[1].split()[0]]
                break
        env = self.program_env()
        env['TMPDIR'] = self.work
        command = [self.o.padbed] + preload + [os.path.join(self.o.devices, p + '.pad') for p in pads]
        self.launch(command + ['--', './trel-reconfig'] + list(args), env=env, stdin=subprocess.PIPE)
        self.padbed = self.proc.stdin

    # ---- input

    def send(self, command):
        """One command for padbed (tests/pads/padbed.cpp)."""
        try:
            self.padbed.write(('%s\n' % command).encode())
            self.padbed.flush()
        except (BrokenPipeError, AttributeError):
            self.fail('padbed is gone' if self.padbed else 'the run was started without pads')

    def key(self, key, hold_ms=0):
        if hold_ms:
            r = self.xdotool('keydown', '--window', self.window, key)
            if r.returncode == 0:
                time.sleep(hold_ms / 1000.0)
                r = self.xdotool('keyup', '--window', self.window, key)
        else:
            r = self.xdotool('key', '--window', self.window, key)
        if r.returncode != 0 and not self.running():
            self.fail('the program ended before %s could be sent to it' % key)
        if r.returncode != 0:
            self.fail('could not send %s to window %s: %s' % (key, self.window, r.stderr.strip()))

    def button(self, button, key, hold_ms=0):
        """Presses and lets go a console button: its key on the desktop."""
        self.key(key or KEYS[button], hold_ms)

    def press(self, button, page=None, shown=(), hold_ms=0, key=None):
        self.step = 'press %s%s' % (key or NAMES[button], ' for %d ms' % hold_ms if hold_ms else '')
        pages = self.pages(shown, page)
        self.button(button, key, hold_ms)
        self.await_pages(pages)

    def ignored(self, button, key=None):
        self.step = 'press %s (ignored)' % (key or NAMES[button])
        self.button(button, key)
        self.quiet('the press of %s' % (key or NAMES[button]))

    def press_to_exit(self, button, status=0, shown=(), key=None):
        key = key or KEYS[button]
        self.step = 'press %s (exit)' % key
        pages = self.pages(shown, None)
        # The program may close its window between the key's press and
        # release, which makes xdotool report an error: only the end counts.
        self.xdotool('key', '--window', self.window, key)
        self.exit_after(pages, status)
        # The release may then never have reached the X server, which would
        # hold the key down for the next program: SDL2 (sdl12-compat)
        # reports keys held as its window gets the focus, as a press.
        self.xdotool('keyup', key)

    def exit_after(self, pages, status):
        """The pages a last input shows before the program ends: the screen
        is no longer the program's once it has ended, so a page is seen
        only while it still runs."""
        if pages and self.running():
            try:
                self.await_pages(pages)
            except Failure:
                if self.running():
                    raise
        self.wait_for_exit(status)

    # ---- the pads

    def padnumber(self, n):
        if not 1 <= n <= 3:
            self.fail('USB joystick %r: there are joysticks 1 to 3' % n)
        return n - 1 + self.FIRST_PAD

    def events(self, n, *events, page=None, shown=(), hold_ms=0):
        what = '; '.join('%s %s %s' % e for e in events)
        self.step = 'USB joystick %d: %s' % (n, what)
        pages = self.pages(shown, page)
        for kind, index, value in events:
            self.send('%d %s %s %s' % (self.padnumber(n), kind, index, value))
        if hold_ms:
            time.sleep(hold_ms / 1000.0)
        if pages:
            self.await_pages(pages)
        else:
            self.quiet('USB joystick %d: %s' % (n, what))

    def push(self, n, button, page=None, shown=(), hold_ms=0):
        self.step = 'push button %s of USB joystick %d' % (button, n)
        pages = self.pages(shown, page)
        pad = self.padnumber(n)
        self.send('%d button %s 1' % (pad, button))
        if hold_ms:
            time.sleep(hold_ms / 1000.0)
        self.send('%d button %s 0' % (pad, button))
        if pages:
            self.await_pages(pages)
        else:
            self.quiet('a push of button %s of USB joystick %d' % (button, n))

    def push_to_exit(self, n, button, status=0, shown=()):
        self.step = 'push button %s of USB joystick %d (exit)' % (button, n)
        self.pad_to_exit(self.padnumber(n), button, self.pages(shown, None), status)

    def pad_to_exit(self, pad, button, pages, status):
        try:
            self.padbed.write(('%s button %s 1\n' % (pad, button)).encode())
            self.padbed.flush()
        except BrokenPipeError:
            pass
        self.exit_after(pages, status)

    def hold_for(self, page):
        return max(super().hold_for(page), self.PADHOLD if self.padbed else 0)

    def wait_for_exit(self, status=0, within=30.0):
        super().wait_for_exit(status, within)
        if self.padbed:
            try:
                self.padbed.close()
            except BrokenPipeError:
                pass
            self.padbed = None


class Padded(Desktop):
    """The console build (no desktop key map) under Xvfb: the console's own
    pad is pad 0, found through SDL_JOYSTICK_DEVICE on classic SDL 1.2
    (SDL2's driver under sdl12-compat finds it as the first node); USB
    joystick n is pad n. No key is pressed."""

    name = 'padded'
    FIRST_PAD = 1

    def start(self, pads=(), args=(), closed=(), page=None, shown=()):
        shutil.copy(self.o.console, os.path.join(self.run, 'trel-reconfig'))
        os.environ['SDL_JOYSTICK_DEVICE'] = '/dev/input/event0'
        super().start(('console',) + tuple(pads), args, closed, page, shown)

    def button(self, button, key, hold_ms=0):
        self.send('0 button %d 1' % button)
        if hold_ms:
            time.sleep(hold_ms / 1000.0)
        self.send('0 button %d 0' % button)

    def press_to_exit(self, button, status=0, shown=(), key=None):
        self.step = 'press %s (exit)' % NAMES[button]
        self.pad_to_exit(0, button, self.pages(shown, None), status)


def target_class(name):
    """The class of the target NAME. The console's harness is imported only
    where it runs (it needs the console's machine)."""
    if name == 'console':
        import console_target
        return console_target.Console
    return {'desktop': Desktop, 'padded': Padded}[name]
