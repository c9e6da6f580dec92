"""Runs of the console program itself (built by the console's own toolchain)
under qemu-arm, on an ARMv4T CPU model, with the console's own SDL as the
console runs it: its GP2X video driver and its pad driver.

qemu's -L root is a model of the console. The video driver maps the video
memory and the MMSP2's registers from /dev/mem: here a sparse file whose
offsets are the physical addresses, with the display registers filled in
as the console's LCD has them and the layer registers it saves holding
marker values (Memory below). The one piece of hardware it waits on, the
blitter's busy bit, is cleared by a thread of this script as soon as the
driver sets it. The pad driver reads the buttons from /dev/GPIO, a fifo
here. Every other device path the console's SDL opens is shadowed in the
root by something harmless, so nothing of this machine reaches the program
(qemu falls back to this machine's own path wherever the root has none).

A press is written only once the program waits for it: qemu's gdb stub stops
the program as it enters getevent, the one place where it waits for input.
Every page the program shows (each updatescreen, the pages between waits
included) is read from the frame buffer at the address the driver wrote
into the display's layer registers, as the LCD shows it, and compared with
its picture in docs/pages/. Each poll of the pad reads one 4-byte mask of
the buttons held, and a poll that finds nothing counts as no button held.

This is the console target's machine: the scenarios are those of
tests/driver/scenarios.py that run on the console, and
tests/driver/console_target.py takes their steps here (each is the CTest
test console.NAME of the console build: scripts/platforms.sh console).
"""

import ctypes
import os
import shutil
import stat
import struct
import subprocess
import sys
import time
import fcntl
import mmap
import socket
import termios
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'driver'))
import card  # noqa: E402
import gdbremote  # noqa: E402
from pictures import COUNT_ROW, HEIGHT, WIDTH, png_rgb, rgb565_rows, to565, write_png  # noqa: E402

STEP_TIMEOUT = 120.0   # qemu on a loaded machine: generous, but bounded


class Failure(Exception):
    pass


# ---- pictures --------------------------------------------------------------

# The pictures read so far, as 5-6-5 pixels, by path.
wanted = {}


def picture_difference(path, pixels, height=HEIGHT):
    """In how many pixels of its first HEIGHT rows a page (rows of 5-6-5
    pixels, little-endian) differs from a picture, taken at the display's
    depth."""
    if path not in wanted:
        rows = png_rgb(path)
        if (len(rows), len(rows[0])) != (HEIGHT, WIDTH):
            raise Failure('%s is not %dx%d' % (path, WIDTH, HEIGHT))
        wanted[path] = b''.join(struct.pack('<H', r << 11 | g << 5 | b)
                                  for row in rows for r, g, b in map(to565, row))
    want, pixels = wanted[path][:height * 2 * WIDTH], pixels[:height * 2 * WIDTH]
    if want == pixels:
        return 0
    return sum(1 for i in range(0, len(want), 2) if want[i:i + 2] != pixels[i:i + 2])


# ---- the console's memory and devices (qemu's -L root) ---------------------

# Physical addresses: the MMSP2's 16-bit registers and the blitter's 32-bit
# ones, as the GP2X video driver maps them from /dev/mem.
IO = 0xc0000000
BLITTER = 0xe0020000
MEM_SIZE = BLITTER + 0x100          # a file that ends sooner: SIGBUS
VIDEO_MEMORY = (0x2000000, 0x4000000)
MESGSTATUS = BLITTER + 0x34          # bit 0: the blitter is busy

# What the driver reads of the display as it starts: the console's LCD,
# 320x240, not interlaced (DPC_CNTL bit 5), its vsync polarity bit clear.
DISPLAY = {0x2800: 0, 0x2816: WIDTH - 1, 0x2818: HEIGHT - 1, 0x2920: 0}
# The layer registers it saves and writes back as SDL quits (MLC_STL_*,
# 0x28DA to 0x2914, and the overlay control 0x2880), each with a marker;
# the two clock enables, whose bits it sets and clears again, at 0.
LAYERS = list(range(0x28DA, 0x2916, 2)) + [0x2880]
MARKERS = dict((r, 0x5A00 + i) for i, r in enumerate(LAYERS))
CLOCKS = {0x0904: 0, 0x090A: 0}
# MLC_STL_VSCH comes back as 0: the driver does not read it (the hardware
# returns VSCL there) and writes 0 back.
RESTORED = dict(MARKERS)
RESTORED.update(CLOCKS)
RESTORED[0x290A] = 0
EADRL, EADRH, STL_HW = 0x2912, 0x2914, 0x290C

# Every other device path the console's SDL opens (its sources under
# libs/SDL-1.2.9: the joystick probes of src/joystick/linux, the keyboard,
# mouse and touch screen of src/video/gp2x/SDL_gp2xevents.c, the TV encoder
# of SDL_gp2xvideo.c), shadowed here. A joystick probe counts numbers up
# from 0 to 31 until a path is missing: an empty regular file at each has
# the device number 0 of the console's own pad, which the probe takes as
# the same joystick and never opens. The keyboard opens /dev/tty0, then
# /dev/vc/0, read-write: a folder there fails that (EISDIR), which the
# driver takes as no keyboard. The mouse, the touch screen and the TV
# encoder: a socket, which no open() can open (ENXIO).
JOYSTICK_PROBES = ['/dev/input/event%d', '/dev/input/js%d', '/dev/js%d']
MAX_JOYSTICKS = 32
FOLDERS = ['/dev/tty0', '/dev/vc/0']
SOCKETS = ['/dev/input/mouse/0', '/dev/touchscreen/wm97xx', '/dev/cx25874']


def shadowed_paths():
    """Every device path of the console's SDL and what stands there."""
    paths = [(p % n, 'file') for p in JOYSTICK_PROBES for n in range(MAX_JOYSTICKS)]
    return paths + [(p, 'folder') for p in FOLDERS] + [(p, 'socket') for p in SOCKETS]


def make_root(root):
    """The console's devices in qemu's root: the memory model, an empty
    frame buffer device, the pad's fifo and the shadows."""
    dev = os.path.join(root, 'dev')
    os.makedirs(dev)
    with open(os.path.join(dev, 'mem'), 'wb') as f:
        f.truncate(MEM_SIZE)
        for reg, value in sorted(list(DISPLAY.items()) + list(MARKERS.items()) +
                                 list(CLOCKS.items())):
            f.seek(IO + reg)
            f.write(struct.pack('<H', value))
    open(os.path.join(dev, 'fb0'), 'wb').close()
    for path, kind in shadowed_paths():
        full = root + path
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if kind == 'file':
            open(full, 'wb').close()
        elif kind == 'folder':
            os.makedirs(full)
        else:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.bind(full)
            sock.close()


class Memory:
    """The console's memory, the file at ROOT/dev/mem, and the blitter's
    one piece of behaviour the driver waits on: a thread clears the busy bit
    whenever the driver has set it (the fills it starts need not be carried
    out: the first page overwrites the whole screen)."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR)
        self.blitter = mmap.mmap(self.fd, MEM_SIZE - BLITTER, offset=BLITTER)
        self.running = True
        self.busy_seen = 0
        self.thread = threading.Thread(target=self._blitter, daemon=True)
        self.thread.start()

    def _blitter(self):
        at = MESGSTATUS - BLITTER
        while self.running:
            word = struct.unpack_from('<I', self.blitter, at)[0]
            if word & 1:
                struct.pack_into('<I', self.blitter, at, word & ~1)
                self.busy_seen += 1
            time.sleep(0.0005)

    def register(self, reg):
        return struct.unpack('<H', os.pread(self.fd, 2, IO + reg))[0]

    def registers(self, regs):
        return dict((r, self.register(r)) for r in regs)

    def framebuffer(self):
        """The address, pitch and pixels the layer registers name."""
        address = self.register(EADRH) << 16 | self.register(EADRL)
        pitch = self.register(STL_HW)
        return address, pitch

    def read(self, address, length):
        return os.pread(self.fd, length, address)

    def close(self):
        self.running = False
        self.thread.join()
        self.blitter.close()
        os.close(self.fd)


# ---- one run of the program -------------------------------------------------

class Console:
    """The console program running under qemu, stopped at each wait and as
    each page has reached the frame buffer. WORK is the run's own folder
    (the driver's: its path is short, as qemu's gdb socket lies in it),
    SYMBOLS the addresses of getevent and updatescreen (symbols()).

    A failure raises Failure with the reason alone; the driver's one report
    adds the rest (state(), keep_pictures(), stderr())."""

    def __init__(self, opts, work, symbols):
        self.opts = opts
        self.symbols = symbols
        self.work = work
        self.run = os.path.join(self.work, 'run')
        self.files = os.path.join(self.run, 'zarizezoz_files')
        shutil.copytree(opts.installed, self.run, symlinks=True)
        self.root = os.path.join(self.work, 'root')
        self.card = None            # the FAT card mounted on zarizezoz_files/
        self.proc = None
        self.stub = None
        self.memory = None
        self.err = None
        self.strays = []            # pages shown that a step did not name
        self.fresh()

    def fresh(self):
        """A console as it is switched on: its devices made anew, no program
        running yet (the run folder stays as the last run left it)."""
        shutil.rmtree(self.root, ignore_errors=True)
        make_root(self.root)
        self.state = 'stopped'      # 'waiting' (stopped at a wait), 'running', 'inwait', 'ended'
        self.waits = 0
        self.lastpage = None
        self.shown = []             # the pages shown since the last step looked
        self.showing = False        # in updatescreen, its page not yet read
        self.returns = set()        # where updatescreen returns to
        self.exitstatus = None
        self.signals = []

    # -- set-up and clean-up

    def start(self, *args, gdb=True):
        self.gpio = os.path.join(self.root, 'dev', 'GPIO')
        os.mkfifo(self.gpio)
        # Our end is open for reading too, so that neither side's open waits
        # and the fifo never reports an end of file to the pad driver.
        self.pad = os.open(self.gpio, os.O_RDWR | os.O_NONBLOCK)
        self.memory = Memory(os.path.join(self.root, 'dev', 'mem'))
        # As on the console: SDL picks its video driver itself (the GP2X
        # one, first in its list).
        env = dict(os.environ, QEMU_CPU='ti925t')
        for name in ('SDL_VIDEODRIVER', 'DISPLAY', 'SDL_JOYSTICK_DEVICE', 'SDL_MOUSEDEV',
                     'SDL_MOUSEDRV'):
            env.pop(name, None)
        cmd = [self.opts.qemu, '-L', self.root]
        self.sock = os.path.join(self.work, 'gdb')
        if gdb:
            cmd += ['-g', self.sock]
        cmd += ['./trel-reconfig'] + list(args)
        self.out = open(os.path.join(self.work, 'out'), 'w+')
        self.err = open(os.path.join(self.work, 'err'), 'w+')
        self.proc = subprocess.Popen(cmd, cwd=self.run, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)
        if gdb:
            self.stub = gdbremote.Stub(self.sock)
            self.stub.breakat(self.symbols['getevent'])
            self.stub.breakat(self.symbols['updatescreen'])
            self.go()

    def stop(self):
        """Ends what the last start began (the program, if it still runs)."""
        if self.stub:
            self.stub.close()
            self.stub = None
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None
        if self.memory:
            self.memory.close()
            self.memory = None
        try:
            os.close(self.pad)
        except (AttributeError, OSError):
            pass

    def restart(self, *args):
        """The next start of the program on the same folder (or card)."""
        self.stop()
        self.fresh()
        self.start(*args)

    def close(self):
        self.stop()
        if self.card:
            self.unmount()

    # -- the memory card

    def fat_card(self, kib):
        """Puts zarizezoz_files/ on a FAT card of KIB KiB (card.mount_fat);
        the reason when that cannot be done here."""
        why = card.mount_fat(self.work, self.files, kib)
        if not why:
            self.card = self.files
        return why

    def unmount(self):
        card.unmount(self.files)
        self.card = None

    # -- what the driver's report shows

    def stderr(self):
        """What the program wrote to stderr."""
        if self.err is None:
            return ''
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def running(self):
        return self.state != 'ended' and self.proc is not None and self.proc.poll() is None

    def describe(self):
        """How the program stands: lines."""
        lines = ['waits reached: %d; the program is %s' %
                 (self.waits, 'still running' if self.running() else
                  'not started' if self.proc is None and self.exitstatus is None else
                  'no longer running' + ('' if self.exitstatus is None
                                         else ', its status %d' % self.exitstatus))]
        if self.signals:
            lines.append('signals handed on to it: %s' % ' '.join(map(str, self.signals)))
        return lines

    def keep_pictures(self, path):
        """The last page shown and the pages a step did not name, as PNG
        files: (what, path) pairs. PATH(what) is where each goes."""
        kept = []
        if self.lastpage is not None:
            where = path('last-page')
            write_png(where, rgb565_rows(self.lastpage, 2 * WIDTH))
            kept.append(('the last page shown', where))
        for i, pixels in enumerate(self.strays):
            where = path('shown-%d' % (i + 1))
            write_png(where, rgb565_rows(pixels, 2 * WIDTH))
            kept.append(('page %d shown since the step before' % (i + 1), where))
        self.strays = []
        return kept

    def fail(self, why):
        raise Failure(why)

    # -- the program's stops

    def go(self):
        stop = self.stub.resume()
        if stop:
            self.stopped(stop)
        else:
            self.state = 'running'

    def stopped(self, stop):
        """Takes the program's stops until it waits for input or ends: a
        signal is handed on (its thread library's own, or a fault, which
        then ends it), and each page is read from the frame buffer as
        updatescreen returns."""
        while True:
            if stop.ended:
                self.state = 'ended'
                self.exitstatus = stop.code if stop.exited else -stop.code
                if stop.killed:
                    self.fail('the program was killed by signal %d (a crash)' % stop.code)
                return
            if not stop.trapped:
                self.signals.append(stop.code)
                stop = self.stub.resume(stop.code) or self.stub.wait(STEP_TIMEOUT)
                continue
            regs = self.stub.registers()
            pc = regs[15]
            if pc == self.symbols['getevent']:
                self.state = 'waiting'
                self.waits += 1
                page = self.page()
                if page != self.lastpage:
                    self.fail('the frame buffer at the wait is not the page shown last')
                return
            if pc == self.symbols['updatescreen']:
                self.showing = True
                if regs[14] not in self.returns:
                    self.stub.breakat(regs[14])
                    self.returns.add(regs[14])
            elif pc in self.returns:
                if self.showing:
                    # A page redrawn as it was is no new page: the display
                    # shows the same.
                    self.showing = False
                    page = self.page()
                    if page != self.lastpage:
                        self.shown.append(page)
                    self.lastpage = page
            else:
                self.fail('the program stopped at %#x, not where it waits or shows a page' % pc)
            stop = self.stub.resume() or self.stub.wait(STEP_TIMEOUT)

    def towait(self):
        """Until the program waits for input (or fails the step)."""
        if self.state in ('waiting', 'inwait'):
            return
        if self.state == 'ended':
            self.fail('the program ended with status %d where it should wait' % self.exitstatus)
        try:
            self.stopped(self.stub.wait(STEP_TIMEOUT))
        except TimeoutError:
            self.fail('the program reached no wait for input in %d s' % STEP_TIMEOUT)
        if self.state == 'ended':
            self.fail('the program ended with status %d where it should wait' % self.exitstatus)

    def page(self):
        """The page the display shows: 240 rows of 5-6-5 pixels in the frame
        buffer at the address the layer registers name."""
        address, pitch = self.memory.framebuffer()
        lo, hi = VIDEO_MEMORY
        if not lo <= address < hi - pitch * HEIGHT or pitch < 2 * WIDTH:
            self.fail('the layer registers name no frame buffer: address %#x, pitch %d'
                      % (address, pitch))
        pixels = self.memory.read(address, pitch * HEIGHT)
        return b''.join(pixels[y * pitch:y * pitch + 2 * WIDTH] for y in range(HEIGHT))

    def expect_registers(self):
        """The layer registers (and the clock enables) as the program found
        them: SDL handed the display back."""
        got = self.memory.registers(sorted(RESTORED))
        wrong = ['%#06x: %#06x, not %#06x' % (r, got[r], RESTORED[r])
                 for r in sorted(RESTORED) if got[r] != RESTORED[r]]
        if wrong:
            self.fail('the display registers are not as the program found them '
                      '(SDL did not quit?): ' + '; '.join(wrong))

    # -- what a step does

    def write(self, *masks):
        os.write(self.pad, b''.join(struct.pack('<I', m) for m in masks))

    def unread(self):
        n = fcntl.ioctl(self.pad, termios.FIONREAD, b'\0\0\0\0')
        return struct.unpack('i', n)[0]

    def look(self, pages):
        """The pages shown since the last step looked, each compared with its
        picture: PAGES (the driver's Page: a path, or none for a page with
        no picture, and the controllers its count line shows, whose rows
        are then left out) names them in order."""
        got, self.shown = self.shown, []
        names = ', '.join(p.name for p in pages) or 'none'
        if len(got) != len(pages):
            self.strays = got
            self.fail('%d pages shown, not %d (%s)' % (len(got), len(pages), names))
        for page, pixels in zip(pages, got):
            if not page.path:
                continue
            rows = HEIGHT if page.count == 1 else COUNT_ROW
            diff = picture_difference(page.path, pixels, rows)
            if diff:
                self.lastpage = pixels
                self.fail('the page shown is not %s: %d pixels differ from %s%s'
                          % (page.name, diff, page.path,
                             '' if rows == HEIGHT else ' (in the rows above the count line)'))

    def press(self, *buttons):
        """At the wait the program stands in, holds BUTTONS for one poll of
        the pad and lets go at the next."""
        self.towait()
        mask = 0
        for b in buttons:
            mask |= 1 << b
        self.write(mask, 0)
        if self.state == 'waiting':
            self.go()
        else:
            self.state = 'running'

    def ignored(self, *buttons):
        """At the wait the program stands in, a press after which no new
        page shows: the program reads it, its release and two idle polls,
        and is still in that wait or has come back to a wait without
        showing a new page."""
        self.towait()
        mask = 0
        for b in buttons:
            mask |= 1 << b
        self.write(mask, 0, 0, 0)
        if self.state == 'waiting':
            self.go()
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            drained = not self.unread()
            # A stop now is either a signal handed on, or the program
            # showing a page or reaching a wait again.
            while self.stub.pending():
                stop = self.stub.wait(5.0)
                if not stop.ended and not stop.trapped:
                    self.signals.append(stop.code)
                    again = self.stub.resume(stop.code)
                    if again:
                        self.stopped(again)
                    continue
                self.stopped(stop)
                if self.shown or self.state == 'ended':
                    self.strays = list(self.shown)
                    self.fail('a new page showed after a press that must show none')
                return
            if drained:
                break
            if time.monotonic() > deadline:
                self.fail('the program did not read the pad in %d s' % STEP_TIMEOUT)
            time.sleep(0.01)
        self.state = 'inwait'

    def expect_exit(self, status, pages=()):
        """The program ends with STATUS, having shown PAGES since the last
        step, and hands the display back."""
        deadline = time.monotonic() + STEP_TIMEOUT
        if self.stub:
            if self.state != 'ended':
                try:
                    self.stopped(self.stub.wait(STEP_TIMEOUT))
                except TimeoutError:
                    self.fail('the program did not end in %d s' % STEP_TIMEOUT)
            if self.state != 'ended':
                self.fail('the program waits for input where it should end')
        try:
            code = self.proc.wait(max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.fail('the program did not end in %d s' % STEP_TIMEOUT)
        self.exitstatus = code
        self.state = 'ended'
        if code < 0:
            self.fail('the program was killed by signal %d' % -code)
        if code != status:
            self.fail('the program ended with status %d, not %d' % (code, status))
        if self.stub:
            self.look(pages)
        if not self.memory.busy_seen:
            self.fail('the blitter was never started: the program did not run on the '
                      'GP2X video driver')
        self.expect_registers()


# ---- this machine's devices, and the program's symbols -----------------------

def host_devices(c):
    """This machine with devices at paths the console's SDL probes, seen by
    this run alone: a mount namespace of its own, with an overlay on /dev
    holding a character device (the numbers of /dev/null) at the first
    joystick event device, a fifo at the first joystick (opening one waits
    for a writer), and both of them again at /dev/js0 and the mouse. Without
    the root's shadows qemu would hand these to the program. None when this
    machine cannot make them (not root, no mount namespaces or overlay)."""
    if os.geteuid() != 0:
        return 'only root can make a mount namespace with devices in it'
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
        return 'no mount namespace: %s' % os.strerror(ctypes.get_errno())
    upper, workdir = os.path.join(c.work, 'dev-upper'), os.path.join(c.work, 'dev-work')
    os.makedirs(upper)
    os.makedirs(workdir)
    for cmd in (['mount', '--make-rprivate', '/'],
                ['mount', '-t', 'overlay', 'overlay', '-o',
                 'lowerdir=/dev,upperdir=%s,workdir=%s' % (upper, workdir), '/dev']):
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode:
            return '%s failed: %s' % (' '.join(cmd[:3]), done.stdout.strip())
    made = []
    for path, kind in [('/dev/input/event0', 'char'), ('/dev/input/js0', 'fifo'),
                       ('/dev/js0', 'char'), ('/dev/input/mouse/0', 'fifo'),
                       ('/dev/touchscreen/wm97xx', 'char')]:
        if os.path.exists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == 'char':
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        else:
            os.mkfifo(path)
        made.append(path)
    if not made:
        return 'every probed path already has something on this machine'
    print('devices outside the root: %s' % ', '.join(made))
    return None


def symbols(nm, program):
    out = subprocess.check_output([nm, program], text=True)
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = int(parts[0], 16)
    names = {'getevent': '_Z8geteventiii', 'updatescreen': '_Z12updatescreenv'}
    missing = [m for m in names.values() if m not in found]
    if missing:
        raise Failure('%s has no symbol %s' % (program, ', '.join(missing)))
    return {k: found[v] for k, v in names.items()}
