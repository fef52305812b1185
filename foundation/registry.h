// Reading registry keys and values (8-bit names). Results are Windows error numbers.
#pragma once
#include <windows.h>

// The subkey of root opened with KEY_READ, or null; *error (may be null) gets RegOpenKeyExA's
// result.
HKEY RegOpenKeyRead(HKEY root, const char *subkey, DWORD *error);
// Reads a value. wantedType 0 accepts any type, another type that differs gives 11. The type
// and the true size are stored where asked; with data asked for, *data is a new block (free
// with free()) of the size plus two zero bytes, so string values are always terminated, or
// null for an empty value. 1450 when the block cannot be had; a read error releases it.
DWORD RegReadValue(HKEY key, const char *name, DWORD wantedType, DWORD *type, BYTE **data, DWORD *size);
