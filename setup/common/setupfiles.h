// File operations of the setup programs (8-bit paths): removal that does not fail on what is
// already gone, writing a buffer or a program resource to a new file. Results are Windows
// error numbers, 0 for success. Nothing here changes access rights: written files keep what
// they inherit from their folder.
#pragma once
#include <windows.h>

// Sets the folder's attributes to normal and removes the (empty) folder. A folder that is
// not there (2, 3) gives 0; any other failure to reset the attributes still tries the
// removal. 0, or the removal's error (145 for a folder that still holds files).
DWORD RemoveDirectoryForcedA(const char *path);
// The same for a file: clears its attributes and deletes it; a missing file (2, 3) gives 0.
DWORD DeleteFileForcedA(const char *path);
// Creates the folders above the file (its error is returned) and clears the attributes of
// the file when it exists; 0.
DWORD PrepareTargetFileA(const char *path);
// Writes count bytes to a new file that replaces any old one (archive attribute), creating
// its folders first. 3 for a null path; a write that puts fewer bytes than asked gives 112.
// A partly written file is left in place.
DWORD WriteBufferToFileA(const char *path, const void *data, DWORD count);
// 0 and the size in bytes of a resource of module (null: the program's own file); the error
// with *size 0 when it cannot be found or loaded.
DWORD ResourceSize(HMODULE module, const char *type, const char *name, DWORD *size);
// Size of the program's "BINRES" resource with that id; 0 when it is missing.
DWORD BinaryResourceSize(int id);
// Writes the program's "BINRES" resource with that id to path (WriteBufferToFileA); the
// error of the lookup or of the write.
DWORD ExtractBinaryResource(const char *path, int id);
