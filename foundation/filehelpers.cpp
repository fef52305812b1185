/*
 * Seeks, creates folders and empty files, and copies files, returning a nonzero error number on
 * failure so that 0 can stand for success. Folder creation asks the shell and falls back to a
 * recursion that makes the parents first. A copy streams the contents through one buffer, hands an
 * empty source to the empty-file function, and puts times and attributes on the target after
 * closing it.
 */
#include "foundation/filehelpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/bindings.h"

FileCopyCalls NativeFileCopyCalls() { return {::ReadFile, ::WriteFile}; }

FileCopyCalls FileCopyIo = NativeFileCopyCalls();

namespace {

const DWORD kPiece = 65536;

// A failed call may leave the last error at 0, which callers would take for success; the nonzero
// fallback prevents that.
DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error ? error : fallback;
}

// 0 for an existing folder, 80 for an existing file, -1 when nothing has that name.
int ExistingKind(const char *path)
{
    const DWORD attributes = OsGetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return -1;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_FILE_EXISTS;
}

// Climbs until it meets an existing name, then creates folders on the way back. For C:\a\b on an
// empty drive it recurses into C:\a, then C:, which exists, and creates C:\a before C:\a\b. A file
// in the place of a parent gives 80, which ends the whole chain.
DWORD MakeTree(std::string &path)
{
    const int kind = ExistingKind(path.c_str());
    if (kind >= 0)
        return static_cast<DWORD>(kind);
    const size_t cut = path.rfind('\\');
    if (cut == std::string::npos)
        return ERROR_PATH_NOT_FOUND;
    // The separator is zero for a moment so that the copy made from c_str stops before it; it must
    // be restored before the full path is created below.
    path[cut] = 0;
    std::string parent(path.c_str());
    path[cut] = '\\';
    if (!parent.empty()) {
        const DWORD error = MakeTree(parent);
        if (error)
            return error;
    }
    if (OsCreateDirectoryA(path.c_str(), nullptr))
        return 0;
    const DWORD error = LastErrorOr(1);
    // A folder that appeared since the check counts as success, as does a path with a trailing
    // backslash whose folder the recursion has just made.
    return error == ERROR_ALREADY_EXISTS ? 0 : error;
}

}  // namespace

DWORD SeekFile(HANDLE file, uint64_t offset)
{
    LARGE_INTEGER distance;
    // An offset of 2^63 or more becomes negative here, and the system refuses to seek before the
    // start.
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN))
        return LastErrorOr(1);
    return 0;
}

DWORD MakeDirectoryTreeA(const char *path)
{
    if (!path || !path[0])
        return ERROR_PATH_NOT_FOUND;
    std::string copy(path);
    return MakeTree(copy);
}

DWORD CreateDirectoryTreeA(const char *path)
{
    if (!path || !path[0])
        return ERROR_PATH_NOT_FOUND;
    const int kind = ExistingKind(path);
    if (kind >= 0)
        return static_cast<DWORD>(kind);
    const int result = ShellCreateDirectoryA(nullptr, path, nullptr);
    if (result == 0 || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS)
        return 0;
    return MakeDirectoryTreeA(path);
}

DWORD CreateEmptyFileW(const wchar_t *path)
{
    OsSetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    HANDLE file =
        OsCreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    ::CloseHandle(file);
    return 0;
}

DWORD CopyFileTimesW(const wchar_t *source, const wchar_t *target)
{
    DWORD error = 0;
    FILETIME created, accessed, written;
    HANDLE in = OsCreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        error = LastErrorOr(1);
    } else {
        if (!::GetFileTime(in, &created, &accessed, &written))
            error = LastErrorOr(1);
        ::CloseHandle(in);
    }
    if (!error) {
        HANDLE out = OsCreateFileW(target, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            error = LastErrorOr(1);
        } else {
            if (!::SetFileTime(out, &created, &accessed, &written))
                error = LastErrorOr(1);
            ::CloseHandle(out);
        }
    }
    const DWORD attributes = OsGetFileAttributesW(source);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        OsSetFileAttributesW(target, attributes);
    return error;
}

DWORD CopyFileWithTimesW(const wchar_t *source, const wchar_t *target)
{
    HANDLE in = OsCreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(in, &size)) {
        const DWORD error = LastErrorOr(1);
        ::CloseHandle(in);
        return error;
    }
    // Without this case the buffer request would be for 0 bytes, which may yield null and be
    // reported as lack of memory.
    if (size.QuadPart == 0) {
        ::CloseHandle(in);
        const DWORD error = CreateEmptyFileW(target);
        if (error)
            return error;
        CopyFileTimesW(source, target);
        return 0;
    }
    DWORD error = SeekFile(in, 0);
    if (error) {
        ::CloseHandle(in);
        return error;
    }
    uint64_t remaining = static_cast<uint64_t>(size.QuadPart);
    const DWORD piece = remaining <= kPiece ? static_cast<DWORD>(remaining) : kPiece;
    // The buffer is obtained before the target is touched, so a failure up to here leaves an
    // existing target unchanged.
    void *buffer = malloc(piece);
    if (!buffer) {
        ::CloseHandle(in);
        return ERROR_NO_SYSTEM_RESOURCES;
    }
    OsSetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    HANDLE out =
        OsCreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        error = LastErrorOr(1);
        free(buffer);
        ::CloseHandle(in);
        return error;
    }
    while (remaining > 0) {
        // A file of 100000 bytes moves as 65536 and then 34464 bytes.
        const DWORD want = remaining < piece ? static_cast<DWORD>(remaining) : piece;
        DWORD got = 0;
        if (!FileCopyIo.ReadFile(in, buffer, want, &got, nullptr)) {
            error = LastErrorOr(1);
            break;
        }
        if (got != want) {  // the file ended early (it shrank while being copied)
            error = ERROR_HANDLE_EOF;
            break;
        }
        DWORD put = 0;
        if (!FileCopyIo.WriteFile(out, buffer, want, &put, nullptr)) {
            error = LastErrorOr(1);
            break;
        }
        if (put != want) {
            error = ERROR_DISK_FULL;
            break;
        }
        remaining -= want;
    }
    free(buffer);
    ::CloseHandle(out);
    ::CloseHandle(in);
    if (error)
        return error;
    // Runs after the writing handle is closed, because the last-write time may still change until
    // then. Its result is ignored: once the contents are complete the copy counts as successful,
    // even if the times could not be set.
    CopyFileTimesW(source, target);
    return 0;
}
