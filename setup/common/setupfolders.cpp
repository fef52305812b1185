/*
 * Looks up shell folders by their CSIDL, trying the all-users folder first on NT systems where a
 * shared one is wanted. A caller that needs two paths must copy the first before asking for the
 * second.
 */
#include "setup/common/setupfolders.h"

#include <shlobj.h>

#include "foundation/osversion.h"
#include "foundation/paths.h"

namespace {

// The all-users folder on the NT family, else (or when it cannot be had) the user's.
const char *CommonOrUserA(int common, int user)
{
    if (IsNt()) {
        if (const char *path = ShellFolderPathA(common))
            return path;
    }
    return ShellFolderPathA(user);
}

}  // namespace

const char *GetProgramsFolderPathA() { return CommonOrUserA(CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS); }

const char *GetStartupFolderPathA() { return CommonOrUserA(CSIDL_COMMON_STARTUP, CSIDL_STARTUP); }

const char *GetProgramFilesPathA() { return ShellFolderPathA(CSIDL_PROGRAM_FILES); }

const wchar_t *GetUserDesktopPathW() { return ShellFolderPathW(CSIDL_DESKTOP); }

const wchar_t *GetDesktopPathW()
{
    // Repeats the fallback of CommonOrUserA for UTF-16, as that helper returns 8-bit paths.
    if (IsNt()) {
        if (const wchar_t *common = ShellFolderPathW(CSIDL_COMMON_DESKTOPDIRECTORY))
            return common;
    }
    return GetUserDesktopPathW();
}
