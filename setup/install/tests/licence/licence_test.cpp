// The agreement texts: resource ids by language code, the shipped texts as the memo shows
// them, and the byte-order mark and line ends of any text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/language.h"
#include "setup/install/licence.h"

namespace {

// The function under test takes a length in bytes, and a UTF-16 unit has two, so "ab" is passed as
// 4.
std::wstring ForMemo(const std::u16string &units)
{
    return AgreementTextForMemo(units.data(), static_cast<uint32_t>(units.size() * 2));
}

TEST(Licence, ResourceIdsByCode)
{
    // Only the first three characters count, and their case matters: "CHSX" gives the id of CHS,
    // while "chs" falls back to 21100. Unknown, short, empty and null codes end there too.
    const struct {
        const char *code;
        int id;
    } cases[] = {{"ENG", 21100}, {"CHT", 21101}, {"CHS", 21102},  {"JPN", 21103},  {"DEU", 21106},
                 {"UKR", 21128}, {"SVE", 21130}, {"ENGx", 21100}, {"CHSX", 21102}, {"chs", 21100},
                 {"XYZ", 21100}, {"EN", 21100},  {"", 21100},     {nullptr, 21100}};
    for (const auto &c : cases)
        EXPECT_EQ(AgreementResourceId(c.code), c.id) << (c.code ? c.code : "null");
}

TEST(Licence, MarkDroppedAndLineEndsMadeCrLf)
{
    // CR LF is one line end, but a lone CR or LF is one as well. So "\n\r\n" becomes two line ends
    // and not three, and "\r\r" also becomes two.
    const struct {
        std::u16string in;
        std::wstring out;
    } cases[] = {
        {u"\uFEFFab", L"ab"},
        {u"a\r\nb", L"a\r\nb"},
        {u"a\nb\n", L"a\r\nb\r\n"},
        {u"a\rb\r", L"a\r\nb\r\n"},
        {u"a\n\r\nb\r\r", L"a\r\n\r\nb\r\n\r\n"},
        {u"\uFEFF\r\n\uFEFF", L"\r\n\uFEFF"},  // only a leading mark is one
        {u"", L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ForMemo(c.in), c.out);
    // An odd last byte is no unit.
    const char odd[] = {'a', 0, 'b'};
    // Three bytes hold one whole unit and half of another; the half must be neither read as a
    // character nor completed from beyond the buffer.
    EXPECT_EQ(AgreementTextForMemo(odd, 3), L"a");
}

TEST(Licence, ShippedTextsPerLanguageAndEnglishForTheRest)
{
    // The tables must be loaded before SelectLanguage can pick one from them.
    ASSERT_TRUE(LoadLanguages());
    const struct {
        const char *code;
        const wchar_t *start;
    } cases[] = {{"ENG", L"SOFTWARE LICENCE AGREEMENT\r\n"},
                 {"CHT", L"\u8edf\u9ad4\u6388\u6b0a\u5408\u7d04\r\n"},
                 {"CHS", L"\u8f6f\u4ef6\u8bb8\u53ef\u534f\u8bae\r\n"},
                 {"JPN", L"SOFTWARE LICENCE AGREEMENT\r\n"},
                 {"DEU", L"SOFTWARE LICENCE AGREEMENT\r\n"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(SelectLanguage(c.code)) << c.code;
        // The text belongs to the caller and is released with free, so it is copied into a string
        // first and can be checked afterwards.
        wchar_t *text = LoadAgreementText();
        ASSERT_NE(text, nullptr) << c.code;
        const std::wstring shown(text);
        free(text);
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << c.code;
        // Visits each LF and requires a CR right before it. The test for at > 0 comes first
        // because an LF at the beginning has no character before it.
        for (size_t at = shown.find(L'\n'); at != std::wstring::npos; at = shown.find(L'\n', at + 1))
            ASSERT_TRUE(at > 0 && shown[at - 1] == L'\r') << c.code << " at " << at;
        EXPECT_EQ(shown.find(L'\uFEFF'), std::wstring::npos);
    }
    FreeLanguages();
}

}  // namespace
