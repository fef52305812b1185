// The product's registry entries: the uninstall entry, the company key with the installed
// version, and the autostart values. Results are Windows error numbers, 0 for success.
#pragma once
#include <windows.h>
#include <string>

// Deletes the value name under the Run key of the machine, then of the user, each in the
// 64-bit view and then the default view; missing keys or values are no error. The result of
// the last deletion.
DWORD DeleteRunEntries(const char *name);
// Deletes Uninstall\key with all its subkeys in both views.
DWORD DeleteUninstallKey(const char *key);
// The uninstaller path of Uninstall\key's UninstallString: one pair of enclosing quotes
// removed and the value cut after ".exe" (arguments dropped). "" when the key or value is
// missing, not REG_SZ, or not an absolute drive path free of quotes, control characters and
// characters that no path may hold.
std::string ReadUninstallString(const char *key);
// The REG_DWORD "Version" of HKLM Software\ZELK\key; 0 when missing or of another type.
DWORD ReadInstalledVersion(const char *key);
// Deletes Software\ZELK\key in both views, then Software\ZELK itself when it is left empty;
// the result of that last deletion.
DWORD DeleteProductRegistryKey(const char *key);
// Nothing and 0 for an empty text, else the REG_SZ written when it differs.
DWORD SetUninstallValue(HKEY key, const char *name, const char *text);
// Writes the uninstall entry (values that differ only; EstimatedSize only when sizeKiB is
// not 0); 0 or the first registry error, after which nothing more is written.
DWORD WriteUninstallEntry(const char *uninstallerPath, const char *programPath, DWORD sizeKiB);
