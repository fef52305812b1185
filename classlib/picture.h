// Pictures: a 32-bit pixel bitmap (from a PNG, a bitmap resource or code) and the
// picture holder of an image control.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <vector>

// Top-down 32-bit pixels, premultiplied blue, green, red, alpha.
class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap &other);
    TBitmap &operator=(const TBitmap &other);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Resizes to w x h (both 0 to 32767) filled with transparent black; false when too large.
    bool SetSize(int w, int h);
    // Premultiplied pixel at (x, y); 0 outside.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t premultiplied);
    // Straight (not premultiplied) colour with alpha.
    void SetPixelRGBA(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    const std::vector<uint32_t> &Pixels() const { return pixels_; }
    // Takes w x h pixels of 0x00RRGGBB (top-down rows) as opaque pixels; false (unchanged)
    // for a size SetSize refuses.
    bool CopyOpaquePixels(const uint32_t *pixels, int w, int h);
    // Makes every pixel of the given 0x00BBGGRR colour transparent (an opaque bitmap's key colour).
    void MakeColorTransparent(COLORREF color);
    // True for a picture without an alpha channel of its own (loaded from a bitmap resource).
    bool Opaque() const { return opaque_; }
    void SetOpaque(bool v) { opaque_ = v; }

    // Loads a bitmap resource of the module; false (the bitmap unchanged) when it is missing or bad.
    bool LoadFromResource(HMODULE module, int id);
    // Decodes PNG data; false (the bitmap unchanged) on any invalid input.
    bool LoadFromPng(const uint8_t *data, size_t size);

    // Draws into the destination rectangle, stretched, blending by alpha.
    void DrawTo(HDC dc, const RECT &dest) const;

private:
    void DropCache() const;
    int width_ = 0, height_ = 0;
    bool opaque_ = false;
    std::vector<uint32_t> pixels_;
    mutable HBITMAP cache_ = nullptr;
};

// The picture of an image control: holds its own copy of a bitmap.
class TPicture {
public:
    const TBitmap &Bitmap() const { return bitmap_; }
    bool Empty() const { return bitmap_.Empty(); }
    // Takes a copy of the bitmap and notifies the holder.
    void Assign(const TBitmap &bitmap);
    void Clear();
    std::function<void()> OnChange;

private:
    TBitmap bitmap_;
};

// A 32-bit top-down DIB section of w x h for dc (null: the screen); *bits receives its pixels.
// Null when the system refuses it.
HBITMAP CreateTopDownDib(HDC dc, int w, int h, void **bits);

// Reads the data of a resource of the type in the module; null (size 0) when missing.
const uint8_t *FindResourceData(HMODULE module, const wchar_t *type, int id, size_t *size);
