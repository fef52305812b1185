// The uninstaller's wizard on a seeded installation: Yes, then Done, after which the batch
// file deletes the uninstaller, its folder and itself; a user's file keeps the folder; the
// stored language; the command lines that are not the wait mode; No; Cancel while the main
// program refuses to close; a failed removal; an uninstaller process that outlives its window.
#include "setup/uninstall/systemtests/wizard.h"

using testsupport::ChannelClient;
using testsupport::ProgramRun;

namespace {

class Wizard : public ::testing::Test {
protected:
    void SetUp() override { places = seed::Seed("C:\\Program Files\\ZelkMorvantis2"); }

    static std::string Text(ChannelClient &c, const std::string &name, const char *field = "caption")
    {
        return wizard::Text(c, name, field);
    }

    seed::Places places;
};

TEST_F(Wizard, YesThenDoneLeavesNothing)
{
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    wizard::YesThenDone(run, "wizard");
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.uninstaller));
    EXPECT_FALSE(seed::Exists(places.installDir));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), seed::LeftAfterRemoval(places));
}

TEST_F(Wizard, UserFileKeepsTheFolder)
{
    const std::string own = places.installDir + "\\my notes.txt";
    fclose(fopen(own.c_str(), "wb"));
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    wizard::YesThenDone(run, nullptr);
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.uninstaller));
    std::vector<std::string> left = seed::LeftAfterRemoval(places);
    left.insert(left.begin(), "file " + own + " 0 14650fb0739d0383");
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), left);
}

TEST_F(Wizard, StoredLanguageAndNo)
{
    SetFileAttributesA(places.settings.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(IniWriteString(places.settings.c_str(), "Display", "Lang", "DEU"));
    const std::vector<std::string> before = scenario::Dump(seed::DumpFolders(places));
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    EXPECT_EQ(Text(c, "Title"), "Morvantis deinstallieren");
    EXPECT_EQ(Text(c, "MiddleButton", "text"), "Ja");
    wizard::Screenshot(c, "german-confirm");
    ASSERT_TRUE(c.Ok("click RightButton"));
    EXPECT_TRUE(run.WaitExit(10000));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before);
}

// Only the exact "/Close" is the wait mode; the others start the wizard. "/Close" with no
// other uninstaller running ends at once.
TEST_F(Wizard, CommandLines)
{
    for (const wchar_t *args : {L"/close", L"/Close ", L"/Close x", L"/CLOSE"}) {
        ProgramRun run;
        ASSERT_TRUE(wizard::Start(run, places, args));
        ChannelClient c;
        ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
        EXPECT_TRUE(c.WaitShowing("QuestionLabel", 30000));
        ASSERT_TRUE(c.Ok("click RightButton"));
        EXPECT_TRUE(run.WaitExit(10000));
    }
    ProgramRun wait;
    ASSERT_TRUE(wizard::Start(wait, places, L"/Close"));
    DWORD code = 1;
    EXPECT_TRUE(wait.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

// A second uninstaller started while one runs only brings the first to the front.
TEST_F(Wizard, SecondInstanceEnds)
{
    ProgramRun first;
    ASSERT_TRUE(wizard::Start(first, places));
    ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(first.Pid(), 30000));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    ProgramRun second;
    ASSERT_TRUE(wizard::Start(second, places));
    DWORD code = 1;
    EXPECT_TRUE(second.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(first.Running());
    ASSERT_TRUE(c.Ok("click RightButton"));
    EXPECT_TRUE(first.WaitExit(10000));
}

class WizardCancel : public Wizard {};

TEST_F(WizardCancel, CancelWhileTheMainProgramRefuses)
{
    scenario::StubMain stub(seed::StubLog(), "refuse:1000");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    const std::vector<std::string> before = scenario::Dump(seed::DumpFolders(places));
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    ASSERT_TRUE(c.Ok("click MiddleButton"));
    ASSERT_TRUE(c.WaitShowing("ProgressBar", 30000));
    EXPECT_EQ(Text(c, "Title"), "Uninstalling...");
    EXPECT_EQ(Text(c, "RightButton", "text"), "Cancel");
    wizard::Screenshot(c, "progress");
    ASSERT_TRUE(c.Ok("click RightButton"));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    EXPECT_FALSE(c.Dump().Showing("ProgressBar"));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before);
    EXPECT_FALSE(stub.Ended(0));
    ASSERT_TRUE(c.Ok("click RightButton"));
    EXPECT_TRUE(run.WaitExit(10000));
}

// The main program's file held open without sharing: the removal stops with the system's
// message and returns to the confirmation page, from which it runs again.
TEST_F(WizardCancel, FailedRemovalReturnsToTheQuestion)
{
    HANDLE held =
        CreateFileA(places.mainProgram.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    ASSERT_TRUE(c.Ok("click MiddleButton"));
    ASSERT_TRUE(c.WaitShowing("MessageBox", 30000));
    EXPECT_FALSE(Text(c, "MessageBox/Text").empty());
    wizard::Screenshot(c, "error");
    ASSERT_TRUE(c.Ok("answer OK"));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    EXPECT_TRUE(seed::Exists(places.mainProgram));
    CloseHandle(held);
    wizard::YesThenDone(run, nullptr);
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.installDir));
}

// The first uninstaller's process lives on for a while after its window is gone: the batch
// waits for the process before it deletes the file.
class Linger : public Wizard {};

TEST_F(Linger, BatchWaitsForTheProcess)
{
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places, L"", {{L"MORVANTIS_TEST_LINGER_MS", L"4000"}}));
    ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    ASSERT_TRUE(c.Ok("click MiddleButton"));
    ASSERT_TRUE(c.WaitFor(
        [](const testsupport::ControlTree &t) {
            const testsupport::DumpEntry *title = t.Find("Title");
            return title && title->Get("caption") == "Uninstallation is complete.";
        },
        30000));
    ASSERT_TRUE(c.Ok("click RightButton"));
    // The window goes at once; the process stays about four seconds.
    for (int i = 0; i < 50 && FindWindowW(L"TApplication", L"Morvantis Uninstall"); ++i)
        Sleep(50);
    EXPECT_EQ(FindWindowW(L"TApplication", L"Morvantis Uninstall"), nullptr);
    EXPECT_TRUE(run.Running());
    Sleep(1500);
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(seed::Exists(places.batch));
    EXPECT_TRUE(seed::Exists(places.uninstaller));
    EXPECT_TRUE(run.WaitExit(10000));
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.uninstaller));
    EXPECT_FALSE(seed::Exists(places.installDir));
}

}  // namespace
