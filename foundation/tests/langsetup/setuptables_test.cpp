// The setup programs' language tables as built into a program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/langcodes.h"
#include "foundation/language.h"

namespace {

class SetupTables : public ::testing::Test {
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

TEST_F(SetupTables, FiveTablesSameIdsAndTexts)
{
    std::vector<std::string> codes;
    const clMsgObject *english = FallbackLanguage;
    ASSERT_NE(english, nullptr);
    for (clZelkObject *m = LanguageList->First(); m; m = m->next) {
        auto *table = static_cast<clMsgObject *>(m);
        codes.push_back(table->code);
        EXPECT_EQ(table->EntryCount(), english->EntryCount()) << table->code;
        for (uint32_t i = 0; i < english->EntryCount(); ++i) {
            int32_t id = english->Entries()[i].id;
            EXPECT_LE(id, 20041);
            EXPECT_NE(table->GetText(id), nullptr) << table->code << " " << id;
        }
        // The replace question takes three arguments; the licence title keeps its blank.
        std::wstring replace = table->GetText(20039);
        size_t count = 0;
        for (size_t at = replace.find(L"%s"); at != std::wstring::npos; at = replace.find(L"%s", at + 2))
            ++count;
        EXPECT_EQ(count, 3u) << table->code;
        std::wstring title = table->GetText(20034);
        EXPECT_EQ(title.back(), L' ') << table->code;
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"ENG", "CHT", "CHS", "JPN", "DEU"}));
    struct Case {
        int32_t id;
        const wchar_t *text;
    } cases[] = {
        {20001, L"English"},
        {20012, L"%s does not support %s."},
        {20021, L"< Back"},
        {20034, L"Licensing Agreement of %s "},
        {20041, L"Do you want to uninstall %s ?"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(LangText(c.id), c.text) << c.id;
}

}  // namespace
