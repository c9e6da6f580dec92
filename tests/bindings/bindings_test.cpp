// The bindings module against the golden files under golden/. They are made
// by scripts/regenerate.sh from the program's own field table and key-file
// code, and were checked line by line against the default table and the
// key-file layouts when first made; the test "regenerated" fails, naming
// the file, whenever the program would now make other bytes, so a change of
// the defaults, the layout or a key-file line never passes unseen.
#include "bindings/bindings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "folder.h"
#include "samefile.h"
#include "savecheck.h"

namespace {

using harness::readfile;
using harness::writefile;

std::string golden(const std::string &name) { return harness::golden(name).bytes; }

// The stored file's layout: the field at each offset of a record, offsets
// 0, 4, 8, ... in the order of the program's field table (which
// golden/layout.txt pins).
std::vector<int32_t control_def::*> fieldsinorder() {
    std::vector<int32_t control_def::*> fields;
    for (std::size_t f = 0; f < recordfields; ++f)
        fields.push_back(fieldtable[f].field);
    return fields;
}
const std::vector<int32_t control_def::*> layout = fieldsinorder();
const std::size_t allvalues = 3 * recordfields;

// All values of three records, record 0 first, in stored order.
std::vector<int32_t> valuesof(const control_def records[3]) {
    std::vector<int32_t> v;
    for (int r = 0; r < 3; ++r)
        for (auto field : layout)
            v.push_back(records[r].*field);
    return v;
}

void setvalues(control_def records[3], const std::vector<int32_t> &v) {
    std::size_t i = 0;
    for (int r = 0; r < 3; ++r)
        for (auto field : layout)
            records[r].*field = v.at(i++);
}

std::string littleendian(const std::vector<int32_t> &v) {
    std::string bytes;
    for (int32_t x : v) {
        const uint32_t u = static_cast<uint32_t>(x);
        for (int b = 0; b < 4; ++b)
            bytes += static_cast<char>((u >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Values for every field of three records that differ in every byte
// position, with both extremes.
std::vector<int32_t> distinctvalues() {
    std::vector<int32_t> v;
    for (uint32_t i = 1; i <= allvalues; ++i)
        v.push_back(static_cast<int32_t>(i * 0x9E3779B9u));
    v.front() = INT32_MIN;
    v.back() = INT32_MAX;
    return v;
}

using savecheck::save;
using savecheck::saveresult;

// Every entry below dir: files with their bytes, folders as "<folder>". A
// folder that cannot be opened shows as such; a folder that cannot be read to
// its end fails the test, so that it never passes for an empty one.
void snapshot(const std::string &dir, std::map<std::string, std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) {
        out[dir + "/"] = std::string("<cannot open: ") + std::strerror(errno) + ">";
        return;
    }
    for (;;) {
        errno = 0;
        const dirent *e = readdir(d);
        if (!e) {
            if (errno != 0)
                ADD_FAILURE() << "readdir " << dir << ": " << std::strerror(errno);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out[path] = "<folder>";
            snapshot(path, out);
        } else {
            out[path] = readfile(path);
        }
    }
    closedir(d);
}
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> out;
    snapshot(".", out);
    return out;
}

// ---- defaults and a save of them ----

TEST(Defaults, LoadSetsBothTablesAlikeAndAgain) {
    std::vector<int32_t> scribble(allvalues, 77);
    setvalues(controls, scribble);
    setvalues(defaultcontrols, scribble);
    loaddefaults();
    const std::vector<int32_t> once = valuesof(defaultcontrols);
    EXPECT_EQ(once, valuesof(controls));
    EXPECT_SAME_FILE("the built-in bindings as a stored file",
                     harness::golden("default_zarizezoz.bin"), littleendian(once));
    loaddefaults();
    EXPECT_EQ(once, valuesof(defaultcontrols));
    EXPECT_EQ(once, valuesof(controls));
}

TEST(Save, DefaultsGiveTheHandWrittenFiles) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    loaddefaults();
    const saveresult s = save();
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);

    // Byte for byte (LF only, nothing after the last line).
    EXPECT_SAME_FILE(binfilename, harness::golden("default_zarizezoz.bin"), readfile(binfilename));
    EXPECT_SAME_FILE(menufilename, harness::golden("default_menu.key"), readfile(menufilename));
    EXPECT_SAME_FILE(trelfilename, harness::golden("default_trel.key"), readfile(trelfilename));
}

// A save replaces whatever stood there, longer or not, and leaves no
// temporary file beside it. A replaced file keeps its permission bits, even
// those the umask would take away; a new one gets what a plain fopen gives.
TEST(Save, ReplacesOldFilesWholeKeepingTheirModes) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    const std::string junk(5000, 'x');
    const mode_t oldmodes[3] = {0600, 0666, 0604};
    const char *const paths[3] = {binfilename, menufilename, trelfilename};
    for (int i = 0; i < 3; ++i) {
        writefile(paths[i], junk);
        ASSERT_EQ(0, chmod(paths[i], oldmodes[i]));
    }
    loaddefaults();
    const mode_t previous = umask(027);
    const saveresult s = save();
    umask(previous);
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);

    std::map<std::string, std::string> expected = {
        {"./zarizezoz_files", "<folder>"},
        {std::string("./") + binfilename, golden("default_zarizezoz.bin")},
        {std::string("./") + menufilename, golden("default_menu.key")},
        {std::string("./") + trelfilename, golden("default_trel.key")},
    };
    EXPECT_SAME_FILES(expected, snapshot(), harness::goldenadvice());
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, stat(paths[i], &st)) << paths[i];
        EXPECT_EQ(oldmodes[i], st.st_mode & 07777) << paths[i];
    }
}

TEST(Save, NewFilesGetTheModeOfAPlainOpen) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    loaddefaults();
    for (const mode_t mask : {027, 002, 077}) {
        for (const char *path : {binfilename, menufilename, trelfilename})
            harness::removeall(path);
        const mode_t previous = umask(mask);
        const saveresult s = save();
        umask(previous);
        ASSERT_EQ(1, s.result) << s.err;
        for (const char *path : {binfilename, menufilename, trelfilename}) {
            struct stat st;
            ASSERT_EQ(0, stat(path, &st)) << path;
            EXPECT_EQ(0666u & ~mask, st.st_mode & 07777) << path << " umask " << mask;
        }
    }
}

// ---- the stored file ----

TEST(StoredFile, EveryFieldAtItsOffsetInLittleEndian) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    loaddefaults();
    setvalues(controls, distinctvalues());
    ASSERT_EQ(1, save().result);
    EXPECT_SAME_FILE(binfilename,
                     harness::madebythetest(littleendian(distinctvalues()),
                                            "the test's values, each field in little-endian",
                                            filediff::stored),
                     readfile(binfilename));
}

struct readcase {
    const char *name;
    int size;  // bytes of the stored file; -1: no file
    int result;
    enum { untouched, defaults, fromfile } expect;
};

void PrintTo(const readcase &c, std::ostream *os) { *os << c.name; }

class ReadConfig : public testing::TestWithParam<readcase> {};

TEST_P(ReadConfig, ResultAndRecords) {
    const readcase &c = GetParam();
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    const std::vector<int32_t> file = distinctvalues();
    if (c.size >= 0) {
        // Whole valid records as far as the file goes, then 12 stray bytes.
        const std::string bytes = littleendian(file) + std::string(12, '\xEE');
        writefile(binfilename, bytes.substr(0, c.size));
    }
    loaddefaults();
    const std::vector<int32_t> defaults = valuesof(defaultcontrols);
    std::vector<int32_t> before(allvalues);
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<int32_t>(1000 + i);
    setvalues(controls, before);

    EXPECT_EQ(c.result, readconfig());
    const std::vector<int32_t> &want =
        c.expect == readcase::untouched ? before : c.expect == readcase::defaults ? defaults : file;
    EXPECT_EQ(want, valuesof(controls));
    EXPECT_EQ(defaults, valuesof(defaultcontrols));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadConfig,
    testing::Values(readcase{"NoFile", -1, 0, readcase::untouched},
                    readcase{"Empty", 0, 0, readcase::defaults},
                    readcase{"OneRecordAndABit", int(recordbytes) + 4, 0, readcase::defaults},
                    readcase{"OneByteShort", int(storedbytes) - 1, 0, readcase::defaults},
                    readcase{"Exact", int(storedbytes), 1, readcase::fromfile},
                    readcase{"TwelveBytesMore", int(storedbytes) + 12, 1, readcase::fromfile}),
    [](const testing::TestParamInfo<readcase> &p) { return std::string(p.param.name); });

// Only a regular file is read: a link to a device that never ends, a fifo
// holding more than three records, a folder, count as no stored file, and
// the bindings stay as they were.
struct notafile {
    const char *name;
    void (*make)();
};

void PrintTo(const notafile &c, std::ostream *os) { *os << c.name; }

class ReadConfigNotAFile : public testing::TestWithParam<notafile> {};

TEST_P(ReadConfigNotAFile, CountsAsNoFile) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    loaddefaults();
    GetParam().make();
    // A fifo with a writer and bytes waiting: the writer's end stays open
    // for the read (nonblocking, so no open can wait).
    int writer = -1;
    struct stat st;
    if (lstat(binfilename, &st) == 0 && S_ISFIFO(st.st_mode)) {
        writer = open(binfilename, O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const std::string bytes = littleendian(distinctvalues()) + "more";
        ASSERT_EQ(ssize_t(bytes.size()), write(writer, bytes.data(), bytes.size()));
    }
    std::vector<int32_t> before(allvalues);
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<int32_t>(2000 + i);
    setvalues(controls, before);
    EXPECT_EQ(0, readconfig());
    EXPECT_EQ(before, valuesof(controls));
    if (writer >= 0)
        close(writer);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadConfigNotAFile,
    testing::Values(notafile{"SymlinkToDevZero", [] { ASSERT_EQ(0, symlink("/dev/zero", binfilename)); }},
                    notafile{"SymlinkToDevUrandom",
                             [] { ASSERT_EQ(0, symlink("/dev/urandom", binfilename)); }},
                    notafile{"FifoHoldingData", [] { ASSERT_EQ(0, mkfifo(binfilename, 0666)); }},
                    notafile{"Folder", [] { ASSERT_EQ(0, mkdir(binfilename, 0777)); }}),
    [](const testing::TestParamInfo<notafile> &p) { return std::string(p.param.name); });

// ---- the key files, one record at a time ----

// Where each record's part of the two key files begins; a part runs to the
// next one or to the end of the file.
const char *const menustarts[3] = {"# GP2X built-in controls.\n", "# USB Joystick 1 controls.\n",
                                   "# USB Joystick 2 controls.\n"};
const char *const trelstarts[3] = {"keys.4.name = GP2X\n", "keys.5.name = USB Joy1\n",
                                   "keys.6.name = USB Joy2\n"};

// The built-in lines that follow the directions of a USB joystick's part,
// as the golden file has them: the part less its first line and its four
// directions.
std::string afterdirections(const std::string &file, const char *const starts[3], int r) {
    std::string::size_type from = file.find(starts[r]);
    const std::string::size_type to = r < 2 ? file.find(starts[r + 1]) : file.size();
    for (int line = 0; line < 5 && from < to; line++)
        from = file.find('\n', from) + 1;
    return from < to && to != std::string::npos ? file.substr(from, to - from) : "";
}

// A golden key file with record r's part as a case writes it out, and
// after it, where the case says so, the built-in lines that follow the
// directions.
harness::expectedfile withpart(const char *name, const char *const starts[3], int r,
                               const std::string &part, bool builtinafter,
                               const std::string &where) {
    harness::expectedfile e = harness::golden(name);
    const std::string::size_type from = e.bytes.find(starts[r]);
    const std::string::size_type to = r < 2 ? e.bytes.find(starts[r + 1]) : e.bytes.size();
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << e.source << " lacks " << starts[r];
        return e;
    }
    const std::string after = builtinafter ? afterdirections(e.bytes, starts, r) : "";
    e = harness::withhandpart(e, from, to, part, where);
    e.bytes.insert(from + part.size(), after);
    return e;
}struct recordcase {
    const char *name;
    int record;
    void (*change)(control_def &);  // applied to the default record
    std::string menupart;
    std::string trelpart;
    // The parts go on with the built-in lines after the directions, as the
    // golden files have them (USB joysticks only).
    bool builtinafter;
};

const recordcase recordcases[] = {
    {"AxisZeroAndTheExtremes", 1,
     [](control_def &r) {
         r.up_axis = -1;
         r.down_axis = 1;
         r.left_axis = INT32_MIN;
         r.right_axis = INT32_MAX;
     },
     "# USB Joystick 1 controls.\n"
     "menu.up.3 = joystick 1 axis 0 negative\n"
     "menu.down.3 = joystick 1 axis 0 positive\n"
     "menu.left.3 = joystick 1 axis 2147483647 negative\n"
     "menu.right.3 = joystick 1 axis 2147483646 positive\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.up.1 = joystick 1 axis 0 negative\n"
     "keys.5.down.1 = joystick 1 axis 0 positive\n"
     "keys.5.left.1 = joystick 1 axis 2147483647 negative\n"
     "keys.5.right.2 = joystick 1 axis 2147483646 positive\n",
     true},
    // Only up decides the mode; a later axis field of 0 is printed as it is,
    // and the hat and button fields are not looked at.
    {"AxisModeTakesTheOtherAxesAsTheyAre", 2,
     [](control_def &r) {
         r.up_axis = 3;
         r.down_axis = 0;
         r.left_axis = -2;
         r.right_axis = INT32_MIN;
         r.hat = 0;
         r.up_hat = 1;
         r.up = 7;
     },
     "# USB Joystick 2 controls.\n"
     "menu.up.4 = joystick 2 axis 2 positive\n"
     "menu.down.4 = joystick 2 axis -1 positive\n"
     "menu.left.4 = joystick 2 axis 1 negative\n"
     "menu.right.4 = joystick 2 axis 2147483647 negative\n",
     "keys.6.name = USB Joy2\n"
     "keys.6.up.1 = joystick 2 axis 2 positive\n"
     "keys.6.down.1 = joystick 2 axis -1 positive\n"
     "keys.6.left.1 = joystick 2 axis 1 negative\n"
     "keys.6.right.1 = joystick 2 axis 2147483647 negative\n",
     true},
    {"HatModeFourPositions", 1,
     [](control_def &r) {
         r.up_axis = 0;  // the other axis fields keep their defaults, unused
         r.hat = 0;
         r.up_hat = 1;
         r.down_hat = 4;
         r.left_hat = 8;
         r.right_hat = 2;
         r.up = 7;
     },
     "# USB Joystick 1 controls.\n"
     "menu.up.3 = joystick 1 hat 0 up\n"
     "menu.down.3 = joystick 1 hat 0 down\n"
     "menu.left.3 = joystick 1 hat 0 left\n"
     "menu.right.3 = joystick 1 hat 0 right\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.up.1 = joystick 1 hat 0 up\n"
     "keys.5.down.1 = joystick 1 hat 0 down\n"
     "keys.5.left.1 = joystick 1 hat 0 left\n"
     "keys.5.right.2 = joystick 1 hat 0 right\n",
     true},
    // The word comes from the stored position, whichever direction holds it.
    {"HatModeDiagonalAndCentreLeftOut", 2,
     [](control_def &r) {
         r.up_axis = 0;
         r.hat = 1;
         r.up_hat = 2;
         r.down_hat = 3;
         r.left_hat = 1;
         r.right_hat = 0;
     },
     "# USB Joystick 2 controls.\n"
     "menu.up.4 = joystick 2 hat 1 right\n"
     "menu.left.4 = joystick 2 hat 1 up\n",
     "keys.6.name = USB Joy2\n"
     "keys.6.up.1 = joystick 2 hat 1 right\n"
     "keys.6.left.1 = joystick 2 hat 1 up\n",
     true},
    {"HatModeNoDirectionMatches", 1,
     [](control_def &r) {
         r.up_axis = 0;
         r.hat = INT32_MAX;
         r.up_hat = 12;
         r.down_hat = -1;
         r.left_hat = INT32_MIN;
         r.right_hat = 8;
     },
     "# USB Joystick 1 controls.\n"
     "menu.right.3 = joystick 1 hat 2147483647 left\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.right.2 = joystick 1 hat 2147483647 left\n",
     true},
    {"ButtonModeWritesUnboundToo", 1,
     [](control_def &r) {
         r.up_axis = 0;
         r.hat = -1;
         r.up_hat = 1;  // no hat, so not looked at
         r.up = 3;
         r.down = -1;
         r.left = 0;
         r.right = INT32_MAX;
     },
     "# USB Joystick 1 controls.\n"
     "menu.up.3 = joystick 1 button 3\n"
     "menu.down.3 = joystick 1 button -1\n"
     "menu.left.3 = joystick 1 button 0\n"
     "menu.right.3 = joystick 1 button 2147483647\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.up.1 = joystick 1 button 3\n"
     "keys.5.down.1 = joystick 1 button -1\n"
     "keys.5.left.1 = joystick 1 button 0\n"
     "keys.5.right.2 = joystick 1 button 2147483647\n",
     true},
    {"ButtonModeForAnyNegativeHat", 2,
     [](control_def &r) {
         r.up_axis = 0;
         r.hat = INT32_MIN;
         r.up_hat = 1;
         r.up = 1;
         r.down = 2;
         r.left = 3;
         r.right = 4;
     },
     "# USB Joystick 2 controls.\n"
     "menu.up.4 = joystick 2 button 1\n"
     "menu.down.4 = joystick 2 button 2\n"
     "menu.left.4 = joystick 2 button 3\n"
     "menu.right.4 = joystick 2 button 4\n",
     "keys.6.name = USB Joy2\n"
     "keys.6.up.1 = joystick 2 button 1\n"
     "keys.6.down.1 = joystick 2 button 2\n"
     "keys.6.left.1 = joystick 2 button 3\n"
     "keys.6.right.1 = joystick 2 button 4\n",
     true},
    {"OptionalLinesLeftOutWhenUnbound", 1,
     [](control_def &r) {
         r.zoomin = r.zoomout = r.search = r.delete_ = r.escape = r.alt_thrust = -1;
         r.exit = INT32_MIN;
         r.primary = -1;  // written all the same
     },
     "# USB Joystick 1 controls.\n"
     "menu.up.3 = joystick 1 axis 5 negative\n"
     "menu.down.3 = joystick 1 axis 5 positive\n"
     "menu.left.3 = joystick 1 axis 4 negative\n"
     "menu.right.3 = joystick 1 axis 4 positive\n"
     "menu.select.3 = joystick 1 button -1\n"
     "menu.cancel.3 = joystick 1 button 9\n"
     "\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.up.1 = joystick 1 axis 5 negative\n"
     "keys.5.down.1 = joystick 1 axis 5 positive\n"
     "keys.5.left.1 = joystick 1 axis 4 negative\n"
     "keys.5.right.2 = joystick 1 axis 4 positive\n"
     "keys.5.weapon.1 = joystick 1 button -1\n"
     "keys.5.special.1 = joystick 1 button 3\n"
     "\n",
     false},
    {"OptionalLinesWrittenForButtonZero", 1,
     [](control_def &r) {
         r.zoomin = r.zoomout = r.search = r.delete_ = r.escape = r.alt_thrust = r.exit = 0;
     },
     "# USB Joystick 1 controls.\n"
     "menu.up.3 = joystick 1 axis 5 negative\n"
     "menu.down.3 = joystick 1 axis 5 positive\n"
     "menu.left.3 = joystick 1 axis 4 negative\n"
     "menu.right.3 = joystick 1 axis 4 positive\n"
     "menu.zoomin.3 = joystick 1 button 0\n"
     "menu.zoomout.3 = joystick 1 button 0\n"
     "menu.search.3 = joystick 1 button 0\n"
     "menu.select.3 = joystick 1 button 0\n"
     "menu.cancel.3 = joystick 1 button 9\n"
     "menu.delete.3 = joystick 1 button 0\n"
     "menu.exit.3 = Joystick 1 button 0\n"
     "\n",
     "keys.5.name = USB Joy1\n"
     "keys.5.up.1 = joystick 1 axis 5 negative\n"
     "keys.5.down.1 = joystick 1 axis 5 positive\n"
     "keys.5.left.1 = joystick 1 axis 4 negative\n"
     "keys.5.right.2 = joystick 1 axis 4 positive\n"
     "keys.5.up.2 = joystick 1 button 0\n"
     "keys.5.weapon.1 = joystick 1 button 0\n"
     "keys.5.special.1 = joystick 1 button 3\n"
     "keys.5.escape.1 = joystick 1 button 0\n"
     "\n",
     false},
    // Joystick 2 has no zoom, search, exit or escape lines, bound or not.
    {"SecondJoystickOptionalLines", 2,
     [](control_def &r) {
         r.delete_ = r.alt_thrust = -1;
         r.zoomin = r.zoomout = r.search = r.exit = r.escape = 6;
     },
     "# USB Joystick 2 controls.\n"
     "menu.up.4 = joystick 2 axis 5 negative\n"
     "menu.down.4 = joystick 2 axis 5 positive\n"
     "menu.left.4 = joystick 2 axis 4 negative\n"
     "menu.right.4 = joystick 2 axis 4 positive\n"
     "menu.select.4 = joystick 2 button 0\n"
     "menu.cancel.4 = joystick 2 button 9\n",
     "keys.6.name = USB Joy2\n"
     "keys.6.up.1 = joystick 2 axis 5 negative\n"
     "keys.6.down.1 = joystick 2 axis 5 positive\n"
     "keys.6.left.1 = joystick 2 axis 4 negative\n"
     "keys.6.right.1 = joystick 2 axis 4 positive\n"
     "keys.6.weapon.1 = joystick 2 button 0\n"
     "keys.6.special.1 = joystick 2 button 3\n",
     false},
    // The console's part lists its buttons whatever they hold; only the
    // alternate thrust line is optional. Its axis and hat fields are unused.
    {"ConsoleWritesEveryButtonUnboundOrNot", 0,
     [](control_def &r) {
         for (auto field : layout)
             r.*field = -1;
         r.up_axis = 3;
         r.hat = 0;
         r.up_hat = 1;
     },
     "# GP2X built-in controls.\n"
     "menu.up.2 = joystick 0 button -1\n"
     "menu.down.2 = joystick 0 button -1\n"
     "menu.left.2 = joystick 0 button -1\n"
     "menu.right.2 = joystick 0 button -1\n"
     "menu.zoomin.2 = joystick 0 button -1\n"
     "menu.zoomout.2 = joystick 0 button -1\n"
     "menu.search.2 = joystick 0 button -1\n"
     "menu.exit.2 = joystick 0 button -1\n"
     "menu.select.2 = joystick 0 button -1\n"
     "menu.cancel.2 = joystick 0 button -1\n"
     "menu.delete.2 = joystick 0 button -1\n"
     "\n",
     "keys.4.name = GP2X\n"
     "keys.4.up.1 = joystick 0 button -1\n"
     "keys.4.down.1 = joystick 0 button -1\n"
     "keys.4.left.1 = joystick 0 button -1\n"
     "keys.4.right.1 = joystick 0 button -1\n"
     "keys.4.weapon.1 = joystick 0 button -1\n"
     "keys.4.special.1 = joystick 0 button -1\n"
     "keys.4.escape.1 = joystick 0 button -1\n"
     "\n",
     false},
    {"ConsoleAlternateThrustOnButtonZero", 0,
     [](control_def &r) {
         r.alt_thrust = 0;
         r.escape = INT32_MIN;
     },
     "# GP2X built-in controls.\n"
     "menu.up.2 = joystick 0 button 0\n"
     "menu.down.2 = joystick 0 button 4\n"
     "menu.left.2 = joystick 0 button 2\n"
     "menu.right.2 = joystick 0 button 6\n"
     "menu.zoomin.2 = joystick 0 button 10\n"
     "menu.zoomout.2 = joystick 0 button 11\n"
     "menu.search.2 = joystick 0 button 13\n"
     "menu.exit.2 = joystick 0 button 9\n"
     "menu.select.2 = joystick 0 button 12\n"
     "menu.cancel.2 = joystick 0 button 8\n"
     "menu.delete.2 = joystick 0 button 14\n"
     "\n",
     "keys.4.name = GP2X\n"
     "keys.4.up.1 = joystick 0 button 0\n"
     "keys.4.up.2 = joystick 0 button 0\n"
     "keys.4.down.1 = joystick 0 button 4\n"
     "keys.4.left.1 = joystick 0 button 2\n"
     "keys.4.right.1 = joystick 0 button 6\n"
     "keys.4.weapon.1 = joystick 0 button 12\n"
     "keys.4.special.1 = joystick 0 button 15\n"
     "keys.4.escape.1 = joystick 0 button -2147483648\n"
     "\n",
     false},
};

void PrintTo(const recordcase &c, std::ostream *os) { *os << c.name; }

class KeyFiles : public testing::TestWithParam<recordcase> {};

TEST_P(KeyFiles, RecordPartAsExpectedRestAsDefault) {
    const recordcase &c = GetParam();
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    loaddefaults();
    c.change(controls[c.record]);
    ASSERT_EQ(1, save().result);
    const std::string where =
        std::string("tests/bindings/bindings_test.cpp (recordcases, ") + c.name + ")";
    EXPECT_SAME_FILE(menufilename,
                     withpart("default_menu.key", menustarts, c.record, c.menupart,
                              c.builtinafter, where),
                     readfile(menufilename));
    EXPECT_SAME_FILE(trelfilename,
                     withpart("default_trel.key", trelstarts, c.record, c.trelpart,
                              c.builtinafter, where),
                     readfile(trelfilename));
}

INSTANTIATE_TEST_SUITE_P(
    Records, KeyFiles, testing::ValuesIn(recordcases),
    [](const testing::TestParamInfo<recordcase> &p) { return std::string(p.param.name); });

// ---- failed saves ----

// A tmpfs mounted on the run folder's zarizezoz_files for the length of a
// test, so that the test can run it out of space or of inodes.
class tmpfsmount {
public:
    explicit tmpfsmount(const char *options) {
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0)
            mounted = true;
        else
            error = std::strerror(errno);
    }
    ~tmpfsmount() {
        if (mounted && umount2(where.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << where << ": " << std::strerror(errno);
    }
    tmpfsmount(const tmpfsmount &) = delete;
    tmpfsmount &operator=(const tmpfsmount &) = delete;

private:
    static std::string currentdir() {
        char buf[4096];
        return getcwd(buf, sizeof buf) ? buf : ".";
    }
    const std::string where = currentdir() + "/zarizezoz_files";

public:
    bool mounted = false;
    std::string error;
};

// Fills the mounted file system with one-page files (or with empty files,
// when inodes is true) in zarizezoz_files/fill/, then takes away as many of
// them as there are to be free units left. Returns the free units statvfs
// reports afterwards.
long fillleaving(int leave, bool inodes) {
    if (mkdir("zarizezoz_files/fill", 0777) != 0)
        return -1;
    const std::string page(4096, 'f');
    std::vector<std::string> made;
    for (int n = 0;; ++n) {
        const std::string path = "zarizezoz_files/fill/" + std::to_string(n);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            break;
        const bool full = !inodes && write(fd, page.data(), page.size()) != 4096;
        close(fd);
        if (full) {
            unlink(path.c_str());
            break;
        }
        made.push_back(path);
    }
    for (int i = 0; i < leave && !made.empty(); ++i) {
        unlink(made.back().c_str());
        made.pop_back();
    }
    struct statvfs fs;
    if (statvfs("zarizezoz_files", &fs) != 0)
        return -1;
    return static_cast<long>(inodes ? fs.f_ffree : fs.f_bavail * fs.f_frsize / 4096);
}

enum faultkind {
    missingfolder,  // zarizezoz_files is gone: nothing can be created
    folderinplace,  // a folder stands at the failing file's path
    nospace,        // the file system has room for the earlier files only
    noinodes,       // the file system can create the earlier files only, and the
                    // failing one is not there yet (one that stands is written in place)
};

struct faultcase {
    const char *name;
    faultkind kind;
    int stage;  // 0 the stored file, 1 menu.key, 2 trel.key: the one that fails
};

const char *const stagepaths[3] = {binfilename, menufilename, trelfilename};
const char *const goldennames[3] = {"default_zarizezoz.bin", "default_menu.key",
                                    "default_trel.key"};

void PrintTo(const faultcase &c, std::ostream *os) { *os << c.name; }

class SaveFailure : public testing::TestWithParam<faultcase> {};

TEST_P(SaveFailure, OneLineAndOldFilesKept) {
    const faultcase &c = GetParam();
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    std::unique_ptr<tmpfsmount> fs;
    if (c.kind == nospace || c.kind == noinodes) {
        fs.reset(new tmpfsmount(c.kind == nospace ? "size=64k" : "size=1m,nr_inodes=32"));
        if (!fs->mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs to fill (needs root): " << fs->error;
    }

    // Old files. On a full file system the files before the failing one are
    // absent, so that each of them takes one of the free units; without
    // inodes the failing one is absent too.
    for (int i = 0; i < 3; ++i) {
        const bool old = c.kind == folderinplace ? i != c.stage
                         : c.kind == noinodes    ? i > c.stage
                                                 : i >= c.stage;
        if (old && c.kind != missingfolder)
            writefile(stagepaths[i], std::string("old contents of ") + stagepaths[i] + "\n");
    }
    switch (c.kind) {
    case missingfolder:
        ASSERT_EQ(0, rmdir("zarizezoz_files"));
        break;
    case folderinplace:
        ASSERT_EQ(0, mkdir(stagepaths[c.stage], 0777));
        writefile(std::string(stagepaths[c.stage]) + "/inside", "kept\n");
        break;
    case nospace:
    case noinodes:
        ASSERT_EQ(c.stage, fillleaving(c.stage, c.kind == noinodes))
            << "could not leave exactly " << c.stage << " free";
        break;
    }

    auto expected = snapshot();
    for (int i = 0; i < c.stage; ++i)
        expected[std::string("./") + stagepaths[i]] = golden(goldennames[i]);

    loaddefaults();
    const saveresult s = save();
    EXPECT_EQ(0, s.result);
    // Only a file system that runs out of room lets the file be created.
    const bool created = c.kind == nospace;
    EXPECT_EQ(std::string("write error to ") + stagepaths[c.stage] +
                  (created ? " in writeconfig(): line __LINE__ \n"
                           : " in writeconfig() line: line __LINE__ \n"),
              s.err);
    EXPECT_SAME_FILES(expected, snapshot(), harness::goldenadvice());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SaveFailure,
    testing::Values(faultcase{"MissingFolder", missingfolder, 0},
                    faultcase{"FolderAtStoredFile", folderinplace, 0},
                    faultcase{"FolderAtMenuFile", folderinplace, 1},
                    faultcase{"FolderAtFlightFile", folderinplace, 2},
                    faultcase{"NoSpaceForStoredFile", nospace, 0},
                    faultcase{"NoSpaceForMenuFile", nospace, 1},
                    faultcase{"NoSpaceForFlightFile", nospace, 2},
                    faultcase{"NoInodeForStoredFile", noinodes, 0},
                    faultcase{"NoInodeForMenuFile", noinodes, 1},
                    faultcase{"NoInodeForFlightFile", noinodes, 2}),
    [](const testing::TestParamInfo<faultcase> &p) { return std::string(p.param.name); });

// A file system with no inode left cannot take a temporary file, but the
// files that stand there can still be opened for writing: each is written
// in place, keeping its inode, and the save succeeds.
TEST(Save, NoInodeLeftWritesTheFilesThatStandInPlace) {
    harness::RunFolder folder(harness::RunFolder::without_pictures);
    tmpfsmount fs("size=1m,nr_inodes=32");
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs to fill (needs root): " << fs.error;
    ino_t inodes[3];
    for (int i = 0; i < 3; ++i) {
        writefile(stagepaths[i], std::string(5000, 'o'));
        struct stat st;
        ASSERT_EQ(0, stat(stagepaths[i], &st));
        inodes[i] = st.st_ino;
    }
    ASSERT_EQ(0, fillleaving(0, true));
    auto expected = snapshot();
    for (int i = 0; i < 3; ++i)
        expected[std::string("./") + stagepaths[i]] = golden(goldennames[i]);

    loaddefaults();
    const saveresult s = save();
    EXPECT_EQ(1, s.result);
    EXPECT_EQ("", s.err);
    EXPECT_SAME_FILES(expected, snapshot(), harness::goldenadvice());
    for (int i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(0, stat(stagepaths[i], &st));
        EXPECT_EQ(inodes[i], st.st_ino) << stagepaths[i] << " was not written in place";
    }
}

}  // namespace
