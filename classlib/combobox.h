// A drop-down list of text lines, each carrying an object (a system combo box).
#pragma once
#include <string>
#include <vector>
#include "classlib/childbrush.h"
#include "classlib/controls.h"

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent *owner);
    void Clear();
    // Appends a line; returns its index (-1 when it cannot be added).
    int AddItem(const std::wstring &text, TObject *object);
    int Count() const { return static_cast<int>(items_.size()); }
    // Text and object of line i; empty and null outside the list.
    std::wstring ItemText(int i) const;
    TObject *ItemObject(int i) const;
    // Selected line, -1 for none; setting an index outside the list clears the selection.
    // Setting it fires no OnChange.
    int ItemIndex() const;
    void SetItemIndex(int i);
    // Height of the opened list in pixels.
    int DropDownHeight = 160;
    // The user picked another line.
    TNotifyEvent OnChange;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void CreateHandleForParent() override;
    void CommandNotify(WORD code) override;
    HBRUSH ChildColors(HDC dc) override;
    // The window is as high as the closed box plus the opened list.
    void BoundsChanged(bool resized) override;

private:
    struct Item {
        std::wstring text;
        TObject *object;
    };
    std::vector<Item> items_;
    int index_ = -1;
    TChildBrush brush_;
};
