// What can stand at each of the three paths a save writes, as a save run in
// a process of its own finds it: its result, its line on stderr and every
// file of the run folder afterwards, byte for byte.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bindings.h"
#include "folder.h"
#include "savecheck.h"

namespace {

using harness::writefile;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};
const char *const stagenames[3] = {"StoredFile", "MenuFile", "FlightFile"};
constexpr const char *setpriv = "/usr/bin/setpriv";

std::string baseof(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

// File systems a case mounted, taken away again at the end of the test.
std::vector<std::string> mounted;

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
    return "./zarizezoz_files/real/" + baseof(path);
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

std::string noaccess(const std::string &path) {
    EXPECT_EQ(0, chmod(path.c_str(), 0000));
    return "";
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

struct standing {
    const char *name;
    standin make;
    enum { anyone, unprivileged, rootonly } who;  // who runs the save
};

const standing standings[] = {
    {"SymlinkToAFile", linktofile, standing::anyone},
    {"SymlinkChain", linkchain, standing::anyone},
    {"DanglingSymlink", danglinglink, standing::anyone},
    {"Folder", folder, standing::anyone},
    {"Fifo", fifo, standing::anyone},
    {"ReadOnlyFile", readonly, standing::unprivileged},
    {"FileWithoutAnyAccess", noaccess, standing::unprivileged},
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
    // Old files anyone may write, in a folder anyone may write into.
    for (const char *p : stagepaths) {
        writefile(p, std::string("old ") + p + "\n");
        ASSERT_EQ(0, chmod(p, 0666));
    }
    const std::string target = s.make(stagepaths[stage]);
    if (HasFailure())
        return;

    std::vector<std::string> command = savecheck::drivercommand("save");
    if (s.who == standing::unprivileged && root) {
        ASSERT_EQ(0, chmod(run.path().c_str(), 0755));
        ASSERT_EQ(0, chmod("zarizezoz_files", 0777));
        const std::vector<std::string> asnobody = {setpriv, "--reuid=nobody", "--regid=nogroup",
                                                   "--clear-groups"};
        command.insert(command.begin(), asnobody.begin(), asnobody.end());
        // The driver must start as nobody (under an emulator, with a target
        // system nobody can read) and nobody must write the run folder.
        std::vector<std::string> reach = asnobody, start = asnobody;
        reach.insert(reach.end(), {"/bin/sh", "-c", "test -w zarizezoz_files"});
        const std::vector<std::string> started = savecheck::drivercommand("none");
        start.insert(start.end(), started.begin(), started.end());
        for (const auto &probe : {reach, start}) {
            const savecheck::outcome o = savecheck::run(probe);
            if (o.status != 0)
                GTEST_SKIP() << "user nobody cannot reach the run folder or start the driver: "
                             << o.err;
        }
    }

    auto expected = savecheck::snapshot();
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
    EXPECT_EQ(expected, savecheck::snapshot());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
    if (replacing) {
        struct stat after;
        ASSERT_EQ(0, stat(target.c_str(), &after));
        EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WhatStandsAtThePath,
    testing::Combine(testing::ValuesIn(standings), testing::Values(0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<standing, int>> &p) {
        return std::string(std::get<0>(p.param).name) + "_" + stagenames[std::get<1>(p.param)];
    });

}  // namespace
