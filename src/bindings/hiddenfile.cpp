#include "bindings/hiddenfile.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

const char tempmark[] = "zarizezoz-";
const std::size_t suffixlength = 6;
const char suffixchars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int createattempts = 100;

std::string tempprefix(const std::string &name) { return "." + name + "." + tempmark; }

// The names need not be unpredictable, only unlikely to meet another
// process's: the create is exclusive, and a name already taken is simply
// tried again. So a small generator seeded once from the time and from
// where the stack lies (which differs between processes where addresses
// are randomised) does, without a system call of its own.
uint32_t nextrandom() {
    static uint32_t state = 0;
    if (state == 0) {
        struct timeval now;
        gettimeofday(&now, 0);
        state = uint32_t(now.tv_sec) * 1000003u ^ uint32_t(now.tv_usec) ^
                uint32_t(reinterpret_cast<uintptr_t>(&now) >> 4) << 12;
        if (state == 0)
            state = 1;
    }
    // xorshift32: every non-zero state has a non-zero successor.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::string hiddenname(const std::string &name) {
    const std::size_t choices = sizeof suffixchars - 1;
    std::string suffix(suffixlength, ' ');
    for (std::size_t i = 0; i < suffixlength; ++i)
        suffix[i] = suffixchars[nextrandom() % choices];
    return tempprefix(name) + suffix;
}

bool ishiddenname(const std::string &entry, const std::string &name) {
    const std::string prefix = tempprefix(name);
    if (entry.size() != prefix.size() + suffixlength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return entry.find_first_not_of(suffixchars, prefix.size()) == std::string::npos;
}

// A file a save of this user left: a regular file with no other name. A
// link, a folder, a file with a second name or another user's is not ours:
// another user's may belong to a save still running that could not lock
// the folder.
bool isleftover(const struct stat &st, uid_t user) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == user;
}

// No call removes a name only while it is still a given file. So the
// leftover is first moved aside, under a fresh name of ours, and removed
// only once what was moved is seen to be the file looked at; a name turned
// into a link meanwhile is put back.
void removeleftover(savefolder &f, const std::string &entry, const std::string &target, uid_t user) {
    struct stat st, moved;
    if (lstat(entry.c_str(), &st) != 0 || !isleftover(st, user))
        return;
    std::string aside = hiddenname(target);
    while (std::find(f.names.begin(), f.names.end(), aside) != f.names.end())
        aside = hiddenname(target);
    if (std::rename(entry.c_str(), aside.c_str()) != 0) {
        // Our own file, so no sticky bit explains it: the folder keeps its
        // entries.
        if (errno == EPERM)
            f.keepsentries = true;
        return;
    }
    if (lstat(aside.c_str(), &moved) == 0 && isleftover(moved, user) && moved.st_dev == st.st_dev &&
        moved.st_ino == st.st_ino)
        (void)unlink(aside.c_str());
    else
        (void)std::rename(aside.c_str(), entry.c_str());
}

}  // namespace

bool hiddenfile::create(const std::string &target, mode_t mode) {
    for (int attempt = 0; attempt < createattempts; ++attempt) {
        const std::string candidate = hiddenname(target);
        fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (fd >= 0) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool hiddenfile::remove() {
    // Closed first: a FUSE file system keeps a file removed while open
    // under a hidden name of its own until it is closed.
    if (fd >= 0)
        closefile();
    if (name.empty())
        return true;
    const bool removed = unlink(name.c_str()) == 0;
    name.clear();
    return removed;
}

void removeleftovers(savefolders &held, const std::vector<savetarget> &targets) {
    for (std::size_t j = 0; j < held.count(); ++j) {
        savefolder &f = held[j];
        if (f.lock != savefolder::held || !f.listed)
            continue;
        const std::vector<std::string> entries = f.names;
        for (std::size_t k = 0; k < entries.size(); ++k)
            for (std::size_t t = 0; t < targets.size(); ++t)
                if (targets[t].folder == j && ishiddenname(entries[k], targets[t].name)) {
                    if (held.enter(j))
                        removeleftover(f, entries[k], targets[t].name, held.user());
                    break;
                }
    }
}
