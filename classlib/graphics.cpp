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
        lstrcpynW(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
        handle_ = CreateFontIndirectW(&lf);
    }
    return handle_ ? handle_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

TCanvas::TCanvas(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}

TCanvas::~TCanvas()
{
    if (saved_)
        RestoreDC(dc_, saved_);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    HPEN pen = Pen.Style == TPenStyle::psClear ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                                               : CreatePen(PS_SOLID, Pen.Width, Pen.Color);
    HBRUSH brush = Brush.Style == TBrushStyle::bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                                       : CreateSolidBrush(Brush.Color);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    ::Rectangle(dc_, left, top, right, bottom);
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    if (Pen.Style != TPenStyle::psClear)
        DeleteObject(pen);
    if (Brush.Style != TBrushStyle::bsClear)
        DeleteObject(brush);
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

void TCanvas::SelectFont()
{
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
    std::wstring shown = text.empty() ? std::wstring(L" ") : text;
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &r, flags | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    result.cx = text.empty() ? 0 : r.right - r.left;
    result.cy = r.bottom - r.top;
    return result;
}
