// The save's wait for a folder another save holds, watched in this process
// through the save's own calls of times, usleep and flock, which this test
// wraps at link time: on the real clock, or on a clock of the test's own
// that moves only when the save pauses, so that how long the save waited
// and how often it tried are exact however loaded the machine is. Then the
// locks a waiting save holds meanwhile (none, across file systems too), a
// folder named two ways (locked once), and a sticky folder whose leftover
// is another user's (not taken for a folder that keeps every entry).
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/safefile.h"
#include "folder.h"
#include "savecheck.h"

extern "C" {
clock_t __real_times(struct tms *buf);
int __real_usleep(useconds_t us);
int __real_flock(int fd, int operation);
clock_t __wrap_times(struct tms *buf);
int __wrap_usleep(useconds_t us);
int __wrap_flock(int fd, int operation);
}

namespace {

using harness::readfile;
using harness::writefile;

// The one wait of a save for the folders other saves hold.
const long waitms = lockwaitms;

enum clockkind { realclock, testclock };

// What the save did through the wrapped calls while it was watched.
struct watched {
    bool on = false;  // only the save's own calls are counted
    clockkind clock = realclock;
    long long testus = 0;       // the test's clock
    long long oversleepus = 0;  // how much longer than asked a pause on it lasts
    int readings = 0, pauses = 0, tries = 0, refusals = 0;
    long long firstrefusal = -1;  // when a lock was first found held
    // The process's CPU time then and after the last pause since (real
    // clock only): what the wait itself spent.
    double cpuatrefusal = 0, cpuatpause = 0;
    // Called after each pause that follows a refusal, with the time since
    // the first one; the calls it makes itself are not the save's.
    std::function<void(long long)> afterpause;
};
watched watch;

long long nowus() {
    if (watch.clock == testclock)
        return watch.testus;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long tickus() { return 1000000 / sysconf(_SC_CLK_TCK); }

double cpunow() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

extern "C" clock_t __wrap_times(struct tms *buf) {
    if (!watch.on)
        return __real_times(buf);
    ++watch.readings;
    if (watch.clock == realclock)
        return __real_times(buf);
    if (buf)
        *buf = tms{};
    return clock_t(watch.testus / tickus());
}

extern "C" int __wrap_usleep(useconds_t us) {
    if (!watch.on)
        return __real_usleep(us);
    ++watch.pauses;
    int slept = 0;
    if (watch.clock == testclock)
        watch.testus += us + watch.oversleepus;
    else
        slept = __real_usleep(us);
    if (watch.clock == realclock && watch.firstrefusal >= 0)
        watch.cpuatpause = cpunow();
    if (watch.afterpause && watch.firstrefusal >= 0) {
        watch.on = false;
        watch.afterpause(nowus() - watch.firstrefusal);
        watch.on = true;
    }
    return slept;
}

extern "C" int __wrap_flock(int fd, int operation) {
    const int got = __real_flock(fd, operation);
    const int error = errno;
    if (watch.on) {
        ++watch.tries;
        if (got != 0 && error == EWOULDBLOCK) {
            ++watch.refusals;
            if (watch.firstrefusal < 0) {
                watch.firstrefusal = nowus();
                if (watch.clock == realclock)
                    watch.cpuatpause = watch.cpuatrefusal = cpunow();
            }
        }
    }
    errno = error;
    return got;
}

namespace {

// Whether the files at paths are the three a save of the built-in
// bindings writes, naming each that is not.
testing::AssertionResult saved(const std::vector<std::string> &paths) {
    std::string wrong;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (readfile(paths[i]) != savecheck::goldenfiles().at(i))
            wrong += " " + paths[i];
    if (wrong.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not what the save writes:" << wrong;
}
const std::vector<std::string> stagefiles = {binfilename, menufilename, trelfilename};
const char *stagepath(int i) { return stagefiles.at(i).c_str(); }

const char *clockname(clockkind clock) { return clock == testclock ? "TestClock" : "RealClock"; }

// A save of the built-in bindings in this process, watched.
struct watchedsave {
    int result = 0;
    std::string err;
    int readings = 0, pauses = 0, tries = 0, refusals = 0;
    long long waitedus = 0;  // from the first refusal (or the start) to the end
    clockkind clock = realclock;
    double waitcpuseconds = 0;  // from the first refusal to the last pause
};

watchedsave savewatched(clockkind clock, std::function<void(long long)> afterpause = nullptr) {
    watch = watched{};
    watch.clock = clock;
    // The test's clock starts a microsecond before a tick, and each pause on
    // it lasts a microsecond longer than asked (a real one lasts at least
    // what it asks): so the tick count runs a whole tick ahead of the time
    // that has passed, as far ahead as it ever can.
    watch.testus = 1000 * tickus() - 1;
    watch.oversleepus = 1;
    watch.afterpause = std::move(afterpause);
    loaddefaults();
    const long long start = nowus();
    watch.on = true;
    const savecheck::saveresult r = savecheck::save();
    watch.on = false;
    const long long end = nowus();
    watchedsave w;
    w.result = r.result;
    w.err = r.err;
    w.readings = watch.readings;
    w.pauses = watch.pauses;
    w.tries = watch.tries;
    w.refusals = watch.refusals;
    w.waitedus = end - (watch.firstrefusal >= 0 ? watch.firstrefusal : start);
    w.clock = clock;
    w.waitcpuseconds = watch.cpuatpause - watch.cpuatrefusal;
    watch.afterpause = nullptr;
    return w;
}

std::ostream &operator<<(std::ostream &os, const watchedsave &w) {
    os << "waited " << w.waitedus / 1000 << "." << w.waitedus % 1000 / 100 << " ms, " << w.pauses
       << " pauses, " << w.tries << " flock calls (" << w.refusals << " refused)";
    if (w.clock == realclock)
        os << ", " << int(w.waitcpuseconds * 1000) << " ms of CPU in the wait";
    return os;
}

const std::string keptline = "write error to zarizezoz_files/zarizezoz.bin in writeconfig() line: line __LINE__ \n";

// The save's calls reach this test's wraps: without them nothing below is
// certain.
TEST(Wraps, TheSavesOwnCallsReachTheTest) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::folderlock holder("zarizezoz_files");
    ASSERT_TRUE(holder.held);
    const watchedsave w = savewatched(testclock, [&](long long) { holder.release(); });
    EXPECT_GT(w.refusals, 0) << "the save's flock does not reach the wrap: " << w;
    EXPECT_GT(w.pauses, 0) << "the save's usleep does not reach the wrap: " << w;
    EXPECT_GT(w.readings, 0) << "the save's times does not reach the wrap: " << w;
    EXPECT_EQ(1, w.result) << w.err;
}

// The save's folder held by the test, let go after a while (in a pause of
// the save) or kept for the whole wait. Let go, the save is done right
// after (it does not sleep out the rest of its wait); kept, it gives up
// after the whole wait and not a tick before (a count of n ticks may be as
// little as n - 1 ticks of time). Either way it tries again about every
// pause of a few milliseconds, not in a spin: at most one try in 5 ms of
// waiting, and little CPU.
const long forever = -1;

struct holdcase {
    const char *name;
    long letgoms;  // forever: kept
    clockkind clock;
};

void PrintTo(const holdcase &c, std::ostream *os) { *os << c.name << " " << clockname(c.clock); }

class HeldFolder : public testing::TestWithParam<holdcase> {};

TEST_P(HeldFolder, DoneRightAfterItIsLetGoAndNeverBeforeTheWaitIsOver) {
    const holdcase &c = GetParam();
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    const auto before = savecheck::snapshot();
    savecheck::folderlock holder("zarizezoz_files");
    ASSERT_TRUE(holder.held);
    const watchedsave w = savewatched(c.clock, [&](long long since) {
        if (c.letgoms != forever && since >= c.letgoms * 1000)
            holder.release();
    });
    const double waited = w.waitedus / 1000.0;
    if (c.letgoms == forever) {
        EXPECT_EQ(0, w.result);
        EXPECT_EQ(keptline, w.err);
        EXPECT_EQ(before, savecheck::snapshot());
        EXPECT_GE(waited, waitms) << "gave up before the wait was over: " << w;
        EXPECT_LT(waited, waitms + 100) << "gave up long after the wait was over: " << w;
    } else {
        EXPECT_EQ(1, w.result) << w.err;
        EXPECT_TRUE(saved(stagefiles));
        EXPECT_GE(waited, c.letgoms) << w;
        // On the test's clock right after; on the real one, generously.
        const long after = c.clock == testclock ? 50 : 2250;
        EXPECT_LT(waited, c.letgoms + after) << "not done soon after the folder was let go: " << w;
    }
    EXPECT_GT(w.refusals, 0) << w;
    EXPECT_LE(w.tries, waited / 5 + 5) << "the save tries the lock in a spin: " << w;
    if (c.clock == realclock) {
        EXPECT_LT(w.waitcpuseconds, waited / 1000 / 10 + 0.02) << "the wait is busy: " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldFolder,
    testing::Values(holdcase{"LetGoAfterAQuarterSecond", 250, testclock},
                    holdcase{"LetGoAfterAQuarterSecond", 250, realclock},
                    holdcase{"LetGoAfterTwoSeconds", 2000, testclock},
                    holdcase{"LetGoAfterTwoSeconds", 2000, realclock},
                    holdcase{"KeptForTheWholeWait", forever, testclock}),
    [](const testing::TestParamInfo<holdcase> &p) {
        return std::string(p.param.name) + "_" + clockname(p.param.clock);
    });

// The flight file a symlink into zarizezoz_files by another spelling of
// it: the folder is one folder, locked once. Locked a second time, the
// save waited out its whole wait for itself and gave up.
struct spelling {
    const char *name;
    void (*make)();
};

void PrintTo(const spelling &s, std::ostream *os) { *os << s.name; }

void throughalinkedfolder() {
    ASSERT_EQ(0, symlink("zarizezoz_files", "alias"));
    ASSERT_EQ(0, symlink("../alias/flight.key", trelfilename));
}
void throughitsparent() { ASSERT_EQ(0, symlink("../zarizezoz_files/flight.key", trelfilename)); }

const spelling spellings[] = {
    {"ThroughALinkedFolder", throughalinkedfolder},
    {"ThroughItsParent", throughitsparent},
};

class OneFolderTwoNames : public testing::TestWithParam<std::tuple<spelling, clockkind>> {};

TEST_P(OneFolderTwoNames, LockedOnceWithoutAWait) {
    const spelling &s = std::get<0>(GetParam());
    const clockkind clock = std::get<1>(GetParam());
    harness::RunFolder run(harness::RunFolder::without_pictures);
    s.make();
    if (HasFatalFailure())
        return;
    const watchedsave w = savewatched(clock);
    EXPECT_EQ(1, w.result) << w.err;
    EXPECT_EQ(0, w.refusals) << "the save waited for itself: " << w;
    EXPECT_EQ(0, w.pauses) << w;
    EXPECT_LT(w.waitedus, 2500 * 1000) << w;
    EXPECT_TRUE(saved({binfilename, menufilename, "zarizezoz_files/flight.key"}));
    struct stat st;
    EXPECT_TRUE(lstat(trelfilename, &st) == 0 && S_ISLNK(st.st_mode)) << "the link was replaced";
}

INSTANTIATE_TEST_SUITE_P(Spellings, OneFolderTwoNames,
                         testing::Combine(testing::ValuesIn(spellings), testing::Values(testclock, realclock)),
                         [](const testing::TestParamInfo<std::tuple<spelling, clockkind>> &p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    clockname(std::get<1>(p.param));
                         });

// tmpfs mounts made by a test, taken away again before its run folder.
struct tmpmounts {
    std::vector<std::string> at;
    ~tmpmounts() {
        for (const std::string &m : at)
            if (umount2(m.c_str(), MNT_DETACH) != 0)
                ADD_FAILURE() << "cannot unmount " << m << ": " << std::strerror(errno);
    }
    bool add(const std::string &where) {
        if (mkdir(where.c_str(), 0777) != 0 || mount("zz-lockwait", where.c_str(), "tmpfs", 0, "size=256k") != 0)
            return false;
        at.push_back(where);
        return true;
    }
};

// Two folders on two file systems whose orders cross: X on the device
// that comes first, with the higher inode; Y on the other, with the lower
// one. Every save takes them in one order, X first (by device, then
// inode), so that a save waiting for X holds nothing, Y included. Compared
// by the inode alone or first, or as "device or inode earlier", the save
// took Y first and held it while it waited for X. The save's files lie in
// both (through symlinks), the first file in X or in Y.
enum firstfile { firstinx, firstiny };

class CrossedOrders : public testing::TestWithParam<firstfile> {};

TEST_P(CrossedOrders, ASaveWaitingForTheFirstFolderHoldsTheOtherNot) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    tmpmounts mounts;
    const std::string one = run.path() + "/one", two = run.path() + "/two";
    if (!mounts.add(one) || !mounts.add(two))
        GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << std::strerror(errno);
    struct stat a, b;
    ASSERT_EQ(0, stat(one.c_str(), &a));
    ASSERT_EQ(0, stat(two.c_str(), &b));
    ASSERT_NE(a.st_dev, b.st_dev);
    const std::string xtop = a.st_dev < b.st_dev ? one : two, ytop = a.st_dev < b.st_dev ? two : one;
    // Y's folder first, then X's folders until one has the higher inode.
    const std::string y = ytop + "/files";
    struct stat ys, xs{};
    ASSERT_EQ(0, mkdir(y.c_str(), 0777));
    ASSERT_EQ(0, stat(y.c_str(), &ys));
    std::string x;
    for (int n = 0; n < 100 && xs.st_ino <= ys.st_ino; ++n) {
        x = xtop + "/files-" + std::to_string(n);
        ASSERT_EQ(0, mkdir(x.c_str(), 0777));
        ASSERT_EQ(0, stat(x.c_str(), &xs));
    }
    ASSERT_LT(xs.st_dev, ys.st_dev);
    ASSERT_GT(xs.st_ino, ys.st_ino) << "no folder on X with an inode above Y's";

    // The stored file in the one, the key files in the other.
    const std::string first = GetParam() == firstinx ? x : y, second = GetParam() == firstinx ? y : x;
    const std::vector<std::string> targets = {first + "/zarizezoz.bin", second + "/menu.key",
                                              second + "/trel.key"};
    for (int i = 0; i < 3; ++i) {
        writefile(targets[i], "old\n");
        ASSERT_EQ(0, symlink(targets[i].c_str(), stagepath(i)));
    }

    savecheck::folderlock holder(x);
    ASSERT_TRUE(holder.held);
    bool probed = false, yfree = false;
    const watchedsave w = savewatched(testclock, [&](long long) {
        if (!probed) {
            probed = true;
            const savecheck::folderlock probe(y);
            yfree = probe.held;
        }
        holder.release();
    });
    ASSERT_TRUE(probed) << "the save never waited for X: " << w;
    EXPECT_TRUE(yfree) << "the save waiting for X (device " << xs.st_dev << ", inode " << xs.st_ino
                       << ") holds Y (device " << ys.st_dev << ", inode " << ys.st_ino << ")";
    EXPECT_EQ(1, w.result) << w.err;
    EXPECT_TRUE(saved(targets));
}

INSTANTIATE_TEST_SUITE_P(Folders, CrossedOrders, testing::Values(firstinx, firstiny),
                         [](const testing::TestParamInfo<firstfile> &p) {
                             return std::string(p.param == firstinx ? "FirstFileInX" : "FirstFileInY");
                         });

// A sticky folder open to everyone (1777), holding a file under the name
// of one of the save's hidden files that belongs to another user: the
// saving user may not remove it, as a sticky folder keeps its users'
// files from each other, but that is no folder that keeps every entry
// made in it. The save replaces its files (new inodes), as anywhere, and
// leaves the other user's file as it is. Taken as append-only, it wrote
// each file in place.
TEST(StickyFolder, AnotherUsersLeftoverIsLeftAndTheFilesReplaced) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can save as another user";
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    // The saving user: one of no name, neither root nor nobody.
    const uid_t saver = 2741;
    const gid_t savergroup = 2741;
    harness::RunFolder run(harness::RunFolder::without_pictures);
    ASSERT_EQ(0, chmod(run.path().c_str(), 0755));
    ASSERT_EQ(0, chmod("zarizezoz_files", 01777));
    savecheck::writeoldfiles();
    ino_t inodes[3];
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, chown(stagepath(i), saver, savergroup));
        ASSERT_EQ(0, stat(stagepath(i), &st));
        inodes[i] = st.st_ino;
    }
    const std::string theirs = "zarizezoz_files/" + savecheck::tempname("trel.key");
    writefile(theirs, "another user's\n");
    ASSERT_EQ(0, chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid));

    loaddefaults();
    savecheck::child save;
    save.pid = fork();
    if (save.pid == 0) {
        const bool becomes = setgroups(0, nullptr) == 0 && setresgid(savergroup, savergroup, savergroup) == 0 &&
                             setresuid(saver, saver, saver) == 0;
        _exit(!becomes ? 3 : writeconfig() ? 0 : 1);
    }
    ASSERT_GT(save.pid, 0);
    const savecheck::outcome o = savecheck::finish(save);
    ASSERT_NE(3, o.status) << "cannot become the saving user";
    EXPECT_EQ(0, o.status);
    EXPECT_TRUE(saved(stagefiles));
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, stat(stagepath(i), &st));
        EXPECT_NE(inodes[i], st.st_ino) << stagepath(i) << " was written in place";
        EXPECT_EQ(saver, st.st_uid) << stagepath(i);
    }
    EXPECT_EQ("another user's\n", readfile(theirs));
    struct stat st;
    ASSERT_EQ(0, stat(theirs.c_str(), &st));
    EXPECT_EQ(nobody->pw_uid, st.st_uid);
    EXPECT_EQ(std::vector<std::string>{"./" + theirs}, savecheck::tempfiles());
}

}  // namespace
