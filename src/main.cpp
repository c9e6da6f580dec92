// The configurator's entry. There is no command line: the arguments are
// ignored.
#include <fcntl.h>
#include <unistd.h>

#include "app/run.h"

namespace {

// A launcher may start the program with standard input, output or error
// closed. The next descriptor opened would then take that number: SDL's
// connection to the display, taking 2, would receive the error lines. An
// open takes the lowest free number, so opening /dev/null until the number
// it gets is above 2 fills exactly the closed ones among 0 to 2.
void openstandardstreams() {
    for (;;) {
        const int fd = open("/dev/null", O_RDWR);
        if (fd < 0)
            return;
        if (fd > 2) {
            close(fd);
            return;
        }
    }
}

}  // namespace

int main(int, char **) {
    openstandardstreams();
    return run();
}
