/*
 * Builds the report list and fills it with rows from CopyEventLog. CreateCopyReportList makes the
 * control and keeps it in List, which the other functions share. ShowNewCopyEvents takes events
 * until none is left and hands each to AddReportRow. A null CopyEventLog.lastShown is the signal
 * to start over: the old rows are cleared before new ones are added.
 */
#include "app/ui/views/copyreportlist.h"

#include "app/engine/run/copyeventlog.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "foundation/language.h"

namespace {

TclCopyReport *List = nullptr;

TListColumn Column(int width, int minWidth, int maxWidth, bool autoSize)
{
    TListColumn column;
    column.Width = width;
    column.MinWidth = minWidth;
    column.MaxWidth = maxWidth;
    column.AutoSize = autoSize;
    return column;
}

std::wstring Widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

bool CreateCopyReportList()
{
    return MainPageList && MainPageList->mainForm && CreateCopyReportList(MainPageList->mainForm);
}

bool CreateCopyReportList(TForm *mainWindow)
{
    // Both run before the control exists, so a failure here leaves no list to delete.
    if (!AllocReportPathBuffer() || !InitCommonViews())
        return false;
    auto *list = new TclCopyReport(mainWindow);
    list->SetName(L"CopyReport");
    list->SetVisible(false);
    list->SetParent(mainWindow);
    list->ViewStyle = TViewStyle::vsReport;
    list->GridLines = false;
    list->ReadOnly = true;
    list->RowSelect = true;
    list->ShowColumnHeaders = true;
    list->ApplyStyle();
    // Leaves 16 pixels at each side and 80 at the bottom: a client height of 700 gives a height of
    // 177, ending at 443 + 177 = 620.
    list->SetBounds(16, 443, mainWindow->ClientWidth() - 32, mainWindow->ClientHeight() - 523);
    list->SetAnchors(akLeft | akTop | akRight | akBottom);
    list->Font().SetHeight(-16);
    if (list->AddColumn(Column(200, 200, 200, false)) < 0 || list->AddColumn(Column(50, 0, 0, true)) < 0 ||
        list->AddColumn(Column(100, 0, 0, true)) < 0) {
        delete list;
        return false;
    }
    list->BringToFront();
    List = list;
    return true;
}

TclCopyReport *CopyReportList() { return List; }

void ForgetCopyReportList() { List = nullptr; }

void ShowReportList()
{
    if (List)
        List->Show();
}

void HideReportList()
{
    if (List)
        List->Hide();
}

void ClearReportList()
{
    if (List)
        List->Clear();
}

void UpdateReportTexts()
{
    if (!List)
        return;
    List->SetColumnCaption(0, LangText(20083));
    List->SetColumnCaption(1, LangText(20084));
    List->SetColumnCaption(2, LangText(20085));
    // If the list is hidden now, the null stays, and the first call with the list visible rebuilds
    // the rows.
    CopyEventLog.lastShown = nullptr;
    ShowNewCopyEvents();
}

void ShowNewCopyEvents()
{
    if (!List || !List->Visible())
        return;
    if (!CopyEventLog.lastShown)
        List->Clear();
    for (CopyEvent *event = TakeUnshownCopyEvent(); event; event = TakeUnshownCopyEvent())
        AddReportRow(event);
}

// Needs a list: ShowNewCopyEvents tests List before it calls this.
void AddReportRow(const CopyEvent *event)
{
    TListItem *item = List->AddItem(Widen(EventTimeColumnText(event)), const_cast<CopyEvent *>(event));
    if (!item)
        return;
    item->SetSubItem(0, EventColumnText(event));
    item->SetSubItem(1, ReasonColumnText(event));
    List->MakeVisible(item);
}
