// One save or one read of the bindings in the current folder, as its own
// process, for tests that watch a save from outside: run as another user,
// under strace with faults injected, or killed part way.
//   save_driver save   the built-in bindings saved; exit 0 saved, 1 not
//   save_driver save N the same with every controller's primary fire on
//                      button N, which all three files show
//   save_driver read   the stored file read; exit 0 when three whole
//                      records were read, 1 otherwise
//   save_driver none   nothing; exit 0 (whether the driver can start at all)
#include <cstdlib>
#include <cstring>

#include "bindings/bindings.h"

int main(int argc, char **argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[1], "save") == 0))
        return 2;
    loaddefaults();
    if (argc == 3)
        for (int r = 0; r < 3; ++r)
            controls[r].primary = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "save") == 0)
        return writeconfig() ? 0 : 1;
    if (std::strcmp(argv[1], "read") == 0)
        return readconfig() ? 0 : 1;
    if (std::strcmp(argv[1], "none") == 0)
        return 0;
    return 2;
}
