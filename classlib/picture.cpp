/*
 * Holds images as 32-bit premultiplied pixels, row by row from the top, and draws them with
 * AlphaBlend. The pixel array is the master copy; cache_ is a GDI bitmap built from it at the
 * first draw and reused until the pixels change. Any method that writes pixels must therefore call
 * DropCache, or DrawTo would go on showing the old image. Loaders fill a temporary bitmap and
 * assign it at the end, so a failed load leaves the present image as it was. TPicture wraps a
 * bitmap and reports its replacement through OnChange.
 */
#include "classlib/picture.h"
#include "classlib/png.h"

TBitmap::~TBitmap() { DropCache(); }

TBitmap::TBitmap(const TBitmap &other)
    : width_(other.width_), height_(other.height_), opaque_(other.opaque_), pixels_(other.pixels_)
{}

TBitmap &TBitmap::operator=(const TBitmap &other)
{
    if (this != &other) {
        DropCache();
        width_ = other.width_;
        height_ = other.height_;
        opaque_ = other.opaque_;
        pixels_ = other.pixels_;
    }
    return *this;
}

void TBitmap::DropCache() const
{
    if (cache_) {
        DeleteObject(cache_);
        cache_ = nullptr;
    }
}

bool TBitmap::SetSize(int w, int h)
{
    // A refused size leaves the bitmap untouched. Zero is accepted and gives an empty bitmap.
    if (w < 0 || h < 0 || w > 32767 || h > 32767)
        return false;
    DropCache();
    width_ = w;
    height_ = h;
    // Zero is a fully transparent pixel, so a resized bitmap starts out invisible and keeps none
    // of its former content.
    pixels_.assign(static_cast<size_t>(w) * h, 0);
    return true;
}

uint32_t TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void TBitmap::SetPixel(int x, int y, uint32_t premultiplied)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    DropCache();
    pixels_[static_cast<size_t>(y) * width_ + x] = premultiplied;
}

void TBitmap::SetPixelRGBA(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Scales each colour by the alpha, as AlphaBlend expects; adding 127 rounds to the nearest
    // value. With r = 200 and a = 128 this is (25600 + 127) / 255 = 100.
    uint32_t pr = (r * a + 127) / 255, pg = (g * a + 127) / 255, pb = (b * a + 127) / 255;
    SetPixel(x, y, (static_cast<uint32_t>(a) << 24) | (pr << 16) | (pg << 8) | pb);
}

bool TBitmap::CopyOpaquePixels(const uint32_t *pixels, int w, int h)
{
    if (w != width_ || h != height_) {
        if (!SetSize(w, h))
            return false;
    }
    DropCache();
    // The source's top byte is overwritten with full alpha, because plain GDI drawing does not
    // maintain it.
    for (size_t i = 0; i < pixels_.size(); ++i)
        pixels_[i] = pixels[i] | 0xFF000000u;
    opaque_ = true;
    return true;
}

void TBitmap::MakeColorTransparent(COLORREF color)
{
    DropCache();
    // COLORREF stores red in the low byte while pixels store blue there, so the channels are
    // swapped. RGB(255, 128, 0) becomes 0xFFFF8000. Just fully opaque pixels can match.
    uint32_t key = 0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (auto &p : pixels_)
        if (p == key)
            p = 0;
}

bool TBitmap::LoadFromPng(const uint8_t *data, size_t size)
{
    TBitmap decoded;
    if (!DecodePng(data, size, decoded))
        return false;
    *this = decoded;
    return true;
}

bool TBitmap::LoadFromResource(HMODULE module, int id)
{
    // MAKEINTRESOURCE carries a 16-bit id, so a larger one would be cut down to a different
    // resource.
    if (id < 0 || id > 0xFFFF)
        return false;
    HBITMAP hb = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!hb)
        return false;
    BITMAP info = {};
    bool ok = GetObjectW(hb, sizeof(info), &info) == sizeof(info) && info.bmWidth > 0 && info.bmHeight > 0 &&
              info.bmWidth <= 32767 && info.bmHeight <= 32767;
    TBitmap loaded;
    if (ok)
        ok = loaded.SetSize(info.bmWidth, info.bmHeight);
    if (ok) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = info.bmWidth;
        // The negative height requests rows from the top down, matching the order of pixels_.
        bi.bmiHeader.biHeight = -info.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        HDC dc = CreateCompatibleDC(nullptr);
        // Success means every row was converted; a partial copy counts as a failure.
        ok = dc &&
             GetDIBits(dc, hb, 0, info.bmHeight, loaded.pixels_.data(), &bi, DIB_RGB_COLORS) == info.bmHeight;
        if (dc)
            DeleteDC(dc);
        for (auto &p : loaded.pixels_)
            p |= 0xFF000000u;  // bitmap resources are opaque
    }
    DeleteObject(hb);
    if (!ok)
        return false;
    loaded.opaque_ = true;
    *this = loaded;
    return true;
}

HBITMAP CreateTopDownDib(HDC dc, int w, int h, void **bits)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // Negative for top-down rows, so pixel (x, y) lies at index y * w + x: with w = 4, (1, 2) is
    // at 9.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

void TBitmap::DrawTo(HDC dc, const RECT &dest) const
{
    if (Empty() || dest.right <= dest.left || dest.bottom <= dest.top)
        return;
    if (!cache_) {
        void *bits = nullptr;
        cache_ = CreateTopDownDib(nullptr, width_, height_, &bits);
        if (!cache_ || !bits) {
            DropCache();
            return;
        }
        // One block copy is enough because 32-bit rows have no padding and both sides use the same
        // row order.
        memcpy(bits, pixels_.data(), pixels_.size() * 4);
    }
    HDC src = CreateCompatibleDC(dc);
    if (!src)
        return;
    HGDIOBJ old = SelectObject(src, cache_);
    // A constant alpha of 255 leaves the blending to each pixel's own alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    AlphaBlend(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, src, 0, 0, width_,
               height_, blend);
    SetStretchBltMode(dc, oldMode);
    // The cache is deselected before the temporary context goes, so DropCache can delete it later.
    SelectObject(src, old);
    DeleteDC(src);
}

void TPicture::Assign(const TBitmap &bitmap)
{
    // The new image is in place before OnChange runs, so a handler can already read or draw it.
    bitmap_ = bitmap;
    if (OnChange)
        OnChange();
}

void TPicture::Clear()
{
    bitmap_ = TBitmap();
    if (OnChange)
        OnChange();
}

const uint8_t *FindResourceData(HMODULE module, const wchar_t *type, int id, size_t *size)
{
    *size = 0;
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!res)
        return nullptr;
    HGLOBAL mem = LoadResource(module, res);
    if (!mem)
        return nullptr;
    // The pointer refers to the module's own resource data: the caller must not free it, and it is
    // valid while the module stays loaded. On failure the result is null and the size 0.
    const void *data = LockResource(mem);
    if (!data)
        return nullptr;
    *size = SizeofResource(module, res);
    return static_cast<const uint8_t *>(data);
}
