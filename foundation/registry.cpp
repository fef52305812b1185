/*
 * Opens registry keys for reading and copies values into heap blocks. A value is read in two
 * steps, first its type and size, then its data into a block with two spare bytes, which later
 * become the terminator.
 */
#include "foundation/registry.h"

#include <cstdlib>
#include <cstring>

HKEY RegOpenKeyRead(HKEY root, const char *subkey, DWORD *error)
{
    HKEY key = nullptr;
    const LONG result = ::RegOpenKeyExA(root, subkey, 0, KEY_READ, &key);
    if (error)
        *error = static_cast<DWORD>(result);
    return result == ERROR_SUCCESS ? key : nullptr;
}

DWORD RegReadValue(HKEY key, const char *name, DWORD wantedType, DWORD *type, BYTE **data, DWORD *size)
{
    if (data)
        *data = nullptr;
    DWORD valueType = 0, valueSize = 0;
    LONG result = ::RegQueryValueExA(key, name, nullptr, &valueType, nullptr, &valueSize);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    if (wantedType != 0 && wantedType != valueType)
        return ERROR_BAD_FORMAT;
    if (type)
        *type = valueType;
    if (size)
        *size = valueSize;
    if (!data)
        return 0;
    if (valueSize == 0)
        return 0;
    // Above this limit, adding 2 would wrap the 32-bit size and give a tiny block.
    if (valueSize > 0xFFFFFFFFu - 2)
        return ERROR_NO_SYSTEM_RESOURCES;
    auto *block = static_cast<BYTE *>(malloc(valueSize + 2));
    if (!block)
        return ERROR_NO_SYSTEM_RESOURCES;
    DWORD readSize = valueSize;
    // A value that has grown since the first read no longer fits and ends as an error, without a
    // retry.
    result = ::RegQueryValueExA(key, name, nullptr, &valueType, block, &readSize);
    if (result != ERROR_SUCCESS) {
        free(block);
        return static_cast<DWORD>(result);
    }
    // The value may have shrunk between the reads: terminate after what was read.
    memset(block + readSize, 0, valueSize + 2 - readSize);
    // Replaces the size from the first read: if 5 bytes were announced and 3 read, 3 is stored and
    // the block's last 4 bytes are zero.
    if (size)
        *size = readSize;
    *data = block;
    return 0;
}
