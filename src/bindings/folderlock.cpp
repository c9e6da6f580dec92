#include "bindings/folderlock.h"

#include <sys/file.h>
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>

lockwait nowait() {
    const lockwait w = {false, false, 0, 0, false};
    return w;
}

// The kernel's tick count as times() gives it: Linux 2.4 and glibc 2.3.5
// have it (clock_gettime came into libc itself only with glibc 2.17, and
// Linux 2.4 has no monotonic clock of its own), it only goes forward
// however the time of day is set, and an unsigned difference stays right
// when it wraps.
bool clockms(unsigned long sinceticks, unsigned long &ms, unsigned long &nowticks) {
    struct tms spent;
    const clock_t now = times(&spent);
    const long persecond = sysconf(_SC_CLK_TCK);
    if (now == clock_t(-1) || persecond <= 0)
        return false;
    nowticks = static_cast<unsigned long>(now);
    const unsigned long counted = nowticks - sinceticks;
    // Far more than any wait takes (hours): the wait is over.
    if (counted > 1000000ul) {
        ms = 1000000ul;
        return true;
    }
    // In signed arithmetic: its division is the one the console's gcc
    // helpers and the armel check have in common.
    const long ticks = counted > 0 ? long(counted) - 1 : 0;
    ms = static_cast<unsigned long>(ticks * 1000 / persecond);
    return true;
}

namespace {

// One pause between tries; false once the whole wait has passed.
bool waitabit(lockwait &w) {
    unsigned long ms = 0, now = 0;
    const bool read = clockms(w.startticks, ms, now);
    if (!w.started) {
        w.started = true;
        w.clocked = read;
        w.startticks = now;
        ms = 0;
    }
    // Without a reading (a failed times(), or the count at a value that
    // reads as one), the pause is counted as slept.
    const long waitedms = read && w.clocked ? long(ms) : w.lastms + lockpollms;
    w.lastms = waitedms;
    if (waitedms >= lockwaitms)
        return false;
    const long left = lockwaitms - waitedms;
    usleep(static_cast<useconds_t>((left < lockpollms ? left : lockpollms) * 1000));
    w.waited = true;
    return true;
}

}  // namespace

lockresult::kind lockwaiting(int fd, lockwait &w) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return lockresult::locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return lockresult::nolocks;
        if (!waitabit(w))
            return lockresult::keptelsewhere;
    }
}
