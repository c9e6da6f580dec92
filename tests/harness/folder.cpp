// A fresh run-time folder for each test (folder.h): a temporary directory
// made the working directory, its zarizezoz_files/ holding links to the
// shipped pictures, removed with everything in it when the test ends; and
// the small file helpers the tests use inside it.
#include "folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace harness {

namespace {

// Reads errno, so it must follow the failed call before anything else can change it. It always
// throws.
void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makedir(const std::string &path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        fail("mkdir " + path);
}

// Links every file of one picture folder into the run folder.
void linkpictures(const std::string &sub) {
    const std::string from = sourcefiles() + "/" + sub;
    const std::string to = "zarizezoz_files/" + sub;
    makedir(to);
    // Owning the handle here closes the folder even when fail throws inside the loop.
    const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(from.c_str()), closedir);
    if (!d)
        fail("opendir " + from);
    for (;;) {
        // The end of the folder and a failure both give NULL; only errno
        // tells them apart. A failure must never pass for an empty folder.
        errno = 0;
        const dirent *e = readdir(d.get());
        if (!e) {
            if (errno != 0)
                fail("readdir " + from);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0)
            fail("symlink " + name);
    }
}

}  // namespace

// ZZ_SOURCE_DIR must be absolute: it is used after the chdir, and the links store it as their
// target.
std::string sourcefiles() { return std::string(ZZ_SOURCE_DIR) + "/zarizezoz_files"; }

namespace {
std::string live;
}  // namespace

const std::string &runfolder() { return live; }

RunFolder::RunFolder(Pictures pictures) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        fail("getcwd");
    previous = cwd;
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarizezoz-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        fail("mkdtemp");
    dir = buf.data();
    if (chdir(dir.c_str()) != 0)
        fail("chdir " + dir);
    char *real = realpath(".", nullptr);
    live = real ? real : dir;
    std::free(real);
    makedir("zarizezoz_files");
    if (pictures == with_pictures) {
        linkpictures("images");
        linkpictures("fonts");
    }
}

RunFolder::~RunFolder() {
    live.clear();
    if (chdir(previous.c_str()) != 0)
        std::perror("chdir back");
    // A test may have taken away write or search rights; give them back.
    std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// lstat does not follow links, so a dangling link still counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opening follows a symlink: to replace a linked picture, unlink it first, or the shipped file is
// overwritten.
void writefile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Given a link, rm takes away the link and leaves its target.
void removeall(const std::string &path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("cannot remove " + path);
}

std::vector<std::string> commandline(const std::string &program,
                                     const std::vector<std::string> &args) {
    // The emulator's words, separated by '|' (CMake lists cannot travel in a
    // definition as they are).
    std::vector<std::string> words;
    const std::string emulator = ZZ_EMULATOR;
    std::string::size_type start = 0;
    while (start < emulator.size()) {
        std::string::size_type end = emulator.find('|', start);
        if (end == std::string::npos)
            end = emulator.size();
        // Empty words are dropped: "a||b" gives a and b, and an empty emulator leaves the program
        // first.
        if (end > start)
            words.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

}  // namespace harness
