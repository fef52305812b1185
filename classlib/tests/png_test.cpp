// PNG decoding: colour types, bit depths, interlace, and rejection of bad input.
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>
#include <string>
#include <vector>
#include "classlib/picture.h"
#include "classlib/png.h"

namespace {

// The tests build small PNG files in memory and decode them with TBitmap::LoadFromPng. MakePng
// joins the signature, the chunks and the compressed scanlines without checking its arguments, so
// it can also produce impossible headers with correct lengths and checksums. Argb computes the
// premultiplied pixels to expect. The last test damages a good file at fixed offsets, which depend
// on the exact layout MakePng writes.
void PutU32(std::vector<uint8_t> &v, uint32_t x)
{
    // Most significant byte first, as PNG stores its integers: 0x01020304 becomes 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}

void Chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &body)
{
    PutU32(png, uint32_t(body.size()));
    // The length counts the body alone, but the checksum covers type and body, so the two are
    // joined first. An empty body, as in IEND, gives length 0.
    std::vector<uint8_t> tb(type, type + 4);
    tb.insert(tb.end(), body.begin(), body.end());
    png.insert(png.end(), tb.begin(), tb.end());
    PutU32(png, uint32_t(crc32(0, tb.data(), uInt(tb.size()))));
}

// Builds a PNG from already filtered scanlines (each row starts with its filter byte).
std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t type,
                             const std::vector<uint8_t> &raw, const std::vector<uint8_t> &plte = {},
                             const std::vector<uint8_t> &trns = {}, uint8_t interlace = 0)
{
    std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, w);
    PutU32(ihdr, h);
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    ihdr.insert(ihdr.end(), {depth, type, 0, 0, interlace});
    Chunk(png, "IHDR", ihdr);
    // The palette has to come before tRNS, and both before the image data.
    if (!plte.empty())
        Chunk(png, "PLTE", plte);
    if (!trns.empty())
        Chunk(png, "tRNS", trns);
    // compressBound gives the worst case; compress then stores the real size in len, and the
    // buffer is cut to it so that no unused bytes enter IDAT.
    uLongf len = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(len);
    compress(z.data(), &len, raw.data(), uLong(raw.size()));
    z.resize(len);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// Packs a pixel as 0xAARRGGBB with each colour scaled by alpha and rounded. For alpha 0x80 and
// colour 3, (3 * 128 + 127) / 255 gives 2. With alpha 0 each colour is 127 / 255 = 0, so a fully
// transparent pixel is plain 0.
uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    auto pm = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
    return (uint32_t(a) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

TEST(Png, DecodesColourTypesAndDepths)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> png;
        uint32_t p0, p1;  // expected premultiplied pixels (0,0) and (1,0)
    };
    // Raw data starts with the row's filter byte. The sub filter adds the pixel on the left, so 5
    // after 10 gives 15. In gray1, 0x80 holds the bits 1 and 0, white then black. 16-bit gray
    // keeps the high byte, 0x12. In palette4, 0x10 selects entry 1, then entry 0; tRNS covers just
    // entry 0, so entry 1 stays opaque. The RGB key is three 16-bit samples, 1, 2 and 3, and the
    // pixel matching it becomes transparent.
    std::vector<Case> cases = {
        {"rgba8", MakePng(2, 1, 8, 6, {0, 0x33, 0x99, 0xCC, 0xFF, 10, 20, 30, 0}),
         Argb(255, 0x33, 0x99, 0xCC), 0},
        {"rgb8 sub filter", MakePng(2, 1, 8, 2, {1, 10, 20, 30, 5, 5, 5}), Argb(255, 10, 20, 30),
         Argb(255, 15, 25, 35)},
        {"gray1", MakePng(2, 1, 1, 0, {0, 0x80}), Argb(255, 255, 255, 255), Argb(255, 0, 0, 0)},
        {"gray16", MakePng(2, 1, 16, 0, {0, 0x12, 0x34, 0xFF, 0xFF}), Argb(255, 0x12, 0x12, 0x12),
         Argb(255, 255, 255, 255)},
        {"palette4 with tRNS", MakePng(2, 1, 4, 3, {0, 0x10}, {1, 2, 3, 200, 100, 50}, {0x80}),
         Argb(255, 200, 100, 50), Argb(0x80, 1, 2, 3)},
        {"gray alpha", MakePng(2, 1, 8, 4, {0, 100, 255, 50, 0}), Argb(255, 100, 100, 100), 0},
        {"rgb key tRNS", MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}, {}, {0, 1, 0, 2, 0, 3}), 0,
         Argb(255, 4, 5, 6)},
    };
    for (const Case &c : cases) {
        // A new bitmap for each case, so a picture left from the previous one can't satisfy the
        // checks.
        TBitmap bmp;
        ASSERT_TRUE(bmp.LoadFromPng(c.png.data(), c.png.size())) << c.name;
        EXPECT_EQ(bmp.Width(), 2) << c.name;
        EXPECT_EQ(bmp.Pixel(0, 0), c.p0) << c.name;
        EXPECT_EQ(bmp.Pixel(1, 0), c.p1) << c.name;
    }
}

TEST(Png, PaethAndUpFiltersAcrossRows)
{
    // Two rows of one gray pixel: row 0 none (value 7), row 1 up filter (+3) gives 10;
    // a third row with Paeth (+1) predicts from above (10) and gives 11.
    auto png = MakePng(1, 3, 8, 0, {0, 7, 2, 3, 4, 1});
    TBitmap bmp;
    ASSERT_TRUE(bmp.LoadFromPng(png.data(), png.size()));
    EXPECT_EQ(bmp.Pixel(0, 1), Argb(255, 10, 10, 10));
    // In a one-pixel row the left and upper-left neighbours count as 0, so Paeth estimates 0 + 10
    // - 0 = 10 and picks the value above as the nearest.
    EXPECT_EQ(bmp.Pixel(0, 2), Argb(255, 11, 11, 11));
}

TEST(Png, Adam7InterlacePlacesEveryPass)
{
    // 3x3 gray picture, pixel value = 10 * (y * 3 + x). Passes that hold pixels of a 3x3 image:
    // 1: (0,0); 4: (2,0); 5: (0,2),(2,2); 6: (1,0),(1,2); 7: (0,1),(1,1),(2,1).
    auto v = [](int x, int y) { return uint8_t(10 * (y * 3 + x)); };
    // Each row within a pass has its own filter byte, 0 here. Passes 2 and 3 hold no pixels at
    // this size and add no bytes at all, not even a filter byte.
    std::vector<uint8_t> raw = {0,       v(0, 0), 0,       v(2, 0), 0,       v(0, 2), v(2, 2), 0,
                                v(1, 0), 0,       v(1, 2), 0,       v(0, 1), v(1, 1), v(2, 1)};
    auto png = MakePng(3, 3, 8, 0, raw, {}, {}, 1);
    TBitmap bmp;
    ASSERT_TRUE(bmp.LoadFromPng(png.data(), png.size()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bmp.Pixel(x, y), Argb(255, v(x, y), v(x, y), v(x, y))) << x << "," << y;
}

TEST(Png, RejectsBadInputAndKeepsTheOldPicture)
{
    // The offsets below rest on this layout: 8 signature bytes, then IHDR with 4 length, 4 type,
    // 13 data and 4 checksum bytes, so IDAT starts at 33.
    auto good = MakePng(1, 1, 8, 2, {0, 1, 2, 3});
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    bad.push_back({"empty", {}});
    bad.push_back({"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
    auto crc = good;
    // The IHDR checksum fills offsets 29 to 32; one flipped bit spoils it while the header fields
    // stay valid.
    crc[29] ^= 1;  // last CRC byte of IHDR
    bad.push_back({"bad crc", crc});
    // Removes the 12 bytes of IEND and the last 8 of IDAT.
    bad.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 20)});
    auto hugeLen = good;
    // Turns the length 13 into 0x7F00000D.
    hugeLen[8] = 0x7F;  // IHDR length far beyond the data
    bad.push_back({"chunk length past end", hugeLen});
    bad.push_back({"zero width", MakePng(0, 1, 8, 2, {0})});
    bad.push_back({"too large", MakePng(20000, 1, 8, 2, {0})});
    bad.push_back({"bad depth for rgb", MakePng(1, 1, 4, 2, {0, 0})});
    bad.push_back({"bad colour type", MakePng(1, 1, 8, 5, {0, 0})});
    bad.push_back({"palette index out of range", MakePng(1, 1, 8, 3, {0, 5}, {1, 2, 3})});
    bad.push_back({"palette picture without palette", MakePng(1, 1, 8, 3, {0, 0})});
    bad.push_back({"bad filter type", MakePng(1, 1, 8, 2, {9, 1, 2, 3})});
    // A 2x2 RGB picture needs two rows of 1 + 6 bytes, 14 in all, and gets 4. The next case gets 8
    // where 4 are needed.
    bad.push_back({"short image data", MakePng(2, 2, 8, 2, {0, 1, 2, 3})});
    bad.push_back({"excess image data", MakePng(1, 1, 8, 2, {0, 1, 2, 3, 0, 0, 0, 0})});
    auto noIdat = std::vector<uint8_t>(good.begin(), good.begin() + 33);
    Chunk(noIdat, "IEND", {});
    bad.push_back({"no image data", noIdat});
    auto junk = good;
    // Keeps IDAT's length and type, then replaces its data, its checksum and IEND without changing
    // the file size.
    junk.resize(41);  // inside IDAT
    for (size_t i = 41; i < good.size(); ++i)
        junk.push_back(0xAB);
    bad.push_back({"garbage after signature data", junk});

    TBitmap bmp;
    // The same bitmap serves the whole loop: each failed load must leave the size and pixel loaded
    // here untouched.
    ASSERT_TRUE(bmp.LoadFromPng(good.data(), good.size()));
    for (const auto &[name, data] : bad) {
        EXPECT_FALSE(bmp.LoadFromPng(data.data(), data.size())) << name;
        EXPECT_EQ(bmp.Width(), 1) << name;
        EXPECT_EQ(bmp.Pixel(0, 0), Argb(255, 1, 2, 3)) << name;
    }
}

}  // namespace
