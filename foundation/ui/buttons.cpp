/*
 * Builds buttons out of several controls: a transparent label on top receives the mouse, and a
 * shape with a caption or up to three images below it form the look. CreateControls makes the
 * parts, then CtlSetParent attaches them, runs SetupControls and fixes the stacking order, so the
 * parts must exist before a parent is set. Label events set Hover and choose a Paint method, while
 * clicks go to OnButtonClick. The Ctl setters pass each change on to the parts, and the getters
 * read it back from the label.
 */
#include "foundation/ui/buttons.h"
#include <algorithm>

// ---- TclCustomButton ----

TclCustomButton::TclCustomButton(TComponent *owner) : TclCustomControl(owner) {}

// A disabled button keeps its look, and OnLookChange is not called for it. When enabled, the
// callback runs after painting, so it finds the new look in place.
void TclCustomButton::UpdateState()
{
    if (CtlGetEnabled()) {
        if (Hover)
            PaintHover();
        else
            PaintNormal();
        if (OnLookChange)
            OnLookChange(this);
    }
}

void TclCustomButton::EnterHover()
{
    // Recorded even if the button is disabled, so that PaintFittingLook can use it later.
    Hover = true;
    UpdateState();
}

void TclCustomButton::LeaveHover()
{
    Hover = false;
    UpdateState();
}

// Runs each time a non-null parent is set, so it also resets the properties below on a button that
// was set up before.
void TclCustomButton::SetupControls()
{
    if (!HitLabel)
        return;
    HitLabel->SetTransparent(true);
    // With automatic sizing the label would shrink to its blank caption and no longer cover the
    // button.
    HitLabel->SetAutoSize(false);
    HitLabel->SetCaption(L" ");
    HitLabel->SetLayout(TTextLayout::tlCenter);
    HitLabel->SetAlignment(TAlignment::taCenter);
    HitLabel->SetWordWrap(true);
    // The handlers hold a plain this, so the button must live as long as the label can raise
    // events.
    HitLabel->OnMouseEnter = [this](TObject *) { EnterHover(); };
    HitLabel->OnMouseLeave = [this](TObject *) { LeaveHover(); };
    HitLabel->OnClick = [this](TObject *sender) { HitLabelClick(sender); };
}

void TclCustomButton::UpdateCursor()
{
    // The click cursor shows only if the button is enabled and has a handler, so both setters call
    // this after their change.
    CtlSetCursor(CtlGetEnabled() && OnButtonClick ? ClickCursor : crDefault);
}

bool TclCustomButton::CreateControls()
{
    // An existing label is kept, so a repeated call creates nothing twice.
    if (!HitLabel)
        HitLabel = NewControl<TLabel>(PartOwner());
    return HitLabel != nullptr;
}

// Unlike UpdateState, this also covers the disabled look and does not call OnLookChange.
void TclCustomButton::PaintFittingLook()
{
    if (!CtlGetEnabled())
        PaintDisabled();
    else if (Hover)
        PaintHover();
    else
        PaintNormal();
}

void TclCustomButton::CtlSetParent(TWinControl *parent)
{
    SetParent(parent);
    if (HitLabel)
        HitLabel->SetParent(parent);
    // A null parent only detaches the controls; setup and stacking wait for a real one.
    if (parent) {
        SetupControls();
        CtlBringToFront();
    }
}

void TclCustomButton::CtlSetAnchors(TAnchors anchors)
{
    SetAnchors(anchors);
    if (HitLabel)
        HitLabel->SetAnchors(anchors);
}

void TclCustomButton::CtlSetVisible(bool v)
{
    SetVisible(v);
    if (HitLabel)
        HitLabel->SetVisible(v);
    // Picks the look afresh when shown, from the enabled state and Hover.
    if (v)
        PaintFittingLook();
}

// The label covers the whole button, so its bounds count as the button's; the control's own values
// serve only until the label exists.
int TclCustomButton::CtlGetTop() { return HitLabel ? HitLabel->Top() : Top(); }
int TclCustomButton::CtlGetLeft() { return HitLabel ? HitLabel->Left() : Left(); }
int TclCustomButton::CtlGetHeight() { return HitLabel ? HitLabel->Height() : Height(); }
int TclCustomButton::CtlGetWidth() { return HitLabel ? HitLabel->Width() : Width(); }

void TclCustomButton::CtlSetTop(int v)
{
    SetTop(v);
    if (HitLabel)
        HitLabel->SetTop(v);
}

void TclCustomButton::CtlSetLeft(int v)
{
    SetLeft(v);
    if (HitLabel)
        HitLabel->SetLeft(v);
}

void TclCustomButton::CtlSetHeight(int v)
{
    SetHeight(v);
    if (HitLabel)
        HitLabel->SetHeight(v);
}

void TclCustomButton::CtlSetWidth(int v)
{
    SetWidth(v);
    if (HitLabel)
        HitLabel->SetWidth(v);
}

bool TclCustomButton::CtlGetEnabled() { return HitLabel ? HitLabel->Enabled() : Enabled(); }

void TclCustomButton::CtlSetEnabled(bool v)
{
    SetEnabled(v);
    if (HitLabel)
        HitLabel->SetEnabled(v);
    // Must follow the SetEnabled calls, since UpdateCursor reads the state back from the label.
    UpdateCursor();
    // Enabling paints the normal look whatever Hover says; the next mouse enter or leave chooses
    // again.
    if (v)
        PaintNormal();
    else
        PaintDisabled();
}

TCursor TclCustomButton::CtlGetCursor() { return HitLabel ? HitLabel->Cursor() : Cursor(); }

// The cursor is set on the label alone, since that is what lies under the mouse. Without a label
// the value is dropped.
void TclCustomButton::CtlSetCursor(TCursor c)
{
    if (HitLabel)
        HitLabel->SetCursor(c);
}

void TclCustomButton::CtlSetOnClick(TNotifyEvent handler)
{
    OnButtonClick = std::move(handler);
    UpdateCursor();
}

void TclCustomButton::CtlBringToFront()
{
    if (HitLabel)
        HitLabel->BringToFront();
}

void TclCustomButton::HitLabelClick(TObject *)
{
    if (OnButtonClick) {
        TNotifyEvent handler = OnButtonClick;  // the handler may replace itself
        // The handler gets the button as sender, not the inner label that was clicked.
        handler(this);
    }
}

// ---- TclCaptionButton ----

void TclCaptionButton::CtlSetParent(TWinControl *parent)
{
    if (FrameShape)
        FrameShape->SetParent(parent);
    if (CaptionLabel)
        CaptionLabel->SetParent(parent);
    // The base call comes last because it starts the setup and the stacking, which need the frame
    // and caption to have their parent already.
    TclCustomButton::CtlSetParent(parent);
}

void TclCaptionButton::CtlSetAnchors(TAnchors anchors)
{
    TclCustomButton::CtlSetAnchors(anchors);
    if (FrameShape)
        FrameShape->SetAnchors(anchors);
    if (CaptionLabel)
        CaptionLabel->SetAnchors(anchors);
}

void TclCaptionButton::CtlSetVisible(bool v)
{
    // The base call repaints first, so frame and caption have their colours before they become
    // visible.
    TclCustomButton::CtlSetVisible(v);
    if (FrameShape)
        FrameShape->SetVisible(v);
    if (CaptionLabel)
        CaptionLabel->SetVisible(v);
}

void TclCaptionButton::CtlSetTop(int v)
{
    TclCustomButton::CtlSetTop(v);
    if (FrameShape)
        FrameShape->SetTop(v);
    if (CaptionLabel)
        CaptionLabel->SetTop(v);
}

void TclCaptionButton::CtlSetLeft(int v)
{
    TclCustomButton::CtlSetLeft(v);
    if (FrameShape)
        FrameShape->SetLeft(v);
    if (CaptionLabel)
        CaptionLabel->SetLeft(v);
}

void TclCaptionButton::CtlSetHeight(int v)
{
    TclCustomButton::CtlSetHeight(v);
    if (FrameShape)
        FrameShape->SetHeight(v);
    if (CaptionLabel)
        CaptionLabel->SetHeight(v);
}

void TclCaptionButton::CtlSetWidth(int v)
{
    TclCustomButton::CtlSetWidth(v);
    if (FrameShape)
        FrameShape->SetWidth(v);
    if (CaptionLabel)
        CaptionLabel->SetWidth(v);
}

void TclCaptionButton::CtlBringToFront()
{
    // Each call puts its control above the previous ones: frame, then caption, then label. The
    // label must end on top, or the caption would take the mouse events.
    if (FrameShape)
        FrameShape->BringToFront();
    if (CaptionLabel)
        CaptionLabel->BringToFront();
    if (HitLabel)
        HitLabel->BringToFront();
}

bool TclCaptionButton::CreateControls()
{
    // Stops at the first part that cannot be made. Parts made so far are kept, and another call
    // creates just the missing ones.
    if (!TclCustomButton::CreateControls())
        return false;
    if (!FrameShape)
        FrameShape = NewControl<TShape>(PartOwner());
    if (!FrameShape)
        return false;
    if (!CaptionLabel)
        CaptionLabel = NewControl<TLabel>(PartOwner());
    return CaptionLabel != nullptr;
}

void TclCaptionButton::SetupControls()
{
    TclCustomButton::SetupControls();
    if (FrameShape) {
        FrameShape->SetBrushStyle(TBrushStyle::bsSolid);
        FrameShape->SetPenWidth(BorderWidth);
        FrameShape->SetShape(TShapeType::stRectangle);
    }
    if (CaptionLabel) {
        CaptionLabel->SetTransparent(true);
        // Each setup blanks the text and resets the font colour, so SetCaption has to follow
        // CtlSetParent.
        CaptionLabel->SetCaption(L" ");
        CaptionLabel->SetAutoSize(false);
        CaptionLabel->SetLayout(TTextLayout::tlCenter);
        CaptionLabel->SetAlignment(TAlignment::taCenter);
        CaptionLabel->SetWordWrap(true);
        // Copied from the hit label so that the centred text lies in the middle of the button.
        CaptionLabel->SetHeight(CtlGetHeight());
        CaptionLabel->Font().SetColor(FontColorNormal);
    }
}

void TclCaptionButton::PaintLook(TColor font, TColor brush)
{
    if (CaptionLabel)
        CaptionLabel->Font().SetColor(font);
    if (FrameShape) {
        FrameShape->SetBrushColor(brush);
        // A pen of width 0 still draws a one-pixel line, so without a border it takes the brush
        // colour and blends into the fill.
        FrameShape->SetPenColor(BorderWidth != 0 ? font : brush);
    }
}

// Like the other font setters and SetCaption, this drops the value if the caption label does not
// exist yet, so call it after CreateControls.
void TclCaptionButton::SetFontCharset(uint8_t charset)
{
    if (CaptionLabel)
        CaptionLabel->Font().SetCharset(charset);
}

void TclCaptionButton::SetFontName(const char *name)
{
    if (CaptionLabel && name)
        CaptionLabel->Font().SetName(WidenAnsi(name));
}

void TclCaptionButton::SetFontHeight(int height)
{
    if (CaptionLabel)
        CaptionLabel->Font().SetHeight(height);
}

void TclCaptionButton::SetFontStyle(TFontStyles style)
{
    if (CaptionLabel)
        CaptionLabel->Font().SetStyle(style);
}

void TclCaptionButton::SetCaption(const std::wstring &text)
{
    if (CaptionLabel)
        CaptionLabel->SetCaption(text);
}

// ---- TclCustomResourceImageButton ----

void TclCustomResourceImageButton::CtlSetParent(TWinControl *parent)
{
    if (LeftImage)
        LeftImage->SetParent(parent);
    if (RightImage)
        RightImage->SetParent(parent);
    if (MiddleImage)
        MiddleImage->SetParent(parent);
    // Last again, because the setup started here loads the images and measures them.
    TclCustomButton::CtlSetParent(parent);
}

void TclCustomResourceImageButton::CtlSetAnchors(TAnchors anchors)
{
    TclCustomButton::CtlSetAnchors(anchors);
    // A side image without an id is never created, so the loops over the parts must allow for
    // null.
    for (TImage *part : {LeftImage, RightImage, MiddleImage})
        if (part)
            part->SetAnchors(anchors);
}

void TclCustomResourceImageButton::CtlSetVisible(bool v)
{
    TclCustomButton::CtlSetVisible(v);
    for (TImage *part : {LeftImage, RightImage, MiddleImage})
        if (part)
            part->SetVisible(v);
}

void TclCustomResourceImageButton::CtlSetTop(int v)
{
    TclCustomButton::CtlSetTop(v);
    for (TImage *part : {LeftImage, RightImage, MiddleImage})
        if (part)
            part->SetTop(v);
}

// Lines the images up without gaps from the button's left edge. With the button at 100, a left
// image of 8 and a middle of 50, they start at 100, 108 and 158. It must run again after each
// change of position or width.
void TclCustomResourceImageButton::PlaceParts()
{
    int x = CtlGetLeft();
    if (LeftImage) {
        LeftImage->SetLeft(x);
        x += LeftImage->Width();
    }
    if (MiddleImage) {
        MiddleImage->SetLeft(x);
        x += MiddleImage->Width();
    }
    if (RightImage)
        RightImage->SetLeft(x);
}

void TclCustomResourceImageButton::CtlSetLeft(int v)
{
    TclCustomButton::CtlSetLeft(v);
    PlaceParts();
}

void TclCustomResourceImageButton::CtlSetWidth(int v)
{
    // Without stretching the width comes from the middle image, so a requested one is ignored.
    if (!Stretch)
        return;
    TclCustomButton::CtlSetWidth(v);
    int caps = (LeftImage ? LeftImage->Width() : 0) + (RightImage ? RightImage->Width() : 0);
    // The middle takes what the side images leave: 120 with two sides of 10 gives 100. A width
    // below their sum gives 0 instead of a negative value.
    if (MiddleImage)
        MiddleImage->SetWidth(std::max(0, v - caps));
    PlaceParts();
}

void TclCustomResourceImageButton::CtlBringToFront()
{
    // The casts give the list one element type, which its deduction needs. The label comes last so
    // that it ends above the images.
    for (TControl *part : {static_cast<TControl *>(LeftImage), static_cast<TControl *>(RightImage),
                           static_cast<TControl *>(MiddleImage), static_cast<TControl *>(HitLabel)})
        if (part)
            part->BringToFront();
}

bool TclCustomResourceImageButton::CreateControls()
{
    if (!TclCustomButton::CreateControls())
        return false;
    // -1 stands for no image at this side. Only the ids of the normal look decide this, while the
    // middle image is always created.
    if (ImageIds[kLeft] != -1 && !LeftImage) {
        LeftImage = NewControl<TImage>(PartOwner());
        if (!LeftImage)
            return false;
    }
    if (ImageIds[kRight] != -1 && !RightImage) {
        RightImage = NewControl<TImage>(PartOwner());
        if (!RightImage)
            return false;
    }
    if (!MiddleImage)
        MiddleImage = NewControl<TImage>(PartOwner());
    return MiddleImage != nullptr;
}

void TclCustomResourceImageButton::SetupControls()
{
    TclCustomButton::SetupControls();
    // Automatic sizing has to be on before the images are loaded, because the sizes read below
    // come from the loaded pictures.
    for (TImage *part : {LeftImage, RightImage, MiddleImage})
        if (part)
            part->SetAutoSize(true);
    ShowImages(ImageIds[kLeft], ImageIds[kRight], ImageIds[kMiddle]);
    if (!MiddleImage)
        return;
    if (Stretch) {
        TclCustomButton::CtlSetHeight(MiddleImage->Height());
        // Switched off only after the height was read; from here CtlSetWidth sets the middle's
        // width and the picture stretches to fit it.
        MiddleImage->SetAutoSize(false);
        MiddleImage->SetStretch(true);
    } else {
        TclCustomButton::CtlSetHeight(MiddleImage->Height());
        // The base version is named on purpose: this class's own CtlSetWidth returns at once when
        // Stretch is off.
        TclCustomButton::CtlSetWidth(MiddleImage->Width());
    }
    PlaceParts();
}

// Loads only the parts whose id differs from the one shown, so repainting the same look costs no
// resource access. The id is noted before the load, so the same id is not loaded again, whatever
// the load gave.
void TclCustomResourceImageButton::ShowImages(int32_t left, int32_t right, int32_t middle)
{
    if (MiddleImage && middle != ShownIds[kMiddle]) {
        ShownIds[kMiddle] = middle;
        LoadResourceImage(MiddleImage, middle, Kind);
    }
    if (LeftImage && left != ShownIds[kLeft]) {
        ShownIds[kLeft] = left;
        LoadResourceImage(LeftImage, left, Kind);
    }
    if (RightImage && right != ShownIds[kRight]) {
        ShownIds[kRight] = right;
        LoadResourceImage(RightImage, right, Kind);
    }
}

void TclCustomResourceImageButton::ShowLook(int look)
{
    // Each look owns three consecutive ids, so the hover look, number 2, starts at index 6.
    const int32_t *ids = ImageIds + look * 3;
    // A look without a middle image falls back to all three ids of the normal look, so the sides
    // never mix with another look.
    if (ids[kMiddle] == -1)
        ids = ImageIds;
    ShowImages(ids[kLeft], ids[kRight], ids[kMiddle]);
}

// The numbers passed by these three methods fix the order of the looks in ImageIds: normal,
// disabled, hover.
void TclCustomResourceImageButton::PaintNormal() { ShowLook(0); }
void TclCustomResourceImageButton::PaintDisabled() { ShowLook(1); }
void TclCustomResourceImageButton::PaintHover() { ShowLook(2); }

void TclCustomResourceImageButton::SetCaption(const std::wstring &text)
{
    if (!HitLabel)
        return;
    // This button has no caption label, so the text appears as a hint on the label under the
    // mouse.
    HitLabel->SetHint(text);
    HitLabel->SetShowHint(true);
}
