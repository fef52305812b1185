/*
 * Wraps the configuration-manager and setup calls so that callers get a plain value, a zeroed and
 * filled record or a heap buffer. The devnode queries go through function pointers that
 * LoadCmBinding resolves at first use and keeps in one process-wide record; each query loads it on
 * demand and then checks its own pointer. The enumeration helpers fill the record of one index,
 * and an interface record filled that way is the input of GetInterfaceDetail. Answers of variable
 * length take two calls, one for the size and one for the data.
 */
#include "disk/device/devicesetup.h"

#include "disk/device/storageio.h"
#include "foundation/devicebinding.h"

#include <cstdlib>
#include <cstring>

namespace {

using CmGetDevNodeStatusFn = DWORD(WINAPI *)(PULONG, PULONG, DWORD, ULONG);
using CmGetParentFn = DWORD(WINAPI *)(PDWORD, DWORD, ULONG);
using CmGetDevNodeRegistryPropertyAFn = DWORD(WINAPI *)(DWORD, ULONG, PULONG, PVOID, PULONG, ULONG);

// An entry that the module does not export stays null although the load succeeds, so test an entry
// before calling it.
struct CmBinding {
    HMODULE module;
    CmGetDevNodeStatusFn getStatus;
    CmGetParentFn getParent;
    CmGetDevNodeRegistryPropertyAFn getProperty;
};

CmBinding *cmBinding = nullptr;  // made at first use, kept for the process

template <typename Fn>
Fn BindEntry(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(DeviceBinding.GetProcAddress(module, name)));
}

// Record sizes with 4-byte pointers: cbSize 4 + GUID 16 + two fields of 4 = 28 for both records,
// and cbSize 4 + one path character = 5 for the detail. The setup calls reject a record whose
// cbSize is not the one they expect.
constexpr DWORD kSpDevinfoDataSize = 28;
constexpr DWORD kSpInterfaceDataSize = 28;
constexpr DWORD kSpInterfaceDetailSize = 5;  // cbSize of the 8-bit detail record

}  // namespace

bool LoadCmBinding()
{
    if (cmBinding)
        return true;
    CmBinding *b = static_cast<CmBinding *>(calloc(1, sizeof(CmBinding)));
    if (!b)
        return false;
    b->module = DeviceBinding.LoadLibraryA("SETUPAPI.DLL");
    if (!b->module) {
        free(b);
        return false;
    }
    b->getStatus = BindEntry<CmGetDevNodeStatusFn>(b->module, "CM_Get_DevNode_Status");
    b->getParent = BindEntry<CmGetParentFn>(b->module, "CM_Get_Parent");
    b->getProperty =
        BindEntry<CmGetDevNodeRegistryPropertyAFn>(b->module, "CM_Get_DevNode_Registry_PropertyA");
    // Published only when filled. After a failed load it stays null, so the next call tries again.
    cmBinding = b;
    return true;
}

ULONG GetDevnodeStatus(uint32_t devnode)
{
    if (!LoadCmBinding() || !cmBinding->getStatus)
        return 0;
    ULONG status = 0, problem = 0;
    // Nonzero is a failure code. Returning 0 then means no flags, so IsDevnodeStarted treats an
    // unreadable devnode as not started.
    if (cmBinding->getStatus(&status, &problem, devnode, 0) != 0)
        return 0;
    return status;
}

bool IsDevnodeStarted(uint32_t devnode) { return (GetDevnodeStatus(devnode) & kDnStarted) != 0; }

uint32_t GetParentDevnode(uint32_t devnode)
{
    if (!LoadCmBinding() || !cmBinding->getParent)
        return 0;
    DWORD parent = 0;
    if (cmBinding->getParent(&parent, devnode, 0) != 0)
        return 0;
    return parent;
}

void *GetDevnodePropertyA(uint32_t devnode, ULONG property, ULONG expectedType, ULONG *size)
{
    if (devnode == 0 || !LoadCmBinding() || !cmBinding->getProperty)
        return nullptr;
    ULONG type = 0, length = 0;
    // The result is not tested: without a buffer the call reports an error even when it delivers
    // type and length, so those two decide.
    cmBinding->getProperty(devnode, property, &type, nullptr, &length, 0);
    // A length of 0xFFFFFFFF would make length + 1 wrap to 0 and allocate nothing usable.
    if (length == 0 || type != expectedType || length == 0xFFFFFFFFu)
        return nullptr;
    // One zero byte past the answer keeps a text terminated whatever the property holds.
    void *buffer = calloc(1, length + 1);
    if (!buffer)
        return nullptr;
    ULONG got = length;
    if (cmBinding->getProperty(devnode, property, &type, buffer, &got, 0) != 0) {
        free(buffer);
        return nullptr;
    }
    // The smaller value keeps the reported size within the allocation if the property changed
    // between the two calls.
    if (size)
        *size = got < length ? got : length;
    return buffer;
}

DWORD EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA *record)
{
    memset(record, 0, sizeof *record);
    record->cbSize = kSpDevinfoDataSize;
    if (!DeviceBinding.SetupDiEnumDeviceInfo(set, index, record))
        return LastErrorOrNotFound();
    return 0;
}

DWORD EnumDeviceInterface(HDEVINFO set, const GUID *classGuid, DWORD index, SP_DEVICE_INTERFACE_DATA *record)
{
    memset(record, 0, sizeof *record);
    record->cbSize = kSpInterfaceDataSize;
    if (!DeviceBinding.SetupDiEnumDeviceInterfaces(set, nullptr, classGuid, index, record))
        return LastErrorOrNotFound();
    return 0;
}

void *GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface)
{
    DWORD required = 0;
    // The size query is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other outcome gives
    // no usable size.
    if (DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &required, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    // A record of 4 bytes or less has no room for a path after cbSize.
    if (required <= kDetailPathOffset || required == 0xFFFFFFFFu)
        return nullptr;
    // One zero byte past the answer keeps the path terminated.
    uint8_t *detail = static_cast<uint8_t *>(calloc(1, required + 1));
    if (!detail)
        return nullptr;
    reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(detail)->cbSize = kSpInterfaceDetailSize;
    if (!DeviceBinding.SetupDiGetDeviceInterfaceDetailA(
            set, iface, reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(detail), required, nullptr,
            nullptr)) {
        free(detail);
        return nullptr;
    }
    return detail;
}
