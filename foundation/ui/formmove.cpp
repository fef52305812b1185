/*
 * Turns mouse drags on invisible controls into moves and resizes of their parent window, and
 * centres forms. A press stores the starting point, moves apply the distance from it, and the
 * release applies the last distance and ends the drag. The resize grip joins a picture with side,
 * bottom and corner areas, whose edge codes SetEdge turns into anchors, a cursor and handlers.
 * CreateFormResizeGrip must run before UpdateFormResizeGripLayout, which mirrors the grip for
 * right-to-left reading.
 */
#include "foundation/ui/formmove.h"

TclFormMove::TclFormMove(TComponent *owner) : TControl(owner)
{
    SetAnchors(akLeft | akTop | akRight);
    SetCursor(crSizeAll);
    OnMouseDown = [this](TObject *, TMouseButton button, TShiftState, int x, int y) {
        if (button != TMouseButton::mbLeft)
            return;
        Dragging = true;
        PressX = x;
        PressY = y;
    };
    OnMouseMove = [this](TObject *, TShiftState shift, int x, int y) {
        // Both tests are needed: the button must be down now, and the press must have begun on
        // this strip.
        if ((shift & ssLeft) && Dragging)
            MoveParent(x, y);
    };
    OnMouseUp = [this](TObject *, TMouseButton, TShiftState shift, int x, int y) {
        // Releasing another button while the left one is still held does not end the drag.
        if (!(shift & ssLeft) && Dragging) {
            Dragging = false;
            MoveParent(x, y);
        }
    };
}

void TclFormMove::MoveParent(int x, int y)
{
    TWinControl *p = Parent();
    if (!p)
        return;
    // The mouse position is relative to the strip, which travels with the window, so the pressed
    // point stays valid through the whole drag. Pressed at x 10 and now at 15, the window moves 5
    // to the right and the pointer is at 10 again.
    p->SetBounds(p->Left() + x - PressX, p->Top() + y - PressY, p->Width(), p->Height());
}

// Works on the client size and adds the frame back at the end. The distance is taken from the
// pressed point at each event; this holds because the area is anchored to the edge being dragged
// and follows it.
void TclFormResize::ApplyResize(int x, int y)
{
    TWinControl *p = Parent();
    if (!p)
        return;
    int dx = x - PressX, dy = y - PressY;
    int left = p->Left(), width = p->ClientWidth(), height = p->ClientHeight();
    // Width and height taken up by the window's own frame; both are 0 for a borderless window.
    int frameW = p->Width() - width, frameH = p->Height() - height;
    switch (ResizeEdge) {
    case 1:
    case 9: {
        // The constraints apply to the outer width, so the frame is added for clamping and removed
        // again. The left edge then moves by the width really gained, which keeps the right edge
        // still. With no frame, width 300, minimum 290 and dx 30, the wanted 270 becomes 290 and
        // left grows by 10, not 30.
        int newWidth = p->Constraints.ClampWidth(width - dx + frameW) - frameW;
        left -= newWidth - width;
        width = newWidth;
        if (ResizeEdge == 9)
            height += dy;
        break;
    }
    case 2: width += dx; break;
    case 8: height += dy; break;
    case 10:
        height += dy;
        width += dx;
        break;
    default: return;
    }
    p->SetBounds(left, p->Top(), width + frameW, height + frameH);
}

// Can be called again on the same area to switch its edge, as the layout update does; the new
// handlers replace the old ones. An unknown code returns before anything on the area has changed.
void SetEdge(TclFormResize *area, int32_t edge)
{
    if (!area)
        return;
    TAnchors anchors;
    TCursor cursor;
    switch (edge) {
    case 1:
        anchors = akLeft | akTop | akBottom;
        cursor = crSizeWE;
        break;
    case 2:
        anchors = akTop | akRight | akBottom;
        cursor = crSizeWE;
        break;
    case 8:
        anchors = akLeft | akRight | akBottom;
        cursor = crSizeNS;
        break;
    // The corner codes are sums of the edge codes: 9 is bottom 8 plus left 1, 10 is bottom 8 plus
    // right 2.
    case 9:
        anchors = akLeft | akBottom;
        cursor = crSizeNESW;
        break;
    case 10:
        anchors = akRight | akBottom;
        cursor = crSizeNWSE;
        break;
    default: return;
    }
    area->SetAnchors(anchors);
    area->SetCursor(cursor);
    area->ResizeEdge = edge;
    // The handlers hold a bare pointer to the area, but they are stored in that same area and so
    // do not outlive it.
    area->OnMouseDown = [area](TObject *, TMouseButton button, TShiftState, int x, int y) {
        if (button != TMouseButton::mbLeft || !area->Parent())
            return;
        area->Resizing = true;
        area->PressX = x;
        area->PressY = y;
    };
    area->OnMouseMove = [area](TObject *, TShiftState shift, int x, int y) {
        if ((shift & ssLeft) && area->Resizing && area->Parent())
            area->ApplyResize(x, y);
    };
    area->OnMouseUp = [area](TObject *, TMouseButton, TShiftState shift, int x, int y) {
        if (!(shift & ssLeft) && area->Resizing && area->Parent()) {
            area->Resizing = false;
            area->ApplyResize(x, y);
        }
    };
}

void CreateFormMover(TForm *form, int width, int height)
{
    if (!form)
        return;
    TclFormMove *mover = NewControl<TclFormMove>(form);
    if (!mover)
        return;
    mover->SetParent(form);
    mover->SetBounds(0, 0, width, height);
}

// Resets the fields to their defaults without freeing controls, which belong to the form. Form,
// image ids and margin have to be filled in afterwards, before the grip is created.
void InitFormResizeGrip(FormResizeGrip *grip)
{
    if (grip)
        *grip = FormResizeGrip();
}

bool CreateFormResizeGrip(FormResizeGrip *grip)
{
    if (!grip || !grip->Form)
        return false;
    TForm *form = grip->Form;
    int w = form->ClientWidth(), h = form->ClientHeight();
    // The picture comes first because its size sets the thickness of the three areas.
    grip->GripImage = CreateResourceImage(form, grip->GripIdLtr, grip->Kind);
    if (!grip->GripImage)
        return false;
    TImage *img = grip->GripImage;
    // In a 400 by 300 client area, a 16 by 16 picture with margin 2 goes to 382, 282.
    img->SetBounds(w - img->Width() - grip->Margin, h - img->Height() - grip->Margin, img->Width(),
                   img->Height());
    img->SetAnchors(akRight | akBottom);
    grip->SideArea = NewControl<TclFormResize>(form);
    if (!grip->SideArea)
        return false;
    grip->SideArea->SetParent(form);
    grip->SideArea->SetBounds(w - img->Width(), 0, img->Width(), h);
    SetEdge(grip->SideArea, 2);
    grip->BottomArea = NewControl<TclFormResize>(form);
    if (!grip->BottomArea)
        return false;
    grip->BottomArea->SetParent(form);
    // Side and bottom strips overlap in the corner; the corner area made after them lies on the
    // picture and resizes both ways.
    grip->BottomArea->SetBounds(0, h - img->Height(), w, img->Height());
    SetEdge(grip->BottomArea, 8);
    grip->CornerArea = NewControl<TclFormResize>(form);
    if (!grip->CornerArea)
        return false;
    grip->CornerArea->SetParent(form);
    grip->CornerArea->SetBounds(img->Left(), img->Top(), img->Width(), img->Height());
    SetEdge(grip->CornerArea, 10);
    return true;
}

void SetFormResizeGripVisible(FormResizeGrip *grip, bool visible)
{
    if (!grip)
        return;
    // Null entries are skipped, so a grip whose creation stopped halfway can be passed too.
    for (TControl *c : {static_cast<TControl *>(grip->GripImage), static_cast<TControl *>(grip->SideArea),
                        static_cast<TControl *>(grip->BottomArea), static_cast<TControl *>(grip->CornerArea)})
        if (c)
            c->SetVisible(visible);
}

void UpdateFormResizeGripLayout(FormResizeGrip *grip)
{
    if (!grip || !grip->Form || !grip->GripImage)
        return;
    TImage *img = grip->GripImage;
    int w = grip->Form->ClientWidth();
    if (grip->Form->BiDiMode() != TBiDiMode::bdLeftToRight) {
        // Loaded before the picture is placed, because the two reading orders may use pictures of
        // different widths.
        LoadResourceImage(img, grip->GripIdRtl, grip->Kind);
        img->SetLeft(grip->Margin);
        img->SetAnchors(akLeft | akBottom);
        if (grip->SideArea) {
            grip->SideArea->SetLeft(0);
            SetEdge(grip->SideArea, 1);
        }
        if (grip->CornerArea) {
            // The corner area follows the picture but keeps its own size. The bottom strip spans
            // the full width and needs no change in either order.
            grip->CornerArea->SetBounds(img->Left(), img->Top(), grip->CornerArea->Width(),
                                        grip->CornerArea->Height());
            SetEdge(grip->CornerArea, 9);
        }
    } else {
        LoadResourceImage(img, grip->GripIdLtr, grip->Kind);
        // The left position depends on the width of the picture just loaded.
        img->SetLeft(w - img->Width() - grip->Margin);
        img->SetAnchors(akRight | akBottom);
        if (grip->SideArea) {
            grip->SideArea->SetLeft(w - grip->SideArea->Width());
            SetEdge(grip->SideArea, 2);
        }
        if (grip->CornerArea) {
            grip->CornerArea->SetBounds(img->Left(), img->Top(), grip->CornerArea->Width(),
                                        grip->CornerArea->Height());
            SetEdge(grip->CornerArea, 10);
        }
    }
}

void CenterForm(TForm *form, TForm *reference)
{
    if (!form)
        return;
    int left, top;
    if (reference) {
        // Half the difference in size is added to the reference's position: a reference at 100
        // with width 800 puts a form of width 300 at 350. A form larger than the reference extends
        // past it on both sides.
        left = reference->Left() + (reference->Width() - form->Width()) / 2;
        top = reference->Top() + (reference->Height() - form->Height()) / 2;
    } else {
        left = (GetSystemMetrics(SM_CXSCREEN) - form->Width()) / 2;
        top = (GetSystemMetrics(SM_CYSCREEN) - form->Height()) / 2;
    }
    form->SetBounds(left, top, form->Width(), form->Height());
}

void CenterOnMainForm(TForm *form)
{
    TForm *main = Application ? Application->MainForm() : nullptr;
    // The main form cannot be centred over itself, so it is centred on the screen, as is a form
    // shown when there is no main form.
    CenterForm(form, main == form ? nullptr : main);
}
