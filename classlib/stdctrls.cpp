/*
 * Paints the windowless label, shape and image on the canvas given to Paint, and runs the list box
 * as a system LISTBOX window. Label changes that affect the text's size go through AdjustBounds,
 * which acts only under AutoSize. The image paints a derived copy of its picture, which
 * PictureChanged rebuilds. The list box can get its window only once its parent has one, and it
 * hears of the user's choices through CommandNotify.
 */
#include "classlib/stdctrls.h"

// ---- TLabel ----

TLabel::TLabel(TComponent *owner) : TGraphicControl(owner)
{
    width_ = 65;
    height_ = 17;
}

// The parent's colour replaces the label's own each time it is parented; a null parent leaves the
// colour as it is.
void TLabel::SetParent(TWinControl *parent)
{
    TGraphicControl::SetParent(parent);
    if (parent)
        SetColor(parent->Color());
    AdjustBounds();
}

void TLabel::SetCaption(const std::wstring &text) { TGraphicControl::SetCaption(text); }

void TLabel::SetTransparent(bool v)
{
    transparent_ = v;
    Invalidate();
}

void TLabel::SetAutoSize(bool v)
{
    autoSize_ = v;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool v)
{
    if (v == wordWrap_)
        return;
    wordWrap_ = v;
    AdjustBounds();
    Invalidate();
}

void TLabel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    Invalidate();
}

void TLabel::SetLayout(TTextLayout l)
{
    layout_ = l;
    Invalidate();
}

void TLabel::FontChanged()
{
    AdjustBounds();
    Invalidate();
}

void TLabel::TextChanged()
{
    AdjustBounds();
    Invalidate();
}

// AdjustBounds and Paint share these flags, so the text is drawn with the same line breaks it was
// measured with.
UINT TLabel::TextFlags() const
{
    UINT flags = DT_NOPREFIX | DT_EXPANDTABS;
    if (wordWrap_)
        flags |= DT_WORDBREAK;
    if (alignment_ == TAlignment::taCenter)
        flags |= DT_CENTER;
    else if (alignment_ == TAlignment::taRightJustify)
        flags |= DT_RIGHT;
    if (BiDiMode() == TBiDiMode::bdRightToLeft)
        flags |= DT_RTLREADING;
    return flags;
}

void TLabel::AdjustBounds()
{
    if (!autoSize_)
        return;
    // With wrapping the current width is the limit and only the height follows the text; without
    // it both follow.
    SIZE s = MeasureText(Font(), Caption(), TextFlags(), wordWrap_ ? width_ : 0);
    int w = wordWrap_ ? width_ : s.cx;
    // The new size is the label's own: the anchors keep it when the parent resizes.
    if (w != width_ || s.cy != height_)
        SetBounds(left_, top_, w, s.cy);
}

void TLabel::Paint(TCanvas &canvas)
{
    RECT r = {0, 0, width_, height_};
    if (!transparent_) {
        canvas.Brush.Color = Color();
        canvas.FillRect(r);
    }
    if (Caption().empty())
        return;
    canvas.Font.Assign(Font());
    if (!Enabled())
        canvas.Font.SetColor(clGray);
    UINT flags = TextFlags();
    // DrawText places text vertically only for single lines, so the height is measured on a copy
    // and the rectangle moved. With height 50 and text 20 high, the top is 15 when centred and 30
    // at the bottom.
    if (layout_ != TTextLayout::tlTop) {
        RECT calc = r;
        canvas.DrawText(Caption(), calc, flags | DT_CALCRECT);
        int th = calc.bottom - calc.top;
        r.top = layout_ == TTextLayout::tlCenter ? (height_ - th) / 2 : height_ - th;
        r.bottom = r.top + th;
    }
    canvas.DrawText(Caption(), r, flags);
}

// ---- TShape ----

TShape::TShape(TComponent *owner) : TGraphicControl(owner)
{
    width_ = 65;
    height_ = 65;
}

void TShape::Paint(TCanvas &canvas)
{
    canvas.Pen = pen_;
    canvas.Brush = brush_;
    // Insets by half the pen so that a thick outline stays inside the control. At width 65 and pen
    // 3, x is 1 and w is 63; the right edge is exclusive, so the line covers pixels 62 to 64.
    int x = pen_.Width / 2;
    int w = width_ - pen_.Width + 1, h = height_ - pen_.Width + 1;
    // GDI draws a pen of width 0 one pixel wide, so the size is brought back to that of width 1.
    if (pen_.Width == 0) {
        --w;
        --h;
    }
    if (shape_ == TShapeType::stEllipse) {
        HPEN pen = CreatePen(PS_SOLID, pen_.Width, pen_.Color);
        HBRUSH brush = brush_.Style == TBrushStyle::bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                                            : CreateSolidBrush(brush_.Color);
        HGDIOBJ op = SelectObject(canvas.Handle(), pen), ob = SelectObject(canvas.Handle(), brush);
        Ellipse(canvas.Handle(), x, x, x + w, x + h);
        // GDI objects must be out of the device context before they are deleted. The stock
        // NULL_BRUSH was not created here, so it is not deleted.
        SelectObject(canvas.Handle(), op);
        SelectObject(canvas.Handle(), ob);
        DeleteObject(pen);
        if (brush_.Style != TBrushStyle::bsClear)
            DeleteObject(brush);
        return;
    }
    canvas.Rectangle(x, x, x + w, x + h);
}

bool TShape::HitTest(int x, int y) const
{
    if (brush_.Style != TBrushStyle::bsClear)
        return true;
    // A pen of width 0 still gives a frame of one pixel. At width 65 and pen 3, x from 0 to 2 and
    // from 62 to 64 hits.
    int edge = pen_.Width > 0 ? pen_.Width : 1;
    return x < edge || y < edge || x >= width_ - edge || y >= height_ - edge;
}

// ---- TImage ----

TImage::TImage(TComponent *owner) : TGraphicControl(owner)
{
    width_ = 105;
    height_ = 105;
    picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged()
{
    // Starting from the untouched picture brings the keyed colour back when Transparent is turned
    // off.
    shown_ = picture_.Bitmap();
    if (transparent_ && shown_.Opaque() && !shown_.Empty()) {
        // The pixel holds red in bits 16 to 23, while COLORREF wants it lowest: 0xFF102030 becomes
        // 0x00302010.
        uint32_t p = shown_.Pixel(0, shown_.Height() - 1);
        shown_.MakeColorTransparent(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    if (autoSize_ && !picture_.Empty())
        SetBoundsFromLayout(left_, top_, picture_.Bitmap().Width(), picture_.Bitmap().Height());
    Invalidate();
}

void TImage::SetAutoSize(bool v)
{
    autoSize_ = v;
    if (v)
        PictureChanged();
}

void TImage::SetTransparent(bool v)
{
    transparent_ = v;
    PictureChanged();
}

void TImage::Paint(TCanvas &canvas)
{
    if (shown_.Empty())
        return;
    if (stretch_) {
        RECT r = {0, 0, width_, height_};
        canvas.StretchDraw(r, shown_);
    } else if (center_) {
        // A picture larger than the control gets a negative offset: 125 wide in 105 starts at -10.
        canvas.Draw((width_ - shown_.Width()) / 2, (height_ - shown_.Height()) / 2, shown_);
    } else {
        canvas.Draw(0, 0, shown_);
    }
}

// ---- TListBox ----

TListBox::TListBox(TComponent *owner)
    : TItemListControl(owner, {LB_ADDSTRING, LB_RESETCONTENT, LB_GETCURSEL, LB_SETCURSEL})
{
    width_ = 121;
    height_ = 97;
}

void TListBox::CreateHandleForParent()
{
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    // LBS_NOTIFY is what makes the list send the notifications CommandNotify handles.
    // LBS_NOINTEGRALHEIGHT keeps the height as set instead of cutting it to whole lines.
    DWORD style =
        WS_CHILD | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | (Visible() ? WS_VISIBLE : 0);
    if (!CreateWindowHandle(L"LISTBOX", style, WS_EX_CLIENTEDGE, Parent()->Handle(), true))
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    FillWindow();
}

void TListBox::CommandNotify(WORD code)
{
    if (code == LBN_SELCHANGE) {
        // Updated before the handler runs. The system sends LBN_SELCHANGE for the user's choices,
        // not for a selection set with LB_SETCURSEL.
        index_ = ItemIndex();
        if (OnClick)
            OnClick(this);
    } else if (code == LBN_DBLCLK && OnDblClick) {
        OnDblClick(this);
    }
}
