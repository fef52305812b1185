/*
 * Creates shortcut files through the shell's COM object, tells the shell about changed folders and
 * tests the Windows version. CreateShellLinkA brackets SaveLink with COM start and end, and
 * SaveLink releases its interfaces before it returns, so none outlives COM.
 */
#include "setup/common/setupshell.h"

#include <objbase.h>
#include <shlobj.h>

#include "foundation/bindings.h"
#include "foundation/osversion.h"

namespace {

// CLSID_ShellLink and the two interfaces, spelled out so that no GUID library is needed.
const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HRESULT SaveLink(const wchar_t *linkPath, const char *target, const char *workingFolder,
                 const char *arguments)
{
    IShellLinkA *link = nullptr;
    HRESULT result = ::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkA,
                                        reinterpret_cast<void **>(&link));
    if (FAILED(result))
        return result;
    // The results of the setters are not looked at; creation, QueryInterface and Save decide the
    // outcome.
    link->SetPath(target);
    link->SetWorkingDirectory(workingFolder);
    link->SetArguments(arguments ? arguments : "");
    link->SetShowCmd(0);
    link->SetIconLocation(target, 0);
    IPersistFile *file = nullptr;
    result = link->QueryInterface(kPersistFile, reinterpret_cast<void **>(&file));
    if (SUCCEEDED(result)) {
        result = file->Save(linkPath, TRUE);
        file->Release();
    }
    link->Release();
    // Other success codes become S_OK, so callers may treat a nonzero result as an error.
    return FAILED(result) ? result : S_OK;
}

}  // namespace

HRESULT CreateShellLinkA(const wchar_t *linkPath, const char *target, const char *workingFolder,
                         const char *arguments)
{
    const HRESULT com = ::CoInitialize(nullptr);
    const HRESULT result = SaveLink(linkPath, target, workingFolder, arguments);
    // CoInitialize also succeeds (S_FALSE) when COM is already running on the thread, and that
    // call must be balanced too. If it fails because the thread uses another COM mode, the work
    // still goes ahead and nothing is undone.
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return result;
}

void NotifyFolderUpdated(const wchar_t *folder)
{
    ShellChangeNotify(SHCNE_UPDATEDIR, 0x2005, folder, nullptr);
}

bool IsWindows8OrLater()
{
    // Both ends count: a code above kOsServer2016 gives false, as does one below kOs8.
    const int32_t code = GetOsVersionCode();
    return code >= kOs8 && code <= kOsServer2016;
}
