// Shared by the tests that look at a save from outside: the driver program
// run as a child with a time limit, and a picture of a whole folder tree.
#pragma once

#include <map>
#include <string>
#include <vector>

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

// The save driver's path (built beside the tests).
std::string driver();
// The command that runs the driver in a mode ("save", "read"), under the
// emulator the tests themselves run in, if any.
std::vector<std::string> drivercommand(const std::string &mode);

// Every entry below dir by its path: a file by its bytes, a folder as
// "<folder>", a symlink as "<link to TARGET>", a fifo as "<fifo>".
std::map<std::string, std::string> snapshot(const std::string &dir = ".");

// The hidden temporary names a save makes, found anywhere below dir.
std::vector<std::string> tempfiles(const std::string &dir = ".");

// The three files a save of the built-in bindings writes, in save order.
const std::vector<std::string> &goldenfiles();

// writeconfig in this process, with what it writes to stderr.
struct saveresult {
    int result;
    std::string err;
};
saveresult save();

// Runs a shell command; its exit status, or -1.
int shell(const std::string &command);

}  // namespace savecheck
