// Torvane's main window: the start-up, the summary of the settings, the menu "TVNMENU", the
// scrolling and the close. Written against the user-interface layer (ui.h).
#pragma once
#include "ui.h"

// Runs the start-up sequence in the working directory and opens the window, minimised.
// Returns 0 when the window is open, else the program's exit code (1: block list file missing).
int TorvaneWindowOpen(unsigned short port);
// The open window, or null.
UiWnd TorvaneWindow();
// The message loop; the exit code. A window still open when the loop ends (a signal asked the
// loop to quit) is closed as a confirmed close.
int TorvaneWindowRun();
// The confirmed close: window destroyed, settings written, proxy ended, loop told to quit.
void TorvaneWindowEnd();
// Draws the summary of the settings anew and repaints the window.
void StatusPaint();
