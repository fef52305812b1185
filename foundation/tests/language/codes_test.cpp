// Language codes, LANGIDs and charsets; the interface language; the language list fill.
#include <cstring>
#include <string>
#include <vector>

#include "langtest.h"

namespace {

using langtest::LanguageState;
using langtest::Resources;
using langtest::TableBytes;

TEST(LanguageCodes, CodeToLangIdAndBack)
{
    struct Case {
        const char *code;
        LANGID id;
        const char *back;
    } cases[] = {
        {"ENU", 1033, "ENG"},
        {"ENG", 2057, "ENG"},
        {"CHT", 1028, "CHT"},
        {"CHS", 2052, "CHS"},
        {"JPN", 1041, "JPN"},
        {"KOR", 1042, "KOR"},
        {"DEU", 1031, "DEU"},
        {"ESN", 3082, "ESN"},
        {"PTG", 2070, "PTG"},
        {"SRB", 3098, "SRB"},
        {"HEB", 1037, "HEB"},
        {"VIT", 1066, "VIT"},
        {"SVE", 1053, "SVE"},
        {"ARA", 1025, "ARA"},
        // Unknown, small letters and null fall to British English.
        {"eng", 2057, "ENG"},
        {"XYZ", 2057, "ENG"},
        {nullptr, 2057, "ENG"},
        // Only the first three bytes count.
        {"DEUTSCH", 1031, "DEU"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code ? c.code : "null");
        EXPECT_EQ(LanguageCodeToLangId(c.code), c.id);
        EXPECT_STREQ(LangIdToLanguageCode(LanguageCodeToLangId(c.code)), c.back);
    }
}

TEST(LanguageCodes, VariantsShareACode)
{
    struct Case {
        LANGID id;
        const char *code;
    } cases[] = {
        {1034, "ESN"}, {3082, "ESN"}, {20490, "ESN"}, {16385, "ARA"},  {3076, "CHT"},
        {5124, "CHS"}, {5127, "DEU"}, {6156, "FRA"},  {4122, "HRV"},   {1046, "PTG"},
        {7194, "SRB"}, {2077, "SVE"}, {2067, "NLD"},  {2064, "ITA"},   {1033, "ENG"},
        {3081, "ENG"}, {0, "ENG"},    {1044, "ENG"},  {0xFFFF, "ENG"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(LangIdToLanguageCode(c.id), c.code) << c.id;
}

TEST(LanguageCodes, Charsets)
{
    struct Case {
        const char *code;
        int charset;
    } cases[] = {
        {"JPN", 128}, {"DEU", 1},   {"RUS", 204}, {"UKR", 238}, {"BGR", 238}, {"SRB", 238},
        {"CHT", 136}, {"CHS", 134}, {"KOR", 129}, {"ELL", 161}, {"HEB", 177}, {"ARA", 178},
        {"THA", 222}, {"TRK", 162}, {"LTH", 186}, {"VIT", 163}, {"ENG", 1},   {"ENU", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageCodeToCharset(c.code), c.charset) << c.code;
    // Only the primary LANGID of a language has its charset.
    EXPECT_EQ(LangIdToCharset(2049), 1);
    EXPECT_EQ(LangIdToCharset(3076), 1);
    for (int charset = 0; charset < 256; ++charset)
        EXPECT_EQ(IsRightToLeftCharset(charset), charset == 177 || charset == 178) << charset;
}

TEST(LanguageCodes, InterfaceLanguageIsCachedUntilTheQueryChanges)
{
    static int calls = 0;
    calls = 0;
    SetUiLanguageQuery([]() -> LANGID {
        ++calls;
        return 3082;
    });
    EXPECT_STREQ(UiLanguageCode(), "ESN");
    const char *code = UiLanguageCode();
    EXPECT_EQ(UiLanguageId(), 3082);
    EXPECT_EQ(UiLanguageCharset(), 1);
    EXPECT_EQ(calls, 1);
    SetUiLanguageQuery([]() -> LANGID { return 1041; });
    EXPECT_EQ(code, UiLanguageCode());  // the same storage, now with the new code
    EXPECT_STREQ(code, "JPN");
    EXPECT_EQ(UiLanguageCharset(), 128);
    SetUiLanguageQuery(nullptr);
    EXPECT_EQ(UiLanguageId(), GetUserDefaultUILanguage());
}

// A list box stand-in.
class FakeList : public LanguageListView {
public:
    void Clear() override
    {
        lines.clear();
        selected = -1;
    }
    int Add(const wchar_t *text, clMsgObject *table) override
    {
        lines.push_back({text, table});
        return int(lines.size()) - 1;
    }
    int Count() const override { return int(lines.size()); }
    void Select(int index) override { selected = index; }
    int Selected() const override { return selected; }
    clMsgObject *TableAt(int index) const override
    {
        return index >= 0 && index < Count() ? lines[index].table : nullptr;
    }
    void SetFontCharset(int value) override { charset = value; }

    std::vector<std::wstring> Texts() const
    {
        std::vector<std::wstring> texts;
        for (const auto &line : lines)
            texts.push_back(line.text);
        return texts;
    }

    struct Line {
        std::wstring text;
        clMsgObject *table;
    };
    std::vector<Line> lines;
    int selected = -1;
    int charset = -1;
};

int WINAPI NoNativeName(LCID, LCTYPE, LPWSTR data, int)
{
    data[0] = 0;
    return 0;
}

int WINAPI FakeNativeName(LCID locale, LCTYPE type, LPWSTR data, int size)
{
    if (type != LOCALE_SNATIVELANGNAME || size < 16)
        return 0;
    if (LANGIDFROMLCID(locale) != 1042)
        return 0;
    std::wcscpy(data, L"Native KOR");
    return int(std::wcslen(data)) + 1;
}

class LanguageListFill : public LanguageState {};

TEST_F(LanguageListFill, ShippedTablesListTheirOwnNames)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21001] = TableBytes(L"20001\tCHT name\r\n");
    Resources()[21002] = TableBytes(L"20001\tCHS name\r\n");
    Resources()[21003] = TableBytes(L"20001\tJPN name\r\n");
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    Load(1041);
    FakeList list;
    list.lines.push_back({L"stale", nullptr});
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));
    EXPECT_EQ(list.Texts(),
              (std::vector<std::wstring>{L"English", L"CHT name", L"CHS name", L"JPN name", L"Deutsch"}));
    EXPECT_EQ(list.charset, 136);  // the first non-default charset met
    ASSERT_EQ(list.selected, 3);
    EXPECT_EQ(list.TableAt(3), CurrentLanguage);

    // Choosing a line makes its table current; selecting the current one finds it again.
    list.Select(4);
    ASSERT_TRUE(ApplyLanguageSelection(&list));
    EXPECT_STREQ(CurrentLanguageCode(), "DEU");
    list.Select(0);
    ASSERT_TRUE(SelectCurrentLanguage(&list));
    EXPECT_EQ(list.selected, 4);
}

TEST_F(LanguageListFill, NativeNamesAndTheKoreanCharset)
{
    SetLocaleInfoQuery(FakeNativeName);
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21003] = TableBytes(L"20002\tno own name\r\n");  // no name at all: left out
    Resources()[21004] = TableBytes(L"20002\tno own name\r\n");  // the system's name
    Resources()[21013] = TableBytes(L"20001\tRussian\r\n");
    Load(1049);
    FakeList list;
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));
    EXPECT_EQ(list.Texts(), (std::vector<std::wstring>{L"English", L"Native KOR", L"Russian"}));
    EXPECT_EQ(list.charset, 129);  // Korean wins over the Japanese charset met before it
    EXPECT_EQ(list.selected, 2);
}

TEST_F(LanguageListFill, WithoutTheCurrentLanguageTheFirstLineIsSelected)
{
    SetLocaleInfoQuery(NoNativeName);
    Resources()[21000] = TableBytes(L"20002\tno own name\r\n");
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    Resources()[21013] = TableBytes(L"20001\tRussian\r\n");
    Load(1033);  // English is current but has no line
    FakeList list;
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));
    EXPECT_EQ(list.Texts(), (std::vector<std::wstring>{L"Deutsch", L"Russian"}));
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(list.charset, 204);
    EXPECT_FALSE(SelectCurrentLanguage(&list));
}

TEST_F(LanguageListFill, RefusesWithoutListTablesOrSelection)
{
    FakeList list;
    EXPECT_FALSE(FillLanguageListBox(&list, 20001));  // before LoadLanguages
    EXPECT_FALSE(ApplyLanguageSelection(&list));
    Load(1033);
    EXPECT_FALSE(FillLanguageListBox(nullptr, 20001));
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));  // no tables: an empty list
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.charset, 1);
    EXPECT_FALSE(ApplyLanguageSelection(&list));

    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Load(1033);
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));
    list.Select(-1);
    EXPECT_FALSE(ApplyLanguageSelection(&list));
    EXPECT_FALSE(ApplyLanguageSelection(nullptr));
    EXPECT_FALSE(SelectCurrentLanguage(nullptr));
}

TEST_F(LanguageListFill, SystemNativeNames)
{
    // Wine and Windows both know these; the Japanese name is not ASCII.
    const wchar_t *german = LanguageNativeName("DEU");
    ASSERT_NE(german, nullptr);
    EXPECT_STREQ(german, L"Deutsch");
    const wchar_t *japanese = LanguageNativeName("JPN");
    ASSERT_NE(japanese, nullptr);
    EXPECT_STREQ(japanese, L"\x65E5\x672C\x8A9E");
    EXPECT_EQ(LanguageNativeName("DEU"), japanese);  // one static buffer
}

}  // namespace
