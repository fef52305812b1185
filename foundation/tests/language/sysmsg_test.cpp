// The system's message texts of Windows error numbers.
#include <cstdlib>
#include <cwctype>
#include <string>

#include "langtest.h"

namespace {

// Copies the text and frees the original with std::free. Null becomes the marker "<null>", so a
// missing text stays distinct from an empty one.
std::wstring Take(wchar_t *text)
{
    std::wstring copy = text ? text : L"<null>";
    std::free(text);
    return copy;
}

class SystemMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins the interface language to 1033 (US English), so results don't depend on the
        // machine's own setting.
        SetUiLanguageQuery([]() -> LANGID { return 1033; });
    }
    void TearDown() override { SetUiLanguageQuery(nullptr); }
};

TEST_F(SystemMessages, EnglishTextOfAKnownError)
{
    std::wstring english = Take(FormatSystemMessage(nullptr, 1033, ERROR_FILE_NOT_FOUND));
    ASSERT_NE(english, L"<null>");
    std::wstring lower = english;
    for (auto &unit : lower)
        unit = wchar_t(std::towlower(unit));
    // Checks for one word, ignoring case, because the system's exact wording may vary.
    EXPECT_NE(lower.find(L"file"), std::wstring::npos) << std::string(english.begin(), english.end());
    // An error number without a text gives null, not an empty string.
    EXPECT_EQ(Take(FormatSystemMessage(nullptr, 1033, 0x2FFFFFFF)), L"<null>");
}

TEST_F(SystemMessages, LanguageWithoutTextsFallsBackToEnglish)
{
    std::wstring english = Take(FormatSystemMessage(nullptr, 1033, ERROR_ACCESS_DENIED));
    ASSERT_NE(english, L"<null>");
    // The system has no Vietnamese message texts.
    ASSERT_EQ(Take(FormatSystemMessage(nullptr, 1066, ERROR_ACCESS_DENIED)), L"<null>");
    // -5 is a marker no charset uses: if it's still there after the call, nothing was written.
    int charset = -5;
    EXPECT_EQ(Take(GetSystemMessageText(1066, ERROR_ACCESS_DENIED, &charset)), english);
    EXPECT_EQ(charset, 1);
    charset = -5;
    EXPECT_EQ(Take(GetSystemMessageText(1033, ERROR_ACCESS_DENIED, &charset)), english);
    EXPECT_EQ(charset, 1);
    EXPECT_EQ(Take(GetSystemMessageText(1066, ERROR_ACCESS_DENIED, nullptr)), english);
}

TEST_F(SystemMessages, NeutralLanguageReportsTheInterfaceCharset)
{
    // 1049 is Russian, and 204 below is RUSSIAN_CHARSET. Language 0 takes the charset from this
    // interface language.
    SetUiLanguageQuery([]() -> LANGID { return 1049; });
    int charset = -5;
    std::wstring text = Take(GetSystemMessageText(0, ERROR_FILE_NOT_FOUND, &charset));
    EXPECT_NE(text, L"<null>");
    EXPECT_EQ(charset, 204);
}

TEST_F(SystemMessages, UnknownErrorLeavesTheCharset)
{
    int charset = -5;
    EXPECT_EQ(Take(GetSystemMessageText(1041, 0x2FFFFFFF, &charset)), L"<null>");
    EXPECT_EQ(charset, -5);
}

}  // namespace
