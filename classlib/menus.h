// Pop-up menus: a menu of items shown at a screen point; the chosen item's OnClick runs after
// the menu has closed.
#pragma once
#include <string>
#include <vector>
#include "classlib/controls.h"

class TPopupMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent *owner) : TComponent(owner) {}
    std::wstring Caption;
    bool Visible = true, Enabled = true;
    TNotifyEvent OnClick;
    void Click()
    {
        if (OnClick)
            OnClick(this);
    }
};

enum class TAutoHotkeys : uint8_t { maAutomatic, maManual };

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent *owner) : TComponent(owner) {}
    ~TPopupMenu() override;
    // Appends an item (the menu owns it) and returns it.
    TMenuItem *AddItem();
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem *Item(int i) const { return items_[static_cast<size_t>(i)]; }

    TAutoHotkeys AutoHotkeys = TAutoHotkeys::maAutomatic;
    bool AutoPopup = true;
    TBiDiMode BiDiMode = TBiDiMode::bdLeftToRight;
    bool ParentBiDiMode = true;

    // Shows the visible items at the screen point and waits until the menu closes; a chosen
    // item's OnClick runs then. A menu without visible items still opens (empty).
    void Popup(int x, int y);
    int PopupCount() const { return popups_; }

    // The menu being shown now (null: none), and how a test or the test channel picks one of
    // its items: the menu closes and the item's OnClick runs as if the user chose it.
    static TPopupMenu *Showing();
    void ChooseAndClose(TMenuItem *item);
    // Closes the menu being shown without a choice.
    void CloseWithoutChoice();

private:
    std::vector<TMenuItem *> items_;
    TMenuItem *chosen_ = nullptr;
    bool choiceMade_ = false;
    int popups_ = 0;
};
