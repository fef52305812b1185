/*
 * Resolves Windows API entries by name at run time and offers wrappers that call through the
 * resulting tables. A loader that has succeeded once returns at once on later calls. Kernel32
 * wrappers mostly fall back to the linked function, the Advapi32 and ntdll ones load their table
 * on first use, and the shell ones use a table just when LoadShell32ForNt has filled it. The
 * scratch buffers at the end are reused, so a returned pointer lasts until the next request on the
 * same buffer. Tables and buffers are shared without a lock.
 */
#include "foundation/bindings.h"
#include "foundation/devicebinding.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/textutil.h"

// Starts zeroed, and a null entry means "use the linked function", so most wrappers work before
// LoadKernel32ForNt has run.
Kernel32Table Kernel32Binding = {};
// The three pointers stay null until their loader has succeeded; after a failure the next call
// tries again.
Advapi32Table *Advapi32Binding = nullptr;
NtdllTable *NtdllBinding = nullptr;
Shell32Table *Shell32Binding = nullptr;

namespace {

// Looks an entry up by its exported name and stores it in the typed pointer (null if absent).
template <typename F>
void Bind(HMODULE module, const char *name, F &entry)
{
    // F is deduced from the field, and nothing checks it against the real export, so the signature
    // declared in the table must be right. A null module gives a null entry.
    entry = module ? reinterpret_cast<F>(reinterpret_cast<void *>(::GetProcAddress(module, name))) : nullptr;
}

template <typename F>
void BindIfMissing(HMODULE module, const char *name, F &entry)
{
    // Keeps what an earlier module supplied, so the order of the modules decides which one wins.
    if (!entry)
        Bind(module, name, entry);
}

}  // namespace

void HardenDllSearch()
{
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return;
    // Both functions are looked up by name, so a system that lacks one of them still runs and gets
    // the other setting.
    BOOL(WINAPI * setDllDirectory)(LPCWSTR) = nullptr;
    BOOL(WINAPI * setDefaultDirectories)(DWORD) = nullptr;
    Bind(kernel, "SetDllDirectoryW", setDllDirectory);
    Bind(kernel, "SetDefaultDllDirectories", setDefaultDirectories);
    if (setDllDirectory)
        setDllDirectory(L"");
    // Applies to the whole process: later loads by bare name that give no search flags of their
    // own look in the system folder, so a library beside the program is no longer found that way.
    if (setDefaultDirectories)
        setDefaultDirectories(0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
}

// Takes a bare file name and loads it by full path from the system folder, so the usual search
// order plays no part. Returns null for a null name, a path that does not fit or a failed load.
// The module stays loaded; nothing here frees it.
HMODULE LoadSystemLibrary(const wchar_t *name)
{
    if (!name)
        return nullptr;
    // The 64 extra characters leave room for the separator and the library name.
    wchar_t path[MAX_PATH + 64];
    const UINT folder = ::GetSystemDirectoryW(path, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small,
    // so a value of MAX_PATH or more means that path holds no usable text.
    if (folder == 0 || folder >= MAX_PATH)
        return nullptr;
    size_t length = folder;
    const size_t nameLength = wcslen(name);
    // One place for the separator and one for the terminator. A 19-character folder and
    // "advapi32.DLL" need 19 + 1 + 12 + 1 = 33 of the MAX_PATH + 64 places.
    if (length + 1 + nameLength + 1 > sizeof path / sizeof path[0])
        return nullptr;
    if (path[length - 1] != L'\\')
        path[length++] = L'\\';
    // The extra character is the terminator; path is not terminated after the separator until this
    // copy.
    memcpy(path + length, name, (nameLength + 1) * sizeof(wchar_t));
    // The library's own dependencies are then searched from the system folder too.
    return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool LoadKernel32ForNt()
{
    if (Kernel32Binding.loaded)
        return true;
    // kernel32 is mapped in every Windows process, so a handle is enough and no reference is
    // taken.
    HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
    Kernel32Table &t = Kernel32Binding;
    Bind(k, "CreateDirectoryA", t.CreateDirectoryA);
    Bind(k, "CreateFileW", t.CreateFileW);
    Bind(k, "SetFileAttributesW", t.SetFileAttributesW);
    Bind(k, "GetFileAttributesA", t.GetFileAttributesA);
    Bind(k, "GetFileAttributesW", t.GetFileAttributesW);
    Bind(k, "FindFirstFileW", t.FindFirstFileW);
    Bind(k, "FindNextFileW", t.FindNextFileW);
    Bind(k, "FormatMessageW", t.FormatMessageW);
    Bind(k, "GetLocaleInfoW", t.GetLocaleInfoW);
    Bind(k, "GetNativeSystemInfo", t.GetNativeSystemInfo);
    Bind(k, "RemoveDirectoryA", t.RemoveDirectoryA);
    Bind(k, "CreateFileA", t.CreateFileA);
    Bind(k, "DeleteFileA", t.DeleteFileA);
    Bind(k, "SetFileAttributesA", t.SetFileAttributesA);
    // Set even if some entries were not found. Those stay null and are handled by their wrappers,
    // and the lookup is not repeated.
    t.loaded = true;
    return true;
}

bool LoadShell32ForNt()
{
    if (Shell32Binding)
        return true;
    // Must be zeroed memory: BindIfMissing fills just the entries that are null.
    auto *t = static_cast<Shell32Table *>(calloc(1, sizeof(Shell32Table)));
    if (!t)
        return false;
    t->shell32 = LoadSystemLibrary(L"Shell32.DLL");
    if (!t->shell32) {
        free(t);
        return false;
    }
    // Optional, unlike Shell32: if it fails to load, its handle is null and the second pass leaves
    // missing entries null.
    t->shfolder = LoadSystemLibrary(L"SHFolder.DLL");
    // Shell32 comes first, so SHFolder supplies just the entries Shell32 lacks.
    for (HMODULE m : {t->shell32, t->shfolder}) {
        BindIfMissing(m, "SHGetFileInfoA", t->SHGetFileInfoA);
        BindIfMissing(m, "SHGetFileInfoW", t->SHGetFileInfoW);
        BindIfMissing(m, "SHGetFolderPathA", t->SHGetFolderPathA);
        BindIfMissing(m, "SHGetFolderPathW", t->SHGetFolderPathW);
        BindIfMissing(m, "SHCreateDirectoryExA", t->SHCreateDirectoryExA);
        BindIfMissing(m, "SHCreateDirectoryExW", t->SHCreateDirectoryExW);
        BindIfMissing(m, "SHChangeNotify", t->SHChangeNotify);
    }
    // Published last, so the wrappers see either no table or a filled one.
    Shell32Binding = t;
    return true;
}

bool LoadAdvapi32Binding()
{
    if (Advapi32Binding)
        return true;
    auto *t = static_cast<Advapi32Table *>(calloc(1, sizeof(Advapi32Table)));
    if (!t)
        return false;
    t->module = LoadSystemLibrary(L"advapi32.DLL");
    if (!t->module) {
        free(t);
        return false;
    }
    // An export that is absent leaves its entry null without failing the load, so the wrappers
    // check the table and the entry separately.
    Bind(t->module, "SetSecurityDescriptorControl", t->SetSecurityDescriptorControl);
    Bind(t->module, "ConvertStringSidToSidA", t->ConvertStringSidToSidA);
    Bind(t->module, "RegDeleteKeyExA", t->RegDeleteKeyExA);
    Advapi32Binding = t;
    return true;
}

bool LoadNtdllBinding()
{
    if (NtdllBinding)
        return true;
    // ntdll is mapped in every process too, so it is not loaded here and needs no release.
    HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
    if (!module)
        return false;
    auto *t = static_cast<NtdllTable *>(calloc(1, sizeof(NtdllTable)));
    if (!t)
        return false;
    t->module = module;
    Bind(module, "RtlGetNtVersionNumbers", t->RtlGetNtVersionNumbers);
    NtdllBinding = t;
    return true;
}

// Kernel32 wrappers

BOOL OsCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    // Null means that the table is not loaded or the export was not found; the linked function
    // then gets the same arguments. The other kernel32 wrappers follow this pattern, except
    // OsGetNativeSystemInfo.
    auto f = Kernel32Binding.CreateDirectoryA;
    return f ? f(path, security) : ::CreateDirectoryA(path, security);
}

HANDLE OsCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile)
{
    auto f = Kernel32Binding.CreateFileW;
    return f ? f(path, access, share, security, disposition, flags, templateFile)
             : ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

BOOL OsSetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    auto f = Kernel32Binding.SetFileAttributesW;
    return f ? f(path, attributes) : ::SetFileAttributesW(path, attributes);
}

DWORD OsGetFileAttributesA(LPCSTR path)
{
    auto f = Kernel32Binding.GetFileAttributesA;
    return f ? f(path) : ::GetFileAttributesA(path);
}

DWORD OsGetFileAttributesW(LPCWSTR path)
{
    auto f = Kernel32Binding.GetFileAttributesW;
    return f ? f(path) : ::GetFileAttributesW(path);
}

HANDLE OsFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    auto f = Kernel32Binding.FindFirstFileW;
    return f ? f(pattern, data) : ::FindFirstFileW(pattern, data);
}

BOOL OsFindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    auto f = Kernel32Binding.FindNextFileW;
    return f ? f(find, data) : ::FindNextFileW(find, data);
}

DWORD OsFormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                       DWORD size, va_list *arguments)
{
    auto f = Kernel32Binding.FormatMessageW;
    return f ? f(flags, source, messageId, languageId, buffer, size, arguments)
             : ::FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
}

int OsGetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size)
{
    auto f = Kernel32Binding.GetLocaleInfoW;
    return f ? f(locale, type, data, size) : ::GetLocaleInfoW(locale, type, data, size);
}

BOOL OsRemoveDirectoryA(LPCSTR path)
{
    auto f = Kernel32Binding.RemoveDirectoryA;
    return f ? f(path) : ::RemoveDirectoryA(path);
}

HANDLE OsCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile)
{
    auto f = Kernel32Binding.CreateFileA;
    return f ? f(path, access, share, security, disposition, flags, templateFile)
             : ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

BOOL OsDeleteFileA(LPCSTR path)
{
    auto f = Kernel32Binding.DeleteFileA;
    return f ? f(path) : ::DeleteFileA(path);
}

BOOL OsSetFileAttributesA(LPCSTR path, DWORD attributes)
{
    auto f = Kernel32Binding.SetFileAttributesA;
    return f ? f(path, attributes) : ::SetFileAttributesA(path, attributes);
}

// Has no linked fallback: it returns false, with info untouched, until LoadKernel32ForNt has found
// the entry. Callers need another source for that case.
bool OsGetNativeSystemInfo(SYSTEM_INFO *info)
{
    auto f = Kernel32Binding.GetNativeSystemInfo;
    if (!f || !info)
        return false;
    f(info);
    return true;
}

// Advapi32 and ntdll wrappers

BOOL OsSetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                    SECURITY_DESCRIPTOR_CONTROL bits)
{
    // The order matters: the table pointer may be followed only after the load has succeeded. This
    // FALSE comes without a system call, so the last error need not explain it.
    if (!LoadAdvapi32Binding() || !Advapi32Binding->SetSecurityDescriptorControl)
        return FALSE;
    return Advapi32Binding->SetSecurityDescriptorControl(descriptor, mask, bits);
}

BOOL OsConvertStringSidToSidA(LPCSTR text, PSID *sid)
{
    // On this path *sid is not written.
    if (!LoadAdvapi32Binding() || !Advapi32Binding->ConvertStringSidToSidA)
        return FALSE;
    return Advapi32Binding->ConvertStringSidToSidA(text, sid);
}

LONG OsRegDeleteKeyExA(HKEY key, LPCSTR subkey, REGSAM access)
{
    // Just the registry view bits are passed on: KEY_ALL_ACCESS | KEY_WOW64_64KEY becomes
    // KEY_WOW64_64KEY.
    if (LoadAdvapi32Binding() && Advapi32Binding->RegDeleteKeyExA)
        return Advapi32Binding->RegDeleteKeyExA(key, subkey, access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY), 0);
    // This older function has no view argument, so access has no effect here and the key is
    // deleted in the default view of the process.
    return ::RegDeleteKeyA(key, subkey);
}

void GetNtVersionNumbers(DWORD *major, DWORD *minor, DWORD *build)
{
    // These zeros are what the caller gets if the entry is not available, so a major version of 0
    // means unknown.
    DWORD a = 0, b = 0, c = 0;
    if (LoadNtdllBinding() && NtdllBinding->RtlGetNtVersionNumbers) {
        NtdllBinding->RtlGetNtVersionNumbers(&a, &b, &c);
        // The upper bits of the build value hold flags, not part of the number: 0xF0004A61 becomes
        // 0x4A61, which is 19041.
        c &= 0xFFFF;
    }
    // Any of the three outputs may be null.
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    if (build)
        *build = c;
}

// Shell wrappers

DWORD_PTR ShellGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA *info, UINT flags)
{
    // Cleared before the call, so the caller reads zeros and not stale data if the query fills
    // nothing.
    if (info)
        memset(info, 0, sizeof *info);
    const UINT size = info ? sizeof *info : 0;
    // Does not load the table itself; without it, the linked function does the work.
    if (Shell32Binding && Shell32Binding->SHGetFileInfoA)
        return Shell32Binding->SHGetFileInfoA(path, attributes, info, size, flags);
    return ::SHGetFileInfoA(path, attributes, info, size, flags);
}

DWORD_PTR ShellGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW *info, UINT flags)
{
    if (info)
        memset(info, 0, sizeof *info);
    const UINT size = info ? sizeof *info : 0;
    if (Shell32Binding && Shell32Binding->SHGetFileInfoW)
        return Shell32Binding->SHGetFileInfoW(path, attributes, info, size, flags);
    return ::SHGetFileInfoW(path, attributes, info, size, flags);
}

HRESULT ShellGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path)
{
    if (Shell32Binding && Shell32Binding->SHGetFolderPathA)
        return Shell32Binding->SHGetFolderPathA(owner, folder, token, flags, path);
    return 1;
}

HRESULT ShellGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path)
{
    // There is no linked fallback here: without the table or the entry the call fails and path is
    // not written, so LoadShell32ForNt has to run first.
    if (Shell32Binding && Shell32Binding->SHGetFolderPathW)
        return Shell32Binding->SHGetFolderPathW(owner, folder, token, flags, path);
    return E_FAIL;
}

int ShellCreateDirectoryA(HWND owner, LPCSTR path, const SECURITY_ATTRIBUTES *security)
{
    // The shell function returns 0 for success. E_FAIL is nonzero, so a check against 0 also
    // catches the missing table.
    if (Shell32Binding && Shell32Binding->SHCreateDirectoryExA)
        return Shell32Binding->SHCreateDirectoryExA(owner, path, security);
    return E_FAIL;
}

int ShellCreateDirectoryW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES *security)
{
    if (Shell32Binding && Shell32Binding->SHCreateDirectoryExW)
        return Shell32Binding->SHCreateDirectoryExW(owner, path, security);
    return E_FAIL;
}

void ShellChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2)
{
    // Without the table the notification is dropped, and the caller is not told.
    if (Shell32Binding && Shell32Binding->SHChangeNotify)
        Shell32Binding->SHChangeNotify(event, flags, item1, item2);
}

// Scratch buffers

namespace {

// capacity is 0 exactly when block is null; Request relies on this when it reuses a block.
struct Scratch {
    void *block;
    size_t capacity;
};

// Two separate buffers, so text built in one survives a request on the other.
Scratch generalScratch = {nullptr, 0};
Scratch formatScratch = {nullptr, 0};

// Returns a block whose first n bytes are zero, growing it when needed. The block never shrinks
// and stays owned by the Scratch, so callers must not free it.
void *Request(Scratch &s, size_t n)
{
    if (n == 0)
        return nullptr;
    // The rounded size (next multiple of 256 above n) must not wrap.
    if (n > SIZE_MAX - 256)
        return nullptr;
    if (s.capacity < n) {
        // The old contents are not kept, and pointers from earlier requests dangle from here on.
        free(s.block);
        // Reset before malloc, so a failed allocation leaves a valid empty buffer and the next
        // request does not free the old block again.
        s.block = nullptr;
        s.capacity = 0;
        // Rounds up to a multiple of 256 that is strictly above n: 1 gives 256, 256 gives 512,
        // 2048 gives 2304.
        const size_t size = ((n >> 8) + 1) << 8;
        void *block = malloc(size);
        if (!block)
            return nullptr;
        memset(block, 0, size);
        s.block = block;
        s.capacity = size;
    } else {
        // Clears just the n bytes asked for. After a request for 100, bytes from 100 on may still
        // hold old data.
        memset(s.block, 0, n);
    }
    return s.block;
}

}  // namespace

// The result is valid until the next call of this function or of the two text functions below,
// which use the same buffer.
void *ScratchBuffer(size_t n) { return Request(generalScratch, n); }

void *FormatScratchW(size_t n) { return Request(formatScratch, n); }

// Two results cannot be used side by side: a second call, or one of VersionTextScratch, overwrites
// the first text. Copy it to keep it. Returns null when memory runs out.
const char *SizeTextScratch(uint64_t bytes)
{
    char *text = static_cast<char *>(ScratchBuffer(2048));
    if (!text)
        return nullptr;
    FormatSizeA(text, bytes);
    return text;
}

// Shares its buffer with SizeTextScratch, so the same rule holds: use or copy the text before the
// next request.
const char *VersionTextScratch(uint32_t version)
{
    char *text = static_cast<char *>(ScratchBuffer(2048));
    if (!text)
        return nullptr;
    FormatVersionA(text, version);
    return text;
}
