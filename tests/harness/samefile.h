// The tests' comparisons of saved files (the stored file, the key files)
// with what they expect. A difference names the file, its first differing
// line (text) or byte (the stored file, with its record and field, as the
// expected file's name or each path says), where
// the expected bytes come from and how to make them again, where
// googletest would print both files cut short.
//
//   EXPECT_SAME_FILE(binfilename, golden("default_zarizezoz.bin"), readfile(binfilename));
//   EXPECT_SAME_FILES(expected, snapshot(), goldenadvice());   // path -> bytes
//   EXPECT_SAVED(savecheck::goldenfiles(), filesnow());       // save order
//
// golden(NAME) is tests/bindings/golden/NAME, which ./scripts/regenerate.sh
// makes from the program's code; withhandpart puts lines a test holds by
// hand into one, and a difference in them names the test, whose lines the
// script does not rewrite.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "filediff.h"
#include "folder.h"

namespace harness {

struct expectedfile {
    std::string bytes;
    std::string source;  // what the bytes are, as the message names them
    std::string advice;  // what to do when the program writes other bytes
    filediff::kind kind;
    // Lines [handfirst, handend) of a text held by hand in handwhere, the
    // rest made as source says (withhandpart).
    long handfirst = 0, handend = 0;
    std::string handwhere;
};

inline std::string goldenpath(const std::string &name) {
    return "tests/bindings/golden/" + name;
}

// What to do when files made from the golden ones differ.
inline std::string goldenadvice() { return filediff::regenerateadvice("tests/bindings/golden/"); }

// What the files compared with those that stood there before are.
inline std::string asbefore() {
    return "the expected files are those that stood there before the save";
}

// A golden file; a missing one fails the test where it is read.
inline expectedfile golden(const std::string &name) {
    const std::string path = goldenpath(name);
    const std::string bytes = readfile(std::string(ZZ_SOURCE_DIR) + "/" + path);
    if (bytes.empty())
        ADD_FAILURE() << "missing golden file " << path << " (./scripts/regenerate.sh makes it)";
    return {bytes, path, filediff::regenerateadvice(path), filediff::kindof(path), 0, 0, ""};
}

// The golden files of a save of the built-in bindings, in save order: the
// stored file, menu.key, trel.key.
inline const char *const goldensave[3] = {"default_zarizezoz.bin", "default_menu.key",
                                          "default_trel.key"};
inline expectedfile goldensaved(std::size_t stage) { return golden(goldensave[stage]); }

// What to do when lines held by hand in WHERE (a test's file and case)
// differ.
inline std::string byhandadvice(const std::string &where) {
    return "that line is written out by hand in " + where +
           ", the built-in bindings among its lines: ./scripts/regenerate.sh does not "
           "rewrite it, so write it there as the program now writes it (a changed built-in "
           "default), or mend the program";
}

// A text with the bytes [from, to) replaced by PART, held by hand in WHERE.
inline expectedfile withhandpart(expectedfile e, std::string::size_type from,
                                 std::string::size_type to, const std::string &part,
                                 const std::string &where) {
    const auto linesin = [](const std::string &t, std::size_t n) {
        long count = 0;
        for (std::size_t i = 0; i < n && i < t.size(); i++)
            count += t[i] == '\n';
        return count;
    };
    e.bytes.replace(from, to - from, part);
    e.handfirst = linesin(e.bytes, from);
    e.handend = linesin(e.bytes, from + part.size());
    e.handwhere = where;
    e.source += " with the part held by hand in " + where;
    return e;
}

// Bytes the test makes itself from its own values: nothing to make again.
inline expectedfile madebythetest(const std::string &bytes, const std::string &what,
                                  filediff::kind kind) {
    return {bytes, what, "", kind, 0, 0, ""};
}

inline ::testing::AssertionResult samefileformat(const char *, const char *, const char *,
                                                 const std::string &path,
                                                 const expectedfile &want,
                                                 const std::string &got) {
    const std::string d = filediff::difference(want.bytes, got, want.kind);
    if (d.empty())
        return ::testing::AssertionSuccess();
    std::string advice = want.advice;
    if (!want.handwhere.empty()) {
        const long line = filediff::firstdifferentline(want.bytes, got);
        // A line the program writes right after the part held by hand may
        // belong to either part: both are named.
        advice = line >= want.handfirst && line < want.handend
                     ? byhandadvice(want.handwhere)
                 : line == want.handend
                     ? byhandadvice(want.handwhere) + "\nor, where the line belongs after that part: " +
                           want.advice
                     : "that line is not of the part held by hand: " + want.advice;
    }
    return ::testing::AssertionFailure() << path << " is not " << want.source << ": " << d
                                         << (advice.empty() ? "" : "\n") << advice;
}

// Files by path, both sides: each missing, extra or differing file named,
// the first difference of each; advice says where the expected ones come
// from.
inline ::testing::AssertionResult samefilesformat(const char *, const char *, const char *,
                                                  const std::map<std::string, std::string> &want,
                                                  const std::map<std::string, std::string> &got,
                                                  const std::string &advice) {
    std::string out;
    int wrong = 0;
    for (const auto &[path, bytes] : want) {
        const auto it = got.find(path);
        if (it == got.end()) {
            out += "\n" + path + ": missing (expected " + filediff::plural(bytes.size(), "byte") +
                   ")";
            wrong++;
        } else if (it->second != bytes) {
            out += "\n" + path + ": " +
                   filediff::difference(bytes, it->second, filediff::kindof(path));
            wrong++;
        }
    }
    for (const auto &[path, bytes] : got)
        if (!want.count(path)) {
            out += "\n" + path + ": not expected, found (" +
                   filediff::plural(bytes.size(), "byte") + ")";
            wrong++;
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " of " << want.size() << " expected files differ:" << out << "\n"
           << advice;
}

// The three files of a save, in save order (stored file, menu.key,
// trel.key), by their paths.
inline std::map<std::string, std::string> savedfiles(const std::vector<std::string> &files) {
    const char *const paths[3] = {binfilename, menufilename, trelfilename};
    std::map<std::string, std::string> byname;
    for (std::size_t i = 0; i < files.size(); i++)
        byname[i < 3 ? paths[i] : "file " + std::to_string(i)] = files[i];
    return byname;
}

}  // namespace harness

#define EXPECT_SAME_FILE(path, want, got) \
    EXPECT_PRED_FORMAT3(::harness::samefileformat, path, want, got)
#define ASSERT_SAME_FILE(path, want, got) \
    ASSERT_PRED_FORMAT3(::harness::samefileformat, path, want, got)
// Two saves' three files in save order (vectors), the expected ones those of
// the golden files or of a save of the built-in bindings.
#define EXPECT_SAVED(want, got)                                                    \
    EXPECT_SAME_FILES(::harness::savedfiles(want), ::harness::savedfiles(got),     \
                      ::harness::goldenadvice())
#define ASSERT_SAVED(want, got)                                                    \
    ASSERT_SAME_FILES(::harness::savedfiles(want), ::harness::savedfiles(got),     \
                      ::harness::goldenadvice())
#define EXPECT_SAME_FILES(want, got, advice) \
    EXPECT_PRED_FORMAT3(::harness::samefilesformat, want, got, advice)
#define ASSERT_SAME_FILES(want, got, advice) \
    ASSERT_PRED_FORMAT3(::harness::samefilesformat, want, got, advice)
