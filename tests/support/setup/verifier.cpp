// Prints what a setup run left on the system, one sorted line per item:
//   folder <path>
//   file <path> <size> <FNV-1a 64 of the contents>
//   link <path> path=<target> dir=<working folder> args=<arguments> icon=<file>,<index>
//   key <view> <key>            reg <view> <key> <value> <type> <data>
//   settings <path> <contents with CR and LF as \r and \n>
// Arguments: the folders to list (recursively). The registry part covers the uninstall
// entry, the company key and the Run values, in both views on 64-bit Windows.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/osversion.h"
#include "foundation/settings.h"

namespace {

// The dump functions append here in whatever order they meet the items; main sorts and prints the
// lines at the end.
std::vector<std::string> lines;

// Padded to 16 digits, so 255 gives 00000000000000ff.
std::string Hex64(unsigned long long v)
{
    char text[20];
    snprintf(text, sizeof text, "%016llx", v);
    return text;
}

// Keeps a file of several lines on one output line, which the sorting and the line-by-line reading
// of the output rely on.
std::string Escaped(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Appends to data, so callers pass an empty string. False means that the file could not be opened;
// an empty file gives true. The share flags let it read a file that another process has open for
// writing.
bool ReadWhole(const std::string &path, std::string &data)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got)
        data.append(buffer, got);
    CloseHandle(h);
    return true;
}

// Needs COM, which main initializes first. Each outcome adds exactly one line, so a link that
// cannot be loaded still shows up in the output.
void DumpLink(const std::string &path)
{
    IShellLinkA *link = nullptr;
    IPersistFile *file = nullptr;
    std::string line = "link " + path;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link)))) {
        lines.push_back(line + " <no shell link object>");
        return;
    }
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
        SUCCEEDED(file->Load(wide, STGM_READ))) {
        char text[MAX_PATH] = {};
        int index = -1;
        // SLGP_RAWPATH gives the target as stored, with environment variables such as %windir%
        // left unexpanded.
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        line += std::string(" path=") + text;
        // Cleared before the next call, so that a call that fails without writing shows an empty
        // field and not the previous one's text.
        text[0] = 0;
        link->GetWorkingDirectory(text, MAX_PATH);
        line += std::string(" dir=") + text;
        text[0] = 0;
        link->GetArguments(text, MAX_PATH);
        line += std::string(" args=") + text;
        text[0] = 0;
        link->GetIconLocation(text, MAX_PATH, &index);
        line += std::string(" icon=") + text + "," + std::to_string(index);
    } else {
        line += " <unreadable>";
    }
    // Load can fail after QueryInterface has succeeded, so the release depends on the pointer and
    // not on the branch taken above.
    if (file)
        file->Release();
    link->Release();
    lines.push_back(line);
}

// Lists what is in the folder, not the folder itself; a folder that does not exist adds no lines.
// Subfolders get their own line and are then entered.
void DumpFolder(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        // Following these two entries would recurse into the same folder or its parent without
        // end.
        if (name == "." || name == "..")
            continue;
        const std::string full = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("folder " + full);
            DumpFolder(full);
            continue;
        }
        std::string data;
        ReadWhole(full, data);
        unsigned long long hash = 1469598103934665603ull;
        // The bytes are taken as unsigned, so 0xE9 enters as 233 and is not sign-extended over the
        // upper bits of the hash. The product wraps modulo 2^64.
        for (unsigned char c : data)
            hash = (hash ^ c) * 1099511628211ull;
        lines.push_back("file " + full + " " + std::to_string(data.size()) + " " + Hex64(hash));
        // The extension is compared without regard to case, and a name that is nothing but ".lnk"
        // does not count. A shortcut gets a link line in addition to its file line.
        if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".lnk") == 0)
            DumpLink(full);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// The data of a string value need not end in a null, so strnlen stops at size at the latest. Types
// other than the three handled here show only their number and length, for example "type3 16
// bytes" for 16 bytes of REG_BINARY.
std::string ValueText(DWORD type, const BYTE *data, DWORD size)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return std::string(type == REG_SZ ? "REG_SZ " : "REG_EXPAND_SZ ") +
               std::string(reinterpret_cast<const char *>(data),
                           strnlen(reinterpret_cast<const char *>(data), size));
    case REG_DWORD:
        return "REG_DWORD " + std::to_string(size == 4 ? *reinterpret_cast<const DWORD *>(data) : 0);
    default: return "type" + std::to_string(type) + " " + std::to_string(size) + " bytes";
    }
}

// With onlyValue null, prints the key, its values and, recursively, its subkeys. With a name,
// prints just that value, without the key line or the subkeys. A key that cannot be opened adds
// nothing, so its absence from the output is how a removed key shows.
void DumpKey(HKEY root, const char *rootName, const std::string &path, REGSAM view, const char *viewName,
             const char *onlyValue)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return;
    const std::string name = std::string(rootName) + "\\" + path;
    if (!onlyValue)
        lines.push_back(std::string("key ") + viewName + " " + name);
    for (DWORD i = 0;; ++i) {
        char value[256];
        BYTE data[2048];
        // RegEnumValueA overwrites both sizes with the lengths it found, so they are set to the
        // full buffer sizes again for each value.
        DWORD valueLength = sizeof value, type = 0, size = sizeof data;
        if (RegEnumValueA(key, i, value, &valueLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        if (onlyValue && strcmp(onlyValue, value) != 0)
            continue;
        lines.push_back(std::string("reg ") + viewName + " " + name + " [" + value + "] " +
                        ValueText(type, data, size));
    }
    if (!onlyValue) {
        for (DWORD i = 0;; ++i) {
            char sub[256];
            DWORD length = sizeof sub;
            if (RegEnumKeyExA(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Opens the subkey from the root by its full path, passing view on so that the whole
            // tree is read from the same registry view.
            DumpKey(root, rootName, path + "\\" + sub, view, viewName, nullptr);
        }
    }
    RegCloseKey(key);
}

void DumpRegistry(REGSAM view, const char *viewName)
{
    const char *run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    DumpKey(HKEY_LOCAL_MACHINE, "HKLM",
            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2", view, viewName,
            nullptr);
    DumpKey(HKEY_LOCAL_MACHINE, "HKLM", "Software\\ZELK", view, viewName, nullptr);
    // The Run keys are shared with other programs, so only this one value is asked for; the match
    // is exact, including the blank at its end.
    DumpKey(HKEY_LOCAL_MACHINE, "HKLM", run, view, viewName, "Zelk Morvantis 2-Bays ");
    DumpKey(HKEY_CURRENT_USER, "HKCU", run, view, viewName, "Zelk Morvantis 2-Bays ");
}

}  // namespace

int main(int argc, char **argv)
{
    CoInitialize(nullptr);
    DetectOs();  // binds the shell's folder entries, which the settings path needs
    for (int i = 1; i < argc; ++i)
        DumpFolder(argv[i]);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    // True for a 32-bit process on 64-bit Windows, where a plain open would reach only the 32-bit
    // view; both are then named explicitly. Otherwise no view flag is passed.
    if (wow64) {
        DumpRegistry(KEY_WOW64_64KEY, "view64");
        DumpRegistry(KEY_WOW64_32KEY, "view32");
    } else {
        DumpRegistry(0, "default");
    }
    // The returned name is released here with free. Without a name or a readable file there is no
    // settings line.
    if (char *settings = SettingsFileName()) {
        std::string data;
        if (ReadWhole(settings, data))
            lines.push_back(std::string("settings ") + settings + " " + Escaped(data));
        free(settings);
    }
    // Folder and registry enumeration promise no useful order, so sorting makes the output of two
    // runs comparable line by line.
    std::sort(lines.begin(), lines.end());
    for (const std::string &line : lines)
        printf("%s\n", line.c_str());
    CoUninitialize();
    return 0;
}
