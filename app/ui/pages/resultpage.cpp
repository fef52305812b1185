/*
 * Presents the outcome of a copy run on controls placed on the main window, then lets the user
 * save a report or go back to the selector. The page class is a thin shell: its methods forward to
 * free functions that share file-level pointers, so one set of controls exists at a time. Create
 * has to succeed before the functions that touch the controls are called. SetResultStep and
 * ShowResultNumbers fill ReportRunResult along with the labels. CloseResultClick and
 * AutoSaveAndRelease both take the run down in the same order: event list, event log, run records.
 */
#include "app/ui/pages/resultpage.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copyreport.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/mainpages.h"
#include "app/ui/views/copyreportlist.h"
#include "app/ui/views/speedchartutil.h"
#include "classlib/dialogs.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"

namespace {

// --- State ---

TForm *Window = nullptr;
TLabel *Title = nullptr;
TLabel *ToCopyCaption = nullptr;
TLabel *ToCopyValue = nullptr;
TLabel *CopiedCaption = nullptr;
TLabel *CopiedValue = nullptr;
TclCaptionButton *CloseButton = nullptr;
TclCaptionButton *SaveButton = nullptr;
TSaveDialog *SaveDialog = nullptr;
// InitResultPageState leaves this alone, so links set before Create stay in force.
ResultPageLinks Links = MainWindowResultLinks();

// Forgets the pointers without deleting the controls behind them.
void InitResultPageState()
{
    Window = nullptr;
    Title = ToCopyCaption = ToCopyValue = CopiedCaption = CopiedValue = nullptr;
    CloseButton = SaveButton = nullptr;
    SaveDialog = nullptr;
}

// Turns each char into one wchar_t with no code page conversion, so the text has to be plain
// ASCII.
std::wstring Widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// "%s Files (%s Bytes)" of the size texts of a count and a byte count.
std::wstring FilesText(uint64_t count, uint64_t bytes)
{
    // Two size texts of up to 63 characters plus 15 fixed ones and the null make 142, so text has
    // room to spare.
    char files[64], size[64], text[160];
    FormatSizeA(files, count);
    FormatSizeA(size, bytes);
    std::snprintf(text, sizeof text, "%s Files (%s Bytes)", files, size);
    return Widen(text);
}

// --- Building ---

TLabel *NewLabel(const wchar_t *name, int top, int fontHeight)
{
    TLabel *label = CreateHiddenLabel(Window);
    if (!label)
        return nullptr;
    label->SetName(name);
    label->Font().SetColor(0x000000);
    // A negative font height means the character height in pixels, without the extra leading of
    // the line.
    label->Font().SetHeight(fontHeight);
    label->SetAutoSize(true);
    label->SetTop(top);
    return label;
}

bool CreateResultControls()
{
    Title = NewLabel(L"ResultTitle", 79, -24);
    ToCopyCaption = NewLabel(L"ResultToCopyCaption", 167, -16);
    ToCopyValue = NewLabel(L"ResultToCopy", 167, -16);
    CopiedCaption = NewLabel(L"ResultCopiedCaption", 187, -16);
    CopiedValue = NewLabel(L"ResultCopied", 187, -16);
    for (TLabel *label : {Title, ToCopyCaption, ToCopyValue, CopiedCaption, CopiedValue})
        if (!label)
            return false;
    CloseButton = CreateTextButton(Window);
    SaveButton = CreateTextButton(Window);
    if (!CloseButton || !SaveButton)
        return false;
    CloseButton->SetName(L"ResultClose");
    SaveButton->SetName(L"ResultSave");
    CloseButton->CtlSetVisible(false);
    SaveButton->CtlSetVisible(false);
    SaveDialog = new TSaveDialog(Window);
    // The dialog appends this to a name typed without an extension, so SaveResultClick can offer
    // the bare default name.
    SaveDialog->DefaultExt = L"txt";
    SaveDialog->Filter = L"Infomation (txt)|*.txt";
    SaveDialog->FilterIndex = 1;
    SaveDialog->FileName.clear();
    SaveDialog->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
    return true;
}

// --- Layout ---

void LayoutResultControls()
{
    // Close is placed first because Save takes its position from it: with a client width of 1000
    // they land at 884 and 768.
    CloseButton->CtlSetLeft(Window->ClientWidth() - 116);
    CloseButton->CtlSetAnchors(akRight | akBottom);
    SaveButton->CtlSetLeft(CloseButton->CtlGetLeft() - 116);
    SaveButton->CtlSetAnchors(akRight | akBottom);
    for (TLabel *label : {Title, ToCopyCaption, CopiedCaption}) {
        label->SetLeft(16);
        label->SetAnchors(akLeft | akTop);
    }
    // The labels size themselves to their captions, so the captions must be set before this runs.
    // With caption widths of 90 and 120 the values start at 144; the longer caption ends at 16 +
    // 120 = 136, which leaves a gap of 8 pixels.
    const int left = std::max(ToCopyCaption->Width(), CopiedCaption->Width()) + 24;
    ToCopyValue->SetLeft(left);
    CopiedValue->SetLeft(left);
}

// --- Texts ---

void UpdateResultTexts()
{
    const std::wstring fontName = Window->Font().Name();
    const uint8_t charset = Window->Font().Charset();
    for (TLabel *label : {Title, ToCopyCaption, CopiedCaption}) {
        label->Font().SetName(fontName);
        label->Font().SetCharset(charset);
    }
    ToCopyCaption->SetCaption(LangText(20065));
    CopiedCaption->SetCaption(LangText(20066));
    const std::string narrowFont(fontName.begin(), fontName.end());
    for (TclCaptionButton *button : {CloseButton, SaveButton}) {
        button->SetFontCharset(charset);
        button->SetFontName(narrowFont.c_str());
    }
    CloseButton->SetCaption(LangText(20006));
    SaveButton->SetCaption(LangText(20080));
    UpdateReportTexts();
}

// The buttons come up disabled on every show, because Close releases the run's records and must
// wait until the engine has finished with them.
void ShowResultControls()
{
    for (TLabel *label : {Title, ToCopyCaption, ToCopyValue, CopiedCaption, CopiedValue})
        label->Show();
    for (TclCaptionButton *button : {CloseButton, SaveButton}) {
        button->CtlSetVisible(true);
        button->CtlSetEnabled(false);
    }
}

void HideResultControls()
{
    for (TLabel *label : {Title, ToCopyCaption, ToCopyValue, CopiedCaption, CopiedValue})
        label->Hide();
    CloseButton->CtlSetVisible(false);
    SaveButton->CtlSetVisible(false);
}

}  // namespace

// --- Page ---

clPageFilesCopyResult::clPageFilesCopyResult(TForm *mainWindow) : window_(mainWindow) {}

bool clPageFilesCopyResult::Create()
{
    InitResultPageState();
    Window = window_ ? window_ : MainPageList ? MainPageList->mainForm : nullptr;
    if (!Window || !CreateResultControls())
        return false;
    // The handlers hold this page's pointer, so the page object must live as long as the buttons
    // can be clicked.
    CloseButton->CtlSetOnClick([this](TObject *sender) { CloseClick(sender); });
    SaveButton->CtlSetOnClick([this](TObject *sender) { SaveClick(sender); });
    return true;
}

void clPageFilesCopyResult::Show() { ShowResultControls(); }

void clPageFilesCopyResult::Hide() { HideResultControls(); }

// Texts come before the layout, which measures the new caption widths.
void clPageFilesCopyResult::UpdateTexts()
{
    UpdateResultTexts();
    LayoutResultControls();
}

void clPageFilesCopyResult::SaveClick(TObject *) { SaveResultClick(); }

void clPageFilesCopyResult::CloseClick(TObject *) { CloseResultClick(); }

void SetResultPageLinks(const ResultPageLinks &links) { Links = links; }

ResultPageLinks MainWindowResultLinks()
{
    ResultPageLinks links;
    links.showSelectorPage = ShowSelectorPage;
    links.assignAllDrives = AssignAllDrives;
    return links;
}

TSaveDialog *ResultSaveDialog() { return SaveDialog; }

// --- Run result ---

void SetResultStep(uint32_t step)
{
    // Stored before the title is checked, so the outcome is recorded even when no page was
    // created.
    ReportRunResult.failedStep = step;
    if (Title)
        Title->SetCaption(step ? StepFailedText(step) : LangText(20063));
}

// Takes one snapshot of the totals for both the stored result and the labels, so the two agree
// even if the engine's counters move on. The value labels must exist.
void ShowResultNumbers()
{
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    ReportRunResult.pairCount = totals.pairCount;
    ReportRunResult.bytesToCopy = totals.bytesToCopy;
    ReportRunResult.finishedPairs = totals.finishedPairs;
    ReportRunResult.finishedBytes = totals.finishedBytes;
    ToCopyValue->SetCaption(FilesText(totals.pairCount, totals.bytesToCopy));
    CopiedValue->SetCaption(FilesText(totals.finishedPairs, totals.finishedBytes));
}

void EnableResultButtons()
{
    CloseButton->CtlSetEnabled(true);
    SaveButton->CtlSetEnabled(true);
}

// --- Handlers ---

void SaveResultClick()
{
    // The first folder is the all users' desktop when it is known, otherwise the user's own; with
    // neither, the dialog gets an empty start folder.
    const std::vector<std::wstring> folders = ReportDesktopFolders();
    SaveDialog->InitialDir = folders.empty() ? std::wstring() : folders.front();
    // Set again on each click, so a name picked in an earlier save does not come back.
    SaveDialog->FileName = Widen(DefaultReportName());
    if (!SaveDialog->Execute())
        return;
    if (SaveDialog->FileName.empty()) {
        ShowError(LangText(20082));
        return;
    }
    if (WriteCopyReport(SaveDialog->FileName.c_str()))
        ShowInfo(LangText(20081));
    else
        ShowError(LangText(20082));
}

void CloseResultClick()
{
    // The rows and the log go before the run's records, so no row is ever built from them.
    HideSpeedChart();
    HideReportList();
    ClearReportList();
    ClearCopyEvents();
    ReleaseCopyRun();
    // Old trees are freed after the run that used them is released and before assignAllDrives
    // builds new drive roots.
    FreeOldTrees();
    EnableTreeTracking();
    // The page switch comes before the drive roots: SelectorViews::ShowVolumeRoot ignores roots
    // that arrive while the selector is hidden, and the trees would stay empty.
    if (Links.showSelectorPage)
        Links.showSelectorPage();
    if (Links.assignAllDrives)
        Links.assignAllDrives();
}

void ResizeResultPage() { RelayoutSpeedChart(); }

// --- Automatic save ---

std::vector<std::wstring> ReportDesktopFolders()
{
    std::vector<std::wstring> folders;
    for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        const wchar_t *path = ShellFolderPathW(csidl);
        if (!path || !*path)
            continue;
        const std::wstring folder = path;
        // If both ids give the same path it is listed once. The comparison is exact, so paths that
        // differ in letter case count as two.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

bool AutoSaveReportIn(const std::vector<std::wstring> &folders)
{
    // No dialog is involved here to add the extension, so it is part of the name.
    const std::wstring name = Widen(DefaultReportName()) + L".txt";
    for (const std::wstring &folder : folders) {
        if (folder.empty())
            continue;
        std::wstring path = folder;
        // "D:\Out" and "D:\Out\" both end up as "D:\Out\" plus the name, without a doubled
        // backslash.
        if (path.back() != L'\\')
            path += L'\\';
        if (WriteCopyReport((path + name).c_str()))
            return true;
    }
    return false;
}

bool AutoSaveReport() { return AutoSaveReportIn(ReportDesktopFolders()); }

// The report is written while the records and the event log still exist. Its result is ignored, so
// the release goes ahead even when no folder took the file. Unlike CloseResultClick, this neither
// frees the old trees nor changes the page.
void AutoSaveAndRelease()
{
    AutoSaveReport();
    HideReportList();
    ClearReportList();
    ClearCopyEvents();
    ReleaseCopyRun();
}
