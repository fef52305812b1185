// Asking a running program to quit through its application window.
#pragma once
#include <windows.h>

// True when no top-level window of class "TApplication" with that title exists. Otherwise
// restores it when minimised, sends it WM_CLOSE and waits for the answer (a question the
// program asks is answered meanwhile) unless the program does not take messages or the
// send timeout passes; then pumps this program's messages for about a second; false.
bool CloseProgramWindow(const char *title);
