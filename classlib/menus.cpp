/*
 * Shows a pop-up menu and runs the chosen item's handler after it closes. Popup blocks in the
 * system's menu loop, which still dispatches messages, so other code can meanwhile pick an item,
 * close the menu or even destroy it. shownMenu allows one menu at a time.
 */
#include "classlib/menus.h"
#include <algorithm>
#include "classlib/forms.h"

namespace {
TPopupMenu *shownMenu = nullptr;
}

TPopupMenu::~TPopupMenu()
{
    // Ends the tracking; Popup then finds its alive token false and leaves without touching
    // members.
    if (shownMenu == this) {
        shownMenu = nullptr;
        EndMenu();
    }
    DestroyComponents();
}

TMenuItem *TPopupMenu::AddItem()
{
    auto *item = new TMenuItem(this);
    items_.push_back(item);
    return item;
}

TPopupMenu *TPopupMenu::Showing() { return shownMenu; }

void TPopupMenu::ChooseAndClose(TMenuItem *item)
{
    if (shownMenu != this)
        return;
    chosen_ = item;
    choiceMade_ = true;
    EndMenu();
}

void TPopupMenu::CloseWithoutChoice()
{
    if (shownMenu != this)
        return;
    chosen_ = nullptr;
    choiceMade_ = true;
    EndMenu();
}

void TPopupMenu::Popup(int x, int y)
{
    if (shownMenu)
        return;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (size_t i = 0; i < items_.size(); ++i) {
        TMenuItem *item = items_[i];
        if (!item->Visible)
            continue;
        UINT flags = MF_STRING | (item->Enabled ? 0 : MF_GRAYED);
        // Ids are index + 1 because 0 means no choice. Hidden items keep their number: with item 0
        // hidden, item 1 still has id 2 and maps back to items_[1].
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(i + 1), item->Caption.c_str());
    }
    // The application window owns the menu (it takes the menu's messages, and a form's own
    // handling never ends the tracking early).
    HWND owner = Application ? Application->Handle() : nullptr;
    UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY;
    if (BiDiMode == TBiDiMode::bdRightToLeft)
        flags |= TPM_RIGHTALIGN | TPM_LAYOUTRTL;
    ++popups_;
    shownMenu = this;
    chosen_ = nullptr;
    choiceMade_ = false;
    auto alive = AliveToken();
    int cmd = static_cast<int>(TrackPopupMenuEx(menu, flags, x, y, owner, nullptr));
    DestroyMenu(menu);
    if (!*alive)
        return;
    shownMenu = nullptr;
    TMenuItem *item = nullptr;
    // A choice made in code outranks the menu's own result.
    if (choiceMade_)
        item = chosen_;
    else if (cmd > 0 && static_cast<size_t>(cmd) <= items_.size())
        item = items_[static_cast<size_t>(cmd - 1)];
    // Looks the pointer up before using it, as the list or the item's state may have changed
    // during tracking. Click comes last, so the handler may open another menu.
    if (item && std::find(items_.begin(), items_.end(), item) != items_.end() && item->Visible &&
        item->Enabled)
        item->Click();
}
