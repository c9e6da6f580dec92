"""A small client of qemu's gdb stub (the gdb remote serial protocol), enough
to stop a program under qemu-arm at a function, read its registers and
memory, and let it run on.

Only the requests qemu's user-mode stub answers are used: '?', 'g', 'm',
'M' and 'G' (memory and the registers written), 'Z0'/'z0' (breakpoints), 's'
(one instruction) and 'c' (continue). The
program's stops come back as 'S'/'T' packets (a signal: 05 a breakpoint or a
step, anything else a fault), 'W' (it exited) or 'X' (a signal ended it).
"""

import select
import socket
import time


class StubError(Exception):
    pass


class Stop:
    """Why the program stopped: at a breakpoint or step (signal 5), from
    another signal, or because it ended ('exited' with a status, or 'killed'
    with a signal)."""

    def __init__(self, packet):
        self.packet = packet
        kind = packet[:1]
        self.exited = kind == 'W'
        self.killed = kind == 'X'
        self.code = int(packet[1:3], 16) if len(packet) >= 3 else 0

    @property
    def ended(self):
        return self.exited or self.killed

    @property
    def trapped(self):
        return not self.ended and self.code == 5

    def __str__(self):
        if self.exited:
            return 'the program exited with status %d' % self.code
        if self.killed:
            return 'the program was killed by signal %d' % self.code
        return 'the program stopped with signal %d' % self.code


class Stub:
    def __init__(self, path, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() > deadline:
                    raise StubError('qemu opened no gdb stub at %s' % path)
                time.sleep(0.02)
        self.buf = b''
        self.breakpoints = set()

    # ---- packets

    def _send(self, body):
        data = body.encode('latin-1')
        packet = b'$' + data + b'#' + b'%02x' % (sum(data) & 0xff)
        self.sock.sendall(packet)
        if self._readbyte(10.0) != b'+':
            raise StubError('the stub did not acknowledge %r' % body[:20])

    def _readbyte(self, timeout):
        if not self.buf:
            self._fill(timeout)
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def _fill(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            raise TimeoutError
        data = self.sock.recv(65536)
        if not data:
            raise StubError('the gdb stub closed the connection')
        self.buf += data

    def pending(self):
        """Whether a packet (a stop) has come in or begun to."""
        if self.buf:
            return True
        ready, _, _ = select.select([self.sock], [], [], 0)
        return bool(ready)

    def receive(self, timeout):
        """The next packet's body; TimeoutError when none came in time."""
        deadline = time.monotonic() + timeout
        while True:
            start = self.buf.find(b'$')
            if start >= 0:
                end = self.buf.find(b'#', start)
                if end >= 0 and len(self.buf) >= end + 3:
                    body = self.buf[start + 1:end]
                    self.buf = self.buf[end + 3:]
                    self.sock.sendall(b'+')
                    return body.decode('latin-1')
            self._fill(max(0.0, deadline - time.monotonic()))

    def request(self, body, timeout=10.0):
        self._send(body)
        return self.receive(timeout)

    # ---- what a debugger does

    def status(self):
        return Stop(self.request('?'))

    def registers(self):
        """r0..r15 of the stopped program."""
        hexregs = self.request('g')
        return [int.from_bytes(bytes.fromhex(hexregs[i * 8:i * 8 + 8]), 'little')
                for i in range(16)]

    def read(self, address, length):
        out = bytearray()
        while length > 0:
            n = min(length, 1024)
            reply = self.request('m%x,%x' % (address, n))
            if reply.startswith('E') or len(reply) != 2 * n:
                raise StubError('cannot read %d bytes at %#x: %s' % (n, address, reply[:8]))
            out += bytes.fromhex(reply)
            address += n
            length -= n
        return bytes(out)

    def word(self, address):
        return int.from_bytes(self.read(address, 4), 'little')

    def halfword(self, address):
        return int.from_bytes(self.read(address, 2), 'little')

    def write(self, address, data):
        if data and self.request('M%x,%x:%s' % (address, len(data), bytes(data).hex())) != 'OK':
            raise StubError('cannot write %d bytes at %#x' % (len(data), address))

    def setregisters(self, values):
        """Registers of the stopped program: {N: value} for rN (15: the pc);
        the others as they are. (qemu's stub writes them all at once.)"""
        hexregs = self.request('g')
        for n, value in values.items():
            word = (value & 0xffffffff).to_bytes(4, 'little').hex()
            hexregs = hexregs[:n * 8] + word + hexregs[n * 8 + 8:]
        reply = self.request('G' + hexregs)
        if reply != 'OK':
            raise StubError('the stub set no registers: %r' % reply)

    def returnfrom(self, value):
        """Makes the function the program stopped on entering return VALUE
        at once, without running it (r0 the result, the pc its caller's lr)."""
        regs = self.registers()
        self.setregisters({0: value, 15: regs[14]})

    def breakat(self, address):
        if self.request('Z0,%x,4' % address) != 'OK':
            raise StubError('the stub set no breakpoint at %#x' % address)
        self.breakpoints.add(address)

    def clear(self, address):
        if address in self.breakpoints:
            self.request('z0,%x,4' % address)
            self.breakpoints.discard(address)

    def resume(self, signal=0):
        """Lets the stopped program run on (stepping off a breakpoint it
        stands on first, as a debugger does), handing it SIGNAL if it
        stopped for one. Returns a Stop if the program stopped again on that
        first instruction (it ended or faulted)."""
        if signal:
            self._send('C%02x' % signal)
            return None
        pc = self.registers()[15]
        if pc in self.breakpoints:
            self.request('z0,%x,4' % pc)
            stop = Stop(self.request('s'))
            self.request('Z0,%x,4' % pc)
            if not stop.trapped:
                return stop
        self._send('c')
        return None

    def wait(self, timeout):
        """The next stop of a running program; TimeoutError if none."""
        return Stop(self.receive(timeout))

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
