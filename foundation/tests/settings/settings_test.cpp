// The data folders, the ini helpers and the stored language, in a private folder tree.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../language/langtest.h"
#include "foundation/bindings.h"
#include "foundation/security.h"
#include "foundation/settings.h"

namespace {

// Frees the text with std::free after copying it. The "<null>" marker keeps a null result apart
// from an empty value, which the ini tests tell apart.
std::string Take(char *text)
{
    std::string copy = text ? text : "<null>";
    std::free(text);
    return copy;
}

// True for folders as well as files.
bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Binary mode keeps the line ends as they are on disk. A missing file reads as an empty string.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // ini functions open it.
    std::ofstream(path, std::ios::binary) << text;
}

FILETIME WriteTime(const std::string &path)
{
    // Zeroed first, so a failed query gives a zero time rather than random bytes.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

bool SameTime(FILETIME a, FILETIME b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Sets the file's times to a fixed day in the past, so any write shows.
void AgeFile(const std::string &path)
{
    HANDLE file =
        CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME old{0xD53E8000, 0x01D00000};
    SetFileTime(file, &old, &old, &old);
    CloseHandle(file);
}

bool EndsWith(const std::string &text, const std::string &end)
{
    // The size check comes first, because the subtraction would wrap if the text were shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Filled by RecordGrant in call order and emptied in SetUp, so each test counts from zero.
std::vector<std::string> granted;

// Records the objects granted to (by their final path) instead of changing them.
BOOL WINAPI RecordGrant(HANDLE object, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR)
{
    // Stays "?" if the path can't be found out, so the grant is still counted.
    char path[MAX_PATH * 2] = "?";
    using PathOfHandle = DWORD(WINAPI *)(HANDLE, LPSTR, DWORD, DWORD);
    // Looked up at run time because Windows versions before Vista lack this function, and a direct
    // import would keep the program from starting there.
    auto final = reinterpret_cast<PathOfHandle>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (final)
        final(object, path, sizeof path, 0);
    granted.push_back(path);
    // Reports success, so the calling code carries on as if the grant had been made.
    return TRUE;
}

// Gives each test its own data root below the temp folder and redirects security changes to
// RecordGrant. Data root and security calls are global to the program, so TearDown must restore
// both before the next test.
class Settings : public langtest::LanguageState {
protected:
    void SetUp() override
    {
        LanguageState::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = std::string(temp) + "settings_test_" + std::to_string(GetCurrentProcessId());
        // Clears what an earlier run with the same process id may have left; otherwise creating
        // the folder would fail.
        RemoveTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        SetDataRootForTests(root.c_str());
        product = root + "\\ZELK\\ZelkMorvantis2";
        ini = product + "\\ZelkMorvantis2_Q2.ini";
        granted.clear();
        // Replaces this one entry only; the other security calls keep working on real objects.
        SecurityCalls.SetKernelObjectSecurity = RecordGrant;
    }
    void TearDown() override
    {
        SecurityCalls = NativeSecurityObjectCalls();
        UseSystemDataRoot();
        RemoveTree(root);
        LanguageState::TearDown();
    }
    // Works depth first, because RemoveDirectoryA removes only empty folders. A folder that
    // doesn't exist is no error: the search finds nothing and the removal simply fails.
    static void RemoveTree(const std::string &folder)
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                // Following these two would recurse into the same folder without end or climb out
                // of the test tree.
                if (name == "." || name == "..")
                    continue;
                std::string path = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path);
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &found));
            // The search holds the folder open, so it must end before the folder can be removed.
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
    // Provides an English and a German table and loads them with interface language 1031 (German),
    // which makes DEU current while ENG can still be selected.
    void LoadGerman()
    {
        langtest::Resources()[21000] = langtest::TableBytes(L"20001\tEnglish\r\n");
        langtest::Resources()[21006] = langtest::TableBytes(L"20001\tDeutsch\r\n");
        Load(1031);
    }

    std::string root, product, ini;
};

TEST_F(Settings, PathsUnderTheDataRoot)
{
    EXPECT_EQ(Take(DataFolderPath()), root + "\\ZELK");
    EXPECT_EQ(Take(DataSubFolderPath("ZelkMorvantis2")), product);
    EXPECT_EQ(Take(SettingsFileName()), ini);
    // A null name gives a null path, not the parent folder.
    EXPECT_EQ(Take(DataSubFolderPath(nullptr)), "<null>");
    EXPECT_FALSE(Exists(root + "\\ZELK"));  // building paths creates nothing
}

TEST_F(Settings, SystemDataRootIsTheAllUsersFolder)
{
    // Undoes the private root from SetUp. Only a path is asked for here, so nothing is written to
    // the real folder.
    UseSystemDataRoot();
    LoadShell32ForNt();  // as every program does at start-up
    std::string data = Take(DataFolderPath());
    ASSERT_NE(data, "<null>");
    // The last five characters are the backslash and the four letters of the folder name.
    EXPECT_EQ(data.substr(data.size() - 5), "\\ZELK");
    EXPECT_EQ(data[1], ':');
}

TEST_F(Settings, WithoutADataRootNothingIsCreatedOrWritten)
{
    SetDataRootForTests(nullptr);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // A path wrongly built from a null root would be relative. Working inside the private folder
    // makes such a stray folder show up in the count below.
    SetCurrentDirectoryA(root.c_str());
    EXPECT_EQ(Take(DataFolderPath()), "<null>");
    EXPECT_EQ(Take(SettingsFileName()), "<null>");
    PrepareDataFolders();
    LoadGerman();
    WriteLanguageSetting();
    EXPECT_EQ(Take(ReadLanguageSetting()), "");
    // Goes back before TearDown, since Windows won't remove a process's current folder.
    SetCurrentDirectoryA(before);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((root + "\\*").c_str(), &found);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        // Each comparison adds 0 or 1, so the two dot entries are not counted.
        do
            entries += std::string(found.cFileName) != "." && std::string(found.cFileName) != "..";
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    EXPECT_EQ(entries, 0);  // no "(null)\ZELK" below the current folder
    EXPECT_TRUE(granted.empty());
}

TEST_F(Settings, PrepareCreatesTheFoldersAndGrantsBoth)
{
    PrepareDataFolders();
    EXPECT_TRUE(Exists(product));
    ASSERT_EQ(granted.size(), 2u);
    // The parent folder is granted before the product folder inside it.
    EXPECT_TRUE(EndsWith(granted[0], "\\ZELK")) << granted[0];
    EXPECT_TRUE(EndsWith(granted[1], "\\ZELK\\ZelkMorvantis2")) << granted[1];
    PrepareDataFolders();  // existing folders: granted again, nothing else
    EXPECT_EQ(granted.size(), 4u);
    EXPECT_FALSE(Exists(ini));
}

TEST_F(Settings, ReadGivesTheDefaultForMissingFileSectionOrKey)
{
    std::string file = root + "\\read.ini";
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "Lang", "DEF")), "DEF");
    EXPECT_FALSE(Exists(file));  // reading never creates the file
    // An existing key without a value gives "", not the default. Section and key names match in
    // any case, while an empty or null key gives the default.
    WriteAll(file, "[Display]\r\nLang=JPN\r\nEmpty=\r\n[Other]\r\nLang=CHS\r\n");
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"Display", "Lang", "JPN"},    {"Other", "Lang", "CHS"},   {"display", "lang", "JPN"},
        {"Display", "Missing", "DEF"}, {"Missing", "Lang", "DEF"}, {"Display", "", "DEF"},
        {"Display", nullptr, "DEF"},   {"Display", "Empty", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Take(IniReadString(file.c_str(), c.section, c.key, "DEF")), c.expected)
            << c.section << "/" << (c.key ? c.key : "null");
    // A null default comes back as an empty string, not as null.
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "Missing", nullptr)), "");
}

TEST_F(Settings, WriteOnlyWhenTheValueChanges)
{
    std::string file = root + "\\write.ini";
    ASSERT_TRUE(IniWriteString(file.c_str(), "Display", "Lang", "ENG"));
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "Lang", "")), "ENG");
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_TRUE(EndsWith(granted[0], "\\write.ini")) << granted[0];

    AgeFile(file);
    // With the time set far back, even a write within the clock's resolution would be noticed.
    FILETIME aged = WriteTime(file);
    std::string content = ReadAll(file);
    // The same value again counts as success, although the file is not touched.
    ASSERT_TRUE(IniWriteString(file.c_str(), "Display", "Lang", "ENG"));
    EXPECT_TRUE(SameTime(WriteTime(file), aged));
    EXPECT_EQ(ReadAll(file), content);
    EXPECT_EQ(granted.size(), 1u);  // no grant without a write

    ASSERT_TRUE(IniWriteString(file.c_str(), "Display", "Lang", "eng"));  // case counts
    // Unlike section and key names, values are compared by case, so "eng" replaces "ENG" and the
    // file is granted a second time.
    EXPECT_FALSE(SameTime(WriteTime(file), aged));
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "Lang", "")), "eng");
    EXPECT_EQ(granted.size(), 2u);

    // Other sections and keys stay as they are.
    WriteAll(file, "[Keep]\r\nA=1\r\n[Display]\r\nLang=CHT\r\nB=2\r\n");
    ASSERT_TRUE(IniWriteString(file.c_str(), "Display", "Lang", "JPN"));
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Keep", "A", "")), "1");
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "B", "")), "2");
    EXPECT_EQ(Take(IniReadString(file.c_str(), "Display", "Lang", "")), "JPN");
}

TEST_F(Settings, WriteFailsWhereTheFileCannotBeMade)
{
    // Writing does not create missing parent folders.
    std::string file = root + "\\no such folder\\write.ini";
    EXPECT_FALSE(IniWriteString(file.c_str(), "Display", "Lang", "ENG"));
    EXPECT_FALSE(IniWriteString(nullptr, "Display", "Lang", "ENG"));
    EXPECT_TRUE(granted.empty());
}

TEST_F(Settings, LanguageSettingRoundTrip)
{
    EXPECT_EQ(Take(ReadLanguageSetting()), "");  // no file yet
    WriteLanguageSetting();                      // no tables: nothing
    // With the folder in place a write could succeed, so the file still missing shows that without
    // a loaded language nothing is stored.
    PrepareDataFolders();
    WriteLanguageSetting();
    EXPECT_FALSE(Exists(ini));

    LoadGerman();
    WriteLanguageSetting();
    ASSERT_TRUE(Exists(ini));
    EXPECT_EQ(Take(ReadLanguageSetting()), "DEU");
    // Reads the same value straight from the file, which pins down the section and key names.
    EXPECT_EQ(Take(IniReadString(ini.c_str(), "Display", "Lang", "")), "DEU");
    ASSERT_TRUE(SelectLanguage("ENG"));
    WriteLanguageSetting();
    // The setting follows the selected language, not the interface language.
    EXPECT_EQ(Take(ReadLanguageSetting()), "ENG");
}

}  // namespace
