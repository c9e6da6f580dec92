// Where two versions of a saved file first differ, in words: for a key file
// or any other text its first differing line, for the stored file its first
// differing byte with the record and field it falls in and both values of
// that field. The tests' file comparisons (samefile.h) and the check of the
// regenerated files (tools/regenerate.cpp) say it the same way. No
// googletest here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/bindings.h"

namespace filediff {

enum kind { text, stored };

// The stored file and its copies (golden, seeds) end in .bin or are the
// fuzz seed of the built-in bindings; everything else the tests compare is
// text.
inline kind kindof(const std::string &path) {
    const std::string bin = ".bin";
    const bool endsbin = path.size() >= bin.size() &&
                         path.compare(path.size() - bin.size(), bin.size(), bin) == 0;
    return endsbin || path.find("corpus/storedfile/") != std::string::npos ? stored : text;
}

// The command that makes every golden and expected file again, and what to
// do with what it writes.
inline std::string regenerateadvice(const std::string &file) {
    return file + " is made from the program's code: run ./scripts/regenerate.sh, look at "
                  "git diff tests/ and commit what it wrote with the change that made it";
}

// A line as it may be printed on one line: control characters as \r, \t,
// \xNN.
inline std::string shown(const std::string &line) {
    std::string out;
    for (const char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c == 127) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += ch;
    }
    return out;
}

inline std::vector<std::string> splitlines(const std::string &bytes) {
    std::vector<std::string> lines;
    std::string::size_type start = 0, end;
    while ((end = bytes.find('\n', start)) != std::string::npos) {
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (start != bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

inline std::string plural(std::size_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The index (from 0) of the first line where two texts differ; the count
// of lines when only the line feed after the last one does; -1 when they
// are the same.
inline long firstdifferentline(const std::string &want, const std::string &got) {
    if (want == got)
        return -1;
    const std::vector<std::string> w = splitlines(want), g = splitlines(got);
    std::size_t i = 0;
    while (i < w.size() && i < g.size() && w[i] == g[i])
        i++;
    return long(i);
}

// The first differing line of two texts ("" when they are the same).
inline std::string textdifference(const std::string &want, const std::string &got) {
    if (want == got)
        return "";
    const std::vector<std::string> w = splitlines(want), g = splitlines(got);
    const std::size_t i = std::size_t(firstdifferentline(want, got));
    const std::string sizes = " (expected " + plural(w.size(), "line") + ", found " +
                              std::to_string(g.size()) + ")";
    if (i < w.size() || i < g.size()) {
        const std::string expected = i < w.size() ? shown(w[i]) : "(the end of the file)";
        const std::string found = i < g.size() ? shown(g[i]) : "(the end of the file)";
        return "line " + std::to_string(i + 1) + " differs" + sizes + ":\n    expected: " +
               expected + "\n    found:    " + found;
    }
    // The same lines: only the line feed after the last one differs.
    const bool wantlf = !want.empty() && want[want.size() - 1] == '\n';
    return "the same " + plural(w.size(), "line") + ", but the last one " +
           (wantlf ? "should end with a line feed and does not"
                   : "should end without a line feed and has one");
}

// The controller a record of the stored file belongs to.
inline const char *controllername(std::size_t record) {
    static const char *const names[3] = {"the console", "USB joystick 1", "USB joystick 2"};
    return record < 3 ? names[record] : "beyond the three records";
}

inline int32_t fieldvalue(const std::string &bytes, std::size_t at) {
    uint32_t u = 0;
    for (std::size_t b = 0; b < fieldbytes; b++)
        u |= uint32_t(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return static_cast<int32_t>(u);
}

inline std::string hexbyte(const std::string &bytes, std::size_t at) {
    if (at >= bytes.size())
        return "(the end of the file)";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(bytes[at]));
    return hex;
}

// The first differing byte of two stored files ("" when they are the same):
// its offset, record and field, and the field's two values where both
// files hold it whole.
inline std::string storeddifference(const std::string &want, const std::string &got) {
    if (want == got)
        return "";
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        i++;
    std::string out = "byte " + std::to_string(i) + " differs (expected " +
                      plural(want.size(), "byte") + ", found " + std::to_string(got.size()) +
                      "): expected " + hexbyte(want, i) + ", found " + hexbyte(got, i);
    const std::size_t record = i / recordbytes, field = (i % recordbytes) / fieldbytes;
    if (record < 3) {
        const std::size_t at = record * recordbytes + field * fieldbytes;
        out += "\n    record " + std::to_string(record) + " (" + controllername(record) +
               "), field " + fieldtable[field].name + " (byte " + std::to_string(i - at) +
               " of it)";
        if (at + fieldbytes <= want.size() && at + fieldbytes <= got.size())
            out += ": expected " + std::to_string(fieldvalue(want, at)) + ", found " +
                   std::to_string(fieldvalue(got, at));
    } else {
        out += ", after the three records of " + plural(storedbytes, "byte");
    }
    return out;
}

inline std::string difference(const std::string &want, const std::string &got, kind k) {
    return k == stored ? storeddifference(want, got) : textdifference(want, got);
}

}  // namespace filediff
