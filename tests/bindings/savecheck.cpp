#include "savecheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <cctype>

#include <gtest/gtest.h>

#include "bindings/bindings.h"
#include "folder.h"

extern char **environ;

namespace savecheck {

outcome run(const std::vector<std::string> &argv, int limit_ms) {
    const char *tmp = std::getenv("TMPDIR");
    std::string errname = std::string(tmp && *tmp ? tmp : "/tmp") + "/zz-save-err-XXXXXX";
    const int errfd = mkstemp(&errname[0]);
    outcome o;
    if (errfd < 0)
        return o;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errfd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int st = 0;
        bool ended = false;
        for (int waited = 0; waited <= limit_ms && !ended; waited += 5) {
            ended = waitpid(pid, &st, WNOHANG) == pid;
            if (!ended) {
                const timespec tick = {0, 5 * 1000 * 1000};
                nanosleep(&tick, nullptr);
            }
        }
        if (!ended) {
            o.timedout = true;
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        if (!o.timedout && WIFEXITED(st))
            o.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(errfd);
    o.err = harness::readfile(errname);
    unlink(errname.c_str());
    return o;
}

std::string driver() { return ZZ_SAVE_DRIVER; }

std::vector<std::string> drivercommand(const std::string &mode) {
    return harness::commandline(driver(), {mode});
}

namespace {

void walk(const std::string &dir, std::map<std::string, std::string> &out,
          std::vector<std::string> *names) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (names)
            names->push_back(path);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            out[path] = "<gone>";
        } else if (S_ISDIR(st.st_mode)) {
            out[path] = "<folder>";
            walk(path, out, names);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            out[path] = "<link to " + std::string(target, n > 0 ? n : 0) + ">";
        } else if (S_ISFIFO(st.st_mode)) {
            out[path] = "<fifo>";
        } else {
            out[path] = harness::readfile(path);
        }
    }
    closedir(d);
}

// ".NAME.XXXXXX" for one of the three files, six letters or digits.
bool istemp(const std::string &entry) {
    for (const char *name : {"zarizezoz.bin", "menu.key", "trel.key"}) {
        const std::string prefix = std::string(".") + name + ".";
        if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0) {
            bool alnum = true;
            for (std::size_t i = prefix.size(); i < entry.size(); ++i)
                alnum = alnum && std::isalnum(static_cast<unsigned char>(entry[i]));
            return alnum;
        }
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> out;
    walk(dir, out, nullptr);
    return out;
}

std::vector<std::string> tempfiles(const std::string &dir) {
    std::map<std::string, std::string> ignored;
    std::vector<std::string> names, found;
    walk(dir, ignored, &names);
    for (const std::string &n : names)
        if (istemp(n.substr(n.rfind('/') + 1)))
            found.push_back(n);
    return found;
}

const std::vector<std::string> &goldenfiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> v;
        for (const char *name : {"default_zarizezoz.bin", "default_menu.key", "default_trel.key"})
            v.push_back(harness::readfile(std::string(ZZ_SOURCE_DIR) + "/tests/bindings/golden/" + name));
        return v;
    }();
    return files;
}

saveresult save() {
    testing::internal::CaptureStderr();
    const int result = writeconfig();
    return {result, testing::internal::GetCapturedStderr()};
}

int shell(const std::string &command) {
    const int st = std::system(command.c_str());
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace savecheck
