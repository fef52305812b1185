// Image check box drawn from six resource images (checked, unchecked, third state, each
// enabled and disabled).
#pragma once
#include "foundation/ui/customcontrols.h"

class TclCheckBox : public TclResImage {
public:
    explicit TclCheckBox(TComponent *owner);

    // 0 unchecked, 1 checked, 2 third state (counts as checked).
    uint8_t CheckState = 0;
    // Checked, checked disabled, unchecked, unchecked disabled, third, third disabled.
    int32_t StateImageIds[6] = {-1, -1, -1, -1, -1, -1};
    TNotifyEvent OnUserClick;
    TNotifyEvent OnStateChange;

    // The image id for the state and enabled state.
    virtual int32_t GetImageId();
    // Sets the state (above 2 ignored; the same state changes nothing), fires OnStateChange
    // and shows the fitting image.
    virtual void SetState(uint8_t state);
    void CtlSetParent(TWinControl *parent) override;
    void CtlSetEnabled(bool v) override;
    // The box's own click: 0 becomes 1, 1 and 2 become 0; OnStateChange, then OnUserClick.
    void BoxClick(TObject *sender);
};

// SetState 1 for true, 0 for false.
void SetChecked(TclCheckBox *box, bool checked);
// True for state 1 or 2; false for a null box.
bool IsChecked(const TclCheckBox *box);
