// What can stand at each of the three paths a save writes, as a save run in
// a process of its own finds it: its result, its line on stderr and every
// file of the run folder afterwards, byte for byte. Beside every file the
// save writes stand files that only look like its temporary files, which
// it must leave alone, and one it left when it was killed, which it must
// clear away.
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bindings.h"
#include "folder.h"
#include "samefile.h"
#include "savecheck.h"

namespace {

using harness::writefile;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};
const char *const stagenames[3] = {"StoredFile", "MenuFile", "FlightFile"};

using savecheck::baseof;

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

// File systems a case mounted, taken away again at the end of the test.
std::vector<std::string> mounted;

// What a case planted beside a target that the save must clear away.
std::vector<std::string> cleared;

// Beside the file name in folder (ending in '/'): the look-alikes, and the
// leftover of a killed save, which the save of that file clears away.
void plantbeside(const std::string &folder, const std::string &name) {
    savecheck::plantlookalikes(folder, name);
    const std::string leftover = folder + savecheck::tempname(name);
    writefile(leftover, "left by a killed save\n");
    cleared.push_back(leftover[0] == '/' || leftover.compare(0, 2, "./") == 0 ? leftover
                                                                              : "./" + leftover);
}

struct unmountall {
    ~unmountall() {
        for (const std::string &m : mounted)
            if (umount2(m.c_str(), MNT_DETACH) != 0)
                ADD_FAILURE() << "cannot unmount " << m << ": " << std::strerror(errno);
        mounted.clear();
    }
};

// Replaces the old file at path with what the case is about. Returns the
// file the save must land in (as the snapshot names it), or "" when the
// save must stop there and touch nothing.
using standin = std::string (*)(const std::string &path);

std::string linktofile(const std::string &path) {
    // A relative target is relative to the link's own folder.
    EXPECT_EQ(0, mkdir("zarizezoz_files/real", 0777) == 0 || errno == EEXIST ? 0 : -1);
    writefile("zarizezoz_files/real/" + baseof(path), "old target of " + path + "\n");
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("real/" + baseof(path)).c_str(), path.c_str()));
    plantbeside("zarizezoz_files/real/", baseof(path));
    return "./zarizezoz_files/real/" + baseof(path);
}

std::string linktoanothername(const std::string &path) {
    // Out of zarizezoz_files, to a file of another name: what stands beside
    // that file is the player's, all but a leftover of a save of it.
    EXPECT_EQ(0, mkdir("docs", 0777) == 0 || errno == EEXIST ? 0 : -1);
    const std::string name = "notes-" + baseof(path) + ".txt";
    writefile("docs/" + name, "the player's notes\n");
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("../docs/" + name).c_str(), path.c_str()));
    plantbeside("docs/", name);
    return "./docs/" + name;
}

std::string hardlinked(const std::string &path) {
    // The file is replaced; its other name keeps the old contents.
    EXPECT_EQ(0, link(path.c_str(), ("zarizezoz_files/second-name-of-" + baseof(path)).c_str()));
    return "./" + path;
}

std::string longname(const std::string &path) {
    // A name that leaves no room for the temporary file's longer one: the
    // file is written in place.
    EXPECT_EQ(0, mkdir("zarizezoz_files/long", 0777) == 0 || errno == EEXIST ? 0 : -1);
    const std::string name = std::string(240 - baseof(path).size(), 'n') + baseof(path);
    writefile("zarizezoz_files/long/" + name, "old file of a long name\n");
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("long/" + name).c_str(), path.c_str()));
    return "./zarizezoz_files/long/" + name;
}

// The file, one anyone may write, in zarizezoz_files/SUB/ beside the
// look-alikes, that folder then given mode; the path a symlink to it.
std::string infolderofmode(const std::string &path, const std::string &sub, mode_t mode) {
    const std::string folder = "zarizezoz_files/" + sub + "/";
    EXPECT_EQ(0, mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? 0 : -1);
    writefile(folder + baseof(path), "old file in " + folder + "\n");
    EXPECT_EQ(0, chmod((folder + baseof(path)).c_str(), 0666));
    savecheck::plantlookalikes(folder, baseof(path));
    EXPECT_EQ(0, chmod(folder.c_str(), mode));
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink((sub + "/" + baseof(path)).c_str(), path.c_str()));
    return "./" + folder + baseof(path);
}

std::string inlockedfolder(const std::string &path) {
    // A file anyone may write in a folder nobody else may add to: written
    // in place.
    return infolderofmode(path, "locked", 0555);
}

std::string inunreadablefolder(const std::string &path) {
    // A folder the player may write into but not list: it cannot be opened
    // to lock it, and the save goes on as an open would. What lies beside
    // the file stays: the save cannot list the folder.
    return infolderofmode(path, "unlisted", 0333);
}

// The file made user nobody's, of group nogroup; false (a failure noted)
// where there are no such user and group.
bool givetonobody(const std::string &path) {
    const passwd *nobody = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    if (!nobody || !nogroup) {
        ADD_FAILURE() << "no user nobody or group nogroup";
        return false;
    }
    EXPECT_EQ(0, chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid));
    return true;
}

std::string otheruser(const std::string &path) {
    // Root saves a user's file: it stays the user's.
    if (!givetonobody(path))
        return "";
    EXPECT_EQ(0, chmod(path.c_str(), 0640));
    return "./" + path;
}

std::string linkchain(const std::string &path) {
    // path -> links/NAME (relative) -> /.../elsewhere/NAME (absolute).
    EXPECT_EQ(0, mkdir("elsewhere", 0777) == 0 || errno == EEXIST ? 0 : -1);
    EXPECT_EQ(0, mkdir("zarizezoz_files/links", 0777) == 0 || errno == EEXIST ? 0 : -1);
    writefile("elsewhere/" + baseof(path), "old end of the chain\n");
    const std::string middle = "zarizezoz_files/links/" + baseof(path);
    EXPECT_EQ(0, symlink((cwd() + "/elsewhere/" + baseof(path)).c_str(), middle.c_str()));
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("links/" + baseof(path)).c_str(), path.c_str()));
    return "./elsewhere/" + baseof(path);
}

std::string absolutelinkintoitsfolder(const std::string &path) {
    // The file's own folder named a second way, as an absolute link names
    // it: what a killed save of the link's target left there is cleared
    // away all the same.
    const std::string name = "saved-" + baseof(path);
    writefile("zarizezoz_files/" + name, "old target of " + path + "\n");
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink((cwd() + "/zarizezoz_files/" + name).c_str(), path.c_str()));
    plantbeside("zarizezoz_files/", name);
    return "./zarizezoz_files/" + name;
}

std::string danglinglink(const std::string &path) {
    // As an open for writing would, the save creates the link's target.
    EXPECT_EQ(0, mkdir("zarizezoz_files/real", 0777) == 0 || errno == EEXIST ? 0 : -1);
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("real/" + baseof(path)).c_str(), path.c_str()));
    return "./zarizezoz_files/real/" + baseof(path);
}

std::string folder(const std::string &path) {
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, mkdir(path.c_str(), 0777));
    writefile(path + "/inside", "kept\n");
    return "";
}

std::string fifo(const std::string &path) {
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, mkfifo(path.c_str(), 0666));
    return "";
}

std::string readonly(const std::string &path) {
    EXPECT_EQ(0, chmod(path.c_str(), 0444));
    return "";
}

std::string ownreadonly(const std::string &path) {
    // The player's own file, made read-only by the player: refused as an
    // open for writing refuses it (its mode alone says so).
    if (geteuid() == 0 && !givetonobody(path))
        return "";
    EXPECT_EQ(0, chmod(path.c_str(), 0444));
    return "";
}

std::string noaccess(const std::string &path) {
    EXPECT_EQ(0, chmod(path.c_str(), 0000));
    return "";
}

std::string writeonly(const std::string &path) {
    // The player may write the file but not read it: the save needs only
    // to write it.
    EXPECT_EQ(0, chmod(path.c_str(), 0222));
    return "./" + path;
}

std::string readonlybutroot(const std::string &path) {
    EXPECT_EQ(0, chmod(path.c_str(), 0444));
    return "./" + path;
}

std::string readonlymount(const std::string &path) {
    const std::string ro = cwd() + "/zarizezoz_files/ro";
    EXPECT_EQ(0, mkdir(ro.c_str(), 0777));
    if (mount("zz-ro", ro.c_str(), "tmpfs", 0, "size=64k") != 0) {
        ADD_FAILURE() << "cannot mount a tmpfs: " << std::strerror(errno);
        return "";
    }
    mounted.push_back(ro);
    writefile(ro + "/" + baseof(path), "old file on a read-only mount\n");
    EXPECT_EQ(0, chmod((ro + "/" + baseof(path)).c_str(), 0666));
    EXPECT_EQ(0, mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
        << std::strerror(errno);
    EXPECT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(0, symlink(("ro/" + baseof(path)).c_str(), path.c_str()));
    return "";
}

using savecheck::asnobody;

struct standing {
    const char *name;
    standin make;
    enum { anyone, unprivileged, rootonly } who;  // who runs the save
};

const standing standings[] = {
    {"SymlinkToAFile", linktofile, standing::anyone},
    {"SymlinkToAFileOfAnotherNameElsewhere", linktoanothername, standing::anyone},
    {"HardLinkedFile", hardlinked, standing::anyone},
    {"NameTooLongForATemporaryFile", longname, standing::anyone},
    {"FileInAFolderNobodyMayWrite", inlockedfolder, standing::unprivileged},
    {"FileOfAnotherUserSavedByRoot", otheruser, standing::rootonly},
    {"SymlinkChain", linkchain, standing::anyone},
    {"AbsoluteSymlinkIntoItsOwnFolder", absolutelinkintoitsfolder, standing::anyone},
    {"FileInAFolderNobodyMayRead", inunreadablefolder, standing::unprivileged},
    {"DanglingSymlink", danglinglink, standing::anyone},
    {"Folder", folder, standing::anyone},
    {"Fifo", fifo, standing::anyone},
    {"ReadOnlyFile", readonly, standing::unprivileged},
    {"ReadOnlyFileOfItsOwnUser", ownreadonly, standing::unprivileged},
    {"FileWithoutAnyAccess", noaccess, standing::unprivileged},
    {"WriteOnlyFile", writeonly, standing::unprivileged},
    {"ReadOnlyFileSavedByRoot", readonlybutroot, standing::rootonly},
    {"FileOnAReadOnlyMount", readonlymount, standing::rootonly},
};

void PrintTo(const standing &s, std::ostream *os) { *os << s.name; }

class WhatStandsAtThePath : public testing::TestWithParam<std::tuple<standing, int>> {};

TEST_P(WhatStandsAtThePath, ResultLineAndEveryFile) {
    const standing &s = std::get<0>(GetParam());
    const int stage = std::get<1>(GetParam());
    const bool root = geteuid() == 0;
    if (s.who == standing::rootonly && !root)
        GTEST_SKIP() << "needs root";

    harness::RunFolder run(harness::RunFolder::without_pictures);
    const unmountall unmount;
    cleared.clear();
    // Old files anyone may write, in a folder anyone may write into, and
    // beside each the files a save must leave and the one it must clear.
    for (int i = 0; i < 3; ++i) {
        const char *p = stagepaths[i];
        writefile(p, std::string("old ") + p + "\n");
        ASSERT_EQ(0, chmod(p, 0666));
        if (i == stage)
            savecheck::plantlookalikes("zarizezoz_files/", baseof(p));
        else
            plantbeside("zarizezoz_files/", baseof(p));
    }
    const std::string target = s.make(stagepaths[stage]);
    if (HasFailure())
        return;

    std::vector<std::string> command = savecheck::drivercommand("save");
    if (s.who == standing::unprivileged && root) {
        const std::string why = asnobody(run, command);
        if (!why.empty())
            GTEST_SKIP() << why;
        // What a killed save of nobody's left is nobody's.
        const passwd *user = getpwnam("nobody");
        for (const std::string &c : cleared)
            ASSERT_TRUE(user && chown(c.c_str(), user->pw_uid, user->pw_gid) == 0) << c;
    }

    auto expected = savecheck::snapshot();
    for (const std::string &c : cleared)
        EXPECT_EQ(1u, expected.erase(c)) << c;
    for (int i = 0; i < stage; ++i)
        expected[std::string("./") + stagepaths[i]] = savecheck::goldenfiles()[i];
    const bool saved = !target.empty();
    if (saved) {
        expected[target] = savecheck::goldenfiles()[stage];
        for (int i = stage + 1; i < 3; ++i)
            expected[std::string("./") + stagepaths[i]] = savecheck::goldenfiles()[i];
    }

    // A file that is replaced keeps its mode.
    struct stat before;
    const bool replacing = saved && stat(target.c_str(), &before) == 0;

    const savecheck::outcome o = savecheck::run(command);
    ASSERT_FALSE(o.timedout) << "the save hangs";
    if (saved) {
        EXPECT_EQ(0, o.status);
        EXPECT_EQ("", o.err);
    } else {
        EXPECT_EQ(1, o.status);
        EXPECT_EQ(std::string("write error to ") + stagepaths[stage] +
                      " in writeconfig() line: line __LINE__ \n",
                  o.err);
    }
    EXPECT_SAME_FILES(expected, savecheck::snapshot(), harness::goldenadvice());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
    if (replacing) {
        struct stat after;
        ASSERT_EQ(0, stat(target.c_str(), &after));
        EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
        // Only root may give a file to another user.
        if (root && s.who != standing::unprivileged) {
            EXPECT_EQ(before.st_uid, after.st_uid);
            EXPECT_EQ(before.st_gid, after.st_gid);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WhatStandsAtThePath,
    testing::Combine(testing::ValuesIn(standings), testing::Values(0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<standing, int>> &p) {
        return std::string(std::get<0>(p.param).name) + "_" + stagenames[std::get<1>(p.param)];
    });

// Old files with this owner, group and mode.
void writeowned(uid_t uid, gid_t gid, mode_t mode) {
    for (const char *p : stagepaths) {
        writefile(p, std::string("owned ") + p + "\n");
        ASSERT_EQ(0, chown(p, uid, gid));
        ASSERT_EQ(0, chmod(p, mode));
    }
}

// The three files as a save of the built-in bindings leaves them, with this
// owner, group and mode.
void expectsavedowned(uid_t uid, gid_t gid, mode_t mode) {
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, stat(stagepaths[i], &st));
        EXPECT_EQ(uid, st.st_uid) << stagepaths[i];
        EXPECT_EQ(gid, st.st_gid) << stagepaths[i];
        EXPECT_EQ(mode, st.st_mode & 07777) << stagepaths[i];
        EXPECT_SAME_FILE(stagepaths[i], harness::goldensaved(i), harness::readfile(stagepaths[i]));
    }
}

// Root saving a user's files (a launcher run as root, as on the console)
// leaves them the user's, so that the user's own next save still works.
TEST(Owners, RootSavesAUsersFilesAndTheUserSavesAgain) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const passwd *nobody = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody && nogroup);
    std::vector<std::string> asuser = savecheck::drivercommand("save", {"3"});
    const std::string why = asnobody(run, asuser);
    if (!why.empty())
        GTEST_SKIP() << why;
    // The user's files in a folder only the user may write.
    ASSERT_EQ(0, chmod("zarizezoz_files", 0755));
    ASSERT_EQ(0, chown("zarizezoz_files", nobody->pw_uid, nogroup->gr_gid));
    writeowned(nobody->pw_uid, nogroup->gr_gid, 0644);
    if (HasFatalFailure())
        return;

    const savecheck::outcome byroot = savecheck::run(savecheck::drivercommand("save"));
    ASSERT_EQ(0, byroot.status) << byroot.err;
    expectsavedowned(nobody->pw_uid, nogroup->gr_gid, 0644);

    const savecheck::outcome byuser = savecheck::run(asuser);
    EXPECT_EQ(0, byuser.status) << byuser.err;
    EXPECT_EQ("", byuser.err);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(savecheck::goldenfiles()[i], harness::readfile(stagepaths[i]))
            << stagepaths[i] << " is not the user's save";
}

// A user saving another user's file of a group both are in: the owner
// cannot be kept, the group is, so the group can still write the file.
TEST(Owners, AUserSavesAFileOfASharedGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const group *users = getgrnam("users");
    const passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(users && nobody);
    std::vector<std::string> command = savecheck::drivercommand("save");
    const std::string why = asnobody(run, command, "users");
    if (!why.empty())
        GTEST_SKIP() << why;
    writeowned(0, users->gr_gid, 0664);
    if (HasFatalFailure())
        return;
    const savecheck::outcome o = savecheck::run(command);
    ASSERT_EQ(0, o.status) << o.err;
    expectsavedowned(nobody->pw_uid, users->gr_gid, 0664);
}

// A player saving the player's own files whose group is not the player's
// own: a shared group the player is in, or the group a set-group-ID
// folder gives its new files. The new files are made in the group the
// folder or the player's own gives; the old group is given again, so that
// the others of that group can still write them.
struct groupcase {
    const char *name;
    bool setgidfolder;  // zarizezoz_files set-group-ID in group users
    bool inusers;       // the old files in group users, not nogroup
};

void PrintTo(const groupcase &c, std::ostream *os) { *os << c.name; }

class Groups : public testing::TestWithParam<groupcase> {};

TEST_P(Groups, APlayersOwnFilesKeepTheirGroup) {
    const groupcase &c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    // getgrnam gives the same storage each time: each group's id is kept
    // before the next is looked up.
    const group *found = getgrnam("users");
    ASSERT_TRUE(found);
    const gid_t users = found->gr_gid;
    found = getgrnam("nogroup");
    ASSERT_TRUE(found);
    const gid_t nogroup = found->gr_gid;
    ASSERT_NE(users, nogroup);
    const passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    std::vector<std::string> command = savecheck::drivercommand("save");
    const std::string why = asnobody(run, command, "users");
    if (!why.empty())
        GTEST_SKIP() << why;
    if (c.setgidfolder) {
        ASSERT_EQ(0, chown("zarizezoz_files", 0, users));
        ASSERT_EQ(0, chmod("zarizezoz_files", 02777));
    }
    const gid_t kept = c.inusers ? users : nogroup;
    writeowned(nobody->pw_uid, kept, 0664);
    if (HasFatalFailure())
        return;
    const savecheck::outcome o = savecheck::run(command);
    ASSERT_EQ(0, o.status) << o.err;
    expectsavedowned(nobody->pw_uid, kept, 0664);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Groups,
    testing::Values(groupcase{"SharedGroup", false, true}, groupcase{"PlayersGroupInASetGroupIDFolder", true, false}),
    [](const testing::TestParamInfo<groupcase> &p) { return std::string(p.param.name); });

using savecheck::folderattribute;

// The set-user-ID, set-group-ID and sticky bits of an old file are dropped
// whichever way the file is written: replaced, or written in place (here
// by root, in an immutable folder that takes no new file). The read,
// write and execute bits stay.
struct bitscase {
    mode_t mode;
    bool inplace;
};

class SpecialBits : public testing::TestWithParam<bitscase> {};

TEST_P(SpecialBits, DroppedOnBothPaths) {
    const bitscase &c = GetParam();
    if (c.inplace && geteuid() != 0)
        GTEST_SKIP() << "an immutable folder needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    for (const char *p : stagepaths) {
        writefile(p, std::string("old ") + p + "\n");
        ASSERT_EQ(0, chmod(p, c.mode));
    }
    struct stat before[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, stat(stagepaths[i], &before[i]));
        if ((before[i].st_mode & 07777) != c.mode)
            GTEST_SKIP() << "cannot give a file mode " << std::oct << c.mode;
    }
    std::optional<folderattribute> immutable;
    if (c.inplace) {
        immutable.emplace("zarizezoz_files", "i");
        if (!immutable->set)
            GTEST_SKIP() << "no immutable folders here";
    }
    const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save"));
    ASSERT_EQ(0, o.status) << o.err;
    for (int i = 0; i < 3; ++i) {
        struct stat after;
        ASSERT_EQ(0, stat(stagepaths[i], &after));
        EXPECT_EQ(c.mode & 0777, after.st_mode & 07777) << stagepaths[i];
        EXPECT_EQ(c.inplace, after.st_ino == before[i].st_ino) << stagepaths[i] << " written in place";
        EXPECT_SAME_FILE(stagepaths[i], harness::goldensaved(i), harness::readfile(stagepaths[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SpecialBits,
    testing::Values(bitscase{04755, false}, bitscase{02755, false}, bitscase{01755, false},
                    bitscase{07777, false}, bitscase{04755, true}, bitscase{02755, true},
                    bitscase{01755, true}, bitscase{07777, true}),
    [](const testing::TestParamInfo<bitscase> &p) {
        std::ostringstream name;
        name << std::oct << p.param.mode << (p.param.inplace ? "_InPlace" : "_Replaced");
        return name.str();
    });

// Where the folder takes no new file and cannot be locked (mode 0111: no
// listing, no new entry), two saves at once both write in place: each
// locks the file itself while it empties and writes it, so they take
// turns. Here the test holds the menu file's lock: the save waits for it
// with the menu file untouched, and writes it whole once it is free.
TEST(InPlace, ASaveWaitsForTheFileBeingWritten) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    for (const char *p : stagepaths)
        ASSERT_EQ(0, chmod(p, 0666));
    std::vector<std::string> command = savecheck::drivercommand("save");
    if (geteuid() == 0) {
        const std::string why = asnobody(run, command);
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    const int held = open(menufilename, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, chmod("zarizezoz_files", 0111));
    savecheck::child save = savecheck::start(command);
    const timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const bool waited = savecheck::running(save);
    ASSERT_EQ(0, chmod("zarizezoz_files", 0777));
    const std::string during = harness::readfile(menufilename);
    close(held);
    const savecheck::outcome o = savecheck::finish(save);
    ASSERT_FALSE(o.timedout);
    EXPECT_TRUE(waited) << "the save did not wait for the file";
    EXPECT_EQ(std::string("old ") + menufilename + "\n", during);
    EXPECT_EQ(0, o.status) << o.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_SAME_FILE(stagepaths[i], harness::goldensaved(i), harness::readfile(stagepaths[i]));
}

// An append-only folder (chattr +a) takes new files but lets none be
// renamed over or removed: a save leaves there at most one hidden file,
// however many saves are made, and every save's files are whole.
TEST(AppendOnlyFolder, AtMostOneHiddenFileHoweverManySaves) {
    if (geteuid() != 0)
        GTEST_SKIP() << "an append-only folder needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    folderattribute appendonly("zarizezoz_files", "a");
    if (!appendonly.set)
        GTEST_SKIP() << "no append-only folders here";
    for (const char *binding : {"1", "2", ""}) {
        const std::vector<std::string> more = *binding ? std::vector<std::string>{binding}
                                                       : std::vector<std::string>{};
        const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save", more));
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_LE(savecheck::tempfiles().size(), 1u) << "after the save with " << binding;
        EXPECT_EQ(0, savecheck::run(savecheck::drivercommand("read")).status);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_SAME_FILE(stagepaths[i], harness::goldensaved(i), harness::readfile(stagepaths[i]));
}

// A start folder the player may enter and write into but not read: the
// save cannot hold it by a descriptor to come back to, and saves all the
// same, coming back to it by its path.
TEST(StartFolder, OneThatCannotBeReadStillSaves) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the save as user nobody";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    std::vector<std::string> command = savecheck::drivercommand("save");
    const std::string why = asnobody(run, command);
    if (!why.empty())
        GTEST_SKIP() << why;
    const passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    ASSERT_EQ(0, chown(run.path().c_str(), nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, chmod(run.path().c_str(), 0333));
    const savecheck::outcome o = savecheck::run(command);
    ASSERT_EQ(0, chmod(run.path().c_str(), 0755));
    EXPECT_EQ(0, o.status) << o.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_SAME_FILE(stagepaths[i], harness::goldensaved(i), harness::readfile(stagepaths[i]));
}

}  // namespace
