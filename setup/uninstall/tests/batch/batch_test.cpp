// The removal batch file: its bytes over hostile folder names (escaped or refused), the file
// made new over whatever had its name, and the batch run by the command interpreter over a
// folder named with the characters that cmd treats specially.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "setup/uninstall/removalbatch.h"
#include "tests/support/programrun.h"
#include "tests/support/setup/scenario.h"
#include "tests/support/tempfolder.h"

namespace {

const std::string kBatch = "C:\\ProgramData\\ZelkMorvantis2 Delete Files.bat";

std::string ReadFileBytes(const std::string &path)
{
    std::string data;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            data.append(buffer, n);
        fclose(f);
    }
    return data;
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(RemovalBatch, BytesOverFolderNames)
{
    // é is 0xE9 in the ANSI code page and 0x82 in the OEM code pages 437 and 850.
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_TRUE(GetOEMCP() == 437u || GetOEMCP() == 850u);
    struct Case {
        const char *folder;
        const char *expected;  // null: refused
    } cases[] = {
        {"C:\\Program Files\\ZelkMorvantis2",
         "\"C:\\Program Files\\ZelkMorvantis2\\Uninstall.exe\" /Close\r\n"
         "del \"C:\\Program Files\\ZelkMorvantis2\\Uninstall.exe\"\r\n"
         "rd \"C:\\Program Files\\ZelkMorvantis2\"\r\n"
         "del \"C:\\ProgramData\\ZelkMorvantis2 Delete Files.bat\"\r\n"},
        {"D:\\A&B %PATH% ^!x (1)", "\"D:\\A&B %%PATH%% ^!x (1)\\Uninstall.exe\" /Close\r\n"
                                   "del \"D:\\A&B %%PATH%% ^!x (1)\\Uninstall.exe\"\r\n"
                                   "rd \"D:\\A&B %%PATH%% ^!x (1)\"\r\n"
                                   "del \"C:\\ProgramData\\ZelkMorvantis2 Delete Files.bat\"\r\n"},
        {"E:\\Caf\xE9", "\"E:\\Caf\x82\\Uninstall.exe\" /Close\r\n"
                        "del \"E:\\Caf\x82\\Uninstall.exe\"\r\n"
                        "rd \"E:\\Caf\x82\"\r\n"
                        "del \"C:\\ProgramData\\ZelkMorvantis2 Delete Files.bat\"\r\n"},
        {"C:\\", "\"C:\\Uninstall.exe\" /Close\r\ndel \"C:\\Uninstall.exe\"\r\nrd \"C:\\\"\r\n"
                 "del \"C:\\ProgramData\\ZelkMorvantis2 Delete Files.bat\"\r\n"},
        {"C:\\a\" & del /q C:\\*.* & \"", nullptr},   // a quote ends the quoting
        {"C:\\a\r\ndel /q C:\\Windows\\*", nullptr},  // a line break starts a new command
        {"C:\\tab\there", nullptr},                   // control character
        {"C:\\Euro \x80", nullptr},                   // no OEM byte: would become '?', a wildcard
        {"C:\\wild*", nullptr},
        {"C:\\wild?", nullptr},
        {"C:\\a|b", nullptr},
        {"C:\\a<b>", nullptr},
        {"C:\\a/b", nullptr},
        {"C:\\a:stream", nullptr},
        {"Program Files\\ZelkMorvantis2", nullptr},    // relative to the current folder
        {"\\Program Files\\ZelkMorvantis2", nullptr},  // relative to the current drive
        {"\\\\server\\share\\ZelkMorvantis2", nullptr},
        {"C:", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string bytes = "untouched";
        const bool built = BuildRemovalBatch(c.folder, kBatch, &bytes);
        EXPECT_EQ(built, c.expected != nullptr) << c.folder;
        EXPECT_EQ(bytes, c.expected ? c.expected : "") << c.folder;
    }
    std::string bytes;
    EXPECT_FALSE(BuildRemovalBatch("C:\\Program Files\\ZelkMorvantis2", "C:\\Data\"x\\a.bat", &bytes));
    EXPECT_FALSE(BuildRemovalBatch("C:\\Program Files\\ZelkMorvantis2", "", &bytes));
}

TEST(RemovalBatch, MadeNewOverAnOldFile)
{
    const std::string folder = ProcessTempFolder("batchnew");
    const std::string batch = folder + "\\ZelkMorvantis2 Delete Files.bat";
    // Somebody else's file under the name, read-only and with commands of its own.
    FILE *f = fopen(batch.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("echo planted\r\nformat C:\r\n", f);
    fclose(f);
    SetFileAttributesA(batch.c_str(), FILE_ATTRIBUTE_READONLY);
    scenario::GrantRecorder grants;
    ASSERT_EQ(WriteRemovalBatch("C:\\Program Files\\ZelkMorvantis2", batch), 0u);
    // Nobody else may change what runs with administrator rights.
    EXPECT_TRUE(grants.paths().empty());
    std::string expected;
    ASSERT_TRUE(BuildRemovalBatch("C:\\Program Files\\ZelkMorvantis2", batch, &expected));
    EXPECT_EQ(ReadFileBytes(batch), expected);
    EXPECT_EQ(GetFileAttributesA(batch.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

    // A name that cannot be deleted (a folder holding a file) stops the write.
    DeleteFileA(batch.c_str());
    ASSERT_TRUE(CreateDirectoryA(batch.c_str(), nullptr));
    const std::string inside = batch + "\\keep.txt";
    fclose(fopen(inside.c_str(), "wb"));
    EXPECT_NE(WriteRemovalBatch("C:\\Program Files\\ZelkMorvantis2", batch), 0u);
    EXPECT_TRUE(Exists(inside));
    EXPECT_EQ(WriteRemovalBatch("C:\\Program Files\\Zelk\"x", folder + "\\other.bat"),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Exists(folder + "\\other.bat"));
    DeleteFileA(inside.c_str());
    RemoveDirectoryA(batch.c_str());
    RemoveDirectoryA(folder.c_str());
}

// The batch as the command interpreter runs it: the uninstaller in its wait mode (no other
// uninstaller runs, so it ends at once), then the deletions, in a folder whose name holds
// & % ^ ! ( ) and a letter outside ASCII.
TEST(RemovalBatch, RunByTheCommandInterpreter)
{
    const std::wstring uninstaller = testsupport::FindInBuildTree(L"setup\\uninstall\\Uninstall-test.exe");
    ASSERT_FALSE(uninstaller.empty());
    const std::string base = ProcessTempFolder("batchrun");
    const std::string install = base + "\\A&B 100% ^!x (1) Caf\xE9";
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
    std::wstring wideInstall(install.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, install.c_str(), -1, wideInstall.data(),
                        static_cast<int>(wideInstall.size()));
    wideInstall.resize(wcslen(wideInstall.c_str()));
    ASSERT_TRUE(CopyFileW(uninstaller.c_str(), (wideInstall + L"\\Uninstall.exe").c_str(), FALSE));
    // A sibling that a wildcard or a cut path would hit.
    const std::string sibling = base + "\\A&B 100% ^!x (1) Cafe";
    ASSERT_TRUE(CreateDirectoryA(sibling.c_str(), nullptr));
    fclose(fopen((sibling + "\\Uninstall.exe").c_str(), "wb"));

    const std::string batch = base + "\\Zelk Delete Files.bat";
    ASSERT_EQ(WriteRemovalBatch(install, batch), 0u);
    ASSERT_EQ(StartRemovalBatch(batch), 0u);
    for (int i = 0; i < 300 && Exists(batch); ++i)
        Sleep(100);
    EXPECT_FALSE(Exists(batch));
    EXPECT_FALSE(Exists(install + "\\Uninstall.exe"));
    EXPECT_FALSE(Exists(install));
    EXPECT_TRUE(Exists(sibling + "\\Uninstall.exe"));
    DeleteFileA((sibling + "\\Uninstall.exe").c_str());
    RemoveDirectoryA(sibling.c_str());
    RemoveDirectoryA(base.c_str());
}

}  // namespace
