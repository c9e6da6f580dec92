#!/usr/bin/env python3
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

  console.py list                     the scenarios, one a line
  console.py run NAME [options]       one scenario; exit 0 when it passed

A scenario is one function scenario_NAME below: the pass runs every one.
"""

import argparse
import ctypes
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib
import fcntl
import mmap
import socket
import termios
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdbremote  # noqa: E402

# The console's buttons, as its pad driver numbers them (bit n of a mask).
UP, UPLEFT, LEFT, DOWNLEFT, DOWN, DOWNRIGHT, RIGHT, UPRIGHT = range(8)
START, SELECT, L, R, A, B, X, Y, VOLUP, VOLDOWN, CLICK = range(8, 19)

WIDTH, HEIGHT = 320, 240
STEP_TIMEOUT = 120.0   # qemu on a loaded machine: generous, but bounded


class Failure(Exception):
    pass


# ---- pictures --------------------------------------------------------------

def png_rgb(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows
    of (r, g, b)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('%s is no PNG' % path)
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure('%s: only 8-bit RGB(A) pictures are read' % path)
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        prev = line
    return rows


def write_png(path, rows):
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in rows)
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def rgb565_rows(pixels, pitch):
    """A 16-bit 5-6-5 page as rows of (r, g, b), each channel widened."""
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            v = pixels[y * pitch + 2 * x] | pixels[y * pitch + 2 * x + 1] << 8
            r, g, b = v >> 11, (v >> 5) & 63, v & 31
            row.append(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)))
        rows.append(row)
    return rows


def to565(px):
    return (px[0] >> 3, px[1] >> 2, px[2] >> 3)


pictures = {}


def picture_difference(path, pixels):
    """In how many pixels a page (rows of 5-6-5 pixels, little-endian)
    differs from a picture, taken at the display's depth."""
    if path not in pictures:
        rows = png_rgb(path)
        if (len(rows), len(rows[0])) != (HEIGHT, WIDTH):
            raise Failure('%s is not %dx%d' % (path, WIDTH, HEIGHT))
        pictures[path] = b''.join(struct.pack('<H', r << 11 | g << 5 | b)
                                  for row in rows for r, g, b in map(to565, row))
    want = pictures[path]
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


def unshadowed(root):
    """The device paths the root does not shadow as it must."""
    bad = []
    for path, kind in shadowed_paths():
        try:
            st = os.lstat(root + path)
        except FileNotFoundError:
            bad.append('%s: missing' % path)
            continue
        ok = {'file': lambda m: stat.S_ISREG(m) and st.st_rdev == 0,
              'folder': stat.S_ISDIR, 'socket': stat.S_ISSOCK}[kind](st.st_mode)
        if not ok:
            bad.append('%s: not a %s' % (path, kind))
    return bad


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
    each page has reached the frame buffer."""

    def __init__(self, opts, name):
        self.opts = opts
        self.name = name
        self.work = tempfile.mkdtemp(prefix='zz-console-%s-' % name)
        self.run = os.path.join(self.work, 'run')
        self.files = os.path.join(self.run, 'zarizezoz_files')
        shutil.copytree(opts.installed, self.run, symlinks=True)
        self.root = os.path.join(self.work, 'root')
        self.card = None            # the FAT card mounted on zarizezoz_files/
        self.proc = None
        self.stub = None
        self.memory = None
        self.fresh()

    def fresh(self):
        """A console as it is switched on: its devices made anew, no program
        running yet (the run folder stays as the last run left it)."""
        shutil.rmtree(self.root, ignore_errors=True)
        make_root(self.root)
        self.state = 'stopped'      # 'waiting' (stopped at a wait), 'running', 'inwait', 'ended'
        self.step = 'start-up'
        self.waits = 0
        self.lastpage = None
        self.shown = []             # the pages shown since the last step looked
        self.showing = False        # in updatescreen, its page not yet read
        self.returns = set()        # where updatescreen returns to
        self.exitstatus = None
        self.symbols = self.opts.symbols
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
        shutil.rmtree(self.work, ignore_errors=True)

    # -- the memory card

    def fat_card(self, kib):
        """Puts zarizezoz_files/ on a FAT file system, the console's memory
        card: an image of KIB KiB made with mkfs.vfat and mounted with
        fusefat (its driver single-threaded, as the desktop's FAT tests
        mount it), the pictures copied in. The reason when that cannot be
        done here (root, /dev/fuse, dosfstools and fusefat are needed)."""
        if not (shutil.which('mkfs.vfat') and shutil.which('fusefat')):
            return 'no mkfs.vfat or fusefat (dosfstools, fusefat)'
        if not os.access('/dev/fuse', os.R_OK | os.W_OK):
            return 'no usable /dev/fuse'
        image = os.path.join(self.work, 'card.img')
        made = subprocess.run(['mkfs.vfat', '-C', image, str(kib)], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if made.returncode:
            return 'mkfs.vfat cannot make an image: %s' % made.stdout.strip()
        kept = os.path.join(self.work, 'files')
        os.rename(self.files, kept)
        os.mkdir(self.files)
        mounted = subprocess.run(['fusefat', '-s', '-o', 'rw+', image, self.files],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if mounted.returncode or os.stat(self.files).st_dev == os.stat(self.run).st_dev:
            return 'fusefat cannot mount the image: %s' % mounted.stdout.strip()
        self.card = image
        # FAT keeps no modes: the files' bytes alone.
        for folder, dirs, names in os.walk(kept):
            inside = os.path.join(self.files, os.path.relpath(folder, kept))
            for d in dirs:
                os.mkdir(os.path.join(inside, d))
            for n in names:
                shutil.copyfile(os.path.join(folder, n), os.path.join(inside, n))
        return None

    def unmount(self):
        # The FUSE daemon may still be busy for a moment; never leave the
        # card mounted (a lazy unmount as the last resort).
        for _ in range(50):
            for cmd in (['fusermount', '-u'], ['fusermount3', '-u'], ['umount']):
                if subprocess.run(cmd + [self.files], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    self.card = None
                    return
            time.sleep(0.1)
        subprocess.run(['umount', '-l', self.files])
        self.card = None

    def stderr(self):
        """What the program wrote to stderr."""
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def fail(self, why):
        running = (self.state != 'ended' and self.proc is not None and
                   self.proc.poll() is None)
        lines = ['%s (step: %s)' % (why, self.step),
                 'waits reached: %d; the program is %s' %
                 (self.waits, 'still running' if running else 'no longer running')]
        if self.signals:
            lines.append('signals handed on to it: %s' % ' '.join(map(str, self.signals)))
        if self.lastpage is not None:
            os.makedirs(self.opts.logdir, exist_ok=True)
            path = os.path.join(self.opts.logdir, '%s-last-page.png' % self.name)
            write_png(path, rgb565_rows(self.lastpage, 2 * WIDTH))
            lines.append('the last page shown: %s' % path)
        err = self.stderr()
        if err:
            lines.append("the program's stderr:\n" + err)
        raise Failure('\n'.join(lines))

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

    # -- what a scenario does

    def write(self, *masks):
        os.write(self.pad, b''.join(struct.pack('<I', m) for m in masks))

    def unread(self):
        n = fcntl.ioctl(self.pad, termios.FIONREAD, b'\0\0\0\0')
        return struct.unpack('i', n)[0]

    def look(self, page, shown):
        """The pages shown since the last step looked, each compared with its
        picture in docs/pages/: SHOWN names them in order, PAGE is short for
        one page; neither, and no page may have been shown."""
        want = list(shown) if shown is not None else [page] if page else []
        got, self.shown = self.shown, []
        if len(got) != len(want):
            for i, pixels in enumerate(got):
                path = os.path.join(self.opts.logdir, '%s-shown-%d.png' % (self.name, i + 1))
                os.makedirs(self.opts.logdir, exist_ok=True)
                write_png(path, rgb565_rows(pixels, 2 * WIDTH))
            self.fail('%d pages shown, not %d (%s)%s' %
                      (len(got), len(want), ', '.join(want) or 'none',
                       '; they are in %s/%s-shown-N.png' % (self.opts.logdir, self.name)
                       if got else ''))
        for name, pixels in zip(want, got):
            diff = picture_difference(os.path.join(self.opts.pages, name + '.png'), pixels)
            if diff:
                self.lastpage = pixels
                self.fail('the page differs from docs/pages/%s.png in %d pixels' % (name, diff))

    def press(self, *buttons, step=None, page=None, shown=None):
        """At the next wait, holds BUTTONS for one poll of the pad and lets
        go at the next; the pages shown up to that wait are looked at first
        (look)."""
        self.step = step or 'press %s' % '+'.join(map(str, buttons))
        self.towait()
        self.look(page, shown)
        mask = 0
        for b in buttons:
            mask |= 1 << b
        self.write(mask, 0)
        if self.state == 'waiting':
            self.go()
        else:
            self.state = 'running'

    def ignored(self, *buttons, step=None, page=None, shown=None):
        """At the next wait, a press the page must not answer: the program
        reads it, its release and two idle polls, and is still in that wait
        (any new page or wait would stop it at a breakpoint first). The pages
        shown up to that wait are looked at first (look)."""
        self.step = step or 'ignored press %s' % '+'.join(map(str, buttons))
        self.towait()
        self.look(page, shown)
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
            # showing a page or reaching a wait again, which means the press
            # was answered.
            while self.stub.pending():
                stop = self.stub.wait(5.0)
                if not stop.ended and not stop.trapped:
                    self.signals.append(stop.code)
                    again = self.stub.resume(stop.code)
                    if again:
                        self.stopped(again)
                    continue
                self.stopped(stop)
                self.fail('the page answered a press it must ignore')
            if drained:
                break
            if time.monotonic() > deadline:
                self.fail('the program did not read the pad in %d s' % STEP_TIMEOUT)
            time.sleep(0.01)
        self.state = 'inwait'

    def expect_exit(self, status, step='the end', page=None, shown=None):
        """The program ends with STATUS, having shown the pages SHOWN (or
        PAGE, or none) since the last step, and hands the display back."""
        self.step = step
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
        if code < 0:
            self.fail('the program was killed by signal %d' % -code)
        if code != status:
            self.fail('the program ended with status %d, not %d' % (code, status))
        self.state = 'ended'
        if self.stub:
            self.look(page, shown)
        if not self.memory.busy_seen:
            self.fail('the blitter was never started: the program did not run on the '
                      'GP2X video driver')
        self.expect_registers()

    def expect_file(self, name, expected):
        path = os.path.join(self.files, name)
        if not os.path.isfile(path):
            self.fail('%s was not written' % name)
        with open(path, 'rb') as f, open(expected, 'rb') as g:
            got, want = f.read(), g.read()
        if got != want:
            at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                      min(len(got), len(want)))
            self.fail('%s differs from %s (%d bytes, %d expected, first difference at byte %d)'
                      % (name, expected, len(got), len(want), at))

    def expect_saved(self, stored, menu, trel):
        self.expect_file('zarizezoz.bin', stored)
        self.expect_file('menu.key', menu)
        self.expect_file('trel.key', trel)
        if self.stderr():
            self.fail('the program wrote to stderr')

    def ints(self, name):
        """The stored file of a text file of 72 whole numbers (# comments)."""
        values = []
        with open(name) as f:
            for line in f:
                if not line.startswith('#'):
                    values += [int(v) for v in line.split()]
        path = os.path.join(self.work, os.path.basename(name) + '.bin')
        with open(path, 'wb') as f:
            f.write(b''.join(struct.pack('<i', v) for v in values))
        return path


# ---- the scenarios: scenario_NAME(c, o), c the Console, o the options --------

def golden(o, name):
    return os.path.join(o.golden, name)


def redefined_stored_file(c, o):
    """Puts the stored file of the redefined console in place; its path."""
    stored = c.ints(os.path.join(o.e2e, 'console.ints'))
    shutil.copyfile(stored, os.path.join(c.files, 'zarizezoz.bin'))
    return stored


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


def save_from_the_menu(c, shown):
    """From the menu with its cursor on the first entry, reached by the
    pages SHOWN: "Exit and save", Yes, and A on the page that says how it
    went; the program ends."""
    c.press(DOWN, step='the cursor to "Exit and save"', shown=shown)
    c.press(A, step='"Exit and save"', page='menu-console-only-cursor-on-save')
    c.press(A, step='Yes', page='page-save')
    c.press(A, step='A ends the saved page', shown=['page-saving', 'page-saved'])
    c.expect_exit(0)


def leave_without_saving(c):
    """From the menu with its cursor on "Exit and don't save" (the page
    shown since the last step): Yes, and the program ends."""
    c.press(A, step='"Exit and don\'t save"', page='menu-console-only-cursor-on-exit')
    c.press(LEFT, step='the question: Yes', page='page-abandon')
    c.press(A, step='Yes: the program ends', page='page-abandon-yes')
    c.expect_exit(0)


def expect_redefined_files(c, o, stored):
    c.expect_saved(stored, os.path.join(o.e2e, 'console_menu.key'),
                   os.path.join(o.e2e, 'console_trel.key'))


def scenario_first_start_and_save(c, o):
    c.start()
    c.ignored(X, step='X on the missing-file page', page='missingfile')
    c.ignored(UP, step='Up on the missing-file page')
    c.press(A, step='A ends the missing-file page')
    c.press(DOWN, step='the cursor to "Exit and save"', page='menu-console-only')
    c.press(A, step='"Exit and save"', page='menu-console-only-cursor-on-save')
    c.press(RIGHT, step='the question: No', page='page-save')
    c.press(LEFT, step='the question: Yes', page='page-save-no')
    c.press(A, step='Yes', page='page-save')
    c.press(B, step='B ends the saved page', shown=['page-saving', 'page-saved'])
    c.expect_exit(0)
    c.expect_saved(golden(o, 'default_zarizezoz.bin'), golden(o, 'default_menu.key'),
                   golden(o, 'default_trel.key'))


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


def scenario_host_devices_stay_outside(c, o):
    why = host_devices(c)
    if why:
        print('skipped: %s' % why)
        return
    scenario_first_start_and_save(c, o)


def scenario_stored_file_read_back_and_saved(c, o):
    stored = redefined_stored_file(c, o)
    c.start()
    save_from_the_menu(c, STRAIGHT_TO_THE_MENU)
    expect_redefined_files(c, o, stored)


def usb_bindings_read_back_and_saved(c, o, name):
    """A stored file of tests/console/expected/ (USB joysticks 1 and 2 on
    buttons, axes or a hat) read back and saved: the same stored file, and
    the key files made from it by scripts/regenerate.sh."""
    expected = os.path.join(o.console, name)
    stored = c.ints(expected + '.ints')
    shutil.copyfile(stored, os.path.join(c.files, 'zarizezoz.bin'))
    c.start()
    save_from_the_menu(c, STRAIGHT_TO_THE_MENU)
    c.expect_saved(stored, expected + '_menu.key', expected + '_trel.key')


def scenario_usb_buttons_read_back_and_saved(c, o):
    usb_bindings_read_back_and_saved(c, o, 'console_usb_buttons')


def scenario_usb_axes_read_back_and_saved(c, o):
    usb_bindings_read_back_and_saved(c, o, 'console_usb_axes')


def scenario_usb_hats_read_back_and_saved(c, o):
    usb_bindings_read_back_and_saved(c, o, 'console_usb_hats')


def scenario_console_wizard_other_answers(c, o):
    c.start()
    c.press(B, step='B ends the missing-file page', page='missingfile')
    c.press(A, step='the wizard of the console', page='menu-console-only')
    # Each direction refuses the four diagonals of the stick.
    answers = [(UP, 'Up: the stick up', (UPLEFT, DOWNLEFT, DOWNRIGHT, UPRIGHT)),
               (Y, 'Down', (DOWNLEFT, DOWNRIGHT, UPLEFT, UPRIGHT)),
               (X, 'Left', (UPLEFT, DOWNLEFT, UPRIGHT, DOWNRIGHT)),
               (R, 'Right', (UPRIGHT, DOWNRIGHT, UPLEFT, DOWNLEFT)),
               (VOLUP, 'Vol+ skips Alternate thrust', ()),
               (A, 'Primary fire', ()), (B, 'Secondary fire', ()), (START, 'Escape', ()),
               (SELECT, 'Zoom in', ()), (L, 'Zoom out', ()), (CLICK, 'Exit', ()),
               (DOWN, 'Menu cancel', ()), (LEFT, 'Delete ship', ())]
    for k, (button, what, diagonals) in enumerate(answers, 1):
        shown = item(k)
        for d in diagonals:
            c.press(d, step='a diagonal on %s' % what.split(':')[0], shown=shown)
            shown = []
        c.press(button, step=what, shown=shown)
    c.press(X, step='any button ends the completion page', shown=COMPLETION)
    save_from_the_menu(c, ['menu-console-only'])
    expect_redefined_files(c, o, c.ints(os.path.join(o.e2e, 'console.ints')))


def scenario_volminus_abandons_the_wizard(c, o):
    stored = redefined_stored_file(c, o)
    c.start()
    c.press(A, step='the wizard of the console', shown=STRAIGHT_TO_THE_MENU)
    c.press(B, step='Up: B', shown=item(1))
    c.press(A, step='Down: A', shown=item(2))
    c.press(VOLDOWN, step='Vol- abandons the wizard', shown=item(3))
    # The menu again, the record as it was.
    save_from_the_menu(c, ['menu-console-only'])
    expect_redefined_files(c, o, stored)


def scenario_defaults_loaded_and_left_unsaved(c, o):
    stored = redefined_stored_file(c, o)
    c.start()
    c.press(DOWN, step='a stored file: straight to the menu', shown=STRAIGHT_TO_THE_MENU)
    c.press(DOWN, step='the cursor to "Exit and don\'t save"',
            page='menu-console-only-cursor-on-save')
    c.press(DOWN, step='the cursor to "Load default settings"',
            page='menu-console-only-cursor-on-exit')
    c.press(A, step='"Load default settings"', page='menu-console-only-cursor-on-defaults')
    c.press(LEFT, step='the question: Yes', page='page-defaults')
    c.press(A, step='Yes', page='page-defaults-yes')
    c.press(A, step='A ends "Defaults loaded."', page='page-defaults-loaded')
    c.press(UP, step='the cursor to "Exit and don\'t save"',
            page='menu-console-only-cursor-on-defaults')
    leave_without_saving(c)
    c.expect_file('zarizezoz.bin', stored)
    for name in ('menu.key', 'trel.key'):
        if os.path.exists(os.path.join(c.files, name)):
            c.fail('%s was written by a run that saved nothing' % name)
    if c.stderr():
        c.fail('the program wrote to stderr')


def scenario_failed_save_shows_the_failed_page(c, o):
    os.mkdir(os.path.join(c.files, 'menu.key'))
    c.start()
    c.press(A, step='A ends the missing-file page', page='missingfile')
    c.press(DOWN, step='the cursor to "Exit and save"', page='menu-console-only')
    c.press(A, step='"Exit and save"', page='menu-console-only-cursor-on-save')
    c.press(A, step='Yes', page='page-save')
    c.press(A, step='A ends the failed page', shown=['page-saving', 'page-save-failed'])
    c.expect_exit(0)
    if not os.path.isdir(os.path.join(c.files, 'menu.key')):
        c.fail('the folder at menu.key was replaced')
    if os.path.exists(os.path.join(c.files, 'trel.key')):
        c.fail('trel.key was written after menu.key failed')
    c.expect_file('zarizezoz.bin', golden(o, 'default_zarizezoz.bin'))
    want = 'write error to zarizezoz_files/menu.key in writeconfig() line: line __LINE__ \n'
    if c.stderr() != want:
        c.fail('stderr is %r, not the one line of the menu.key stage %r' % (c.stderr(), want))


def no_hidden_files(c):
    left = [n for n in os.listdir(c.files) if n.startswith('.')]
    if left:
        c.fail('the save left hidden files on the card: %s' % ' '.join(left))


def scenario_fat_card_first_start_save_and_read_back(c, o):
    why = c.fat_card(4096)
    if why:
        print('skipped: cannot mount a FAT card here: %s' % why)
        return
    c.start()
    c.press(A, step='A ends the missing-file page', page='missingfile')
    save_from_the_menu(c, ['menu-console-only'])
    c.expect_saved(golden(o, 'default_zarizezoz.bin'), golden(o, 'default_menu.key'),
                   golden(o, 'default_trel.key'))
    no_hidden_files(c)
    # The next start reads the card back: straight to the menu.
    c.restart()
    c.press(DOWN, step='the second start: the menu', shown=STRAIGHT_TO_THE_MENU)
    c.press(DOWN, step='the cursor to "Exit and don\'t save"',
            page='menu-console-only-cursor-on-save')
    leave_without_saving(c)
    c.expect_saved(golden(o, 'default_zarizezoz.bin'), golden(o, 'default_menu.key'),
                   golden(o, 'default_trel.key'))


def scenario_fat_card_full_keeps_the_old_files(c, o):
    why = c.fat_card(512)
    if why:
        print('skipped: cannot mount a FAT card here: %s' % why)
        return
    # Old files a save of the stored bindings would change: the redefined
    # console's stored file beside the built-in bindings' key files.
    stored = redefined_stored_file(c, o)
    for name in ('menu.key', 'trel.key'):
        shutil.copyfile(golden(o, 'default_' + name), os.path.join(c.files, name))
    # The card filled: the last write refused.
    with open(os.path.join(c.files, 'filler'), 'wb') as f:
        try:
            while True:
                f.write(b'\0' * 4096)
                f.flush()
        except OSError:
            pass
    c.start()
    c.press(DOWN, step='a stored file: straight to the menu', shown=STRAIGHT_TO_THE_MENU)
    c.press(A, step='"Exit and save"', page='menu-console-only-cursor-on-save')
    c.press(A, step='Yes', page='page-save')
    c.press(A, step='A ends the failed page', shown=['page-saving', 'page-save-failed'])
    c.expect_exit(0)
    c.expect_file('zarizezoz.bin', stored)
    c.expect_file('menu.key', golden(o, 'default_menu.key'))
    c.expect_file('trel.key', golden(o, 'default_trel.key'))
    no_hidden_files(c)
    want = 'write error to zarizezoz_files/zarizezoz.bin in writeconfig(): line __LINE__ \n'
    if c.stderr() != want:
        c.fail('stderr is %r, not the one line of the stored file\'s stage %r' % (c.stderr(), want))


def start_up_error(c, picture, line):
    os.remove(os.path.join(c.files, picture))
    c.start(gdb=False)
    c.expect_exit(1)
    want = 'Fatal error loading: zarizezoz_files/%s\n%s\n' % (picture, line)
    if c.stderr() != want:
        c.fail('stderr is %r, not %r' % (c.stderr(), want))


def scenario_missing_font(c, o):
    start_up_error(c, 'fonts/font_ye.png', 'Error loading fonts.')


def scenario_missing_background(c, o):
    start_up_error(c, 'images/background.png', 'Error loading sprites.')


# ---- the command -------------------------------------------------------------

def scenarios():
    return sorted(n[len('scenario_'):] for n, f in globals().items()
                  if n.startswith('scenario_') and callable(f))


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


def main():
    p = argparse.ArgumentParser()
    p.add_argument('what', choices=['list', 'run'])
    p.add_argument('name', nargs='?')
    p.add_argument('--installed', help='the console install folder (program + zarizezoz_files)')
    p.add_argument('--program', help='the unstripped program, for its symbols')
    p.add_argument('--nm', help="the toolchain's nm")
    p.add_argument('--qemu', default='qemu-arm-static')
    p.add_argument('--golden', help='tests/bindings/golden')
    p.add_argument('--e2e', help='tests/e2e/expected')
    p.add_argument('--console', help='tests/console/expected')
    p.add_argument('--pages', help='docs/pages')
    p.add_argument('--logdir', default='.')
    o = p.parse_args()
    if o.what == 'list':
        print('\n'.join(scenarios()))
        return 0
    if o.name not in scenarios():
        print('no scenario %r' % o.name, file=sys.stderr)
        return 2
    o.symbols = symbols(o.nm, o.program)
    c = Console(o, o.name)
    started = time.monotonic()
    try:
        globals()['scenario_' + o.name](c, o)
    except (Failure, gdbremote.StubError) as e:
        print('FAIL (console.%s): %s' % (o.name, e), file=sys.stderr)
        return 1
    finally:
        c.close()
    print('ok console.%s (%.1f s)' % (o.name, time.monotonic() - started))
    return 0


if __name__ == '__main__':
    sys.exit(main())
