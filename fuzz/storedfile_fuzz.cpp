// Any bytes as the stored mapping file: read at start-up, then saved again
// with both key files. Checks that
//   - a file of three records or more (storedbytes) is read and saved back
//     byte for byte (its first three records), and the saved file reads
//     back to the same records;
//   - a shorter file gives the built-in defaults, whatever controls held;
//   - every line of both key files has one of the shapes the game reads
//     (comment, empty, name or binding line with a well-formed input) and a
//     key that the key files of the built-in bindings have (the golden files
//     the program's own code makes, which bind every key), each USB
//     joystick's directions are in the one mode its record selects, and
//     nothing but the three files is left in the folder.
// Runs in a private temporary folder, entered once at start-up.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bindings.h"

namespace {

// The detail is only turned into text when the check fails: the checks
// run for every line of every input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "storedfile_fuzz: %.*s%s%.*s\n", int(what.size()), what.data(),
                 detail.empty() ? "" : ": ", int(detail.size()), detail.data());
    std::abort();
}

void require(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok)
        fail(what, detail);
}

// ---- The private folder ------------------------------------------------------

std::string folder;  // absolute path of the temporary folder

void removeall() {
    const std::string files = folder + "/zarizezoz_files";
    if (DIR *d = opendir(files.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                unlink((files + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(files.c_str());
    rmdir(folder.c_str());
}

std::set<std::string> foldercontents() {
    std::set<std::string> names;
    DIR *d = opendir("zarizezoz_files");
    require(d != nullptr, "cannot list zarizezoz_files");
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(d);
    return names;
}

std::string readfile(const char *path) {
    std::string bytes;
    FILE *f = std::fopen(path, "rb");
    require(f != nullptr, "cannot read back", path);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

void writefile(const char *path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path, "wb");
    require(f != nullptr, "cannot write", path);
    require(size == 0 || std::fwrite(data, 1, size, f) == size, "short write", path);
    require(std::fclose(f) == 0, "close failed", path);
}

// ---- The key-file line grammar -------------------------------------------------

// How a USB joystick's directions are bound, as its record selects: axes
// when up is on an axis, else the hat when there is one, else buttons.
enum inputkind { nokind, key, button, axis, hat };

inputkind directionmode(const control_def &rec) {
    if (rec.up_axis != 0)
        return axis;
    return rec.hat >= 0 ? hat : button;
}

bool namesdirection(int32_t position) {
    return position == 1 || position == 2 || position == 4 || position == 8;
}

// A cursor over one line.
struct line {
    std::string_view rest;

    bool eat(std::string_view literal) {
        if (rest.substr(0, literal.size()) != literal)
            return false;
        rest.remove_prefix(literal.size());
        return true;
    }
    // A signed decimal with no leading zeros, no plus sign and no "-0".
    bool number(long long &value) {
        std::string_view r = rest;
        const bool negative = !r.empty() && r[0] == '-';
        if (negative)
            r.remove_prefix(1);
        size_t n = 0;
        while (n < r.size() && r[n] >= '0' && r[n] <= '9')
            n++;
        if (n == 0 || n > 11 || (n > 1 && r[0] == '0') || (negative && r.substr(0, n) == "0"))
            return false;
        value = 0;
        for (size_t i = 0; i < n; i++)
            value = 10 * value + (r[i] - '0');
        if (negative)
            value = -value;
        rest = r.substr(n);
        return true;
    }
    // A word of lower-case letters.
    bool word(std::string_view &w) {
        size_t n = 0;
        while (n < rest.size() && rest[n] >= 'a' && rest[n] <= 'z')
            n++;
        if (n == 0)
            return false;
        w = rest.substr(0, n);
        rest.remove_prefix(n);
        return true;
    }
    bool oneof(std::initializer_list<std::string_view> words) {
        for (std::string_view w : words)
            if (rest == w) {
                rest = {};
                return true;
            }
        return false;
    }
};

// A key name: one or more printable characters, no spaces.
bool keyname(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// The input after " = ": "key NAME" on the keyboard, otherwise
// "joystick J button N", "joystick J axis N negative|positive" or
// "joystick J hat N up|down|left|right" (with "Joystick" where the one line
// that spells it so is checked). Gives the kind, or nokind when malformed.
inputkind input(line l, int joystick, bool capital = false) {
    if (joystick < 0)
        return l.eat("key ") && keyname(l.rest) ? key : nokind;
    const char number[] = {char('0' + joystick), ' ', '\0'};
    if (!l.eat(capital ? "Joystick " : "joystick ") || !l.eat(number))
        return nokind;
    long long n = 0;
    if (l.eat("button "))
        return l.number(n) && l.rest.empty() && n >= INT32_MIN && n <= INT32_MAX ? button : nokind;
    // An axis number is a field's magnitude less one: -1 for an unbound
    // axis field, at most 2147483647.
    if (l.eat("axis "))
        return l.number(n) && n >= -1 && n <= INT32_MAX && l.eat(" ") &&
                       l.oneof({"negative", "positive"})
                   ? axis
                   : nokind;
    if (l.eat("hat "))
        return l.number(n) && n >= 0 && n <= INT32_MAX && l.eat(" ") &&
                       l.oneof({"up", "down", "left", "right"})
                   ? hat
                   : nokind;
    return nokind;
}

// Every line of a file, each ending in a line feed, ASCII only.
std::vector<std::string_view> lines(const std::string &text, const char *name) {
    require(!text.empty() && text.back() == '\n', "no line feed at the end of", name);
    std::vector<std::string_view> out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view l = rest.substr(0, end);
        for (char c : l)
            if (c < ' ' || c > '~')
                fail(std::string("not printable ASCII in ") + name, l);
        out.push_back(l);
        rest.remove_prefix(end + 1);
    }
    return out;
}

bool commentorempty(std::string_view l) { return l.empty() || l[0] == '#'; }

// The keys (what stands before " = ") of the binding and name lines of a
// golden key file, kept for the whole run.
std::set<std::string> keysof(const char *name) {
    const std::string path = std::string(ZZ_GOLDEN_DIR) + "/" + name;
    const std::string text = readfile(path.c_str());
    std::set<std::string> keys;
    for (std::string_view l : lines(text, name))
        if (!commentorempty(l)) {
            const size_t at = l.find(" = ");
            require(at != std::string_view::npos, "a golden line without \" = \"", l);
            keys.insert(std::string(l.substr(0, at)));
        }
    return keys;
}
std::set<std::string> menukeys, trelkeys;

void requireknown(const std::set<std::string> &keys, std::string_view text_line, const char *file) {
    const std::string key(text_line.substr(0, text_line.find(" = ")));
    if (keys.count(key) == 0)
        fail(std::string(file) + ": a key the built-in bindings' file does not have", text_line);
}

// The directions a USB joystick's record gives lines for: four, or in hat
// mode one for each direction whose position names one.
int directionlines(const control_def &rec) {
    if (directionmode(rec) != hat)
        return 4;
    int n = 0;
    for (int32_t p : {rec.up_hat, rec.down_hat, rec.left_hat, rec.right_hat})
        n += namesdirection(p);
    return n;
}

bool isdirection(std::string_view action) {
    return action == "up" || action == "down" || action == "left" || action == "right";
}

// The joystick lines of one key file: a direction line of a USB joystick is
// in the mode its record selects, every other joystick line binds a button,
// and each USB joystick has as many direction lines as its record names.
// (The failure texts are made only on a failure: checks run per input.)
struct joysticklines {
    const char *file;
    const control_def *records;
    int directions[3] = {0, 0, 0};

    void add(int joystick, bool direction, inputkind kind, std::string_view text_line) {
        if (joystick >= 1 && direction) {
            if (kind != directionmode(records[joystick]))
                fail(std::string(file) + ": direction in another mode", text_line);
            directions[joystick]++;
        } else if (joystick >= 0) {
            if (kind != button)
                fail(std::string(file) + ": not a button", text_line);
        }
    }
    void finish() const {
        for (int j = 1; j <= 2; j++)
            if (directions[j] != directionlines(records[j]))
                fail(std::string(file) + ": direction lines", "joystick " + std::to_string(j));
    }
};

// menu.key: "menu.WORD.N = INPUT", N 1 the keyboard, 2 to 4 joysticks 0 to 2.
void checkmenu(const std::string &text, const control_def records[3]) {
    joysticklines joysticks{"menu.key", records};
    for (std::string_view text_line : lines(text, "menu.key")) {
        if (commentorempty(text_line))
            continue;
        line l{text_line};
        std::string_view action;
        long long n = 0;
        require(l.eat("menu.") && l.word(action) && l.eat(".") && l.number(n) && n >= 1 && n <= 4 &&
                    l.eat(" = "),
                "menu.key: malformed key", text_line);
        requireknown(menukeys, text_line, "menu.key");
        const int joystick = int(n) - 2;
        const inputkind kind = input(l, joystick, action == "exit" && n == 3);
        require(kind != nokind, "menu.key: malformed input", text_line);
        joysticks.add(joystick, isdirection(action), kind, text_line);
    }
    joysticks.finish();
}

// trel.key: "keys.T.name = NAME" or "keys.T.ACTION.B = INPUT", templates 1
// to 3 the keyboard, 4 to 6 joysticks 0 to 2; template 5 binds right as 2.
void checktrel(const std::string &text, const control_def records[3]) {
    joysticklines joysticks{"trel.key", records};
    for (std::string_view text_line : lines(text, "trel.key")) {
        if (commentorempty(text_line))
            continue;
        line l{text_line};
        long long t = 0;
        require(l.eat("keys.") && l.number(t) && t >= 1 && t <= 6 && l.eat("."),
                "trel.key: malformed key", text_line);
        requireknown(trelkeys, text_line, "trel.key");
        if (l.eat("name = ")) {
            require(!l.rest.empty(), "trel.key: empty name", text_line);
            continue;
        }
        std::string_view action;
        long long b = 0;
        require(l.word(action) && l.eat(".") && l.number(b) && (b == 1 || b == 2) && l.eat(" = "),
                "trel.key: malformed key", text_line);
        const int joystick = t >= 4 ? int(t) - 4 : -1;
        const inputkind kind = input(l, joystick);
        require(kind != nokind, "trel.key: malformed input", text_line);
        // Binding 2 of up is the alternate thrust, a button; the direction
        // of right is binding 2 in template 5 and binding 1 elsewhere.
        const long long directionbinding = action == "right" && t == 5 ? 2 : 1;
        joysticks.add(joystick, isdirection(action) && b == directionbinding, kind, text_line);
    }
    joysticks.finish();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarizezoz-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    require(mkdtemp(buf.data()) != nullptr, "cannot make a temporary folder", tmpl);
    folder = buf.data();
    require(chdir(folder.c_str()) == 0 && mkdir("zarizezoz_files", 0777) == 0,
            "cannot enter the temporary folder", folder);
    std::atexit(removeall);
    menukeys = keysof("default_menu.key");
    trelkeys = keysof("default_trel.key");
    loaddefaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writefile(binfilename, data, size);
    // Start from records unlike the defaults, so that a short file that
    // leaves them alone shows.
    std::memset(controls, 0xA5, sizeof controls);
    const int read = readconfig();
    if (size < storedbytes) {
        require(read == 0, "a short file was read", std::to_string(size) + " bytes");
        require(std::memcmp(controls, defaultcontrols, sizeof controls) == 0,
                "a short file did not give the defaults");
        return 0;
    }
    require(read == 1, "a whole file was not read", std::to_string(size) + " bytes");
    control_def records[3];
    std::memcpy(records, controls, sizeof records);

    require(writeconfig() == 1, "the save failed");
    const std::string stored = readfile(binfilename);
    require(stored.size() == storedbytes &&
                std::memcmp(stored.data(), data, storedbytes) == 0,
            "the saved file differs from the first bytes read (three records)");
    checkmenu(readfile(menufilename), records);
    checktrel(readfile(trelfilename), records);
    require(foldercontents() == std::set<std::string>{"zarizezoz.bin", "menu.key", "trel.key"},
            "the save left other files in the folder");

    std::memset(controls, 0x5A, sizeof controls);
    require(readconfig() == 1 && std::memcmp(controls, records, sizeof records) == 0,
            "the saved file does not read back to the same records");
    return 0;
}
