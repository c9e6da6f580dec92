// The one wait of a save for the folders and files another save holds:
// flock tried again every lockpollms, until lockwaitms have passed on the
// clock since the first one was found held, however many are held and
// however slowly the process runs.
#pragma once

const int lockwaitms = 5000;
const int lockpollms = 10;

struct lockwait {
    bool started;
    bool clocked;              // the first pause had a reading of the clock
    unsigned long startticks;  // the clock's count at the first pause
    long lastms;               // the time waited at the last pause
    bool waited;               // another save held something for a while
};
lockwait nowait();

namespace lockresult {
enum kind {
    locked,       // held by this save now
    nolocks,      // the file system has no such locks: the save goes on without
    keptelsewhere // another save kept it for the whole wait
};
}

// flock(LOCK_EX) on fd, tried again in what is left of the wait.
lockresult::kind lockwaiting(int fd, lockwait &wait);

// Milliseconds counted from sinceticks to now on the kernel's tick count,
// one tick less than counted (a count of n ticks may be as little as n - 1
// ticks of time), and now's count; false without a reading.
bool clockms(unsigned long sinceticks, unsigned long &ms, unsigned long &nowticks);
