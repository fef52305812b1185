// Helpers of the setup scenarios, which run inside their own copy of a template prefix
// (prefixrun.sh): the verifier's dump, the stub main program, and a record of every path
// that is given a Users grant.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/security.h"

namespace scenario {

inline std::string Env(const char *name)
{
    char value[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value) : std::string();
}

// Runs a program with the command line and returns its standard output; "" when it cannot
// be started. Ends it after a minute.
inline std::string RunAndRead(const std::string &commandLine)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return std::string();
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    const BOOL started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    CloseHandle(write);
    std::string out;
    if (started) {
        // Drains the pipe until the program has ended (a process it started may keep the
        // pipe open) or a minute has passed.
        const DWORD deadline = GetTickCount() + 60000;
        for (;;) {
            DWORD available = 0;
            char buffer[4096];
            if (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available) {
                DWORD got = 0;
                if (ReadFile(read, buffer, sizeof buffer, &got, nullptr))
                    out.append(buffer, got);
                continue;
            }
            if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
                if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || !available)
                    break;
            } else if (static_cast<int>(deadline - GetTickCount()) < 0) {
                TerminateProcess(process.hProcess, 1);
                break;
            }
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read);
    return out;
}

// The verifier's lines for the folders, those starting with one of the prefixes (all when
// none is given).
inline std::vector<std::string> Dump(const std::vector<std::string> &folders,
                                     const std::vector<std::string> &prefixes = {})
{
    std::string command = "\"" + Env("MORVANTIS_SETUP_VERIFIER") + "\"";
    for (const std::string &f : folders)
        command += " \"" + f + "\"";
    const std::string out = RunAndRead(command);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        at = end + 1;
        bool wanted = prefixes.empty();
        for (const std::string &p : prefixes)
            wanted = wanted || line.rfind(p, 0) == 0;
        if (wanted && !line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The stub main program started with a log file and a mode (see stubmain.cpp); ended by
// the destructor when it is still running, also when the test failed.
class StubMain {
public:
    StubMain(const std::string &log, const std::string &mode) : log_(log)
    {
        DeleteFileA(log.c_str());
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        std::string line = "\"" + Env("MORVANTIS_SETUP_STUB") + "\" \"" + log + "\" " + mode;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                                  &info_);
    }
    ~StubMain()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(info_.hProcess, 1);
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    // Waits until the stub's application window exists; null when it does not come.
    HWND WaitForWindow() const
    {
        for (int i = 0; started_ && i < 400; ++i) {
            if (HWND w = FindWindowA("TApplication", "Zelk Morvantis 2-Bays "))
                return w;
            Sleep(25);
        }
        return nullptr;
    }
    bool Ended(DWORD waitMs) const
    {
        return started_ && WaitForSingleObject(info_.hProcess, waitMs) == WAIT_OBJECT_0;
    }
    // The log lines joined by blanks.
    std::string Log() const
    {
        std::string text;
        if (FILE *f = fopen(log_.c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof line, f)) {
                std::string l(line);
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                    l.pop_back();
                text += (text.empty() ? "" : " ") + l;
            }
            fclose(f);
        }
        return text;
    }

private:
    std::string log_;
    PROCESS_INFORMATION info_ = {};
    BOOL started_ = FALSE;
};

// Records the path of every object that a Users grant reaches (through the security calls'
// handle information, the grant's first call on the opened object).
class GrantRecorder {
public:
    GrantRecorder()
    {
        paths().clear();
        SecurityCalls.GetFileInformationByHandle = &Record;
    }
    ~GrantRecorder() { SecurityCalls = NativeSecurityObjectCalls(); }
    static std::vector<std::string> &paths()
    {
        static std::vector<std::string> list;
        return list;
    }

private:
    static BOOL WINAPI Record(HANDLE object, LPBY_HANDLE_FILE_INFORMATION info)
    {
        using FinalPath = DWORD(WINAPI *)(HANDLE, LPSTR, DWORD, DWORD);
        auto finalPath = reinterpret_cast<FinalPath>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
        char path[MAX_PATH * 2] = "<unknown>";
        if (finalPath)
            finalPath(object, path, sizeof path, 0);
        paths().push_back(path);
        return GetFileInformationByHandle(object, info);
    }
};

}  // namespace scenario
