// Two saves at once into one folder, and a save that meets the folder
// locked by another process. On a plain file system only: the FAT driver
// the tests use corrupts its own image when two processes write through
// it at once (the FAT tests take the lock, but never write from two).
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <ostream>
#include <fcntl.h>
#include <optional>
#include <string>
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
const std::string leftover = "zarizezoz_files/" + savecheck::tempname("trel.key");

using savecheck::baseof;

using savecheck::filesnow;

// The three files of a save with every controller's primary fire on
// button n, saved alone.
std::vector<std::string> savedalone(int n) {
    const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save", {std::to_string(n)}));
    EXPECT_EQ(0, o.status) << o.err;
    return filesnow();
}

// Pairs of saves started together, with other bindings each: both must
// save (one after the other) and the three files must come from one of
// them. Unserialised, they took away each other's temporary files (a
// failed save that blamed the card) and left files of both.
TEST(TwoSaves, BothSaveAndTheFilesComeFromOne) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const std::vector<std::string> one = savedalone(1), two = savedalone(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(one[i], two[i]) << stagepaths[i];

    const int rounds = 60;
    int failed = 0, mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        savecheck::child a = savecheck::start(savecheck::drivercommand("save", {"1"}));
        savecheck::child b = savecheck::start(savecheck::drivercommand("save", {"2"}));
        const savecheck::outcome first = savecheck::finish(a), second = savecheck::finish(b);
        if (first.status != 0 || second.status != 0) {
            ++failed;
            ADD_FAILURE() << "round " << round << ": " << first.err << second.err;
        }
        const std::vector<std::string> now = filesnow();
        if (now != one && now != two)
            ++mixed;
        ASSERT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
    }
    EXPECT_EQ(0, failed) << "of " << rounds << " pairs";
    EXPECT_EQ(0, mixed) << "of " << rounds << " pairs left files of both saves";
}

// What becomes of the process that holds the folder's lock while a save
// waits for it.
enum holderfate { letsgo, iskilled, keepsit };

struct holdcase {
    const char *name;
    holderfate fate;
};

void PrintTo(const holdcase &c, std::ostream *os) { *os << c.name; }

// The lock held by a process of its own, until it is killed.
class lockinchild {
public:
    lockinchild() {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int fd = open("zarizezoz_files", O_RDONLY | O_DIRECTORY);
            const char took = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &took, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char answer = 'n';
        held = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~lockinchild() { kill(); }
    lockinchild(const lockinchild &) = delete;
    lockinchild &operator=(const lockinchild &) = delete;
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    bool held = false;

private:
    pid_t pid = -1;
};

class HeldFolder : public testing::TestWithParam<holdcase> {};

TEST_P(HeldFolder, TheSaveWaitsThenSavesOrGivesUpCleanly) {
    const holdcase &c = GetParam();
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    writefile(leftover, "left by a killed save\n");
    const auto before = savecheck::snapshot();

    // Held by this process, or by a child that is then killed.
    std::optional<savecheck::folderlock> mine;
    std::optional<lockinchild> theirs;
    if (c.fate == iskilled) {
        theirs.emplace();
        ASSERT_TRUE(theirs->held);
    } else {
        mine.emplace("zarizezoz_files");
        ASSERT_TRUE(mine->held);
    }
    const auto started = std::chrono::steady_clock::now();
    // While the folder is held the save touches nothing, not even the
    // leftover.
    savecheck::child save = savecheck::start(savecheck::drivercommand("save"));
    savecheck::expectwaiting(save, before);
    if (c.fate == letsgo)
        mine->release();
    else if (c.fate == iskilled)
        theirs->kill();
    const savecheck::outcome o = savecheck::finish(save, 60000);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(o.timedout);

    if (c.fate == keepsit) {
        // Failed as a stored file that cannot be opened: nothing written.
        EXPECT_EQ(1, o.status);
        EXPECT_EQ("write error to zarizezoz_files/zarizezoz.bin in writeconfig() line: line __LINE__ \n",
                  o.err);
        EXPECT_SAME_FILES(before, savecheck::snapshot(), harness::asbefore());
        EXPECT_GE(waited, std::chrono::milliseconds(lockwaitms));
    } else {
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_SAVED(savecheck::goldenfiles(), filesnow());
        EXPECT_FALSE(harness::exists(leftover));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldFolder,
    testing::Values(holdcase{"LetsGo", letsgo}, holdcase{"IsKilled", iskilled},
                    holdcase{"KeepsIt", keepsit}),
    [](const testing::TestParamInfo<holdcase> &p) { return std::string(p.param.name); });

// What the save that held the folder changed while this one waited is what
// this one goes by: here it left each of the three files with other
// permission bits, which the waiting save keeps.
TEST(HeldFolder, WhatChangedDuringTheWaitIsSeen) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    const mode_t during[3] = {0640, 0604, 0600};
    for (const char *p : stagepaths)
        ASSERT_EQ(0, chmod(p, 0644));
    savecheck::folderlock holder("zarizezoz_files");
    ASSERT_TRUE(holder.held);
    savecheck::child save = savecheck::start(savecheck::drivercommand("save"));
    savecheck::expectwaiting(save, savecheck::snapshot());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, chmod(stagepaths[i], during[i]));
    holder.release();
    const savecheck::outcome o = savecheck::finish(save);
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_SAVED(savecheck::goldenfiles(), filesnow());
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, stat(stagepaths[i], &st));
        EXPECT_EQ(during[i], st.st_mode & 07777) << stagepaths[i];
    }
}

// While a save waits for its folder, another program changes where the
// files lead: a link pointed at another folder, a file made a link, the
// folder itself swapped for a link, a linked folder renamed and a new one
// made in its place. Each new place is held by a third process for the
// whole wait: the save writes nothing, anywhere, and gives the line of the
// first file whose place is held. Going by the folders it locked before
// the wait, it wrote into the new places unlocked.
struct changecase {
    const char *name;
    bool linkedaway;   // trel.key a link into the folder away
    void (*during)();  // what is changed while it waits
    int failing;       // the stage whose line the save gives
};

void PrintTo(const changecase &c, std::ostream *os) { *os << c.name; }

void makeplaces() {
    for (const char *folder : {"away", "held"}) {
        ASSERT_EQ(0, mkdir(folder, 0777));
        for (const char *p : stagepaths)
            writefile(std::string(folder) + "/" + baseof(p), std::string(folder) + " " + baseof(p) + "\n");
    }
}

void flightlinktoheld() {
    ASSERT_EQ(0, unlink(trelfilename));
    ASSERT_EQ(0, symlink("../held/trel.key", trelfilename));
}
void storedfilebecomesalink() {
    ASSERT_EQ(0, unlink(binfilename));
    ASSERT_EQ(0, symlink("../held/zarizezoz.bin", binfilename));
}
void folderswappedforalink() {
    ASSERT_EQ(0, rename("zarizezoz_files", "zarizezoz_files.old"));
    ASSERT_EQ(0, symlink("held", "zarizezoz_files"));
}
void linkedfolderrenamed() {
    // The new folder at the old name is the held one.
    ASSERT_EQ(0, rename("away", "away.old"));
    ASSERT_EQ(0, rename("held", "away"));
}

class ChangedDuringTheWait : public testing::TestWithParam<changecase> {};

TEST_P(ChangedDuringTheWait, NothingWrittenIntoAFolderNotLocked) {
    const changecase &c = GetParam();
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    makeplaces();
    if (c.linkedaway) {
        ASSERT_EQ(0, unlink(trelfilename));
        ASSERT_EQ(0, symlink("../away/trel.key", trelfilename));
    }
    // Held by the test through the folder, whatever its name becomes.
    savecheck::folderlock third("held");
    ASSERT_TRUE(third.held);
    savecheck::folderlock holder("zarizezoz_files");
    ASSERT_TRUE(holder.held);
    savecheck::child save = savecheck::start(savecheck::drivercommand("save"));
    savecheck::expectwaiting(save, savecheck::snapshot());
    c.during();
    if (HasFatalFailure())
        return;
    const auto changed = savecheck::snapshot();
    holder.release();
    const savecheck::outcome o = savecheck::finish(save, 60000);
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(std::string("write error to ") + stagepaths[c.failing] +
                  " in writeconfig() line: line __LINE__ \n",
              o.err);
    EXPECT_SAME_FILES(changed, savecheck::snapshot(),
                      "the expected files are those the test changed");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedDuringTheWait,
    testing::Values(changecase{"FlightLinkPointedAtAHeldFolder", true, flightlinktoheld, 2},
                    changecase{"StoredFileMadeALink", false, storedfilebecomesalink, 0},
                    changecase{"FolderSwappedForALink", false, folderswappedforalink, 0},
                    changecase{"LinkedFolderRenamedAndANewOneMade", true, linkedfolderrenamed, 2}),
    [](const testing::TestParamInfo<changecase> &p) { return std::string(p.param.name); });

// The save's files in folders of their own (through symlinks), some held by
// another save for the whole wait. Whether every folder is free is known
// before anything is written: the save gives the line of the first file
// in a held folder and changes nothing at all, not even where it could.
// One wait serves every held folder.
struct heldcase {
    const char *name;
    const char *folders[3];            // where each file lies
    std::vector<std::string> held;     // the folders held elsewhere
    int failing;                       // the stage whose line the save gives
};

void PrintTo(const heldcase &c, std::ostream *os) { *os << c.name; }

class HeldFolders : public testing::TestWithParam<heldcase> {};

TEST_P(HeldFolders, NothingWrittenAndOneWait) {
    const heldcase &c = GetParam();
    harness::RunFolder run(harness::RunFolder::without_pictures);
    for (int i = 0; i < 3; ++i) {
        const std::string folder = c.folders[i], name = baseof(stagepaths[i]);
        if (folder == "zarizezoz_files")
            continue;
        ASSERT_TRUE(mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) << folder;
        ASSERT_EQ(0, symlink(("../" + folder + "/" + name).c_str(), stagepaths[i]));
        // What a killed save left there: only a save that goes on clears it.
        writefile(folder + "/" + savecheck::tempname(name), "left by a killed save\n");
    }
    savecheck::writeoldfiles();
    writefile(leftover, "left by a killed save\n");
    const auto before = savecheck::snapshot();

    std::vector<std::unique_ptr<savecheck::folderlock>> locks;
    for (const std::string &folder : c.held) {
        locks.emplace_back(new savecheck::folderlock(folder));
        ASSERT_TRUE(locks.back()->held) << folder;
    }
    const auto started = std::chrono::steady_clock::now();
    const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save"), 60000);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(std::string("write error to ") + stagepaths[c.failing] +
                  " in writeconfig() line: line __LINE__ \n",
              o.err);
    EXPECT_SAME_FILES(before, savecheck::snapshot(), harness::asbefore());
    EXPECT_GE(waited, std::chrono::milliseconds(lockwaitms));
    // Waited out for each held folder in turn, it would take as many waits
    // as there are held folders.
    EXPECT_LT(waited, std::chrono::milliseconds(2 * lockwaitms));
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldFolders,
    testing::Values(
        heldcase{"FlightFileInAHeldFolder", {"zarizezoz_files", "zarizezoz_files", "held"}, {"held"}, 2},
        heldcase{"MenuFileInAHeldFolder", {"zarizezoz_files", "held", "zarizezoz_files"}, {"held"}, 1},
        heldcase{"EveryOneOfThreeFoldersHeld", {"zarizezoz_files", "held1", "held2"},
                 {"held2", "zarizezoz_files", "held1"}, 0}),
    [](const testing::TestParamInfo<heldcase> &p) { return std::string(p.param.name); });

// Two saves whose files lie in the same two folders, the one naming them in
// the other's order, must never each hold one folder and wait for the
// other: every save locks them in one order, so that a save waiting for
// its first folder holds none. Here the first file's folder comes second
// in that order. The two folders lie on one file system with inodes of
// their own, or are the tops of two file systems of their own (two
// tmpfs mounts, whose tops have the same inode): only the device tells
// those apart.
enum whereboth { onefilesystem, twofilesystems };

class LockOrder : public testing::TestWithParam<whereboth> {
protected:
    ~LockOrder() override {
        for (const std::string &m : mounted)
            umount2(m.c_str(), MNT_DETACH);
    }
    std::vector<std::string> mounted;
};

TEST_P(LockOrder, ASaveWaitingForAFolderHoldsNoOther) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    // The save meets zarizezoz_files first (every path starts there), so it
    // is made to come second in the lock order: the order then differs from
    // the order the folders are met in. other is made (or mounted) first.
    ASSERT_EQ(0, mkdir("other", 0777));
    ASSERT_EQ(0, rmdir("zarizezoz_files"));
    ASSERT_EQ(0, mkdir("zarizezoz_files", 0777));
    if (GetParam() == twofilesystems) {
        for (const char *folder : {"other", "zarizezoz_files"}) {
            const std::string where = run.path() + "/" + folder;
            if (mount("zz-lockorder", where.c_str(), "tmpfs", 0, "size=256k") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << std::strerror(errno);
            mounted.push_back(where);
        }
    }
    struct stat own, other;
    ASSERT_EQ(0, stat("zarizezoz_files", &own));
    ASSERT_EQ(0, stat("other", &other));
    if (GetParam() == twofilesystems) {
        ASSERT_NE(own.st_dev, other.st_dev);
        ASSERT_EQ(own.st_ino, other.st_ino);
    } else {
        ASSERT_EQ(own.st_dev, other.st_dev);
    }
    // The first file in the folder that is locked second.
    const bool ownfirst =
        own.st_dev != other.st_dev ? own.st_dev > other.st_dev : own.st_ino > other.st_ino;
    const char *const moved = ownfirst ? trelfilename : binfilename;
    ASSERT_EQ(0, symlink(("../other/" + baseof(moved)).c_str(), moved));
    savecheck::writeoldfiles();
    const std::string lockedfirst = ownfirst ? "other" : "zarizezoz_files";
    const std::string lockedsecond = ownfirst ? "zarizezoz_files" : "other";

    savecheck::folderlock first(lockedfirst);
    ASSERT_TRUE(first.held);
    savecheck::child save = savecheck::start(savecheck::drivercommand("save"));
    savecheck::expectwaiting(save, savecheck::snapshot());
    {
        const savecheck::folderlock second(lockedsecond);
        EXPECT_TRUE(second.held) << "the waiting save holds " << lockedsecond;
    }
    first.release();
    const savecheck::outcome o = savecheck::finish(save);
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_SAVED(savecheck::goldenfiles(), filesnow());
}

INSTANTIATE_TEST_SUITE_P(Folders, LockOrder, testing::Values(onefilesystem, twofilesystems),
                         [](const testing::TestParamInfo<whereboth> &p) {
                             return std::string(p.param == onefilesystem ? "OneFileSystem"
                                                                         : "TwoFileSystems");
                         });

}  // namespace
