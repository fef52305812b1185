/*
 * Loads bitmap or PNG resources into image controls and builds simple shapes on a parent window.
 * The loaders report failure by returning false and the builders by returning null, so callers
 * need no exception handling around a failed picture. Controls made here belong to the window
 * passed as owner.
 */
#include "foundation/ui/customcontrols.h"

void TclResImage::SetResourceId(int32_t id)
{
    if (id == ResourceId)
        return;
    // Recorded before the load, so a failed id is not tried again until another id has been set.
    ResourceId = id;
    LoadResourceImage(this, id, Kind);
}

bool LoadPngResource(TImage *image, int32_t id)
{
    if (id == -1 || !image)
        return false;
    size_t size = 0;
    const uint8_t *data = FindResourceData(GetModuleHandleW(nullptr), L"BINRES", id, &size);
    if (!data)
        return false;
    try {
        TBitmap bitmap;
        // Decoding goes into a local bitmap first; the control's picture is replaced only once
        // that has succeeded.
        if (!bitmap.LoadFromPng(data, size))
            return false;
        image->Picture().Assign(bitmap);
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadResourceImage(TImage *image, int32_t id, ImageKind kind)
{
    if (kind == kImagePng)
        return LoadPngResource(image, id);
    if (id == -1 || !image)
        return false;
    try {
        TBitmap bitmap;
        if (!bitmap.LoadFromResource(GetModuleHandleW(nullptr), id))
            return false;
        image->Picture().Assign(bitmap);
        return true;
    } catch (...) {
        return false;
    }
}

TImage *CreateResourceImage(TWinControl *owner, int32_t id, ImageKind kind)
{
    TImage *image = NewControl<TImage>(owner);
    if (!image)
        return nullptr;
    image->SetParent(owner);
    image->SetVisible(true);
    image->SetAutoSize(true);
    image->SetTransparent(true);
    // The result is ignored on purpose: a missing picture still yields a usable control that can
    // be loaded later.
    LoadResourceImage(image, id, kind);
    return image;
}

TclCustomBox *CreateFrameBox(TWinControl *owner, int penWidth, TColor penColor)
{
    if (!owner)
        return nullptr;
    TclCustomBox *box = NewControl<TclCustomBox>(owner);
    if (!box)
        return nullptr;
    box->CtlSetParent(owner);
    box->CtlSetTop(0);
    box->CtlSetLeft(0);
    box->CtlSetWidth(owner->ClientWidth());
    box->CtlSetHeight(owner->ClientHeight());
    box->SetBrushStyle(TBrushStyle::bsClear);
    box->SetPenWidth(penWidth);
    box->SetPenColor(penColor);
    // Anchored to four sides after the size is set, so the frame starts at the full client area
    // and then stretches with the owner.
    box->CtlSetAnchors(akLeft | akTop | akRight | akBottom);
    return box;
}

TShape *CreateFilledRect(TWinControl *owner, int top, int left, int height, int width, TColor color)
{
    TShape *shape = NewControl<TShape>(owner);
    if (!shape)
        return nullptr;
    shape->SetParent(owner);
    // The parameters arrive as top, left, height, width, while SetBounds takes left, top, width,
    // height.
    shape->SetBounds(left, top, width, height);
    shape->SetShape(TShapeType::stRectangle);
    shape->SetPenColor(color);
    shape->SetBrushColor(color);
    return shape;
}

TShape *CreateHLine(TWinControl *owner, int top, int left, int width, TColor color)
{
    TShape *shape = NewControl<TShape>(owner);
    if (!shape)
        return nullptr;
    shape->SetParent(owner);
    shape->SetPenColor(color);
    shape->SetBrushColor(color);
    shape->SetBounds(left, top, width, 1);
    return shape;
}
