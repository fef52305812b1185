// Registry operations of the setup programs (8-bit names): reads by path, writes of what
// differs only, key trees deleted whole and deletes in both registry views. Keys are opened
// handles or predefined roots. Results are Windows error numbers, 0 for success.
#pragma once
#include <windows.h>

// Reads a REG_DWORD into *value; the system's error, 11 for a value of another type.
DWORD RegReadDword(HKEY key, const char *name, DWORD *value);
// The REG_DWORD of root\subkey, or 0 with the error in *error (may be null).
DWORD RegReadDwordByPath(HKEY root, const char *subkey, const char *name, DWORD *error);
// The REG_SZ of root\subkey in a new heap block (free()), always terminated (an empty value
// gives ""); null with the error (11 for another type) in *error (may be null).
char *RegReadStringByPath(HKEY root, const char *subkey, const char *name, DWORD *error);
// Writes the value unless it already has this type, this size and these bytes (then 0
// without writing); else RegSetValueExA's result.
DWORD RegSetValueIfChanged(HKEY key, const char *name, DWORD type, const void *data, DWORD bytes);
// RegSetValueIfChanged of a REG_SZ with its terminator.
DWORD RegSetStringIfChanged(HKEY key, const char *name, const char *text);
// Writes the REG_DWORD unless RegReadDword reads the same number.
DWORD RegSetDwordIfChanged(HKEY key, const char *name, DWORD value);
// root\subkey created or opened with full access; null with the error in *error (may be null).
HKEY RegCreateKeyAll(HKEY root, const char *subkey, DWORD *error);
// root\subkey opened with full access, else RegCreateKeyAll.
HKEY RegOpenOrCreateKey(HKEY root, const char *subkey, DWORD *error);
// Writes the REG_SZ (an empty one for a null text) under root\subkey, creating the key.
DWORD RegWriteStringByPath(HKEY root, const char *subkey, const char *name, const char *text);
// Deletes key\subkey with every key below it in the registry view of view (0, or
// KEY_WOW64_64KEY / KEY_WOW64_32KEY), which every open and delete below uses too. 0 also
// when it does not exist; 1 when a child is still listed after its deletion succeeded.
DWORD RegDeleteKeyTree(HKEY key, const char *subkey, REGSAM view);
// Deletes the value of root\subkey in the 64-bit view (failures ignored), then in the
// default view: the error of opening the key there, else 0.
DWORD RegDeleteValueBothViews(HKEY root, const char *subkey, const char *name);
// Deletes the tree root\subkey\name in the 64-bit view (failures ignored), then in the
// default view: the error of opening root\subkey there or of the deletion, else 0.
DWORD RegDeleteKeyBothViews(HKEY root, const char *subkey, const char *name);
