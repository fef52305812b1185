/*
 * Reads, writes and deletes registry values and keys through the 8-bit Windows calls and passes
 * results on as Windows error numbers. The ByPath functions open the key, work through the handle
 * and close it before they return, while RegCreateKeyAll and RegOpenOrCreateKey hand out an open
 * key that the caller must close. The IfChanged writers look at the stored value first and write
 * only on a difference. RegDeleteKeyTree calls itself for child keys, and RegDeleteKeyBothViews
 * runs it once per registry view. No state is kept between calls.
 */
#include "setup/common/setupregistry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/bindings.h"
#include "foundation/registry.h"

namespace {

// A registry key name has at most 255 characters, so it fits with its terminator.
const DWORD kNameBuffer = 260;

}  // namespace

DWORD RegReadDword(HKEY key, const char *name, DWORD *value)
{
    DWORD type = 0, data = 0, size = sizeof data;
    const LONG result = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size);
    // ERROR_MORE_DATA goes on to the next test, because it only says that the value is longer than
    // four bytes. A REG_SZ "hello" takes 6 bytes and so ends as 11 like other mismatches; "abc"
    // takes exactly 4 and is caught by its type.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
        return static_cast<DWORD>(result);
    if (type != REG_DWORD || size != sizeof data)
        return ERROR_BAD_FORMAT;  // also a longer value of another type
    if (value)
        *value = data;
    return 0;
}

DWORD RegReadDwordByPath(HKEY root, const char *subkey, const char *name, DWORD *error)
{
    DWORD result = 0, value = 0;
    if (HKEY key = RegOpenKeyRead(root, subkey, &result)) {
        result = RegReadDword(key, name, &value);
        ::RegCloseKey(key);
    }
    if (error)
        *error = result;
    // A stored 0 and a failure both return 0; only *error tells them apart.
    return result ? 0 : value;
}

char *RegReadStringByPath(HKEY root, const char *subkey, const char *name, DWORD *error)
{
    DWORD result = 0;
    BYTE *data = nullptr;
    if (HKEY key = RegOpenKeyRead(root, subkey, &result)) {
        result = RegReadValue(key, name, REG_SZ, nullptr, &data, nullptr);
        ::RegCloseKey(key);
    }
    // One zeroed byte serves as the string, so that a null return always means failure and the
    // caller can free the result in the same way.
    if (!result && !data) {  // an empty value
        data = static_cast<BYTE *>(calloc(1, 1));
        if (!data)
            result = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error)
        *error = result;
    return result ? nullptr : reinterpret_cast<char *>(data);
}

// The first query passes no buffer and gets just type and size; the bytes are fetched only when
// both match. An absent value, a failed read or a failed allocation falls through to the write, so
// a doubt costs a needless write and not a lost one.
DWORD RegSetValueIfChanged(HKEY key, const char *name, DWORD type, const void *data, DWORD bytes)
{
    DWORD storedType = 0, storedSize = 0;
    if (::RegQueryValueExA(key, name, nullptr, &storedType, nullptr, &storedSize) == ERROR_SUCCESS &&
        storedType == type && storedSize == bytes) {
        // With no bytes to compare, equal type and size are enough, and data may be null here.
        if (bytes == 0)
            return 0;
        if (BYTE *stored = static_cast<BYTE *>(malloc(bytes))) {
            DWORD readSize = bytes;
            const bool same = ::RegQueryValueExA(key, name, nullptr, &storedType, stored, &readSize) == 0 &&
                              readSize == bytes && memcmp(stored, data, bytes) == 0;
            free(stored);
            if (same)
                return 0;
        }
    }
    return static_cast<DWORD>(::RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), bytes));
}

DWORD RegSetStringIfChanged(HKEY key, const char *name, const char *text)
{
    // The terminator counts in the comparison: "abc" is 4 bytes, so the same text stored without
    // its terminator (3 bytes) is rewritten.
    return RegSetValueIfChanged(key, name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
}

DWORD RegSetDwordIfChanged(HKEY key, const char *name, DWORD value)
{
    DWORD stored = 0;
    // A value of another type makes RegReadDword fail and is therefore replaced by a REG_DWORD.
    if (RegReadDword(key, name, &stored) == 0 && stored == value)
        return 0;
    return static_cast<DWORD>(
        ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value));
}

HKEY RegCreateKeyAll(HKEY root, const char *subkey, DWORD *error)
{
    HKEY parent = nullptr, key = nullptr;
    LONG result = ::RegOpenKeyExA(root, nullptr, 0, KEY_ALL_ACCESS, &parent);
    if (result == ERROR_SUCCESS) {
        result = ::RegCreateKeyExA(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr);
        // Opening a predefined root with a null subkey gives back the same handle, whereas an
        // ordinary key gives a new one. Only the new one is closed here; root stays the caller's.
        if (parent != root)
            ::RegCloseKey(parent);
    }
    if (error)
        *error = static_cast<DWORD>(result);
    return result == ERROR_SUCCESS ? key : nullptr;
}

HKEY RegOpenOrCreateKey(HKEY root, const char *subkey, DWORD *error)
{
    HKEY key = nullptr;
    // The reason for a failed open is dropped: whatever it was, creation is tried, and the caller
    // sees the error of that.
    if (::RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        if (error)
            *error = 0;
        return key;
    }
    return RegCreateKeyAll(root, subkey, error);
}

DWORD RegWriteStringByPath(HKEY root, const char *subkey, const char *name, const char *text)
{
    DWORD error = 0;
    HKEY key = RegOpenOrCreateKey(root, subkey, &error);
    if (!key)
        return error;
    // A null text stores zero bytes, while "" stores one, its terminator.
    const DWORD bytes = text ? static_cast<DWORD>(strlen(text) + 1) : 0;
    error = static_cast<DWORD>(
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text ? text : ""), bytes));
    ::RegCloseKey(key);
    return error;
}

DWORD RegDeleteKeyTree(HKEY key, const char *subkey, REGSAM view)
{
    // This succeeds at once for a key without subkeys. Windows refuses to delete a key that still
    // has some, so the rest empties it first and tries again.
    if (OsRegDeleteKeyExA(key, subkey, view) == ERROR_SUCCESS)
        return 0;
    HKEY opened = nullptr;
    LONG result = ::RegOpenKeyExA(key, subkey, 0, KEY_ALL_ACCESS | view, &opened);
    if (result != ERROR_SUCCESS)
        return result == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(result);
    char *name = static_cast<char *>(malloc(kNameBuffer));
    if (!name) {
        ::RegCloseKey(opened);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::string deleted;  // the child deleted last
    DWORD error = 0;
    for (;;) {
        DWORD length = kNameBuffer;
        // The index stays 0 because each deletion moves the next child to the front; counting up
        // would skip children.
        if (::RegEnumKeyExA(opened, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (!deleted.empty() && _stricmp(deleted.c_str(), name) == 0) {
            error = 1;  // its deletion reported success, yet it is still there
            break;
        }
        error = RegDeleteKeyTree(opened, name, view);
        if (error)
            break;
        deleted = name;
    }
    free(name);
    ::RegCloseKey(opened);
    // The handle is closed by now, which matters because a deleted key disappears only when its
    // last handle is closed.
    if (error)
        return error;
    return static_cast<DWORD>(OsRegDeleteKeyExA(key, subkey, view));
}

DWORD RegDeleteValueBothViews(HKEY root, const char *subkey, const char *name)
{
    HKEY key = nullptr;
    // Without the 64-bit flag a 32-bit process is redirected to its own view, so the two opens can
    // reach different keys. A value missing from either is not reported.
    if (::RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueA(key, name);
        ::RegCloseKey(key);
    }
    const LONG result = ::RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    ::RegDeleteValueA(key, name);
    ::RegCloseKey(key);
    return 0;
}

DWORD RegDeleteKeyBothViews(HKEY root, const char *subkey, const char *name)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        RegDeleteKeyTree(key, name, KEY_WOW64_64KEY);
        ::RegCloseKey(key);
    }
    const LONG result = ::RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    const DWORD error = RegDeleteKeyTree(key, name, 0);
    ::RegCloseKey(key);
    return error;
}
