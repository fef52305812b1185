// A program started by a test: its own environment (for example the dock description of the
// simulated-dock build), a job that ends it with the test process, and a watchdog that ends
// it after a time limit. The run ends the program on every exit path (destructor).
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Starts exe with the command-line arguments and the extra environment variables
    // (added to this process's own); the watchdog ends it after watchdogSeconds. False
    // when it cannot be started.
    bool Start(const std::wstring &exe, const std::wstring &args,
               const std::vector<std::pair<std::wstring, std::wstring>> &env, unsigned watchdogSeconds);
    DWORD Pid() const { return pid_; }
    HANDLE Process() const { return process_; }
    bool Running() const;
    // Waits for the end; true with the exit code when it ended within the time.
    bool WaitExit(DWORD timeoutMs, DWORD *code = nullptr);
    // Whether the watchdog had to end the program.
    bool TimedOut() const { return timedOut_ != 0; }
    // Ends the program now (exit code 99) and waits for it.
    void Kill();

private:
    static DWORD WINAPI Watch(void *self);
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE watchdog_ = nullptr;
    HANDLE stop_ = nullptr;
    DWORD pid_ = 0;
    DWORD limitMs_ = 0;
    volatile LONG timedOut_ = 0;
};

// The folder of this test executable (Windows path, no trailing separator).
std::wstring ExeFolder();
// A file next to this test executable, or in a folder above it (the build tree's root for
// a program built elsewhere): the first "<folder>\\<relative>" that exists, walking up.
std::wstring FindInBuildTree(const std::wstring &relative);

}  // namespace testsupport
