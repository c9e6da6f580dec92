// The messages of the saved-file comparisons (harness/samefile.h,
// harness/filediff.h): the first differing line or byte is the one named,
// with the record and field of a stored file's byte, and the advice follows
// the part of the file that differs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "filediff.h"
#include "samefile.h"

namespace {

// One comparison and its complete expected message. An empty said means the two contents count as
// equal.
struct diffcase {
    const char *name;
    std::string want, got;
    filediff::kind kind;
    std::string said;  // the whole message
};

// gtest finds this by argument lookup and prints a failing case by its name; without it the report
// would show the struct's raw bytes.
void PrintTo(const diffcase &c, std::ostream *os) { *os << c.name; }

// A stored file of three records, every field 7 but the one at `at`.
std::string stored(std::size_t bytes, std::size_t at = std::string::npos, char value = 0) {
    std::string s(bytes, '\0');
    // Only the first byte of each field is set and the rest stay zero, so a field reads as 7 with
    // its low byte first. Setting its second byte to 1 then gives 7 + 256 = 263, the value the
    // usb2_second_byte case expects.
    for (std::size_t i = 0; i < bytes; i += fieldbytes)
        s[i] = 7;
    // The default offset npos is never below bytes, so a call without an offset leaves all the
    // fields at 7.
    if (at < bytes)
        s[at] = value;
    return s;
}

// The offset of a field inside one record, found by its place in fieldtable; add n * recordbytes
// to reach it in record n. The name must be in the table, since an unknown one gives 0, which is
// also the offset of the first field.
std::size_t fieldat(const char *name) {
    for (std::size_t f = 0; f < recordfields; f++)
        if (std::string(fieldtable[f].name) == name)
            return f * fieldbytes;
    return 0;
}

// Offsets that depend on the order of the fields are computed, while the file size 288 is written
// out, so a change of record size means editing these texts. The cut file shows the arithmetic: a
// record is 288 / 3 = 96 bytes, so byte 102 is byte 6 of record 1, and with fields of 4 bytes that
// is byte 2 of the second field.
const diffcase diffcases[] = {
    {"same_text", "a\nb\n", "a\nb\n", filediff::text, ""},
    {"second_line", "a = 1\nb = 2\nc = 3\n", "a = 1\nb = 9\nc = 3\n", filediff::text,
     "line 2 differs (expected 3 lines, found 3):\n    expected: b = 2\n    found:    b = 9"},
    {"line_missing", "a\nb\n", "a\n", filediff::text,
     "line 2 differs (expected 2 lines, found 1):\n    expected: b\n    found:    (the end of "
     "the file)"},
    {"line_more", "a\n", "a\nb\n", filediff::text,
     "line 2 differs (expected 1 line, found 2):\n    expected: (the end of the file)\n    "
     "found:    b"},
    {"carriage_return", "a\n", "a\r\n", filediff::text,
     "line 1 differs (expected 1 line, found 1):\n    expected: a\n    found:    a\\r"},
    {"last_line_feed", "a\nb\n", "a\nb", filediff::text,
     "the same 2 lines, but the last one should end with a line feed and does not"},
    {"console_search", stored(storedbytes), stored(storedbytes, fieldat("search"), 15),
     filediff::stored,
     "byte " + std::to_string(fieldat("search")) +
         " differs (expected 288 bytes, found 288): expected 0x07, found 0x0f\n    record 0 "
         "(the console), field search (byte 0 of it): expected 7, found 15"},
    {"usb2_second_byte", stored(storedbytes),
     stored(storedbytes, 2 * recordbytes + fieldat("primary") + 1, 1), filediff::stored,
     "byte " + std::to_string(2 * recordbytes + fieldat("primary") + 1) +
         " differs (expected 288 bytes, found 288): expected 0x00, found 0x01\n    record 2 "
         "(USB joystick 2), field primary (byte 1 of it): expected 7, found 263"},
    {"stored_cut_in_a_field", stored(storedbytes), stored(storedbytes).substr(0, 102),
     filediff::stored,
     "byte 102 differs (expected 288 bytes, found 102): expected 0x00, found (the end of the "
     "file)\n    record 1 (USB joystick 1), field " +
         std::string(fieldtable[1].name) + " (byte 2 of it)"},
    {"stored_longer", stored(storedbytes), stored(storedbytes) + "x", filediff::stored,
     "byte 288 differs (expected 288 bytes, found 289): expected (the end of the file), found "
     "0x78, after the three records of 288 bytes"},
};

class Difference : public testing::TestWithParam<diffcase> {};

TEST_P(Difference, NamesTheFirstDifference) {
    const diffcase &c = GetParam();
    // The whole text is compared, so a change of wording in the message has to be made in the
    // table too.
    EXPECT_EQ(c.said, filediff::difference(c.want, c.got, c.kind));
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, Difference, testing::ValuesIn(diffcases),
                         [](const auto &p) { return std::string(p.param.name); });

// Turns a result into text that can be compared: a success gives the empty string, whatever
// message it might carry.
std::string message(const testing::AssertionResult &r) { return r ? "" : r.message(); }

TEST(SameFile, NamesTheFileTheSourceAndTheCommand) {
    harness::expectedfile want =
        harness::madebythetest("a\nb\n", "the test's text", filediff::text);
    want.source = "tests/bindings/golden/x.key";
    want.advice = filediff::regenerateadvice(want.source);
    // The comparison is called directly instead of through an assertion, so its failure is a value
    // to look at and does not fail this test.
    EXPECT_EQ(message(harness::samefileformat("", "", "", "zarizezoz_files/x.key", want,
                                              "a\nc\n")),
              "zarizezoz_files/x.key is not tests/bindings/golden/x.key: line 2 differs "
              "(expected 2 lines, found 2):\n    expected: b\n    found:    c\n"
              "tests/bindings/golden/x.key is made from the program's code: run "
              "./scripts/regenerate.sh, look at git diff tests/ and commit what it wrote "
              "with the change that made it");
}

// A line of the part held by hand names the test; a line outside it, the
// command that makes the rest again.
TEST(SameFile, TheAdviceFollowsThePartThatDiffers) {
    harness::expectedfile golden =
        harness::madebythetest("one\ntwo\nthree\nfour\n", "golden", filediff::text);
    golden.advice = "REGENERATE";
    // The part held by hand runs from byte 4 up to but not including byte 14: "one\n" takes bytes
    // 0 to 3, and "two\nthree\n" the next ten.
    const harness::expectedfile want =
        harness::withhandpart(golden, 4, 14, "TWO\nTHREE\n", "the_test.cpp (case)");
    ASSERT_EQ(want.bytes, "one\nTWO\nTHREE\nfour\n");
    // Which advice a first difference gets: inside the part held by hand,
    // the test that holds it; after it, the regeneration; on the line right
    // after it (a line added at the end of that part, or the next one
    // changed), both.
    const struct {
        const char *got;
        bool byhand, regenerate;
    } cases[] = {
        {"one\nTWO\nthree\nfour\n", true, false},
        {"one\nTWO\nTHREE\nfour\nfive\n", false, true},
        {"one\nTWO\nTHREE\n", true, true},
        {"one\nTWO\nTHREE\nADDED\nfour\n", true, true},
    };
    for (const auto &c : cases) {
        const std::string said =
            message(harness::samefileformat("", "", "", "f.key", want, c.got));
        // Shows the full message if a check below fails, as those look only for pieces of it.
        SCOPED_TRACE(said);
        EXPECT_NE(said.find("golden with the part held by hand in the_test.cpp (case)"),
                  std::string::npos);
        // Presence is compared with the flag, so advice that appears where it does not belong
        // fails as well.
        EXPECT_EQ(said.find("written out by hand in the_test.cpp (case)") != std::string::npos,
                  c.byhand);
        EXPECT_EQ(said.find("REGENERATE") != std::string::npos, c.regenerate);
    }
}

TEST(SameFiles, NamesEachMissingExtraAndDifferingFile) {
    const std::map<std::string, std::string> want = {
        {"./a.key", "x\n"}, {"./b.bin", stored(storedbytes)}, {"./c.key", "c\n"}};
    // Against the expected set, a.key is equal, b.bin differs in its first byte, c.key is missing
    // and d.key is extra.
    const std::map<std::string, std::string> got = {
        {"./a.key", "x\n"}, {"./b.bin", stored(storedbytes, 0, 8)}, {"./d.key", "d\n"}};
    // The first count takes in the extra file: b.bin, c.key and d.key make 3, although a.key
    // matches, while the second 3 is the number of expected files.
    EXPECT_EQ(message(harness::samefilesformat("", "", "", want, got, "ADVICE")),
              "3 of 3 expected files differ:\n"
              "./b.bin: byte 0 differs (expected 288 bytes, found 288): expected 0x07, found "
              "0x08\n    record 0 (the console), field " +
                  std::string(fieldtable[0].name) +
                  " (byte 0 of it): expected 7, found 8\n"
                  "./c.key: missing (expected 2 bytes)\n"
                  "./d.key: not expected, found (2 bytes)\n"
                  "ADVICE");
    // Equal sets give no message at all, so the advice is left out too.
    EXPECT_EQ(message(harness::samefilesformat("", "", "", want, want, "ADVICE")), "");
}

}  // namespace
