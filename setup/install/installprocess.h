// The installation: closes a running main program, replaces the programs and shortcuts of
// an earlier installation, writes both programs from the installer's resources, registers
// the uninstaller, and stores the language. Results are Windows error numbers (or a shell
// HRESULT), 0 for success, 1223 when cancelled.
#pragma once
#include <windows.h>
#include <string>

class clMsgObject;

// Resources of the installer ("BINRES"): the uninstaller and the main program.
constexpr int kUninstallerResource = 21400;
constexpr int kMainProgramResource = 21401;

// The whole installation, with a desktop shortcut when asked. A running main program is
// asked to close until it is gone or the user cancels; with closeLimitMs other than
// INFINITE for at most that long (then 1460).
DWORD InstallProduct(bool desktopShortcut, DWORD closeLimitMs = INFINITE);
// Writes "<folder>\Uninstall.exe", the uninstall entry and (before Windows 8) the Uninstall
// shortcut; progress first, first + 1, first + 2.
DWORD InstallUninstaller(const char *folder, int first);
// RunLanguageSteps with InstallLanguageStep: first, then first + 1 ... for each loaded language
// table (at most count), then first + count (without loaded tables only first); 0.
DWORD InstallLanguageSteps(int first, int count);
// Reports the progress value; 0.
DWORD InstallLanguageStep(clMsgObject *table, int progress);
// Cancel of the running installation (the progress page's Cancel button).
void RequestInstallCancel();

// "<install folder>\Morvantis.exe" as set at the start of the last installation; "" before.
const std::string &MainProgramPath();
// The main program that the final page may start: MainProgramPath when the last
// installation succeeded, it lies in the install folder, that folder is an absolute drive
// path and the program is a file there; else "".
std::string InstalledProgramToStart();
