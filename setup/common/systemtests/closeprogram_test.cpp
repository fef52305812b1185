// Closing a running main program (the stub) with its quit refusals, a cancel and a hang.
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "setup/common/programwindow.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupbuttons.h"
#include "setup/common/setupcancel.h"
#include "setup/common/setupsteps.h"
#include "tests/support/setup/scenario.h"

namespace {

// Each test runs CloseRunningProgram against a stub process whose start argument sets how it
// answers a close, then compares the returned code, the percent values and the stub's own log. The
// fixture shows a real form with a Cancel button, because a cancel has to arrive as mouse messages
// that the close attempt pumps while it waits. Record ties the two together: it collects the
// values and posts the click once enough of them have come. The three globals carry this state
// between Record and the test, so SetUp sets them afresh each time.
std::vector<int> progress;
int cancelAfter = -1;  // values reported before Cancel is clicked; -1 never
HWND cancelHost = nullptr;

// Records each value; after cancelAfter values posts a click on the Cancel button, which
// the close attempt's message pump delivers.
void Record(int percent)
{
    progress.push_back(percent);
    // The list grows by one per call, so the equality holds once and one click is posted; a >=
    // here would post another click with each later value.
    if (cancelAfter >= 0 && static_cast<int>(progress.size()) == cancelAfter) {
        // The messages go to the form's window, so the point is in the form's client coordinates
        // and must fall on the button.
        PostMessageW(cancelHost, WM_MOUSEMOVE, 0, MAKELPARAM(50, 12));
        PostMessageW(cancelHost, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 12));
        PostMessageW(cancelHost, WM_LBUTTONUP, 0, MAKELPARAM(50, 12));
    }
}

class CloseProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = new TApplication();
        app->SetTitle(L"Morvantis Uninstall");
        form = new TForm(app);
        form->SetBounds(300, 300, 200, 60);
        TclCaptionButton *cancel = CreateCaptionButton(form);
        ASSERT_NE(cancel, nullptr);
        cancel->SetCaption(L"Cancel");
        cancel->CtlSetOnClick([](TObject *) { RequestSetupCancel(); });
        cancel->CtlSetVisible(true);
        form->Show();
        cancelHost = form->Handle();
        progress.clear();
        cancelAfter = -1;
        SetProgressObserver(Record);
        BeginSetupSteps();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        log = std::string(temp) + "stubmain.log";
    }
    void TearDown() override
    {
        EndSetupSteps();
        SetProgressObserver(nullptr);
        delete app;
    }
    TApplication *app = nullptr;
    TForm *form = nullptr;
    std::string log;
};

TEST_F(CloseProgram, NoneRunning)
{
    EXPECT_EQ(CloseRunningProgram("Zelk Morvantis 2-Bays ", 0, 5), 0u);
    // With no window to close, the attempts report nothing and the range is finished at once: 0 +
    // 5 gives 5.
    EXPECT_EQ(progress, std::vector<int>({5}));
}

TEST_F(CloseProgram, RefusesTwiceThenCloses)
{
    scenario::StubMain stub(log, "refuse:2");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    EXPECT_EQ(CloseRunningProgram("Zelk Morvantis 2-Bays ", 10, 5), 0u);
    // Attempts at 10, 11 and 12 match the three closes in the log, two refused and one accepted;
    // success then jumps to the end of the range, 10 + 5 = 15.
    EXPECT_EQ(progress, std::vector<int>({10, 11, 12, 15}));
    EXPECT_TRUE(stub.Ended(5000));
    EXPECT_EQ(stub.Log(), "start close close close end");
}

TEST_F(CloseProgram, CancelWhileItRefuses)
{
    scenario::StubMain stub(log, "refuse:1000");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    cancelAfter = 3;
    EXPECT_EQ(CloseRunningProgram("Zelk Morvantis 2-Bays ", 0, 2), static_cast<DWORD>(ERROR_CANCELLED));
    // Attempts 0, 1, 2 and then the last value again; the click arrives during the fourth.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 3), std::vector<int>({0, 1, 2}));
    EXPECT_LE(progress.size(), 4u);
    EXPECT_FALSE(stub.Ended(0));
    // Just the first 17 characters are compared, since the number of closes sent before the click
    // is handled can vary.
    EXPECT_EQ(stub.Log().substr(0, 17), "start close close");
}

TEST_F(CloseProgram, HungProgramDoesNotBlockCancel)
{
    scenario::StubMain stub(log, "hang");
    HWND window = stub.WaitForWindow();
    ASSERT_NE(window, nullptr);
    // The system calls a window hung after some seconds without taking messages.
    for (int i = 0; i < 100 && !IsHungAppWindow(window); ++i)
        Sleep(100);
    // The loop waits at most 100 x 100 ms, so this assertion tells a window that was never marked
    // hung from a failure of the close itself.
    ASSERT_TRUE(IsHungAppWindow(window));
    cancelAfter = 2;
    const DWORD start = GetTickCount();
    EXPECT_EQ(CloseRunningProgram("Zelk Morvantis 2-Bays ", 0, 5), static_cast<DWORD>(ERROR_CANCELLED));
    // The unsigned difference stays right even if the tick counter wraps to zero in between.
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 2), std::vector<int>({0, 1}));
    EXPECT_EQ(stub.Log(), "start");
}

}  // namespace
