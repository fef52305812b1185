// Helpers of the installer's scenarios, which run in a prefix copy of their own: the
// installer's paths, a silent run with its progress values, the folders it writes, and the
// verifier's lines that a fresh installation should leave.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "tests/support/programrun.h"
#include "tests/support/setup/scenario.h"

namespace installscenario {

// A Unix path of the environment as a path of the prefix's Z: drive.
inline std::string UnixEnvPath(const char *name)
{
    std::string path = scenario::Env(name);
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path.empty() ? path : "Z:" + path;
}

inline std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

inline std::string ShellFolder(int csidl)
{
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
    return path;
}

inline std::string TempFile(const char *name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name;
}

// The verifier's "file" line of a file outside the prefix copy, as it would be at path.
inline std::string FileLine(const std::string &path, const std::string &source)
{
    std::string data;
    if (FILE *f = fopen(source.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            data.append(buffer, n);
        fclose(f);
    }
    unsigned long long hash = 1469598103934665603ull;
    for (unsigned char c : data)
        hash = (hash ^ c) * 1099511628211ull;
    char text[20];
    snprintf(text, sizeof text, "%016llx", hash);
    return "file " + path + " " + std::to_string(data.size()) + " " + text;
}

inline long FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)
               ? static_cast<long>(data.nFileSizeLow)
               : -1;
}

inline std::vector<int> ReadNumbers(const std::string &path)
{
    std::vector<int> values;
    if (FILE *f = fopen(path.c_str(), "r")) {
        int v;
        while (fscanf(f, "%d", &v) == 1)
            values.push_back(v);
        fclose(f);
    }
    return values;
}

// The progress values of a sequence: runs of one repeated value (the close attempts) are
// kept as they are.
struct Installer {
    std::string progressLog = TempFile("install-progress.log");
    std::string stubLog = TempFile("stub-started.log");
    testsupport::ProgramRun run;

    Installer()
    {
        DeleteFileA(progressLog.c_str());
        DeleteFileA(stubLog.c_str());
    }
    bool Start(const std::string &args, const char *exeVariable = "MORVANTIS_INSTALL_TEST")
    {
        return run.Start(
            Wide(UnixEnvPath(exeVariable)), Wide(args),
            {{L"MORVANTIS_PROGRESS_LOG", Wide(progressLog)}, {L"MORVANTIS_STUB_LOG", Wide(stubLog)}}, 120);
    }
    // Runs "/silent" to its end; the exit code, or 0xFFFFFFFF when it did not end in time.
    DWORD Silent(DWORD waitMs = 60000)
    {
        DWORD code = 0xFFFFFFFF;
        if (!Start("/silent") || !run.WaitExit(waitMs, &code))
            return 0xFFFFFFFF;
        return code;
    }
    std::vector<int> Progress() const { return ReadNumbers(progressLog); }
    // What the stub main program logged when the installer started it; "" when it did not.
    std::string Started() const
    {
        std::string text;
        if (FILE *f = fopen(stubLog.c_str(), "r")) {
            char line[1024];
            while (fgets(line, sizeof line, f))
                text += line;
            fclose(f);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
};

inline std::string InstallFolder() { return ShellFolder(CSIDL_PROGRAM_FILES) + "\\ZelkMorvantis2"; }
inline std::string ProgramsFolder()
{
    return ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Zelk Morvantis for 2-Bays";
}
inline std::string DesktopFolder() { return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }

// The verifier's lines of the install folder, the Programs folder, the desktop and the
// registry and settings.
inline std::vector<std::string> DumpAll(const std::string &installFolder = InstallFolder())
{
    return scenario::Dump({installFolder, ProgramsFolder(), DesktopFolder()});
}

// The progress of a fresh installation (before Windows 8 with the Uninstall shortcut's 52),
// five language tables.
inline std::vector<int> FreshProgress(bool uninstallShortcut)
{
    std::vector<int> p = {5, 30, 31, 32, 33, 34, 35, 40, 45, 50, 51};
    if (uninstallShortcut)
        p.push_back(52);
    for (int v : {55, 56, 57, 58, 59, 60, 65, 65, 70, 75, 80, 90, 95})
        p.push_back(v);
    return p;
}

}  // namespace installscenario
