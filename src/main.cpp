// The configurator's entry. There is no command line: the arguments are
// ignored.
#include "app/run.h"

int main(int, char **) { return run(); }
