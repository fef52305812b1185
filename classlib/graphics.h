// Fonts, pens, brushes and the canvas that paints with them on a device context.
#pragma once
#include <windows.h>
#include <string>
#include "classlib/types.h"

// A logical font; the GDI font is made on first use and remade after a change.
class TFont {
public:
    TFont();
    ~TFont();
    TFont(const TFont &) = delete;
    TFont &operator=(const TFont &) = delete;

    // Copies every attribute of another font (fires OnChange once).
    void Assign(const TFont &other);

    const std::wstring &Name() const { return name_; }
    void SetName(const std::wstring &name);
    int Height() const { return height_; }
    void SetHeight(int height);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    uint8_t Charset() const { return charset_; }
    void SetCharset(uint8_t charset);

    // The GDI font of the current attributes; owned by this object, never null
    // (falls back to the system's default GUI font).
    HFONT Handle() const;

    // Fired after every attribute change.
    std::function<void()> OnChange;

private:
    void Changed();
    std::wstring name_ = L"Arial";
    int height_ = -12;
    TColor color_ = clBlack;
    TFontStyles style_ = 0;
    uint8_t charset_ = DEFAULT_CHARSET;
    mutable HFONT handle_ = nullptr;
};

enum class TPenStyle : uint8_t { psSolid, psClear };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

class TBitmap;

// Paints on a device context that the caller owns; restores the context's
// selected objects on destruction.
class TCanvas {
public:
    explicit TCanvas(HDC dc);
    ~TCanvas();
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    HDC Handle() const { return dc_; }
    TFont Font;
    TPen Pen;
    TBrush Brush;

    // Rectangle outlined with Pen and filled with Brush; right and bottom exclusive.
    void Rectangle(int left, int top, int right, int bottom);
    // Fills with Brush (nothing for a clear brush).
    void FillRect(const RECT &r);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Closed polygon of the points, outlined with Pen and filled with Brush.
    void Polygon(const POINT *points, int count);
    // Text in Font at the point, transparent background.
    void TextOut(int x, int y, const std::wstring &text);
    // DrawText in Font with the given DT_ flags (DT_NOPREFIX is always added); returns the height.
    int DrawText(const std::wstring &text, RECT &r, UINT flags);
    SIZE TextExtent(const std::wstring &text);
    int TextWidth(const std::wstring &text) { return TextExtent(text).cx; }
    int TextHeight(const std::wstring &text) { return TextExtent(text).cy; }
    // Draws the bitmap with its alpha at (x, y), or stretched into the rectangle.
    void Draw(int x, int y, const TBitmap &bitmap);
    void StretchDraw(const RECT &r, const TBitmap &bitmap);
    COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    void SelectFont();
    HDC dc_;
    int saved_;
};

// A canvas on a 32-bit surface of its own, copied into a bitmap when the drawing is done.
// The surface is made once per size; drawing on it allocates nothing.
class TBitmapCanvas {
public:
    TBitmapCanvas() = default;
    ~TBitmapCanvas();
    TBitmapCanvas(const TBitmapCanvas &) = delete;
    TBitmapCanvas &operator=(const TBitmapCanvas &) = delete;

    // Makes the surface w x h (white); false (no surface) when it cannot be made or a side is
    // not positive.
    bool SetSize(int w, int h);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The canvas of the surface; null without one.
    TCanvas *Canvas() { return canvas_; }
    // Copies the surface into bitmap as opaque pixels (resized to the surface's size).
    void CopyTo(TBitmap &bitmap) const;

private:
    void Free();
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t *bits_ = nullptr;
    TCanvas *canvas_ = nullptr;
    int width_ = 0, height_ = 0;
};

// Measures text in a font without a window: returns the DrawText rectangle of the text
// (DT_CALCRECT, DT_NOPREFIX plus flags; with DT_WORDBREAK the width limits the lines).
SIZE MeasureText(const TFont &font, const std::wstring &text, UINT flags, int width);
