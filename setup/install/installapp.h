// The installer program: its command line, the single-instance rule, the silent install
// and the exit code.
#pragma once
#include <windows.h>

// Application window title by which a second installer finds the first.
extern const wchar_t kInstallerTitle[];
// How long a silent install waits for a running main program to close.
constexpr DWORD kSilentCloseLimitMs = 20000;
// Exit code of a silent install that found another installer running.
constexpr DWORD kInstallerBusy = ERROR_BUSY;

// The program's entry: the command line without the program's name; the exit code.
int InstallWinMain(const wchar_t *commandLine);
// Stores the command line, reads the silent option and applies the single-instance rule.
void InitInstallApp(const wchar_t *commandLine);
// The silent flag from the stored command line: it equals "/silent" ignoring case.
void ParseSilentOption();
// True for a command line that asks for a silent install.
bool IsSilentCommandLine(const char *commandLine);
// A running installer is restored and brought to the front: true (this one then ends).
// Otherwise the application takes the installer's title; false.
bool ActivateRunningInstaller();
// Silent mode: loads the language tables and, on a supported platform, installs with a
// desktop shortcut; true when the installation succeeded. Nothing is shown.
bool RunSilentInstall();
bool IsSilentInstall();
// Set by InitInstallApp when another installer runs: this one ends at once.
bool InstallerShouldEnd();
// What the program returns: 0 for the wizard; for a silent install its result (50 on a
// platform the programs do not accept, kInstallerBusy when another installer runs).
int InstallExitCode();
