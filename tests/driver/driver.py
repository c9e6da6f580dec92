"""One driver for the real program, on each target it runs on.

A scenario (scenarios.py) is a function of one argument, the run, whose
steps are the same on every target: start with these files and pads,
press a button of the console, wait for the pages that follow, and expect
the files, the standard error and the exit status. The target decides how
a step is done:

  desktop   the desktop build under its own Xvfb, the console's buttons as
            key presses (xdotool) through the desktop key map, and USB pads
            (padbed, umockdev) where the scenario starts with some;
  padded    the console build under Xvfb with its own pad and USB pads all
            emulated (padbed): the console's buttons are its pad's buttons;
  console   the console program under qemu (see console.py), which plugs
            in through the same steps.

Every wait asks the program, never sleeps a fixed time: under Xvfb a step
waits until the screen has changed as often as the step's page shows new
pictures and then held still, and ends as soon as the program has ended.
A failure names the scenario's own line and step, what the wait waited for
and what it saw last, whether the program still runs, its standard error,
and keeps the last screen as a PNG in true colours beside CTest's log.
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
    "scenarios.py:123 in NAME" (the first frame outside this driver)."""
    own = [os.path.join(HERE, name) for name in ('driver.py', 'run.py', 'console_target.py')]
    for frame in inspect.stack()[1:]:
        if os.path.abspath(frame.filename) not in own:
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


class Options:
    """What a run needs from outside: the installed program, the expected
    files, the tools (see run.py)."""

    def __init__(self, **kw):
        self.__dict__.update(kw)


class Run:
    """One run of one scenario on one target; the steps a scenario takes."""

    target = None

    def __init__(self, opts, testname):
        self.o = opts
        self.testname = testname
        self.work, self.run, self.files = self.folders()
        self.proc = None
        self.step = 'none'
        self.saw = None          # what the last wait saw last
        self.mounted = []

    def folders(self):
        """The run's own folder, the installed program copied into it, and
        its zarizezoz_files/."""
        work = tempfile.mkdtemp(prefix='zz-%s-' % self.testname)
        run = os.path.join(work, 'run')
        shutil.copytree(self.o.installed, run, symlinks=True)
        return work, run, os.path.join(run, 'zarizezoz_files')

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

    # ---- the failure report

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def fail(self, why):
        raise Failure(self.report(why))

    def report(self, why, where=None):
        """What a failure shows: WHY, the step and the scenario's line, what
        the wait saw last, whether the program runs, the last screen kept,
        the program's stderr."""
        lines = ['%s (step: %s; %s)' % (why, self.step, where or scenario_line())]
        if self.saw:
            lines.append('  the wait saw last: %s' % self.saw)
        if self.proc is not None:
            if self.running():
                lines.append('  the program is still running')
            else:
                lines.append('  the program has ended, with status %s' % self.describe(self.proc.returncode))
        lines += self.keep_screen()
        err = self.stderr()
        if err:
            lines.append("--- the program's stderr:\n" + err.rstrip('\n'))
        return '\n'.join(lines)

    @staticmethod
    def describe(code):
        return str(code) if code >= 0 else '%d (killed by signal %d)' % (code, -code)

    def keep_screen(self):
        return []

    def stderr(self):
        path = os.path.join(self.work, 'err')
        if not os.path.exists(path):
            return ''
        with open(path, errors='replace') as f:
            return f.read()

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

    # ---- the program's end

    def wait_for_exit(self, status=0, within=30.0):
        """Waits for the program to end by itself with STATUS."""
        try:
            code = self.proc.wait(within)
        except subprocess.TimeoutExpired:
            self.fail('the program did not end within %d s' % within)
        if code != status:
            self.fail('exit status %s, not %d' % (self.describe(code), status))

    def stop_program(self):
        """Ends the program as a quit request does; its status must be 0."""
        self.step = 'SIGTERM'
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(30)
        if code != 0:
            self.fail('exit status %s after SIGTERM' % self.describe(code))

    # ---- mounts (root only)

    def fat_card(self, kib):
        """Puts zarizezoz_files/ on a FAT file system, the console's memory
        card as a desktop mounts it: an image of KIB KiB made with mkfs.vfat,
        mounted with fusefat (root and FUSE only), the pictures copied in
        (FAT keeps no modes: the files' bytes alone). Its driver runs
        single-threaded: its threads share one file position in the image
        (tests/bindings/fat_test.cpp says more). Where that cannot be done
        here, the scenario is skipped, saying why."""
        why = card.mount_fat(self.work, self.files, kib)
        if why:
            raise Skip('cannot mount a FAT card here: %s' % why)
        self.mounted.append(self.files)

    def restart(self):
        """The next start of the program on the same folder (or card)."""
        self.start()

    def mount_tmpfs(self, where, kilobytes):
        r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk' % kilobytes, 'zz-driver', where],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            self.mounted.append(where)
        return r.returncode == 0

    def close(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()
        for where in reversed(self.mounted):
            card.unmount(where)
        shutil.rmtree(self.work, ignore_errors=True)


class Screen(Run):
    """A target whose program shows its pages under an X server of its own
    (Xvfb): waits read the screen's frame buffer file."""

    def __init__(self, opts, testname):
        super().__init__(opts, testname)
        self.xvfb = None
        self.screenfile = None
        self.last = None         # the checksum of the picture the steps saw last
        self.window = None
        self.env = {'ZARIZEZOZ_SCALE': '1'}   # the window at the page's own size

    # ---- the X server and the screen

    def start_x(self, geometry='320x240x16'):
        """The X server with one screen, by default the page's size. No
        pointer is drawn: the console has none."""
        self.step = 'start the X server'
        fb = os.path.join(self.work, 'fb')
        os.makedirs(fb, exist_ok=True)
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

    def shot(self):
        with open(self.screenfile, 'rb') as f:
            return hashlib.md5(f.read()).hexdigest()

    def keep_screen(self):
        if not self.screenfile or not os.path.exists(self.screenfile):
            return []
        where = os.environ.get('ZZ_SCREENS') or os.getcwd()
        os.makedirs(where, exist_ok=True)
        picture = os.path.join(where, '%s.last-screen.png' % self.testname)
        tool = os.environ.get('ZZ_SCREENSHOT')
        if not tool:
            picture = picture[:-4] + '.xwd'
            shutil.copy(self.screenfile, picture)
        else:
            r = subprocess.run([tool, self.screenfile, picture], stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                return ['  (the last screen could not be kept: %s)' % r.stderr.strip()]
        return ['  the screen at the end (checksum %s; the last picture the steps saw: %s)'
                % (self.shot(), self.last),
                '  is kept in %s' % picture]

    def expect_page(self, name):
        """The page on screen (the window at scale 1) is docs/pages/NAME.png,
        pixel for pixel at the display's depth."""
        x, y, w, h = self.window_geometry()
        if (w, h) != (pictures.WIDTH, pictures.HEIGHT):
            self.fail('the window is %dx%d: no page to compare with docs/pages/%s.png' % (w, h, name))
        got = pictures.xwd_rgb(readbytes(self.screenfile), x, y)
        want = pictures.png_rgb(os.path.join(self.o.pages, name + '.png'))
        diff = pictures.differing(want, got)
        if diff:
            self.fail('the page differs from docs/pages/%s.png in %d pixels' % (name, diff))

    def wait_for_page(self, name):
        """Waits until the screen shows docs/pages/NAME.png (a page that
        follows another by itself, such as the menu after the base screen)."""
        self.step = 'wait for the page %s' % name
        want = pictures.png_rgb(os.path.join(self.o.pages, name + '.png'))
        x, y, _, _ = self.window_geometry()
        started = time.monotonic()
        deadline = started + 30
        while True:
            diff = pictures.differing(want, pictures.xwd_rgb(readbytes(self.screenfile), x, y))
            if not diff:
                break
            self.saw = 'a page %d pixels off docs/pages/%s.png' % (diff, name)
            self.waiting('the page %s' % name, started, deadline)
            time.sleep(0.05)
        self.saw = None
        self.last = self.shot()

    def framebuffer_rows(self, first, count):
        """The bytes of COUNT rows of the frame buffer from row FIRST (an
        XWD file: a header of header_size bytes, its first big-endian word,
        then ncolors colour entries of 12 bytes, word 19, then rows of
        bytes_per_line bytes, word 12)."""
        data = readbytes(self.screenfile)
        size, line, ncolors = (struct.unpack('>I', data[4 * n:4 * n + 4])[0] for n in (0, 12, 19))
        at = size + 12 * ncolors + first * line
        return data[at:at + count * line]

    # ---- waiting on the screen

    def waiting(self, what, started, deadline):
        """One look of a wait for WHAT: it ends as soon as the program has
        ended, or when the time is up, saying what it had seen."""
        if self.proc is not None and not self.running():
            self.fail('the program ended while the step waited for %s' % what)
        if time.monotonic() > deadline:
            self.fail('waited %d s in vain for %s' % (time.monotonic() - started, what))

    def steadyshot(self, what, started, deadline):
        """The screen's picture: the frame buffer file is read while the X
        server may be writing into it, and a torn read is no picture the
        program showed; a picture counts once two reads 20 ms apart agree."""
        steady = self.shot()
        while True:
            time.sleep(0.02)
            b = self.shot()
            if b == steady:
                return steady
            steady = b
            self.waiting('%s, the screen to hold still for 20 ms' % what, started, deadline)

    def settle(self, frames=1, hold=100):
        """Waits until the screen has changed FRAMES times since the last
        step and then held still for HOLD milliseconds.

        Three or more pictures are one of the wizard's animations (the
        confirmation and the next item, or the completion page), which
        follow each other within a second; a loaded machine can miss one
        between two looks. So once a picture of the animation has shown,
        the screen holding still for 2.5 s ends the count."""
        started = time.monotonic()
        deadline = started + WAIT
        gap = 2.5 if frames >= 3 else 0
        seen = 0
        while seen < frames:
            still = time.monotonic()
            self.saw = ('%d of %d new pictures, then the screen as it was (%s)'
                        % (seen, frames, self.last))
            missed = False
            while self.shot() == self.last:
                self.waiting('new picture %d of %d' % (seen + 1, frames), started, deadline)
                if gap and seen and time.monotonic() - still >= gap:
                    missed = True
                    break
                time.sleep(0.02)
            if missed:
                break
            steady = self.steadyshot('new picture %d of %d' % (seen + 1, frames), started, deadline)
            if steady == self.last:
                continue
            self.last = steady
            seen += 1
            self.saw = '%d of %d new pictures (the last %s)' % (seen, frames, steady)
        since = time.monotonic()
        while time.monotonic() - since < hold / 1000.0:
            time.sleep(0.02)
            cur = self.shot()
            if cur != self.last:
                self.last, since = cur, time.monotonic()
            self.waiting('the screen to hold still for %d ms after %d of %d new pictures'
                         % (hold, seen, frames), started, deadline)
        self.saw = None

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

    def shown(self):
        """Waits for the program's window and its first picture. SDL2
        (under sdl12-compat, drawing through OpenGL) replaces the window it
        made first by another as it shows its first picture, and keys sent
        to the first one fail: the window is looked up again then."""
        self.find_window()
        self.settle()
        self.find_window()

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
        r = subprocess.run(['xdotool'] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        return r

    def window_geometry(self):
        """The program's window's place and size: x, y, w, h."""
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
        """Whether the screen shows SMALL's area from (SX, SY) scaled up
        SCALE times from (BX, BY), in true colours: 0 yes, 1 no, 2 the
        comparer could not read them (tests/e2e/upscaled.cpp)."""
        tool = os.environ.get('ZZ_UPSCALED')
        if not tool:
            self.fail('the frame buffer comparer (ZZ_UPSCALED) is not set')
        r = subprocess.run([tool, small, str(sx), str(sy), self.screenfile, str(bx), str(by), str(w),
                            str(h), str(scale)], stderr=subprocess.PIPE, text=True)
        return r.returncode, r.stderr.strip()

    def close(self):
        super().close()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()


class Desktop(Screen):
    """The desktop build under Xvfb, the console's buttons as keys; with
    pads, USB joysticks emulated by padbed (umockdev) that SDL's own
    driver reads. As the console build (Padded), the console's own pad is
    emulated too, and the console's buttons are its buttons."""

    target = 'desktop'
    KEYHOLD, PADHOLD = 100, 150

    def __init__(self, opts, testname):
        super().__init__(opts, testname)
        self.padbed = None

    def start(self, pads=(), args=(), closed=(), shows=True):
        """Starts the program (with these pads: names of tests/pads/devices,
        /dev/input/event0 first), and waits for its first picture (SHOWS
        false: a program that must end before it shows any). The program
        has no command line: ARGS must change nothing. CLOSED: the standard
        descriptors it starts with closed. The X server starts first if no
        step has started it."""
        if self.xvfb is None:
            self.start_x()
        self.step = 'start' + (' with descriptors %s closed' % ' '.join(map(str, closed))
                               if closed else '')
        if pads:
            self.start_padbed(pads, args)
        else:
            self.launch(['./trel-reconfig'] + list(args), closed=closed)
        if shows:
            self.shown()

    def start_padbed(self, pads, args):
        """The program in a test bed of emulated pads (padbed). Under
        AddressSanitizer its runtime must be the first library loaded."""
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
            self.fail('padbed is gone')

    def key(self, key):
        r = self.xdotool('key', '--window', self.window, key)
        if r.returncode != 0 and not self.running():
            self.fail('the program ended before %s could be sent to it' % key)
        if r.returncode != 0:
            self.fail('could not send %s to window %s: %s' % (key, self.window, r.stderr.strip()))

    def button(self, button, key):
        """Presses and lets go a console button: its key on the desktop."""
        self.key(key or KEYS[button])

    def looked(self, page, shown):
        """The page now shown is PAGE, or the last of SHOWN, once it shows
        (the pages before it came and went while the last step waited)."""
        if shown:
            self.wait_for_page(shown[-1])
        if page:
            self.expect_page(page)

    def press(self, button, frames=1, hold=None, key=None, page=None, shown=None):
        """Presses and lets go BUTTON of the console (KEY: the key that does
        so on the desktop, if not its first), then waits until the screen
        has shown FRAMES new pictures and held still for HOLD ms. With PAGE
        (or SHOWN), the page on screen before the press must be that
        picture of docs/pages/ (the last of them)."""
        self.step = 'press %s' % (key or self.name(button))
        self.looked(page, shown)
        self.step = 'press %s' % (key or self.name(button))
        self.button(button, key)
        self.settle(frames, hold or self.KEYHOLD)

    def ignored(self, button, key=None, page=None, shown=None):
        """A press the page must not answer: nothing to wait for, so the
        next step follows at once and finds the same page. PAGE, SHOWN: as
        press."""
        self.step = 'press %s (ignored)' % (key or self.name(button))
        self.looked(page, shown)
        self.step = 'press %s (ignored)' % (key or self.name(button))
        self.button(button, key)

    def refused(self, button, key=None, page=None, shown=None):
        """A press the page refuses (it waits on for another): as ignored,
        nothing shows to wait for."""
        self.ignored(button, key, page, shown)

    def press_to_exit(self, button, key=None, status=0, page=None, shown=None):
        """The last press ends the program: waits for it and checks its
        status. PAGE, SHOWN: as press."""
        key = key or KEYS[button]
        self.step = 'press %s (exit)' % key
        self.looked(page, shown)
        self.step = 'press %s (exit)' % key
        # The program may close its window between the key's press and
        # release, which makes xdotool report an error: only the end counts.
        self.xdotool('key', '--window', self.window, key)
        self.wait_for_exit(status)
        # The release may then never have reached the X server, which would
        # hold the key down for the next program: SDL2 (sdl12-compat)
        # reports keys held as its window gets the focus, as a press.
        self.xdotool('keyup', key)

    @staticmethod
    def name(button):
        return NAMES.get(button, str(button))

    # ---- the pads

    def pad(self, n, what, a, b, frames=0, hold=PADHOLD, step=None):
        """One command for pad N, then, with FRAMES, a wait until the
        screen has shown that many new pictures and held still for HOLD ms.
        Without, the next command follows at once: input that must change
        nothing shows nothing to wait for, and the pad's events stay in
        order.

        The menu, the wizard and the completion page drop queued input
        before they show their picture, so once it is seen the next input
        counts: a short HOLD only catches pictures nobody expected. The
        pages of the run sequence drop it after showing theirs; a step that
        leads to one of them holds for 400."""
        self.step = step or 'pad %s %s %s %s' % (n, what, a, b)
        self.send('%s %s %s %s' % (n, what, a, b))
        if frames:
            self.settle(frames, hold)

    def push(self, n, b, frames=4, hold=PADHOLD, step=None):
        """Presses and lets go button B of pad N. The press answers (FRAMES
        pictures follow, by default the confirmation and the next item);
        the release is ignored."""
        step = step or 'push pad %s button %s' % (n, b)
        self.pad(n, 'button', b, 1, step=step)
        self.pad(n, 'button', b, 0, frames, hold, step=step)

    def push_to_exit(self, n, b, status=0):
        self.step = 'pad %s button %s (exit)' % (n, b)
        try:
            self.padbed.write(('%s button %s 1\n' % (n, b)).encode())
            self.padbed.flush()
        except BrokenPipeError:
            pass
        self.wait_for_exit(status)

    def path(self, n, axis, *values, frames=0, hold=PADHOLD):
        """Axis AXIS of pad N moves through VALUES, one report each; then
        waits as pad does."""
        for v in values[:-1]:
            self.pad(n, 'axis', axis, v)
        self.pad(n, 'axis', axis, values[-1], frames, hold)

    def expect_count(self, n):
        """The screen's bottom rows show the count of N controllers (N - 1
        USB joysticks) as the program draws it (countline)."""
        env = dict(os.environ, SDL_VIDEODRIVER='dummy', ZARIZEZOZ_SCALE='1')
        r = subprocess.run([self.o.countline, str(n)], cwd=self.run, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            self.fail('countline failed: %s' % r.stderr.decode(errors='replace'))
        if self.framebuffer_rows(228, 12) != r.stdout:
            self.fail('the base screen does not count %d usb joysticks' % (n - 1))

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
    pads follow. No key is pressed."""

    target = 'padded'

    def start(self, pads=(), args=(), closed=(), shows=True):
        shutil.copy(self.o.console, os.path.join(self.run, 'trel-reconfig'))
        os.environ['SDL_JOYSTICK_DEVICE'] = '/dev/input/event0'
        super().start(('console',) + tuple(pads), args, closed, shows)

    def button(self, button, key):
        self.push(0, button, 0, step=self.step)

    def press(self, button, frames=1, hold=None, key=None, page=None, shown=None):
        self.step = 'press %s' % self.name(button)
        self.looked(page, shown)
        self.push(0, button, frames, hold or self.PADHOLD,
                  step='press %s (pad 0 button %d)' % (self.name(button), button))

    def press_to_exit(self, button, key=None, status=0, page=None, shown=None):
        self.step = 'press %s (exit)' % self.name(button)
        self.looked(page, shown)
        self.push_to_exit(0, button, status)


TARGETS = {'desktop': Desktop, 'padded': Padded}
