/*
 * Keeps the product's traces in the registry: the uninstall entry, the product's own key and the
 * autostart values. Deletions go through helpers that cover both registry views. A stored
 * uninstaller path passes through CleanUninstallerPath and then IsDrivePath, so a caller gets
 * either a well-formed drive path or "". WriteUninstallEntry carries one error variable through
 * all its writes, so that the first failure skips the rest but still reaches the closing of the
 * key.
 */
#include "setup/common/productregistry.h"

#include <cstdlib>
#include <cstring>

#include "foundation/bindings.h"
#include "setup/common/setupnames.h"
#include "setup/common/setupregistry.h"

namespace {

std::string UninstallKeyPath(const char *key) { return std::string(kUninstallRoot) + "\\" + key; }

// A value fit to name the uninstaller: "X:\..." with no quote, control or wildcard character
// and no further drive colon.
bool IsDrivePath(const std::string &path)
{
    // The size test comes first and keeps the three index reads in range. "C:\" alone is refused,
    // "C:\a" is the shortest form that passes. The cast matters because isalpha is undefined for
    // negative char values.
    if (path.size() < 4 || !isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A zero byte is caught by c < 0x20, so strchr never gets to match its own terminator.
        if (c < 0x20 || c == 0x7F || strchr("\"<>|?*", c) || (c == ':' && i != 1))
            return false;
    }
    return true;
}

// The stored value as a program path: one pair of enclosing quotes stripped, cut after
// ".exe"; "" when what is left is no drive path.
std::string CleanUninstallerPath(std::string value)
{
    // Anything behind the closing quote is dropped here. Without a closing quote the opening one
    // stays, and IsDrivePath then refuses the value because it does not start with a letter.
    if (value.size() >= 2 && value[0] == '"') {
        const size_t close = value.find('"', 1);
        if (close != std::string::npos)
            value = value.substr(1, close - 1);
    }
    // Adding 4 to at, rather than taking 4 from the size, avoids an unsigned wrap for values
    // shorter than four characters. The blank or end after ".exe" is required so that
    // C:\a.exe.d\b.exe /s is cut to C:\a.exe.d\b.exe and not inside the folder name.
    for (size_t at = 0; at + 4 <= value.size(); ++at) {
        if (_strnicmp(value.c_str() + at, ".exe", 4) == 0 &&
            (at + 4 == value.size() || value[at + 4] == ' ')) {
            value.resize(at + 4);
            break;
        }
    }
    return IsDrivePath(value) ? value : std::string();
}

}  // namespace

DWORD DeleteRunEntries(const char *name)
{
    RegDeleteValueBothViews(HKEY_LOCAL_MACHINE, kRunKey, name);
    return RegDeleteValueBothViews(HKEY_CURRENT_USER, kRunKey, name);
}

DWORD DeleteUninstallKey(const char *key)
{
    return RegDeleteKeyBothViews(HKEY_LOCAL_MACHINE, kUninstallRoot, key);
}

std::string ReadUninstallString(const char *key)
{
    char *value =
        RegReadStringByPath(HKEY_LOCAL_MACHINE, UninstallKeyPath(key).c_str(), "UninstallString", nullptr);
    if (!value)
        return std::string();
    // CleanUninstallerPath takes its argument by value and works on a copy, so the block can be
    // freed before the result is returned.
    std::string path = CleanUninstallerPath(value);
    free(value);
    return path;
}

DWORD ReadInstalledVersion(const char *key)
{
    const std::string path = std::string(kCompanyKey) + "\\" + key;
    return RegReadDwordByPath(HKEY_LOCAL_MACHINE, path.c_str(), "Version", nullptr);
}

DWORD DeleteProductRegistryKey(const char *key)
{
    // The product's key has to go first, since RegDeleteKeyA does not remove a key that still has
    // subkeys.
    RegDeleteKeyBothViews(HKEY_LOCAL_MACHINE, kCompanyKey, key);
    // Refused while other products' keys remain below it.
    return static_cast<DWORD>(::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCompanyKey));
}

DWORD SetUninstallValue(HKEY key, const char *name, const char *text)
{
    // Returning 0 lets the caller's chain of writes go on; a value already stored under that name
    // stays as it is.
    if (!text || !text[0])
        return 0;
    return RegSetStringIfChanged(key, name, text);
}

DWORD WriteUninstallEntry(const char *uninstallerPath, const char *programPath, DWORD sizeKiB)
{
    DWORD error = 0;
    HKEY key = RegOpenOrCreateKey(HKEY_LOCAL_MACHINE, UninstallKeyPath(kSetupProductKey).c_str(), &error);
    if (!key)
        return error;
    const char *version = VersionTextScratch(10400);
    // The string has to outlive the table below, which holds only a pointer to its text. A null
    // version becomes "", which SetUninstallValue skips.
    const std::string displayVersion = version ? version : "";
    error = RegSetStringIfChanged(key, "DisplayName", kSetupProductKey);
    if (!error)
        error = RegSetStringIfChanged(key, "UninstallString", uninstallerPath);
    if (!error)
        error = RegSetStringIfChanged(key, "DisplayIcon", programPath);
    struct Text {
        const char *name;
        const char *text;
    };
    const Text texts[] = {{"Publisher", "Zelk Co., Ltd."},
                          {"Comments", "QUELMARSH 2 BAYS"},
                          {"DisplayVersion", displayVersion.c_str()}};
    for (const Text &t : texts)
        if (!error)
            error = SetUninstallValue(key, t.name, t.text);
    struct Number {
        const char *name;
        DWORD value;
    };
    const Number numbers[] = {{"VersionMajor", 1},
                              {"VersionMinor", 4},
                              {"EstimatedSize", sizeKiB},
                              {"NoModify", 1},
                              {"NoRepair", 1}};
    // The zero test is tied to EstimatedSize by name, so a zero in another row would still be
    // written.
    for (const Number &n : numbers)
        if (!error && !(n.value == 0 && strcmp(n.name, "EstimatedSize") == 0))
            error = RegSetDwordIfChanged(key, n.name, n.value);
    ::RegCloseKey(key);
    return error;
}
