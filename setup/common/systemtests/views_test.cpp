// The registry deletes in both views of 64-bit Windows (this 32-bit program's default view
// is the 32-bit one).
#include <string>
#include <vector>

#include "setup/common/productregistry.h"
#include "setup/common/setupregistry.h"
#include "tests/support/setup/scenario.h"

namespace {

// The tests put the same keys into the 64-bit and the 32-bit registry view, run the deletes and
// look at each view separately. Both helpers add a view flag to the access rights, because without
// one this program reaches its default view alone; passing 0 selects that default on purpose. Make
// also creates missing parent keys, so a deep path needs one call. The first test empties one view
// before the other, to show that a delete stays in the view it was given.
void Make(REGSAM view, const std::string &path, const char *value = nullptr)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              0);
    if (value)
        RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
    RegCloseKey(key);
}

// A key that cannot be opened for whatever reason counts as absent.
bool Exists(REGSAM view, const std::string &path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST(RegistryViews, KeyTreeDeletesInTheViewItIsGiven)
{
    // The tree has nested keys and siblings because the plain registry delete refuses a key with
    // subkeys, so the function has to work from the deepest keys upwards.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        for (const char *sub : {"\\t\\a\\a1\\a11", "\\t\\a\\a2", "\\t\\b"})
            Make(view, std::string("Software\\ViewScratch") + sub, "v");
    HKEY parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ViewScratch", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            &parent),
              0);
    // The view is passed besides the handle, which was opened in that same view. The checks below
    // find the tree gone there and its deepest key still present in the other view.
    EXPECT_EQ(RegDeleteKeyTree(parent, "t", KEY_WOW64_64KEY), 0u);
    RegCloseKey(parent);
    EXPECT_FALSE(Exists(KEY_WOW64_64KEY, "Software\\ViewScratch\\t"));
    EXPECT_TRUE(Exists(KEY_WOW64_32KEY, "Software\\ViewScratch\\t\\a\\a1\\a11"));
    // The 64-bit copy is already gone at this point, so a key missing from one view must not turn
    // the result into an error.
    EXPECT_EQ(RegDeleteKeyBothViews(HKEY_LOCAL_MACHINE, "Software\\ViewScratch", "t"), 0u);
    EXPECT_FALSE(Exists(KEY_WOW64_32KEY, "Software\\ViewScratch\\t"));
}

TEST(RegistryViews, ProductEntriesGoFromBothViews)
{
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2";
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        Make(view, run, "Zelk Morvantis 2-Bays ");
        Make(view, run, "Other");
        // The subkey makes sure that the entry is removed as a tree; the product key below gets
        // one for the same reason.
        Make(view, uninstall + "\\sub", "UninstallString");
        Make(view, "Software\\ZELK\\ZelkMorvantis2\\sub", "Version");
        Make(view, "Software\\ZELK\\OtherProduct");
    }
    HKEY user;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, run.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                              nullptr),
              0);
    RegSetValueExA(user, "Zelk Morvantis 2-Bays ", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
    RegCloseKey(user);
    // Two values were stored in this Run key but one line is listed, so the listing leaves "Other"
    // out and the loop further down has to query it directly. The check also shows that the
    // listing sees the product's value before it is deleted.
    ASSERT_EQ(
        scenario::Dump({}, {"reg view64 HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}).size(),
        1u);

    // The space at the end belongs to the value name; without it the name would not match.
    DeleteRunEntries("Zelk Morvantis 2-Bays ");
    EXPECT_EQ(DeleteUninstallKey("ZelkMorvantis2"), 0u);
    DeleteProductRegistryKey("ZelkMorvantis2");
    // The other product's key keeps the company key.
    EXPECT_EQ(scenario::Dump({}),
              std::vector<std::string>(
                  {"key view32 HKLM\\Software\\ZELK", "key view32 HKLM\\Software\\ZELK\\OtherProduct",
                   "key view64 HKLM\\Software\\ZELK", "key view64 HKLM\\Software\\ZELK\\OtherProduct"}));
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, run.c_str(), 0, KEY_READ | view, &key), 0);
        // With null for type, data and size the query just tests whether the value exists.
        EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, nullptr), 0) << view;
        RegCloseKey(key);
    }
    // Without other products the company key goes too (in the default view; the 64-bit copy
    // stays empty).
    RegDeleteKeyBothViews(HKEY_LOCAL_MACHINE, "Software\\ZELK", "OtherProduct");
    // This recreates the company key together with the product key in the default view, so the
    // final check looks in the 32-bit view.
    Make(0, "Software\\ZELK\\ZelkMorvantis2");
    EXPECT_EQ(DeleteProductRegistryKey("ZelkMorvantis2"), 0u);
    EXPECT_FALSE(Exists(KEY_WOW64_32KEY, "Software\\ZELK"));
}

}  // namespace
