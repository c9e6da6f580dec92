// A fresh run-time folder for one test: a temporary directory that becomes
// the working directory, holding zarizezoz_files/ with the shipped pictures
// (linked one file at a time, so a test can take one away). No SDL here.
#pragma once

#include <string>
#include <vector>

namespace harness {

class RunFolder {
public:
    enum Pictures { with_pictures, without_pictures };
    explicit RunFolder(Pictures pictures = with_pictures);
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    const std::string &path() const { return dir; }

private:
    std::string dir;
    std::string previous;
};

// The real path of the run folder of the test that runs now ("" when none):
// what the program's paths are relative to, wherever it stands meanwhile.
const std::string &runfolder();

// The shipped run-time folder in the source tree.
std::string sourcefiles();

// Whole-file helpers for assertions; readfile gives "" for a missing file.
bool exists(const std::string &path);
std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &bytes);
// Removes a file or a whole tree; no error when it is missing.
void removeall(const std::string &path);

// The command line that starts one of the build's own programs with the
// given arguments. In a cross build whose tests run under an emulator the
// emulator's command comes first, as it does for the test programs.
std::vector<std::string> commandline(const std::string &program,
                                     const std::vector<std::string> &args = {});

}  // namespace harness
