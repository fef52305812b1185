// The installer's command line and the texts of its questions.
#include <gtest/gtest.h>

#include <string>

#include "foundation/language.h"
#include "setup/install/installapp.h"
#include "setup/install/pages/progresspage.h"

namespace {

TEST(InstallerTexts, SilentOnlyForTheWholeCommandLine)
{
    // The line must equal "/silent" as a whole, in any mix of capitals. A blank before or after
    // it, or a further argument, already makes the run not silent.
    const struct {
        const char *line;
        bool silent;
    } cases[] = {{"/silent", true},   {"/SILENT", true},  {"/Silent", true},   {"/silent /x", false},
                 {"", false},         {nullptr, false},   {"silent", false},   {" /silent", false},
                 {"/silent ", false}, {"-silent", false}, {"/silently", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsSilentCommandLine(c.line), c.silent) << (c.line ? c.line : "null");
}

// A table source with one table: code ENG with the replace question as given.
const wchar_t *questionTable = nullptr;

const void *OneTable(int id, uint32_t *bytes)
{
    // Static, because the caller reads through the returned pointer after this function has ended.
    // The next call for the table replaces the text.
    static std::wstring text;
    if (id != 21000)
        return nullptr;
    // A table line is the id, a tab and the text, ended by CR LF, with the byte-order mark in
    // front of the first one.
    text = std::wstring(L"\uFEFF20039\t") + questionTable + L"\r\n";
    *bytes = static_cast<uint32_t>(text.size() * 2);
    return text.c_str();
}

TEST(InstallerTexts, ReplaceQuestion)
{
    SetLanguageResourceSource(&OneTable);
    // A %s beyond the three arguments becomes empty, which leaves two blanks before "100%". %d is
    // copied as it stands and uses up no argument, so the following %s still gets the name. 20512
    // is shown as 2.05.12.
    const struct {
        const wchar_t *format;
        DWORD installed;
        const wchar_t *text;
    } cases[] = {
        {L"%s Version %s is already installed. Do you want to replace Version %s ?", 10401,
         L"Morvantis Version 1.04.01 is already installed. Do you want to replace Version 1.04.00 ?"},
        {L"%s %s %s %s 100%%", 20512, L"Morvantis 2.05.12 1.04.00  100%"},
        {L"%d %s", 10401, L"%d Morvantis"},
    };
    for (const auto &c : cases) {
        // Must be set before LoadLanguages, which has OneTable build the table from it.
        questionTable = c.format;
        ASSERT_TRUE(LoadLanguages());
        EXPECT_EQ(ReplaceQuestionText(c.installed), c.text);
        FreeLanguages();
    }
    // Without tables there is no question (the answer counts as Yes).
    EXPECT_EQ(ReplaceQuestionText(10401), L"");
    EXPECT_TRUE(ConfirmReplace(10401));
    // Takes the source out again, so that later tests do not read from OneTable.
    SetLanguageResourceSource(nullptr);
}

}  // namespace
