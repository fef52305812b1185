// Base classes of the custom controls (uniform virtual property operations over a
// control, a shape and an image) and the resource image and simple shape operations.
#pragma once
#include <cstdint>
#include <new>
#include "classlib/classlib.h"

// Where a resource image comes from: 1 a bitmap resource, 2 a PNG in a "BINRES"
// resource; any other value is treated as 1. Image id -1 means no image.
using ImageKind = uint8_t;
constexpr ImageKind kImageBitmap = 1;
constexpr ImageKind kImagePng = 2;

// Allocates a control without throwing: null when memory or construction fails.
template <class T, class... Args>
T *NewControl(Args &&...args) noexcept
{
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

// A windowless control that paints nothing; composite controls override the operations
// so that one call acts on all their parts.
class TclCustomControl : public TControl {
public:
    explicit TclCustomControl(TComponent *owner) : TControl(owner) {}
    virtual void CtlSetParent(TWinControl *parent) { SetParent(parent); }
    virtual void CtlSetAnchors(TAnchors anchors) { SetAnchors(anchors); }
    virtual void CtlSetAlign(TAlign align) { SetAlign(align); }
    virtual bool CtlGetVisible() { return Visible(); }
    virtual void CtlSetVisible(bool v) { SetVisible(v); }
    virtual int CtlGetTop() { return Top(); }
    virtual void CtlSetTop(int v) { SetTop(v); }
    virtual int CtlGetLeft() { return Left(); }
    virtual void CtlSetLeft(int v) { SetLeft(v); }
    virtual int CtlGetHeight() { return Height(); }
    virtual void CtlSetHeight(int v) { SetHeight(v); }
    virtual int CtlGetWidth() { return Width(); }
    virtual void CtlSetWidth(int v) { SetWidth(v); }
    virtual bool CtlGetEnabled() { return Enabled(); }
    virtual void CtlSetEnabled(bool v) { SetEnabled(v); }
    virtual TCursor CtlGetCursor() { return Cursor(); }
    virtual void CtlSetCursor(TCursor c) { SetCursor(c); }
    virtual TNotifyEvent CtlGetOnClick() { return OnClick; }
    virtual void CtlSetOnClick(TNotifyEvent handler) { OnClick = std::move(handler); }
    virtual void CtlBringToFront() {}
};

// A shape with the same operations; the frame of borderless windows.
class TclCustomBox : public TShape {
public:
    explicit TclCustomBox(TComponent *owner) : TShape(owner) {}
    virtual void CtlSetParent(TWinControl *parent) { SetParent(parent); }
    virtual void CtlSetAnchors(TAnchors anchors) { SetAnchors(anchors); }
    virtual void CtlSetVisible(bool v) { SetVisible(v); }
    virtual void CtlSetTop(int v) { SetTop(v); }
    virtual void CtlSetLeft(int v) { SetLeft(v); }
    virtual void CtlSetHeight(int v) { SetHeight(v); }
    virtual void CtlSetWidth(int v) { SetWidth(v); }
    virtual TNotifyEvent CtlGetOnClick() { return OnClick; }
    virtual void CtlSetOnClick(TNotifyEvent handler) { OnClick = std::move(handler); }
    virtual void CtlBringToFront() { BringToFront(); }
};

// An image that takes the size of its picture (AutoSize on from construction).
class TclImage : public TImage {
public:
    explicit TclImage(TComponent *owner) : TImage(owner) { SetAutoSize(true); }
    virtual void CtlSetParent(TWinControl *parent) { SetParent(parent); }
    virtual void CtlSetAnchors(TAnchors anchors) { SetAnchors(anchors); }
    virtual void CtlSetVisible(bool v) { SetVisible(v); }
    virtual void CtlSetTop(int v) { SetTop(v); }
    virtual void CtlSetLeft(int v) { SetLeft(v); }
    virtual int CtlGetWidth() { return Width(); }
    virtual void CtlSetWidth(int v) { SetWidth(v); }
    virtual int CtlGetHeight() { return Height(); }
    virtual void CtlSetHeight(int v) { SetHeight(v); }
    virtual void CtlSetEnabled(bool v) { SetEnabled(v); }
    virtual void CtlSetAutoSize(bool v) { SetAutoSize(v); }
    int CtlGetTop() { return Top(); }
    int CtlGetLeft() { return Left(); }
    bool CtlGetEnabled() { return Enabled(); }
};

// An image control that shows one resource image by id.
class TclResImage : public TclImage {
public:
    explicit TclResImage(TComponent *owner) : TclImage(owner) {}
    // Records the id and loads it with the control's kind; the same id again does nothing.
    // A failed load (or -1) records the id and keeps the shown picture.
    virtual void SetResourceId(int32_t id);
    int32_t ResourceId = -1;
    ImageKind Kind = kImageBitmap;
};

// Loads the PNG of "BINRES" resource id of the program into the image control. False for
// id -1, a null image, a missing resource or invalid data; the shown picture then stays.
bool LoadPngResource(TImage *image, int32_t id);
// Loads the image of id and kind (2 PNG, else bitmap resource) into the image control;
// false (the picture unchanged) for id -1, a missing resource or bad data.
bool LoadResourceImage(TImage *image, int32_t id, ImageKind kind);
// A new visible, auto-sized, transparent image owned by and parented to owner showing the
// image (also when it could not be loaded); null when it cannot be created.
TImage *CreateResourceImage(TWinControl *owner, int32_t id, ImageKind kind);
// A frame of the pen over the owner's whole client area that follows its size; null on failure.
TclCustomBox *CreateFrameBox(TWinControl *owner, int penWidth, TColor penColor);
// A rectangle filled and outlined with the colour; null on failure.
TShape *CreateFilledRect(TWinControl *owner, int top, int left, int height, int width, TColor color);
// A one-pixel-high line; null on failure.
TShape *CreateHLine(TWinControl *owner, int top, int left, int width, TColor color);
