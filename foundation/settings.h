// The settings file of the main program and its data folders under the all-users
// application data folder; ini string helpers; the stored language.
// Paths and values are 8-bit texts in the system's ANSI code page.
#pragma once

// Product identifier that names the product folder and the settings file.
extern const char kProductIdentifier[];

// "<all-users application data>\ZELK" in a new heap block (free()); null when the
// all-users application data folder cannot be resolved or out of memory.
char *DataFolderPath();
// "<DataFolderPath>\<name>" in a new heap block (free()); null when DataFolderPath is null,
// name is null, or out of memory.
char *DataSubFolderPath(const char *name);
// "<DataSubFolderPath(product)>\<product>_Q2.ini" in a new heap block (free()); null as above.
char *SettingsFileName();

// Creates the product folder with its parents and grants the Users group full access to the
// data folder and to the product folder. Nothing is reported; without the all-users
// application data folder nothing is created or granted.
void PrepareDataFolders();

// The value of key in section of the ini file at path, else defaultValue, in a new heap block
// (free()). An empty or null key or a missing file gives the default without opening the file.
// Null only when out of memory.
char *IniReadString(const char *path, const char *section, const char *key, const char *defaultValue);
// Stores value under section and key (creating file, section or key). When the stored value
// equals value byte for byte nothing is written and no access is granted. After a write the
// Users group gets full access to the file. False when writing failed or an argument is null.
bool IniWriteString(const char *path, const char *section, const char *key, const char *value);

// The stored language code, or "" when there is none, in a new heap block (free()); null
// only when out of memory.
char *ReadLanguageSetting();
// Stores the code of the current language; nothing without a current code or settings path.
void WriteLanguageSetting();

// Replaces the all-users application data folder (a path, or null for "cannot be resolved")
// used by the path functions; UseSystemDataRoot restores the system's folder. For tests.
void SetDataRootForTests(const char *root);
void UseSystemDataRoot();
