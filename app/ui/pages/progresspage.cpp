/*
 * Starts a copy run, shows its progress on the main window and finishes it. The controls are
 * globals of this file, filled by Create, so they serve one page at a time. StartCopyRun stays in
 * RunFastCopy for the whole copy, while timer ticks arriving through the engine's message pump let
 * UpdateCopyProgress read CopyStatus and redraw. After the run has returned, a tick turns an error
 * into the exit step, and a tick that finds the exit step calls FinishCopyRun, which fills and
 * shows the result page.
 */
#include "app/ui/pages/progresspage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/mainpages.h"
#include "app/ui/pages/resultpage.h"
#include "app/ui/pages/selectorpage.h"
#include "app/ui/views/copyreportlist.h"
#include "app/ui/views/speedchartutil.h"
#include "foundation/language.h"
#include "foundation/textutil.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"

namespace {

// --- State ---

TForm *Window = nullptr;
TLabel *Title = nullptr;
TLabel *Percent = nullptr;
TLabel *Counter = nullptr;
TLabel *FromCaption = nullptr;
TLabel *FromValue = nullptr;
TLabel *ToCaption = nullptr;
TLabel *ToValue = nullptr;
TLabel *BytesCaption = nullptr;
TLabel *BytesValue = nullptr;
TLabel *AboutCaption = nullptr;
TLabel *AboutValue = nullptr;
TLabel *RemainingCaption = nullptr;
TLabel *RemainingValue = nullptr;
TclCaptionButton *CancelButton = nullptr;
TclCheckBox *ShutdownBox = nullptr;
TLabel *ShutdownLabel = nullptr;

// Set before main runs by a call that only stores two function addresses, so it does not depend on
// globals of other files.
ProgressPageLinks Links = MainWindowProgressLinks();
ExitWindowsCall ExitWindowsFn = nullptr;
// Tells a tick pumped from inside the run from one that comes after it; only the latter may finish
// the run.
bool RunOnStack = false;

// The page's own buffer for the current pair's paths: the engine's shared path buffer is the
// engine's to reuse at any of its steps.
constexpr uint32_t kPairPathUnits = 0x8000;
// Empty until the controls are created, which ShownNodePath takes as a sign that there is nothing
// to build a path in.
std::vector<wchar_t> PairPath;

// Drops the pointers without deleting anything, because the window owns the controls. Create calls
// it first, so a failed build leaves no pointers from an earlier window behind.
void InitProgressPageState()
{
    ResetCopyStatus();
    Window = nullptr;
    Title = Percent = Counter = nullptr;
    FromCaption = FromValue = ToCaption = ToValue = nullptr;
    BytesCaption = BytesValue = AboutCaption = AboutValue = RemainingCaption = RemainingValue = nullptr;
    CancelButton = nullptr;
    ShutdownBox = nullptr;
    ShutdownLabel = nullptr;
}

// Turns each byte into one wide character without a code page, which is right for plain ASCII text
// only.
std::wstring Widen(const char *text) { return std::wstring(text, text + strlen(text)); }

// --- Building ---

TLabel *NewLabel(const wchar_t *name, int top, int fontHeight, bool autoSize)
{
    TLabel *label = CreateHiddenLabel(Window);
    if (!label)
        return nullptr;
    label->SetName(name);
    label->Font().SetColor(0x000000);
    // A negative height is the character height in pixels, without the font's internal leading.
    label->Font().SetHeight(fontHeight);
    label->SetAutoSize(autoSize);
    // Used for the two path values: their height is one measured line and their width comes from
    // the layout, so a long path cannot stretch the label.
    if (!autoSize)
        label->SetHeight(MeasureText(label->Font(), L"0", 0, 0).cy);
    label->SetTop(top);
    return label;
}

bool CreateProgressControls()
{
    Title = NewLabel(L"ProgressTitle", 79, -24, true);
    Percent = NewLabel(L"ProgressPercent", 79, -24, true);
    Counter = NewLabel(L"ProgressCounter", 107, -16, true);
    FromCaption = NewLabel(L"ProgressFromCaption", 127, -16, true);
    FromValue = NewLabel(L"ProgressFrom", 127, -16, false);
    ToCaption = NewLabel(L"ProgressToCaption", 147, -16, true);
    ToValue = NewLabel(L"ProgressTo", 147, -16, false);
    BytesCaption = NewLabel(L"ProgressBytesCaption", 167, -16, true);
    BytesValue = NewLabel(L"ProgressBytes", 167, -16, true);
    AboutCaption = NewLabel(L"ProgressAboutCaption", 187, -16, true);
    AboutValue = NewLabel(L"ProgressAbout", 187, -16, true);
    RemainingCaption = NewLabel(L"ProgressRemainingCaption", 207, -16, true);
    RemainingValue = NewLabel(L"ProgressRemaining", 207, -16, true);
    // Checked once after all have been tried; labels made before a failure stay with the window
    // that owns them.
    for (TLabel *label : {Title, Percent, Counter, FromCaption, FromValue, ToCaption, ToValue, BytesCaption,
                          BytesValue, AboutCaption, AboutValue, RemainingCaption, RemainingValue})
        if (!label)
            return false;
    // Set only here, since it is not a language text. The layout later measures it together with
    // the translated captions.
    BytesCaption->SetCaption(L"Bytes :");

    CancelButton = CreateTextButton(Window);
    if (!CancelButton)
        return false;
    CancelButton->SetName(L"ProgressCancel");
    CancelButton->CtlSetVisible(false);

    ShutdownBox = CreateCheckBox(Window);
    if (!ShutdownBox)
        return false;
    ShutdownBox->SetName(L"ProgressShutdown");
    // Takes the button's row, so the button has to be made before the box and its label.
    ShutdownBox->CtlSetTop(CancelButton->CtlGetTop());
    ShutdownBox->CtlSetVisible(false);
    ShutdownLabel = NewLabel(L"ProgressShutdownText", CancelButton->CtlGetTop(), -16, true);
    if (!ShutdownLabel)
        return false;
    PairPath.assign(kPairPathUnits, L'\0');
    return CreateSpeedChart(Window);
}

// --- Layout ---

void LayoutShutdownOption()
{
    ShutdownBox->CtlSetLeft(16);
    ShutdownBox->CtlSetAnchors(akLeft | akBottom);
    // With a box 17 pixels wide the text starts at 16 + 17 + 8 = 41.
    ShutdownLabel->SetLeft(ShutdownBox->CtlGetLeft() + ShutdownBox->CtlGetWidth() + 8);
    ShutdownLabel->SetAnchors(akLeft | akBottom);
}

void LayoutProgressControls()
{
    const int width = Window->ClientWidth();
    // Measured from the right edge and then anchored there: at a client width of 800 the button
    // starts at 684 and keeps that distance as the window grows.
    CancelButton->CtlSetLeft(width - 116);
    CancelButton->CtlSetAnchors(akRight | akBottom);
    Title->SetLeft(16);
    Percent->SetLeft(Title->Left() + Title->Width() + 32);
    Title->SetAnchors(akLeft | akTop);
    Percent->SetAnchors(akLeft | akTop);
    int captionWidth = 0;
    for (TLabel *label : {Counter, FromCaption, ToCaption, BytesCaption, AboutCaption, RemainingCaption}) {
        label->SetLeft(16);
        label->SetAnchors(akLeft | akTop);
    }
    // The counter is left out because it has no value beside it; a long count would otherwise push
    // the value column to the right.
    for (TLabel *label : {FromCaption, ToCaption, BytesCaption, AboutCaption, RemainingCaption})
        captionWidth = std::max(captionWidth, label->Width());
    // The 24 is the left margin of 16 plus a gap of 8. With a widest caption of 90 the values
    // start at 114, and in a client width of 800 the paths get 800 - 114 - 16 = 670.
    const int left = captionWidth + 24;
    FromValue->SetBounds(left, FromValue->Top(), width - left - 16, FromValue->Height());
    ToValue->SetBounds(left, ToValue->Top(), FromValue->Width(), ToValue->Height());
    // Anchored on both sides, so the path lines stretch with the window without another layout
    // pass.
    FromValue->SetAnchors(akLeft | akTop | akRight);
    ToValue->SetAnchors(akLeft | akTop | akRight);
    for (TLabel *label : {BytesValue, AboutValue, RemainingValue})
        label->SetLeft(left);
    LayoutShutdownOption();
}

// --- Texts ---

void SetLinesVisible(std::initializer_list<TLabel *> labels, bool visible)
{
    for (TLabel *label : labels)
        label->SetVisible(visible);
}
void SetPathLinesVisible(bool v) { SetLinesVisible({FromCaption, FromValue, ToCaption, ToValue}, v); }
void SetBytesLineVisible(bool v) { SetLinesVisible({BytesCaption, BytesValue}, v); }
void SetEstimateLinesVisible(bool v)
{
    SetLinesVisible({AboutCaption, AboutValue, RemainingCaption, RemainingValue}, v);
}

void UpdateShutdownOptionText(const std::wstring &fontName, uint8_t charset)
{
    ShutdownLabel->Font().SetName(fontName);
    ShutdownLabel->Font().SetCharset(charset);
    ShutdownLabel->SetCaption(LangText(20062));
}

void UpdateProgressTexts()
{
    const std::wstring fontName = Window->Font().Name();
    const uint8_t charset = Window->Font().Charset();
    for (TLabel *label :
         {Title, FromCaption, FromValue, ToCaption, ToValue, BytesCaption, AboutCaption, RemainingCaption}) {
        label->Font().SetName(fontName);
        label->Font().SetCharset(charset);
    }
    FromCaption->SetCaption(LangText(20070));
    ToCaption->SetCaption(LangText(20071));
    AboutCaption->SetCaption(LangText(20078));
    RemainingCaption->SetCaption(LangText(20079));
    CancelButton->SetFontCharset(charset);
    CancelButton->SetFontName(std::string(fontName.begin(), fontName.end()).c_str());
    CancelButton->SetCaption(LangText(20005));
    UpdateShutdownOptionText(fontName, charset);
    UpdateReportTexts();
}

void ShowShutdownOption()
{
    // Unchecked at every showing, so a power-off chosen for one copy does not carry over to the
    // next.
    SetChecked(ShutdownBox, false);
    ShutdownBox->CtlSetVisible(true);
    ShutdownLabel->Show();
}

void ShowProgressControls()
{
    // Clears the step, error and counts of an earlier run before a tick can draw or act on them.
    ResetCopyStatus();
    for (TLabel *label : {Title, Percent, Counter}) {
        label->SetCaption(L"");
        label->Show();
    }
    CancelButton->CtlSetVisible(true);
    // Stays disabled until StartCopyRun has prepared the display; a click before that would have
    // no run to cancel.
    CancelButton->CtlSetEnabled(false);
    ShowShutdownOption();
    SetPathLinesVisible(false);
    SetBytesLineVisible(false);
    SetEstimateLinesVisible(false);
}

void HideProgressControls()
{
    for (TLabel *label : {Title, Percent, Counter})
        label->Hide();
    CancelButton->CtlSetVisible(false);
    SetBytesLineVisible(false);
    ShutdownBox->CtlSetVisible(false);
    ShutdownLabel->Hide();
    SetPathLinesVisible(false);
    SetEstimateLinesVisible(false);
}

// --- Ticks ---

void ShowStepCounter()
{
    // Two 64-bit numbers take at most 20 characters each, so with the separator and the end mark
    // 44 of the 64 are used.
    char text[64];
    std::snprintf(text, sizeof text, "%lld / %lld", static_cast<long long>(CopyStatus.stepDone),
                  static_cast<long long>(CopyStatus.stepTotal));
    Counter->SetCaption(Widen(text));
}

// The node's path without the "\\?\" prefix, built in the page's buffer; empty when none
// results.
std::wstring ShownNodePath(const FileNode *node)
{
    if (!node || PairPath.empty())
        return std::wstring();
    const uint32_t length = BuildNodePath(node, PairPath.data(), kPairPathUnits - 1);
    // The prefix is 4 units long: "\\?\C:\a.txt" has 12, of which the last 8 are shown. A length
    // of 4 or less leaves no path, and below 4 the unsigned subtraction would wrap.
    if (length <= 4)
        return std::wstring();
    return std::wstring(PairPath.data() + 4, length - 4);
}

void ShowCurrentPairPaths()
{
    if (!CopyStatus.pairChanged)
        return;
    // The flag is cleared before the pair is read, so a change that comes later is drawn by the
    // next tick. Without a change the labels keep their text, which saves building two paths per
    // tick.
    CopyStatus.pairChanged = 0;
    const CopyPair *pair = CopyStatus.currentPair;
    FromValue->SetCaption(pair ? ShownNodePath(pair->sourceNode) : std::wstring());
    ToValue->SetCaption(pair ? ShownNodePath(pair->targetNode) : std::wstring());
}

void ShowByteProgress(int32_t state)
{
    CopyByteTotals totals;
    GetCopyByteTotals(&totals, state);
    // The first tick with byte progress sets the chart's scale from the total; this has to precede
    // the first sample.
    if (!SpeedChartHasData())
        BeginSpeedChart(totals.bytesToCopy);
    // Read once, so that the chart and the time estimate refer to the same moment.
    const float elapsed = GetElapsedSeconds();
    AddSpeedSampleAndRedraw(elapsed, totals.bytesDone, totals.bytesDoneForChart);
    ShowStepCounter();
    ShowCurrentPairPaths();
    char done[64], all[64], text[160];
    FormatSizeA(done, totals.bytesDone);
    FormatSizeA(all, totals.bytesToCopy);
    std::snprintf(text, sizeof text, "%s / %s", done, all);
    BytesValue->SetCaption(Widen(text));
    const float percent = PercentOf(totals.bytesToCopy, totals.bytesDone);
    ShowTimeEstimate(elapsed, percent);
    // The cast cuts the fraction off: 99.9 shows as "99 %", and 100 appears only when the
    // percentage has really reached it.
    std::snprintf(text, sizeof text, "%i %%", static_cast<int>(percent));
    Percent->SetCaption(Widen(text));
}

void ShowStepTitle(CopyStep step) { Title->SetCaption(StepText(step)); }

void AddFinalSpeedPoint()
{
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    // A copy can end before any tick has drawn byte progress; the chart is then begun here, so
    // that the end point has a scale.
    if (!SpeedChartHasData())
        BeginSpeedChart(totals.bytesToCopy);
    AddEndSpeedSample(GetElapsedSeconds(), totals.bytesToCopy, totals.finishedBytes);
}

void ClearAndUnhookBayViews()
{
    ClearAllBayViews();
    UnhookAllBayViews();
}

}  // namespace

// --- Page ---

clPageFilesCopyProgress::clPageFilesCopyProgress(TForm *mainWindow) : window_(mainWindow) {}

bool clPageFilesCopyProgress::Create()
{
    InitProgressPageState();
    // A window given to the constructor wins over the main form; with neither, Create fails before
    // any control is made.
    Window = window_ ? window_ : MainPageList ? MainPageList->mainForm : nullptr;
    if (!Window || !CreateProgressControls())
        return false;
    // The handler holds this page's pointer, so the page must live as long as the button can be
    // clicked.
    CancelButton->CtlSetOnClick([this](TObject *sender) { CancelClick(sender); });
    return true;
}

void clPageFilesCopyProgress::Show() { ShowProgressControls(); }

void clPageFilesCopyProgress::Hide() { HideProgressControls(); }

void clPageFilesCopyProgress::UpdateTexts()
{
    // Fonts and captions go first because the layout reads the widths of auto-sized labels; in the
    // other order the value column would fit the previous language.
    UpdateProgressTexts();
    LayoutProgressControls();
}

void clPageFilesCopyProgress::CancelClick(TObject *) { CancelCopyClick(); }

void SetProgressPageLinks(const ProgressPageLinks &links) { Links = links; }

ProgressPageLinks MainWindowProgressLinks()
{
    ProgressPageLinks links;
    links.clearBayViews = ClearAndUnhookBayViews;
    links.showResultPage = ShowResultPage;
    return links;
}

void SetExitWindowsCall(ExitWindowsCall call) { ExitWindowsFn = call; }

TclCheckBox *ShutdownOption() { return ShutdownBox; }

bool CopyRunOnStack() { return RunOnStack; }

// --- Run ---

bool StartCopyRun()
{
    // Needs a successful Create and the page already shown. The old chart and report are emptied
    // before the run, so that the first tick starts from a blank display.
    ResetSpeedChart();
    ClearReportList();
    ShowReportList();
    // Tracking goes off before the views are cleared, so it is not active while their items
    // disappear.
    DisableTreeTracking();
    SetCopyStartStep();
    if (Links.clearBayViews)
        Links.clearBayViews();
    CancelButton->CtlSetEnabled(true);
    // Ticks that find this step return without drawing, so the display waits until the engine
    // moves on to a real step.
    SetCopyStep(kStepCopyStart, 0);
    // Set right around the call: ticks inside it may draw, but must not close a run that is still
    // executing.
    RunOnStack = true;
    const bool result = RunFastCopy();
    RunOnStack = false;
    return result;
}

void UpdateCopyProgress()
{
    const CopyStep step = CopyStatus.step;
    // The mark is taken and cleared once per tick. Titles and line visibility are set only on a
    // change of step, while counters and paths are refreshed on later ticks too.
    const bool changed = CopyStatus.stepChanged != 0;
    CopyStatus.stepChanged = 0;
    switch (step) {
    case kStepCopyStart: return;
    case kStepExitCopy:
        // An exit step seen during the run is left alone; since the step stays as it is, the first
        // tick after the return finishes the run.
        if (!RunOnStack)
            FinishCopyRun();
        return;
    case kStepPrepare:
    case kStepCheckFreeSpace:
        if (changed) {
            ShowStepTitle(step);
            Percent->SetCaption(L"");
            Counter->SetCaption(L"");
            SetPathLinesVisible(false);
        }
        break;
    case kStepCreateFolders:
        if (changed) {
            ShowStepTitle(step);
            Percent->SetCaption(L"");
            SetPathLinesVisible(false);
        }
        // Drawn on every tick of this step, so the counter needs no clearing on the change, unlike
        // in the preparing steps.
        ShowStepCounter();
        break;
    case kStepEnterDockMode:
    case kStepLeaveDockMode:
    case kStepLoadFileSystem:
    case kStepUpdateFileSystem:
        if (changed) {
            ShowStepTitle(step);
            Percent->SetCaption(L"");
            Counter->SetCaption(L"");
            SetPathLinesVisible(false);
        }
        ShowStepCounter();
        break;
    case kStepCreateFiles:
    case kStepSearchFiles:
        if (changed) {
            ShowStepTitle(step);
            Percent->SetCaption(L"");
            SetPathLinesVisible(true);
        }
        ShowStepCounter();
        ShowCurrentPairPaths();
        break;
    case kStepCopyFiles:
        if (changed) {
            ShowStepTitle(step);
            Percent->SetCaption(L"");
            // The title has just changed its width, so the percentage is moved behind it: a title
            // 200 wide puts it at 16 + 200 + 32 = 248.
            Percent->SetLeft(Title->Left() + Title->Width() + 32);
            SetPathLinesVisible(true);
            SetBytesLineVisible(true);
            SetEstimateLinesVisible(true);
        }
        ShowByteProgress(kStepCopyFiles);
        break;
    // Steps without a case draw nothing and also skip the error check below.
    default: return;
    }
    // The end of a run never starts inside the run: while it is on the stack the engine's own
    // message pump runs and the volumes may still be locked.
    if (!RunOnStack && HasCopyError()) {
        // Must precede the switch to the exit step, because it reads the failed step from
        // CopyStatus. The run is finished by a later tick.
        RecordFailedStep();
        SetExitCopyStep();
    }
}

void RecordFailedStep()
{
    SetResultStep(CopyStatus.step);
    AddStepResult(CopyStatus.step, CopyStatus.error);
}

void FinishCopyRun()
{
    // Without an error the result step is 0 and the chart gets its end point; after an error the
    // step stored by RecordFailedStep stands.
    if (!HasCopyError()) {
        AddFinalSpeedPoint();
        SetResultStep(0);
    }
    ShowResultNumbers();
    if (Links.showResultPage)
        Links.showResultPage();
    // Lets the result page paint before the run is closed. OnUiTimer has its handler off during a
    // tick, so no second tick can enter here while the exit step is still set.
    Application->ProcessMessages();
    // Leaves the exit step; otherwise the next tick would finish the same run again.
    SetCopyStartStep();
    CloseCopyRun();
    EnableResultButtons();
    // Switching to the result page only hid the box, so its check mark can still be read here.
    if (IsChecked(ShutdownBox)) {
        // Runs before the power-off call, after which the session may end at any moment.
        AutoSaveAndRelease();
        // Neither the quit question nor the refusal during a copy stops this close; the window
        // closes from the message loop, once every handler on the stack has returned.
        Window->OnCloseQuery = nullptr;
        (ExitWindowsFn ? ExitWindowsFn : ExitWindowsEx)(EWX_POWEROFF, 0);
        PostMessageW(Window->Handle(), WM_CLOSE, 0, 0);
    } else {
        EndKeepAwake();
    }
}

void CancelCopyClick()
{
    // The click arrives through the message pump inside the run, so the run waits below on the
    // stack while the question is open.
    if (AskYesNo(LangText(20061)))
        CancelCopyRun();
}

void ResizeProgressPage() { RelayoutSpeedChart(); }

void ShowTimeEstimate(float elapsed, float percent)
{
    // At 25 percent after 30 seconds the total is 30 / 25 * 100 = 120 and 90 remain. At 0 percent
    // nothing can be projected: both stay 0 and their labels turn empty. From 100 percent on, the
    // total is the elapsed time and nothing remains.
    float total = 0.0f, remaining = 0.0f;
    if (percent >= 100.0f) {
        total = elapsed;
    } else if (percent != 0.0f) {
        total = elapsed / percent * 100.0f;
        remaining = total - elapsed;
    }
    FormatDurationText(AboutValue, total);
    FormatDurationText(RemainingValue, remaining);
}

std::wstring DurationText(float seconds)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // Half a second passes, but is cut to 0 and gives an empty text too.
    if (!(seconds > 0.0f))
        return std::wstring();
    // Beyond a century of seconds an estimate says nothing more.
    const long long s = seconds >= 3.2e9f ? 3200000000LL : static_cast<long long>(seconds);
    // 3725 seconds split into 1 hour, 62 % 60 = 2 minutes and 5 seconds. At the upper limit the
    // hours are 888888, which still fits the int used for printing.
    const long long hours = s / 3600, minutes = (s / 60) % 60, secs = s % 60;
    wchar_t buffer[1024];
    buffer[0] = L'\0';
    int used = 0;
    // Appends one part at the current end and skips zeros, so 3600 gives the hours alone. A
    // negative used records that a part did not fit, and later parts are then dropped.
    auto part = [&](long long value, const wchar_t *format, int32_t one, int32_t many) {
        if (value == 0 || used < 0)
            return;
        const wchar_t *unit = LangText(value == 1 ? one : many);
        const int n =
            _snwprintf(buffer + used, 1024 - used, format, static_cast<int>(value), unit ? unit : L"");
        used = n < 0 ? -1 : used + n;
    };
    part(hours, L" %i %ls ", 20073, 20072);
    part(minutes, L" %i %ls ", 20075, 20074);
    part(secs, L" %i %ls", 20077, 20076);
    // _snwprintf writes no end mark when the text fills the buffer or is cut, so the last unit is
    // closed here.
    buffer[1023] = L'\0';
    return buffer;
}

void FormatDurationText(TLabel *label, float seconds)
{
    if (label)
        label->SetCaption(DurationText(seconds));
}
