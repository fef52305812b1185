#include "setup/uninstall/removalbatch.h"

#include <shlobj.h>

#include <vector>

#include "foundation/bindings.h"
#include "foundation/paths.h"
#include "setup/common/setupfiles.h"
#include "setup/common/setupnames.h"
#include "setup/common/setupsteps.h"

namespace {

constexpr char kBatchSuffix[] = " Delete Files.bat";

DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error ? error : fallback;
}

bool IsDrivePath(const std::string &path)
{
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\')
        return false;
    const char d = path[0];
    return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

// text in code page from, as UTF-16; false when it holds bytes that are not characters there.
bool ToWide(UINT from, const std::string &text, std::wstring *wide)
{
    wide->clear();
    if (text.empty())
        return true;
    const int n = ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide->resize(static_cast<size_t>(n));
    return ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                 wide->data(), n) == n;
}

// The UTF-16 text in the OEM code page; false when a character has no exact OEM byte.
bool ToOem(const std::wstring &wide, std::string *oem)
{
    oem->clear();
    if (wide.empty())
        return true;
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                        static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    oem->resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          oem->data(), n, nullptr, &usedDefault);
    std::wstring back;
    return !usedDefault && ToWide(CP_OEMCP, *oem, &back) && back == wide;
}

// The path in the OEM code page with every '%' doubled (cmd reads "%%" as one '%' in a
// batch file); false when the path fails the check.
bool BatchPathText(const std::string &path, std::string *text)
{
    std::wstring wide;
    std::string oem;
    if (!IsBatchSafePath(path) || !ToWide(CP_ACP, path, &wide) || !ToOem(wide, &oem))
        return false;
    text->clear();
    for (char c : oem)
        *text += c == '%' ? std::string("%%") : std::string(1, c);
    return true;
}

// Appends the line and CR LF.
void AppendBatchLine(std::string *batch, const std::string &line) { *batch += line + "\r\n"; }

void AppendDeleteFileLine(std::string *batch, const std::string &path)
{
    AppendBatchLine(batch, "del \"" + path + "\"");
}

void AppendRemoveDirLine(std::string *batch, const std::string &path)
{
    AppendBatchLine(batch, "rd \"" + path + "\"");
}

std::string UninstallerPathIn(const std::string &installDir)
{
    return installDir + (installDir.back() == '\\' ? "" : "\\") + kUninstallerFile;
}

std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
}

}  // namespace

std::string GetRemovalBatchPath()
{
    const char *data = ShellFolderPathA(CSIDL_COMMON_APPDATA);
    if (!data || !*data)
        return std::string();
    std::string folder(data);
    if (folder.back() == '\\')
        folder.pop_back();
    return folder + "\\" + kSetupProductKey + kBatchSuffix;
}

bool IsBatchSafePath(const std::string &path)
{
    if (!IsDrivePath(path))
        return false;
    std::wstring wide;
    if (!ToWide(CP_ACP, path, &wide))
        return false;
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c < 0x20 || c == 0x7F || wcschr(L"\"*?<>|/", c) || (c == L':' && i != 1))
            return false;
    }
    std::string oem;
    return ToOem(wide, &oem);
}

bool BuildRemovalBatch(const std::string &installDir, const std::string &batchPath, std::string *bytes)
{
    bytes->clear();
    std::string folder, uninstaller, batch;
    if (installDir.empty() || !BatchPathText(installDir, &folder) ||
        !BatchPathText(UninstallerPathIn(installDir), &uninstaller) || !BatchPathText(batchPath, &batch))
        return false;
    AppendBatchLine(bytes, "\"" + uninstaller + "\" /Close");
    AppendDeleteFileLine(bytes, uninstaller);
    AppendRemoveDirLine(bytes, folder);
    AppendDeleteFileLine(bytes, batch);
    return true;
}

DWORD WriteRemovalBatch(const std::string &installDir, const std::string &batchPath)
{
    std::string bytes;
    if (!BuildRemovalBatch(installDir, batchPath, &bytes))
        return ERROR_INVALID_PARAMETER;
    // Whatever lies under the name now (put there by anyone) goes; the batch is made new.
    DWORD error = DeleteFileForcedA(batchPath.c_str());
    if (error)
        return error;
    HANDLE file = OsCreateFileA(batchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    DWORD put = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr))
        error = LastErrorOr(1);
    else if (put != bytes.size())
        error = ERROR_DISK_FULL;
    ::CloseHandle(file);
    if (error)
        ::DeleteFileA(batchPath.c_str());
    return error;
}

DWORD StartRemovalBatch(const std::string &batchPath)
{
    const std::string system = SystemFolder();
    const size_t cut = batchPath.rfind('\\');
    // On cmd's own command line a '%' could still name a variable.
    if (system.empty() || !IsBatchSafePath(batchPath) || batchPath.find('%') != std::string::npos ||
        cut == std::string::npos)
        return ERROR_INVALID_PARAMETER;
    const std::string cmd = system + "\\cmd.exe";
    // cmd takes away the outer pair of quotes of what follows /c.
    std::string line = "\"" + cmd + "\" /d /v:off /c \"\"" + batchPath + "\"\"";
    const std::string folder = batchPath.substr(0, cut + 1);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          folder.c_str(), &start, &process))
        return LastErrorOr(1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}

DWORD ScheduleRemovalAtRestart(const std::string &installDir)
{
    if (!IsDrivePath(installDir))
        return ERROR_INVALID_PARAMETER;
    const std::string uninstaller = UninstallerPathIn(installDir);
    if (!::MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return LastErrorOr(1);
    if (!::MoveFileExA(installDir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return LastErrorOr(1);
    return 0;
}

void RunRemovalBatch()
{
    const std::string installDir = GetInstallDir();
    const std::string batchPath = GetRemovalBatchPath();
    std::string bytes;
    if (!BuildRemovalBatch(installDir, batchPath, &bytes) || batchPath.find('%') != std::string::npos) {
        ScheduleRemovalAtRestart(installDir);
        return;
    }
    if (WriteRemovalBatch(installDir, batchPath) == 0)
        StartRemovalBatch(batchPath);
}
