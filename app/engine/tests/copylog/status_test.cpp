// Copy status: step texts, the setters' effects and the events they record, the copy clock
// across the tick-count wrap, and the message pump behind every setter.
#include "logfixture.h"

#include "app/engine/datapath/runrecords.h"
#include "classlib/forms.h"

#include <vector>

using namespace copylogtest;

namespace {

// Drives the copy status setters directly and checks what they leave in the shared CopyStatus
// record and the CopyEventLog list. Tests that depend on time install a fake tick source, so
// elapsed seconds and the pump interval follow a variable set by hand. The pump tests add a window
// that counts posted "clicks", which shows whether a call let waiting messages run before it
// returned. State set in one part of a test stays until a reset, so flags are cleared by hand
// before the call under test.
class CopyStatusTest : public CopyLogTest {};

// Follows the log from its head, so the codes come back in the order they were recorded and one
// comparison checks both order and count.
std::vector<CopyStep> LoggedSteps()
{
    std::vector<CopyStep> steps;
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        steps.push_back(e->step);
    return steps;
}

TEST_F(CopyStatusTest, EveryStepCodeHasItsIdsAndEnglishTexts)
{
    struct Case {
        CopyStep code;
        int32_t id;
        const wchar_t *text;
        const wchar_t *failed;
    };
    // The ids do not follow the order of the codes: 7 has 20110 and 1 has 20111. Codes 6 and 13
    // have no text, and 20100 shows that a text id passed as a code is not accepted.
    const Case cases[] = {
        {0, 20100, L"Copy Start", L"Copy Start Failed"},
        {1, 20111, L"Exit Copy", L"Exit Copy Failed"},
        {2, 20101, L"Prepare", L"Prepare Failed"},
        {3, 20102, L"Create Folder(s)", L"Create Folder(s) Failed"},
        {4, 20103, L"Create File(s)", L"Create File(s) Failed"},
        {5, 20104, L"Check Free Space", L"Check Free Space Failed"},
        {6, 0, L"", L""},
        {7, 20110, L"Copy File(s)", L"Copy File(s) Failed"},
        {8, 20105, L"Enter Morvantis Mode", L"Enter Morvantis Mode Failed"},
        {9, 20106, L"Leave Morvantis Mode", L"Leave Morvantis Mode Failed"},
        {10, 20107, L"Load File System", L"Load File System Failed"},
        {11, 20109, L"Search File(s)", L"Search File(s) Failed"},
        {12, 20108, L"Update File System", L"Update File System Failed"},
        {13, 0, L"", L""},
        {20100, 0, L"", L""},
        {0xFFFFFFFFu, 0, L"", L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StepTextId(c.code), c.id);
        // A failure text has its id 20 above the step's, so 20100 gives 20120. A code without a
        // text must give 0, not 20.
        EXPECT_EQ(StepFailedTextId(c.code), c.id ? c.id + 20 : 0);
        // Stops the test on a null pointer, because building the std::wstring below from one is
        // undefined.
        ASSERT_NE(StepText(c.code), nullptr);
        ASSERT_NE(StepFailedText(c.code), nullptr);
        EXPECT_EQ(std::wstring(StepText(c.code)), c.text);
        EXPECT_EQ(std::wstring(StepFailedText(c.code)), c.failed);
    }
}

TEST_F(CopyStatusTest, TextsAreEmptyWithoutLanguageTables)
{
    FreeLanguages();
    // EXPECT_STREQ tells null from an empty string, so this also requires a valid pointer when no
    // table is loaded.
    EXPECT_STREQ(StepText(kStepCopyFiles), L"");
    EXPECT_STREQ(StepFailedText(kStepCopyFiles), L"");
}

// Nothing sets this back between tests, so a test either assigns it or moves it forward from where
// it stands.
DWORD fakeTick = 0;
DWORD WINAPI FakeTick() { return fakeTick; }

TEST_F(CopyStatusTest, ElapsedSecondsAreTakenModulo32Bits)
{
    SetTickCountSource(FakeTick);
    struct Case {
        DWORD start;
        DWORD now;
        float seconds;
    };
    // The span is now minus start in unsigned 32-bit arithmetic: 0x000003E8 - 0xFFFFFC18 gives
    // 2000 ms, or 2.0 s. In the longest case the difference is 0xFFFFFFFF ms.
    const Case cases[] = {
        {1000, 3500, 2.5f},
        {0xFFFFFC18u, 0x000003E8u, 2.0f},          // 1 s before the wrap to 1 s after it
        {0xFFFFFFFFu, 0x00000000u, 0.001f},        // the wrap itself
        {0x80000000u, 0x7FFFFFFFu, 4294967.295f},  // the longest span
        {5000, 5000, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        fakeTick = c.start;
        StartCopyClock();
        EXPECT_EQ(CopyStatus.startTick, c.start);
        fakeTick = c.now;
        EXPECT_FLOAT_EQ(GetElapsedSeconds(), c.seconds);
    }
    // Before the clock starts the elapsed time is the time since the system started.
    ClearCopyErrorAndClock();
    // The cleared start tick is 0 and goes through the same subtraction, so 123456 - 0 ms gives
    // 123.456 s.
    fakeTick = 123456;
    EXPECT_FLOAT_EQ(GetElapsedSeconds(), 123.456f);
}

TEST_F(CopyStatusTest, ResetClearsEveryFieldAndMarksStepAndPairChanged)
{
    CopyPair pair = {};
    SetCopyError(5);
    CancelCopyRun();
    SetCopyStep(kStepCopyFiles, 9);
    StepDone();
    SetCurrentPair(&pair);
    // The setters above raised both flags. They are lowered here so that the 1 expected later can
    // only come from the reset.
    CopyStatus.stepChanged = 0;
    CopyStatus.pairChanged = 0;
    StartCopyClock();
    // A fixed nonzero start, so the check for 0 does not depend on what the clock read.
    CopyStatus.startTick = 77;

    ResetCopyStatus();
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(CopyStatus.cancelRequested, 0);
    EXPECT_EQ(CopyStatus.step, kStepCopyStart);
    EXPECT_EQ(CopyStatus.stepChanged, 1);
    EXPECT_EQ(CopyStatus.stepTotal, 0u);
    EXPECT_EQ(CopyStatus.stepDone, 0u);
    EXPECT_EQ(CopyStatus.currentPair, nullptr);
    EXPECT_EQ(CopyStatus.pairChanged, 1);
    EXPECT_EQ(CopyStatus.startTick, 0u);
}

TEST_F(CopyStatusTest, SettersMoveCountersAndRecordEachStepStart)
{
    // The page's start of a run, then a run in step order.
    SetCopyStartStep();
    EXPECT_TRUE(LoggedSteps().empty());
    // Sets the same step as SetCopyStartStep, but this call records an event: it is the 0 at the
    // head of the list expected below.
    SetCopyStep(kStepCopyStart, 0);
    SetCopyStep(kStepPrepare, 0);
    ClearCopyErrorAndClock();

    CopyStatus.stepChanged = 0;
    SetCreateFilesStep(3);
    EXPECT_EQ(CopyStatus.step, kStepCreateFiles);
    EXPECT_EQ(CopyStatus.stepTotal, 3u);
    EXPECT_EQ(CopyStatus.stepDone, 0u);
    EXPECT_EQ(CopyStatus.stepChanged, 1);
    StepDone();
    StepDone();
    EXPECT_EQ(CopyStatus.stepDone, 2u);

    CopyPair pair = {};
    CopyStatus.pairChanged = 0;
    SetCurrentPair(&pair);
    EXPECT_EQ(CopyStatus.currentPair, &pair);
    EXPECT_EQ(CopyStatus.pairChanged, 1);

    // Two units were done in the previous step. A new step must drop that count as well as replace
    // the total.
    SetCopyStep(kStepLoadFileSystem, 26);
    EXPECT_EQ(CopyStatus.stepDone, 0u);
    EXPECT_EQ(CopyStatus.stepTotal, 26u);

    CopyStatus.stepChanged = 0;
    SetExitCopyStep();
    EXPECT_EQ(CopyStatus.step, kStepExitCopy);
    EXPECT_EQ(CopyStatus.stepTotal, 0u);
    EXPECT_EQ(CopyStatus.stepDone, 0u);
    EXPECT_EQ(CopyStatus.stepChanged, 1);

    // After the run the page sets Copy Start again, without an event.
    SetCopyStartStep();
    EXPECT_EQ(CopyStatus.step, kStepCopyStart);
    // Only step starts are logged. The two StepDone calls, the pair change and both
    // SetCopyStartStep calls add no entry.
    EXPECT_EQ(LoggedSteps(), (std::vector<CopyStep>{0, 2, 4, 10, 1}));
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next) {
        EXPECT_EQ(e->value, 0);
        EXPECT_EQ(e->object, nullptr);
    }
}

TEST_F(CopyStatusTest, ErrorAndCancelFlags)
{
    EXPECT_FALSE(HasCopyError());
    SetCopyError(112);
    EXPECT_TRUE(HasCopyError());
    EXPECT_EQ(CopyStatus.error, 112);
    // The last value set wins, so 0 removes an earlier error; the first error is not held.
    SetCopyError(0);
    EXPECT_FALSE(HasCopyError());

    SetCopyError(29);
    CopyStatus.startTick = 99;
    ClearCopyErrorAndClock();
    EXPECT_FALSE(HasCopyError());
    EXPECT_EQ(CopyStatus.startTick, 0u);

    EXPECT_FALSE(IsCopyCancelled());
    CancelCopyRun();
    EXPECT_TRUE(IsCopyCancelled());
    // Stays requested through later steps until the next reset.
    SetCopyStep(kStepCopyFiles, 1);
    EXPECT_TRUE(IsCopyCancelled());
    ResetCopyStatus();
    EXPECT_FALSE(IsCopyCancelled());
}

// A window whose posted "click" requests the cancel, as the Cancel button's handler does.
constexpr UINT kClickMessage = WM_APP + 7;
int clicks = 0;

LRESULT CALLBACK ClickProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kClickMessage) {
        ++clicks;
        // WPARAM chooses the kind of click: 1 requests the cancel, 0 is only counted.
        if (wp)
            CancelCopyRun();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class PumpTest : public CopyStatusTest {
protected:
    void SetUp() override
    {
        CopyStatusTest::SetUp();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ClickProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CopyLogPumpTest";
        // The result is not checked: the class stays registered after the first test, so later
        // calls fail while CreateWindowExW still finds it.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"CopyLogPumpTest", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        clicks = 0;
    }
    void TearDown() override
    {
        DestroyWindow(window);
        MSG msg;
        // Empties the thread's queue, including a quit message, so nothing left over reaches the
        // next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        CopyStatusTest::TearDown();
    }
    HWND window = nullptr;
};

TEST_F(PumpTest, CancelTestSeesAClickWaitingInTheQueue)
{
    SetTickCountSource(FakeTick);
    // Moves past the 10 ms interval, within which IsCopyCancelled would answer without running
    // messages.
    fakeTick += 10;
    ASSERT_TRUE(PostMessageW(window, kClickMessage, 1, 0));
    // Posting only queues the click. The flag changes inside IsCopyCancelled, which must pump
    // first and read the flag afterwards.
    EXPECT_EQ(CopyStatus.cancelRequested, 0);
    EXPECT_TRUE(IsCopyCancelled());
    EXPECT_EQ(clicks, 1);
}

TEST_F(PumpTest, EverySetterThatPumpsRunsPendingMessages)
{
    CopyPair pair = {};
    struct Case {
        const char *name;
        void (*call)(CopyPair *);
    };
    const Case cases[] = {
        {"SetCopyStep", [](CopyPair *) { SetCopyStep(kStepPrepare, 0); }},
        {"SetCreateFilesStep", [](CopyPair *) { SetCreateFilesStep(1); }},
        {"SetExitCopyStep", [](CopyPair *) { SetExitCopyStep(); }},
        {"StepDone", [](CopyPair *) { StepDone(); }},
        {"SetCurrentPair", [](CopyPair *p) { SetCurrentPair(p); }},
        {"IsCopyCancelled", [](CopyPair *) { IsCopyCancelled(); }},
        {"IsCopyCancelledBeforeDeviceWork", [](CopyPair *) { IsCopyCancelledBeforeDeviceWork(); }},
    };
    SetTickCountSource(FakeTick);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        // Makes the rate-limited calls due again, since the previous case has just pumped at the
        // old tick.
        fakeTick += 10;
        // Posted with 0, so no cancel request is carried into the following cases.
        ASSERT_TRUE(PostMessageW(window, kClickMessage, 0, 0));
        c.call(&pair);
        EXPECT_EQ(clicks, 1);
    }
    // These two let nothing run.
    clicks = 0;
    ASSERT_TRUE(PostMessageW(window, kClickMessage, 0, 0));
    SetCopyStartStep();
    SetCopyError(5);
    CancelCopyRun();
    EXPECT_EQ(clicks, 0);
    // Delivers the click the three calls left waiting, which proves it was queued and not lost.
    PumpMessages();
    EXPECT_EQ(clicks, 1);
}

// Within 10 ms of the last pump the unit, pair and cancel calls let nothing run; a step
// change and the cancel test before device work always do.
TEST_F(PumpTest, CallsBetweenStepChangesPumpAtMostEveryTenMilliseconds)
{
    CopyPair pair = {};
    struct Case {
        const char *name;
        void (*call)(CopyPair *);
        bool always;
    };
    const Case cases[] = {
        {"StepDone", [](CopyPair *) { StepDone(); }, false},
        {"SetCurrentPair", [](CopyPair *p) { SetCurrentPair(p); }, false},
        {"IsCopyCancelled", [](CopyPair *) { IsCopyCancelled(); }, false},
        {"SetCopyStep", [](CopyPair *) { SetCopyStep(kStepCopyFiles, 3); }, true},
        {"SetExitCopyStep", [](CopyPair *) { SetExitCopyStep(); }, true},
        {"IsCopyCancelledBeforeDeviceWork", [](CopyPair *) { IsCopyCancelledBeforeDeviceWork(); }, true},
    };
    SetTickCountSource(FakeTick);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeTick = 0xFFFFFFF0u;  // across the wrap of the tick count
        // Starts the 10 ms interval at a known tick, with no click posted yet.
        PumpMessages();
        clicks = 0;
        // One click serves all three calls. An unlimited call takes it at once and the count stays
        // 1; a limited one leaves it queued at 0 and 9 ms and takes it at exactly 10.
        ASSERT_TRUE(PostMessageW(window, kClickMessage, 1, 0));
        c.call(&pair);
        EXPECT_EQ(clicks, c.always ? 1 : 0);
        fakeTick += 9;
        c.call(&pair);
        EXPECT_EQ(clicks, c.always ? 1 : 0);
        fakeTick += 1;
        c.call(&pair);
        EXPECT_EQ(clicks, 1);
        // The click was seen: the next cancel test answers it.
        EXPECT_TRUE(IsCopyCancelled());
        // Withdraws the cancel this click requested, so the next case starts without one.
        ResetCopyStatus();
    }
    SetTickCountSource(nullptr);
}

TEST_F(PumpTest, QuitMessageIsLeftForTheMainLoop)
{
    // With no pump installed, PumpMessages works the queue itself and must leave the quit message
    // there with its exit code, 3.
    SetMessagePump(nullptr);
    PostQuitMessage(3);
    PumpMessages();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(PumpTest, InstalledPumpProcessesTheMessages)
{
    TApplication *app = new TApplication();
    // The constructor publishes the object in the global Application, which the pump installed
    // below reads at each call.
    ASSERT_EQ(Application, app);
    SetMessagePump([] { Application->ProcessMessages(); });
    ASSERT_TRUE(PostMessageW(window, kClickMessage, 1, 0));
    // This cancel test pumps whatever the time since the last pump, so no tick has to be moved.
    EXPECT_TRUE(IsCopyCancelledBeforeDeviceWork());
    EXPECT_EQ(clicks, 1);
    // The application takes the quit message and ends its loops.
    PostQuitMessage(0);
    PumpMessages();
    EXPECT_TRUE(app->Terminated());
    // Must come before the delete: the installed pump goes through Application, which is null
    // afterwards.
    SetMessagePump(nullptr);
    delete app;
    EXPECT_EQ(Application, nullptr);
}

}  // namespace
