// PNG decoding (all colour types and bit depths, Adam7 interlace) with zlib.
#pragma once
#include <cstddef>
#include <cstdint>

class TBitmap;

// Largest picture accepted, in pixels per side and in total.
constexpr uint32_t kPngMaxSide = 16384;
constexpr uint64_t kPngMaxPixels = 16u * 1024 * 1024;

// Decodes PNG data into out. Returns false on any invalid, truncated or unsupported input
// (bad signature, chunk length or CRC, header values, palette index, zlib stream, too large),
// leaving out unchanged. Never throws.
bool DecodePng(const uint8_t *data, size_t size, TBitmap &out) noexcept;
