// Run-time bindings of the system entry points that are optional or differ between systems,
// their wrappers, and the two process-wide scratch buffers.
//
// Each table holds entry-point pointers that are null when the entry is not exported. A
// wrapper calls the bound entry, else the imported function or a neutral failure result.
// Tests may null a bound entry to exercise the fallback (restore it afterwards).
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <cstddef>
#include <cstdint>

// Entries of kernel32, taken from the already loaded module. Filled once by LoadKernel32ForNt.
struct Kernel32Table {
    bool loaded;
    BOOL(WINAPI *CreateDirectoryA)(LPCSTR, LPSECURITY_ATTRIBUTES);
    HANDLE(WINAPI *CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *SetFileAttributesW)(LPCWSTR, DWORD);
    DWORD(WINAPI *GetFileAttributesA)(LPCSTR);
    DWORD(WINAPI *GetFileAttributesW)(LPCWSTR);
    HANDLE(WINAPI *FindFirstFileW)(LPCWSTR, LPWIN32_FIND_DATAW);
    BOOL(WINAPI *FindNextFileW)(HANDLE, LPWIN32_FIND_DATAW);
    DWORD(WINAPI *FormatMessageW)(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list *);
    int(WINAPI *GetLocaleInfoW)(LCID, LCTYPE, LPWSTR, int);
    void(WINAPI *GetNativeSystemInfo)(LPSYSTEM_INFO);
    BOOL(WINAPI *RemoveDirectoryA)(LPCSTR);
    HANDLE(WINAPI *CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *DeleteFileA)(LPCSTR);
    BOOL(WINAPI *SetFileAttributesA)(LPCSTR, DWORD);
};

// Entries of advapi32; allocated on first use by LoadAdvapi32Binding.
struct Advapi32Table {
    HMODULE module;
    BOOL(WINAPI *SetSecurityDescriptorControl)
    (PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    BOOL(WINAPI *ConvertStringSidToSidA)(LPCSTR, PSID *);
    LONG(WINAPI *RegDeleteKeyExA)(HKEY, LPCSTR, REGSAM, DWORD);
};

// Entries of ntdll; allocated on first use by LoadNtdllBinding.
struct NtdllTable {
    HMODULE module;
    void(WINAPI *RtlGetNtVersionNumbers)(DWORD *, DWORD *, DWORD *);
};

// Entries of the shell; allocated by LoadShell32ForNt. SHFolder only supplies what Shell32 lacks.
struct Shell32Table {
    HMODULE shell32;
    HMODULE shfolder;  // null when that library is absent
    DWORD_PTR(WINAPI *SHGetFileInfoA)(LPCSTR, DWORD, SHFILEINFOA *, UINT, UINT);
    DWORD_PTR(WINAPI *SHGetFileInfoW)(LPCWSTR, DWORD, SHFILEINFOW *, UINT, UINT);
    HRESULT(WINAPI *SHGetFolderPathA)(HWND, int, HANDLE, DWORD, LPSTR);
    HRESULT(WINAPI *SHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    int(WINAPI *SHCreateDirectoryExA)(HWND, LPCSTR, const SECURITY_ATTRIBUTES *);
    int(WINAPI *SHCreateDirectoryExW)(HWND, LPCWSTR, const SECURITY_ATTRIBUTES *);
    void(WINAPI *SHChangeNotify)(LONG, UINT, LPCVOID, LPCVOID);
};

extern Kernel32Table Kernel32Binding;
extern Advapi32Table *Advapi32Binding;  // null until made
extern NtdllTable *NtdllBinding;        // null until made
extern Shell32Table *Shell32Binding;    // null until made or when Shell32 is missing

// Loads a library of the system folder by its full path (name like "advapi32.DLL"); null
// when the folder cannot be read, the path is too long or the library does not load.
HMODULE LoadSystemLibrary(const wchar_t *name);

// Fills Kernel32Binding from the loaded kernel32; does nothing once filled. Returns true.
bool LoadKernel32ForNt();
// Makes Shell32Binding: Shell32 (required; false and no table without it), then SHFolder for
// the entries Shell32 lacks. Does nothing and returns true once made.
bool LoadShell32ForNt();
// Makes Advapi32Binding / NtdllBinding on first use; false (and no table) when the library
// cannot be had, so the next call tries again.
bool LoadAdvapi32Binding();
bool LoadNtdllBinding();

// Kernel32 wrappers: the arguments and results of the system functions they stand for.
BOOL OsCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
HANDLE OsCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL OsSetFileAttributesW(LPCWSTR path, DWORD attributes);
DWORD OsGetFileAttributesA(LPCSTR path);
DWORD OsGetFileAttributesW(LPCWSTR path);
HANDLE OsFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL OsFindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
DWORD OsFormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                       DWORD size, va_list *arguments);
int OsGetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
BOOL OsRemoveDirectoryA(LPCSTR path);
HANDLE OsCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL OsDeleteFileA(LPCSTR path);
BOOL OsSetFileAttributesA(LPCSTR path, DWORD attributes);
// Fills info with the native system information; false when the entry is missing (the caller
// then uses GetSystemInfo).
bool OsGetNativeSystemInfo(SYSTEM_INFO *info);

// Advapi32 wrappers; 0 (failure) when the entry or its library is missing.
BOOL OsSetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                    SECURITY_DESCRIPTOR_CONTROL bits);
BOOL OsConvertStringSidToSidA(LPCSTR text, PSID *sid);
// RegDeleteKeyExA with the view bits of access (KEY_WOW64_64KEY / KEY_WOW64_32KEY); where the
// entry is missing (before 64-bit Windows) RegDeleteKeyA of the only view.
LONG OsRegDeleteKeyExA(HKEY key, LPCSTR subkey, REGSAM access);

// Major, minor and build (low 16 bits) from ntdll; all three 0 when the entry is missing.
void GetNtVersionNumbers(DWORD *major, DWORD *minor, DWORD *build);

// Shell wrappers. The two file-info wrappers zero the record and pass its size; their result
// is SHGetFileInfo's (the imported one when the table lacks the entry).
DWORD_PTR ShellGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA *info, UINT flags);
DWORD_PTR ShellGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW *info, UINT flags);
// 1 when the entry is missing.
HRESULT ShellGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
// E_FAIL when the entry is missing.
HRESULT ShellGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
// E_FAIL when the entry is missing.
int ShellCreateDirectoryA(HWND owner, LPCSTR path, const SECURITY_ATTRIBUTES *security);
int ShellCreateDirectoryW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES *security);
// Nothing happens when the entry is missing.
void ShellChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2);

// The shared scratch buffer: at least n bytes, the first n zero; null for n = 0, for a
// request too large to round up, or when the memory cannot be had (the old block is then
// released). The block stays valid until the next request of this buffer by any function;
// the caller never releases it. Grows in steps of 256 bytes, never shrinks.
void *ScratchBuffer(size_t n);
// The same for the second buffer, used only by the language formatting.
void *FormatScratchW(size_t n);

// Size text of FormatSizeA in ScratchBuffer (2048-byte request); null without the buffer.
const char *SizeTextScratch(uint64_t bytes);
// Version text of FormatVersionA in ScratchBuffer (10400 gives "1.04.00"); null without it.
const char *VersionTextScratch(uint32_t version);
