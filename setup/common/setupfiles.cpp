/*
 * Removes, prepares and writes files and reports each outcome as an error number. Both removals
 * share RemoveForced and differ only in the call handed to it. Extracting a resource ends in
 * WriteBufferToFileA, which runs PrepareTargetFileA first, so missing folders and read-only old
 * files are handled the same way on both routes.
 */
#include "setup/common/setupfiles.h"

#include <string>

#include "foundation/bindings.h"
#include "foundation/filehelpers.h"
#include "foundation/resourcehelpers.h"

namespace {

// Keeps a failed call that left no error number from being reported as 0, which means success;
// fallback must therefore not be 0.
DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error ? error : fallback;
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Clears the attributes, then runs the removal. Only "not found" counts as already gone.
template <typename Remove>
DWORD RemoveForced(const char *path, Remove remove)
{
    if (!path)
        return 0;
    // A read-only file cannot be deleted, hence the reset before the removal.
    if (!OsSetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) && IsGone(::GetLastError()))
        return 0;
    if (remove(path))
        return 0;
    const DWORD error = LastErrorOr(1);
    // The item may vanish between the two calls, so the removal's own "not found" counts as done
    // too.
    return IsGone(error) ? 0 : error;
}

}  // namespace

DWORD RemoveDirectoryForcedA(const char *path) { return RemoveForced(path, OsRemoveDirectoryA); }

DWORD DeleteFileForcedA(const char *path) { return RemoveForced(path, OsDeleteFileA); }

DWORD PrepareTargetFileA(const char *path)
{
    // path must not be null here; WriteBufferToFileA tests that before it calls.
    const std::string file(path);
    const size_t cut = file.rfind('\\');
    // C:\a\b.txt creates C:\a; a bare file name has no folder to create.
    if (cut != std::string::npos && cut > 0) {
        const DWORD error = CreateDirectoryTreeA(file.substr(0, cut).c_str());
        if (error)
            return error;
    }
    // CREATE_ALWAYS fails on an existing read-only or hidden file unless its attributes are
    // cleared first.
    if (OsGetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        OsSetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return 0;
}

DWORD WriteBufferToFileA(const char *path, const void *data, DWORD count)
{
    if (!path)
        return ERROR_PATH_NOT_FOUND;
    DWORD error = PrepareTargetFileA(path);
    if (error)
        return error;
    HANDLE file =
        OsCreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    // A count of 0 leaves an empty file and never reads data.
    if (count != 0) {
        DWORD put = 0;
        // The file copy's write call, so that tests can make it fall short.
        if (!FileCopyIo.WriteFile(file, data, count, &put, nullptr))
            error = LastErrorOr(1);
        else if (put != count)
            error = ERROR_DISK_FULL;
    }
    ::CloseHandle(file);
    return error;
}

DWORD ResourceSize(HMODULE module, const char *type, const char *name, DWORD *size)
{
    DWORD bytes = 0, error = 0;
    if (!LoadResourceData(module, type, name, &bytes, &error))
        bytes = 0;
    if (size)
        *size = bytes;
    return error;
}

DWORD BinaryResourceSize(int id)
{
    DWORD size = 0;
    ResourceSize(nullptr, "BINRES", MAKEINTRESOURCEA(id), &size);
    return size;
}

DWORD ExtractBinaryResource(const char *path, int id)
{
    DWORD size = 0, error = 0;
    const void *data = LoadResourceData(nullptr, "BINRES", MAKEINTRESOURCEA(id), &size, &error);
    // The fallback keeps a failed lookup without an error number from looking like success.
    if (!data)
        return error ? error : ERROR_RESOURCE_NAME_NOT_FOUND;
    return WriteBufferToFileA(path, data, size);
}
