// The configurator's one run, from start-up to shut-down.
#pragma once

// Starts up, shows the stored bindings (or says there are none), runs the
// menu until the user leaves, saves when asked to and says how that went,
// then shuts down. The exit status: 1 when start-up failed, else 0 (a failed
// save included).
int run();
