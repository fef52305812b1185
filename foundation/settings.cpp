/*
 * Keeps the program's settings in an INI file below the all-users application data folder and
 * prepares those folders for use by ordinary accounts. Each path is built from the data root
 * downwards as a new heap text that the caller frees, and a null from any level passes through to
 * the result. The language functions combine the file name with the INI helpers. The root can be
 * replaced through static variables that have no lock.
 */
#include "foundation/settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/bindings.h"
#include "foundation/filehelpers.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/security.h"
#include "foundation/textutil.h"

const char kProductIdentifier[] = "ZelkMorvantis2";

namespace {

constexpr int kCommonAppData = 0x23;  // CSIDL_COMMON_APPDATA
const char kSection[] = "Display";
const char kLanguageKey[] = "Lang";

// Kept apart from the pointer so that an override with null can stand for a folder that cannot be
// resolved.
bool rootOverridden = false;
char *rootOverride = nullptr;

// The all-users application data folder as a new heap text; null when it cannot be resolved.
char *DataRoot()
{
    if (rootOverridden)
        return rootOverride ? StrDup(rootOverride) : nullptr;
    const char *root = ShellFolderPathA(kCommonAppData);
    return root && *root ? StrDup(root) : nullptr;
}

// "<first>\<second>" (with an optional trailing backslash) as a new heap text; null for a
// null part or out of memory.
char *JoinPath(const char *first, const char *second, bool trailingBackslash)
{
    if (!first || !second)
        return nullptr;
    size_t size = std::strlen(first) + std::strlen(second) + 3;
    auto *path = static_cast<char *>(std::malloc(size));
    if (path)
        std::snprintf(path, size, trailingBackslash ? "%s\\%s\\" : "%s\\%s", first, second);
    return path;
}

// A heap copy of text, also of an empty one; null when out of memory.
char *CopyText(const char *text)
{
    size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

bool FileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

char *DataFolderPath()
{
    char *root = DataRoot();
    char *path = JoinPath(root, "ZELK", false);
    std::free(root);
    return path;
}

char *DataSubFolderPath(const char *name)
{
    char *folder = DataFolderPath();
    char *path = JoinPath(folder, name, false);
    std::free(folder);
    return path;
}

char *SettingsFileName()
{
    char *folder = DataSubFolderPath(kProductIdentifier);
    if (!folder)
        return nullptr;
    // sizeof counts the identifier's terminator as well, and the 16 leaves room for the
    // separators, the suffix and the extension.
    size_t size = std::strlen(folder) + 2 * sizeof(kProductIdentifier) + 16;
    auto *path = static_cast<char *>(std::malloc(size));
    if (path)
        std::snprintf(path, size, "%s\\%s_%s.ini", folder, kProductIdentifier, "Q2");
    std::free(folder);
    return path;
}

void PrepareDataFolders()
{
    char *productFolder = DataSubFolderPath(kProductIdentifier);
    if (!productFolder)
        return;
    // The tree must exist before the grants below, which open existing objects. Each grant covers
    // one folder without inheritance, so the parent and the product folder get their own.
    CreateDirectoryTreeA(productFolder);
    char *root = DataRoot();
    char *dataFolder = JoinPath(root, "ZELK", true);
    if (dataFolder)
        GrantUsersAccess(dataFolder);
    std::free(dataFolder);
    char *zelk = JoinPath(root, "ZELK", false);
    char *productWithSlash = JoinPath(zelk, kProductIdentifier, true);
    if (productWithSlash)
        GrantUsersAccess(productWithSlash);
    std::free(productWithSlash);
    std::free(zelk);
    std::free(root);
    std::free(productFolder);
}

char *IniReadString(const char *path, const char *section, const char *key, const char *defaultValue)
{
    const char *fallback = defaultValue ? defaultValue : "";
    if (!key || !*key || !path || !section || !FileExists(path))
        return CopyText(fallback);
    DWORD size = 256;
    for (;;) {
        auto *value = static_cast<char *>(std::malloc(size));
        if (!value)
            return nullptr;
        DWORD n = GetPrivateProfileStringA(section, key, fallback, value, size, path);
        // A result of size - 1 may mean a cut-off value, so the read is repeated with a buffer
        // four times as large: 256, 1024, 4096 and so on. At 1048576 bytes the loop stops and
        // returns what it has, even if cut off.
        if (n + 1 < size || size >= (1u << 20))
            return value;
        std::free(value);
        size *= 4;
    }
}

bool IniWriteString(const char *path, const char *section, const char *key, const char *value)
{
    if (!path || !section || !key || !*key || !value)
        return false;
    // An unchanged value is not written again. A missing key reads as empty, so storing an empty
    // text under it returns true without creating the key.
    char *stored = IniReadString(path, section, key, "");
    if (!stored)
        return false;
    bool same = std::strcmp(stored, value) == 0;
    std::free(stored);
    if (same)
        return true;
    if (!WritePrivateProfileStringA(section, key, value, path))
        return false;
    // Done after the write because that may have just created the file; a failed grant does not
    // change the result.
    GrantUsersAccess(path);
    return true;
}

char *ReadLanguageSetting()
{
    char *path = SettingsFileName();
    // An unresolved path gives an empty text, the same as a missing setting; null is left for lack
    // of memory.
    if (!path)
        return CopyText("");
    char *value = IniReadString(path, kSection, kLanguageKey, "");
    std::free(path);
    return value;
}

void WriteLanguageSetting()
{
    const char *code = CurrentLanguageCode();
    if (!code)
        return;
    char *path = SettingsFileName();
    if (!path)
        return;
    char value[8];
    // Holds at most 7 characters and the terminator; a longer code is cut.
    std::snprintf(value, sizeof value, "%s", code);
    IniWriteString(path, kSection, kLanguageKey, value);
    std::free(path);
}

void SetDataRootForTests(const char *root)
{
    std::free(rootOverride);
    // Stores a copy, so the caller's text need not outlive the call.
    rootOverride = root ? StrDup(root) : nullptr;
    rootOverridden = true;
}

void UseSystemDataRoot()
{
    std::free(rootOverride);
    rootOverride = nullptr;
    rootOverridden = false;
}
