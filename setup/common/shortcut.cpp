/*
 * Makes the folder first, then builds the link path and working folder and leaves the file itself
 * to CreateShellLinkA.
 */
#include "setup/common/shortcut.h"

#include <string>

#include "foundation/filehelpers.h"
#include "setup/common/setupshell.h"

DWORD CreateShortcut(const char *target, const char *name, const char *folder)
{
    DWORD error = CreateDirectoryTreeA(folder);
    if (error)
        return error;
    const std::string link = std::string(folder) + "\\" + name + ".LNK";
    wchar_t widePath[MAX_PATH];
    // The length -1 includes the terminator, so at most 259 units of path fit.
    const int units = ::MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, widePath, MAX_PATH);
    if (units == 0)
        return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : 1;
    const std::string targetPath(target);
    // "C:\App\run.exe" gives "C:\App", "C:\run.exe" gives "C:\", and a bare name gives an empty
    // folder.
    const size_t cut = targetPath.rfind('\\');
    // A drive's root keeps its backslash.
    const std::string workingFolder =
        cut == std::string::npos ? std::string() : targetPath.substr(0, cut == 2 ? 3 : cut);
    return static_cast<DWORD>(CreateShellLinkA(widePath, target, workingFolder.c_str(), nullptr));
}
