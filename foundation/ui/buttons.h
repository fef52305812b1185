// Custom-drawn buttons: a composite of parts showing the look and, in front, a
// transparent hit label that receives the mouse. Three looks: normal, hover, disabled.
#pragma once
#include <string>
#include "foundation/ui/customcontrols.h"

class TclCustomButton : public TclCustomControl {
public:
    explicit TclCustomButton(TComponent *owner);

    bool Hover = false;
    TLabel *HitLabel = nullptr;
    TNotifyEvent OnButtonClick;
    TCursor ClickCursor = crHandPoint;
    TNotifyEvent OnLookChange;

    // Paints the hover or normal look when enabled, then fires OnLookChange.
    virtual void UpdateState();
    virtual void EnterHover();
    virtual void LeaveHover();
    // Configures the hit label (transparent, blank caption, centred, hover and click events).
    virtual void SetupControls();
    // ClickCursor when enabled with a click handler, else the default cursor.
    virtual void UpdateCursor();
    virtual void PaintNormal() {}
    virtual void PaintDisabled() {}
    virtual void PaintHover() {}
    // Creates the parts (here the hit label), owned by the button's owner; false when one
    // cannot be created.
    virtual bool CreateControls();
    virtual void SetFontCharset(uint8_t charset) {}
    virtual void SetFontName(const char *name) {}
    virtual void SetFontHeight(int height) {}
    virtual void SetFontStyle(TFontStyles style) {}
    virtual void SetCaption(const std::wstring &text) {}

    void CtlSetParent(TWinControl *parent) override;
    void CtlSetAnchors(TAnchors anchors) override;
    void CtlSetVisible(bool v) override;
    int CtlGetTop() override;
    int CtlGetLeft() override;
    int CtlGetHeight() override;
    int CtlGetWidth() override;
    void CtlSetTop(int v) override;
    void CtlSetLeft(int v) override;
    void CtlSetHeight(int v) override;
    void CtlSetWidth(int v) override;
    bool CtlGetEnabled() override;
    void CtlSetEnabled(bool v) override;
    TCursor CtlGetCursor() override;
    void CtlSetCursor(TCursor c) override;
    TNotifyEvent CtlGetOnClick() override { return OnButtonClick; }
    void CtlSetOnClick(TNotifyEvent handler) override;
    void CtlBringToFront() override;

    // The hit label's click: OnButtonClick with the button as sender.
    void HitLabelClick(TObject *sender);

protected:
    // The owner of the parts: the button's owner.
    TComponent *PartOwner() const { return Owner(); }
    // Paints the look that fits the state (disabled, hover, normal).
    void PaintFittingLook();
};

// A rectangle with a centred caption.
class TclCaptionButton : public TclCustomButton {
public:
    explicit TclCaptionButton(TComponent *owner) : TclCustomButton(owner) {}

    TShape *FrameShape = nullptr;
    TLabel *CaptionLabel = nullptr;
    TColor FontColorNormal = 0x000000;
    TColor FontColorDisabled = 0x808080;
    TColor FontColorHover = 0x800080;
    TColor BrushColorNormal = 0xFFFFFF;
    TColor BrushColorDisabled = 0xFFFFFF;
    TColor BrushColorHover = 0xFFFFFF;
    int32_t BorderWidth = 1;

    void CtlSetParent(TWinControl *parent) override;
    void CtlSetAnchors(TAnchors anchors) override;
    void CtlSetVisible(bool v) override;
    void CtlSetTop(int v) override;
    void CtlSetLeft(int v) override;
    void CtlSetHeight(int v) override;
    void CtlSetWidth(int v) override;
    void CtlBringToFront() override;
    bool CreateControls() override;
    void SetupControls() override;
    void PaintNormal() override { PaintLook(FontColorNormal, BrushColorNormal); }
    void PaintDisabled() override { PaintLook(FontColorDisabled, BrushColorDisabled); }
    void PaintHover() override { PaintLook(FontColorHover, BrushColorHover); }
    void SetFontCharset(uint8_t charset) override;
    void SetFontName(const char *name) override;
    void SetFontHeight(int height) override;
    void SetFontStyle(TFontStyles style) override;
    void SetCaption(const std::wstring &text) override;

private:
    void PaintLook(TColor font, TColor brush);
};

// A button drawn from up to three resource images: left cap, middle, right cap.
class TclCustomResourceImageButton : public TclCustomButton {
public:
    explicit TclCustomResourceImageButton(TComponent *owner) : TclCustomButton(owner) {}

    // Index of each part within a look's ids.
    enum { kLeft = 0, kRight = 1, kMiddle = 2 };
    int32_t ShownIds[3] = {-1, -1, -1};
    TImage *LeftImage = nullptr;
    TImage *RightImage = nullptr;
    TImage *MiddleImage = nullptr;
    bool Stretch = true;
    ImageKind Kind = kImageBitmap;
    // Normal, disabled and hover look, each left cap, right cap, middle.
    int32_t ImageIds[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

    void CtlSetParent(TWinControl *parent) override;
    void CtlSetAnchors(TAnchors anchors) override;
    void CtlSetVisible(bool v) override;
    void CtlSetTop(int v) override;
    void CtlSetLeft(int v) override;
    void CtlSetHeight(int v) override {}
    void CtlSetWidth(int v) override;
    void CtlBringToFront() override;
    bool CreateControls() override;
    void SetupControls() override;
    void PaintNormal() override;
    void PaintDisabled() override;
    void PaintHover() override;
    void SetCaption(const std::wstring &text) override;

    // Loads each existing part whose id differs from the shown one.
    void ShowImages(int32_t left, int32_t right, int32_t middle);

private:
    void ShowLook(int look);
    void PlaceParts();
};
