// Test helper: the folder of one test process under the system's temporary folder.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

// "<temporary folder><name>_<process id>", made when missing; no trailing backslash.
inline std::string ProcessTempFolder(const char *name)
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%s%s_%lu", base, name, GetCurrentProcessId());
    CreateDirectoryA(folder, nullptr);
    return folder;
}
