// The whole product as a user meets it, in a fresh prefix copy of its own (prefixrun.sh):
// the installer's wizard (agreement, Install, Done, which starts the installed main program),
// Morvantis-sim.exe on the installed settings with a FAT32 source and an NTFS target, the
// plan by drag and drop, the copy watched to the result page, Save Result, Close back to the
// selector, the quit question, and the installed Uninstall.exe (Yes, Done). Afterwards the
// target passes the checker and holds the plan byte for byte, the source is unchanged, the
// report has the run's lines and nothing of the product is left in the prefix.
#include <windows.h>

#include <tlhelp32.h>

#include "setup/install/systemtests/installscenario.h"
#include "setup/uninstall/systemtests/seed.h"
#include "tests/acceptance/copyscene.h"

namespace {

using acceptance::ControlTree;
using testsupport::ChannelClient;
using testsupport::ProgramRun;

std::string Field(ChannelClient &c, const std::string &name, const char *key = "caption")
{
    const ControlTree t = c.Dump();
    const testsupport::DumpEntry *e = t.Find(name);
    return e ? e->Get(key) : "<missing " + name + ">";
}

bool WaitTitle(ChannelClient &c, const std::string &form, const std::string &title, DWORD ms = 60000)
{
    return c.WaitFor(
        [&](const ControlTree &t) {
            const testsupport::DumpEntry *e = t.Find(form + "/Title");
            return e && e->Get("caption") == title;
        },
        ms);
}

// The processes of this prefix running the program file (its name without folder).
std::vector<DWORD> ProcessesOf(const wchar_t *exeName)
{
    std::vector<DWORD> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, exeName) == 0)
            found.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return found;
}

void EndProcess(DWORD pid)
{
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h)
        return;
    TerminateProcess(h, 1);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
}

// Ends what the installer's Done started (also when the test failed before).
struct StartedByDone {
    ~StartedByDone()
    {
        for (DWORD pid : ProcessesOf(L"Morvantis.exe"))
            EndProcess(pid);
    }
};

class Product : public acceptance::CopyScene {
protected:
    void InstallThroughTheWizard()
    {
        const std::string installer = scenario::Env("MORVANTIS_INSTALL_ACCEPTANCE");
        ASSERT_FALSE(installer.empty()) << "MORVANTIS_INSTALL_ACCEPTANCE";
        ProgramRun setup;
        ASSERT_TRUE(setup.Start(seed::Wide(simscene::WinPath(installer)), L"", {}, 120));
        ChannelClient c;
        ASSERT_TRUE(c.AttachToProcess(setup.Pid(), 30000));
        ASSERT_TRUE(c.WaitShowing("FormInstall/MiddleButton", 30000));
        EXPECT_EQ(Field(c, "FormInstall/Title"), "Welcome to the Setup Wizard");
        EXPECT_EQ(Field(c, "MiddleButton", "buttonenabled"), "0") << "Install before the agreement";
        ASSERT_TRUE(c.Ok("click AgreementBox"));
        ASSERT_TRUE(c.WaitFor(
            [](const ControlTree &t) {
                const testsupport::DumpEntry *e = t.Find("MiddleButton");
                return e && e->Get("buttonenabled") == "1";
            },
            10000));
        ASSERT_TRUE(c.Ok("click MiddleButton"));
        ASSERT_TRUE(WaitTitle(c, "FormInstall", "Installation complete.", 120000))
            << Field(c, "FormInstall/Title");
        EXPECT_EQ(Field(c, "RightButton", "text"), "Done");
        ASSERT_TRUE(c.Ok("click RightButton"));
        DWORD code = 1;
        ASSERT_TRUE(setup.WaitExit(20000, &code));
        EXPECT_EQ(code, 0u);
        // Done started the installed program (still in the installer's job, which ends it
        // with the run).
        bool shown = false;
        for (int i = 0; i < 200 && !shown; ++i, Sleep(100))
            for (DWORD pid : ProcessesOf(L"Morvantis.exe"))
                shown = shown || !testsupport::ApplicationWindowsOf(pid).empty();
        EXPECT_TRUE(shown) << "Done did not start the installed Morvantis.exe";
    }

    void UninstallThroughTheWizard(const seed::Places &places)
    {
        ProgramRun removal;
        ASSERT_TRUE(removal.Start(seed::Wide(places.uninstaller), L"", {}, 120));
        ChannelClient c;
        ASSERT_TRUE(c.AttachToProcess(removal.Pid(), 30000));
        ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
        EXPECT_EQ(Field(c, "QuestionLabel"), "Do you want to uninstall Morvantis ?");
        ASSERT_TRUE(c.Ok("click MiddleButton"));
        ASSERT_TRUE(WaitTitle(c, "FormUninstall", "Uninstallation is complete.", 120000));
        ASSERT_TRUE(c.Ok("click RightButton"));
        DWORD code = 1;
        ASSERT_TRUE(removal.WaitExit(20000, &code));
        EXPECT_EQ(code, 0u);
        // The removal batch deletes the uninstaller, its folder and itself afterwards.
        for (int i = 0; i < 300 && (seed::Exists(places.installDir) || seed::Exists(places.batch)); ++i)
            Sleep(100);
    }
};

TEST_F(Product, InstalledCopiedReportedAndUninstalled)
{
    if (scenario::Env("MORVANTIS_SETUP_VERIFIER").empty())
        GTEST_SKIP() << "runs in a prefix copy of its own (prefixrun.sh)";
    if (GetFileAttributesA("Z:\\usr\\bin\\ntfs-3g") == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA("Z:\\usr\\sbin\\losetup") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "needs ntfs-3g and losetup";
    const seed::Places places = seed::PlacesOf("C:\\Program Files\\ZelkMorvantis2");
    const std::vector<std::string> before = scenario::Dump(seed::DumpFolders(places));
    ASSERT_NO_FATAL_FAILURE(MakeImages({"fat32", 64, 512}, {"ntfs", 64, 512}));

    // Install: the shipped main program and the uninstaller land in the install folder, the
    // shortcuts, the uninstall entry and the settings file are there; Done starts the
    // installed program.
    StartedByDone started;
    ASSERT_NO_FATAL_FAILURE(InstallThroughTheWizard());
    EXPECT_EQ(scenario::Dump({places.installDir}, {"file " + places.mainProgram + " "}),
              std::vector<std::string>({installscenario::FileLine(
                  places.mainProgram, installscenario::UnixEnvPath("MORVANTIS_MAIN_FILE"))}));
    EXPECT_TRUE(seed::Exists(places.uninstaller));
    EXPECT_TRUE(seed::Exists(places.settings)) << places.settings;
    EXPECT_FALSE(scenario::Dump({places.programsFolder}, {"link "}).empty()) << "no Start menu shortcuts";
    EXPECT_FALSE(scenario::Dump({}, {"key "}).empty()) << "no registry entries";
    // The installed program has no dock here: it was ended with the installer's run, and the
    // simulated-dock build of the same program is used on the installation's settings.
    for (DWORD pid : ProcessesOf(L"Morvantis.exe"))
        EndProcess(pid);
    ASSERT_NO_FATAL_FAILURE(StartOnImages("copy_delay_ms=1000", false));
    if (!IsSkipped()) {
        ASSERT_NO_FATAL_FAILURE(PlanByDragAndDrop());
        ASSERT_NO_FATAL_FAILURE(Screenshot("acceptance-selector"));
        ASSERT_NO_FATAL_FAILURE(ClickStart());
        ASSERT_NO_FATAL_FAILURE(WatchProgress("acceptance-progress"));
        ASSERT_NO_FATAL_FAILURE(WaitCompleted("acceptance-result"));
        ASSERT_NO_FATAL_FAILURE(SaveReport(simscene::WinPath(unix + "/report.txt")));
        ASSERT_NO_FATAL_FAILURE(CloseToSelector("acceptance-copied"));
    }
    ASSERT_NO_FATAL_FAILURE(Quit());
    if (!IsSkipped())
        JudgeImages();

    ASSERT_NO_FATAL_FAILURE(UninstallThroughTheWizard(places));
    EXPECT_FALSE(seed::Exists(places.installDir));
    EXPECT_FALSE(seed::Exists(places.batch));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before) << "left in the prefix";
}

}  // namespace
