// The strip of numbered step boxes of the setup wizard, with an arrow before every step but
// the first; the box of the current step is drawn in the active colours.
#pragma once
#include "foundation/ui/customcontrols.h"

// One step: arrow (null without an arrow image), rounded box, number.
struct StepIndicator {
    TImage *arrow;
    TShape *box;
    TLabel *number;
};

// One C-heap block: this header followed by count steps (free() by the page list). The
// controls belong to the form.
struct StepIndicatorStrip {
    TForm *form;
    int count;
    int arrowImageId;  // 0: steps without arrows
    int arrowImageKind;
    int arrowWidth, arrowHeight;
    int boxWidth, boxHeight;
    int penWidth;
    TColor idleBrush, idlePen;
    TColor activeBrush, activePen;
    TColor idleText, activeText;
    StepIndicator steps[1];  // count entries
};

// A strip of count hidden steps on form, at top 100 from x 32; null for count <= 0, out of
// memory, or when a part cannot be made (the block then stays allocated).
StepIndicatorStrip *CreateStepIndicatorStrip(TForm *form, int count);
// Boxes and numbers at top y, arrows centred beside them.
void SetStepStripTop(StepIndicatorStrip *strip, int y);
// Places the steps from x on, each boxWidth + arrowWidth + 16 further (mirrored from the
// client's right edge when the form reads right to left).
void LayoutStepStrip(StepIndicatorStrip *strip, int x);
// k = 0 hides the strip; else shows every step, step k in the active colours, and runs the
// message pump once.
void ShowStep(StepIndicatorStrip *strip, int k);
