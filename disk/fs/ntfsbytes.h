// Little-endian field access in NTFS buffers, at any alignment.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t NtfsGet16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t NtfsGet32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t NtfsGet64(const uint8_t *p)
{
    return uint64_t(NtfsGet32(p)) | (uint64_t(NtfsGet32(p + 4)) << 32);
}

inline void NtfsPut16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void NtfsPut32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline void NtfsPut64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// True when n is a power of two (0 is not).
inline bool NtfsIsPowerOfTwo(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }
