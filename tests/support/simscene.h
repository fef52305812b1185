// Test helper of the program scenarios: a folder beside the Wine prefix for one scenario, FAT16
// disk images made on the Unix side, Morvantis-sim.exe started on a dock description with file
// views and attached through the test channel, message boxes read and answered, screenshots as
// PNG in the build tree, and the Unix-side judges (md5sum, fsck.fat).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channelclient.h"
#include "tests/support/programrun.h"

namespace simscene {

inline std::wstring Widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

inline std::string Utf8(const std::wstring &w)
{
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// The Windows form of a Unix path (through drive Z).
inline std::string WinPath(const std::string &unixPath)
{
    std::string s = "Z:" + unixPath;
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// Runs a shell command on the Unix side and waits until it has finished, at most timeoutMs (a
// Wine process cannot wait on a Unix child: the command touches a marker file). Double quotes
// in the command reach the shell.
inline bool RunUnix(const std::string &command, DWORD timeoutMs = 10000)
{
    char prefix[1024] = {};
    GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    const std::string marker = std::string(prefix) + "-scene-marker-" + std::to_string(GetCurrentProcessId());
    const std::string winMarker = WinPath(marker);
    DeleteFileA(winMarker.c_str());
    std::string escaped;
    for (char c : command)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    std::string line = "Z:\\bin\\sh -c \"" + escaped + "; touch '" + marker + "'\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (DWORD waited = 0; waited < timeoutMs; waited += 25) {
        if (GetFileAttributesA(winMarker.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA(winMarker.c_str());
            return true;
        }
        Sleep(25);
    }
    return false;
}

// The top-level dialog windows (class "#32770") of a process.
inline std::vector<HWND> DialogsOf(DWORD pid)
{
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND h, LPARAM p) WINAPI -> BOOL {
            auto *s = reinterpret_cast<Search *>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            if (owner == s->pid && IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0)
                s->found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits for the count of the process's dialogs to reach n; the newest when it does.
inline HWND WaitDialogs(DWORD pid, size_t n, DWORD ms = 15000)
{
    for (DWORD waited = 0; waited < ms; waited += 100) {
        std::vector<HWND> d = DialogsOf(pid);
        if (d.size() >= n)
            return d.front();
        Sleep(100);
    }
    return nullptr;
}

// Types a file name into the system's save dialog and presses its OK button.
inline void AnswerSaveDialog(HWND dialog, const std::string &path)
{
    const std::wstring name = Widen(path);
    SendMessageW(GetDlgItem(dialog, 1148), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(GetDlgItem(dialog, 1152), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// The lines of a saved report (UTF-16 with a byte-order mark, CR LF after every line); false
// when the file is not of that form.
inline bool ReadReportLines(const std::string &path, std::vector<std::string> *lines)
{
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), {});
    if (raw.size() < 4 || static_cast<unsigned char>(raw[0]) != 0xFF ||
        static_cast<unsigned char>(raw[1]) != 0xFE)
        return false;
    std::wstring text(reinterpret_cast<const wchar_t *>(raw.data() + 2), (raw.size() - 2) / 2);
    lines->clear();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(L"\r\n", at);
        if (end == std::wstring::npos)
            return false;
        lines->push_back(Utf8(text.substr(at, end - at)));
        at = end + 2;
    }
    return true;
}

// One scenario: its folder, the program run and the channel to it.
class SimScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("MORVANTIS_SOURCE_DIR") ||
            GetFileAttributesA("Z:\\usr\\sbin\\mkfs.fat") == INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesA("Z:\\usr\\bin\\mcopy") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ctest, mkfs.fat and mtools";
        exe = testsupport::FindInBuildTree(L"app\\ui\\Morvantis-sim.exe");
        ASSERT_FALSE(exe.empty());
        char prefix[1024] = {};
        GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
        static int serial = 0;
        unix = std::string(prefix) + "-scene-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++serial);
        ASSERT_TRUE(RunUnix("rm -rf '" + unix + "' && mkdir -p '" + unix + "/data' '" + unix + "/views'"));
    }

    void TearDown() override
    {
        run.reset();  // ends the program on every path, so its views are handed back
        if (!unix.empty())
            RunUnix("rm -rf '" + unix + "'", 60000);
    }

    // The text a Unix command leaves, with "rc=<exit code>" at its end.
    std::string Unix(const std::string &command, DWORD ms = 60000)
    {
        const std::string out = unix + "/out.txt";
        RunUnix("(" + command + ") > '" + out + "' 2>&1; echo rc=$? >> '" + out + "'", ms);
        std::ifstream in(WinPath(out));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Images bay1.img and bay2.img of 96 MiB with an MBR and one FAT16 partition at 1 MiB,
    // holding the files (relative path with '/' -> size in bytes, random bytes) of each bay.
    void MakeFatImages(const std::map<std::string, uint64_t> &sourceFiles,
                       const std::map<std::string, uint64_t> &targetFiles)
    {
        for (int bay = 1; bay <= 2; ++bay) {
            const std::string img = unix + "/bay" + std::to_string(bay) + ".img";
            const std::string staging = unix + "/fill" + std::to_string(bay);
            // Partition entry: type 6 from sector 2048, 194560 sectors; then the signature.
            std::string command =
                "mkdir -p '" + staging + "' && truncate -s 96M '" + img +
                "' && printf '\\000\\000\\000\\000\\006\\000\\000\\000\\000\\010\\000\\000"
                "\\000\\370\\002\\000' | dd of='" +
                img + "' bs=1 seek=446 conv=notrunc status=none && printf '\\125\\252' | dd of='" + img +
                "' bs=1 seek=510 conv=notrunc status=none";
            for (const auto &f : bay == 1 ? sourceFiles : targetFiles) {
                const std::string path = staging + "/" + f.first;
                command += " && mkdir -p '" + path.substr(0, path.rfind('/')) + "' && head -c " +
                           std::to_string(f.second) + " /dev/urandom > '" + path + "'";
            }
            command += " && export MTOOLS_SKIP_CHECK=1 && /usr/sbin/mkfs.fat -F 16 -s 4 --offset=2048 '" +
                       img + "' 97280 >/dev/null && if [ -n \"$(ls -A '" + staging +
                       "')\" ]; then mcopy -s -p -m -i '" + img + "@@1M' '" + staging + "'/* ::/; fi";
            const std::string out = Unix(command);
            ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    std::string Md5(int bay)
    {
        return Unix("md5sum < '" + unix + "/bay" + std::to_string(bay) + ".img'").substr(0, 32);
    }
    // fsck.fat of a bay's partition (after the program ended); "rc=0" in it when clean.
    std::string CheckFat(int bay)
    {
        const std::string img = unix + "/bay" + std::to_string(bay) + ".img", part = unix + "/part.img";
        return Unix("dd if='" + img + "' of='" + part +
                    "' bs=1M skip=1 status=none && /usr/sbin/fsck.fat -n '" + part + "'; rc=$?; rm -f '" +
                    part + "'; exit $rc");
    }

    // Starts the program on the two images with file views (letters V and W, the dock's keys
    // extra added to [dock]) and waits until both bays' drives are there.
    void StartProgram(const std::string &dockKeys = "")
    {
        const std::string ini = unix + "/dock.ini";
        std::ofstream(WinPath(ini)) << "[dock]\npresent=1\n"
                                    << dockKeys << "\nview_root=" << unix << "/views\n[bay1]\nimage=" << unix
                                    << "/bay1.img\nletters=V\nfile_view=1\n"
                                    << "[bay2]\nimage=" << unix << "/bay2.img\nletters=W\nfile_view=1\n";
        run = std::make_unique<testsupport::ProgramRun>();
        ASSERT_TRUE(run->Start(exe, L"",
                               {{L"MORVANTIS_SIM_DOCK", Widen(WinPath(ini))},
                                {L"MORVANTIS_DATA_ROOT", Widen(WinPath(unix + "/data"))}},
                               300));
        ASSERT_TRUE(channel.AttachToProcess(run->Pid(), 60000));
        std::string roots;
        for (int i = 0;
             i < 300 && (roots.find("V:0") == std::string::npos || roots.find("W:1") == std::string::npos);
             ++i) {
            Sleep(100);
            channel.Ok("probe roots", &roots);
        }
        ASSERT_NE(roots.find("V:0"), std::string::npos) << roots;
        ASSERT_NE(roots.find("W:1"), std::string::npos) << roots;
    }

    // Waits until the program's log of queued replies has held the text.
    bool WaitLog(const std::string &text, DWORD ms = 20000)
    {
        for (DWORD waited = 0; waited < ms; waited += 100) {
            std::string log;
            channel.Ok("log", &log);
            logText += log;
            if (logText.find(text) != std::string::npos)
                return true;
            Sleep(100);
        }
        return false;
    }

    // The caption of a control in a dump.
    static std::string Caption(const testsupport::ControlTree &t, const std::string &name)
    {
        const testsupport::DumpEntry *e = t.Find(name);
        return e ? e->Get("caption") : "<missing " + name + ">";
    }
    // The text of the program's message box; empty when none shows.
    std::string BoxText()
    {
        testsupport::ControlTree t = channel.Dump();
        return t.Showing("MessageBox/Text") ? Caption(t, "MessageBox/Text") : std::string();
    }
    bool WaitBox(const std::string &text, DWORD ms = 15000)
    {
        for (DWORD waited = 0; waited < ms; waited += 100) {
            if (BoxText() == text)
                return true;
            Sleep(100);
        }
        return false;
    }
    // The main window as <build>/screenshots/<name>.png.
    void Screenshot(const std::string &name)
    {
        char build[1024] = {}, source[1024] = {};
        GetEnvironmentVariableA("MORVANTIS_BINARY_DIR", build, sizeof build);
        GetEnvironmentVariableA("MORVANTIS_SOURCE_DIR", source, sizeof source);
        const std::string folder = std::string(build) + "/screenshots", bmp = unix + "/" + name + ".bmp";
        ASSERT_TRUE(channel.Ok("capture MainForm " + WinPath(bmp)));
        const std::string out =
            Unix("mkdir -p '" + folder + "' && python3 '" + source + "/tests/support/bmp2png.py' '" + bmp +
                 "' '" + folder + "/" + name + ".png'");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    // Ends the program through its close button and the quit question.
    void Quit()
    {
        ASSERT_TRUE(channel.Ok("click CloseButton"));
        ASSERT_TRUE(WaitBox("Are you sure you want to quit?"));
        ASSERT_TRUE(channel.Ok("answer Yes"));
        ASSERT_TRUE(run->WaitExit(30000));
    }

    std::wstring exe;
    std::string unix;
    std::string logText;
    std::unique_ptr<testsupport::ProgramRun> run;
    testsupport::ChannelClient channel;
};

}  // namespace simscene
