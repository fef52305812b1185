/*
 * Wraps GDI so that drawing attributes are plain values and the GDI objects behind them are made
 * on demand. A font builds its handle when asked and drops it on a change; pens and brushes live
 * for one drawing call. TCanvas saves the device context's state when built and puts it back when
 * destroyed, so it must go before the context does. TBitmapCanvas owns a memory surface: SetSize
 * makes it, drawing goes through its canvas, and CopyTo moves the finished pixels into a TBitmap.
 */
#include "classlib/graphics.h"
#include "classlib/picture.h"

TFont::TFont() = default;

TFont::~TFont()
{
    if (handle_)
        DeleteObject(handle_);
}

void TFont::Changed()
{
    // The old handle goes before OnChange runs, so a handler that asks for Handle() gets a font
    // with the new attributes.
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    if (OnChange)
        OnChange();
}

void TFont::Assign(const TFont &other)
{
    if (&other == this)
        return;
    name_ = other.name_;
    height_ = other.height_;
    color_ = other.color_;
    style_ = other.style_;
    charset_ = other.charset_;
    Changed();
}

void TFont::SetName(const std::wstring &name)
{
    // An equal value returns early, here and in the other setters, which keeps the GDI font and
    // fires no OnChange.
    if (name == name_)
        return;
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    if (height == height_)
        return;
    height_ = height;
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == color_)
        return;
    color_ = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == style_)
        return;
    style_ = style;
    Changed();
}

void TFont::SetCharset(uint8_t charset)
{
    if (charset == charset_)
        return;
    charset_ = charset;
    Changed();
}

HFONT TFont::Handle() const
{
    if (!handle_) {
        LOGFONTW lf = {};
        lf.lfHeight = height_;
        lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
        lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
        lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
        lf.lfCharSet = charset_;
        lf.lfQuality = DEFAULT_QUALITY;
        // Copies at most LF_FACESIZE - 1 characters and a terminator; a longer name is cut off.
        lstrcpynW(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
        handle_ = CreateFontIndirectW(&lf);
    }
    return handle_ ? handle_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

TCanvas::TCanvas(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}

TCanvas::~TCanvas()
{
    // Runs before the Font member is destroyed, so the context has already let go of that font
    // when its handle is deleted.
    if (saved_)
        RestoreDC(dc_, saved_);
}

// Runs draw with the canvas's pen and brush selected into dc (stock null objects for clear
// styles), then restores and frees them.
template <class Draw>
void WithPenAndBrush(HDC dc, const TPen &pen, const TBrush &brush, Draw draw)
{
    // These flags remember which objects are created here and must be deleted; the stock null
    // objects belong to the system.
    const bool ownPen = pen.Style != TPenStyle::psClear, ownBrush = brush.Style != TBrushStyle::bsClear;
    HPEN p = ownPen ? CreatePen(PS_SOLID, pen.Width, pen.Color) : static_cast<HPEN>(GetStockObject(NULL_PEN));
    HBRUSH b = ownBrush ? CreateSolidBrush(brush.Color) : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, p);
    HGDIOBJ oldBrush = SelectObject(dc, b);
    draw();
    // The previous objects go back first because GDI does not delete a pen or brush properly while
    // a context still has it selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (ownPen)
        DeleteObject(p);
    if (ownBrush)
        DeleteObject(b);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    WithPenAndBrush(dc_, Pen, Brush, [&] { ::Rectangle(dc_, left, top, right, bottom); });
}

void TCanvas::FillRect(const RECT &r)
{
    if (Brush.Style == TBrushStyle::bsClear)
        return;
    HBRUSH brush = CreateSolidBrush(Brush.Color);
    ::FillRect(dc_, &r, brush);
    DeleteObject(brush);
}

void TCanvas::MoveTo(int x, int y) { MoveToEx(dc_, x, y, nullptr); }

void TCanvas::LineTo(int x, int y)
{
    HPEN pen = CreatePen(PS_SOLID, Pen.Width, Pen.Color);
    HGDIOBJ old = SelectObject(dc_, pen);
    ::LineTo(dc_, x, y);
    SelectObject(dc_, old);
    DeleteObject(pen);
}

void TCanvas::Polygon(const POINT *points, int count)
{
    if (!points || count < 2)
        return;
    WithPenAndBrush(dc_, Pen, Brush, [&] { ::Polygon(dc_, points, count); });
}

void TCanvas::SelectFont()
{
    // Selected anew for every text call, since Font may have been changed since the last one and
    // would then have a new handle.
    SelectObject(dc_, Font.Handle());
    SetTextColor(dc_, Font.Color());
    SetBkMode(dc_, TRANSPARENT);
}

void TCanvas::TextOut(int x, int y, const std::wstring &text)
{
    SelectFont();
    ::TextOutW(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
}

int TCanvas::DrawText(const std::wstring &text, RECT &r, UINT flags)
{
    SelectFont();
    return ::DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_NOPREFIX);
}

SIZE TCanvas::TextExtent(const std::wstring &text)
{
    SelectFont();
    SIZE s = {0, 0};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
}

void TCanvas::Draw(int x, int y, const TBitmap &bitmap)
{
    RECT r = {x, y, x + bitmap.Width(), y + bitmap.Height()};
    bitmap.DrawTo(dc_, r);
}

void TCanvas::StretchDraw(const RECT &r, const TBitmap &bitmap) { bitmap.DrawTo(dc_, r); }

SIZE MeasureText(const TFont &font, const std::wstring &text, UINT flags, int width)
{
    SIZE result = {0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return result;
    HGDIOBJ old = SelectObject(dc, font.Handle());
    RECT r = {0, 0, width > 0 ? width : 0, 0};
    // Empty text is measured as one space, so the result keeps the height of a line while cx is
    // reported as 0. An empty caption thus still reserves its row.
    std::wstring shown = text.empty() ? std::wstring(L" ") : text;
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &r, flags | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    result.cx = text.empty() ? 0 : r.right - r.left;
    result.cy = r.bottom - r.top;
    return result;
}

TBitmapCanvas::~TBitmapCanvas() { Free(); }

void TBitmapCanvas::Free()
{
    // The order matters: the canvas restores dc_ in its destructor, so it goes while dc_ exists.
    // Its saved state has the DIB selected, so old_ is selected next to release the DIB, and then
    // both can be deleted.
    delete canvas_;
    canvas_ = nullptr;
    if (dc_) {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    if (dib_)
        DeleteObject(dib_);
    dc_ = nullptr;
    dib_ = nullptr;
    old_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

bool TBitmapCanvas::SetSize(int w, int h)
{
    // An unchanged size keeps the surface with whatever is drawn on it; the white fill happens
    // just for a new surface.
    if (dc_ && w == width_ && h == height_)
        return true;
    Free();
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
        return false;
    dc_ = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    dib_ = dc_ ? CreateTopDownDib(dc_, w, h, &bits) : nullptr;
    if (!dib_ || !bits) {
        // The earlier surface is already gone, so a failure leaves the object empty, with size 0 x
        // 0 and a null canvas.
        Free();
        return false;
    }
    bits_ = static_cast<uint32_t *>(bits);
    old_ = SelectObject(dc_, dib_);
    width_ = w;
    height_ = h;
    memset(bits_, 0xFF, static_cast<size_t>(w) * h * 4);
    // Made after the DIB is selected, so the state the canvas saves and later restores includes
    // the surface.
    canvas_ = new TCanvas(dc_);
    return true;
}

void TBitmapCanvas::CopyTo(TBitmap &bitmap) const
{
    if (!bits_) {
        bitmap.SetSize(0, 0);
        return;
    }
    // GDI may batch drawing calls; the flush completes them before the pixel memory is read
    // directly.
    GdiFlush();
    bitmap.CopyOpaquePixels(bits_, width_, height_);
}
