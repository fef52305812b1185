// Special folders, the Windows folder and its drive, the desktop, and the shell's display
// names and small icons. Path results live in ScratchBuffer (bindings.h) until its next use.
#pragma once
#include <windows.h>
#include <shellapi.h>

// 8-bit / UTF-16 path of a special folder (CSIDL value) through the shell; null unless the
// shell reports 0 or when the scratch buffer cannot be had.
const char *ShellFolderPathA(int csidl);
const wchar_t *ShellFolderPathW(int csidl);
// The Windows folder; null when it cannot be read or is longer than 511 characters
// (8-bit) / 1023 characters (UTF-16).
const char *GetWindowsDirA();
const wchar_t *GetWindowsDirW();
// The ASCII capital of the Windows folder's first character; 0 when it cannot be read.
char GetSystemDriveLetter();
// The capital of a path's first character ('c' gives 'C'); 0 for a null or empty path.
char DriveLetterOfPath(const char *path);
// The user's desktop folder (CSIDL_DESKTOP).
const char *GetUserDesktopPathA();
// The all-users desktop on the NT family, else (or when it cannot be resolved) the user's.
const char *GetDesktopPathA();

// True when path is not null and the shell gives its display name (in info->szDisplayName).
bool ShellDisplayNameA(const char *path, SHFILEINFOA *info);
bool ShellDisplayNameW(const wchar_t *path, SHFILEINFOW *info);
// The system's small-icon image list (owned by the system); null when the shell gives none.
HANDLE SystemSmallIconList();
// Index of the path's small icon (its open form when open is set) in that list; 0 when the
// shell gives none.
int ShellIconIndexW(const wchar_t *path, bool open);
