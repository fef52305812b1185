// Scenarios of the main program as a user meets it: each test starts Morvantis-sim.exe in
// processes of its own, on a dock description and data folder of its own in the build
// tree, and drives it through the test channel. Every program a test starts ends with it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/channelclient.h"
#include "tests/support/programrun.h"

namespace scenario {

using testsupport::ChannelClient;
using testsupport::ControlTree;
using testsupport::DumpEntry;
using testsupport::ProgramRun;

inline std::string Env(const char *name)
{
    char v[1024];
    DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    return n > 0 && n < sizeof v ? std::string(v) : std::string();
}

inline std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// Deletes a folder with everything in it.
inline void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((path + "/*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = d.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(h, &d));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

// The bays of a dock description. Both bays answer as the first bay of a dock when
// twoDocks is set: the program then sees two docks.
struct DockShape {
    bool present = true;
    bool twoDocks = false;
};

// One started copy of the program with its channel.
struct Program {
    ProgramRun run;
    ChannelClient channel;
};

class Scenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        binary = Env("MORVANTIS_BINARY_DIR");
        if (binary.empty())
            GTEST_SKIP() << "run through ctest";
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = binary + "/uitests/" + info->test_suite_name() + "." + info->name();
        CreateDirectoryA(("Z:" + binary + "/uitests").c_str(), nullptr);
        RemoveTree("Z:" + folder);
        CreateDirectoryA(("Z:" + folder).c_str(), nullptr);
        CreateDirectoryA(("Z:" + folder + "/data").c_str(), nullptr);
        exe = L"Z:" + Wide(binary) + L"/app/ui/Morvantis-sim.exe";
    }

    // Writes the dock description of the shape; returns its Windows path.
    std::string WriteDock(const DockShape &shape, const std::string &name = "dock.ini")
    {
        std::string images = binary + "/simdemo";
        std::string text = "[dock]\npresent=" + std::string(shape.present ? "1" : "0") + "\nstrict=1\n";
        for (int bay = 1; bay <= 2; ++bay) {
            bool first = bay == 1 || shape.twoDocks;
            text += "[bay" + std::to_string(bay) + "]\nimage=" + images + "/bay" + std::to_string(bay) +
                    ".img\nsector_size=512\ndisk_number=" + std::to_string(bay) +
                    "\nvendor=QMVEND\nproduct=Dock Bay " + (bay == 1 ? "One" : "Two") +
                    "\nrevision=0100\nserial=5A000000000" + (shape.twoDocks ? std::to_string(bay) : "1") +
                    "\ndevice_code=QMH2\nbay_index=" + (first ? "0" : "1") +
                    "\nbay_code=" + (first ? "0" : "1") + "\nletters=" + (bay == 1 ? "E" : "F") + "\n";
        }
        text += "[system]\ndisk_number=0\n";
        std::string path = "Z:" + folder + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        return path;
    }

    // Starts a copy of the program on the description; attaches its channel.
    Program *Start(const std::string &dock, bool attach = true)
    {
        programs.push_back(std::make_unique<Program>());
        Program *p = programs.back().get();
        std::wstring data = L"Z:" + Wide(folder) + L"/data";
        bool started = p->run.Start(
            exe, L"", {{L"MORVANTIS_SIM_DOCK", Wide(dock)}, {L"MORVANTIS_DATA_ROOT", data}}, 150);
        EXPECT_TRUE(started) << "cannot start Morvantis-sim.exe";
        if (started && attach) {
            EXPECT_TRUE(p->channel.AttachToProcess(p->run.Pid(), 30000)) << "the program does not answer";
        }
        return p;
    }

    // Waits for the program's end; its exit code, or -1 when it still runs.
    static long Ended(Program *p, DWORD ms)
    {
        DWORD code = 0;
        return p->run.WaitExit(ms, &code) ? static_cast<long>(code) : -1;
    }

    // The selector frame is up: the dock is open and the first page shows.
    static bool SelectorUp(Program *p)
    {
        return p->channel.WaitFor(
            [](const ControlTree &t) { return t.Showing("Bay1Tree") && t.Showing("CloseButton"); }, 60000);
    }

    // Waits for a message box and returns its text (empty when none came).
    static std::string WaitForBox(Program *p, DWORD ms = 30000)
    {
        ControlTree t;
        if (!p->channel.WaitFor([](const ControlTree &d) { return d.Showing("MessageBox/Text"); }, ms, &t))
            return std::string();
        return t.Find("MessageBox/Text")->Get("caption");
    }

    static std::string Probe(Program *p, const std::string &what) { return p->channel.Send("probe " + what); }

    // Waits until the probe answers exactly that text.
    static bool ProbeBecomes(Program *p, const std::string &what, const std::string &expect, DWORD ms = 10000)
    {
        DWORD end = GetTickCount() + ms;
        do {
            if (Probe(p, what) == expect)
                return true;
            Sleep(100);
        } while (static_cast<int>(end - GetTickCount()) > 0);
        return false;
    }

    // Windows path of a file in the build tree's screenshot folder.
    std::string ScreenshotPath(const std::string &name)
    {
        CreateDirectoryA(("Z:" + binary + "/screenshots").c_str(), nullptr);
        return "Z:" + binary + "/screenshots/" + name;
    }

    std::string binary, folder;
    std::wstring exe;
    std::vector<std::unique_ptr<Program>> programs;
};

// A 24-bit bitmap file as the channel's capture writes it.
class Bitmap {
public:
    explicit Bitmap(const std::string &path)
    {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return;
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        if (fread(&fh, sizeof fh, 1, f) == 1 && fread(&ih, sizeof ih, 1, f) == 1 && ih.biBitCount == 24) {
            w = ih.biWidth;
            h = ih.biHeight;
            stride = (w * 3 + 3) & ~3;
            pixels.resize(static_cast<size_t>(stride) * h);
            fseek(f, static_cast<long>(fh.bfOffBits), SEEK_SET);
            if (fread(pixels.data(), 1, pixels.size(), f) != pixels.size())
                w = h = 0;
        }
        fclose(f);
    }
    // 0xBBGGRR at (x, y) from the top left; 0xFFFFFFFF outside.
    unsigned At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0xFFFFFFFFu;
        const uint8_t *p = &pixels[static_cast<size_t>(h - 1 - y) * stride + x * 3];
        return (static_cast<unsigned>(p[0]) << 16) | (p[1] << 8) | p[2];
    }
    // Pixels of the rectangle that differ from the colour.
    int CountOther(const RECT &r, unsigned color) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(x, y) != color;
        return n;
    }
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> pixels;
};

}  // namespace scenario
