/*
 * Turns PNG bytes into a bitmap in three stages. The first walks the chunks and gathers the
 * header, palette, transparency and compressed data. The second inflates that data into a buffer
 * whose size follows from the header alone. The third undoes the row filters pass by pass and
 * writes each pixel to its place in the picture. Each stage relies on the checks of the one
 * before, so their order matters, and a failure in any of them ends the decoding with false.
 */
#include "classlib/png.h"
#include <zlib.h>
#include <cstring>
#include <new>
#include <vector>
#include "classlib/picture.h"

namespace {

// PNG stores its numbers big-endian: the bytes 0, 0, 1, 2 give 258.
uint32_t ReadU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The IHDR values as read, plus channels, which is not in the file: CheckHeader derives it from
// the colour type, and the row sizes depend on it.
struct Header {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colorType = 0, interlace = 0;
    int channels = 0;
};

// Validates the header's depth and colour type pair; sets the channel count.
bool CheckHeader(Header &h)
{
    // Bounding the sides first keeps the later casts of width and height to int in range, and zero
    // sides never reach the pass arithmetic.
    if (h.width == 0 || h.height == 0 || h.width > kPngMaxSide || h.height > kPngMaxSide)
        return false;
    // Multiplied in 64 bits. 16384 x 1024 is exactly the limit and passes; one more row fails.
    if (uint64_t(h.width) * h.height > kPngMaxPixels)
        return false;
    // Only grey (0) and palette (3) pictures may use depths below 8. Sample relies on this: its
    // bit unpacking ignores the channel number.
    switch (h.colorType) {
    case 0:
        h.channels = 1;
        return h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16;
    case 3: h.channels = 1; return h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
    case 2: h.channels = 3; return h.depth == 8 || h.depth == 16;
    case 4: h.channels = 2; return h.depth == 8 || h.depth == 16;
    case 6: h.channels = 4; return h.depth == 8 || h.depth == 16;
    default: return false;
    }
}

// Predicts from left (a), above (b) and upper left (c) by taking the one nearest to a + b - c.
// Ties go to a, then b, an order the encoder used too. With a = 10, b = 20, c = 12, p is 18 and
// the distances are 8, 2 and 6, so b wins.
uint8_t Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// Undoes the row filters of one pass of w x h pixels in place; returns false on a bad filter type.
// src holds h rows of (1 + rowBytes) bytes; rows are written without the filter byte into dst.
bool Unfilter(const uint8_t *src, uint8_t *dst, size_t rowBytes, uint32_t h, int bpp)
{
    // Above the first row PNG assumes zeros, so this row stands in for it and the filters need no
    // special case.
    std::vector<uint8_t> zero(rowBytes, 0);
    const uint8_t *prev = zero.data();
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t type = src[0];
        const uint8_t *in = src + 1;
        uint8_t *out = dst;
        for (size_t i = 0; i < rowBytes; ++i) {
            // a is the byte one whole pixel to the left, b the byte above and c the byte above a.
            // In the first bpp bytes a and c are 0.
            int a = i >= size_t(bpp) ? out[i - bpp] : 0, b = prev[i],
                c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            // Sums wrap modulo 256 through the cast: 200 + 100 stores 44. The average in case 3 is
            // taken in int, so the carry of a + b is not lost.
            switch (type) {
            case 0: out[i] = in[i]; break;
            case 1: out[i] = uint8_t(in[i] + a); break;
            case 2: out[i] = uint8_t(in[i] + b); break;
            case 3: out[i] = uint8_t(in[i] + ((a + b) >> 1)); break;
            case 4: out[i] = uint8_t(in[i] + Paeth(a, b, c)); break;
            default: return false;
            }
        }
        // The next row is predicted from finished output, not filtered input, so rows must be done
        // from top to bottom.
        prev = out;
        src += 1 + rowBytes;
        dst += rowBytes;
    }
    return true;
}

// Only the first count entries are filled; the rest hold no defined value, so an index must be
// checked against count before use.
struct Palette {
    uint8_t rgba[256][4];
    int count = 0;
};

// Sample of channel ch of pixel x in an unfiltered row, scaled to 8 bits (palette index raw).
int Sample(const uint8_t *row, uint32_t x, int ch, const Header &h, bool scale)
{
    if (h.depth == 16)
        return row[(size_t(x) * h.channels + ch) * 2];  // high byte
    if (h.depth == 8)
        return row[size_t(x) * h.channels + ch];
    // Packed samples start at the high bits of a byte. At depth 2, x = 5 is in byte 1, shifted
    // right by (3 - 1) * 2 = 4 and masked with 3.
    int perByte = 8 / h.depth;
    int v = (row[x / perByte] >> ((perByte - 1 - int(x % perByte)) * h.depth)) & ((1 << h.depth) - 1);
    // Spreads the range over 0 to 255: at depth 2 the value 2 becomes 2 * 255 / 3 = 170. Palette
    // indices must stay unscaled.
    return scale ? v * 255 / ((1 << h.depth) - 1) : v;
}

// The sample at full depth, for comparison with the tRNS key. Comparing the 8-bit values instead
// would also match 16-bit colours that merely share a high byte.
uint16_t Sample16(const uint8_t *row, uint32_t x, int ch, const Header &h)
{
    if (h.depth == 16) {
        const uint8_t *p = row + (size_t(x) * h.channels + ch) * 2;
        return uint16_t((p[0] << 8) | p[1]);
    }
    return uint16_t(Sample(row, x, ch, h, false));
}

}  // namespace

bool DecodePng(const uint8_t *data, size_t size, TBitmap &out) noexcept
{
    // The buffers and the bitmap allocate memory, and an exception leaving a noexcept function
    // would end the program.
    try {
        static const uint8_t kSig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        if (!data || size < 8 || memcmp(data, kSig, 8) != 0)
            return false;
        size_t pos = 8;
        Header h;
        bool haveHeader = false, haveEnd = false;
        Palette pal;
        bool haveTrns = false;
        uint16_t trnsKey[3] = {0, 0, 0};
        std::vector<uint8_t> idat;
        while (!haveEnd) {
            // Length, type and CRC take 12 bytes even in an empty chunk. pos never passes size, so
            // the subtraction cannot wrap; data that stops before IEND fails here.
            if (size - pos < 12)
                return false;
            uint32_t len = ReadU32(data + pos);
            // Comparing with the bytes left, instead of adding len to pos, rules out overflow.
            if (len > 0x7FFFFFFFu || len > size - pos - 12)
                return false;
            const uint8_t *type = data + pos + 4;
            const uint8_t *body = data + pos + 8;
            // The CRC covers the type and the body but not the length, hence len + 4 bytes.
            uint32_t crc = uint32_t(crc32(0L, type, len + 4));
            if (crc != ReadU32(body + len))
                return false;
            pos += 12 + size_t(len);
            // IHDR must come first, because the branches below depend on the colour type.
            if (!haveHeader && memcmp(type, "IHDR", 4) != 0)
                return false;
            if (memcmp(type, "IHDR", 4) == 0) {
                if (haveHeader || len != 13)
                    return false;
                h.width = ReadU32(body);
                h.height = ReadU32(body + 4);
                h.depth = body[8];
                h.colorType = body[9];
                if (body[10] != 0 || body[11] != 0 || body[12] > 1)
                    return false;
                h.interlace = body[12];
                if (!CheckHeader(h))
                    return false;
                haveHeader = true;
            } else if (memcmp(type, "PLTE", 4) == 0) {
                // A palette after the first image data is refused. Its entries start opaque, and a
                // later tRNS may lower their alpha.
                if (len == 0 || len % 3 != 0 || len / 3 > 256 || !idat.empty())
                    return false;
                pal.count = int(len / 3);
                for (int i = 0; i < pal.count; ++i) {
                    pal.rgba[i][0] = body[i * 3];
                    pal.rgba[i][1] = body[i * 3 + 1];
                    pal.rgba[i][2] = body[i * 3 + 2];
                    pal.rgba[i][3] = 255;
                }
            } else if (memcmp(type, "tRNS", 4) == 0) {
                // For a palette picture tRNS lists the alpha of the first len entries; the others
                // keep 255. Before PLTE the count is 0, so a non-empty tRNS is refused.
                if (h.colorType == 3) {
                    if (len > uint32_t(pal.count))
                        return false;
                    for (uint32_t i = 0; i < len; ++i)
                        pal.rgba[i][3] = body[i];
                } else if (h.colorType == 0) {
                    if (len != 2)
                        return false;
                    trnsKey[0] = uint16_t((body[0] << 8) | body[1]);
                    haveTrns = true;
                } else if (h.colorType == 2) {
                    if (len != 6)
                        return false;
                    for (int i = 0; i < 3; ++i)
                        trnsKey[i] = uint16_t((body[i * 2] << 8) | body[i * 2 + 1]);
                    haveTrns = true;
                } else {
                    // Types 4 and 6 carry alpha in their pixels and may not have this chunk.
                    return false;
                }
            } else if (memcmp(type, "IDAT", 4) == 0) {
                // The IDAT chunks are pieces of one zlib stream, so they are joined before
                // inflating. The limit of 256 MB also keeps the total within zlib's uInt.
                if (idat.size() + len > (size_t(256) << 20))
                    return false;
                idat.insert(idat.end(), body, body + len);
            } else if (memcmp(type, "IEND", 4) == 0) {
                haveEnd = true;
            } else if (!(type[0] & 0x20)) {
                // Bit 0x20 makes the first letter lower case, which marks a chunk that a decoder
                // may skip: gAMA is passed over.
                return false;  // unknown critical chunk
            }
        }
        if (idat.empty() || (h.colorType == 3 && pal.count == 0))
            return false;

        // Passes: Adam7 or the whole picture.
        struct Pass {
            // The first pixel of the pass and the distance between its pixels in the full picture.
            int x0, y0, dx, dy;
        };
        static const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        static const Pass kWhole[1] = {{0, 0, 1, 1}};
        const Pass *passes = h.interlace ? kAdam7 : kWhole;
        int passCount = h.interlace ? 7 : 1;
        int bitsPerPixel = h.depth * h.channels;
        // Filters work on bytes, so bpp is rounded up to at least 1: a 2-bit pixel gives 1, 16-bit
        // RGBA gives 8.
        int bpp = (bitsPerPixel + 7) / 8;
        size_t expected = 0;
        uint32_t pw[7], ph[7];
        for (int p = 0; p < passCount; ++p) {
            // Counts the columns in the pass, rounding up. At width 10 the first Adam7 pass has
            // (10 + 7) / 8 = 2 and the second, starting at 4, has 13 / 8 = 1. The test in front
            // avoids unsigned wrap in narrow pictures.
            pw[p] = h.width > uint32_t(passes[p].x0)
                        ? (h.width - passes[p].x0 + passes[p].dx - 1) / passes[p].dx
                        : 0;
            ph[p] = h.height > uint32_t(passes[p].y0)
                        ? (h.height - passes[p].y0 + passes[p].dy - 1) / passes[p].dy
                        : 0;
            // An empty pass has no bytes in the stream, not even filter bytes. Otherwise a row is
            // one filter byte plus its bits rounded up: ten 1-bit pixels take 1 + 2 bytes.
            if (pw[p] && ph[p])
                expected += (1 + (size_t(pw[p]) * bitsPerPixel + 7) / 8) * ph[p];
        }
        // With the spare byte, a stream that is one byte too long can still end normally and is
        // then caught by the count.
        std::vector<uint8_t> raw(expected + 1);
        z_stream zs = {};
        if (inflateInit(&zs) != Z_OK)
            return false;
        zs.next_in = idat.data();
        zs.avail_in = uInt(idat.size());
        zs.next_out = raw.data();
        zs.avail_out = uInt(raw.size());
        // All input and output space is given at once, so one call must reach Z_STREAM_END, which
        // also means that zlib's checksum matched.
        int rc = inflate(&zs, Z_FINISH);
        size_t produced = raw.size() - zs.avail_out;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || produced != expected)
            return false;

        // Filled in place of out, because a bad filter type or palette index may still turn up
        // half-way.
        TBitmap result;
        if (!result.SetSize(int(h.width), int(h.height)))
            return false;
        const uint8_t *src = raw.data();
        for (int p = 0; p < passCount; ++p) {
            if (!pw[p] || !ph[p])
                continue;
            size_t rowBytes = (size_t(pw[p]) * bitsPerPixel + 7) / 8;
            std::vector<uint8_t> rows(rowBytes * ph[p]);
            // Each pass is filtered as a picture of its own: its first row is predicted from
            // zeros, not from the pass before.
            if (!Unfilter(src, rows.data(), rowBytes, ph[p], bpp))
                return false;
            src += (1 + rowBytes) * ph[p];
            for (uint32_t y = 0; y < ph[p]; ++y) {
                const uint8_t *row = rows.data() + rowBytes * y;
                for (uint32_t x = 0; x < pw[p]; ++x) {
                    uint8_t r, g, b, a = 255;
                    switch (h.colorType) {
                    case 0:
                        r = g = b = uint8_t(Sample(row, x, 0, h, true));
                        if (haveTrns && Sample16(row, x, 0, h) == trnsKey[0])
                            a = 0;
                        break;
                    case 3: {
                        int i = Sample(row, x, 0, h, false);
                        // An 8-bit index can exceed a short palette, whose remaining entries are
                        // unset.
                        if (i >= pal.count)
                            return false;
                        r = pal.rgba[i][0], g = pal.rgba[i][1], b = pal.rgba[i][2], a = pal.rgba[i][3];
                        break;
                    }
                    case 2:
                        r = uint8_t(Sample(row, x, 0, h, true));
                        g = uint8_t(Sample(row, x, 1, h, true));
                        b = uint8_t(Sample(row, x, 2, h, true));
                        if (haveTrns && Sample16(row, x, 0, h) == trnsKey[0] &&
                            Sample16(row, x, 1, h) == trnsKey[1] && Sample16(row, x, 2, h) == trnsKey[2])
                            a = 0;
                        break;
                    case 4:
                        r = g = b = uint8_t(Sample(row, x, 0, h, true));
                        a = uint8_t(Sample(row, x, 1, h, true));
                        break;
                    // CheckHeader lets only types 0, 2, 3, 4 and 6 through, so this is 6, RGBA.
                    default:
                        r = uint8_t(Sample(row, x, 0, h, true));
                        g = uint8_t(Sample(row, x, 1, h, true));
                        b = uint8_t(Sample(row, x, 2, h, true));
                        a = uint8_t(Sample(row, x, 3, h, true));
                        break;
                    }
                    // Back to full picture coordinates: in the second Adam7 pass, x = 1, y = 2
                    // lands at (12, 16).
                    result.SetPixelRGBA(int(passes[p].x0 + x * passes[p].dx),
                                        int(passes[p].y0 + y * passes[p].dy), r, g, b, a);
                }
            }
        }
        out = result;
        return true;
    } catch (...) {
        return false;  // out of memory
    }
}
