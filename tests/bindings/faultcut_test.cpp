// A save cut short at each of its system calls, by an error or by a kill,
// with strace's fault injection on the save driver. Whatever happens, each
// of the three files is its old contents or its new contents, whole; a
// failure says which stage failed and leaves no temporary file; after a
// kill the next start reads a whole stored file and the next save clears
// away what the killed one left, and nothing else.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bindings.h"
#include "folder.h"
#include "savecheck.h"

namespace {

using harness::readfile;
using harness::writefile;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};
const char *const tempmarks[3] = {"/.zarizezoz.bin.", "/.menu.key.", "/.trel.key."};
constexpr const char *traced = "openat,write,fsync,close,rename,fchmod";

// Files in the folder that only look like a save's own temporary files,
// and one that is one, left by an earlier save that was killed.
const std::map<std::string, std::string> lookalikes = {
    {"zarizezoz_files/.zarizezoz.bin.notmine", "seven characters\n"},
    {"zarizezoz_files/.menu.key.ab-123", "not the name's alphabet\n"},
    {"zarizezoz_files/trel.key.Abc123", "not hidden\n"},
    {"zarizezoz_files/.other.key.Abc123", "not one of our files\n"},
};
const std::string leftover = "zarizezoz_files/.menu.key.Zz9Zz9";

std::string executable(const char *name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return "";
}

// The old files: a whole stored file of other bindings and two key files.
std::vector<std::string> oldfiles() {
    std::string stored;
    for (int i = 0; i < 288; ++i)
        stored += static_cast<char>(i * 7 + 1);
    return {stored, "old menu.key\n", "old trel.key\n"};
}

void makefolder() {
    for (int i = 0; i < 3; ++i)
        writefile(stagepaths[i], oldfiles()[i]);
    for (const auto &f : lookalikes)
        writefile(f.first, f.second);
    writefile(leftover, "stale\n");
}

std::vector<std::string> filesnow() {
    std::vector<std::string> files;
    for (const char *p : stagepaths)
        files.push_back(readfile(p));
    return files;
}

// One system call of the save, as strace's log shows it.
struct call {
    std::string name;
    int stage;       // the file it works on; -1: the clearing away afterwards
    int occurrence;  // it is the occurrence-th call of its name in the run
    bool injected;   // strace cut it: failed it, or killed the save in it
};

int stageof(const std::string &line) {
    for (int i = 0; i < 3; ++i)
        if (line.find(tempmarks[i]) != std::string::npos)
            return i;
    if (line.find("zarizezoz_files>") != std::string::npos ||
        line.find("\"zarizezoz_files/\"") != std::string::npos)
        return -1;
    return -2;  // not the save's
}

// The calls of one run with the traced names that belong to the save.
std::vector<call> savecalls(const std::string &log) {
    std::vector<call> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string::size_type paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "+++") == 0)
            continue;
        const std::string name = line.substr(0, paren);
        const int n = ++seen[name];
        const int stage = stageof(line);
        if (stage != -2 && line.compare(0, 8, "write(2<") != 0)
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

straced runtraced(const std::string &strace, const std::string &inject) {
    const std::string log = "strace.log";
    // LeakSanitizer cannot run under a tracer; leaks are looked for in the
    // runs that are not traced.
    std::vector<std::string> argv = {strace, "-qq", "-y", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0",
                                     "-e", std::string("trace=") + traced};
    if (!inject.empty())
        argv.insert(argv.end(), {"-e", "inject=" + inject});
    argv.insert(argv.end(), {savecheck::driver(), "save"});
    straced r{savecheck::run(argv), readfile(log)};
    unlink(log.c_str());
    return r;
}

enum cutkind { failing, killing };

struct cutcase {
    int stage;  // -1: clearing away leftovers after the three files
    const char *name;
};

void PrintTo(const cutcase &c, std::ostream *os) { *os << c.name << " of stage " << c.stage; }

class CutSave : public testing::TestWithParam<std::tuple<cutcase, cutkind>> {};

// Runs the whole save once from the old files, for the new files and the
// place of the named call of a stage among the calls of its name. Skips
// the test where strace is missing or cannot trace.
struct wholesave {
    std::string strace;
    std::vector<std::string> newfiles;
    int occurrence = 0;
};

void tracewhole(const std::string &name, int stage, wholesave &w) {
    w.strace = executable("strace");
    if (w.strace.empty())
        GTEST_SKIP() << "strace is not installed";
    makefolder();
    const straced whole = runtraced(w.strace, "");
    if (whole.outcome.status != 0 || whole.log.empty())
        GTEST_SKIP() << "cannot trace the save here: " << whole.outcome.err;
    w.newfiles = filesnow();
    ASSERT_EQ(savecheck::goldenfiles(), w.newfiles);
    for (const call &k : savecalls(whole.log))
        if (k.stage == stage && k.name == name) {
            ASSERT_EQ(0, w.occurrence) << "more than one " << name << " in stage " << stage;
            w.occurrence = k.occurrence;
        }
    ASSERT_NE(0, w.occurrence) << "no " << name << " in stage " << stage << ":\n" << whole.log;
    // Back to the old files for the run that is cut.
    harness::removeall("zarizezoz_files");
    ASSERT_EQ(0, mkdir("zarizezoz_files", 0777));
    makefolder();
}

// The save from the old files with the call cut as inject says; checks
// that strace cut the call meant (the runs up to the save are alike).
straced cutsave(const wholesave &w, const std::string &name, int stage, const std::string &how) {
    const straced cut = runtraced(w.strace, name + ":" + how + ":when=" + std::to_string(w.occurrence));
    EXPECT_FALSE(cut.outcome.timedout);
    const std::vector<call> calls = savecalls(cut.log);
    const auto hit =
        std::find_if(calls.begin(), calls.end(), [](const call &k) { return k.injected; });
    EXPECT_TRUE(hit != calls.end() && hit->name == name && hit->stage == stage)
        << "not the call meant:\n" << cut.log;
    return cut;
}

TEST_P(CutSave, EveryFileOldOrNewWhole) {
    const cutcase &c = std::get<0>(GetParam());
    const cutkind kind = std::get<1>(GetParam());
    harness::RunFolder run(harness::RunFolder::without_pictures);
    wholesave w;
    tracewhole(c.name, c.stage, w);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::vector<std::string> &newfiles = w.newfiles;
    const straced cutrun = cutsave(w, c.name, c.stage, kind == failing ? "error=EIO" : "signal=SIGKILL");
    if (HasFailure())
        return;

    const std::vector<std::string> old = oldfiles(), now = filesnow();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(now[i] == old[i] || now[i] == newfiles[i])
            << stagepaths[i] << " is neither old nor new: " << now[i];
    }
    for (int i = 0; i < 3 && c.stage >= 0; ++i) {
        if (i < c.stage) {
            EXPECT_EQ(newfiles[i], now[i]) << stagepaths[i] << " was saved before the cut";
        } else if (i > c.stage) {
            EXPECT_EQ(old[i], now[i]) << stagepaths[i] << " comes after the cut";
        }
    }
    for (const auto &f : lookalikes) {
        EXPECT_EQ(f.second, readfile(f.first)) << f.first;
    }

    if (kind == failing) {
        std::vector<std::string> temps = savecheck::tempfiles("zarizezoz_files");
        if (c.stage >= 0) {
            // The stage's own line; nothing of the new file left; the files
            // of the stage and after it old.
            const bool opening = std::string(c.name) == "openat";
            EXPECT_EQ(1, cutrun.outcome.status);
            EXPECT_EQ(std::string("write error to ") + stagepaths[c.stage] +
                          (opening ? " in writeconfig() line: line __LINE__ \n"
                                   : " in writeconfig(): line __LINE__ \n"),
                      cutrun.outcome.err);
            EXPECT_EQ(old[c.stage], now[c.stage]);
            EXPECT_EQ(std::vector<std::string>{}, temps);
        } else {
            // Clearing away is no part of the save's result.
            EXPECT_EQ(0, cutrun.outcome.status);
            EXPECT_EQ("", cutrun.outcome.err);
            EXPECT_EQ(newfiles, now);
            temps.erase(std::remove(temps.begin(), temps.end(), leftover), temps.end());
            EXPECT_EQ(std::vector<std::string>{}, temps);
        }
        return;
    }

    // After the kill: the next start reads a whole stored file...
    EXPECT_EQ(0, savecheck::run(savecheck::drivercommand("read")).status);
    // ...and the next save clears away every temporary file of ours.
    const savecheck::outcome next = savecheck::run(savecheck::drivercommand("save"));
    EXPECT_EQ(0, next.status) << next.err;
    EXPECT_EQ(newfiles, filesnow());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
    for (const auto &f : lookalikes) {
        EXPECT_EQ(f.second, readfile(f.first)) << f.first;
    }
}

std::vector<cutcase> everycut() {
    std::vector<cutcase> cases;
    for (int stage = 0; stage < 3; ++stage)
        for (const char *name : {"openat", "write", "fsync", "close", "rename"})
            cases.push_back({stage, name});
    cases.push_back({-1, "openat"});
    cases.push_back({-1, "close"});
    return cases;
}

std::string casename(const cutcase &c, cutkind kind) {
    const char *const stages[] = {"Leftovers", "StoredFile", "MenuFile", "FlightFile"};
    return std::string(stages[c.stage + 1]) + "_" + c.name + (kind == failing ? "_Fails" : "_Killed");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CutSave, testing::Combine(testing::ValuesIn(everycut()), testing::Values(failing, killing)),
    [](const testing::TestParamInfo<std::tuple<cutcase, cutkind>> &p) {
        return casename(std::get<0>(p.param), std::get<1>(p.param));
    });

// What each errno of a call means, on the menu file's stage: a refused
// mode change and an fsync the file system does not have are no failure;
// every other failed call is, whatever its errno.
struct errnocase {
    const char *name;
    const char *error;
    bool saved;
};

void PrintTo(const errnocase &c, std::ostream *os) { *os << c.name << " " << c.error; }

class CallError : public testing::TestWithParam<errnocase> {};

TEST_P(CallError, FailsTheSaveOrNot) {
    const errnocase &c = GetParam();
    harness::RunFolder run(harness::RunFolder::without_pictures);
    wholesave w;
    tracewhole(c.name, 1, w);
    if (IsSkipped() || HasFatalFailure())
        return;
    const straced cut = cutsave(w, c.name, 1, std::string("error=") + c.error);
    const std::vector<std::string> old = oldfiles();
    if (c.saved) {
        EXPECT_EQ(0, cut.outcome.status);
        EXPECT_EQ("", cut.outcome.err);
        EXPECT_EQ(w.newfiles, filesnow());
    } else {
        EXPECT_EQ(1, cut.outcome.status);
        EXPECT_EQ("write error to zarizezoz_files/menu.key in writeconfig(): line __LINE__ \n",
                  cut.outcome.err);
        EXPECT_EQ((std::vector<std::string>{w.newfiles[0], old[1], old[2]}), filesnow());
    }
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CallError,
    testing::Values(errnocase{"fchmod", "ENOSYS", true}, errnocase{"fchmod", "EPERM", true},
                    errnocase{"fsync", "EINVAL", true}, errnocase{"fsync", "EOPNOTSUPP", true},
                    errnocase{"fsync", "ENOSPC", false}, errnocase{"fsync", "EDQUOT", false},
                    errnocase{"write", "EPERM", false}, errnocase{"write", "ENOSPC", false},
                    errnocase{"close", "EINTR", false}, errnocase{"close", "EDQUOT", false},
                    errnocase{"rename", "EPERM", false}, errnocase{"rename", "EBUSY", false}),
    [](const testing::TestParamInfo<errnocase> &p) {
        return std::string(p.param.name) + "_" + p.param.error;
    });

}  // namespace
