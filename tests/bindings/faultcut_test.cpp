// A save cut short at each of its system calls, by an error or by a kill,
// with strace's fault injection on the save driver. Whatever happens, each
// of the three files is its old contents or its new contents, whole; a
// failure says which stage failed and leaves no temporary file; after a
// kill the next start reads a whole stored file and the next save clears
// away what the killed one left, and nothing else. A folder with no inode
// left has each file written in place: there a cut can cost the one file
// being written, and only it.
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/safefile.h"
#include "folder.h"
#include "samefile.h"
#include "savecheck.h"

namespace {

using harness::readfile;
using harness::writefile;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};
const char *const stagenames[3] = {"zarizezoz.bin", "menu.key", "trel.key"};
constexpr const char *traced = "openat,write,fsync,close,rename,fchmod,fchown,flock,getdents64";

// The stages of a save besides its three files: clearing away what an
// earlier save left, and locking the folder first.
constexpr int leftovers = -1, notthesave = -2, locking = -3;

// A few files in the folder that only look like a save's own temporary
// files; plantlookalikes adds many more beside each of the three files.
const std::map<std::string, std::string> lookalikes = {
    {"zarizezoz_files/.zarizezoz.bin.notmine", "seven characters\n"},
    {"zarizezoz_files/.menu.key.ab-123", "not the name's alphabet\n"},
    {"zarizezoz_files/trel.key.Abc123", "not hidden\n"},
    {"zarizezoz_files/.other.key.Abc123", "not one of our files\n"},
};
// One that is one, left by an earlier save that was killed.
const std::string leftover = "zarizezoz_files/" + savecheck::tempname("menu.key");

using savecheck::executable;

// The old files: a whole stored file of other bindings and two key files.
std::vector<std::string> oldfiles() {
    std::string stored;
    for (int i = 0; i < int(storedbytes); ++i)
        stored += static_cast<char>(i * 7 + 1);
    return {stored, "old menu.key\n", "old trel.key\n"};
}

// Where the run's zarizezoz_files lives: a folder of the run folder, or
// a small tmpfs on it whose inodes the old files and the look-alikes take
// up to the last, so that no temporary file can be made and each file is
// written in place.
enum placekind { plainfolder, noinodeleft };

// The tmpfs of a noinodeleft run, taken away again at the end of the test
// or when the folder is made anew.
struct cardmount {
    std::string where;
    ~cardmount() { release(); }
    void release() {
        if (!where.empty() && umount2(where.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << where << ": " << std::strerror(errno);
        where.clear();
    }
};
cardmount card;

// The old files, the look-alikes beside them and (in a plain folder) the
// leftover of a killed save; in a folder with no inode left, empty files
// take every inode the others left.
void makefolder(placekind place) {
    if (place == noinodeleft) {
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        const std::string where = std::string(cwd) + "/zarizezoz_files";
        if (mount("zz-faultcut", where.c_str(), "tmpfs", 0, "size=1m,nr_inodes=96") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << std::strerror(errno);
        card.where = where;
    }
    for (int i = 0; i < 3; ++i)
        writefile(stagepaths[i], oldfiles()[i]);
    for (const auto &f : lookalikes)
        writefile(f.first, f.second);
    for (const char *name : stagenames)
        savecheck::plantlookalikes("zarizezoz_files/", name);
    if (place == plainfolder) {
        writefile(leftover, "stale\n");
        return;
    }
    for (int n = 0;; ++n) {
        const std::string filler = "zarizezoz_files/filler-" + std::to_string(n);
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ASSERT_EQ(ENOSPC, errno) << filler;
            break;
        }
        close(fd);
    }
}

void clearfolder(placekind place) {
    if (place == noinodeleft) {
        card.release();
        return;
    }
    harness::removeall("zarizezoz_files");
    ASSERT_EQ(0, mkdir("zarizezoz_files", 0777));
}

// Everything in the folder but the three files.
std::map<std::string, std::string> besidefiles() {
    std::map<std::string, std::string> beside = savecheck::snapshot("zarizezoz_files");
    for (const char *name : stagenames)
        beside.erase(std::string("zarizezoz_files/") + name);
    return beside;
}

std::map<std::string, std::string> without(std::map<std::string, std::string> files,
                                           const std::string &path) {
    files.erase(path);
    return files;
}

using savecheck::filesnow;

// A stage's file as the test expects it, for EXPECT_SAME_FILE.
harness::expectedfile stagefile(int stage, const std::string &bytes, const char *what) {
    return harness::madebythetest(bytes, what, filediff::kindof(stagepaths[stage]));
}
const char wholesaved[] = "the file of the whole save";
const char beforesave[] = "the file as it stood before the save";

// One system call of the save, as strace's log shows it.
struct call {
    std::string name;
    int stage;       // the file it works on; -1: the clearing away afterwards
    int occurrence;  // it is the occurrence-th call of its name in the run
    bool injected;   // strace cut it: failed it, or killed the save in it
};

// A stage's calls name its temporary file ".NAME.zarizezoz-XXXXXX", or
// the file itself when it is written in place: by a name in the folder the
// save entered, or through a descriptor strace shows with its path.
int stageof(const std::string &line) {
    // A leftover moved aside under another hidden name before its removal.
    if (line.compare(0, 9, "rename(\".") == 0 && line.find("\", \".") != std::string::npos)
        return leftovers;
    for (int i = 0; i < 3; ++i)
        for (const char *before : {"/", "\""})
            if (line.find(before + std::string(".") + stagenames[i] + ".") != std::string::npos ||
                line.find(before + std::string(stagenames[i])) != std::string::npos)
                return i;
    if (line.find("zarizezoz_files>") != std::string::npos ||
        line.find("\"zarizezoz_files/\"") != std::string::npos)
        return leftovers;
    return notthesave;
}

// The descriptor a call works on ("close(3</path>)" -> 3) or returns
// ("... = 3</path>" -> 3); -1 when there is none.
int descriptorof(const std::string &text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return -1;
    const std::string::size_type end = text.find_first_not_of("0123456789");
    return end != std::string::npos && text[end] == '<' ? std::stoi(text.substr(0, end)) : -1;
}

// The calls of one run with the traced names that belong to the save. The
// save opens its folder once, first: it locks it for as long as the save
// lasts and reads it for leftovers. The listing's calls on that descriptor
// are the clearing away's, the others the lock's.
std::vector<call> savecalls(const std::string &log) {
    std::vector<call> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(log);
    std::string line;
    bool lockopened = false;
    int lockfd = -1;
    while (std::getline(lines, line)) {
        const std::string::size_type paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "+++") == 0)
            continue;
        const std::string name = line.substr(0, paren);
        const int n = ++seen[name];
        int stage = stageof(line);
        if (stage == leftovers && name == "openat" && !lockopened) {
            lockopened = true;
            const std::string::size_type eq = line.rfind(" = ");
            lockfd = eq == std::string::npos ? -1 : descriptorof(line.substr(eq + 3));
            stage = locking;
        } else if (lockfd >= 0 && descriptorof(line.substr(paren + 1)) == lockfd) {
            stage = name == "getdents64" ? leftovers : locking;
            if (name == "close")
                lockfd = -1;
        }
        if (stage != notthesave && line.compare(0, 8, "write(2<") != 0)
            calls.push_back({name, stage, n,
                             line.find("(INJECTED)") != std::string::npos ||
                                 line.compare(line.size() - 3, 3, "= ?") == 0});
    }
    return calls;
}

struct straced {
    savecheck::outcome outcome;
    std::string log;
};

const std::string tracelog = "strace.log";

// The save driver under strace, its calls logged to tracelog, with the
// faults or delays inject asks for.
std::vector<std::string> tracedcommand(const std::string &strace, const std::string &inject) {
    return savecheck::tracedcommand(strace, tracelog, traced,
                                    inject.empty() ? std::vector<std::string>{} : std::vector<std::string>{inject});
}

straced runtraced(const std::string &strace, const std::string &inject) {
    straced r{savecheck::run(tracedcommand(strace, inject)), readfile(tracelog)};
    unlink(tracelog.c_str());
    return r;
}

enum cutkind { failing, killing };

struct cutcase {
    int stage;  // 0, 1, 2 the three files; leftovers, locking
    const char *name;
    int calls = 1;  // calls of that name in the stage
    int which = -1;  // the one that is cut (0 the first); -1 the last
};

void PrintTo(const cutcase &c, std::ostream *os) { *os << c.name << " of stage " << c.stage; }

// Runs the whole save once from the old files, for the new files and the
// place of the named call of a stage among the calls of its name; then
// makes the old folder again. Skips the test where strace is missing or
// cannot trace.
struct wholesave {
    std::string strace;
    std::vector<std::string> newfiles;
    int occurrence = 0;
};

// prepare, where given, changes the old files further each time they are
// made.
void tracewhole(const cutcase &c, placekind place, wholesave &w, void (*prepare)() = nullptr) {
    w.strace = executable("strace");
    if (w.strace.empty())
        GTEST_SKIP() << "strace is not installed";
    makefolder(place);
    if (prepare)
        prepare();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
        return;
    // A log without a call of the save: strace cannot run it here (such as
    // a program of another architecture, which it cannot start).
    const straced whole = runtraced(w.strace, "");
    if (savecalls(whole.log).empty())
        GTEST_SKIP() << "cannot trace the save here: " << whole.outcome.err;
    ASSERT_EQ(0, whole.outcome.status) << "the whole save failed: " << whole.outcome.err;
    w.newfiles = filesnow();
    ASSERT_SAVED(savecheck::goldenfiles(), w.newfiles);
    std::vector<int> found;
    for (const call &k : savecalls(whole.log)) {
        if (k.stage == c.stage && k.name == c.name)
            found.push_back(k.occurrence);
        if (place == noinodeleft) {
            ASSERT_NE("rename", k.name) << "a temporary file was made:\n" << whole.log;
        }
    }
    ASSERT_EQ(std::size_t(c.calls), found.size())
        << c.name << " calls in stage " << c.stage << ":\n" << whole.log;
    w.occurrence = c.which < 0 ? found.back() : found.at(c.which);
    // Back to the old files for the run that is cut.
    clearfolder(place);
    makefolder(place);
    if (prepare)
        prepare();
}

// The save from the old files with the call cut as inject says; checks
// that strace cut the call meant (the runs up to the save are alike).
straced cutsave(const wholesave &w, const cutcase &c, const std::string &how) {
    const straced cut =
        runtraced(w.strace, std::string(c.name) + ":" + how + ":when=" + std::to_string(w.occurrence));
    EXPECT_FALSE(cut.outcome.timedout);
    const std::vector<call> calls = savecalls(cut.log);
    const auto hit =
        std::find_if(calls.begin(), calls.end(), [](const call &k) { return k.injected; });
    EXPECT_TRUE(hit != calls.end() && hit->name == c.name && hit->stage == c.stage)
        << "not the call meant:\n" << cut.log;
    return cut;
}

// The line of a stage that failed in its open or later.
std::string failureline(int stage, bool opening) {
    return std::string("write error to ") + stagepaths[stage] +
           (opening ? " in writeconfig() line: line __LINE__ \n" : " in writeconfig(): line __LINE__ \n");
}

// A save from the old files with one call cut: failed with EIO, or the
// save killed in it.
class CutCall : public testing::TestWithParam<std::tuple<cutcase, cutkind>> {
protected:
    const cutcase &c = std::get<0>(GetParam());
    const cutkind kind = std::get<1>(GetParam());
    harness::RunFolder run{harness::RunFolder::without_pictures};
    wholesave w;
    std::map<std::string, std::string> planted;  // beside the three files before the cut
    straced cutrun;

    // False when the test is skipped or failed on the way.
    bool cutin(placekind place) {
        tracewhole(c, place, w);
        if (IsSkipped() || HasFatalFailure())
            return false;
        planted = besidefiles();
        cutrun = cutsave(w, c, kind == failing ? "error=EIO" : "signal=SIGKILL");
        return !HasFailure();
    }
};

class CutSave : public CutCall {};

TEST_P(CutSave, EveryFileOldOrNewWhole) {
    if (!cutin(plainfolder))
        return;
    const std::vector<std::string> &newfiles = w.newfiles;

    const std::vector<std::string> old = oldfiles(), now = filesnow();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(now[i] == old[i] || now[i] == newfiles[i])
            << stagepaths[i] << " is neither old nor new: " << now[i];
    }
    for (int i = 0; i < 3 && c.stage >= 0; ++i) {
        if (i < c.stage) {
            EXPECT_SAME_FILE(stagepaths[i], stagefile(i, newfiles[i], wholesaved), now[i])
                << "it was saved before the cut";
        } else if (i > c.stage) {
            EXPECT_SAME_FILE(stagepaths[i], stagefile(i, old[i], beforesave), now[i])
                << "it comes after the cut";
        }
    }
    for (const auto &f : lookalikes) {
        EXPECT_EQ(f.second, readfile(f.first)) << f.first;
    }

    // The leftover goes as the locked save begins; nothing else beside the
    // three files ever changes.
    const std::map<std::string, std::string> cleared = without(planted, leftover);
    if (kind == failing) {
        std::vector<std::string> temps = savecheck::tempfiles("zarizezoz_files");
        if (c.stage >= 0) {
            // The stage's own line; nothing of the new file left; the files
            // of the stage and after it old.
            EXPECT_EQ(1, cutrun.outcome.status);
            EXPECT_EQ(failureline(c.stage, std::string(c.name) == "openat"), cutrun.outcome.err);
            EXPECT_EQ(old[c.stage], now[c.stage]);
            EXPECT_EQ(std::vector<std::string>{}, temps);
            EXPECT_EQ(cleared, besidefiles());
        } else {
            // Neither clearing away nor the lock is part of the save's
            // result; without the lock nothing is cleared away.
            EXPECT_EQ(0, cutrun.outcome.status);
            EXPECT_EQ("", cutrun.outcome.err);
            EXPECT_EQ(newfiles, now);
            temps.erase(std::remove(temps.begin(), temps.end(), leftover), temps.end());
            EXPECT_EQ(std::vector<std::string>{}, temps);
            const std::map<std::string, std::string> beside = besidefiles();
            EXPECT_TRUE(beside == planted || beside == cleared)
                << "something beside the three files changed";
        }
        return;
    }

    // After the kill: the next start reads a whole stored file...
    EXPECT_EQ(0, savecheck::run(savecheck::drivercommand("read")).status);
    // ...and the next save clears away every temporary file of ours, and
    // nothing else.
    const savecheck::outcome next = savecheck::run(savecheck::drivercommand("save"));
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_SAVED(newfiles, filesnow());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
    EXPECT_EQ(cleared, besidefiles());
}

std::vector<cutcase> everycut() {
    std::vector<cutcase> cases;
    for (int stage = 0; stage < 3; ++stage)
        for (const char *name : {"openat", "write", "fsync", "close", "rename"})
            cases.push_back({stage, name});
    // The listing of the folder: the first read of its entries, and the
    // one that finds no more.
    cases.push_back({leftovers, "getdents64", 2, 0});
    cases.push_back({leftovers, "getdents64", 2, 1});
    for (const char *name : {"openat", "flock", "close"})
        cases.push_back({locking, name});
    return cases;
}

std::string casename(const cutcase &c, cutkind kind) {
    const char *const files[] = {"StoredFile", "MenuFile", "FlightFile"};
    const std::string stage = c.stage >= 0 ? files[c.stage] : c.stage == locking ? "Lock" : "Leftovers";
    const std::string which = c.which >= 0 ? "_" + std::to_string(c.which + 1) : "";
    return stage + "_" + c.name + which + (kind == failing ? "_Fails" : "_Killed");
}

std::string cutname(const testing::TestParamInfo<std::tuple<cutcase, cutkind>> &p) {
    return casename(std::get<0>(p.param), std::get<1>(p.param));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CutSave, testing::Combine(testing::ValuesIn(everycut()), testing::Values(failing, killing)),
    cutname);

// In a folder that can take no new file, each file is written in place:
// a cut costs at most the file being written, which then holds its old
// bytes, its old bytes grown to the new length (the new file's end after
// them), or the new bytes: never fewer bytes than both. The files before it
// are new, those after it old, and the next save writes all three again.
class CutInPlace : public CutCall {};

TEST_P(CutInPlace, OnlyTheFileBeingWritten) {
    if (!cutin(noinodeleft))
        return;

    const std::vector<std::string> old = oldfiles(), now = filesnow();
    for (int i = 0; i < 3; ++i) {
        if (i != c.stage) {
            EXPECT_SAME_FILE(stagepaths[i],
                             i < c.stage ? stagefile(i, w.newfiles[i], wholesaved)
                                         : stagefile(i, old[i], beforesave),
                             now[i]);
        }
    }
    const std::string &cut = now[c.stage], &whole = w.newfiles[c.stage], &before = old[c.stage];
    const bool grows = whole.size() > before.size();
    const std::string grown = grows ? before + whole.substr(before.size()) : before;
    if (kind == failing) {
        // A refused open, or a refused write past the old end, changes
        // nothing; a refused overwrite leaves the file grown; a failed fsync
        // or close, all of it written.
        const std::string name = c.name;
        const bool growing = name == "write" && grows && c.which == 0;
        const std::string expected = name == "openat" || growing ? before : name == "write" ? grown : whole;
        EXPECT_SAME_FILE(stagepaths[c.stage],
                         stagefile(c.stage, expected, "the file the cut leaves"), cut);
        EXPECT_EQ(1, cutrun.outcome.status);
        EXPECT_EQ(failureline(c.stage, name == "openat"), cutrun.outcome.err);
    } else {
        EXPECT_TRUE(cut == before || cut == grown || cut == whole)
            << stagepaths[c.stage] << " is neither old, grown nor new: " << cut;
    }
    EXPECT_EQ(planted, besidefiles());

    if (kind == killing) {
        const savecheck::outcome next = savecheck::run(savecheck::drivercommand("save"));
        EXPECT_EQ(0, next.status) << next.err;
        EXPECT_SAVED(w.newfiles, filesnow());
        EXPECT_EQ(planted, besidefiles());
    }
}

std::vector<cutcase> everyinplacecut() {
    std::vector<cutcase> cases;
    for (int stage = 0; stage < 3; ++stage) {
        // The refused temporary file's open, then the file's own.
        cases.push_back({stage, "openat", 2});
        // The old stored file is as long as the new one, and only
        // overwritten; the old key files are shorter: they grow first.
        if (stage == 0) {
            cases.push_back({stage, "write"});
        } else {
            cases.push_back({stage, "write", 2, 0});
            cases.push_back({stage, "write", 2, 1});
        }
        for (const char *name : {"fsync", "close"})
            cases.push_back({stage, name});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CutInPlace,
    testing::Combine(testing::ValuesIn(everyinplacecut()), testing::Values(failing, killing)),
    cutname);

// Where the folder cannot be locked (it cannot be opened, or its file
// system has no locks) the save goes on, but clears nothing away: another
// save may be writing what looks like a leftover.
struct lockcase {
    const char *name;
    const char *error;
};

void PrintTo(const lockcase &c, std::ostream *os) { *os << c.name << " " << c.error; }

class NoLock : public testing::TestWithParam<lockcase> {};

TEST_P(NoLock, SavesAndClearsNothingAway) {
    const lockcase &l = GetParam();
    const cutcase c = {locking, l.name};
    harness::RunFolder run(harness::RunFolder::without_pictures);
    wholesave w;
    tracewhole(c, plainfolder, w);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::map<std::string, std::string> planted = besidefiles();
    const straced cut = cutsave(w, c, std::string("error=") + l.error);
    EXPECT_EQ(0, cut.outcome.status);
    EXPECT_EQ("", cut.outcome.err);
    EXPECT_SAVED(w.newfiles, filesnow());
    EXPECT_EQ(planted, besidefiles());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NoLock,
    testing::Values(lockcase{"openat", "EACCES"}, lockcase{"flock", "ENOLCK"},
                    lockcase{"flock", "EINVAL"}),
    [](const testing::TestParamInfo<lockcase> &p) {
        return std::string(p.param.name) + "_" + p.param.error;
    });

// What each errno of a call means, on the menu file's stage: a refused
// change of mode or owner and an fsync the file system does not have are
// no failure;
// every other failed call is, whatever its errno.
//
// The new file is given the old one's mode and owner only where the create
// did not give them already: here the old menu file has bits the umask
// takes away and, as root, another user.
void menufileofanother() {
    ASSERT_EQ(0, chmod(menufilename, 0666));
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        ASSERT_TRUE(nobody && nogroup);
        ASSERT_EQ(0, chown(menufilename, nobody->pw_uid, nogroup->gr_gid));
    }
}

// The umask of the process for the life of the object, and of the saves it
// starts.
struct withumask {
    const mode_t previous;
    explicit withumask(mode_t mask) : previous(umask(mask)) {}
    ~withumask() { umask(previous); }
};

struct errnocase {
    const char *name;
    const char *error;
    bool saved;
};

void PrintTo(const errnocase &c, std::ostream *os) { *os << c.name << " " << c.error; }

class CallError : public testing::TestWithParam<errnocase> {};

TEST_P(CallError, FailsTheSaveOrNot) {
    const errnocase &c = GetParam();
    if (std::string(c.name) == "fchown" && geteuid() != 0)
        GTEST_SKIP() << "only root can give the file another user";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const withumask mask(022);
    wholesave w;
    const cutcase call = {1, c.name};
    tracewhole(call, plainfolder, w, menufileofanother);
    if (IsSkipped() || HasFatalFailure())
        return;
    const straced cut = cutsave(w, call, std::string("error=") + c.error);
    const std::vector<std::string> old = oldfiles();
    if (c.saved) {
        EXPECT_EQ(0, cut.outcome.status);
        EXPECT_EQ("", cut.outcome.err);
        EXPECT_SAVED(w.newfiles, filesnow());
    } else {
        EXPECT_EQ(1, cut.outcome.status);
        EXPECT_EQ("write error to zarizezoz_files/menu.key in writeconfig(): line __LINE__ \n",
                  cut.outcome.err);
        EXPECT_SAVED((std::vector<std::string>{w.newfiles[0], old[1], old[2]}), filesnow());
    }
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CallError,
    testing::Values(errnocase{"fchmod", "ENOSYS", true}, errnocase{"fchmod", "EPERM", true},
                    errnocase{"fchown", "ENOSYS", true}, errnocase{"fchown", "EPERM", true},
                    errnocase{"fsync", "EINVAL", true}, errnocase{"fsync", "EOPNOTSUPP", true},
                    errnocase{"fsync", "ENOSPC", false}, errnocase{"fsync", "EDQUOT", false},
                    errnocase{"write", "EPERM", false}, errnocase{"write", "ENOSPC", false},
                    errnocase{"close", "EINTR", false}, errnocase{"close", "EDQUOT", false},
                    errnocase{"rename", "EPERM", false}, errnocase{"rename", "EBUSY", false},
                    // A hidden file the folder cannot take: the file is
                    // written in place.
                    errnocase{"openat", "EDQUOT", true}, errnocase{"openat", "ENOSPC", true},
                    errnocase{"openat", "EACCES", true}, errnocase{"openat", "ENAMETOOLONG", true}),
    [](const testing::TestParamInfo<errnocase> &p) {
        return std::string(p.param.name) + "_" + p.param.error;
    });

// The hidden file is made with no more permission than the file it
// replaces: the mode asked for in its open, which the umask (none here)
// can only narrow, has no bit a private (0600) old file lacks. Made 0666
// and narrowed afterwards, its new contents were open to every user until
// then.
TEST(HiddenFile, MadeNoMoreOpenThanTheFileItReplaces) {
    const std::string strace = executable("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const mode_t previous = umask(0);
    for (int i = 0; i < 3; ++i) {
        writefile(stagepaths[i], oldfiles()[i]);
        ASSERT_EQ(0, chmod(stagepaths[i], 0600));
    }
    const straced whole = runtraced(strace, "");
    umask(previous);
    if (savecalls(whole.log).empty())
        GTEST_SKIP() << "cannot trace the save here: " << whole.outcome.err;
    ASSERT_EQ(0, whole.outcome.status) << whole.outcome.err;
    std::istringstream lines(whole.log);
    std::string line;
    int creates = 0;
    while (std::getline(lines, line)) {
        const std::string::size_type flag = line.find("O_CREAT");
        if (flag == std::string::npos)
            continue;
        ++creates;
        const std::string::size_type comma = line.find(", ", flag);
        ASSERT_NE(std::string::npos, comma) << line;
        const unsigned long mode = std::strtoul(line.c_str() + comma + 2, nullptr, 8);
        EXPECT_EQ(0u, mode & ~0600ul) << line;
    }
    EXPECT_EQ(3, creates) << whole.log;
    for (const char *p : stagepaths) {
        struct stat st;
        ASSERT_EQ(0, stat(p, &st));
        EXPECT_EQ(0600u, st.st_mode & 07777) << p;
    }
}

// The lock's wait is five seconds on the clock however slowly the save
// runs: here every try of the lock takes a tenth of a second more (as on a
// loaded machine), and the save still gives up after five seconds, not
// after five hundred tries.
TEST(LockWait, FiveSecondsOnTheClockHoweverSlowlyTheSaveRuns) {
    const std::string strace = executable("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    const auto before = savecheck::snapshot();
    savecheck::folderlock holder("zarizezoz_files");
    ASSERT_TRUE(holder.held);
    const auto started = std::chrono::steady_clock::now();
    const savecheck::outcome o =
        savecheck::run(tracedcommand(strace, "flock:delay_exit=100000"), 40000);
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string log = readfile(tracelog);
    unlink(tracelog.c_str());
    if (!o.timedout && savecalls(log).empty())
        GTEST_SKIP() << "cannot trace the save here: " << o.err;
    ASSERT_FALSE(o.timedout) << "the save still waited after 40 s";
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(failureline(0, true), o.err);
    EXPECT_SAME_FILES(before, savecheck::snapshot(), harness::asbefore());
    EXPECT_GE(waited, std::chrono::milliseconds(lockwaitms));
    EXPECT_LT(waited, std::chrono::milliseconds(2 * lockwaitms));
}

// The run folder without the log strace is writing into it.
std::map<std::string, std::string> withoutlog() { return without(savecheck::snapshot(), "./" + tracelog); }

// A save slowed at one of its calls while the test changes its folders.
class MidSave : public testing::Test {
protected:
    void SetUp() override {
        strace = executable("strace");
        if (strace.empty())
            GTEST_SKIP() << "strace is not installed";
        for (int i = 0; i < 3; ++i)
            writefile(stagepaths[i], oldfiles()[i]);
        // Another folder with old files of its own, where the test's change
        // makes the save's path lead.
        ASSERT_EQ(0, mkdir("other", 0777));
        for (int i = 0; i < 3; ++i)
            writefile(std::string("other/") + stagenames[i], "other's " + std::string(stagenames[i]) + "\n");
    }
    // Starts the save slowed as inject says, and waits until ready() holds
    // (false: the save ended first, or could not be traced).
    bool startuntil(const std::string &inject, bool (*ready)()) {
        save = savecheck::start(tracedcommand(strace, inject));
        for (int waited = 0; waited < 20000; waited += 5) {
            if (ready())
                return true;
            if (!savecheck::running(save))
                break;
            const timespec tick = {0, 5 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        const savecheck::outcome o = savecheck::finish(save);
        if (savecalls(readfile(tracelog)).empty())
            skip("cannot trace the save here: " + o.err);
        else
            ADD_FAILURE() << "the save never reached the change: " << o.err;
        return false;
    }
    savecheck::outcome end() {
        const savecheck::outcome o = savecheck::finish(save, 60000);
        unlink(tracelog.c_str());
        return o;
    }
    // zarizezoz_files moved away and its name made a link to other.
    static void swapfolder() {
        ASSERT_EQ(0, rename("zarizezoz_files", "zarizezoz_files.old"));
        ASSERT_EQ(0, symlink("other", "zarizezoz_files"));
    }
    harness::RunFolder run{harness::RunFolder::without_pictures};
    std::string strace;
    savecheck::child save;
    // The save, let go on, fails at stage (in its open, or later) and
    // changes nothing more.
    void expectfailurewithnochange(int stage, bool opening) {
        const auto changed = withoutlog();
        const savecheck::outcome o = end();
        ASSERT_FALSE(o.timedout);
        EXPECT_EQ(1, o.status);
        EXPECT_EQ(failureline(stage, opening), o.err);
        EXPECT_EQ(changed, withoutlog());
    }
    // Marks the test skipped (from a function that returns a value).
    static void skip(const std::string &why) { GTEST_SKIP() << why; }
};

bool storedfilesaved() { return readfile(binfilename) == savecheck::goldenfiles()[0]; }

// Once the save holds its folder, whatever the folder's path leads to later
// receives nothing: the save goes on in the folder it holds, now moved
// away, and the folder the path leads to keeps every entry as it was.
void expectsavedinthemovedfolder(const savecheck::outcome &o, const std::map<std::string, std::string> &other) {
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_EQ("", o.err);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(savecheck::goldenfiles()[i], readfile(std::string("zarizezoz_files.old/") + stagenames[i]))
            << stagenames[i];
    EXPECT_SAME_FILES(other, savecheck::snapshot("other"), "the folder swapped in must keep every entry");
}

// The folder swapped, for another that a third process holds, right after
// the stored file was renamed into place: the menu file's hidden file and
// everything after it go into the folder the save holds.
TEST_F(MidSave, AFolderSwappedBeforeAFileIsMadeReceivesNothing) {
    if (!startuntil("rename:delay_exit=1500000:when=1", storedfilesaved))
        return;
    savecheck::folderlock third("other");
    ASSERT_TRUE(third.held);
    const auto other = savecheck::snapshot("other");
    swapfolder();
    expectsavedinthemovedfolder(end(), other);
}

std::string hiddenstoredfile() {
    for (const std::string &t : savecheck::tempfiles("zarizezoz_files"))
        if (t.find(".zarizezoz.bin.") != std::string::npos && readfile(t).size() == storedbytes)
            return t;
    return "";
}
bool storedfilewritten() { return !hiddenstoredfile().empty(); }

// The folder swapped while the stored file's hidden file is being synced,
// for one that holds the hidden file's name too (another program linked
// it there): the rename, by path, would go into that folder. It is made in
// the folder the save holds.
TEST_F(MidSave, AFolderSwappedBeforeTheRenameReceivesNothing) {
    if (!startuntil("fsync:delay_exit=1500000:when=1", storedfilewritten))
        return;
    const std::string hidden = hiddenstoredfile();
    ASSERT_EQ(0, link(hidden.c_str(), ("other/" + hidden.substr(hidden.rfind('/') + 1)).c_str()));
    const auto other = savecheck::snapshot("other");
    swapfolder();
    expectsavedinthemovedfolder(end(), other);
}

bool folderlocked() {
    savecheck::folderlock probe("zarizezoz_files");
    return !probe.held;
}

// The folder swapped once the save has it locked, as it moves a leftover
// aside to remove it: the leftover goes from the folder the save holds, and
// the folder the path now leads to keeps its own file of that name.
TEST_F(MidSave, LeftoversAreRemovedFromTheHeldFolderOnly) {
    writefile(leftover, "left by a killed save\n");
    const std::string name = leftover.substr(leftover.rfind('/') + 1);
    writefile("other/" + name, "not the save's\n");
    if (!startuntil("rename:delay_enter=1000000:when=1", folderlocked))
        return;
    const auto other = savecheck::snapshot("other");
    swapfolder();
    expectsavedinthemovedfolder(end(), other);
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles("zarizezoz_files.old"));
}

}  // namespace
