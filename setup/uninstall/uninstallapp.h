// The uninstaller program: its command line, the single-instance rule and the "/Close" wait
// mode in which its removal batch file runs it.
#pragma once
#include <windows.h>

// Application window title by which the instances find each other.
extern const wchar_t kUninstallerTitle[];

// The program's entry: the command line without the program's name; the exit code (0).
int UninstallWinMain(const wchar_t *commandLine);
// Stores the command line (8-bit), then the "/Close" wait or the single-instance rule.
void InitUninstallApp(const wchar_t *commandLine);
// True for the command line of the wait mode: exactly "/Close".
bool IsCloseWaitCommandLine(const char *commandLine);
// With the wait mode's command line: waits until the uninstaller that started the batch
// file has ended (see closewait.h), sets the end flag and returns true. Otherwise false.
bool WaitForUninstallerExit();
// A running uninstaller is restored and brought to the front: true (this one then ends).
// Otherwise the application takes the uninstaller's title; false.
bool ActivateRunningUninstaller();
// Set by InitUninstallApp when this instance ends without a window.
bool UninstallerShouldEnd();
