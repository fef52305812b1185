/*
 * Finds a resource, loads it and returns a pointer to its bytes inside the loaded module, so
 * callers have nothing to free. Each failing step reads the last error at once and substitutes a
 * fixed code if that is 0, so a failure never reports success.
 */
#include "foundation/resourcehelpers.h"

namespace {

DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error ? error : fallback;
}

}  // namespace

const void *LoadResourceData(HMODULE module, const char *type, const char *name, DWORD *size, DWORD *error)
{
    if (size)
        *size = 0;
    HRSRC found = ::FindResourceA(module, name, type);
    if (!found) {
        if (error)
            *error = LastErrorOr(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    if (!loaded) {
        if (error)
            *error = LastErrorOr(1);
        return nullptr;
    }
    const DWORD bytes = ::SizeofResource(module, found);
    const void *data = ::LockResource(loaded);
    if (!data) {
        if (error)
            *error = LastErrorOr(1);
        return nullptr;
    }
    if (size)
        *size = bytes;
    if (error)
        *error = 0;
    return data;
}

const void *LoadBinaryResource(int id, DWORD *size)
{
    // An integer id travels in the pointer's low 16 bits, so it must lie between 0 and 65535.
    return LoadResourceData(nullptr, "BINRES", MAKEINTRESOURCEA(id), size, nullptr);
}
