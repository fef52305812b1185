// Loading the tables, the fallback and current language, and language texts.
#include <cstring>

#include "langtest.h"

namespace {

using langtest::LanguageState;
using langtest::Resources;
using langtest::TableBytes;

std::vector<std::string> LoadedCodes()
{
    std::vector<std::string> codes;
    if (!LanguageList)
        return codes;
    for (clZelkObject *m = LanguageList->First(); m; m = m->next)
        codes.push_back(static_cast<clMsgObject *>(m)->code);
    return codes;
}

class Languages : public LanguageState {};

TEST_F(Languages, NothingBeforeLoading)
{
    EXPECT_EQ(LanguageList, nullptr);
    EXPECT_EQ(LangText(20001), nullptr);
    EXPECT_EQ(CurrentLanguageCode(), nullptr);
    EXPECT_FALSE(SelectLanguage("ENG"));
    EXPECT_EQ(LanguageCharset(), DEFAULT_CHARSET);
    EXPECT_STREQ(LanguageFontName(), "Arial");
    EXPECT_EQ(LoadLanguageTable(21000, "ENG"), nullptr);
    EXPECT_EQ(CurrentLanguageId(), 1033);  // the interface language
}

TEST_F(Languages, LoadsInTableOrderAndSkipsBadResources)
{
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    Resources()[21013] = TableBytes(L"20001\tRussian\r\n");
    Resources()[21008] = TableBytes(L"20001\tItaliano\r\n");
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21002] = {0xFE, 0xFF, '2', 0};  // big-endian mark
    Resources()[21003] = TableBytes(L"20001\tNo mark\r\n", false);
    Resources()[21004] = TableBytes(L"");    // the mark alone
    Resources()[21005] = {0xFF, 0xFE, 'x'};  // mark and an odd byte
    Load(1041);                              // no Japanese table: the fallback is current
    EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"ENG", "ITA", "FRA", "DEU", "RUS"}));
    ASSERT_NE(FallbackLanguage, nullptr);
    EXPECT_STREQ(FallbackLanguage->code, "ENG");
    EXPECT_EQ(CurrentLanguage, FallbackLanguage);
    EXPECT_EQ(FallbackLanguage->owner, LanguageList);
}

TEST_F(Languages, InterfaceLanguageBecomesCurrent)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21003] = TableBytes(L"20001\tJapanese\r\n");
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    struct Case {
        LANGID ui;
        const char *code;
    } cases[] = {
        {1041, "JPN"},
        {3079, "DEU"},
        {1033, "ENG"},
        {1049, "ENG"},
    };
    for (const auto &c : cases) {
        Load(c.ui);
        EXPECT_STREQ(CurrentLanguageCode(), c.code) << c.ui;
    }
}

TEST_F(Languages, WithoutEnglishTheFirstTableIsTheFallback)
{
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n20002\tNur Deutsch\r\n");
    Resources()[21001] = TableBytes(L"20001\tCHT\r\n");
    Load(1033);
    ASSERT_NE(FallbackLanguage, nullptr);
    EXPECT_STREQ(FallbackLanguage->code, "CHT");
    EXPECT_EQ(CurrentLanguage, FallbackLanguage);
    ASSERT_TRUE(SelectLanguage("DEU"));
    EXPECT_STREQ(LangText(20002), L"Nur Deutsch");
}

TEST_F(Languages, NoTablesStillLoads)
{
    Load(1033);
    ASSERT_NE(LanguageList, nullptr);
    EXPECT_EQ(LanguageList->First(), nullptr);
    EXPECT_EQ(FallbackLanguage, nullptr);
    EXPECT_EQ(CurrentLanguage, nullptr);
    EXPECT_EQ(LangText(20001), nullptr);
    EXPECT_EQ(CurrentLanguageCode(), nullptr);
    EXPECT_EQ(LanguageCharset(), DEFAULT_CHARSET);
}

TEST_F(Languages, LangTextFallsBackToEnglish)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n20002\tOnly English\r\n20003\tEmpty here\r\n");
    Resources()[21003] = TableBytes(L"20001\tJapanese\r\n20003\t\r\n20009\tOnly Japanese\r\n");
    Load(1041);
    EXPECT_STREQ(LangText(20001), L"Japanese");
    EXPECT_STREQ(LangText(20002), L"Only English");
    EXPECT_STREQ(LangText(20003), L"Empty here");  // an empty text counts as missing
    EXPECT_STREQ(LangText(20009), L"Only Japanese");
    EXPECT_EQ(LangText(20010), nullptr);
}

TEST_F(Languages, SelectLanguageComparesCodesExactly)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    Load(1031);
    EXPECT_STREQ(CurrentLanguageCode(), "DEU");
    EXPECT_FALSE(SelectLanguage("eng"));
    EXPECT_FALSE(SelectLanguage(nullptr));
    EXPECT_FALSE(SelectLanguage("JPN"));
    EXPECT_STREQ(CurrentLanguageCode(), "DEU");  // unchanged by a failed selection
    EXPECT_TRUE(SelectLanguage("ENG"));
    EXPECT_STREQ(LangText(20001), L"English");
    SetCurrentLanguage(nullptr);
    EXPECT_STREQ(CurrentLanguageCode(), "ENG");
}

TEST_F(Languages, LoadingTwiceReplacesTheTables)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21006] = TableBytes(L"20001\tDeutsch\r\n");
    Load(1031);
    Resources().erase(21006);
    Resources()[21000] = TableBytes(L"20001\tEnglish again\r\n");
    Load(1031);
    EXPECT_EQ(LoadedCodes(), std::vector<std::string>{"ENG"});
    // The current language is a table of the new list, not the deleted German one.
    EXPECT_EQ(CurrentLanguage, FallbackLanguage);
    EXPECT_STREQ(LangText(20001), L"English again");
}

TEST_F(Languages, CharsetFontAndLangIdFollowTheCurrentCode)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Resources()[21001] = TableBytes(L"20001\tCHT\r\n");
    Resources()[21003] = TableBytes(L"20001\tJPN\r\n");
    Resources()[21013] = TableBytes(L"20001\tRUS\r\n");
    Load(1033);
    struct Case {
        const char *code;
        int charset;
        const char *font;
        LANGID id;
    } cases[] = {
        {"ENG", 1, "Arial", 2057},
        {"CHT", 136, "Arial", 1028},
        {"JPN", 128, "MS UI Gothic", 1041},
        {"RUS", 204, "Arial", 1049},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SelectLanguage(c.code));
        EXPECT_EQ(LanguageCharset(), c.charset) << c.code;
        EXPECT_STREQ(LanguageFontName(), c.font) << c.code;
        EXPECT_EQ(CurrentLanguageId(), c.id) << c.code;
    }
    EXPECT_STREQ(FontNameForLanguage(nullptr), "Arial");
}

TEST_F(Languages, FreeLanguagesForgetsEverything)
{
    Resources()[21000] = TableBytes(L"20001\tEnglish\r\n");
    Load(1033);
    FreeLanguages();
    EXPECT_EQ(LanguageList, nullptr);
    EXPECT_EQ(CurrentLanguage, nullptr);
    EXPECT_EQ(FallbackLanguage, nullptr);
    EXPECT_EQ(LangText(20001), nullptr);
}

}  // namespace
