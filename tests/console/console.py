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
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'driver'))
import card  # noqa: E402
import gdbremote  # noqa: E402
from pictures import COUNT_ROW, HEIGHT, WIDTH, png_rgb, rgb565_bytes, rgb565_rows, write_png  # noqa: E402

STEP_TIMEOUT = 120.0   # qemu on a loaded machine: generous, but bounded
EVENT_QUEUE = 128      # the events SDL's queue holds (its MAXEVENTS)
HELD_AHEAD = 8         # masks of held buttons kept queued for the next polls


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
        wanted[path] = rgb565_bytes(rows)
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
# The display's vertical sync, as the driver's page flip and its vsync wait
# read it: bit 4 of GPIOB's pin levels, high (with the polarity bit of
# DPC_V_SYNC clear, as here) while the LCD is between frames.
GPIOB_PINLVL, VSYNC_BIT = 0x1182, 1 << 4
FRAME_RATE, VBLANK = 60.0, 0.12      # frames a second; the part of each between frames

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


def make_root(root, pads=()):
    """The console's devices in qemu's root: the memory model, an empty
    frame buffer device, the pad's fifo, the USB pads (at the first event
    devices) and the shadows."""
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
    for n, pad in enumerate(pads):
        os.remove(root + JOYSTICK_PROBES[0] % n)
        os.symlink(pad.path, root + JOYSTICK_PROBES[0] % n)


class Memory:
    """The console's memory, the file at ROOT/dev/mem, and the two pieces
    of hardware behaviour the driver waits on: a thread clears the blitter's
    busy bit whenever the driver has set it (the fills it starts need not be
    carried out: the first page overwrites the whole screen), and raises the
    display's vsync bit between frames, 60 times a second (a double-buffered
    screen's flip waits for it)."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR)
        self.blitter = mmap.mmap(self.fd, MEM_SIZE - BLITTER, offset=BLITTER)
        page = (IO + GPIOB_PINLVL) & ~(mmap.PAGESIZE - 1)
        self.gpiob = mmap.mmap(self.fd, mmap.PAGESIZE, offset=page)
        self.gpiob_at = IO + GPIOB_PINLVL - page
        self.vsyncs = 0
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
            between = (time.monotonic() * FRAME_RATE) % 1.0 < VBLANK
            level = struct.unpack_from('<H', self.gpiob, self.gpiob_at)[0]
            if bool(level & VSYNC_BIT) != between:
                struct.pack_into('<H', self.gpiob, self.gpiob_at, level ^ VSYNC_BIT)
                self.vsyncs += between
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
        self.gpiob.close()
        os.close(self.fd)


# ---- USB pads ----------------------------------------------------------------

# The console's SDL finds USB joysticks only at /dev/input/event%d (its scan
# counts its own pad as found and so stops after that pattern: it never
# looks at /dev/input/js%d or /dev/js%d). It asks the event interface
# first (EVIOCGBIT, EVIOCGNAME), and on a refusal takes the joystick API
# (JSIOCGAXES, JSIOCGBUTTONS, JSIOCGNAME) and reads js_event records. Here a
# pad is a pseudo-terminal in raw mode at that path (a character device of
# its own number, which the scan does not take for the console's pad), and
# the joystick API's calls are answered through the gdb stub as the
# program makes them: the pad's numbers and name written into its memory.
# The event interface's calls are left to qemu, which has none of them and
# refuses each, as a kernel whose pads have only the joystick API does; the
# port then prints "JSIOCGAXES reports N" and "JSIOCGBUTTONS reports N" for
# each pad it opens. The js_event record (time in ms, value, type, number:
# 8 bytes, little-endian) is the console's layout.
JSIOCGAXES, JSIOCGBUTTONS, JSIOCGNAME = 0x80016a11, 0x80016a12, 0x80006a13
IOCSIZE = 0x3fff0000
JS_BUTTON, JS_AXIS, JS_INIT = 1, 2, 0x80
BTN_MISC, BTN_JOYSTICK, ABS_HAT0X, ABS_HAT3Y = 0x100, 0x120, 0x10, 0x17
# A hat's positions as its two axes report them (x, y).
HAT = {'centre': (0, 0), 'up': (0, -1), 'down': (0, 1), 'left': (-1, 0), 'right': (1, 0),
       'upleft': (-1, -1), 'upright': (1, -1), 'downleft': (-1, 1), 'downright': (1, 1)}
DEVICES = os.path.join(os.path.dirname(HERE), 'pads', 'devices')


def number(word):
    return int(word, 0)


def describe_pad(kind):
    """The name, buttons (key codes in the joystick API's order) and axes
    ((code, min, max, fuzz, flat, rest) in code order) of
    tests/pads/devices/KIND.pad."""
    name, keys, absinfo = kind, [], []
    with open(os.path.join(DEVICES, kind + '.pad')) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith('#'):
                continue
            if words[0] == 'name':
                name = line.split(None, 1)[1].strip()
            elif words[0] == 'keys':
                for w in words[1:]:
                    first, _, last = w.partition('-')
                    keys += range(number(first), number(last or first) + 1)
            elif words[0] == 'abs':
                settings = dict(zip(words[4::2], map(number, words[5::2])))
                absinfo.append((number(words[1]), number(words[2]), number(words[3]),
                                settings.get('fuzz', 0), settings.get('flat', 0),
                                settings.get('rest', 0)))
    keys = [k for k in keys if k >= BTN_JOYSTICK] + [k for k in keys if BTN_MISC <= k < BTN_JOYSTICK]
    return name, keys, sorted(absinfo)


def cdiv(a, b):
    """a / b as C divides integers (towards zero)."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


class UsbPad:
    """A USB pad of tests/pads/devices/KIND.pad (the description padbed
    gives the desktop's kernel) as the console's kernel gives it through
    the joystick API: its buttons numbered from BTN_JOYSTICK up, then from
    BTN_MISC; its axes in the order of their codes, the hats' among them;
    a change the kernel would not pass on (a button or an axis as it was,
    within an axis's fuzz) not sent; each position scaled from the pad's
    own range to -32767..32767 as the kernel's joystick driver does (its
    default correction, with the axis's flat)."""

    def __init__(self, kind):
        self.kind = kind
        self.name, self.keys, self.absinfo = describe_pad(kind)
        self.axes = len(self.absinfo)
        self.buttons = len(self.keys)
        self.raw = [a[5] for a in self.absinfo]       # each axis's raw position
        self.position = [self.scaled(n, v) for n, v in enumerate(self.raw)]
        self.pressed = [0] * self.buttons
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.clock = 0
        # What the joystick API gives a reader first: every button and axis
        # as it is.
        self.send([(JS_BUTTON | JS_INIT, b, 0) for b in range(self.buttons)] +
                  [(JS_AXIS | JS_INIT, n, v) for n, v in enumerate(self.position)])

    def moved(self, n, value):
        """The record of axis N going to raw VALUE, as the input core
        filters it by the axis's fuzz; none when the position stays."""
        fuzz, old = self.absinfo[n][3], self.raw[n]
        if fuzz:
            if old - fuzz // 2 < value < old + fuzz // 2:
                value = old
            elif old - fuzz < value < old + fuzz:
                value = cdiv(old * 3 + value, 4)
            elif old - fuzz * 2 < value < old + fuzz * 2:
                value = cdiv(old + value, 2)
        self.raw[n] = value
        v = self.scaled(n, value)
        if v == self.position[n]:
            return []
        self.position[n] = v
        return [(JS_AXIS, n, v)]

    def scaled(self, n, value):
        """The joystick API's position of raw VALUE on its axis N."""
        _, lo, hi, _, flat, _ = self.absinfo[n]
        below, above = cdiv(hi + lo, 2) - flat, cdiv(hi + lo, 2) + flat
        t = cdiv(hi - lo, 2) - 2 * flat
        coef = cdiv(1 << 29, t) if t else 0
        if value > below:
            v = 0 if value < above else (coef * (value - above)) >> 14
        else:
            v = (coef * (value - below)) >> 14
        return max(-32767, min(32767, v))

    def sdl_axes(self):
        """The axes SDL numbers on the desktop (the hats' left out): their
        numbers here."""
        return [n for n, a in enumerate(self.absinfo) if not ABS_HAT0X <= a[0] <= ABS_HAT3Y]

    def events(self, kind, index, value):
        """The records of one event of the driver's steps: ('button', N,
        1 or 0), ('axis', N, position in the pad's own range: N as SDL
        numbers the axes on the desktop), ('hat', N, 'up'...)."""
        if kind == 'button':
            if not 0 <= index < self.buttons:
                raise Failure('the pad %s has %d buttons' % (self.kind, self.buttons))
            if self.pressed[index] == value:
                return []
            self.pressed[index] = value
            return [(JS_BUTTON, index, value)]
        if kind == 'axis':
            axes = self.sdl_axes()
            if not 0 <= index < len(axes):
                raise Failure('the pad %s has %d axes' % (self.kind, len(axes)))
            return self.moved(axes[index], value)
        if kind == 'hat':
            codes = [a[0] for a in self.absinfo]
            x = ABS_HAT0X + 2 * index
            if x not in codes or x + 1 not in codes or value not in HAT:
                raise Failure('the pad %s has no hat %s to move %s' % (self.kind, index, value))
            return [r for c, v in zip((x, x + 1), HAT[value]) for r in self.moved(codes.index(c), v)]
        raise Failure('no pad event %r' % kind)

    def unread(self):
        n = fcntl.ioctl(self.slave, termios.FIONREAD, b'\0\0\0\0')
        return struct.unpack('i', n)[0]

    def send(self, events):
        """Queues (type, number, value) records; returns once all of them
        can be read (the program is stopped meanwhile, and so reads none:
        the terminal hands them on a moment after the write)."""
        before = self.unread()
        data = b''
        for kind, number_, value in events:
            self.clock += 4
            data += struct.pack('<IhBB', self.clock, value, kind, number_)
        os.write(self.master, data)
        deadline = time.monotonic() + 10
        while self.unread() < before + len(data):
            if time.monotonic() > deadline:
                raise Failure('the pad %s took no input' % self.path)
            time.sleep(0.001)

    def answer(self, cmd, size):
        """The bytes and result of a joystick API call; None for a call it
        does not answer."""
        if cmd == JSIOCGAXES:
            return bytes([self.axes]), 0
        if cmd == JSIOCGBUTTONS:
            return bytes([self.buttons]), 0
        if cmd & ~IOCSIZE == JSIOCGNAME:
            name = (self.name.encode() + b'\0')[:size]
            return name, len(name)
        return None

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def opened_lines(kinds):
    """What the console's SDL prints as it opens USB pads of these kinds
    through the joystick API."""
    return ''.join('JSIOCGAXES reports %d\nJSIOCGBUTTONS reports %d\n'
                   % (len(absinfo), len(keys))
                   for _, keys, absinfo in map(describe_pad, kinds))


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
        self.usb = []               # the USB pads plugged in
        self.err = None
        self.strays = []            # pages shown that a step did not name
        self.fresh()

    def fresh(self):
        """A console as it is switched on: its devices made anew, no program
        running yet (the run folder stays as the last run left it)."""
        shutil.rmtree(self.root, ignore_errors=True)
        make_root(self.root, self.usb)
        self.state = 'stopped'      # 'waiting' (stopped in a wait), 'running', 'ended'
        self.waits = 0
        self.lastpage = None
        self.shown = []             # the pages shown since the last step looked
        self.showing = False        # in updatescreen, its page not yet read
        self.returns = set()        # where updatescreen returns to
        self.exitstatus = None
        self.signals = []
        self.held = 0               # the console's buttons held, on every poll
        self.written = 0            # bytes written to the pad's fifo
        # What is held, and what is queued, change together: the holder
        # thread writes only under this lock, as every step does.
        self.padlock = threading.RLock()
        self.input_end = 0          # where in them the last step's own masks end
        self.modeset = None         # where SDL_SetVideoMode returns to
        self.blank = None           # the display as the video mode left it
        self.inpause = []           # input for the next pause: (pad or None, records)

    # -- set-up and clean-up

    def plug(self, kinds):
        """USB pads of these kinds (tests/pads/devices/KIND.pad) at
        /dev/input/event0 on, for the next start."""
        for pad in self.usb:
            pad.close()
        self.usb = [UsbPad(k) for k in kinds]
        self.fresh()

    def start(self, *args):
        """Starts the program under the gdb stub (also a run that must end
        before it shows any page: it is stopped where it quits, and its
        display compared)."""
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
        cmd = [self.opts.qemu, '-L', self.root, '-g', os.path.join(self.work, 'gdb')]
        self.sock = os.path.join(self.work, 'gdb')
        cmd += ['./trel-reconfig'] + list(args)
        self.out = open(os.path.join(self.work, 'out'), 'w+')
        self.err = open(os.path.join(self.work, 'err'), 'w+')
        self.proc = subprocess.Popen(cmd, cwd=self.run, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)
        self.stub = gdbremote.Stub(self.sock)
        for name in ('getevent', 'updatescreen', 'SDL_Quit', 'ioctl', 'SDL_SetVideoMode'):
            self.stub.breakat(self.symbols[name])
        self.holder = threading.Thread(target=self._hold, daemon=True)
        self.holding = True
        self.holder.start()
        self.go()

    def _hold(self):
        """Keeps the buttons held on the pad: a few masks queued at all
        times while any is held, so that every poll finds them however late
        this thread runs. (Each change of what is held is made while the
        program is stopped, and drops what was queued first: restate.)"""
        while self.holding:
            with self.padlock:
                if self.held and self.unread() < 4 * HELD_AHEAD:
                    try:
                        self.write(self.held)
                    except OSError:
                        return
            time.sleep(0.001)

    def stop(self):
        """Ends what the last start began (the program, if it still runs)."""
        self.holding = False
        if getattr(self, 'holder', None):
            self.holder.join()
            self.holder = None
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
        """The next start of the program on the same folder (or card), the
        same pads plugged in anew."""
        self.stop()
        self.plug([p.kind for p in self.usb])
        self.start(*args)

    def close(self):
        self.stop()
        for pad in self.usb:
            pad.close()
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
                if self.inpause:
                    self.fail('the program waits for input where it should pause: no pause of '
                              '100 ms or more came for the input made during it')
                page = self.page()
                if page != self.lastpage:
                    self.fail('the frame buffer at the wait is not the page shown last')
                return
            if pc == self.symbols['ioctl']:
                self.ioctl(regs)
            elif pc == self.symbols['SDL_Delay']:
                self.pause(regs[0])
            elif pc == self.symbols['SDL_Quit']:
                self.quitting()
            elif pc == self.symbols['SDL_SetVideoMode']:
                self.modeset = regs[14]
                self.stub.breakat(regs[14])
            elif pc == self.modeset:
                self.stub.clear(pc)
                self.modeset = None
                self.blank = self.page()
            elif pc == self.symbols['updatescreen']:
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

    def ioctl(self, regs):
        """A USB pad's joystick API call answered (the program stands at
        the entry of ioctl): its bytes written where the call points, the
        call returning at once. Any other call runs as it is."""
        fd, cmd, arg = regs[0], regs[1], regs[2]
        try:
            path = os.readlink('/proc/%d/fd/%d' % (self.proc.pid, fd))
        except OSError:
            return
        pad = next((p for p in self.usb if p.path == path), None)
        reply = pad and pad.answer(cmd, (cmd & IOCSIZE) >> 16)
        if reply:
            data, result = reply
            self.stub.write(arg, data)
            self.stub.returnfrom(result)

    def pause(self, ms):
        """The program pauses (SDL_Delay): a pause of its own (100 ms or
        more, not its waits' 10 ms steps) takes the input a step left for
        it, written now, before the pause begins, so that the program reads
        it only once the pause is over."""
        if ms < 100 or not self.inpause:
            return
        self.feed(self.inpause, now=True)
        self.inpause = []
        self.stub.clear(self.symbols['SDL_Delay'])

    def quitting(self):
        """SDL quits: what the display shows now is a page too, if it is not
        the one shown last (a page drawn after the last wait), or, where no
        page was shown, if it is not the screen as the video mode left it."""
        if self.blank is None:
            return              # SDL never set a video mode
        page = self.page()
        if page != (self.lastpage if self.lastpage is not None else self.blank):
            self.shown.append(page)
            self.lastpage = page

    def towait(self):
        """Until the program waits for input (or fails the step), with no
        event of the input written so far left in SDL's queue."""
        if self.state == 'ended':
            self.fail('the program ended with status %d where it should wait' % self.exitstatus)
        if self.state == 'running':
            try:
                self.stopped(self.stub.wait(STEP_TIMEOUT))
            except TimeoutError:
                self.fail('the program reached no wait for input in %d s' % STEP_TIMEOUT)
        self.settle()
        if self.state == 'ended':
            self.fail('the program ended with status %d where it should wait' % self.exitstatus)

    def queued(self):
        """The events in SDL's queue (the program stopped)."""
        head, tail = struct.unpack('<ii', self.stub.read(self.symbols['SDL_EventQ'] + 8, 8))
        return (tail - head) % EVENT_QUEUE

    def settle(self):
        """At a wait with events still in SDL's queue (input a page took
        and refused, and more of it after), or masks of the pad not yet read
        (a press made during a pause the page did not drop): the program
        goes on taking them, the pages it shows on the way counting for the step, until it
        waits with its queue empty (at a wait, or stopped in its pause
        between two polls, as unanswered leaves it)."""
        while self.state == 'waiting' and (self.queued() or self.unread() and not self.held):
            self.drain([], answers=True)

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
        with self.padlock:
            os.write(self.pad, b''.join(struct.pack('<I', m) for m in masks))
            self.written += 4 * len(masks)

    def unread(self):
        n = fcntl.ioctl(self.pad, termios.FIONREAD, b'\0\0\0\0')
        return struct.unpack('i', n)[0]

    def restate(self, now=False):
        """Before the pad's state changes (the program stopped): the masks
        queued and not yet read, each the state at one poll, lose their
        last repeats (the holder's, written ahead), so that what follows
        comes at the next poll but one; every change queued stays. NOW (a
        change during a pause, once the program has read all the last step
        wrote): the repeats go, and the change comes at the next poll."""
        with self.padlock:
            self._restate(now)

    def _restate(self, now):
        n = self.unread()
        if not n:
            return
        queued = list(struct.unpack('<%dI' % (n // 4), os.read(self.pad, n)))
        self.written -= n
        while len(queued) > 1 and queued[-1] == queued[-2]:
            queued.pop()
        if now and queued == [self.held] and self.written >= self.input_end:
            queued = []
        if queued:
            os.write(self.pad, struct.pack('<%dI' % len(queued), *queued))
            self.written += 4 * len(queued)

    def polls(self):
        """How many masks the pad driver has read so far (a poll that finds
        the fifo empty, no button held, is not counted)."""
        return (self.written - self.unread()) // 4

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

    @staticmethod
    def mask(buttons):
        m = 0
        for b in buttons:
            m |= 1 << b
        return m

    def records(self, inputs):
        """The input of a step, by device: [(None, masks) for the console's
        pad, (pad, js_event records) for a USB pad]. INPUTS: console
        buttons (pressed for one poll, the held ones staying held), or
        ('usb', N, kind, index, value) for USB joystick N (1, 2: UsbPad.events)."""
        buttons = [i for i in inputs if not isinstance(i, tuple)]
        out = []
        if buttons:
            out.append((None, [self.held | self.mask(buttons), self.held]))
        for i in inputs:
            if isinstance(i, tuple):
                _, n, kind, index, value = i
                if not 1 <= n <= len(self.usb):
                    self.fail('no USB joystick %d is plugged in (%d pads)' % (n, len(self.usb)))
                pad = self.usb[n - 1]
                out.append((pad, pad.events(kind, index, value)))
        return out

    def feed(self, by_device, now=False):
        for pad, records in by_device:
            if pad is None:
                with self.padlock:
                    self.restate(now)
                    self.write(*records)
                    self.input_end = self.written
            else:
                pad.send(records)

    def resume(self, pause=()):
        """Lets the waiting program read what was written; PAUSE: input for
        the next pause of its own (written as it begins)."""
        if pause:
            self.inpause = self.records(pause)
            self.stub.breakat(self.symbols['SDL_Delay'])
        if self.state == 'waiting':
            self.go()
        else:
            self.state = 'running'

    def press(self, *inputs, pause=()):
        """At the wait the program stands in, holds console buttons for one
        poll of the pad and lets go at the next, and makes USB pads' events
        (records). PAUSE: input made during the next pause of its own (250
        ms, an animation's frame) the program makes after this."""
        self.towait()
        self.feed(self.records(inputs))
        self.resume(pause)

    def hold(self, buttons, pages, ms):
        """At the wait the program stands in, console BUTTONS pressed and
        held, on every poll, until the program has shown PAGES pages (across
        pages, pauses and animations) and MS ms have passed, and waits at a
        wait; then let go, which must answer nothing more (drain)."""
        self.towait()
        with self.padlock:
            self.held |= self.mask(buttons)
            self.restate()
            self.write(self.held)
            self.input_end = self.written
        if self.held_through(pages, ms):
            with self.padlock:
                self.held &= ~self.mask(buttons)
                self.restate()
            self.drain([], answers=False)

    def hold_usb(self, down, up, pages, ms):
        """The same with a USB pad's inputs: DOWN now, UP once PAGES pages
        have shown and MS ms have passed."""
        self.towait()
        self.feed(self.records(down))
        if self.held_through(pages, ms):
            self.drain(self.records(up), answers=False)

    def held_through(self, pages, ms):
        """Lets the program run on what was written until it has shown PAGES
        pages and MS ms have passed, and stands in a wait; whether it does
        (it may have ended)."""
        self.go()
        until = time.monotonic() + ms / 1000.0
        while True:
            if self.state == 'running':
                try:
                    self.stopped(self.stub.wait(STEP_TIMEOUT))
                except TimeoutError:
                    self.fail('the program reached no wait for input in %d s' % STEP_TIMEOUT)
            if self.state == 'ended':
                return False
            if len(self.shown) >= pages:
                break
            self.go()
        while time.monotonic() < until:
            time.sleep(0.01)
        return True

    def ignored(self, *inputs):
        """At the wait the program stands in, input after which no new page
        shows (console buttons or USB pads' inputs, as press): the program
        reads it, its release and idle polls, and waits on (in that wait,
        or in the next one it reaches showing nothing new, when the page
        took the input and refused it)."""
        self.towait()
        self.drain(self.records(inputs), answers=False)

    def drain(self, by_device, answers):
        """Writes the input, then idle polls of the console's pad (the held
        buttons, or none) enough for the program to have taken every event
        of it and of SDL's queue; it ends stopped in that wait's pause
        between two polls (SDL_Delay of 10 ms) once it has read them all.
        Unless the input ANSWERS (then the program may show pages and
        reach another wait, where this ends), a new page fails."""
        self.feed(by_device)
        events = sum(len(r) for pad, r in by_device if pad is not None) + 2
        if self.state == 'waiting':
            events += self.queued()
        self.write(*[self.held] * (events + 2))
        # Without a held button, the last masks written are what must be
        # read; with one, the holder keeps the fifo filled: count the polls.
        enough = self.polls() + events + 2
        delay = self.symbols['SDL_Delay']
        self.stub.breakat(delay)
        self.go()
        while True:
            if self.state == 'running':
                try:
                    stop = self.stub.wait(STEP_TIMEOUT)
                except TimeoutError:
                    self.fail('the program did not read the pad in %d s' % STEP_TIMEOUT)
                if stop.trapped:
                    regs = self.stub.registers()
                    if regs[15] == delay and regs[0] < 100:
                        if self.polls() >= enough if self.held else not self.unread():
                            break
                        again = self.stub.resume()
                        if again:
                            self.stopped(again)
                        continue
                # A signal handed on, a call the machine answers, or the
                # program taking the input and waiting again (a page may
                # refuse it so): followed to the next wait. Any new page on
                # the way, or the end, means the input was answered.
                before = len(self.shown)
                self.stopped(stop)
                if answers and (self.state == 'ended' or not self.queued()):
                    if self.state != 'ended' and not self.inpause:
                        self.stub.clear(delay)
                    return
                if self.state == 'ended' or len(self.shown) > before:
                    self.strays = list(self.shown)
                    self.fail('a new page showed after input that must show none')
            self.go()
        if not self.inpause:
            self.stub.clear(delay)
        self.state = 'waiting'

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
    names = {'getevent': '_Z8geteventiii', 'updatescreen': '_Z12updatescreenv',
             'ioctl': 'ioctl', 'SDL_Delay': 'SDL_Delay', 'SDL_Quit': 'SDL_Quit',
             'SDL_SetVideoMode': 'SDL_SetVideoMode', 'SDL_EventQ': 'SDL_EventQ'}
    missing = [m for m in names.values() if m not in found]
    if missing:
        raise Failure('%s has no symbol %s' % (program, ', '.join(missing)))
    return {k: found[v] for k, v in names.items()}
