// The setup programs' progress bar: a frame, a fill that follows the position and a centred
// percent label, moved and shown as one control. One bar per program.
#pragma once
#include "foundation/ui/customcontrols.h"

// A progress control whose position is a percentage; its parts are made by CreateControls.
class TclCustomProgressBar : public TclCustomControl {
public:
    explicit TclCustomProgressBar(TComponent *owner) : TclCustomControl(owner) {}
    // Styles the parts (nothing here).
    virtual void SetupControls() {}
    virtual float GetPosition() { return position; }
    virtual void SetPosition(float percent) { position = percent; }
    // Creates the parts; true here.
    virtual bool CreateControls() { return true; }
    // The base operation, then with a parent SetupControls and CtlBringToFront.
    void CtlSetParent(TWinControl *parent) override;

    float position = 0.0f;
};

// Frame in frameColour, fill in fillColour from the left inside the frame, label "%.2f %".
class TclStdProgressBar : public TclCustomProgressBar {
public:
    explicit TclStdProgressBar(TComponent *owner) : TclCustomProgressBar(owner) {}
    ~TclStdProgressBar() override;

    // Two shapes and a label owned by the bar's owner; false when one cannot be made.
    bool CreateControls() override;
    void SetupControls() override;
    void CtlSetParent(TWinControl *parent) override;
    void CtlSetVisible(bool v) override;
    void CtlSetTop(int v) override;
    void CtlSetLeft(int v) override;
    void CtlSetHeight(int v) override;
    void CtlSetWidth(int v) override;
    // Stores the position; the fill is (frame width - 2) x percent / 100 wide, truncated.
    void SetPosition(float percent) override;

    TShape *frameShape = nullptr;
    TShape *fillShape = nullptr;
    TLabel *label = nullptr;
    TColor frameColour = 0;
    TColor fillColour = 0;
    TColor textColour = 0;
};

// Makes the program's bar on owner (hidden, left 24, 452 x 16); true also when it exists.
bool CreateProgressBar(TWinControl *owner);
// The program's bar; null before CreateProgressBar.
TclStdProgressBar *ProgramProgressBar();
// Forgets the bar (its form frees it); the next CreateProgressBar makes a new one.
void ForgetProgressBar();
// Bar top y, its label at y + 20.
void SetProgressBarTop(int y);
void ShowProgressBar(bool visible);
// Shows the integer percent and runs the message pump once.
void SetProgress(int percent);

// Called by SetProgress with every value, with or without a bar; null for none. For tests.
using ProgressObserver = void (*)(int percent);
void SetProgressObserver(ProgressObserver observer);
