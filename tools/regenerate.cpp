// Makes every data file of the tests that holds the record's layout or the
// bytes of a save, from the program's own code: its field table, its
// built-in bindings and its save (writeconfig, which writes the stored file
// and both key files).
//
//   regenerate write TOP   writes them into the source tree TOP
//   regenerate check TOP   writes nothing; names every committed file that
//                          differs from what the code makes now, with its
//                          first differing line or byte (status 1)
//
// What it makes:
//   tests/bindings/golden/layout.txt             the record's fields by offset
//   tests/bindings/golden/default_zarizezoz.bin  a save of the built-in
//   tests/bindings/golden/default_menu.key       bindings
//   tests/bindings/golden/default_trel.key
//   fuzz/corpus/storedfile/defaults              the same stored file, a seed
//   for each tests/{e2e,pads,console}/expected/NAME.record (hand-written:
//   which record each controller ends with, by field name):
//     NAME.ints       the three records as numbers in stored order, which
//                     the end-to-end, pad and console scripts turn into a
//                     stored file
//     NAME_menu.key   the key files a save of those records writes
//     NAME_trel.key
//
// A .record file: comment lines ("#"), then one line per controller 0, 1, 2:
//   NUMBER BASE [FIELD=VALUE ...]
// BASE is "defaults" (the built-in record of that controller) or "unbound"
// (the fresh record a wizard run starts from); each FIELD (a name of the
// field table, "delete" for delete_) then takes VALUE.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "filediff.h"

namespace {

struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readall(const std::string &path, bool *found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (found)
        *found = bool(in);
    else if (!in)
        throw failure("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeall(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out)
        throw failure("cannot write " + path);
}

const char *kindname(fieldkind kind) {
    switch (kind) {
    case axisfield: return "axis";
    case hatfield: return "hat";
    case buttonfield: return "button";
    case thresholdfield: return "threshold";
    }
    return "?";
}

std::string layoutfile() {
    std::ostringstream out;
    out << "# The stored file: three records of " << recordbytes << " bytes, controller 0 first,\n"
        << "# each field a 32-bit little-endian signed integer at this offset of its\n"
        << "# record. Made by scripts/regenerate.sh from the program's field table.\n"
        << "# offset field kind\n";
    for (size_t f = 0; f < recordfields; f++)
        out << fieldbytes * f << ' ' << fieldtable[f].name << ' ' << kindname(fieldtable[f].kind)
            << '\n';
    return out.str();
}

// The three files a save of these records writes, by the program's own
// writeconfig, in a folder of its own.
struct savedfiles {
    std::string stored, menu, trel;
};

savedfiles save(const control_def records[3]) {
    char tmpl[] = "/tmp/zz-regenerate-XXXXXX";
    if (!mkdtemp(tmpl))
        throw failure(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    const std::string dir = tmpl;
    char here[4096];
    if (!getcwd(here, sizeof here))
        throw failure("cannot tell the current folder");
    if (chdir(dir.c_str()) != 0 || mkdir("zarizezoz_files", 0755) != 0)
        throw failure("cannot use " + dir);
    for (int r = 0; r < 3; r++)
        controls[r] = records[r];
    const int saved = writeconfig();
    savedfiles files;
    if (saved) {
        files.stored = readall(binfilename);
        files.menu = readall(menufilename);
        files.trel = readall(trelfilename);
    }
    for (const char *name : {binfilename, menufilename, trelfilename})
        unlink(name);
    rmdir("zarizezoz_files");
    if (chdir(here) != 0 || rmdir(dir.c_str()) != 0 || !saved)
        throw failure("the save in " + dir + " failed");
    return files;
}

int fieldnamed(const std::string &name) {
    for (size_t f = 0; f < recordfields; f++)
        if (name == fieldtable[f].name)
            return int(f);
    return -1;
}

// The records a .record file describes, and its comment lines.
struct recordsource {
    std::vector<std::string> comments;
    control_def records[3];
};

recordsource parserecords(const std::string &path) {
    recordsource src;
    std::istringstream text(readall(path));
    std::string line;
    int next = 0, lineno = 0;
    while (std::getline(text, line)) {
        lineno++;
        const std::string where = path + ":" + std::to_string(lineno) + ": ";
        if (line.empty())
            continue;
        if (line[0] == '#') {
            src.comments.push_back(line);
            continue;
        }
        std::istringstream words(line);
        int number = -1;
        std::string base;
        if (!(words >> number >> base) || number != next)
            throw failure(where + "expected \"" + std::to_string(next) + " defaults|unbound ...\"");
        control_def &rec = src.records[number];
        if (base == "defaults")
            rec = defaultcontrols[number];
        else if (base == "unbound")
            rec = unboundrecord();
        else
            throw failure(where + "the base is \"defaults\" or \"unbound\", not \"" + base + "\"");
        std::string assignment;
        while (words >> assignment) {
            const size_t eq = assignment.find('=');
            const int f = eq == std::string::npos ? -1 : fieldnamed(assignment.substr(0, eq));
            if (f < 0)
                throw failure(where + "\"" + assignment + "\" is no FIELD=VALUE of the field table");
            char *end = nullptr;
            const std::string value = assignment.substr(eq + 1);
            errno = 0;
            const long v = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
                throw failure(where + "\"" + value + "\" is no 32-bit number");
            rec.*fieldtable[f].field = int32_t(v);
        }
        next++;
    }
    if (next != 3)
        throw failure(path + ": three records (0, 1, 2) expected, found " + std::to_string(next));
    return src;
}

// The records as numbers, one line a record, a gap where the kind changes.
std::string intsfile(const std::string &source, const recordsource &src) {
    std::ostringstream out;
    out << "# Made by scripts/regenerate.sh from " << source << ": change that file, not this.\n";
    for (const std::string &c : src.comments)
        out << c << '\n';
    for (int r = 0; r < 3; r++) {
        for (size_t f = 0; f < recordfields; f++) {
            if (f > 0)
                out << (fieldtable[f].kind != fieldtable[f - 1].kind ? "  " : " ");
            out << src.records[r].*fieldtable[f].field;
        }
        out << '\n';
    }
    return out.str();
}

std::vector<std::string> namesendingin(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name.substr(0, name.size() - suffix.size()));
        }
        closedir(d);
    }
    return names;
}

// Every file this makes, by path relative to the source tree.
std::map<std::string, std::string> everyfile(const std::string &top) {
    std::map<std::string, std::string> files;
    loaddefaults();
    const savedfiles defaults = save(defaultcontrols);
    files["tests/bindings/golden/layout.txt"] = layoutfile();
    files["tests/bindings/golden/default_zarizezoz.bin"] = defaults.stored;
    files["tests/bindings/golden/default_menu.key"] = defaults.menu;
    files["tests/bindings/golden/default_trel.key"] = defaults.trel;
    files["fuzz/corpus/storedfile/defaults"] = defaults.stored;
    for (const char *dir : {"tests/e2e/expected", "tests/pads/expected", "tests/console/expected"}) {
        for (const std::string &name : namesendingin(top + "/" + dir, ".record")) {
            const std::string base = std::string(dir) + "/" + name;
            const recordsource src = parserecords(top + "/" + base + ".record");
            const savedfiles saved = save(src.records);
            files[base + ".ints"] = intsfile(name + ".record", src);
            files[base + "_menu.key"] = saved.menu;
            files[base + "_trel.key"] = saved.trel;
        }
        // A .ints file whose .record is gone would go on being used.
        for (const std::string &name : namesendingin(top + "/" + dir, ".ints"))
            if (!files.count(std::string(dir) + "/" + name + ".ints"))
                files[std::string(dir) + "/" + name + ".ints"] = "";
    }
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "write" && mode != "check") {
        std::fprintf(stderr, "usage: regenerate write|check TOP\n");
        return 2;
    }
    const std::string top = argv[2];
    try {
        int differ = 0, orphans = 0;
        for (const auto &[path, bytes] : everyfile(top)) {
            bool found = false;
            const std::string committed = readall(top + "/" + path, &found);
            if (bytes.empty() && path.size() > 5 && path.compare(path.size() - 5, 5, ".ints") == 0) {
                std::printf("%s: made from no .record file (write one, or remove this)\n",
                            path.c_str());
                orphans++;
                continue;
            }
            if (found && committed == bytes)
                continue;
            differ++;
            if (mode == "write") {
                writeall(top + "/" + path, bytes);
                std::printf("wrote %s\n", path.c_str());
            } else if (!found) {
                std::printf("%s: missing; it would hold what the program's code makes now\n",
                            path.c_str());
            } else {
                std::printf("%s: differs from what the program's code makes now: %s\n",
                            path.c_str(),
                            filediff::difference(bytes, committed, filediff::kindof(path)).c_str());
            }
        }
        if (mode == "check" && differ > 0)
            std::printf("%d file(s) differ: run scripts/regenerate.sh, look at what changed "
                        "(git diff) and commit it with the change that made it\n",
                        differ);
        else if (mode == "write" && differ == 0 && orphans == 0)
            std::printf("every file is as the program's code makes it\n");
        return orphans > 0 || (mode == "check" && differ > 0) ? 1 : 0;
    } catch (const failure &e) {
        std::fprintf(stderr, "regenerate: %s\n", e.what());
        return 1;
    }
}
