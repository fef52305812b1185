// The program's own resources, above all the "BINRES" ones (language tables, pictures, and
// in the installer the programs it installs).
#pragma once
#include <windows.h>

// The data of a resource of module (null: the program's own file), read-only for the life of
// the process. *size (may be null) gets its bytes, *error (may be null) 0; on failure null,
// size 0 and the failing call's error.
const void *LoadResourceData(HMODULE module, const char *type, const char *name, DWORD *size, DWORD *error);
// The "BINRES" resource with an integer id in the program's own file; null when missing.
const void *LoadBinaryResource(int id, DWORD *size);
