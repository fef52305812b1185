// The simulated device tree as the setup and configuration-manager interfaces report it,
// and device-change notification registrations.
#include "sim/siminternal.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace simdock {

const GUID kGuidDiskInterface = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kGuidUsbHostController = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
const GUID kGuidUsbHub = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID kGuidUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kGuidUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
static const GUID kGuidDiskClass = {
    0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace {

constexpr DWORD kCrSuccess = 0x00, kCrInvalidPointer = 0x03, kCrInvalidFlag = 0x04, kCrNoSuchDevnode = 0x0D,
                kCrBufferSmall = 0x1A, kCrNoSuchValue = 0x25, kCrInvalidProperty = 0x35;
constexpr DWORD kDnDriverLoaded = 0x2, kDnStarted = 0x8, kDnHasProblem = 0x400, kDnDisableable = 0x2000,
                kDnNtEnumerator = 0x800000, kDnNtDriver = 0x1000000;
constexpr DWORD kCmProbFailedStart = 10;
constexpr DWORD kSetMagic = 0x53455444;

struct InfoSet {
    DWORD magic = kSetMagic;
    bool interfaces = false;
    GUID cls = {};
    std::vector<DWORD> nodes;
};

const DWORD kAllNodes[] = {kDevnodeBus,  kDevnodeHostController, kDevnodeRootHub, kDevnodeDock,
                           kDevnodeBay1, kDevnodeBay1 + 1,       kDevnodeSystem};

// The disk of a devnode, or null.
Disk *DiskOfDevnode(DWORD dn)
{
    for (Disk *d : AllDisks())
        if (d->devnode == dn)
            return d;
    return nullptr;
}

// Whether the tree holds the devnode at all (present or a phantom).
bool DevnodeKnown(DWORD dn)
{
    if (!P().loaded)
        return false;
    if (dn == kDevnodeBus || dn == kDevnodeHostController || dn == kDevnodeRootHub || dn == kDevnodeDock)
        return true;
    return DiskOfDevnode(dn) != nullptr;
}

// The parent devnode in the simulated tree; 0 for the root and unknown nodes.
DWORD ParentOf(DWORD dn)
{
    switch (dn) {
    case kDevnodeHostController: return kDevnodeBus;
    case kDevnodeRootHub: return kDevnodeHostController;
    case kDevnodeDock: return kDevnodeRootHub;
    case kDevnodeSystem: return kDevnodeBus;
    default: return dn == kDevnodeBay1 || dn == kDevnodeBay1 + 1 ? kDevnodeDock : 0;
    }
}

// Setup class of a devnode (USB or disk drive); all zero for the bus.
GUID SetupClassOf(DWORD dn)
{
    if (dn == kDevnodeHostController || dn == kDevnodeRootHub || dn == kDevnodeDock)
        return kGuidUsbClass;
    if (DiskOfDevnode(dn))
        return kGuidDiskClass;
    return GUID{};
}

// CM_DRP_DEVICEDESC text of a devnode.
std::string DeviceDescription(DWORD dn)
{
    switch (dn) {
    case kDevnodeHostController: return "Standard Enhanced PCI to USB Host Controller";
    case kDevnodeRootHub: return "USB Root Hub";
    case kDevnodeDock: return "USB Mass Storage Device";
    case kDevnodeBus: return "PCI bus";
    default: return "Disk drive";
    }
}

// The set behind a handle the simulation handed out, or null.
InfoSet *SetOf(HDEVINFO set)
{
    if (!P().infoSets.count(set))
        return nullptr;
    InfoSet *s = static_cast<InfoSet *>(set);
    return s->magic == kSetMagic ? s : nullptr;
}

// Sets the last error and returns FALSE.
BOOL Fail(DWORD err)
{
    SetLastError(err);
    return FALSE;
}

// CM_Get_DevNode_Status: CR_INVALID_POINTER, CR_INVALID_FLAG, CR_NO_SUCH_DEVNODE; a disk that
// is not started reports a problem instead of DN_STARTED.
DWORD WINAPI CmGetDevNodeStatus(PULONG status, PULONG problem, DWORD dn, ULONG flags)
{
    if (!status || !problem)
        return kCrInvalidPointer;
    if (flags)
        return kCrInvalidFlag;
    if (!DevnodePresent(dn))
        return kCrNoSuchDevnode;
    Disk *d = DiskOfDevnode(dn);
    *problem = 0;
    *status = kDnDriverLoaded | kDnStarted | kDnDisableable | kDnNtEnumerator | kDnNtDriver;
    if (d && !d->started) {
        *status = kDnHasProblem | kDnDisableable | kDnNtEnumerator | kDnNtDriver;
        *problem = kCmProbFailedStart;
    }
    return kCrSuccess;
}

// CM_Get_Parent: the parent devnode; CR_NO_SUCH_DEVNODE for absent nodes and the root.
DWORD WINAPI CmGetParent(PDWORD parent, DWORD dn, ULONG flags)
{
    if (!parent)
        return kCrInvalidPointer;
    if (flags)
        return kCrInvalidFlag;
    *parent = 0;
    if (!DevnodePresent(dn))
        return kCrNoSuchDevnode;
    DWORD p = ParentOf(dn);
    if (!p)
        return kCrNoSuchDevnode;
    *parent = p;
    return kCrSuccess;
}

// CM_Get_DevNode_Registry_PropertyA: REG_SZ device description (every node) and friendly
// name (disks); CR_BUFFER_SMALL with the size, CR_NO_SUCH_VALUE, CR_INVALID_PROPERTY.
DWORD WINAPI CmGetDevNodeRegistryPropertyA(DWORD dn, ULONG property, PULONG type, PVOID buffer, PULONG length,
                                           ULONG flags)
{
    if (!length)
        return kCrInvalidPointer;
    if (flags)
        return kCrInvalidFlag;
    if (property < 1 || property > 0x25)
        return kCrInvalidProperty;
    if (!DevnodePresent(dn))
        return kCrNoSuchDevnode;
    std::string value;
    Disk *d = DiskOfDevnode(dn);
    if (property == 1 /* CM_DRP_DEVICEDESC */)
        value = DeviceDescription(dn);
    else if (property == 0x0D /* CM_DRP_FRIENDLYNAME */ && d)
        value = d->FriendlyName();
    else
        return kCrNoSuchValue;
    DWORD needed = (DWORD)value.size() + 1;
    if (type)
        *type = REG_SZ;
    if (!buffer || *length < needed) {
        *length = needed;
        return kCrBufferSmall;
    }
    memcpy(buffer, value.c_str(), needed);
    *length = needed;
    return kCrSuccess;
}

char g_fakeSetupApi;  // identity of the module the sim hands out for the setup library

// Whether a library name is the setup / configuration-manager library.
bool IsSetupLibraryName(LPCSTR name)
{
    if (!name)
        return false;
    std::string n = name;
    for (char &c : n)
        c = (char)tolower((unsigned char)c);
    size_t slash = n.find_last_of("\\/");
    if (slash != std::string::npos)
        n = n.substr(slash + 1);
    return n == "setupapi.dll" || n == "setupapi" || n == "cfgmgr32.dll" || n == "cfgmgr32";
}

}  // namespace

bool DevnodePresent(DWORD dn)
{
    if (!DevnodeKnown(dn))
        return false;
    if (dn == kDevnodeDock)
        return P().dock.present;
    if (Disk *d = DiskOfDevnode(dn))
        return DiskReachable(*d);
    return true;
}

bool InterfaceOfDevnode(DWORD dn, GUID *cls, std::string *path)
{
    if (!DevnodeKnown(dn))
        return false;
    char buf[256];
    switch (dn) {
    case kDevnodeHostController:
        *cls = kGuidUsbHostController;
        *path = "\\\\?\\pci#ven_8086&dev_24c2&subsys_00000000&rev_02#3&267a616a&0&e8#{3abf6f2d-71c4-462a-"
                "8a92-1e6861e6af27}";
        return true;
    case kDevnodeRootHub:
        *cls = kGuidUsbHub;
        *path = "\\\\?\\usb#root_hub#4&1b2c3d4e&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
        return true;
    case kDevnodeDock:
        *cls = kGuidUsbDevice;
        snprintf(buf, sizeof buf,
                 "\\\\?\\usb#vid_%04x&pid_%04x#5a0000000001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                 P().dock.vid, P().dock.pid);
        *path = buf;
        return true;
    default:
        if (Disk *d = DiskOfDevnode(dn)) {
            *cls = kGuidDiskInterface;
            *path = d->InterfacePath();
            return true;
        }
        return false;
    }
}

// LoadLibraryA: the setup library is the simulation's own module; others load for real.
HMODULE WINAPI SimLoadLibraryA(LPCSTR name)
{
    if (IsSetupLibraryName(name))
        return reinterpret_cast<HMODULE>(&g_fakeSetupApi);
    return ::LoadLibraryA(name);
}

// GetProcAddress: the simulation's CM and SetupDi entries from its module (127 otherwise).
FARPROC WINAPI SimGetProcAddress(HMODULE module, LPCSTR name)
{
    if (module != reinterpret_cast<HMODULE>(&g_fakeSetupApi))
        return ::GetProcAddress(module, name);
    if ((ULONG_PTR)name > 0xFFFF) {
        if (!strcmp(name, "CM_Get_DevNode_Status"))
            return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(CmGetDevNodeStatus));
        if (!strcmp(name, "CM_Get_Parent"))
            return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(CmGetParent));
        if (!strcmp(name, "CM_Get_DevNode_Registry_PropertyA"))
            return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(CmGetDevNodeRegistryPropertyA));
        struct Entry {
            const char *name;
            void *fn;
        } setup[] = {
            {"SetupDiGetClassDevsA", reinterpret_cast<void *>(SimSetupDiGetClassDevsA)},
            {"SetupDiEnumDeviceInfo", reinterpret_cast<void *>(SimSetupDiEnumDeviceInfo)},
            {"SetupDiEnumDeviceInterfaces", reinterpret_cast<void *>(SimSetupDiEnumDeviceInterfaces)},
            {"SetupDiGetDeviceInterfaceDetailA",
             reinterpret_cast<void *>(SimSetupDiGetDeviceInterfaceDetailA)},
            {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void *>(SimSetupDiDestroyDeviceInfoList)},
        };
        for (const Entry &e : setup)
            if (!strcmp(name, e.name))
                return reinterpret_cast<FARPROC>(e.fn);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// SetupDiGetClassDevsA: a set of the tree's devices of an interface class (DIGCF_DEVICEINTERFACE)
// or setup class; DIGCF_PRESENT drops absent devices. Enumerator filters and all-classes: 87.
HDEVINFO WINAPI SimSetupDiGetClassDevsA(const GUID *cls, PCSTR enumerator, HWND, DWORD flags)
{
    // Enumerator filters and the all-classes walk are not part of the simulated platform.
    if (enumerator || (flags & DIGCF_ALLCLASSES) || !cls) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto *set = new InfoSet;
    set->interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    set->cls = *cls;
    for (DWORD dn : kAllNodes) {
        if (!DevnodeKnown(dn))
            continue;
        if ((flags & DIGCF_PRESENT) && !DevnodePresent(dn))
            continue;
        if (set->interfaces) {
            GUID ic;
            std::string path;
            if (!InterfaceOfDevnode(dn, &ic, &path) || !IsEqualGUID(ic, *cls))
                continue;
            if (!DevnodePresent(dn))
                continue;  // a phantom device has no interface
        } else if (!IsEqualGUID(SetupClassOf(dn), *cls)) {
            continue;
        }
        set->nodes.push_back(dn);
    }
    P().infoSets.insert(set);
    SetLastError(0);
    return set;
}

// SetupDiEnumDeviceInfo: 6 unknown set, 1784 cbSize not 28, 259 past the end.
BOOL WINAPI SimSetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data)
{
    InfoSet *set = SetOf(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!data)
        return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != 28)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (index >= set->nodes.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    DWORD dn = set->nodes[index];
    data->ClassGuid = SetupClassOf(dn);
    data->DevInst = dn;
    data->Reserved = 0;
    SetLastError(0);
    return TRUE;
}

// SetupDiEnumDeviceInterfaces: the index-th interface of that class among the set's devices
// (in set order, so device i pairs with interface i); errors as SetupDiEnumDeviceInfo.
BOOL WINAPI SimSetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device, const GUID *cls,
                                           DWORD index, PSP_DEVICE_INTERFACE_DATA data)
{
    InfoSet *set = SetOf(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!cls || !data)
        return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != 28 || (device && device->cbSize != 28))
        return Fail(ERROR_INVALID_USER_BUFFER);
    DWORD seen = 0;
    for (DWORD dn : set->nodes) {
        if (device && device->DevInst != dn)
            continue;
        GUID ic;
        std::string path;
        if (!DevnodePresent(dn) || !InterfaceOfDevnode(dn, &ic, &path) || !IsEqualGUID(ic, *cls))
            continue;
        if (seen++ != index)
            continue;
        data->InterfaceClassGuid = ic;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = dn;
        SetLastError(0);
        return TRUE;
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

// SetupDiGetDeviceInterfaceDetailA: the two-call protocol (122 with the size), cbSize 5 checked
// (1784), the path in the system's "\\?\" lower-case form.
BOOL WINAPI SimSetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA iface,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                PDWORD required, PSP_DEVINFO_DATA device)
{
    InfoSet *set = SetOf(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!iface)
        return Fail(ERROR_INVALID_PARAMETER);
    if (iface->cbSize != 28)
        return Fail(ERROR_INVALID_USER_BUFFER);
    DWORD dn = (DWORD)iface->Reserved;
    bool member = false;
    for (DWORD n : set->nodes)
        member |= n == dn;
    GUID ic;
    std::string path;
    if (!member || !InterfaceOfDevnode(dn, &ic, &path))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD needed = 4 + (DWORD)path.size() + 1;
    if (!detail) {
        if (detailSize)
            return Fail(ERROR_INVALID_USER_BUFFER);
        if (required)
            *required = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (detailSize < 5 || detail->cbSize != 5)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) {
        if (required)
            *required = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (device && device->cbSize != 28)
        return Fail(ERROR_INVALID_USER_BUFFER);
    memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    if (required)
        *required = needed;
    if (device) {
        device->ClassGuid = SetupClassOf(dn);
        device->DevInst = dn;
        device->Reserved = 0;
    }
    SetLastError(0);
    return TRUE;
}

// SetupDiDestroyDeviceInfoList: 6 for a set that is not (or no longer) ours.
BOOL WINAPI SimSetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    InfoSet *set = SetOf(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    P().infoSets.erase(handle);
    delete set;
    SetLastError(0);
    return TRUE;
}

// RegisterDeviceNotificationA for windows and device-interface filters: 1400 bad window, 13
// bad filter record, 87 other flags or no filter.
HDEVNOTIFY WINAPI SimRegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags)
{
    if (flags & ~(DWORD)(DEVICE_NOTIFY_SERVICE_HANDLE | 4 /* all interface classes */)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) {  // no services in the simulation
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!recipient || !IsWindow((HWND)recipient)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!filter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto *hdr = static_cast<const DEV_BROADCAST_HDR *>(filter);
    if (hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || hdr->dbch_size < 32) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    GUID cls = {};
    if (!(flags & 4))
        memcpy(&cls, (const uint8_t *)filter + 12, sizeof cls);
    void *token = malloc(1);
    if (!token) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    P().notifications[token] = {(HWND)recipient, cls};
    SetLastError(0);
    return token;
}

// UnregisterDeviceNotification: 6 for an unknown registration.
BOOL WINAPI SimUnregisterDeviceNotification(HDEVNOTIFY handle)
{
    auto it = P().notifications.find(handle);
    if (it == P().notifications.end())
        return Fail(ERROR_INVALID_HANDLE);
    free(it->first);
    P().notifications.erase(it);
    SetLastError(0);
    return TRUE;
}

}  // namespace simdock
