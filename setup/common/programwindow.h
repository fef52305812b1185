// Asking a running program to quit through its application window.
#pragma once
#include <windows.h>

// True when no top-level window of class "TApplication" with that title exists. Otherwise
// restores it when minimised, sends it WM_CLOSE and waits for the answer (a question the
// program asks is answered meanwhile) unless the program does not take messages or the
// send timeout passes; then pumps this program's messages for about a second; false.
bool CloseProgramWindow(const char *title);
// The same with the wait for the WM_CLOSE answer limited to sendTimeoutMs (0: the default
// wait of several minutes, long enough for the user to answer the program's question).
bool CloseProgramWindowWithin(const char *title, UINT sendTimeoutMs);
