// A test bed of emulated game pads for the end-to-end runs: starts a program
// inside a umockdev test bed whose /dev/input/event0, event1, ... are the
// pads described in small text files, and writes input events to them on
// command, so that SDL's own joystick driver meets them as it would real
// hardware.
//
//   padbed [--preload LIB]... PAD... -- PROGRAM [ARG...]
//
// PAD i becomes /dev/input/eventi. Commands arrive on standard input, one
// per line, and are written to the pad's node at once, each as one frame of
// events closed by a SYN_REPORT:
//
//   N button K 1|0       press or release button K of pad N (SDL's number)
//   N axis A VALUE       move axis A of pad N (SDL's number, hats left out)
//   N hat H DIRECTION    move hat H: centre, up, down, left, right, upleft,
//                        upright, downleft, downright
//   N abs CODE VALUE     one raw EV_ABS event
//
// padbed ends when the program ends, with its exit status (128 + the signal
// when it was killed). A bad description or command ends both with status
// 3. The program runs with LD_PRELOAD naming the --preload libraries, then
// whatever LD_PRELOAD held, then umockdev's library: an AddressSanitizer
// runtime must come before it.
//
// A pad description, one setting a line, # starts a comment:
//   name TEXT              what EVIOCGNAME answers
//   keys FIRST[-LAST]...   key codes the pad has (hex or decimal)
//   abs CODE MIN MAX [fuzz N] [flat N] [rest N]
//                          an absolute axis (hats: codes 0x10-0x17, -1..1):
//                          its range, the fuzz and flat the driver declares
//                          (default 0) and its position when the pad is
//                          opened (default 0)
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct axisrange {
    int code;
    int32_t min, max;
    int32_t fuzz = 0, flat = 0, rest = 0;
};

struct pad {
    std::string file;
    std::string name = "Emulated pad";
    std::vector<int> keys;         // in SDL's button order
    std::vector<axisrange> axes;   // every ABS code, ascending
    std::string node;              // /dev/input/eventN
    int fd = -1;                   // the test bed's end of the node
};

constexpr int key_bytes = KEY_MAX / 8 + 1;  // 96: what SDL asks for
constexpr int abs_bytes = 8;                // ABS_MAX 0x3f

bool ishat(int code) { return code >= ABS_HAT0X && code <= ABS_HAT3Y; }

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "padbed: %s\n", what.c_str());
    std::exit(3);
}

int number(const std::string &s, const std::string &where) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || errno)
        die(where + ": not a number: " + s);
    return int(v);
}

pad readpad(const std::string &file) {
    std::ifstream in(file);
    if (!in)
        die("cannot read " + file);
    pad p;
    p.file = file;
    std::set<int> keys;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        const std::string where = file + ":" + std::to_string(n);
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        if (key == "name") {
            std::getline(words >> std::ws, p.name);
        } else if (key == "keys") {
            for (std::string range; words >> range;) {
                const size_t dash = range.find('-');
                const int first = number(range.substr(0, dash), where);
                const int last =
                    dash == std::string::npos ? first : number(range.substr(dash + 1), where);
                if (first < 0 || last > KEY_MAX || first > last)
                    die(where + ": bad key range " + range);
                for (int k = first; k <= last; k++)
                    keys.insert(k);
            }
        } else if (key == "abs") {
            std::string code, min, max;
            if (!(words >> code >> min >> max))
                die(where + ": abs CODE MIN MAX [fuzz N] [flat N] [rest N]");
            axisrange a;
            a.code = number(code, where);
            a.min = number(min, where);
            a.max = number(max, where);
            if (a.code < 0 || a.code > ABS_MAX)
                die(where + ": bad axis code " + code);
            for (std::string setting, value; words >> setting;) {
                if (!(words >> value))
                    die(where + ": " + setting + " without a value");
                if (setting == "fuzz")
                    a.fuzz = number(value, where);
                else if (setting == "flat")
                    a.flat = number(value, where);
                else if (setting == "rest")
                    a.rest = number(value, where);
                else
                    die(where + ": unknown axis setting " + setting);
            }
            p.axes.push_back(a);
        } else {
            die(where + ": unknown setting " + key);
        }
    }
    // SDL numbers the buttons from BTN_JOYSTICK (0x120) up to KEY_MAX, then
    // those from BTN_MISC (0x100) below it; other keys are no buttons.
    for (int k : keys)
        if (k >= BTN_JOYSTICK)
            p.keys.push_back(k);
    for (int k : keys)
        if (k >= BTN_MISC && k < BTN_JOYSTICK)
            p.keys.push_back(k);
    std::sort(p.axes.begin(), p.axes.end(),
              [](const axisrange &a, const axisrange &b) { return a.code < b.code; });
    return p;
}

// ---- What the test bed answers ---------------------------------------------

std::string hex(const void *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        const unsigned char b = static_cast<const unsigned char *>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void setbit(std::vector<unsigned char> &bits, int n) { bits[size_t(n / 8)] |= 1u << (n % 8); }

// Whether udev would mark the pad a joystick (ID_INPUT_JOYSTICK), as its
// input_id does for a device with joystick buttons (BTN_JOYSTICK up to
// BTN_DIGI, or BTN_TRIGGER_HAPPY1-40) or ABS_X and ABS_Y with BTN_TRIGGER,
// BTN_A or BTN_1. SDL2's driver (under sdl12-compat) finds pads through
// udev and takes only those so marked; classic SDL 1.2 never asks.
bool udevjoystick(const pad &p) {
    bool x = false, y = false;
    for (const axisrange &a : p.axes) {
        x = x || a.code == ABS_X;
        y = y || a.code == ABS_Y;
    }
    for (int k : p.keys) {
        if ((k >= BTN_JOYSTICK && k < BTN_DIGI) ||
            (k >= BTN_TRIGGER_HAPPY1 && k <= BTN_TRIGGER_HAPPY40))
            return true;
        if (x && y && (k == BTN_TRIGGER || k == BTN_A || k == BTN_1))
            return true;
    }
    return false;
}

// umockdev's device description: the node, its device number (SDL drops a
// node whose number it has already seen) and the properties udev gives an
// input device.
std::string description(const pad &p, int index) {
    const std::string n = std::to_string(index);
    std::string out = "P: /devices/virtual/input/input" + n + "/event" + n + "\n" +
                      "N: input/event" + n + "\n" + "E: DEVNAME=/dev/input/event" + n + "\n" +
                      "E: SUBSYSTEM=input\n" + "E: ID_INPUT=1\n";
    if (udevjoystick(p))
        out += "E: ID_INPUT_JOYSTICK=1\n";
    return out + "A: dev=13:" + std::to_string(64 + index) + "\n";
}

// The ioctls SDL's driver sends, with the exact sizes it asks for: the
// event types, the key and axis bits, no relative axes, each axis's range,
// fuzz, flat and resting position, the name; for SDL2's driver also the identity (USB, no
// vendor or product), the buttons held (none) and the force-feedback
// effects (none, 16 bytes). Left unanswered, as by a real event node:
// JSIOCGNAME, with which SDL2 tells the old joystick interface from evdev.
// Every request line: NAME RESULT HEXDATA.
std::string ioctls(const pad &p) {
    std::vector<unsigned char> types(8), keys(key_bytes), rel(8), abs(abs_bytes);
    setbit(types, EV_SYN);
    if (!p.keys.empty())
        setbit(types, EV_KEY);
    if (!p.axes.empty())
        setbit(types, EV_ABS);
    for (int k : p.keys)
        setbit(keys, k);
    for (const axisrange &a : p.axes)
        setbit(abs, a.code);
    std::string out = "EVIOCGBIT(0) 0 " + hex(types.data(), types.size()) + "\n" +
                      "EVIOCGBIT(1) 0 " + hex(keys.data(), keys.size()) + "\n" +
                      "EVIOCGBIT(2) 0 " + hex(rel.data(), rel.size()) + "\n" +
                      "EVIOCGBIT(3) 0 " + hex(abs.data(), abs.size()) + "\n";
    for (const axisrange &a : p.axes) {
        input_absinfo info{};
        info.value = a.rest;
        info.minimum = a.min;
        info.maximum = a.max;
        info.fuzz = a.fuzz;
        info.flat = a.flat;
        out += "EVIOCGABS(" + std::to_string(a.code) + ") 0 " + hex(&info, sizeof info) + "\n";
    }
    input_id id{};
    id.bustype = BUS_USB;
    out += "EVIOCGID 0 " + hex(&id, sizeof id) + "\n" +
           "EVIOCGKEY(0) 0 " + hex(std::vector<unsigned char>(key_bytes).data(), key_bytes) + "\n" +
           "EVIOCGBIT(21) 0 " + hex(std::vector<unsigned char>(16).data(), 16) + "\n";
    std::vector<char> name(128);
    std::strncpy(name.data(), p.name.c_str(), name.size() - 1);
    out += "EVIOCGNAME(0) " + std::to_string(std::strlen(name.data()) + 1) + " " +
           hex(name.data(), name.size()) + "\n";
    return out;
}

// ---- Commands ----------------------------------------------------------------

struct hatdir {
    const char *name;
    int x, y;
};
constexpr hatdir hatdirs[] = {
    {"centre", 0, 0},   {"up", 0, -1},      {"down", 0, 1},       {"left", -1, 0},
    {"right", 1, 0},    {"upleft", -1, -1}, {"upright", 1, -1},   {"downleft", -1, 1},
    {"downright", 1, 1},
};

void writeevents(const pad &p, std::vector<input_event> events) {
    input_event syn{};
    syn.type = EV_SYN;
    syn.code = SYN_REPORT;
    events.push_back(syn);
    timeval now{};
    gettimeofday(&now, nullptr);
    for (input_event &e : events)
        e.time = now;
    const char *data = reinterpret_cast<const char *>(events.data());
    size_t left = events.size() * sizeof(input_event);
    while (left > 0) {
        const ssize_t n = write(p.fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die("cannot write to " + p.node + ": " + std::strerror(errno));
        data += n;
        left -= size_t(n);
    }
}

input_event event(int type, int code, int value) {
    input_event e{};
    e.type = __u16(type);
    e.code = __u16(code);
    e.value = value;
    return e;
}

// The ABS codes SDL counts as axes, in its order.
std::vector<int> sdlaxes(const pad &p) {
    std::vector<int> out;
    for (const axisrange &a : p.axes)
        if (!ishat(a.code))
            out.push_back(a.code);
    return out;
}

void command(std::vector<pad> &pads, const std::string &line) {
    const std::string where = "command \"" + line + "\"";
    std::istringstream words(line);
    std::string n, what, a, b, extra;
    if (!(words >> n))
        return;
    if (!(words >> what >> a >> b) || (words >> extra))
        die(where + ": N button|axis|hat|abs X Y");
    const int index = number(n, where);
    if (index < 0 || index >= int(pads.size()))
        die(where + ": no pad " + n);
    const pad &p = pads[size_t(index)];
    if (what == "button") {
        const int k = number(a, where);
        if (k < 0 || k >= int(p.keys.size()))
            die(where + ": the pad has " + std::to_string(p.keys.size()) + " buttons");
        writeevents(p, {event(EV_KEY, p.keys[size_t(k)], number(b, where))});
    } else if (what == "axis") {
        const std::vector<int> axes = sdlaxes(p);
        const int k = number(a, where);
        if (k < 0 || k >= int(axes.size()))
            die(where + ": the pad has " + std::to_string(axes.size()) + " axes");
        writeevents(p, {event(EV_ABS, axes[size_t(k)], number(b, where))});
    } else if (what == "hat") {
        const int h = number(a, where);
        if (h < 0 || h > 3)
            die(where + ": hats are 0 to 3");
        for (const hatdir &d : hatdirs)
            if (b == d.name)
                return writeevents(p, {event(EV_ABS, ABS_HAT0X + 2 * h, d.x),
                                       event(EV_ABS, ABS_HAT0Y + 2 * h, d.y)});
        die(where + ": no hat direction " + b);
    } else if (what == "abs") {
        writeevents(p, {event(EV_ABS, number(a, where), number(b, where))});
    } else {
        die(where + ": unknown command " + what);
    }
}

int pidfd_open(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

int main(int argc, char **argv) {
    std::string preload;
    int first = 1;
    while (first + 1 < argc && std::strcmp(argv[first], "--preload") == 0) {
        preload += std::string(argv[first + 1]) + ":";
        first += 2;
    }
    int sep = first;
    while (sep < argc && std::strcmp(argv[sep], "--") != 0)
        sep++;
    if (sep + 1 >= argc) {
        std::fprintf(stderr, "usage: padbed [--preload LIB]... PAD... -- PROGRAM [ARG...]\n");
        return 2;
    }
    std::vector<pad> pads;
    for (int i = first; i < sep; i++)
        pads.push_back(readpad(argv[i]));

    UMockdevTestbed *testbed = umockdev_testbed_new();
    const std::string root = umockdev_testbed_get_root_dir(testbed);
    for (size_t i = 0; i < pads.size(); i++) {
        pad &p = pads[i];
        p.node = "/dev/input/event" + std::to_string(i);
        GError *error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, description(p, int(i)).c_str(), &error))
            die(p.file + ": " + error->message);
        const std::string ioctlfile = root + "/pad" + std::to_string(i) + ".ioctl";
        std::ofstream(ioctlfile) << ioctls(p);
        if (!umockdev_testbed_load_ioctl(testbed, p.node.c_str(), ioctlfile.c_str(), &error))
            die(p.file + ": " + error->message);
        p.fd = umockdev_testbed_get_dev_fd(testbed, p.node.c_str());
        if (p.fd < 0)
            die(p.node + ": the test bed has no node");
    }

    if (const char *before = std::getenv("LD_PRELOAD"); before && *before)
        preload += std::string(before) + ":";
    preload += "libumockdev-preload.so.0";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        die(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test bed
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execvp(argv[sep + 1], argv + sep + 1);
        std::fprintf(stderr, "padbed: cannot start %s: %s\n", argv[sep + 1], std::strerror(errno));
        _exit(127);
    }

    const int pidfd = pidfd_open(child);
    if (pidfd < 0)
        die(std::string("pidfd_open: ") + std::strerror(errno));
    std::string buffer;
    bool input = true;
    for (;;) {
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, input ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            die(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char chunk[4096];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                input = false;  // no more commands: wait for the program alone
                continue;
            }
            buffer.append(chunk, size_t(n));
            for (size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 1);
                command(pads, line);
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    g_object_unref(testbed);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
