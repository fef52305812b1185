/*
 * Formats sizes, versions and grouped numbers, and compares, parses and folds text. Formatters and
 * ExpandEscapesW write to buffers whose size they are not told, so the caller must provide room
 * for the longest result. The wide comparisons walk both texts unit by unit through FoldCaseW, and
 * the ordering one adds FoldWidthW on top.
 */
#include "foundation/textutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// The longest result comes from 4294967295, "429496.72.95", so 13 bytes with the terminator are
// enough.
int FormatVersionA(char *buffer, uint32_t v)
{
    return std::sprintf(buffer, "%i.%02i.%02i", int(v / 10000), int((v % 10000) / 100), int(v % 100));
}

int FormatSizeA(char *buffer, uint64_t bytes)
{
    if (bytes == 0)
        return std::sprintf(buffer, "0");
    if (bytes < 1024)
        return std::sprintf(buffer, "%llu", (unsigned long long)bytes);
    static const char units[] = {'K', 'M', 'G'};
    // value is already in K when the loop starts, and each division moves it to the next unit.
    // 1536 bytes give 1.5 and stop at once with "1.50 K".
    float value = float(bytes) / 1024.0f;
    for (char unit : units) {
        if (value < 1024.0f)
            return std::sprintf(buffer, "%.2f %c", double(value), unit);
        value = value / 1024.0f;
    }
    // Whatever passes G ends here, however large; 2^64 bytes would be "16777216.00 T".
    return std::sprintf(buffer, "%.2f T", double(value));
}

int StrCompareNoCase(const char *a, const char *b)
{
    if (!a && !b)
        return 0;
    // The result is -1 whichever side is null, so swapping the arguments does not flip the sign.
    if (!a || !b)
        return -1;
    for (size_t i = 0;; ++i) {
        unsigned char ca = AsciiUpper((unsigned char)a[i]);
        unsigned char cb = AsciiUpper((unsigned char)b[i]);
        // Through int8_t, 0xE4 becomes -28 and sorts before 'A' at 65.
        if (ca != cb)
            return int(int8_t(ca)) - int(int8_t(cb));
        // Both characters are equal at this point, so one check finds the end of both texts.
        if (ca == 0)
            return 0;
    }
}

bool StrEqualNoCase(const char *a, const char *b) { return StrCompareNoCase(a, b) == 0; }

char *StrDup(const char *text)
{
    if (!text || !*text)
        return nullptr;
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

int DecimalDigitValue(unsigned char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

int WStrLen(const wchar_t *text)
{
    if (!text)
        return 0;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

uint64_t ParseDecimalW(const wchar_t *text)
{
    uint64_t value = 0;
    if (!text)
        return 0;
    for (; *text; ++text) {
        int digit = DecimalDigitValue((unsigned char)(*text & 0xFF));
        if (digit < 0)
            break;
        value = value * 10 + uint64_t(digit);
    }
    return value;
}

int FormatThousandsW(wchar_t *buffer, uint64_t value)
{
    if (value < 1000)
        return std::swprintf(buffer, 32, L"%i", int(value));
    // The leading groups are written first and their length tells where the next goes: 1234567
    // writes "1", then ",234", then ",567", and returns 1 + 4 + 4 = 9.
    int length = FormatThousandsW(buffer, value / 1000);
    // The 32 only bounds this one call and says nothing about the caller's buffer; the longest
    // number needs 26 units and a terminator.
    std::swprintf(buffer + length, 32, L",%03u", unsigned(value % 1000));
    return length + 4;
}

bool HasEscapesW(const wchar_t *text)
{
    if (!text)
        return false;
    for (size_t i = 0; text[i]; ++i) {
        wchar_t c = text[i];
        if (c == L'\\' || c == L'%') {
            // Skipping the second sign of a pair keeps it from being paired again with a third.
            if (text[i + 1] == c)
                ++i;
            else
                return true;
        }
    }
    return false;
}

int ExpandEscapesW(const wchar_t *source, wchar_t *destination)
{
    int out = 0;
    // A null source gives an empty text. Each pass reads at least one unit for the one it writes,
    // so the output is never longer than the source.
    for (size_t i = 0; source && source[i]; ++i) {
        if (source[i] == L'\\' && source[i + 1] == L'n') {
            destination[out++] = 10;
            ++i;
        } else if (source[i] == L'\\' && source[i + 1] == L'r') {
            destination[out++] = 13;
            ++i;
        } else {
            destination[out++] = source[i];
        }
    }
    destination[out] = 0;
    return out;
}

wchar_t FoldCaseW(wchar_t unit)
{
    // In all three ranges the capital lies 0x20 below the small letter.
    if ((unit >= 0x0061 && unit <= 0x007A) || (unit >= 0x03B1 && unit <= 0x03C9) ||
        (unit >= 0xFF41 && unit <= 0xFF5A))
        return wchar_t(unit - 0x20);
    return unit;
}

wchar_t FoldWidthW(wchar_t unit)
{
    if ((unit >= 0xFF10 && unit <= 0xFF19) || (unit >= 0xFF21 && unit <= 0xFF3A) ||
        (unit >= 0xFF41 && unit <= 0xFF5A))
        return wchar_t(uint16_t(unit + 0x120));
    return unit;
}

int WStrMismatch(const wchar_t *a, const wchar_t *b)
{
    if (!a && !b)
        return -1;
    // A single null looks the same to the caller as a difference in the first unit.
    if (!a || !b)
        return 0;
    for (int i = 0;; ++i) {
        wchar_t fa = FoldCaseW(a[i]);
        wchar_t fb = FoldCaseW(b[i]);
        if (fa != fb)
            return i;
        if (fa == 0)
            return -1;
    }
}

bool WStrEqualNoCase(const wchar_t *a, const wchar_t *b) { return WStrMismatch(a, b) == -1; }

// Both texts must be non-null, since they are read without a check.
int WStrCompareNoCaseWidth(const wchar_t *a, const wchar_t *b)
{
    int tie = 0;
    for (size_t i = 0;; ++i) {
        uint16_t fa = uint16_t(FoldCaseW(a[i]));
        uint16_t fb = uint16_t(FoldCaseW(b[i]));
        uint16_t wa = uint16_t(FoldWidthW(wchar_t(fa)));
        uint16_t wb = uint16_t(FoldWidthW(wchar_t(fb)));
        if (wa != wb)
            return int(wa) - int(wb);
        // Nothing but the terminator folds to 0, so with wa equal to wb both texts end here.
        if (fa == 0)
            return tie;
        // Only the first difference in width is kept, and it counts only if the texts prove equal
        // to the end.
        if (tie == 0)
            tie = int(fa) - int(fb);
    }
}

uint32_t ByteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

uint64_t ByteSwap64(uint64_t v)
{
    // Swaps the bytes within each half and exchanges the halves.
    return (uint64_t(ByteSwap32(uint32_t(v))) << 32) | ByteSwap32(uint32_t(v >> 32));
}
