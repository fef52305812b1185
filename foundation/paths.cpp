/*
 * Asks the shell and Windows for folder paths, display names and small icons. The path readers
 * write into the shared scratch buffer and return a pointer into it, so a caller must copy or use
 * the text before anything else takes that buffer. The desktop and drive-letter functions build on
 * these readers and pass their null on, or turn it into 0.
 */
#include "foundation/paths.h"

#include "foundation/bindings.h"
#include "foundation/osversion.h"
#include "foundation/textutil.h"

namespace {

const UINT kDisplayName = 0x0200;   // SHGFI_DISPLAYNAME
const UINT kSmallSysIcon = 0x4001;  // SHGFI_SYSICONINDEX | SHGFI_SMALLICON
const UINT kOpenIcon = 0x0002;      // SHGFI_OPENICON

}  // namespace

const char *ShellFolderPathA(int csidl)
{
    char *path = static_cast<char *>(ScratchBuffer(2048));
    if (!path)
        return nullptr;
    if (ShellGetFolderPathA(nullptr, csidl, nullptr, 0, path) != 0)
        return nullptr;
    return path;
}

const wchar_t *ShellFolderPathW(int csidl)
{
    wchar_t *path = static_cast<wchar_t *>(ScratchBuffer(2048));
    if (!path)
        return nullptr;
    if (ShellGetFolderPathW(nullptr, csidl, nullptr, 0, path) != 0)
        return nullptr;
    return path;
}

const char *GetWindowsDirA()
{
    char *path = static_cast<char *>(ScratchBuffer(1024));
    if (!path)
        return nullptr;
    const UINT length = ::GetWindowsDirectoryA(path, 512);
    // On success the result is the length without the terminator; when the buffer is too small it
    // is the size needed. A path of 511 characters passes, while 512 or more means that the buffer
    // holds no usable path.
    if (length == 0 || length >= 512)
        return nullptr;
    return path;
}

const wchar_t *GetWindowsDirW()
{
    wchar_t *path = static_cast<wchar_t *>(ScratchBuffer(2048));
    if (!path)
        return nullptr;
    // The limit counts characters: 1024 of two bytes each fill the 2048-byte buffer.
    const UINT length = ::GetWindowsDirectoryW(path, 1024);
    if (length == 0 || length >= 1024)
        return nullptr;
    return path;
}

char DriveLetterOfPath(const char *path)
{
    if (!path || !path[0])
        return 0;
    return static_cast<char>(AsciiUpper(static_cast<unsigned char>(path[0])));
}

char GetSystemDriveLetter() { return DriveLetterOfPath(GetWindowsDirA()); }

const char *GetUserDesktopPathA() { return ShellFolderPathA(0x0000); }  // CSIDL_DESKTOP

const char *GetDesktopPathA()
{
    if (IsNt()) {
        if (const char *common = ShellFolderPathA(0x0019))  // CSIDL_COMMON_DESKTOPDIRECTORY
            return common;
    }
    return GetUserDesktopPathA();
}

bool ShellDisplayNameA(const char *path, SHFILEINFOA *info)
{
    return path && info && ShellGetFileInfoA(path, 0, info, kDisplayName) != 0;
}

bool ShellDisplayNameW(const wchar_t *path, SHFILEINFOW *info)
{
    return path && info && ShellGetFileInfoW(path, 0, info, kDisplayName) != 0;
}

HANDLE SystemSmallIconList()
{
    SHFILEINFOA info;
    return reinterpret_cast<HANDLE>(ShellGetFileInfoA("C:\\", 0, &info, kSmallSysIcon));
}

int ShellIconIndexW(const wchar_t *path, bool open)
{
    SHFILEINFOW info;
    const UINT flags = open ? (kSmallSysIcon | kOpenIcon) : kSmallSysIcon;
    // Failure gives 0, which is also a valid index, so callers cannot tell the two apart.
    if (ShellGetFileInfoW(path, 0, &info, flags) == 0)
        return 0;
    return info.iIcon;
}
