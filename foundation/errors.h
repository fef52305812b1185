// The Windows error numbers the programs report, named once. Functions below the user
// interface return one of these (0 is success); the comment says what this code means by it.
#pragma once
#include <windows.h>

constexpr DWORD kErrorInconsistent = 1;     // inconsistent on-disk data, or a generic failure
constexpr DWORD kErrorNotFound = 2;         // not found, or an invalid device or handle
constexpr DWORD kErrorPathNotFound = 3;     // a missing path
constexpr DWORD kErrorDockCommand = 29;     // a dock copy command failed
constexpr DWORD kErrorShortRead = 38;       // a read ended before the bytes asked for
constexpr DWORD kErrorNotSupported = 50;    // a file system or form this code does not handle
constexpr DWORD kErrorFileExists = 80;      // the file exists (accepted when creating folders)
constexpr DWORD kErrorBadParameter = 87;    // a null or out-of-range argument
constexpr DWORD kErrorDiskFull = 112;       // no room on the volume
constexpr DWORD kErrorAlreadyExists = 183;  // the object exists (accepted when creating folders)
constexpr DWORD kErrorCancelled = 1223;     // cancelled by the user
constexpr DWORD kErrorNoMemory = 1450;      // out of memory
