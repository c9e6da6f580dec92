// What another program (or another user) changes in the very moment a save
// makes one of its calls: the folder it locked swapped for another, a
// folder or file on the way to root's files swapped for a link, a leftover
// turned into a link, a second save's hidden file in a folder it cannot
// lock. Each change is made while strace holds the save in the delay of
// the call that acts, and the test checks that the call was still held
// once the change was made. Besides, what a full card or a sticky
// append-only folder must not cost the player.
#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "folder.h"
#include "savecheck.h"

namespace {

using harness::readfile;
using harness::writefile;
using savecheck::baseof;
using savecheck::filesnow;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};

// Each of the three files against what it must hold now; why says why.
void expectfiles(const std::vector<std::string> &expected, const std::string &why) {
    const std::vector<std::string> now = filesnow();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(now[i] == expected[i]) << stagepaths[i] << " is not the save's whole file (" << now[i].size()
                                           << " bytes, not " << expected[i].size() << "): " << why;
}

// The two names given each other's entries at once.
bool exchange(const std::string &a, const std::string &b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Why two folders of the run folder cannot be exchanged here, or "".
std::string noexchange() {
    if (mkdir("probe-a", 0700) != 0 || mkdir("probe-b", 0700) != 0)
        return std::string("cannot make two folders: ") + std::strerror(errno);
    const bool done = exchange("probe-a", "probe-b");
    const std::string why = std::strerror(errno);
    rmdir("probe-a");
    rmdir("probe-b");
    return done ? "" : "this file system cannot exchange two names (RENAME_EXCHANGE): " + why;
}

// Every call name a removal or a rename may take.
const char removals[] = "unlink,unlinkat,rename,renameat,renameat2";

bool isremoval(const std::string &pending) {
    for (const char *name : {"unlink(", "unlinkat(", "rename(", "renameat(", "renameat2("})
        if (pending.compare(0, std::strlen(name), name) == 0)
            return true;
    return false;
}
bool isrename(const std::string &pending) {
    return isremoval(pending) && pending.compare(0, 6, "unlink") != 0;
}

// The first string argument of a call as strace shows it ("a", "b" -> a).
std::string firstname(const std::string &pending) {
    const std::string::size_type open = pending.find('"'), close = pending.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? ""
                                                                   : pending.substr(open + 1, close - open - 1);
}

// A save driver run under strace, held on entry to each call that inject
// names for as long as it says, so that a test can make its change while
// the save is held in the one call it waits for.
class heldsave {
public:
    // With the strace log at log (a path outside what the test looks at).
    heldsave(const std::string &strace, const std::string &logpath, const std::string &trace,
             const std::vector<std::string> &inject, const std::vector<std::string> &driverargs = {"save"},
             const std::vector<std::string> &options = {}, const std::string &program = std::string())
        : log(logpath) {
        child = savecheck::start(
            savecheck::tracedcommand(strace, log, trace, inject, driverargs, options, program));
    }
    ~heldsave() {
        if (child.pid > 0)
            end();
    }
    heldsave(const heldsave &) = delete;
    heldsave &operator=(const heldsave &) = delete;

    // Waits until the save is held in a call for which matches holds (the
    // call's name and arguments, as strace shows them: "rename(\"a\", \"b\"");
    // that text, or "" when the save ended first. Where strace could not
    // run the save at all the test is marked skipped, otherwise failed.
    std::string waitfor(bool (*matches)(const std::string &pending)) {
        for (int waited = 0; waited < 30000; waited += 2) {
            const std::string now = pending();
            if (!now.empty() && matches(now))
                return now;
            if (!savecheck::running(child))
                break;
            const timespec tick = {0, 2 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        const std::string traced = readfile(log);
        const savecheck::outcome o = end();
        if (traced.find('(') == std::string::npos)
            skip("cannot trace the save here: " + o.err);
        else
            ADD_FAILURE() << "the save never made the call the test waits for: " << o.err << "\n" << traced;
        return "";
    }

    // Whether the save is still held in the call waitfor gave: the change
    // the test made since came in its moment.
    bool stillin(const std::string &call) const {
        const std::string now = pending();
        return now.compare(0, call.size(), call) == 0;
    }

    savecheck::outcome end() {
        return savecheck::finish(child, 120000);
    }

private:
    // The call the save is in, as far as strace has written it: what
    // follows the log's last line end.
    std::string pending() const {
        const std::string text = readfile(log);
        const std::string::size_type end = text.rfind('\n');
        return end == std::string::npos ? text : text.substr(end + 1);
    }
    static void skip(const std::string &why) { GTEST_SKIP() << why; }

    std::string log;
    savecheck::child child;
};

// Long enough for the test to see the call and make its change on a
// loaded machine; the check that the call is still held shows it did.
const std::string held = "delay_enter=1500000";

// How many calls of name the driver makes before a save starts (the
// loader's opens), as strace counts them; -1 when it cannot be traced,
// with why.
int startupcalls(const std::string &strace, const std::string &log, const std::string &name,
                 std::string &why) {
    const savecheck::outcome o = savecheck::run(savecheck::tracedcommand(strace, log, name, {}, {"none"}));
    std::istringstream lines(readfile(log));
    unlink(log.c_str());
    int count = 0;
    std::string line;
    while (std::getline(lines, line))
        count += line.compare(0, name.size() + 1, name + "(") == 0;
    why = o.err;
    return o.status == 0 && count > 0 ? count : -1;
}

// A save whose folder is exchanged, while it is held in one of its calls,
// for another folder that another program holds locked the whole time:
// nothing of the other folder may change, and a save that reports success
// has its three files whole in the folder it locked.
struct swapcase {
    const char *name;
    const char *trace;  // the calls delayed
    bool fromstart;     // delayed only once the driver has started (opens)
    bool (*moment)(const std::string &pending);
    // Made in the moment, before the exchange: a file of the other folder
    // under the name the call works on.
    bool plantname;
};

void PrintTo(const swapcase &c, std::ostream *os) { *os << c.name; }

// The create of a hidden file.
bool createshidden(const std::string &pending) {
    return (pending.compare(0, 7, "openat(") == 0 || pending.compare(0, 5, "open(") == 0) &&
           pending.find(".zarizezoz-") != std::string::npos && pending.find("O_CREAT") != std::string::npos;
}
// The stored file's rename into place.
bool renamesstoredfile(const std::string &pending) {
    return isrename(pending) && pending.find("zarizezoz.bin\"") != std::string::npos;
}
// The leftover's name, in a removal or a rename.
const std::string leftovername = savecheck::tempname("menu.key");
bool removesleftover(const std::string &pending) {
    return isremoval(pending) && pending.find(leftovername + "\"") != std::string::npos;
}

// What changed between two pictures of a folder, one line a path.
std::string changes(const std::map<std::string, std::string> &before,
                    const std::map<std::string, std::string> &after) {
    std::string out;
    for (const auto &b : before) {
        const auto a = after.find(b.first);
        if (a == after.end())
            out += "  " + b.first + " removed\n";
        else if (a->second != b.second)
            out += "  " + b.first + " rewritten: " + a->second.substr(0, 40) + "\n";
    }
    for (const auto &a : after)
        if (!before.count(a.first))
            out += "  " + a.first + " made\n";
    return out;
}

class FolderSwapped : public testing::TestWithParam<swapcase> {};

TEST_P(FolderSwapped, TheOtherFolderStaysAsItWas) {
    const swapcase &c = GetParam();
    const std::string strace = savecheck::executable("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    const std::string why = noexchange();
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string log = run.path() + "/strace.log";
    std::string when;
    if (c.fromstart) {
        std::string err;
        const int before = startupcalls(strace, log, "openat", err);
        if (before < 0)
            GTEST_SKIP() << "cannot trace the save here: " << err;
        when = ":when=" + std::to_string(before + 1) + "+";
    }
    savecheck::writeoldfiles();
    writefile("zarizezoz_files/" + leftovername, "left by a killed save\n");
    // The other folder: files of its own, and the hidden file of its own
    // save under the leftover's name.
    ASSERT_EQ(0, mkdir("other", 0777));
    for (const char *p : stagepaths)
        writefile("other/" + baseof(p), "other's " + baseof(p) + "\n");
    writefile("other/" + leftovername, "the hidden file of the save that holds this folder\n");
    savecheck::folderlock holder("other");
    ASSERT_TRUE(holder.held);

    heldsave save(strace, log, c.trace, {std::string(c.trace) + ":" + held + when});
    const std::string call = save.waitfor(c.moment);
    if (call.empty())
        return;
    if (c.plantname)
        writefile("other/" + baseof(firstname(call)), "another program's file under the save's name\n");
    const auto before = savecheck::snapshot("other");
    ASSERT_TRUE(exchange("zarizezoz_files", "other")) << std::strerror(errno);
    EXPECT_TRUE(save.stillin(call)) << "the folder was swapped only after the call: " << call;
    const savecheck::outcome o = save.end();
    ASSERT_TRUE(exchange("zarizezoz_files", "other")) << std::strerror(errno);
    ASSERT_FALSE(o.timedout) << "the save hangs";

    const auto after = savecheck::snapshot("other");
    EXPECT_TRUE(before == after) << "the save changed a folder another save held, swapped in "
                                 << "while it was in " << call << ":\n" << changes(before, after);
    if (o.status == 0) {
        expectfiles(savecheck::goldenfiles(), "the save reported success");
        EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles("zarizezoz_files"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FolderSwapped,
    testing::Values(swapcase{"WhileAHiddenFileIsMade", "openat,open", true, createshidden, false},
                    swapcase{"WhileAFileIsRenamed", removals, false, renamesstoredfile, true},
                    swapcase{"WhileALeftoverIsRemoved", removals, false, removesleftover, false}),
    [](const testing::TestParamInfo<swapcase> &p) { return std::string(p.param.name); });

// Owner, group and mode of every entry below the current folder but the
// strace log, by path.
std::map<std::string, std::string> attributes;
int noteattributes(const char *path, const struct stat *st, int, FTW *) {
    if (baseof(path) != "strace.log") {
        std::ostringstream a;
        a << "owner " << st->st_uid << ", group " << st->st_gid << ", mode 0" << std::oct
          << (st->st_mode & 07777);
        attributes[path] = a.str();
    }
    return 0;
}
std::map<std::string, std::string> ownersandmodes() {
    attributes.clear();
    nftw(".", noteattributes, 16, FTW_PHYS);
    return attributes;
}

// Every entry that changed owner, group or mode, or that is new.
std::string newattributes(const std::map<std::string, std::string> &before,
                          const std::map<std::string, std::string> &after) {
    std::string out;
    for (const auto &a : after) {
        const auto b = before.find(a.first);
        if (b == before.end())
            out += "  " + a.first + " is new: " + a.second + "\n";
        else if (b->second != a.second)
            out += "  " + a.first + " had " + b->second + ", now " + a.second + "\n";
    }
    return out;
}

// Root saves into a folder user nobody owns, where nobody may change
// links and folders; V is a folder only root may enter, holding root's
// passwd. Whatever nobody changes while the stored file lands, root's
// save leaves V/passwd as it was and gives no file an owner or mode it
// did not have.
class RootSave : public testing::Test {
protected:
    void SetUp() override {
        strace = savecheck::executable("strace");
        if (strace.empty())
            GTEST_SKIP() << "strace is not installed";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        const std::string why = noexchange();
        if (!why.empty())
            GTEST_SKIP() << why;
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        ASSERT_TRUE(nobody && nogroup) << "no user nobody or group nogroup";
        user = nobody->pw_uid;
        usergroup = nogroup->gr_gid;
        savecheck::writeoldfiles();
        for (const char *p : stagepaths)
            ASSERT_EQ(0, chown(p, user, usergroup));
        ASSERT_EQ(0, chown("zarizezoz_files", user, usergroup));
        ASSERT_EQ(0, chmod("zarizezoz_files", 0755));
        ASSERT_EQ(0, mkdir("V", 0700));
        writefile("V/passwd", rootpasswd);
        ASSERT_EQ(0, chmod("V/passwd", 0644));
        ASSERT_EQ(0, stat("V/passwd", &rootfile));
    }

    // A link made by user nobody.
    void userlink(const std::string &target, const std::string &at) {
        ASSERT_EQ(0, symlink(target.c_str(), at.c_str()));
        ASSERT_EQ(0, lchown(at.c_str(), user, usergroup));
    }
    // A file of user nobody with this mode.
    void userfile(const std::string &path, mode_t mode) {
        writefile(path, "the user's own file\n");
        ASSERT_EQ(0, chown(path.c_str(), user, usergroup));
        ASSERT_EQ(0, chmod(path.c_str(), mode));
    }

    // The save, held as the stored file lands, while a and b are
    // exchanged; then root's file and every owner and mode are looked at.
    savecheck::outcome savewhileexchanged(const std::string &a, const std::string &b) {
        heldsave save(strace, run.path() + "/strace.log", removals, {std::string(removals) + ":" + held});
        const std::string call = save.waitfor(renamesstoredfile);
        if (call.empty())
            return {};
        EXPECT_TRUE(exchange(a, b)) << std::strerror(errno);
        const auto before = ownersandmodes();
        EXPECT_TRUE(save.stillin(call)) << "the exchange came only after the call: " << call;
        const savecheck::outcome o = save.end();
        EXPECT_FALSE(o.timedout) << "the save hangs";

        struct stat now;
        EXPECT_EQ(0, stat("V/passwd", &now));
        const std::string contents = readfile("V/passwd");
        EXPECT_TRUE(now.st_uid == rootfile.st_uid && now.st_gid == rootfile.st_gid &&
                    (now.st_mode & 07777) == (rootfile.st_mode & 07777) && contents == rootpasswd)
            << "root's V/passwd changed: mode 0" << std::oct << (now.st_mode & 07777) << std::dec
            << ", owner " << now.st_uid << ", group " << now.st_gid
            << (contents == rootpasswd ? ", contents kept" : ", contents now the save's: " + contents.substr(0, 40));
        const std::string given = newattributes(before, ownersandmodes());
        EXPECT_TRUE(given.empty()) << "the save gave files an owner or mode they did not have:\n" << given;
        return o;
    }

    void swapinplacefile(bool hardlink);

    const std::string rootpasswd = "root:x:0:0:root:/root:/bin/sh\n";
    harness::RunFolder run{harness::RunFolder::without_pictures};
    std::string strace;
    uid_t user = 0;
    gid_t usergroup = 0;
    struct stat rootfile {};
};

// trel.key is nobody's link to ../X/passwd, nobody's file, mode 0666; as
// the stored file lands, nobody exchanges X for a link to V. Following
// the path again, the save made its hidden file in V with the mode and
// owner of nobody's file and renamed it over root's passwd.
TEST_F(RootSave, AFolderSwappedForALinkToRootsFolderLeavesRootsFileAlone) {
    ASSERT_EQ(0, mkdir("X", 0755));
    ASSERT_EQ(0, chown("X", user, usergroup));
    userfile("X/passwd", 0666);
    ASSERT_EQ(0, unlink(trelfilename));
    userlink("../X/passwd", trelfilename);
    userlink("V", "X-swap");
    if (HasFatalFailure())
        return;
    const savecheck::outcome o = savewhileexchanged("X", "X-swap");
    if (IsSkipped())
        return;
    // The folder the save locked for trel.key is the one now at X-swap.
    if (o.status == 0) {
        EXPECT_EQ(savecheck::goldenfiles()[0], readfile(binfilename));
        EXPECT_EQ(savecheck::goldenfiles()[1], readfile(menufilename));
        EXPECT_EQ(savecheck::goldenfiles()[2], readfile("X-swap/passwd")) << "the save reported success";
    }
}

// trel.key is nobody's link to a file of a name too long for a hidden
// one beside it (240 characters), so that file is written in place; it is
// nobody's, mode 04777. As the stored file lands, nobody exchanges it for
// a symlink to V/passwd, or for a second name of it (root's own file,
// which a link by name does not show). Following the new link, the open
// for the in-place write gave root's file mode 0777 and the save's
// contents.
void RootSave::swapinplacefile(bool hardlink) {
    const std::string name = std::string(240 - 8, 'n') + "trel.key";
    userfile("zarizezoz_files/" + name, 04777);
    ASSERT_EQ(0, unlink(trelfilename));
    userlink(name, trelfilename);
    if (hardlink) {
        ASSERT_EQ(0, link("V/passwd", "zarizezoz_files/swap"));
    } else {
        userlink(run.path() + "/V/passwd", "zarizezoz_files/swap");
    }
    if (HasFatalFailure())
        return;
    const savecheck::outcome o = savewhileexchanged("zarizezoz_files/" + name, "zarizezoz_files/swap");
    if (IsSkipped())
        return;
    // The file the save looked up is gone from the path: the save may
    // fail at it.
    if (o.status != 0) {
        EXPECT_TRUE(o.err == "write error to zarizezoz_files/trel.key in writeconfig() line: line __LINE__ \n" ||
                    o.err == "write error to zarizezoz_files/trel.key in writeconfig(): line __LINE__ \n")
            << o.err;
    }
}

TEST_F(RootSave, AFileSwappedForASymlinkToRootsFileIsNotWrittenThrough) { swapinplacefile(false); }

TEST_F(RootSave, AFileSwappedForASecondNameOfRootsFileIsNotWritten) { swapinplacefile(true); }

// A full card: an ext2 image of 1 KiB blocks mounted on zarizezoz_files
// for the life of the object (through a loop device: root only). When it
// cannot be mounted, why says so.
class fullcard {
public:
    fullcard() {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            why = "no working directory";
            return;
        }
        mountpoint = std::string(cwd) + "/zarizezoz_files";
        image = std::string(cwd) + "/card.img";
        if (savecheck::shell("truncate -s 256K card.img && mkfs.ext2 -q -F -b 1024 -m 0 -N 16 card.img "
                             ">/dev/null 2>&1") != 0) {
            why = "mkfs.ext2 cannot make an image (is e2fsprogs installed?)";
            return;
        }
        if (savecheck::shell("mount -o loop card.img zarizezoz_files >/dev/null 2>&1") != 0) {
            why = "cannot mount an ext2 image through a loop device (needs root and a loop device)";
            return;
        }
        mounted = true;
    }
    ~fullcard() {
        if (mounted && savecheck::shell("umount '" + mountpoint + "'") != 0)
            ADD_FAILURE() << "cannot unmount " << mountpoint;
        unlink(image.c_str());
    }
    fullcard(const fullcard &) = delete;
    fullcard &operator=(const fullcard &) = delete;

    // Takes every inode and then every block left: empty files, then one
    // file grown until the card refuses more, then a block for each empty
    // file while one is left. False when the card still has room.
    bool fill() {
        const std::string filler = "zarizezoz_files/filler";
        writefile(filler, "");
        std::vector<std::string> empty;
        for (;;) {
            const std::string name = "zarizezoz_files/f" + std::to_string(empty.size());
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                break;
            close(fd);
            empty.push_back(name);
        }
        const std::string block(1024, 'z');
        const int fd = open(filler.c_str(), O_WRONLY | O_APPEND);
        while (fd >= 0 && write(fd, block.data(), block.size()) == ssize_t(block.size())) {
        }
        close(fd);
        for (const std::string &name : empty) {
            const int e = open(name.c_str(), O_WRONLY | O_APPEND);
            const bool took = e >= 0 && write(e, block.data(), block.size()) > 0;
            if (e >= 0)
                close(e);
            if (!took)
                break;
        }
        struct statvfs st;
        return statvfs("zarizezoz_files", &st) == 0 && st.f_bfree == 0 && st.f_ffree == 0;
    }

    std::string why;  // empty once mounted

private:
    std::string mountpoint, image;
    bool mounted = false;
};

// On a card with no block and no inode free, no hidden file can be made
// and each file is written in place. Its new contents may need more
// blocks than its old ones had: then it keeps its old contents, and the
// save fails at it. Emptied first, the menu file gave back its one block,
// its new 1,930 bytes needed two, and the player's file was left empty.
// Where the new contents are shorter, the file ends exactly with them.
struct fullcase {
    const char *name;
    std::size_t menubytes;  // the old menu file's size
    bool fits;              // the new one fits in its blocks
};

void PrintTo(const fullcase &c, std::ostream *os) { *os << c.name; }

class FullCard : public testing::TestWithParam<fullcase> {};

TEST_P(FullCard, AFileWrittenInPlaceIsNeverLeftShort) {
    const fullcase &c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a card image needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fullcard card;
    if (!card.why.empty())
        GTEST_SKIP() << card.why;
    // A whole stored file of other bindings (as long as the new one) and
    // key files of the given sizes; the flight file longer than the new.
    std::string stored(storedbytes, '\x01'), menu, flight;
    for (std::size_t i = 0; i < c.menubytes; ++i)
        menu += char('a' + i % 26);
    flight = std::string(savecheck::goldenfiles()[2].size() + 100, 'f');
    const std::vector<std::string> old = {stored, menu, flight};
    for (int i = 0; i < 3; ++i)
        writefile(stagepaths[i], old[i]);
    ASSERT_TRUE(card.fill()) << "the card still has room";
    ASSERT_GT(savecheck::goldenfiles()[1].size(), 1024u);

    loaddefaults();
    const savecheck::saveresult s = savecheck::save();
    const std::vector<std::string> now = filesnow();
    EXPECT_EQ(savecheck::goldenfiles()[0], now[0]) << "zarizezoz.bin, as long as its old contents, is not whole";
    if (c.fits) {
        EXPECT_EQ(1, s.result) << s.err;
        EXPECT_EQ("", s.err);
        EXPECT_TRUE(now[1] == savecheck::goldenfiles()[1])
            << "menu.key does not end with the new contents: " << now[1].size() << " bytes, not "
            << savecheck::goldenfiles()[1].size();
        EXPECT_TRUE(now[2] == savecheck::goldenfiles()[2])
            << "trel.key does not end with the new contents: " << now[2].size() << " bytes, not "
            << savecheck::goldenfiles()[2].size();
        return;
    }
    EXPECT_TRUE(now[1] == menu) << "the player's menu.key was lost on a full card: "
                                << (now[1].size() == menu.size()
                                        ? "its " + std::to_string(menu.size()) + " bytes are not its old ones"
                                        : "it holds " + std::to_string(now[1].size()) + " bytes, not its old " +
                                              std::to_string(menu.size()));
    EXPECT_EQ(0, s.result);
    EXPECT_TRUE(s.err == "write error to zarizezoz_files/menu.key in writeconfig(): line __LINE__ \n" ||
                s.err == "write error to zarizezoz_files/menu.key in writeconfig() line: line __LINE__ \n")
        << "not menu.key's line: " << s.err;
    EXPECT_EQ(flight, now[2]) << "trel.key comes after the failure";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FullCard,
    testing::Values(fullcase{"LongerNewContentsKeepTheOldFile", 500, false},
                    fullcase{"ShorterNewContentsEndTheFile", 3000, true}),
    [](const testing::TestParamInfo<fullcase> &p) { return std::string(p.param.name); });

// A folder anyone may write into but only an entry's owner remove from
// (sticky, 1777) that is also append-only (chattr +a): a rename over a
// file and a removal are refused, the removal with the EPERM a sticky
// folder gives too. However many saves are made there, at most one hidden
// file stays; taken for a plain sticky folder's refusal, one more stayed
// at every save.
TEST(StickyAppendOnlyFolder, AtMostOneHiddenFileHoweverManySaves) {
    if (geteuid() != 0)
        GTEST_SKIP() << "an append-only folder needs root";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    ASSERT_EQ(0, chmod("zarizezoz_files", 01777));
    savecheck::folderattribute appendonly("zarizezoz_files", "a");
    if (!appendonly.set)
        GTEST_SKIP() << "no append-only folders here";
    for (int n = 1; n <= 5; ++n) {
        const std::vector<std::string> more =
            n < 5 ? std::vector<std::string>{std::to_string(n)} : std::vector<std::string>{};
        const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save", more));
        EXPECT_EQ(0, o.status) << o.err;
        const std::size_t hidden = savecheck::tempfiles().size();
        EXPECT_LE(hidden, 1u) << "after save " << n << " the sticky append-only folder holds " << hidden
                              << " hidden files";
    }
    expectfiles(savecheck::goldenfiles(), "the last save's");
}

// A leftover of ours (a hidden-form name, a regular file of one link)
// turned, in the moment the save removes it, into a second name of
// another file or a link to it: the name is someone else's by then, and
// stays; the other file keeps its links. Checked, then removed by name,
// the link went.
struct linkcase {
    const char *name;
    bool hard;
};

void PrintTo(const linkcase &c, std::ostream *os) { *os << c.name; }

class LeftoverTurnedIntoALink : public testing::TestWithParam<linkcase> {};

TEST_P(LeftoverTurnedIntoALink, StaysAsTheLink) {
    const linkcase &c = GetParam();
    const std::string strace = savecheck::executable("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    harness::RunFolder run(harness::RunFolder::without_pictures);
    savecheck::writeoldfiles();
    const std::string leftover = "zarizezoz_files/" + leftovername;
    const std::string notes = "zarizezoz_files/notes.txt", replacement = "zarizezoz_files/replacement";
    writefile(leftover, "left by a killed save\n");
    writefile(notes, "the player's notes\n");
    ASSERT_EQ(0, c.hard ? link(notes.c_str(), replacement.c_str()) : symlink("notes.txt", replacement.c_str()));
    struct stat before;
    ASSERT_EQ(0, stat(notes.c_str(), &before));

    heldsave save(strace, run.path() + "/strace.log", removals, {std::string(removals) + ":" + held});
    const std::string call = save.waitfor(removesleftover);
    if (call.empty())
        return;
    ASSERT_EQ(0, rename(replacement.c_str(), leftover.c_str()));
    EXPECT_TRUE(save.stillin(call)) << "the leftover was changed only after the call: " << call;
    const savecheck::outcome o = save.end();
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(0, o.status) << o.err;
    expectfiles(savecheck::goldenfiles(), "the save went on");

    struct stat at, now;
    const bool there = lstat(leftover.c_str(), &at) == 0;
    ASSERT_EQ(0, stat(notes.c_str(), &now));
    if (c.hard) {
        EXPECT_TRUE(there && at.st_ino == now.st_ino)
            << "the second name " << leftovername << " of notes.txt was removed as a leftover";
    } else {
        char target[64] = {};
        EXPECT_TRUE(there && S_ISLNK(at.st_mode) && readlink(leftover.c_str(), target, sizeof target - 1) > 0 &&
                    std::string(target) == "notes.txt")
            << "the link " << leftovername << " to notes.txt was removed as a leftover";
    }
    EXPECT_EQ(before.st_nlink, now.st_nlink)
        << "notes.txt has " << now.st_nlink << " link(s), not " << before.st_nlink;
    EXPECT_EQ("the player's notes\n", readfile(notes));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LeftoverTurnedIntoALink,
    testing::Values(linkcase{"HardLink", true}, linkcase{"Symlink", false}),
    [](const testing::TestParamInfo<linkcase> &p) { return std::string(p.param.name); });

// User nobody saves into nobody's folder of mode 0333, which nobody may
// write into but not list, so nobody's save cannot lock it and clears no
// leftover there. Held in its first fsync, its hidden file is written and
// not yet renamed; meanwhile root saves into the same folder, which root
// can lock and list. Root's save must not take nobody's hidden file for a
// leftover: removed, nobody's save failed at its rename.
TEST(ASaveThatCannotLock, KeepsItsHiddenFileWhileRootSaves) {
    const std::string strace = savecheck::executable("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    std::vector<std::string> nobodys;
    {
        harness::RunFolder alone(harness::RunFolder::without_pictures);
        const savecheck::outcome o = savecheck::run(savecheck::drivercommand("save", {"3"}));
        ASSERT_EQ(0, o.status) << o.err;
        nobodys = filesnow();
    }
    harness::RunFolder run(harness::RunFolder::without_pictures);
    std::vector<std::string> unused;
    const std::string why = savecheck::asnobody(run, unused);
    if (!why.empty())
        GTEST_SKIP() << why;
    const passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody);
    savecheck::writeoldfiles();
    for (const char *p : stagepaths)
        ASSERT_EQ(0, chown(p, nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, chown("zarizezoz_files", nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, chmod("zarizezoz_files", 0333));
    // strace starts nobody's save itself, from a copy of the driver in the
    // run folder (open to nobody now): the build may lie in a folder nobody
    // may not enter, such as a clone in one made by mktemp -d.
    const std::string program = run.path() + "/save_driver";
    writefile(program, readfile(savecheck::driver()));
    ASSERT_EQ(0, chmod(program.c_str(), 0755));

    heldsave byuser(strace, run.path() + "/strace.log", "fsync", {"fsync:delay_enter=3000000:when=1"},
                    {"save", "3"}, {"-u", "nobody"}, program);
    const std::string call = byuser.waitfor([](const std::string &pending) {
        return pending.compare(0, 6, "fsync(") == 0;
    });
    if (call.empty())
        return;
    ASSERT_EQ(1u, savecheck::tempfiles("zarizezoz_files").size()) << "no hidden file of nobody's save";
    const savecheck::outcome byroot = savecheck::run(savecheck::drivercommand("save"));
    EXPECT_EQ(0, byroot.status) << byroot.err;
    EXPECT_TRUE(byuser.stillin(call)) << "root's save ended only after nobody's fsync";
    const savecheck::outcome o = byuser.end();
    ASSERT_FALSE(o.timedout);
    EXPECT_EQ(0, o.status) << "nobody's save failed while root saved into its folder: " << o.err;
    expectfiles(nobodys, "nobody's save ended last");
}

}  // namespace
