/*
 * Pins down the exact results of the text and number helpers, mostly at their edges: unit limits,
 * null against empty text, bytes above 0x7F and full-width characters. Formatters are checked for
 * both the text and the returned length. The tests share no state and can run in any order.
 */
#include "foundation/textutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TextUtil, SizeAndVersionFormats)
{
    // 1048575 bytes are 1023.999 K, still below the limit of 1024, and only the two-digit rounding
    // turns them into "1024.00 K". T is the last unit, so 2^50 bytes stay at "1024.00 T".
    struct Case {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {1023, "1023"},
        {1024, "1.00 K"},
        {1536, "1.50 K"},
        {1048575, "1024.00 K"},
        {1048576, "1.00 M"},
        {1ull << 30, "1.00 G"},
        {1ull << 40, "1.00 T"},
        {1ull << 50, "1024.00 T"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        int n = FormatSizeA(buffer, c.bytes);
        EXPECT_STREQ(buffer, c.text) << c.bytes;
        EXPECT_EQ(n, int(std::string(c.text).size()));
    }
    char buffer[32];
    // 10400 splits into 1, 400 / 100 = 4 and 0, which gives seven characters.
    EXPECT_EQ(FormatVersionA(buffer, 10400), 7);
    EXPECT_STREQ(buffer, "1.04.00");
    FormatVersionA(buffer, 0);
    EXPECT_STREQ(buffer, "0.00.00");
}

TEST(TextUtil, ThousandsFormat)
{
    // 1000005 checks that inner groups keep their leading zeros. The largest value needs 20 digits
    // and 6 commas, 26 units in all.
    struct Case {
        uint64_t value;
        const wchar_t *text;
    } cases[] = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1,000"},
        {1000005, L"1,000,005"},
        {1234567, L"1,234,567"},
        {18446744073709551615ull, L"18,446,744,073,709,551,615"},
    };
    for (const auto &c : cases) {
        wchar_t buffer[64];
        int n = FormatThousandsW(buffer, c.value);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, WStrLen(c.text));
    }
}

TEST(TextUtil, EightBitCompareAndCopy)
{
    EXPECT_TRUE(StrEqualNoCase("abc", "ABC"));
    EXPECT_TRUE(StrEqualNoCase(nullptr, nullptr));
    // Null and empty count as different here, although StrDup turns both into null.
    EXPECT_FALSE(StrEqualNoCase(nullptr, ""));
    EXPECT_EQ(StrCompareNoCase("", nullptr), -1);
    EXPECT_LT(StrCompareNoCase("abc", "abd"), 0);
    EXPECT_GT(StrCompareNoCase("b", "A"), 0);
    // Bytes above 0x7F are compared as signed values and never case-mapped.
    EXPECT_LT(StrCompareNoCase("\xE4", "a"), 0);
    // These are a capital and small letter pair in Latin-1; as signed bytes they are -60 and -28.
    EXPECT_NE(StrCompareNoCase("\xC4", "\xE4"), 0);
    EXPECT_EQ(AsciiUpper(0xE4), 0xE4);
    EXPECT_EQ(AsciiLower(0xC4), 0xC4);

    EXPECT_EQ(StrDup(nullptr), nullptr);
    EXPECT_EQ(StrDup(""), nullptr);
    char *copy = StrDup("QMH2");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "QMH2");
    std::free(copy);

    EXPECT_EQ(DecimalDigitValue('0'), 0);
    EXPECT_EQ(DecimalDigitValue('9'), 9);
    // The slash sits just before '0', and 0xB9 is the code of '9' with the high bit set.
    EXPECT_EQ(DecimalDigitValue('/'), -1);
    EXPECT_EQ(DecimalDigitValue(0xB9), -1);
}

TEST(TextUtil, ParseDecimalAndEscapes)
{
    EXPECT_EQ(ParseDecimalW(L"12ab"), 12u);
    EXPECT_EQ(ParseDecimalW(L""), 0u);
    EXPECT_EQ(ParseDecimalW(L"x1"), 0u);
    EXPECT_EQ(ParseDecimalW(nullptr), 0u);
    EXPECT_EQ(ParseDecimalW(L"21000\t"), 21000u);
    // Only the low byte is looked at: U+0131 has low byte '1'.
    EXPECT_EQ(ParseDecimalW(L"\u01317"), 17u);

    // Pairs are consumed from the left, so in "%%%" the first two cancel out and the third stands
    // alone.
    struct Case {
        const wchar_t *text;
        bool escapes;
    } cases[] = {
        {L"100%% done", false},  {L"a\\\\b", false}, {L"plain", false}, {L"", false},   {L"%s copied", true},
        {L"line\\nbreak", true}, {L"end\\", true},   {L"end%", true},   {L"%%%", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasEscapesW(c.text), c.escapes) << testing::PrintToString(std::wstring(c.text));

    wchar_t out[64];
    // Seven units shrink to five, since each two-unit escape becomes one control character.
    EXPECT_EQ(ExpandEscapesW(L"a\\nb\\rc", out), 5);
    EXPECT_STREQ(out, L"a\nb\rc");
    // Other sequences pass through as they are, and doubled signs stay doubled.
    ExpandEscapesW(L"\\t\\\\%%", out);
    EXPECT_STREQ(out, L"\\t\\\\%%");
    ExpandEscapesW(L"end\\", out);
    EXPECT_STREQ(out, L"end\\");
}

TEST(TextUtil, CaseAndWidthFolding)
{
    EXPECT_EQ(FoldCaseW(L'a'), L'A');
    EXPECT_EQ(FoldCaseW(0x03B1), 0x0391);
    EXPECT_EQ(FoldCaseW(0xFF41), 0xFF21);
    // Accented Latin letters lie outside the folded ranges.
    EXPECT_EQ(FoldCaseW(0x00E4), 0x00E4);
    EXPECT_EQ(FoldWidthW(0xFF10), L'0');
    EXPECT_EQ(FoldWidthW(0xFF3A), L'Z');
    // Width folding keeps the case, so a small letter stays small.
    EXPECT_EQ(FoldWidthW(0xFF5A), L'z');
    EXPECT_EQ(FoldWidthW(L'A'), L'A');

    EXPECT_EQ(WStrMismatch(nullptr, nullptr), -1);
    EXPECT_EQ(WStrMismatch(nullptr, L""), 0);
    EXPECT_EQ(WStrMismatch(L"abc", L"ABD"), 2);
    EXPECT_TRUE(WStrEqualNoCase(L"\uFF41", L"\uFF21"));
    // Equality folds case but not width, so a full-width A differs from the ASCII one. The
    // ordering below folds both.
    EXPECT_FALSE(WStrEqualNoCase(L"\uFF21", L"A"));
    EXPECT_FALSE(WStrEqualNoCase(nullptr, L""));

    EXPECT_EQ(WStrCompareNoCaseWidth(L"abc", L"ABC"), 0);
    EXPECT_LT(WStrCompareNoCaseWidth(L"ab", L"abc"), 0);
    // Both sides fold to Z, so the tie decides: 0x5A - 0xFF3A is negative.
    EXPECT_LT(WStrCompareNoCaseWidth(L"z", L"\uFF3A"), 0);  // full-width after ASCII
    EXPECT_GT(WStrCompareNoCaseWidth(L"\uFF3A", L"z"), 0);
    EXPECT_LT(WStrCompareNoCaseWidth(L"a", L"b"), 0);
    // Differences beyond the tie position still decide first.
    EXPECT_LT(WStrCompareNoCaseWidth(L"\uFF21a", L"Ab"), 0);
}

TEST(TextUtil, Numbers)
{
    EXPECT_EQ(DivRoundUp64(0, 7), 0u);
    EXPECT_EQ(DivRoundUp64(4096, 4096), 1u);
    EXPECT_EQ(DivRoundUp64(4097, 4096), 2u);
    // (2^64 - 2) / 2 + 1 gives 2^63. Adding d - 1 to n first would overflow.
    EXPECT_EQ(DivRoundUp64(~0ull, 2), 1ull << 63);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(ByteSwap64(ByteSwap64(0xDEADBEEFCAFEF00Dull)), 0xDEADBEEFCAFEF00Dull);
}

}  // namespace
