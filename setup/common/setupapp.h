// What the installer's and the uninstaller's program entries share: the command line kept
// as an 8-bit string, the single-instance rule and the run of the main form.
#pragma once
#include <windows.h>

#include <exception>
#include <string>

#include "classlib/classlib.h"

// The command line in the ANSI code page; "" for null or an empty line.
std::string AnsiCommandLine(const wchar_t *commandLine);
// A running program whose application window has that title is restored when minimised and
// brought to the front: true (this one then ends). Otherwise the application takes the
// title; false.
bool ActivateRunningSetup(const wchar_t *title);

// Initialises the application, creates the main form and runs the message loop; an
// exception that reaches it is shown by the application.
template <class Form>
void RunSetupForm(TApplication &application)
{
    try {
        application.Initialize();
        Form *form = nullptr;
        application.CreateForm(form);
        application.Run();
    } catch (const std::exception &e) {
        application.ShowException(WidenAnsi(e.what()));
    } catch (...) {
        application.ShowException(L"");
    }
}
