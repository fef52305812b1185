// The lines of a system list control (list box, drop-down list): text lines, each carrying an
// object, with one selected line, kept here and mirrored into the window through its class's
// messages; painted with the control's colours.
#pragma once
#include <string>
#include <vector>
#include "classlib/childbrush.h"
#include "classlib/controls.h"

class TItemListControl : public TWinControl {
public:
    void Clear();
    // Appends a line; returns its index (-1 when it cannot be added).
    int AddItem(const std::wstring &text, TObject *object);
    int Count() const { return static_cast<int>(items_.size()); }
    // Text and object of line i; empty and null outside the list.
    std::wstring ItemText(int i) const;
    TObject *ItemObject(int i) const;
    // Selected line, -1 for none; setting an index outside the list clears the selection.
    int ItemIndex() const;
    void SetItemIndex(int i);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    // The window class's messages that add a line, empty the list, read and set the selection.
    struct ListMessages {
        UINT add, reset, getSelection, setSelection;
    };
    TItemListControl(TComponent *owner, const ListMessages &messages);
    // A window just made gets the kept lines and the selection.
    void FillWindow();
    HBRUSH ChildColors(HDC dc) override;

    int index_ = -1;  // the selection as last known

private:
    struct Item {
        std::wstring text;
        TObject *object;
    };
    ListMessages messages_;
    std::vector<Item> items_;
    TChildBrush brush_;
};
