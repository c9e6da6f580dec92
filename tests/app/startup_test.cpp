// Start-up failures of the real program: each gives its lines on stderr,
// shows nothing and ends with status 1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <glob.h>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "folder.h"

extern char **environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs a program in the current folder with SDL_VIDEODRIVER set as given
// (and the shell's window scale left out) and its output caught; kills it
// if it is still running after 30 s (it would then be waiting for input
// that never comes).
Outcome run(const char *program, const char *videodriver,
            std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*e, "ZARIZEZOZ_SCALE=", 16) != 0)
            env.push_back(*e);
    env.push_back(std::string("SDL_VIDEODRIVER=") + videodriver);
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    char outname[] = "/tmp/zz-out-XXXXXX", errname[] = "/tmp/zz-err-XXXXXX";
    const int outfd = mkstemp(outname), errfd = mkstemp(errname);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outfd, 1);
    posix_spawn_file_actions_adddup2(&actions, errfd, 2);
    std::vector<std::string> command = harness::commandline(program, args);
    std::vector<char *> argv;
    for (std::string &a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    Outcome o;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        for (int i = 0; i < 3000; i++) {
            if (waitpid(pid, &st, WNOHANG) == pid)
                break;
            const timespec tick = {0, 10 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        if (waitpid(pid, &st, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        if (WIFEXITED(st))
            o.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outfd);
    close(errfd);
    o.out = harness::readfile(outname);
    o.err = harness::readfile(errname);
    unlink(outname);
    unlink(errname);
    return o;
}

struct MissingPicture {
    const char *picture;
    const char *lines;
};

void PrintTo(const MissingPicture &p, std::ostream *os) { *os << p.picture; }

// What stands in the picture's place: nothing, or something that is not a
// regular file and must not be opened in a way that waits (a fifo).
enum Standin { nothing, fifo, folder };

const char *standinname(Standin s) {
    const char *const names[] = {"Missing", "Fifo", "Folder"};
    return names[s];
}

void PrintTo(Standin s, std::ostream *os) { *os << standinname(s); }

class StartupWithoutAPicture
    : public ::testing::TestWithParam<std::tuple<MissingPicture, Standin>> {};

TEST_P(StartupWithoutAPicture, NamesItAndEndsWithStatusOne) {
    const MissingPicture &p = std::get<0>(GetParam());
    harness::RunFolder run_folder;
    ASSERT_EQ(unlink(p.picture), 0);
    switch (std::get<1>(GetParam())) {
    case nothing:
        break;
    case fifo:
        ASSERT_EQ(mkfifo(p.picture, 0644), 0);
        break;
    case folder:
        ASSERT_EQ(mkdir(p.picture, 0755), 0);
        break;
    }
    // run() gives up on a program still running after 30 s: status -1.
    const Outcome o = run(ZZ_PROGRAM_HOST, "dummy");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, p.lines);
    EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StartupWithoutAPicture,
    ::testing::Combine(
        ::testing::Values(
            MissingPicture{"zarizezoz_files/fonts/font_wh.png",
                           "Fatal error loading: zarizezoz_files/fonts/font_wh.png\n"
                           "Error loading fonts.\n"},
            MissingPicture{"zarizezoz_files/fonts/font_ye.png",
                           "Fatal error loading: zarizezoz_files/fonts/font_ye.png\n"
                           "Error loading fonts.\n"},
            MissingPicture{"zarizezoz_files/fonts/font_bl.png",
                           "Fatal error loading: zarizezoz_files/fonts/font_bl.png\n"
                           "Error loading fonts.\n"},
            MissingPicture{"zarizezoz_files/fonts/font_gr.png",
                           "Fatal error loading: zarizezoz_files/fonts/font_gr.png\n"
                           "Error loading fonts.\n"},
            MissingPicture{"zarizezoz_files/images/background.png",
                           "Fatal error loading: zarizezoz_files/images/background.png\n"
                           "Error loading sprites.\n"}),
        ::testing::Values(nothing, fifo, folder)),
    [](const auto &tc) {
        std::string name = std::get<0>(tc.param).picture;
        name = name.substr(name.rfind('/') + 1);
        return name.substr(0, name.find('.')) + standinname(std::get<1>(tc.param));
    });

TEST(Startup, AVideoDriverSdlDoesNotHaveFailsSdlInit) {
    harness::RunFolder folder;
    const Outcome o = run(ZZ_PROGRAM_HOST, "nosuchdriver");
    EXPECT_EQ(o.status, 1);
    // The reason is SDL's own text, which differs between SDL builds (classic
    // SDL says "No available video device"): one non-empty line after ours.
    const std::string ours = "Cannot initialize SDL system: ";
    EXPECT_EQ(o.err.substr(0, ours.size()), ours) << o.err;
    EXPECT_GT(o.err.size(), ours.size() + 1) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

TEST(Startup, TheConsoleBuildNeedsTheConsolesOwnJoystick) {
    glob_t g;
    const bool joysticks = glob("/dev/input/js*", 0, nullptr, &g) == 0;
    globfree(&g);
    if (joysticks)
        GTEST_SKIP() << "this machine has a joystick, so the console build finds one";
    harness::RunFolder folder;
    const Outcome o = run(ZZ_PROGRAM_CONSOLE, "dummy");
    EXPECT_EQ(o.status, 1);
    // Nothing after this line: the display is never opened.
    EXPECT_EQ(o.err, "No joysticks found.  GP2X should count as at least one.\n");
}

TEST(Startup, ArgumentsChangeNothing) {
    harness::RunFolder folder;
    ASSERT_EQ(unlink("zarizezoz_files/fonts/font_ye.png"), 0);
    const Outcome plain = run(ZZ_PROGRAM_HOST, "dummy");
    const Outcome withargs = run(ZZ_PROGRAM_HOST, "dummy", {"--help", "-v", "zarizezoz.bin"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(withargs.status, plain.status);
    EXPECT_EQ(withargs.err, plain.err);
    EXPECT_EQ(withargs.out, plain.out);
}

}  // namespace
