// The folders in which the setup programs put programs and shortcuts. Results live in
// ScratchBuffer (foundation/bindings.h) until its next use; null on failure. The desktop
// for shortcuts is GetDesktopPathA (foundation/paths.h).
#pragma once
#include <windows.h>

// On the NT family the all-users Programs menu, else (or when that fails) the user's.
const char *GetProgramsFolderPathA();
// On the NT family the all-users Startup folder, else (or when that fails) the user's.
const char *GetStartupFolderPathA();
// The program-files folder.
const char *GetProgramFilesPathA();
// The user's desktop as UTF-16.
const wchar_t *GetUserDesktopPathW();
// On the NT family the all-users desktop, else (or when that fails) GetUserDesktopPathW.
const wchar_t *GetDesktopPathW();
