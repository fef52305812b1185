// The main program's language tables as built into a program.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/langcodes.h"
#include "foundation/language.h"

namespace {

std::vector<clMsgObject *> Tables()
{
    std::vector<clMsgObject *> tables;
    for (clZelkObject *m = LanguageList ? LanguageList->First() : nullptr; m; m = m->next)
        tables.push_back(static_cast<clMsgObject *>(m));
    return tables;
}

class MainTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUiLanguageQuery([]() -> LANGID { return 1033; });
        ASSERT_TRUE(LoadLanguages());
    }
    void TearDown() override
    {
        FreeLanguages();
        SetUiLanguageQuery(nullptr);
    }
};

TEST_F(MainTables, FiveTablesWithTheEnglishIds)
{
    std::vector<std::string> codes;
    for (clMsgObject *t : Tables())
        codes.push_back(t->code);
    ASSERT_EQ(codes, (std::vector<std::string>{"ENG", "CHT", "CHS", "JPN", "DEU"}));
    ASSERT_STREQ(FallbackLanguage->code, "ENG");
    EXPECT_EQ(CurrentLanguage, FallbackLanguage);
    const clMsgObject *english = FallbackLanguage;
    ASSERT_GT(english->EntryCount(), 60u);
    for (clMsgObject *t : Tables()) {
        EXPECT_EQ(t->EntryCount(), english->EntryCount()) << t->code;
        for (uint32_t i = 0; i < english->EntryCount(); ++i) {
            int32_t id = english->Entries()[i].id;
            EXPECT_GE(id, 20001) << t->code;
            EXPECT_LE(id, 20145) << t->code;
            EXPECT_NE(t->GetText(id), nullptr) << t->code << " " << id;
        }
    }
}

TEST_F(MainTables, EnglishTextsAsShown)
{
    struct Case {
        int32_t id;
        const wchar_t *text;
    } cases[] = {
        {20001, L"English"},
        {20004, L"OK"},
        {20033, L"%s does not support %s !"},
        {20041, L"Quit %s"},
        {20061, L"Do you want to cancel ?"},
        {20062, L"Shutdowm after copy complete"},
        {20066, L"File(s) Copyed :"},
        {20105, L"Enter Morvantis Mode"},
        {20130, L"Copy File(s) Failed"},
        {20133, L"Size"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(LangText(c.id), c.text) << c.id;
    EXPECT_STREQ(FormatLangText2(LangText(20033), L"Morvantis", L"This Windows version"),
                 L"Morvantis does not support This Windows version !");
}

TEST_F(MainTables, TranslationsAreShownInTheirLanguage)
{
    struct Case {
        const char *code;
        const wchar_t *name;
        const wchar_t *quit;
    } cases[] = {
        {"CHT", L"\x7E41\x9AD4\x4E2D\x6587", L"\x7D50\x675F Morvantis"},
        {"CHS", L"\x7B80\x4F53\x4E2D\x6587", L"\x9000\x51FA Morvantis"},
        {"JPN", L"\x65E5\x672C\x8A9E", L"Morvantis \x3092\x7D42\x4E86"},
        {"DEU", L"Deutsch", L"Morvantis beenden"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SelectLanguage(c.code));
        EXPECT_STREQ(LangText(20001), c.name) << c.code;
        EXPECT_STREQ(FormatLangText(LangText(20041), L"Morvantis"), c.quit) << c.code;
    }
}

class FakeList : public LanguageListView {
public:
    void Clear() override
    {
        texts.clear();
        tables.clear();
    }
    int Add(const wchar_t *text, clMsgObject *table) override
    {
        texts.push_back(text);
        tables.push_back(table);
        return int(texts.size()) - 1;
    }
    int Count() const override { return int(texts.size()); }
    void Select(int index) override { selected = index; }
    int Selected() const override { return selected; }
    clMsgObject *TableAt(int index) const override { return tables.at(index); }
    void SetFontCharset(int value) override { charset = value; }
    std::vector<std::wstring> texts;
    std::vector<clMsgObject *> tables;
    int selected = -1, charset = -1;
};

TEST_F(MainTables, LanguageListOfTheShippedTables)
{
    ASSERT_TRUE(SelectLanguage("JPN"));
    FakeList list;
    ASSERT_TRUE(FillLanguageListBox(&list, 20001));
    ASSERT_EQ(list.texts.size(), 5u);
    EXPECT_EQ(list.texts[0], L"English");
    EXPECT_EQ(list.texts[4], L"Deutsch");
    EXPECT_EQ(list.charset, 136);
    EXPECT_EQ(list.selected, 3);
}

// Run by the locale entries of the test command with the expected code in the environment.
TEST(InterfaceLanguage, FollowsTheUserLocale)
{
    const char *expected = std::getenv("MORVANTIS_EXPECT_UI_CODE");
    if (!expected)
        GTEST_SKIP() << "run under a locale by the test command";
    SetUiLanguageQuery(nullptr);
    EXPECT_STREQ(UiLanguageCode(), expected);
    ASSERT_TRUE(LoadLanguages());
    EXPECT_STREQ(CurrentLanguageCode(), expected);
    EXPECT_EQ(LanguageCharset(), LanguageCodeToCharset(expected));
    FreeLanguages();
}

}  // namespace
