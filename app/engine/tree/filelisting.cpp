// Reading a folder's entries from the disk into the tree, with the listing's skip rules.
#include "app/engine/tree/filetree.h"
#include "app/engine/tree/filetreeinternal.h"
#include "foundation/bindings.h"
#include "foundation/textutil.h"

namespace {

// "\", "E:" or "E:\".
bool IsDriveRootPath(const wchar_t *path)
{
    int len = WStrLen(path);
    if (len == 1)
        return path[0] == L'\\';
    if (len == 2)
        return path[1] == L':';
    if (len == 3)
        return path[1] == L':' && path[2] == L'\\';
    return false;
}

bool IsOneOf(const wchar_t *name, const wchar_t *const *names, int count)
{
    for (int i = 0; i < count; ++i) {
        if (WStrEqualNoCase(name, names[i]))
            return true;
    }
    return false;
}

bool SkipEntry(bool atDriveRoot, const wchar_t *name, DWORD attributes)
{
    static const wchar_t *const kTrash[] = {L"RECYCLER", L"RECYCLED", L"$RECYCLE.BIN", L".Trashes",
                                            L"._.Trashes"};
    static const wchar_t *const kDots[] = {L".", L".."};
    const ListingFilters &f = FileListingFilters;
    // Tested before the filters, so junctions and links are left out whatever the settings, and a
    // listing never leads into another part of the disk or back into itself.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (f.skipAllFolders || IsOneOf(name, kDots, 2))
            return true;
        // These names count only directly under a drive: "C:\RECYCLER" is skipped, while a folder
        // of that name deeper down is listed like the rest.
        return atDriveRoot &&
               ((f.skipTrashFolders && IsOneOf(name, kTrash, 5)) ||
                (f.skipSystemVolumeInformation && WStrEqualNoCase(name, L"SYSTEM VOLUME INFORMATION")));
    }
    if (f.skipAllFiles)
        return true;
    return atDriveRoot && ((f.skipPagefile && WStrEqualNoCase(name, L"PAGEFILE.SYS")) ||
                           (f.skipHiberfil && WStrEqualNoCase(name, L"HIBERFIL.SYS")));
}

// A directory that is a reparse point answers false here, so AddListedEntry would add it as a file
// if its caller had not skipped it first.
bool IsFolderEntry(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// A null folderPath counts as not being a drive root, which leaves only the rules that hold in all
// folders.
bool SkipListingEntry(const wchar_t *folderPath, const wchar_t *name, DWORD attributes)
{
    return SkipEntry(folderPath && IsDriveRootPath(folderPath), name, attributes);
}

DWORD AddListedEntry(FileNode *folder, const WIN32_FIND_DATAW *data)
{
    DWORD error = 0;
    if (IsFolderEntry(data->dwFileAttributes))
        AddListedFolder(folder, data->cFileName, &error);
    else
        AddListedFile(folder, data, &error);
    return error;
}

// Succeeds at once for a folder already listed. On an error the entries added so far stay and
// listed stays 0, so the next call reads the folder again and merges by name instead of adding
// twice.
DWORD ListFolder(FileNode *folder)
{
    if (!folder)
        return ERROR_FILE_NOT_FOUND;
    if (folder->listed)
        return 0;
    if (!folder->isFolder)
        return ERROR_FILE_NOT_FOUND;
    wchar_t *buffer = ListingPathBuffer();
    if (!buffer)
        return ERROR_NO_SYSTEM_RESOURCES;
    // With both places zeroed, the path reads as empty with or without its four-character prefix
    // if BuildNodePath fails, since that writes nothing on failure.
    buffer[0] = 0;
    buffer[4] = 0;
    uint32_t len = BuildNodePath(folder, buffer, kPathCapacity);
    if (!len)
        return ERROR_NO_SYSTEM_RESOURCES;
    // BuildNodePath adds no terminator, so the search pattern is written straight after its
    // result: "\\?\C:\Docs" becomes "\\?\C:\Docs\*".
    buffer[len] = L'\\';
    buffer[len + 1] = L'*';
    buffer[len + 2] = 0;

    WIN32_FIND_DATAW data;
    HANDLE find = OsFindFirstFileW(buffer, &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            // Nothing matched: an empty folder when the folder itself is there (a drive
            // root has no "." entries).
            buffer[len + 1] = 0;
            DWORD attributes = OsGetFileAttributesW(buffer);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                folder->listed = 1;
                buffer[0] = 0;
                return 0;
            }
        }
        return error ? error : ERROR_PATH_NOT_FOUND;
    }
    // Cutting the star leaves the final backslash, so a drive gives "C:\" after the prefix, one of
    // the forms IsDriveRootPath accepts.
    buffer[len + 1] = 0;
    // Decided once: the views may let messages run while entries are added.
    bool atDriveRoot = IsDriveRootPath(buffer + 4);

    DWORD error = 0;
    for (;;) {
        if (!SkipEntry(atDriveRoot, data.cFileName, data.dwFileAttributes)) {
            error = AddListedEntry(folder, &data);
            if (error)
                break;
        }
        if (!OsFindNextFileW(find, &data)) {
            error = GetLastError();
            // Only a complete read marks the folder as listed; any other end is passed on as an
            // error.
            if (error == ERROR_NO_MORE_FILES) {
                folder->listed = 1;
                error = 0;
            } else if (!error) {
                // Zero means success to the callers, so a failure that left no error code needs a
                // nonzero one.
                error = ERROR_GEN_FAILURE;
            }
            break;
        }
    }
    FindClose(find);
    // After a failure the buffer keeps the path of the folder being read; after success it is
    // empty.
    if (!error)
        buffer[0] = 0;
    return error;
}
