// A drop-down list of text lines, each carrying an object (a system combo box).
#pragma once
#include "classlib/itemlist.h"

// The lines and the selection are those of TItemListControl.
class TComboBox : public TItemListControl {
public:
    explicit TComboBox(TComponent *owner);
    // Height of the opened list in pixels.
    int DropDownHeight = 160;
    // The user picked another line (SetItemIndex fires no OnChange).
    TNotifyEvent OnChange;

protected:
    void CreateHandleForParent() override;
    void CommandNotify(WORD code) override;
    // The window is as high as the closed box plus the opened list.
    void BoundsChanged(bool resized) override;
};
