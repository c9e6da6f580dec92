// Kept only for code outside the program that still includes it: what it
// declared belongs to start-up now.
#pragma once

#include "app/startup.h"
