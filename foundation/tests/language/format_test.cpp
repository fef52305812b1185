// Filling language texts with string arguments.
#include <string>

#include <gtest/gtest.h>

#include "foundation/language.h"

namespace {

TEST(FormatLangText, FillsOnlyStringPlaceholders)
{
    struct Case {
        const wchar_t *format, *arg1, *arg2, *expected;
    } cases[] = {
        {L"Quit %s", L"Morvantis", nullptr, L"Quit Morvantis"},
        {L"%s does not support %s !", L"Morvantis", L"This Windows version",
         L"Morvantis does not support This Windows version !"},
        {L"%ls and %s", L"x", L"y", L"x and y"},
        {L"100%% of %s", L"A", nullptr, L"100% of A"},
        {L"%%s stays", L"A", nullptr, L"%s stays"},
        {L"%d %n %x %i %S %", L"A", L"B", L"%d %n %x %i %S %"},
        {L"%s, %s and %s", L"A", L"B", L"A, B and "},
        {L"[%s][%s]", nullptr, L"B", L"[][B]"},
        {L"no placeholder", L"A", L"B", L"no placeholder"},
        {L"", L"A", L"B", L""},
    };
    for (const auto &c : cases) {
        const wchar_t *result = FormatLangText2(c.format, c.arg1, c.arg2);
        ASSERT_NE(result, nullptr) << c.format;
        EXPECT_STREQ(result, c.expected) << c.format;
    }
    // The one-argument form leaves a second placeholder empty.
    EXPECT_STREQ(FormatLangText(L"%s-%s", L"A"), L"A-");
    EXPECT_EQ(FormatLangText(nullptr, L"A"), nullptr);
    EXPECT_EQ(FormatLangText2(nullptr, L"A", L"B"), nullptr);
}

TEST(FormatLangText, CutsAt1024UnitsAndTerminates)
{
    std::wstring a(700, L'a'), b(700, L'b');
    const wchar_t *result = FormatLangText2(L"%s%s", a.c_str(), b.c_str());
    ASSERT_NE(result, nullptr);
    std::wstring expected = (a + b).substr(0, 1024);
    EXPECT_EQ(std::wstring(result), expected);

    // Literal text is cut the same way.
    std::wstring format(2000, L'x');
    EXPECT_EQ(std::wstring(FormatLangText(format.c_str(), nullptr)).size(), 1024u);
}

TEST(FormatLangText, NeverSplitsASurrogatePair)
{
    std::wstring arg(1023, L'a');
    arg += L"\xD83D\xDE00";  // one character in two units at 1023 and 1024
    const wchar_t *result = FormatLangText(L"%s", arg.c_str());
    EXPECT_EQ(std::wstring(result), std::wstring(1023, L'a'));

    std::wstring fits(1022, L'a');
    fits += L"\xD83D\xDE00";
    EXPECT_EQ(std::wstring(FormatLangText(L"%s", fits.c_str())), fits);
}

TEST(FormatLangText, AnEarlierResultCanBeAnArgument)
{
    const wchar_t *first = FormatLangText(L"<%s>", L"inner");
    ASSERT_NE(first, nullptr);
    const wchar_t *second = FormatLangText2(L"[%s|%s]", first, first);
    EXPECT_STREQ(second, L"[<inner>|<inner>]");
}

}  // namespace
