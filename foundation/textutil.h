// Text and number utilities: pure functions on 8-bit texts, UTF-16 texts and 64-bit numbers.
#pragma once
#include <cstdint>

// 8-bit texts

// Writes "%i.%02i.%02i" of v (10400 -> "1.04.00"); returns the characters written.
int FormatVersionA(char *buffer, uint32_t v);
// Writes the size text (0, bytes below 1024, else "%.2f K/M/G/T" in single precision).
int FormatSizeA(char *buffer, uint64_t bytes);
// 0 when equal ignoring ASCII case, else the signed difference of the first unequal
// characters; both null 0, one null -1.
int StrCompareNoCase(const char *a, const char *b);
bool StrEqualNoCase(const char *a, const char *b);
// Heap copy (free with free()); null for a null or empty text or when out of memory.
char *StrDup(const char *text);
// 0..9 for ASCII digits, else -1.
int DecimalDigitValue(unsigned char c);
// ASCII case mapping of one byte; other bytes unchanged.
inline unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }
inline unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

// UTF-16 texts

int WStrLen(const wchar_t *text);
// Decimal digits at the start of text (low byte of each unit); wraps at 64 bits.
uint64_t ParseDecimalW(const wchar_t *text);
// Writes value with commas between groups of three digits; returns the units written.
int FormatThousandsW(wchar_t *buffer, uint64_t value);
// True when text holds a backslash or percent sign that is not doubled.
bool HasEscapesW(const wchar_t *text);
// Copies source with \n and \r replaced by LF and CR; destination holds length + 1.
// Returns the units written without the terminator.
int ExpandEscapesW(const wchar_t *source, wchar_t *destination);
// Small letters (ASCII, Greek, full-width) to capitals.
wchar_t FoldCaseW(wchar_t unit);
// Full-width digits and letters to ASCII.
wchar_t FoldWidthW(wchar_t unit);
// Index of the first unit that differs after FoldCaseW; -1 when equal.
// Both null -1, one null 0.
int WStrMismatch(const wchar_t *a, const wchar_t *b);
bool WStrEqualNoCase(const wchar_t *a, const wchar_t *b);
// Order ignoring case and width; ties broken by the first case-folded difference.
int WStrCompareNoCaseWidth(const wchar_t *a, const wchar_t *b);

// Numbers

// n / d rounded up; 0 for n == 0. d must not be 0.
inline uint64_t DivRoundUp64(uint64_t n, uint64_t d) { return n == 0 ? 0 : (n - 1) / d + 1; }
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint64_t value);
