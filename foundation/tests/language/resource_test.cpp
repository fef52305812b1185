// Tables taken from the test program's own resources (fixture.rc).
#include "langtest.h"

namespace {

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeLanguages();
        SetLanguageResourceSource(nullptr);
        SetUiLanguageQuery(langtest::FixedUiLanguage);
    }
    void TearDown() override
    {
        FreeLanguages();
        SetUiLanguageQuery(nullptr);
    }
};

TEST_F(ProgramResources, LoadsTheValidTablesOnly)
{
    langtest::uiLanguage = 1041;  // no Japanese table is valid
    SetUiLanguageQuery(langtest::FixedUiLanguage);
    ASSERT_TRUE(LoadLanguages());
    std::vector<std::string> codes;
    for (clZelkObject *m = LanguageList->First(); m; m = m->next)
        codes.push_back(static_cast<clMsgObject *>(m)->code);
    // 21002 (big-endian mark), 21003 (no mark) and 21004 (mark only) are skipped.
    EXPECT_EQ(codes, (std::vector<std::string>{"CHT", "DEU"}));
    // Without English the first table is the fallback, and current here.
    ASSERT_NE(FallbackLanguage, nullptr);
    EXPECT_STREQ(FallbackLanguage->code, "CHT");
    EXPECT_EQ(CurrentLanguage, FallbackLanguage);
    EXPECT_FALSE(SelectLanguage("eng"));
    EXPECT_FALSE(SelectLanguage("ENG"));

    ASSERT_TRUE(SelectLanguage("DEU"));
    EXPECT_STREQ(LangText(20001), L"Fixture DEU");
    EXPECT_STREQ(LangText(20003), L"DEU last line");  // the resource's last line has no line end
    EXPECT_STREQ(LangText(20002), L"Only in CHT");    // from the fallback
}

TEST_F(ProgramResources, MissingOrBadIdsGiveNoTable)
{
    ASSERT_TRUE(LoadLanguages());
    for (int id : {0, 21000, 21002, 21003, 21004, 21030})
        EXPECT_EQ(LoadLanguageTable(id, "XXX"), nullptr) << id;
    clMsgObject *again = LoadLanguageTable(21001, "ZZZ");
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->code, "ZZZ");
    EXPECT_EQ(LanguageList->Last(), again);
}

}  // namespace
