// The configurator's entry. There is no command line: the arguments are
// ignored.
#include <fcntl.h>

#include <cerrno>

#include "app/run.h"

namespace {

// A launcher may start the program with standard input, output or error
// closed. The next descriptor opened would then take that number: SDL's
// connection to the display, taking 2, would receive the error lines. Each
// one closed is opened on /dev/null; an open takes the lowest free number,
// and those below are open by then, so it takes the one closed.
void openstandardstreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

}  // namespace

int main(int, char **) {
    openstandardstreams();
    return run();
}
