// One save of the built-in bindings into zarizezoz_files/ of the current
// folder, between two marker lines on stderr, so that strace can count the
// save's own system calls. Nothing else is linked in: no test platform
// stands between the save and the C library.
#include <unistd.h>

#include <cstring>

#include "bindings/bindings.h"

namespace {

bool marker(const char *text) { return write(2, text, std::strlen(text)) >= 0; }

}  // namespace

int main() {
    loaddefaults();
    if (!marker("bench: save begins\n"))
        return 1;
    const int saved = writeconfig();
    if (!marker("bench: save ends\n"))
        return 1;
    return saved ? 0 : 1;
}
