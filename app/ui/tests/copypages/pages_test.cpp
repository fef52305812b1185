// The progress and result pages over whole copy runs on the simulated dock: what each step
// shows, that the end of a run is shown only after the run returned, a failed and a cancelled
// step, the result numbers, Close, and the power-off with the report saved before it.
#include "app/ui/tests/copypages/pagesfixture.h"

#include "app/engine/run/copyreport.h"
#include "classlib/dialogs.h"

#include <commdlg.h>

#include <algorithm>

using namespace pagestest;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ProgressPageTest : public PagesTest {};

// Takes the place of the system clock in the power-off test. The year's last two digits and the
// other fields all differ, and hour, minute and second have one digit, so the expected file name
// shows both a wrong field order and missing zero padding.
void WINAPI FixedReportTime(LPSYSTEMTIME t)
{
    *t = {};
    t->wYear = 2026;
    t->wMonth = 12;
    t->wDay = 19;
    t->wHour = 8;
    t->wMinute = 7;
    t->wSecond = 6;
}

// Page texts are gathered while the files are being copied and compared after the run, because by
// then the result page has replaced them.
TEST_F(ProgressPageTest, CompletedRunShowsEachStepAndTheResultAfterTheRunReturned)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}, {L"D\\b", 6000}}));
    std::map<std::string, std::wstring> seen;
    bool finishedInside = false;
    int copies = 0;
    // Runs once for each of the two files, from inside the engine's copy. The pumping gives the
    // page's timer several chances to switch to the result too early, and the flag keeps a switch
    // seen in either call.
    auto during = [&] {
        PumpFor(350);  // the timer ticks while the run is on the stack
        finishedInside = finishedInside || Pages()->currentPage == result;
        // Only the percentage is taken at the second file, when one of two pairs is done; the
        // other texts belong to the first call.
        if (++copies == 2) {
            seen["percent2"] = Text(L"ProgressPercent");
            return;
        }
        seen["title"] = Text(L"ProgressTitle");
        seen["from"] = Text(L"ProgressFrom");
        seen["to"] = Text(L"ProgressTo");
        seen["counter"] = Text(L"ProgressCounter");
        seen["bytes"] = Text(L"ProgressBytes");
        seen["percent"] = Text(L"ProgressPercent");
        seen["cancel"] = Named<TclCaptionButton>(L"ProgressCancel")->CtlGetEnabled() ? L"on" : L"off";
        seen["bytesShown"] = Shown(L"ProgressBytes") ? L"1" : L"0";
        seen["aboutShown"] = Shown(L"ProgressAbout") ? L"1" : L"0";
    };
    DuringCopy()["a"] = during;
    DuringCopy()["b"] = during;
    EXPECT_TRUE(RunFromProgressPage());
    EXPECT_FALSE(finishedInside || FinishedInsideRun) << "the end of the run was shown inside the run";
    EXPECT_EQ(ClearedBayViews, 1);

    EXPECT_EQ(seen["title"], L"Copy File(s)");
    // Without the long-path prefix; the first pair copied is either file.
    EXPECT_TRUE(seen["from"] == L"P:\\a" || seen["from"] == L"P:\\D\\b") << Narrow(seen["from"].c_str());
    // Dropping the three characters of "P:\" leaves the path below the drive, so "P:\D\b" must be
    // shown going to "Q:\T\D\b", with its folder kept.
    EXPECT_EQ(seen["to"], L"Q:\\T\\" + seen["from"].substr(3));
    EXPECT_EQ(seen["counter"], L"0 / 2");
    // The 5000 and 6000 bytes each take up 8192 on the volume, together 16384, which is 16.00 K;
    // the plain sizes would add up to 11000.
    EXPECT_EQ(seen["bytes"], L"0 / 16.00 K");  // cluster-rounded bytes to copy
    EXPECT_EQ(seen["percent"], L"0 %");
    // One file of 8192 out of 16384 bytes is done at this point.
    EXPECT_EQ(seen["percent2"], L"50 %");
    EXPECT_EQ(seen["cancel"], L"on");
    EXPECT_EQ(seen["bytesShown"], L"1");
    EXPECT_EQ(seen["aboutShown"], L"1");

    // The result page: title, numbers, the chart ending at its right edge, enabled buttons.
    ASSERT_EQ(Pages()->currentPage, result);
    EXPECT_EQ(Text(L"ResultTitle"), L"Copy completed.");
    EXPECT_EQ(Text(L"ResultToCopy"), L"2 Files (16.00 K Bytes)");
    EXPECT_EQ(Text(L"ResultCopied"), L"2 Files (16.00 K Bytes)");
    EXPECT_EQ(ReportRunResult.failedStep, 0u);
    EXPECT_EQ(ReportRunResult.finishedPairs, 2u);
    EXPECT_TRUE(Named<TclCaptionButton>(L"ResultClose")->CtlGetEnabled());
    EXPECT_TRUE(Named<TclCaptionButton>(L"ResultSave")->CtlGetEnabled());
    EXPECT_FALSE(Shown(L"ProgressTitle"));
    EXPECT_FALSE(Shown(L"ProgressCancel"));
    ASSERT_TRUE(SpeedChart()->Visible());
    EXPECT_EQ(SpeedChart()->position, SpeedChart()->total);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(PowerOffs().empty());
    EXPECT_EQ(LoggedSteps().back(), kStepExitCopy);
}

// The failure comes before any file is copied, so the result page must show the failed step's
// title and zero files copied.
TEST_F(ProgressPageTest, FailedStepIsRecordedOnTheFirstTickAfterTheRun)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    // Error 5 is injected where the engine loads the file system of volume P.
    Failures()["load P"] = 5;
    EXPECT_FALSE(RunFromProgressPage());
    EXPECT_FALSE(RecordedInsideRun) << "the failed step was recorded inside the run";
    EXPECT_FALSE(FinishedInsideRun);
    ASSERT_EQ(Pages()->currentPage, result);
    EXPECT_EQ(Text(L"ResultTitle"), L"Load File System Failed");
    EXPECT_EQ(ReportRunResult.failedStep, kStepLoadFileSystem);
    EXPECT_EQ(Text(L"ResultCopied"), L"0 Files (0 Bytes)");
    // One step result, behind the volume's own event, then Exit Copy.
    std::vector<std::string> tail;
    // Keeps only the events that carry an error, and the final Exit Copy. An "o" marks an event
    // with an object: "10o:5" is the volume's own event, "10:5" the result of the step, "1:0" the
    // clean exit.
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        if (e->value != 0 || e->step == kStepExitCopy)
            tail.push_back(std::to_string(e->step) + (e->object ? "o" : "") + ":" + std::to_string(e->value));
    EXPECT_EQ(tail, (std::vector<std::string>{"10o:5", "10:5", "1:0"}));
    EXPECT_TRUE(PowerOffs().empty());
}

TEST_F(ProgressPageTest, CancelAnsweredNoChangesNothingAndYesEndsTheRunAsAFailedStep)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}, {L"D\\b", 6000}}));
    int copies = 0;
    auto during = [&] {
        // The clicks belong to the first file only. A call for the second would find no prepared
        // answers.
        if (++copies > 1)
            return;
        TclCaptionButton *cancel = Named<TclCaptionButton>(L"ProgressCancel");
        ASSERT_TRUE(cancel->CtlGetEnabled());
        // The two answers are used up in order: the first click is told No and must leave the
        // status untouched, the second is told Yes and must set the request.
        Answers() = {false, true};
        cancel->HitLabelClick(cancel->HitLabel);
        EXPECT_EQ(CopyStatus.cancelRequested, 0);
        EXPECT_EQ(CopyStatus.error, 0);
        cancel->HitLabelClick(cancel->HitLabel);
        EXPECT_EQ(CopyStatus.cancelRequested, 1);
    };
    DuringCopy()["a"] = during;
    DuringCopy()["b"] = during;
    // The engine sees the request before the second pair.
    EXPECT_FALSE(RunFromProgressPage());
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::wstring>{L"Do you want to cancel ?", L"Do you want to cancel ?"}));
    ASSERT_EQ(Pages()->currentPage, result);
    EXPECT_EQ(Text(L"ResultTitle"), L"Copy File(s) Failed");
    EXPECT_EQ(ReportRunResult.failedStep, kStepCopyFiles);
    // The step result carries 1223, whose reason is the system's text.
    const CopyEvent *stepResult = nullptr;
    // The loop does not stop at a match, so it ends with the last event that has an error but no
    // object, which is the step's result and not a file's.
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        if (!e->object && e->value != 0)
            stepResult = e;
    ASSERT_NE(stepResult, nullptr);
    EXPECT_EQ(stepResult->step, kStepCopyFiles);
    // 1223 is the Windows code ERROR_CANCELLED, so a cancelled run is reported like any other
    // failed step.
    EXPECT_EQ(stepResult->value, 1223);
    EXPECT_EQ(ReasonColumnText(stepResult), SystemErrorText(1223));
    EXPECT_FALSE(SystemErrorText(1223).empty());
}

// Close has to undo what the run left behind: chart, event log, paused tree tracking and pair
// lists. It then shows the selector and assigns the drives once each.
TEST_F(ProgressPageTest, CloseReturnsToTheSelectorWithEverythingOfTheRunCleared)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    EXPECT_TRUE(RunFromProgressPage());
    ASSERT_EQ(Pages()->currentPage, result);
    // Makes sure there is a log to clear; otherwise the null check after Close would prove
    // nothing.
    ASSERT_NE(CopyEventLog.head, nullptr);
    Named<TclCaptionButton>(L"ResultClose")->HitLabelClick(nullptr);
    EXPECT_FALSE(SpeedChart()->Visible());
    EXPECT_EQ(CopyEventLog.head, nullptr);
    EXPECT_TRUE(TreeTrackingEnabled());
    EXPECT_EQ(SelectorShown, 1);
    EXPECT_EQ(DrivesAssigned, 1);
    // The contexts may be gone altogether, and the loop then has nothing to check. If they are
    // still there, each of their pair lists must be empty.
    for (int i = 0; RunVolumeContexts && i < kRunLetterCount; ++i)
        for (CopyPair *list : RunVolumeContexts[i].pairLists)
            EXPECT_EQ(list, nullptr);
}

TEST_F(ProgressPageTest, PowerOffSavesTheReportOnTheDesktopFirstAndClosesWithoutTheQuestion)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    const std::vector<std::wstring> folders = ReportDesktopFolders();
    ASSERT_FALSE(folders.empty());
    SetLocalTimeSource(FixedReportTime);
    ExpectedReport() = folders.front() + L"\\Morvantis Result 261219-080706.txt";
    // A report left by an earlier run would have the same fixed name and could pass for this one.
    DeleteFileW(ExpectedReport().c_str());
    bool asked = false;
    // The handler refuses every close, so the form can only disappear if the power-off path closes
    // it without asking.
    form->OnCloseQuery = [&](TObject *, bool &canClose) {
        asked = true;
        canClose = false;
    };
    // Page, option and run are taken one by one here instead of through RunFromProgressPage, since
    // the option has to be set after the page is shown and before the run starts.
    ASSERT_TRUE(Pages()->SetPage(progress));
    SetChecked(ShutdownOption(), true);
    EXPECT_TRUE(StartCopyRun());
    // Messages are pumped until the form is hidden, because the ending is worked off by ticks
    // after StartCopyRun has returned.
    PumpUntil([this] { return !form->Visible(); });
    // The real clock is put back before the next assertion, which would leave the test on failure
    // and pass the fixed time on to later tests.
    SetLocalTimeSource(nullptr);
    ASSERT_EQ(PowerOffs().size(), 1u);
    EXPECT_EQ(PowerOffs()[0].flags, static_cast<UINT>(EWX_POWEROFF));
    EXPECT_EQ(PowerOffs()[0].reason, 0u);
    EXPECT_TRUE(PowerOffs()[0].reportClosed) << "the report was not written and closed before the power-off";
    EXPECT_FALSE(asked);
    EXPECT_FALSE(form->Visible());
    // The list and the log were cleared before the run's records went.
    EXPECT_EQ(CopyEventLog.head, nullptr);
    // A size above 100 bytes shows that the report has content and was not merely created.
    EXPECT_GT(ReadBytes(ExpectedReport()).size(), 100u);
    DeleteFileW(ExpectedReport().c_str());
}

// Calls the automatic save with chosen folders, so the order of attempts can be seen without
// touching the real desktops.
TEST_F(ProgressPageTest, AutomaticSaveTriesTheNextDesktopWhenOneCannotBeWritten)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    EXPECT_TRUE(RunFromProgressPage());
    const std::wstring folder = Widen(WinPath(unix));
    // The first folder does not exist, so the write there fails and the second must receive the
    // report.
    EXPECT_TRUE(AutoSaveReportIn({folder + L"\\missing", folder}));
    WIN32_FIND_DATAW found;
    // The name holds the time of saving, which is not fixed here, so the file is looked up by
    // pattern.
    HANDLE h = FindFirstFileW((folder + L"\\Morvantis Result *.txt").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    // With no folder left to try, or none given, the save has to report failure.
    EXPECT_FALSE(AutoSaveReportIn({folder + L"\\missing"}));
    EXPECT_FALSE(AutoSaveReportIn({}));
}

TEST_F(ProgressPageTest, TimeEstimateAndDurationTexts)
{
    // Fractions of a second are cut off, so 59.5 gives 59 and 0.9 gives nothing. Parts that are
    // zero are left out, and hours are not turned into days: 90000 / 3600 is 25 hours. The double
    // blanks arise because hours and minutes end with a blank and the next part begins with one.
    const struct {
        float seconds;
        const wchar_t *text;
    } cases[] = {
        {0.0f, L""},
        {-3.0f, L""},
        {0.9f, L""},
        {1.0f, L" 1 second"},
        {59.5f, L" 59 seconds"},
        {61.0f, L" 1 minute  1 second"},
        {3600.0f, L" 1 hour "},
        {3661.0f, L" 1 hour  1 minute  1 second"},
        {7322.0f, L" 2 hours  2 minutes  2 seconds"},
        {90000.0f, L" 25 hours "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
    // The total is elapsed * 100 / percent: 30 seconds at 25 percent make 120 in all, with 90
    // remaining. At 0 percent nothing can be estimated and both texts are empty. 120 percent
    // counts as 100; otherwise the total would come out as 25 seconds, less than has already
    // passed.
    const struct {
        float elapsed, percent;
        const wchar_t *about, *remaining;
    } estimates[] = {
        {30.0f, 0.0f, L"", L""},
        {30.0f, 100.0f, L" 30 seconds", L""},
        {30.0f, 120.0f, L" 30 seconds", L""},
        {30.0f, 25.0f, L" 2 minutes ", L" 1 minute  30 seconds"},
    };
    // The cases run on the same labels, so each call must also replace or empty the text of the
    // one before.
    for (const auto &e : estimates) {
        ShowTimeEstimate(e.elapsed, e.percent);
        EXPECT_EQ(Text(L"ProgressAbout"), e.about) << e.percent;
        EXPECT_EQ(Text(L"ProgressRemaining"), e.remaining) << e.percent;
    }
}

}  // namespace

namespace {

// Adds a reader for the list's columns to the shared fixture.
class ReportListTest : public PagesTest {
protected:
    // Column 0 is the item's caption; the others are its sub-items, which count from 0, so column
    // 2 is sub-item 1. Asking for a later column requires every row to have that sub-item.
    std::vector<std::wstring> Column(int column)
    {
        std::vector<std::wstring> texts;
        TclCopyReport *list = CopyReportList();
        for (int i = 0; i < list->Count(); ++i) {
            TListItem *item = list->Item(i);
            texts.push_back(column == 0 ? item->Caption()
                                        : item->SubItems()[static_cast<size_t>(column - 1)]);
        }
        return texts;
    }
};

TEST_F(ReportListTest, RowsArriveWithTheTicksAndAreRebuiltInANewLanguage)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    Failures()["copy a"] = 5;  // the pair fails, the run goes on to its end
    EXPECT_TRUE(RunFromProgressPage());
    TclCopyReport *list = CopyReportList();
    ASSERT_TRUE(list->Visible());
    ASSERT_EQ(list->ColumnCount(), 3);
    EXPECT_EQ(list->Column(0).Caption, L"Time");
    EXPECT_EQ(list->Column(2).Caption, L"Reason");
    // The log is counted by hand, since each event in it must have exactly one row.
    int events = 0;
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        ++events;
    ASSERT_EQ(list->Count(), events);
    // A copy of the texts, so the position found in it below can be used to read the same row of
    // the Reason column.
    std::vector<std::wstring> english = Column(1);
    EXPECT_EQ(english.front(), L"Copy Start");
    EXPECT_EQ(english.back(), L"Exit Copy");
    // The failed pair: its target path without the long-path prefix and the system's text.
    const auto failed = std::find(english.begin(), english.end(), L"Q:\\T\\a");
    ASSERT_NE(failed, english.end());
    EXPECT_EQ(Column(2)[static_cast<size_t>(failed - english.begin())], SystemErrorText(5));
    EXPECT_EQ(Column(0).front(), Widen(EventTimeColumnText(CopyEventLog.head)));

    // Another language: captions and every row again, the same number of rows.
    ASSERT_TRUE(SelectLanguage("DEU"));
    Pages()->Refresh();
    EXPECT_EQ(list->Column(0).Caption, L"Zeit");
    EXPECT_EQ(list->Column(1).Caption, L"Ereignis");
    EXPECT_EQ(list->Count(), events);
    EXPECT_EQ(Column(1).front(), L"Kopieren starten");
    EXPECT_EQ(Text(L"ResultTitle"), L"Copy completed.") << "the title is set only by the run's end";
    EXPECT_EQ(Text(L"ResultToCopyCaption"), L"Zu kopierende Dateien:");

    // Hidden, the list takes no rows; Close empties it and the log before the run's records go,
    // so a language change afterwards builds nothing.
    HideReportList();
    // The event enters the log while the list is hidden, and the row count must stay as it was.
    AddStepEvent(kStepPrepare);
    ShowNewCopyEvents();
    EXPECT_EQ(list->Count(), events);
    ShowReportList();
    ShowNewCopyEvents();
    // The event logged while the list was hidden is not lost: the first update after showing it
    // adds that one row.
    EXPECT_EQ(list->Count(), events + 1);
    CloseResultClick();
    EXPECT_FALSE(list->Visible());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(CopyEventLog.head, nullptr);
    ASSERT_TRUE(SelectLanguage("ENG"));
    // Rows are rebuilt from the log, which Close has emptied, so the list must stay empty instead
    // of reaching for records that are gone.
    UpdateReportTexts();
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(ProgressPageTest, ShownPathsAreThePagesOwnCopies)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    std::wstring from;
    DuringCopy()["a"] = [&] {
        // The engine reuses its shared path buffer at any of its steps.
        wmemset(SharedPathBuffer(), L'X', 200);
        // Gives the timer and any repaint time to run after the buffer was overwritten. A label
        // that still pointed into the buffer would now read as a row of X.
        PumpFor(300);
        from = Text(L"ProgressFrom");
    };
    EXPECT_TRUE(RunFromProgressPage());
    EXPECT_EQ(from, L"P:\\a");
}

// A window timer that fills the process's save dialog with a name and presses Save, and
// presses Yes on the question whether to replace a file.
std::wstring DialogName;
// SaveResultClick does not return while its dialog is open, so the test cannot work the dialog
// itself. This timer belongs to no window, and the dialog's own message loop calls it. The name
// comes from a global because the callback has no parameter for it; an empty name means Cancel.
void CALLBACK DriveSaveDialog(HWND, UINT, UINT_PTR, DWORD)
{
    std::vector<HWND> dialogs;
    // Collects this thread's visible windows of the system dialog class "#32770" first and acts on
    // them afterwards, outside the enumeration.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) WINAPI -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            if (IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0)
                reinterpret_cast<std::vector<HWND> *>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialogs));
    for (HWND d : dialogs) {
        // A dialog with either of these two controls is the save dialog and takes the name; one
        // with neither is treated as the question about replacing.
        if (GetDlgItem(d, 1148) || GetDlgItem(d, 1152)) {
            if (DialogName.empty()) {
                PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                continue;
            }
            SetDlgItemTextW(d, 1148, DialogName.c_str());
            SetDlgItemTextW(d, 1152, DialogName.c_str());
            // Posted, not sent, so the callback returns before the dialog starts to close.
            PostMessageW(d, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageW(d, WM_COMMAND, IDYES, 0);
        }
    }
}

TEST_F(ProgressPageTest, SaveResultKeepsTheCurrentFolderAndTakesAWideName)
{
    ASSERT_NO_FATAL_FAILURE(Plan({{L"a", 5000}}));
    EXPECT_TRUE(RunFromProgressPage());
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    // A folder other than the current one, so that a dialog changing the current folder would be
    // noticed.
    const std::wstring folder = Widen(WinPath(unix)) + L"\\saved";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Without a window the system chooses the timer's id, so the returned value is the one
    // KillTimer needs.
    UINT_PTR driver = SetTimer(nullptr, 0, 200, DriveSaveDialog);
    // Cancelled: no message.
    DialogName.clear();
    SaveResultClick();
    EXPECT_TRUE(BoxTexts().empty());
    // A name outside the 8-bit code page, twice: the second time over the first file.
    DialogName = folder + L"\\\u5831\u544A";
    // The first call creates the file; the second finds it there and brings up the question, which
    // the timer answers with Yes. Both must end with the same message.
    SaveResultClick();
    SaveResultClick();
    KillTimer(nullptr, driver);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"Save complete.", L"Save complete."}));
    const std::vector<uint8_t> saved = ReadBytes(DialogName + L".txt");  // the default extension
    ASSERT_GT(saved.size(), 2u);
    // FF FE is the byte-order mark of UTF-16 little endian, which the saved text has to begin
    // with.
    EXPECT_EQ(saved[0], 0xFF);
    EXPECT_EQ(saved[1], 0xFE);
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before) << "the dialog left the current folder on the saved file's volume";
    const TSaveDialog *dialog = ResultSaveDialog();
    EXPECT_TRUE(dialog->SystemFlags() & OFN_NOCHANGEDIR);
    EXPECT_TRUE(dialog->SystemFlags() & OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(dialog->SystemFlags() & OFN_HIDEREADONLY);
    EXPECT_EQ(dialog->DefaultExt, L"txt");
    EXPECT_EQ(dialog->Filter, L"Infomation (txt)|*.txt");
}

}  // namespace
