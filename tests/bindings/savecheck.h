// Shared by the tests that look at a save from outside: the driver program
// run as a child with a time limit, and a picture of a whole folder tree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "folder.h"

namespace savecheck {

// What a child run gave: its exit status (-1: killed, or still running
// when the time was up), and its standard error.
struct outcome {
    int status = -1;
    bool timedout = false;
    std::string err;
};

// Runs argv[0] (a path) with its standard error caught; kills it when it
// is still running after limit_ms.
outcome run(const std::vector<std::string> &argv, int limit_ms = 10000);

// The same in two steps, for a test that does something while the child
// runs: start gives a child that has not ended yet (pid -1: it could not
// be started), finish waits for it as run does.
struct child {
    int pid = -1;
    int errfd = -1;
    std::string errname;
};
child start(const std::vector<std::string> &argv);
bool running(const child &c);
outcome finish(child &c, int limit_ms = 10000);

// The save driver's path (built beside the tests).
std::string driver();
// The command that runs the driver in a mode ("save", "read"), with its
// further arguments, under the emulator the tests themselves run in, if any.
std::vector<std::string> drivercommand(const std::string &mode,
                                       const std::vector<std::string> &more = {});

// Every entry below dir by its path: a file by its bytes, a folder as
// "<folder>", a symlink as "<link to TARGET>", a fifo as "<fifo>".
std::map<std::string, std::string> snapshot(const std::string &dir = ".");

// The hidden temporary names a save makes, found anywhere below dir.
std::vector<std::string> tempfiles(const std::string &dir = ".");

// The name of a temporary file a save of the file name makes, with the
// given suffix: with six letters or digits, one that a killed save leaves
// behind; with another, one that only looks like it.
std::string tempname(const std::string &name, const std::string &six = "Zz9Zz9");

// Files beside a saved file that a save must never touch: names that only
// look like its temporary files (a character more or less, another
// separator, not hidden, another file's), other programs' temporary files
// (mkstemp's and rsync's ".NAME.XXXXXX"), the player's own backups, and,
// where the file system has them, a symlink, a second hard link and a
// folder under the exact name of one of ours.
//   plantlookalikes(folder, name, plain): makes them in folder (a path
//   ending in '/') for the file name; plain false leaves out what a FAT
//   card cannot hold, and names that differ from ours only in case (the
//   FAT driver of the tests corrupts its image when a name is written
//   through another case's spelling).
void plantlookalikes(const std::string &folder, const std::string &name, bool plain = true);

// The three files a save of the built-in bindings writes, in save order.
const std::vector<std::string> &goldenfiles();

// writeconfig in this process, with what it writes to stderr.
struct saveresult {
    int result;
    std::string err;
};
saveresult save();

// The lock a save takes on a folder, held by the test for the life of the
// object or until release. held is false when it could not be taken.
class folderlock {
public:
    explicit folderlock(const std::string &folder);
    ~folderlock() { release(); }
    folderlock(const folderlock &) = delete;
    folderlock &operator=(const folderlock &) = delete;
    void release();
    bool held = false;

private:
    int fd = -1;
};

// A save started while its folder is held: checks that it waits a while,
// still running and having touched nothing of the files before.
void expectwaiting(const child &save, const std::map<std::string, std::string> &before);

// The three files as they stand now, in save order ("" for a missing one).
std::vector<std::string> filesnow();

// The last part of a path.
std::string baseof(const std::string &path);

// "old PATH\n" in each of the three files.
void writeoldfiles();

// Runs a shell command; its exit status, or -1.
int shell(const std::string &command);

// The path of a program found on PATH, or "" where it is not installed.
std::string executable(const char *name);

// The save driver (run as driverargs say) under strace, without the
// emulator: strace starts it itself. Its calls of the names in trace
// are logged to log as they are made, each descriptor with its path (-y),
// with the faults or delays each of inject asks for; options go to strace
// before the command (such as -u USER). program: the driver to start, where
// not the build's own (a copy another user may reach).
std::vector<std::string> tracedcommand(const std::string &strace, const std::string &log,
                                       const std::string &trace,
                                       const std::vector<std::string> &inject = {},
                                       const std::vector<std::string> &driverargs = {"save"},
                                       const std::vector<std::string> &options = {},
                                       const std::string &program = std::string());

// Makes the run folder one that user nobody may reach and zarizezoz_files
// one nobody may write, and command one that runs as nobody. Returns why
// that cannot be, or "". With a group given, nobody is also in that group.
std::string asnobody(const harness::RunFolder &run, std::vector<std::string> &command,
                     const std::string &group = "");

// A folder's attribute (chattr) for the life of the object, taken away
// again at the end; set is false where the file system or the process
// cannot set it.
struct folderattribute {
    std::string folder, flag;
    bool set = false;
    folderattribute(const std::string &f, const std::string &a);
    ~folderattribute();
    folderattribute(const folderattribute &) = delete;
    folderattribute &operator=(const folderattribute &) = delete;
};

}  // namespace savecheck
