// Moving, resizing and centring of borderless windows: an invisible drag strip, edge and
// corner areas with a resize grip picture that follows the reading order.
#pragma once
#include "foundation/ui/customcontrols.h"

// Invisible strip that moves its parent window while dragged with the left button.
class TclFormMove : public TControl {
public:
    explicit TclFormMove(TComponent *owner);
    bool Dragging = false;
    int32_t PressX = 0, PressY = 0;
    // Moves the parent by the mouse's distance from the pressed point.
    void MoveParent(int x, int y);
};

// Invisible area that resizes its parent window by one edge or corner.
class TclFormResize : public TControl {
public:
    explicit TclFormResize(TComponent *owner) : TControl(owner) {}
    bool Resizing = false;
    int32_t PressX = 0, PressY = 0;
    // 1 left, 2 right, 8 bottom, 9 bottom-left, 10 bottom-right; 0 until SetEdge.
    int32_t ResizeEdge = 0;
    // Changes the parent's client area by the mouse's distance from the pressed point. The
    // size stays within the parent's constraints; a left edge moves only by the width change.
    void ApplyResize(int x, int y);
};

// Sets anchors, cursor and mouse handlers of the area for an edge code; other codes are ignored.
void SetEdge(TclFormResize *area, int32_t edge);
// A move strip at the form's top-left corner with the given size; nothing when it cannot be made.
void CreateFormMover(TForm *form, int width, int height);

struct FormResizeGrip {
    TForm *Form = nullptr;
    int32_t GripIdLtr = -1;
    int32_t GripIdRtl = -1;
    ImageKind Kind = kImageBitmap;
    int32_t Margin = 0;
    TImage *GripImage = nullptr;
    TclFormResize *SideArea = nullptr;
    TclFormResize *BottomArea = nullptr;
    TclFormResize *CornerArea = nullptr;
};

void InitFormResizeGrip(FormResizeGrip *grip);
// Creates the grip picture and the side, bottom and corner areas on grip->Form; false as
// soon as one cannot be created (what was made stays with the form).
bool CreateFormResizeGrip(FormResizeGrip *grip);
void SetFormResizeGripVisible(FormResizeGrip *grip, bool visible);
// Places the grip bottom-right (left to right) or bottom-left (right to left reading order).
void UpdateFormResizeGripLayout(FormResizeGrip *grip);
// Centres the form over the reference form, or over the screen without one.
void CenterForm(TForm *form, TForm *reference);
// CenterForm over the application's main form.
void CenterOnMainForm(TForm *form);
