// The game's two key-binding files, generated from the three records of
// bindings (0 the console, 1 and 2 the USB joysticks).
#pragma once

#include <string>

#include "bindings/bindings.h"

std::string menukeyfile(const control_def records[3]);  // menu.key
std::string trelkeyfile(const control_def records[3]);  // trel.key
