/*
 * Builds the recurring controls of the windows and formats byte counts and drive masks as text.
 * The control factories return null when creation fails; otherwise they set parent, look and size
 * and leave showing or further placing to the caller. An IconLabel only points to its two
 * controls: it is cleared first, then filled by CreateIconLabel, and the placing functions check
 * the pointers, so an empty one is harmless to pass. The wait image starts with the first frame,
 * and SetWaitFrame exchanges its picture. The text functions keep no state.
 */
#include "foundation/ui/uifactory.h"
#include <cstdio>

TShape *CreateTitleBar(TForm *form)
{
    if (!form)
        return nullptr;
    TShape *bar = NewControl<TShape>(form);
    if (!bar)
        return nullptr;
    bar->SetParent(form);
    bar->SetPenColor(kAccentColor);
    bar->SetBrushColor(kAccentColor);
    // 123 is the right edge of the logo, 8 + 115, so a narrow form cannot shrink the bar to less
    // than the logo.
    bar->Constraints.MinWidth = 123;
    // One pixel stays free at the left, top and right: a client width of 400 gives a bar of 398.
    // The right anchor then keeps that gap when the form is resized.
    bar->SetBounds(1, 1, form->ClientWidth() - 2, 24);
    bar->SetAnchors(akLeft | akTop | akRight);
    TImage *logo = NewControl<TImage>(form);
    if (!logo)
        return nullptr;
    // Given its parent after the bar, so the logo is drawn on top of it.
    logo->SetParent(form);
    logo->SetAutoSize(false);
    logo->SetBounds(8, 5, 115, 14);
    logo->SetStretch(true);
    LoadResourceImage(logo, 21300, kImagePng);
    return bar;
}

TclCheckBox *CreateCheckBox(TWinControl *owner)
{
    TclCheckBox *box = NewControl<TclCheckBox>(owner);
    if (!box)
        return nullptr;
    // The state pictures are bitmaps, unlike the PNG pictures used elsewhere here, so the kind has
    // to match the ids set below.
    box->Kind = kImageBitmap;
    for (int i = 0; i < 6; ++i)
        box->StateImageIds[i] = 21201 + i;
    box->SetTransparent(true);
    box->CtlSetParent(owner);
    return box;
}

TclCaptionButton *CreateDialogButton(TForm *form)
{
    TclCaptionButton *button = NewControl<TclCaptionButton>(form);
    if (!button)
        return nullptr;
    // A button without its inner controls is of no use, so it is deleted and does not stay behind
    // with its owner.
    if (!button->CreateControls()) {
        delete button;
        return nullptr;
    }
    button->CtlSetParent(form);
    button->CtlSetWidth(100);
    button->CtlSetHeight(24);
    button->CtlSetEnabled(true);
    button->CtlBringToFront();
    return button;
}

TclCaptionButton *CreateTextButton(TWinControl *owner)
{
    TclCaptionButton *button = NewControl<TclCaptionButton>(owner);
    if (!button)
        return nullptr;
    // Set before CreateControls, so the inner controls are made with no border in force.
    // CreateDialogButton leaves the border at its default.
    button->BorderWidth = 0;
    if (!button->CreateControls()) {
        delete button;
        return nullptr;
    }
    button->CtlSetParent(owner);
    button->CtlSetWidth(100);
    button->CtlSetHeight(32);
    // With a client height of 300 the top is 260, which leaves 8 pixels below the 32 pixel button.
    // This is worked out once; no anchors are set here to follow a later resize.
    button->CtlSetTop(owner ? owner->ClientHeight() - 40 : 0);
    button->BrushColorNormal = kAccentColor;
    button->BrushColorHover = kAccentColor;
    button->BrushColorDisabled = 0x999999;
    button->FontColorNormal = button->FontColorHover = button->FontColorDisabled = 0xFFFFFF;
    button->SetFontHeight(16);
    button->CtlBringToFront();
    return button;
}

TLabel *CreateHiddenLabel(TWinControl *owner)
{
    TLabel *label = NewControl<TLabel>(owner);
    if (!label)
        return nullptr;
    label->SetParent(owner);
    label->SetVisible(false);
    label->SetTransparent(true);
    label->SetWordWrap(false);
    return label;
}

TImage *CreateHiddenImage(TWinControl *owner, int32_t pngId)
{
    TImage *image = CreateResourceImage(owner, pngId, kImagePng);
    if (!image)
        return nullptr;
    image->SetVisible(false);
    image->SetCursor(crHandPoint);
    return image;
}

void InitIconLabel(IconLabel *icon)
{
    // Only resets the pointers. Controls made earlier are not deleted.
    if (icon)
        *icon = IconLabel();
}

bool CreateIconLabel(IconLabel *icon, TWinControl *owner, int32_t pngId)
{
    if (!icon)
        return false;
    icon->IconImage = CreateHiddenImage(owner, pngId);
    // On failure the struct may be partly filled, with an image but no label. That is why the
    // functions below test the two pointers separately.
    if (!icon->IconImage)
        return false;
    icon->TextLabel = CreateHiddenLabel(owner);
    if (!icon->TextLabel)
        return false;
    // A negative height sets the character height, here 16 pixels, without the internal leading.
    icon->TextLabel->Font().SetHeight(-16);
    return true;
}

void SetIconLabelTop(IconLabel *icon, int y)
{
    if (!icon || !icon->IconImage)
        return;
    icon->IconImage->SetTop(y);
    // Follows the image's top as read back after the move, 10 pixels lower: 50 gives 60.
    if (icon->TextLabel)
        icon->TextLabel->SetTop(icon->IconImage->Top() + 10);
}

void SetIconLabelLeft(IconLabel *icon, int x)
{
    if (!icon || !icon->IconImage)
        return;
    icon->IconImage->SetLeft(x);
    // The label starts 8 pixels after the image: for x 20 and a width of 36 that is 64.
    if (icon->TextLabel)
        icon->TextLabel->SetLeft(x + icon->IconImage->Width() + 8);
}

// Here x is the right edge of the image, and the label goes to its left. The current label width
// is used, so set the text first, or call this again when the text changes the width.
void SetIconLabelRight(IconLabel *icon, int x)
{
    if (!icon || !icon->IconImage)
        return;
    icon->IconImage->SetLeft(x - icon->IconImage->Width());
    if (icon->TextLabel)
        icon->TextLabel->SetLeft(icon->IconImage->Left() - icon->TextLabel->Width() - 8);
}

void SetIconLabelAnchors(IconLabel *icon, TAnchors anchors)
{
    if (!icon)
        return;
    if (icon->IconImage)
        icon->IconImage->SetAnchors(anchors);
    if (icon->TextLabel)
        icon->TextLabel->SetAnchors(anchors);
}

void SetIconLabelVisible(IconLabel *icon, bool visible)
{
    if (!icon)
        return;
    if (icon->IconImage)
        icon->IconImage->SetVisible(visible);
    if (icon->TextLabel)
        icon->TextLabel->SetVisible(visible);
}

void SetIconLabelOnClick(IconLabel *icon, TNotifyEvent handler)
{
    if (!icon || !icon->IconImage)
        return;
    // Only the image receives the handler. Without an image the function has returned above and
    // the handler is dropped.
    icon->IconImage->OnClick = std::move(handler);
    icon->IconImage->SetCursor(crHandPoint);
}

TImage *CreateWaitImage(TWinControl *owner) { return CreateResourceImage(owner, 21430, kImagePng); }

void SetWaitFrame(TImage *image, int n)
{
    // The remainder keeps the sign of n: 9 gives 1 and picture 21431, while -3 gives -3 and is
    // caught by the test for r > 0.
    int r = n % 8;
    LoadResourceImage(image, r > 0 ? 21430 + r : 21430, kImagePng);
}

std::string DriveLettersText(uint32_t mask)
{
    std::string text;
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The separator goes before each letter except the first, so gaps in the mask leave no
        // stray commas.
        if (!text.empty())
            text += ", ";
        text += static_cast<char>('A' + i);
        text += ':';
    }
    return text;
}

std::string SizeText(uint64_t bytes)
{
    char buf[64];
    if (bytes == 0)
        return "0 Byte";
    if (bytes < 1024) {
        snprintf(buf, sizeof(buf), "%llu Bytes", static_cast<unsigned long long>(bytes));
        return buf;
    }
    static const char kUnits[] = {'K', 'M', 'G', 'T'};
    // A float holds 24 significant bits, so large counts are already rounded here: 2^63 - 1
    // becomes 2^63 and ends as "8388608T".
    float q = static_cast<float>(bytes) / 1024.0f;
    int unit = 0;
    // The limit is tested before rounding, so 1048575 bytes remain 1023.999K and print as "1024K".
    // Stopping at 3 keeps the index inside kUnits.
    while (unit < 3 && q >= 1024.0f) {
        q /= 1024.0f;
        ++unit;
    }
    // Prints no decimals and rounds to the nearest whole number.
    snprintf(buf, sizeof(buf), "%.f%c", static_cast<double>(q), kUnits[unit]);
    return buf;
}
