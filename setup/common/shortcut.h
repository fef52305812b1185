// Shortcut files of the setup programs.
#pragma once
#include <windows.h>

// Creates folder with its missing parents and the shortcut "<folder>\<name>.LNK" to target
// (working folder: the target's folder; no arguments). Both keep the access rights they
// inherit. 0, the folder's error, 206 when the link path is longer than a path may be, or
// the shell's HRESULT.
DWORD CreateShortcut(const char *target, const char *name, const char *folder);
