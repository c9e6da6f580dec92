// What the tests that watch a save from outside share: running the save
// driver as a child process with a time limit and its standard error kept,
// a picture of a folder tree (each entry's kind, mode and bytes), the
// look-alike files every save must leave alone, and holding a folder's lock
// as another save would.
#include "savecheck.h"

#include "samefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <cctype>
#include <sstream>

#include <gtest/gtest.h>

#include "bindings/bindings.h"
#include "folder.h"

extern char **environ;

namespace savecheck {

// Standard error goes to a file rather than a pipe, so a child that writes a lot cannot block
// while nobody reads. The caller must pass the result to finish even when pid is -1, since the
// error file may exist already.
child start(const std::vector<std::string> &argv) {
    const char *tmp = std::getenv("TMPDIR");
    child c;
    c.errname = std::string(tmp && *tmp ? tmp : "/tmp") + "/zz-save-err-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so errname holds the real path that
    // finish reads and unlinks.
    c.errfd = mkstemp(&c.errname[0]);
    if (c.errfd < 0)
        return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, c.errfd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer. The other pointers belong
    // to argv's strings, which outlive the call.
    args.push_back(nullptr);
    pid_t pid;
    // The path is used as given, with no search of PATH. On failure c.pid keeps its -1, which
    // running and finish both test.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        c.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

bool running(const child &c) {
    // Asks without reaping: finish still gets the status.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended yet, and then si_pid stays 0; an
    // ended child puts its pid there.
    return c.pid > 0 && waitid(P_PID, c.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// For a child that never started, the outcome keeps its defaults: status -1, not timed out.
// Setting pid and errfd to -1 makes a second call harmless.
outcome finish(child &c, int limit_ms) {
    outcome o;
    if (c.pid > 0) {
        int st = 0;
        bool ended = false;
        // Polls every 5 ms, the first time at once: a limit of 10 checks at 0, 5 and 10. The time
        // is the sum of the sleeps, not a clock reading, so a busy machine waits somewhat longer.
        for (int waited = 0; waited <= limit_ms && !ended; waited += 5) {
            ended = waitpid(c.pid, &st, WNOHANG) == c.pid;
            if (!ended) {
                const timespec tick = {0, 5 * 1000 * 1000};
                nanosleep(&tick, nullptr);
            }
        }
        if (!ended) {
            o.timedout = true;
            kill(c.pid, SIGKILL);
            // This wait has no WNOHANG: it returns once the kill has taken effect, so no zombie is
            // left and the error file is complete when read below.
            waitpid(c.pid, &st, 0);
        }
        if (!o.timedout && WIFEXITED(st))
            o.status = WEXITSTATUS(st);
        c.pid = -1;
    }
    if (c.errfd >= 0) {
        close(c.errfd);
        o.err = harness::readfile(c.errname);
        unlink(c.errname.c_str());
        c.errfd = -1;
    }
    return o;
}

outcome run(const std::vector<std::string> &argv, int limit_ms) {
    child c = start(argv);
    return finish(c, limit_ms);
}

std::string driver() { return ZZ_SAVE_DRIVER; }

std::vector<std::string> drivercommand(const std::string &mode,
                                       const std::vector<std::string> &more) {
    std::vector<std::string> args = {mode};
    args.insert(args.end(), more.begin(), more.end());
    return harness::commandline(driver(), args);
}

namespace {

// Adds to out and names without clearing them, which lets the recursion fill the same ones. A
// folder that cannot be opened keeps its "<folder>" entry but shows nothing below it.
void walk(const std::string &dir, std::map<std::string, std::string> &out,
          std::vector<std::string> *names) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (names)
            names->push_back(path);
        struct stat st;
        // lstat describes a symlink itself, so the walk neither follows links out of the tree nor
        // loops through them.
        if (lstat(path.c_str(), &st) != 0) {
            out[path] = "<gone>";
        } else if (S_ISDIR(st.st_mode)) {
            out[path] = "<folder>";
            walk(path, out, names);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            // readlink does not end the target with a null, so the length comes from n; a failed
            // call gives an empty target.
            out[path] = "<link to " + std::string(target, n > 0 ? n : 0) + ">";
        } else if (S_ISFIFO(st.st_mode)) {
            // A fifo is only named, because opening one for reading would block until a writer
            // came.
            out[path] = "<fifo>";
        } else {
            out[path] = harness::readfile(path);
        }
    }
    closedir(d);
}

const char *const savednames[] = {"zarizezoz.bin", "menu.key", "trel.key"};
const char tempmark[] = ".zarizezoz-";

// ".NAME.zarizezoz-XXXXXX" for one of the three files, six letters or
// digits.
bool istemp(const std::string &entry) {
    for (const char *name : savednames) {
        const std::string prefix = std::string(".") + name + tempmark;
        // For menu.key the prefix ".menu.key.zarizezoz-" is 20 characters, so only a 26-character
        // name goes on to the check of its last six.
        if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0) {
            bool alnum = true;
            for (std::size_t i = prefix.size(); i < entry.size(); ++i)
                alnum = alnum && std::isalnum(static_cast<unsigned char>(entry[i]));
            return alnum;
        }
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> out;
    walk(dir, out, nullptr);
    return out;
}

std::vector<std::string> tempfiles(const std::string &dir) {
    std::map<std::string, std::string> ignored;
    std::vector<std::string> names, found;
    walk(dir, ignored, &names);
    // What a save makes is a regular file with a single name; links and
    // folders under such a name are planted look-alikes.
    for (const std::string &n : names) {
        struct stat st;
        // istemp knows just the three saved names, so a leftover beside a link's target of another
        // name, such as notes-menu.key.txt, is not found here but does show in a snapshot.
        if (istemp(n.substr(n.rfind('/') + 1)) && lstat(n.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_nlink == 1)
            found.push_back(n);
    }
    return found;
}

std::string tempname(const std::string &name, const std::string &six) {
    return "." + name + tempmark + six;
}

// Call it once for each folder and name: with plain true, a second call fails its checks because
// the links and the folder exist already.
void plantlookalikes(const std::string &folder, const std::string &name, bool plain) {
    const std::string hidden = "." + name + ".";
    const std::vector<std::string> names = {
        tempname(name, "Abc12"),             // a character short
        tempname(name, "A"),                 // five short
        tempname(name, ""),                  // the mark alone
        tempname(name, "Abc1234"),           // a character more
        tempname(name, "Abc123Abc123"),      // six more
        tempname(name, "Ab-12c"),            // not the name's alphabet
        tempname(name, "_ABCDE"),            // not it at the first character
        tempname(name, "ABCDE_"),            // nor at the last
        tempname(name, "Abc123") + ".bak",   // something after
        hidden + "zarizezoz_Abc123",         // another separator
        hidden + "zarizezo-Abc123",          // not quite the mark
        name + tempmark + "Abc123",          // not hidden
        "." + name + "x" + tempmark + "Abc123",  // another file's
        hidden + "Abc123",                   // mkstemp's and rsync's
        hidden + "Zz9Zz9",
        hidden + "Draft1",                   // the player's own
        hidden + "backup",
        hidden + "OLD123",
    };
    for (const std::string &n : names)
        harness::writefile(folder + n, "not the save's: " + n + "\n");
    if (!plain)
        return;
    harness::writefile(folder + hidden + "ZARIZEZOZ-Abc123", "another case\n");
    // Under the exact name of one of ours: a symlink (to a file of its own,
    // which must not be followed), a second name of a file, a folder.
    harness::writefile(folder + "linked-by-" + name, "a symlink's target\n");
    EXPECT_EQ(0, symlink(("linked-by-" + name).c_str(), (folder + tempname(name, "Lnk123")).c_str()));
    harness::writefile(folder + "two-names-" + name, "a file with two names\n");
    // The second name brings the link count to 2, which is how tempfiles tells this file from a
    // real leftover.
    EXPECT_EQ(0, link((folder + "two-names-" + name).c_str(), (folder + tempname(name, "Two123")).c_str()));
    EXPECT_EQ(0, mkdir((folder + tempname(name, "Dir123")).c_str(), 0777));
    harness::writefile(folder + tempname(name, "Dir123") + "/inside", "kept\n");
}

const std::vector<std::string> &goldenfiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> v;
        for (const char *name : harness::goldensave)
            v.push_back(harness::golden(name).bytes);
        return v;
    }();
    return files;
}

saveresult save() {
    testing::internal::CaptureStderr();
    const int result = writeconfig();
    return {result, testing::internal::GetCapturedStderr()};
}

folderlock::folderlock(const std::string &folder) {
    // Not handed on to the programs the test starts: a child holding the
    // same open folder would keep the lock after release.
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // LOCK_NB makes this fail at once instead of hanging the test when someone else holds the
    // folder.
    held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Closing the descriptor drops the lock. The destructor calls this again, and the -1 then makes it
// do nothing.
void folderlock::release() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    held = false;
}

void expectwaiting(const child &save, const std::map<std::string, std::string> &before) {
    ASSERT_GT(save.pid, 0);
    const timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_TRUE(running(save)) << "the save did not wait";
    EXPECT_SAME_FILES(before, snapshot(), harness::asbefore());
}

std::vector<std::string> filesnow() {
    std::vector<std::string> files;
    for (const char *p : {binfilename, menufilename, trelfilename})
        files.push_back(harness::readfile(p));
    return files;
}

std::string baseof(const std::string &path) { return path.substr(path.rfind('/') + 1); }

void writeoldfiles() {
    for (const char *p : {binfilename, menufilename, trelfilename})
        harness::writefile(p, std::string("old ") + p + "\n");
}

int shell(const std::string &command) {
    const int st = std::system(command.c_str());
    // A command killed by a signal gives -1 as well, while "exit 3" gives 3.
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string executable(const char *name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return "";
}

std::vector<std::string> tracedcommand(const std::string &strace, const std::string &log,
                                       const std::string &trace,
                                       const std::vector<std::string> &inject,
                                       const std::vector<std::string> &driverargs,
                                       const std::vector<std::string> &options,
                                       const std::string &program) {
    // LeakSanitizer cannot run under a tracer; leaks are looked for in the
    // runs that are not traced.
    std::vector<std::string> argv = {strace, "-qq", "-y", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0",
                                     "-e", "trace=" + trace};
    for (const std::string &i : inject)
        argv.insert(argv.end(), {"-e", "inject=" + i});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(program.empty() ? driver() : program);
    argv.insert(argv.end(), driverargs.begin(), driverargs.end());
    return argv;
}

std::string asnobody(const harness::RunFolder &runfolder, std::vector<std::string> &command,
                     const std::string &group) {
    if (chmod(runfolder.path().c_str(), 0755) != 0 || chmod("zarizezoz_files", 0777) != 0)
        return "cannot open the run folder to nobody";
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                             group.empty() ? "--clear-groups" : "--groups=" + group};
    command.insert(command.begin(), nobody.begin(), nobody.end());
    // The driver must start as nobody (under an emulator, with a target
    // system nobody can read) and nobody must write the run folder.
    std::vector<std::string> reach = nobody, start = nobody;
    reach.insert(reach.end(), {"/bin/sh", "-c", "test -w zarizezoz_files"});
    const std::vector<std::string> started = drivercommand("none");
    start.insert(start.end(), started.begin(), started.end());
    for (const auto &probe : {reach, start}) {
        const outcome o = run(probe);
        if (o.status != 0)
            return "user nobody cannot reach the run folder or start the driver: " + o.err;
    }
    return "";
}

folderattribute::folderattribute(const std::string &f, const std::string &a) : folder(f), flag(a) {
    set = shell("chattr +" + flag + " " + folder + " 2>/dev/null") == 0;
}

folderattribute::~folderattribute() {
    if (set)
        shell("chattr -" + flag + " " + folder);
}

}  // namespace savecheck
