// Saving onto the console's memory card: a real FAT file system, an image
// made with mkfs.vfat and mounted with fusefat on the run folder's
// zarizezoz_files. FAT keeps no Unix modes or owners and refuses chmod.
// Only one process ever writes to the card at a time, and no name is
// written in two spellings of case: the FAT driver of the tests corrupts
// its own image when either happens (two saves at once are tested on a
// plain file system).
//
// The driver runs single-threaded (-s). Its threads share one descriptor
// of the image and place each read and write with lseek first, so two
// requests handled at once can write one's bytes where the other's go.
// One process makes such pairs too: the kernel hands a closed file's
// release to the driver after close() has returned, and the save's next
// call (removing the temporary file a full card refused) arrives while
// that release still writes the allocation table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "folder.h"
#include "samefile.h"
#include "savecheck.h"

namespace {

using harness::readfile;
using harness::writefile;

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};

std::string shellword(const std::string &s) { return "'" + s + "'"; }

// A FAT image of the given size mounted on zarizezoz_files of the current
// folder for the life of the object. When it cannot be mounted, why says so.
class fatcard {
public:
    // rootentries: how many entries the card's top folder (zarizezoz_files)
    // has room for; 0 for mkfs.vfat's own choice.
    explicit fatcard(int kib, int rootentries = 0) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            why = "no working directory";
            return;
        }
        mountpoint = std::string(cwd) + "/zarizezoz_files";
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why = "no usable /dev/fuse";
            return;
        }
        const char *tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zz-fat-XXXXXX";
        if (!mkdtemp(&dir[0])) {
            why = "cannot make a folder for the image";
            return;
        }
        imagedir = dir;
        const std::string image = imagedir + "/card.img";
        const std::string entries = rootentries > 0 ? " -r " + std::to_string(rootentries) : "";
        if (savecheck::shell("mkfs.vfat" + entries + " -C " + shellword(image) + " " +
                             std::to_string(kib) + " >/dev/null 2>&1") != 0) {
            why = "mkfs.vfat cannot make an image (is dosfstools installed?)";
            return;
        }
        if (savecheck::shell("fusefat -s -o rw+ " + shellword(image) + " " + shellword(mountpoint) +
                             " >/dev/null 2>&1") != 0) {
            why = "fusefat cannot mount the image (is fusefat installed, may we use FUSE?)";
            return;
        }
        struct stat inside, outside;
        if (stat(mountpoint.c_str(), &inside) != 0 || stat(cwd, &outside) != 0 ||
            inside.st_dev == outside.st_dev) {
            why = "fusefat reported success but nothing is mounted";
            return;
        }
        mounted = true;
    }
    ~fatcard() {
        // The FUSE daemon may still be busy for a moment; never leave the
        // card mounted (a lazy unmount as the last resort).
        const std::string at = shellword(mountpoint);
        if (mounted && savecheck::shell("for i in $(seq 50); do fusermount -u " + at +
                                        " 2>/dev/null || fusermount3 -u " + at +
                                        " 2>/dev/null || umount " + at +
                                        " 2>/dev/null && exit 0; sleep 0.1; done; umount -l " + at +
                                        "; exit 1") != 0)
            ADD_FAILURE() << "could unmount " << mountpoint << " only lazily";
        if (!imagedir.empty())
            savecheck::shell("rm -rf " + shellword(imagedir));
    }
    fatcard(const fatcard &) = delete;
    fatcard &operator=(const fatcard &) = delete;

    std::string why;  // empty once mounted

private:
    std::string mountpoint, imagedir;
    bool mounted = false;
};

using savecheck::save;
using savecheck::saveresult;

// Bindings that differ from the defaults in every record.
void changebindings() {
    for (int r = 0; r < 3; ++r) {
        controls[r].primary = 7 + r;
        controls[r].cancel = 3;
    }
}

// The three files a save of the current bindings gives off the card.
std::vector<std::string> savedoffthecard() {
    harness::RunFolder plain(harness::RunFolder::without_pictures);
    std::vector<std::string> files;
    if (writeconfig() == 1)
        for (const char *p : stagepaths)
            files.push_back(readfile(p));
    return files;
}

using savecheck::filesnow;

TEST(FatCard, FirstSaveThenAReplacingSaveAndBothReadBack) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fatcard card(2048);
    if (!card.why.empty())
        GTEST_SKIP() << card.why;

    loaddefaults();
    saveresult s = save();
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);
    EXPECT_SAVED(savecheck::goldenfiles(), filesnow());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());

    changebindings();
    const std::vector<std::string> changed = savedoffthecard();
    ASSERT_EQ(3u, changed.size());
    ASSERT_NE(savecheck::goldenfiles(), changed);
    s = save();
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);
    EXPECT_SAVED(changed, filesnow());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());

    loaddefaults();
    EXPECT_EQ(1, readconfig());
    EXPECT_EQ(7, controls[0].primary);
    EXPECT_EQ(9, controls[2].primary);
}

TEST(FatCard, AFullCardKeepsTheOldFiles) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fatcard card(512);
    if (!card.why.empty())
        GTEST_SKIP() << card.why;

    savecheck::writeoldfiles();
    // Fill the card; dd stops at the first refused write.
    savecheck::shell("dd if=/dev/zero of=zarizezoz_files/filler bs=4k >/dev/null 2>&1");
    const auto before = savecheck::snapshot();
    ASSERT_GT(before.at("./zarizezoz_files/filler").size(), 100u * 1024);

    loaddefaults();
    const saveresult s = save();
    EXPECT_EQ(0, s.result);
    EXPECT_EQ("write error to zarizezoz_files/zarizezoz.bin in writeconfig(): line __LINE__ \n",
              s.err);
    EXPECT_SAME_FILES(before, savecheck::snapshot(), harness::asbefore());
    EXPECT_EQ(std::vector<std::string>{}, savecheck::tempfiles());
}

// What a killed save left on the card goes with the next save; the names
// that only look like it, other programs' temporary files and the
// player's backups stay through any number of saves.
TEST(FatCard, LookalikesStayThroughSavesAndALeftoverGoes) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fatcard card(2048);
    if (!card.why.empty())
        GTEST_SKIP() << card.why;

    for (const char *p : stagepaths) {
        const std::string name = std::string(p).substr(std::string(p).rfind('/') + 1);
        savecheck::plantlookalikes("zarizezoz_files/", name, false);
        writefile("zarizezoz_files/" + savecheck::tempname(name), "left by a killed save\n");
    }
    auto expected = savecheck::snapshot();
    for (int i = 0; i < 3; ++i) {
        const std::string path = std::string("./") + stagepaths[i];
        expected.erase("./zarizezoz_files/" + savecheck::tempname(path.substr(path.rfind('/') + 1)));
        expected[path] = savecheck::goldenfiles()[i];
    }
    loaddefaults();
    for (int round = 0; round < 3; ++round) {
        const saveresult s = save();
        EXPECT_EQ(1, s.result) << s.err;
        EXPECT_SAME_FILES(expected, savecheck::snapshot(), harness::goldenadvice())
            << "after save " << round + 1;
    }
}

// The lock a save takes on its folder works on the card: a save waits,
// touching nothing, while another process holds it.
TEST(FatCard, ASaveWaitsWhileTheFolderIsLocked) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fatcard card(2048);
    if (!card.why.empty())
        GTEST_SKIP() << card.why;

    savecheck::writeoldfiles();
    const auto before = savecheck::snapshot();
    savecheck::folderlock held("zarizezoz_files");
    ASSERT_TRUE(held.held);
    savecheck::child saving = savecheck::start(savecheck::drivercommand("save"));
    savecheck::expectwaiting(saving, before);
    held.release();
    const savecheck::outcome o = savecheck::finish(saving);
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_SAVED(savecheck::goldenfiles(), filesnow());
}

// A card whose top folder has no entry left for the temporary file's long
// name still takes the save: each file is written in place.
TEST(FatCard, AFullFolderHasTheFilesWrittenInPlace) {
    harness::RunFolder run(harness::RunFolder::without_pictures);
    fatcard card(2048, 16);
    if (!card.why.empty())
        GTEST_SKIP() << card.why;

    savecheck::writeoldfiles();
    // Short names fill what is left, until the folder refuses another.
    int fillers = 0;
    for (;; ++fillers) {
        const std::string filler = "zarizezoz_files/f" + std::to_string(fillers);
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            break;
        close(fd);
    }
    ASSERT_GT(fillers, 0);
    auto expected = savecheck::snapshot();
    for (int i = 0; i < 3; ++i)
        expected[std::string("./") + stagepaths[i]] = savecheck::goldenfiles()[i];

    loaddefaults();
    const saveresult s = save();
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);
    EXPECT_SAME_FILES(expected, savecheck::snapshot(), harness::goldenadvice());
    EXPECT_EQ(1, readconfig());
}

}  // namespace
