// Start-up, dock choice, running copies and closing.
#include "app/ui/tests/mainwindow/scenario.h"

using namespace scenario;

namespace {

// Each test writes a dock description, starts the program on it, and waits for a dialog, the
// selector or the program's end. The tests read control state from dumps taken over the channel
// and send their answers back the same way. Window handles found in those dumps also allow direct
// Win32 checks of stacking, minimising and the dock query. Since the program runs as a separate
// process, a test waits for each state before acting on it.
constexpr UINT kDockQuery = 0x505;

HWND MainWindowOf(Program *p)
{
    // The dump carries the handle as decimal text. Window handles have only 32 significant bits,
    // so strtoul is wide enough even in a 64-bit build. Without a MainForm entry the result is
    // null.
    ControlTree t = p->channel.Dump();
    const DumpEntry *f = t.Find("MainForm");
    return f ? reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(f->Get("hwnd").c_str(), nullptr, 10)))
             : nullptr;
}

LRESULT DockQuery(HWND window, WPARAM tag = 90)
{
    // 12345 differs from the answers the tests expect (1, 0 and -1), so a reply that was never
    // written cannot pass for one of them.
    DWORD_PTR answer = 12345;
    // The 10 second limit and the abort flag keep a hung program from blocking the test run.
    SendMessageTimeoutW(window, kDockQuery, tag, 0, SMTO_ABORTIFHUNG, 10000, &answer);
    return static_cast<LRESULT>(answer);
}

class Startup : public Scenario {};

TEST_F(Startup, WithoutADockItSaysSoAndEndsWithoutTheQuitQuestion)
{
    Program *p = Start(WriteDock({false, false}));
    EXPECT_EQ(WaitForBox(p), "Docking not found.");
    ControlTree t = p->channel.Dump();
    // The box belongs to the application window and lies above the wait popup.
    const DumpEntry *box = t.Find("MessageBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Get("owner"), "application");
    EXPECT_TRUE(box->Flag("stayontop"));
    EXPECT_TRUE(box->Flag("modal"));
    EXPECT_FALSE(t.Showing("DiskDialog"));
    HWND boxWindow =
        reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(box->Get("hwnd").c_str(), nullptr, 10)));
    const DumpEntry *popup = t.Find("WaitPopup");
    ASSERT_NE(popup, nullptr);
    if (popup->Flag("visible")) {
        HWND popupWindow =
            reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(popup->Get("hwnd").c_str(), nullptr, 10)));
        // GW_HWNDPREV steps towards the top of the stacking order and gives null past the topmost
        // window, so this visits the windows above the box.
        for (HWND w = GetWindow(boxWindow, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
            EXPECT_NE(w, popupWindow) << "the wait popup covers the message box";
    }
    EXPECT_TRUE(p->channel.Ok("answer OK"));
    // Nobody would answer a quit question here, so one would keep the program from ending within
    // 20 seconds.
    EXPECT_EQ(Ended(p, 20000), 0) << "ended with another code, or asked the quit question";
}

TEST_F(Startup, WithOneDockTheSelectorShowsWithoutADialog)
{
    Program *p = Start(WriteDock({}));
    ASSERT_TRUE(SelectorUp(p));
    ControlTree t = p->channel.Dump();
    EXPECT_FALSE(t.Showing("DiskDialog"));
    EXPECT_EQ(t.Find("MainForm")->Get("caption"), "Zelk Morvantis");
    EXPECT_EQ(t.App()->Get("title"), "Zelk Morvantis 2-Bays ");
    EXPECT_TRUE(t.Showing("BottomLine"));
    // The wait popup went away although it was never activated.
    EXPECT_TRUE(ProbeBecomes(p, "wait", "ok running=0 visible=0"));
    EXPECT_TRUE(ProbeBecomes(p, "roots", "ok E:0 F:1"));
    EXPECT_TRUE(ProbeBecomes(p, "timer", "ok enabled=1 handler=1"));
    HWND main = MainWindowOf(p);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(DockQuery(main), 1);
    EXPECT_EQ(DockQuery(main, 91), 0) << "another wParam is not the dock query";
}

TEST_F(Startup, WithTwoDocksTheDialogOffersBothAndOpensTheChosenOne)
{
    Program *p = Start(WriteDock({true, true}));
    ControlTree t;
    ASSERT_TRUE(
        p->channel.WaitFor([](const ControlTree &d) { return d.Showing("DiskDialog/DiskList"); }, 60000, &t));
    auto lines = t.Items("DiskList");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]->Flag("selected"));
    EXPECT_NE(lines[0]->Get("text").find(" - "), std::string::npos);
    EXPECT_NE(lines[0]->Get("text").find("(E:)"), std::string::npos) << lines[0]->Get("text");
    EXPECT_NE(lines[1]->Get("text").find("(F:)"), std::string::npos) << lines[1]->Get("text");
    EXPECT_EQ(t.Find("DiskDialog/Title")->Get("caption"), "Select Disk");
    EXPECT_EQ(t.Find("DiskDialog")->Get("owner"), "application");
    // Still choosing: the dock query answers -1.
    HWND main = MainWindowOf(p);
    EXPECT_EQ(DockQuery(main), -1);
    EXPECT_TRUE(p->channel.Ok("choose 1"));
    // The first line starts out selected, so OK must wait until the second is reported as
    // selected; otherwise it could open the wrong disk.
    ASSERT_TRUE(p->channel.WaitFor(
        [](const ControlTree &d) { return d.Find("DiskList")->Get("selected") == "1"; }, 10000));
    EXPECT_TRUE(p->channel.Ok("answer OK"));
    ASSERT_TRUE(SelectorUp(p));
    // The simulation has one dock node: opening either disk finds the other as its partner,
    // and the first bay's disk stands in slot 0.
    EXPECT_EQ(DockQuery(main), 1);
    EXPECT_FALSE(p->channel.Dump().Showing("DiskDialog"));
}

TEST_F(Startup, CancelInTheDiskDialogEndsTheProgram)
{
    Program *p = Start(WriteDock({true, true}));
    ASSERT_TRUE(p->channel.WaitShowing("DiskDialog/DiskList", 60000));
    EXPECT_TRUE(p->channel.Ok("answer Cancel"));
    EXPECT_EQ(Ended(p, 20000), 0);
}

TEST_F(Startup, ASecondCopyBringsTheFirstForwardAndEnds)
{
    std::string dock = WriteDock({});
    Program *first = Start(dock);
    ASSERT_TRUE(SelectorUp(first));
    // Minimised first, so that a window no longer iconic at the end proves that the second copy
    // restored it.
    ShowWindow(first->channel.AppWindow(), SW_MINIMIZE);
    Program *second = Start(dock, false);
    EXPECT_EQ(Ended(second, 30000), 0);
    EXPECT_FALSE(IsIconic(first->channel.AppWindow())) << "the first copy was not restored";
    EXPECT_TRUE(first->run.Running());
}

// A main window that has not chosen its dock yet.
LRESULT CALLBACK ChoosingWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Only the query with wParam 90 gets the "still choosing" answer; DefWindowProcW returns 0 for
    // other values of this private message.
    if (msg == kDockQuery && wp == 90)
        return -1;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A window of another, older process that still chooses its dock: a new copy gives way.
TEST_F(Startup, ANewCopyGivesWayToAnOlderCopyStillChoosing)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ChoosingWindow;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TFormMorvantis";
    RegisterClassW(&wc);
    HWND older = CreateWindowExW(0, L"TFormMorvantis", L"Zelk Morvantis", WS_POPUP, 0, 0, 50, 50, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(older, nullptr);
    ShowWindow(older, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(older));
    Program *p = Start(WriteDock({}), false);
    long code = -1;
    DWORD end = GetTickCount() + 60000;
    // The older window belongs to this thread, and messages sent from another process are handled
    // only while the thread pumps. Hence short 50 ms waits alternate with pumping instead of one
    // long wait. The signed difference survives a tick count wrap: with now at 2^32 - 1000 and end
    // at 59000, it is still 60000.
    while (code == -1 && static_cast<int>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        code = Ended(p, 50);
    }
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsIconic(older)) << "the choosing copy was not restored";
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(older);
    UnregisterClassW(L"TFormMorvantis", GetModuleHandleW(nullptr));
}

TEST_F(Startup, CloseToTheApplicationWindowAsksTheQuitQuestion)
{
    Program *p = Start(WriteDock({}));
    ASSERT_TRUE(SelectorUp(p));
    // Posted, not sent: the close leads to a question that this test itself must answer, so a
    // blocking send could wait for ever.
    PostMessageW(p->channel.AppWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForBox(p), "Are you sure you want to quit?");
    EXPECT_TRUE(p->channel.Ok("answer No"));
    // The next question has the same text, so the first box must be gone before WaitForBox can
    // prove that a new one opened.
    ASSERT_TRUE(p->channel.WaitFor([](const ControlTree &t) { return !t.Showing("MessageBox"); }, 10000));
    EXPECT_TRUE(p->run.Running());
    EXPECT_TRUE(p->channel.Ok("click CloseButton"));
    EXPECT_EQ(WaitForBox(p), "Are you sure you want to quit?");
    EXPECT_TRUE(p->channel.Ok("answer Yes"));
    EXPECT_EQ(Ended(p, 20000), 0);
}

}  // namespace
