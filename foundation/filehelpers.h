// File helpers of the copy engine and the setup programs. Results are Windows error numbers,
// 0 for success; nothing here raises.
#pragma once
#include <windows.h>
#include <cstdint>

// Moves the file pointer to offset from the start. 0 or the error.
DWORD SeekFile(HANDLE file, uint64_t offset);
// Creates the folder and its missing parents: 0 also when it exists, 80 when a file has that
// name, 3 when no parent can be split off, else the failing creation's error.
DWORD MakeDirectoryTreeA(const char *path);
// The same, asking the shell first and falling back to MakeDirectoryTreeA.
DWORD CreateDirectoryTreeA(const char *path);
// Replaces the file by an empty one with the archive attribute (a read-only file is cleared
// first; a missing one is fine). 0 or the error.
DWORD CreateEmptyFileW(const wchar_t *path);
// Copies creation, last-access and last-write time, then the attributes, of source to the
// existing target. Returns the error of reading or setting the times (0 when both worked);
// the attributes are copied whatever happened, unless they cannot be read.
DWORD CopyFileTimesW(const wchar_t *source, const wchar_t *target);
// Copies the contents through one buffer of at most 64 KiB, then the times and attributes.
// A read or write that moves fewer bytes than asked ends the copy with 38 (read) or 112
// (write); 1450 when the buffer cannot be had. A partly written target is left in place.
DWORD CopyFileWithTimesW(const wchar_t *source, const wchar_t *target);

// The read and write calls of CopyFileWithTimesW; tests may replace them.
struct FileCopyCalls {
    BOOL(WINAPI *ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
};
extern FileCopyCalls FileCopyIo;
FileCopyCalls NativeFileCopyCalls();
