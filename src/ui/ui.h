// The interactive screens: the main menu with its Yes/No pages, and the
// redefinition wizard it starts.
#pragma once

// Pause in milliseconds after an accepted menu action.
const int buttondelay = 250;

// Runs the menu until the user confirms a way out: 1 to save, 0 to leave
// without saving.
int mainmenu();

// Walks the user through every action of controller joynum (0 the console,
// 1 and 2 the USB joysticks). 1: completed, controls[joynum] replaced whole;
// 0: cancelled with Vol-, controls untouched.
int reconfigurejoy(int joynum);
