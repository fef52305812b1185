// Setup registry helpers on scratch keys of the user's hive (one registry view).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "setup/common/setupregistry.h"

namespace {

// Gives each test an empty key of its own. The process number in the name keeps test programs that
// run at the same time apart. key stays open for the whole test, while the helpers that take a
// path reach the same key through path.
class ScratchKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = "Software\\MorvantisSetupTest" + std::to_string(GetCurrentProcessId());
        // RegCreateKeyExA opens an existing key without emptying it, so a leftover tree of the
        // same name has to go first. On a fresh account there is nothing to delete, and the result
        // is not looked at.
        RegDeleteKeyTree(HKEY_CURRENT_USER, path.c_str(), 0);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed; key is then still null and
        // RegCloseKey just returns an error.
        RegCloseKey(key);
        RegDeleteKeyTree(HKEY_CURRENT_USER, path.c_str(), 0);
    }
    // A key that cannot be opened counts as absent, whatever the reason.
    bool Exists(const std::string &sub) const
    {
        HKEY h;
        if (RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }
    // RegCreateKeyExA also creates the missing levels above, so "tree\\a\\a1\\a11" makes four keys
    // with one call; only the lowest gets the value "v". A failed assertion leaves this method,
    // not the test that called it.
    void Make(const std::string &sub) const
    {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExA(key, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
        RegSetValueExA(h, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
        RegCloseKey(h);
    }
    // The time belongs to the key as a whole, so one comparison covers writes to all its values.
    FILETIME LastWrite() const
    {
        FILETIME t = {};
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &t);
        return t;
    }
    // Asks for the type without the data. 0 stands for a missing value, which works because the
    // tests store nothing as REG_NONE.
    DWORD Type(const char *name) const
    {
        DWORD type = 0;
        RegQueryValueExA(key, name, nullptr, &type, nullptr, nullptr);
        return type;
    }
    std::string path;
    HKEY key = nullptr;
};

using KeyTree = ScratchKey;

TEST_F(KeyTree, DeletesThreeLevelsAndMissingIsNoError)
{
    // The branches differ in depth, since a key that has subkeys cannot be removed before them.
    // "other" lies beside the tree and shows that the deletion stays inside it.
    for (const char *sub : {"tree\\a\\a1\\a11", "tree\\a\\a2", "tree\\b\\b1", "tree\\c", "other"})
        Make(sub);
    EXPECT_EQ(RegDeleteKeyTree(key, "tree", 0), 0u);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(Exists("other"));
    EXPECT_EQ(RegDeleteKeyTree(key, "tree", 0), 0u);
    EXPECT_EQ(RegDeleteKeyTree(key, "never\\there", 0), 0u);
    // On a 32-bit system the 64-bit view is the only one.
    Make("tree\\a\\a1");
    EXPECT_EQ(RegDeleteKeyTree(key, "tree", KEY_WOW64_64KEY), 0u);
    EXPECT_FALSE(Exists("tree"));
}

// Both registry views show the same key here, so what is removed through one is missing from the
// other as well. The results of 0 show that this is no error.
TEST_F(KeyTree, BothViewsDeleteOnceOnOneView)
{
    Make("entry\\sub");
    RegSetValueExA(key, "run", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
    EXPECT_EQ(RegDeleteValueBothViews(HKEY_CURRENT_USER, path.c_str(), "run"), 0u);
    EXPECT_EQ(Type("run"), 0u);
    EXPECT_EQ(RegDeleteValueBothViews(HKEY_CURRENT_USER, path.c_str(), "run"), 0u);  // already gone
    EXPECT_EQ(RegDeleteKeyBothViews(HKEY_CURRENT_USER, path.c_str(), "entry"), 0u);
    EXPECT_FALSE(Exists("entry"));
    // A missing value gives 0, but a missing key above it is reported.
    const std::string missing = path + "\\missing";
    EXPECT_EQ(RegDeleteValueBothViews(HKEY_CURRENT_USER, missing.c_str(), "run"),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

using ChangedWrites = ScratchKey;

TEST_F(ChangedWrites, SameValueWritesNothingOtherTypeIsRewritten)
{
    EXPECT_EQ(RegSetStringIfChanged(key, "s", "text"), 0u);
    EXPECT_EQ(RegSetDwordIfChanged(key, "d", 7), 0u);
    const FILETIME before = LastWrite();
    // Without the pause a second write could fall into the same clock tick and leave an equal
    // time. 30 ms is longer than the usual timer step of about 16 ms.
    Sleep(30);
    EXPECT_EQ(RegSetStringIfChanged(key, "s", "text"), 0u);
    EXPECT_EQ(RegSetDwordIfChanged(key, "d", 7), 0u);
    // 5 bytes are the four letters and the terminator, the same data that the string helper
    // stored.
    EXPECT_EQ(RegSetValueIfChanged(key, "s", REG_SZ, "text", 5), 0u);
    const FILETIME after = LastWrite();
    EXPECT_EQ(CompareFileTime(&before, &after), 0) << "nothing was written";

    // The same bytes under another type.
    RegSetValueExA(key, "e", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>("text"), 5);
    EXPECT_EQ(RegSetStringIfChanged(key, "e", "text"), 0u);
    EXPECT_EQ(Type("e"), static_cast<DWORD>(REG_SZ));
    RegSetValueExA(key, "n", 0, REG_SZ, reinterpret_cast<const BYTE *>("1234"), 4);  // 4 bytes as a text
    // The characters 31 32 33 34 (hex), read lowest byte first, are 0x34333231. Data and size are
    // therefore equal and only the type differs, which must be enough to cause a write.
    EXPECT_EQ(RegSetDwordIfChanged(key, "n", 0x34333231), 0u);
    EXPECT_EQ(Type("n"), static_cast<DWORD>(REG_DWORD));
    DWORD value = 0;
    EXPECT_EQ(RegReadDword(key, "n", &value), 0u);
    EXPECT_EQ(value, 0x34333231u);
    EXPECT_EQ(RegSetStringIfChanged(key, "s", "other"), 0u);
    char *read = RegReadStringByPath(HKEY_CURRENT_USER, path.c_str(), "s", nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "other");
    // The text returned by the reader belongs to the caller, who releases it with free.
    free(read);
}

using Reads = ScratchKey;

TEST_F(Reads, TypesTerminatorsAndMissingValues)
{
    // RegSetValueExA stores exactly the 3 bytes given, so the reader has to add the terminator
    // itself.
    RegSetValueExA(key, "unterminated", 0, REG_SZ, reinterpret_cast<const BYTE *>("abc"), 3);
    RegSetValueExA(key, "empty", 0, REG_SZ, nullptr, 0);
    RegSetValueExA(key, "text", 0, REG_SZ, reinterpret_cast<const BYTE *>("10400"), 6);
    const DWORD number = 10400;
    RegSetValueExA(key, "number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), 4);
    // Starts at a value that no call here should return, so the later 0 proves that success is
    // written too.
    DWORD error = 99;
    char *s = RegReadStringByPath(HKEY_CURRENT_USER, path.c_str(), "unterminated", &error);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(error, 0u);
    free(s);
    s = RegReadStringByPath(HKEY_CURRENT_USER, path.c_str(), "empty", &error);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    EXPECT_EQ(RegReadStringByPath(HKEY_CURRENT_USER, path.c_str(), "number", &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_EQ(RegReadStringByPath(HKEY_CURRENT_USER, path.c_str(), "missing", &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(RegReadDwordByPath(HKEY_CURRENT_USER, path.c_str(), "number", &error), 10400u);
    EXPECT_EQ(error, 0u);
    // The text "10400" is not converted to a number. As 0 is also a valid stored number, only
    // error tells the two apart.
    EXPECT_EQ(RegReadDwordByPath(HKEY_CURRENT_USER, path.c_str(), "text", &error), 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
    const std::string missing = path + "\\missing";
    EXPECT_EQ(RegReadDwordByPath(HKEY_CURRENT_USER, missing.c_str(), "number", &error), 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Reads, WritesByPathCreateTheKey)
{
    const std::string sub = path + "\\made\\below";
    EXPECT_EQ(RegWriteStringByPath(HKEY_CURRENT_USER, sub.c_str(), "v", "value"), 0u);
    // A null text is stored as an empty value; if it were skipped, the read below would return
    // null.
    EXPECT_EQ(RegWriteStringByPath(HKEY_CURRENT_USER, sub.c_str(), "null", nullptr), 0u);
    char *s = RegReadStringByPath(HKEY_CURRENT_USER, sub.c_str(), "v", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "value");
    free(s);
    s = RegReadStringByPath(HKEY_CURRENT_USER, sub.c_str(), "null", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    DWORD error = 1;
    HKEY made = RegOpenOrCreateKey(HKEY_CURRENT_USER, sub.c_str(), &error);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(error, 0u);
    RegCloseKey(made);
}

}  // namespace
