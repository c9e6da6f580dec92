// One save or one read of the bindings in the current folder, as its own
// process, for tests that watch a save from outside: run as another user,
// under strace with faults injected, or killed part way.
//   save_driver save   the built-in bindings saved; exit 0 saved, 1 not
//   save_driver read   the stored file read; exit 0 when three whole
//                      records were read, 1 otherwise
//   save_driver none   nothing; exit 0 (whether the driver can start at all)
#include <cstring>

#include "bindings/bindings.h"

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    loaddefaults();
    if (std::strcmp(argv[1], "save") == 0)
        return writeconfig() ? 0 : 1;
    if (std::strcmp(argv[1], "read") == 0)
        return readconfig() ? 0 : 1;
    if (std::strcmp(argv[1], "none") == 0)
        return 0;
    return 2;
}
