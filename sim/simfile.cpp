// Opening, reading and writing the simulated disks and volumes, and the drive letters.
#include "sim/siminternal.h"

#include <cctype>
#include <cstring>

namespace simdock {

// The simulated device behind a handle; null for any other handle.
static Handle *Find(HANDLE h)
{
    auto it = P().handles.find(h);
    return it == P().handles.end() ? nullptr : it->second.get();
}

// Whether s starts with prefix, ignoring ASCII case.
static bool StartsWithNoCase(const std::string &s, const char *prefix)
{
    size_t n = strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower((unsigned char)s[i]) != tolower((unsigned char)prefix[i]))
            return false;
    return true;
}

// Whether a equals b, ignoring ASCII case.
static bool EqualNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b.c_str());
}

// Whether two opens of one object may coexist under the sharing rules.
static bool SharingAllows(DWORD access, DWORD share, const Handle &other)
{
    const DWORD rw = GENERIC_READ | GENERIC_WRITE;
    if (!(access & rw) || !(other.access & rw))
        return true;  // attribute-only opens share with all
    if ((access & GENERIC_READ) && !(other.share & FILE_SHARE_READ))
        return false;
    if ((access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE))
        return false;
    if ((other.access & GENERIC_READ) && !(share & FILE_SHARE_READ))
        return false;
    if ((other.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE))
        return false;
    return true;
}

// The simulated object a name stands for. kind/disk/volume/usb are set on success.
static bool Resolve(const std::string &rest, Handle::Kind *kind, Disk **disk, int *volume, DWORD *usb)
{
    if (rest.size() == 2 && isalpha((unsigned char)rest[0]) && rest[1] == ':') {
        char letter = (char)toupper((unsigned char)rest[0]);
        for (Disk *d : AllDisks())
            for (size_t i = 0; i < d->volumes.size(); ++i)
                if (d->volumes[i].letter == letter && DiskReachable(*d)) {
                    *kind = Handle::KindVolume, *disk = d, *volume = (int)i;
                    return true;
                }
        return false;
    }
    if (StartsWithNoCase(rest, "PhysicalDrive")) {
        std::string num = rest.substr(13);
        if (num.empty() || num.size() > 3)
            return false;
        for (char c : num)
            if (!isdigit((unsigned char)c))
                return false;
        int n = atoi(num.c_str());
        for (Disk *d : AllDisks())
            if (d->diskNumber == n && DiskReachable(*d) && d->started) {
                *kind = Handle::KindDisk, *disk = d;
                return true;
            }
        return false;
    }
    for (Disk *d : AllDisks())
        if (DiskReachable(*d) && d->started && EqualNoCase(d->InterfacePath().substr(4), rest)) {
            *kind = Handle::KindDisk, *disk = d;
            return true;
        }
    const DWORD usbNodes[] = {kDevnodeHostController, kDevnodeRootHub, kDevnodeDock};
    for (DWORD dn : usbNodes) {
        GUID cls;
        std::string path;
        if (DevnodePresent(dn) && InterfaceOfDevnode(dn, &cls, &path) && EqualNoCase(path.substr(4), rest)) {
            *kind = Handle::KindUsb, *usb = dn;
            return true;
        }
    }
    return false;
}

// CreateFileA: "\\.\" and "\\?\" names open simulated devices (OPEN_EXISTING only)
// or fail with 2; 32 on a sharing conflict, 5 for a locked volume or a refused write access.
// Every other name goes to the system.
HANDLE WINAPI SimCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE templ)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string full = name;
    if (!StartsWithNoCase(full, "\\\\.\\") && !StartsWithNoCase(full, "\\\\?\\"))
        return ::CreateFileA(name, access, share, sa, disposition, flags, templ);
    std::string rest = full.substr(4);
    Handle::Kind kind = Handle::KindDisk;
    Disk *disk = nullptr;
    int volume = -1;
    DWORD usb = 0;
    if (!Resolve(rest, &kind, &disk, &volume, &usb)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (access & GENERIC_ALL)
        access |= GENERIC_READ | GENERIC_WRITE;
    const SimFaults &f = P().faults;
    if ((access & GENERIC_WRITE) && kind != Handle::KindUsb) {
        bool systemVolume = disk->bay == 0 && kind == Handle::KindVolume;
        if (f.denyReadWrite || (f.noRawAccess && systemVolume)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    for (auto &entry : P().handles) {
        const Handle &o = *entry.second;
        if (o.gone || o.kind != kind || o.disk != disk || o.volumeIndex != volume || o.usbNode != usb)
            continue;
        if (kind == Handle::KindVolume && disk->volumes[volume].lockOwner) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (!SharingAllows(access, share, o)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE token = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!token)
        return INVALID_HANDLE_VALUE;
    auto h = std::make_unique<Handle>();
    h->kind = kind;
    h->disk = disk;
    h->volumeIndex = volume;
    h->usbNode = usb;
    h->access = access;
    h->share = share;
    h->name = full;
    P().handles[token] = std::move(h);
    SetLastError(0);
    return token;
}

// CloseHandle: a simulated handle releases the volume lock it holds; others go to the system.
BOOL WINAPI SimCloseHandle(HANDLE handle)
{
    auto it = P().handles.find(handle);
    if (it == P().handles.end())
        return ::CloseHandle(handle);
    Handle *h = it->second.get();
    if (Volume *v = h->kind == Handle::KindVolume && !h->gone ? h->GetVolume() : nullptr) {
        if (v->lockOwner == h) {
            v->lockOwner = nullptr;
            v->dismounted = false;
            AttachView(*h->disk, *v);
        }
    }
    P().handles.erase(it);
    return ::CloseHandle(handle);
}

// Offset, bounds and permission checks shared by reads and writes. Returns a Win32
// error; *base is the disk offset of the handle's byte 0 and *limit its length.
static DWORD PrepareTransfer(Handle &h, DWORD count, LPOVERLAPPED ov, uint64_t *offset, uint64_t *base,
                             uint64_t *limit)
{
    if (h.gone)
        return ERROR_DEVICE_NOT_CONNECTED;
    if (h.kind == Handle::KindUsb)
        return ERROR_INVALID_FUNCTION;
    Volume *v = h.GetVolume();
    if (v && v->lockOwner && v->lockOwner != &h)
        return ERROR_ACCESS_DENIED;
    *offset = ov ? ((uint64_t)ov->OffsetHigh << 32 | ov->Offset) : h.position;
    uint32_t ss = h.disk->sectorSize;
    if (*offset % ss || count % ss)
        return ERROR_INVALID_PARAMETER;
    *base = v ? v->offset : 0;
    *limit = v ? v->length : h.disk->Bytes();
    return 0;
}

// Fills the completion fields of an OVERLAPPED record (may be null).
static void Complete(LPOVERLAPPED ov, DWORD done)
{
    if (!ov)
        return;
    ov->Internal = 0;
    ov->InternalHigh = done;
}

// ReadFile at the OVERLAPPED offset or the handle's position: 87 unaligned, 5 without read
// access or on a volume locked by another handle, 1167 after unplug; past the end: fewer bytes.
BOOL WINAPI SimReadFile(HANDLE handle, LPVOID buf, DWORD count, LPDWORD read, LPOVERLAPPED ov)
{
    Handle *h = Find(handle);
    if (!h)
        return ::ReadFile(handle, buf, count, read, ov);
    if (read)
        *read = 0;
    if (!(h->access & GENERIC_READ))
        return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    if (!buf && count)
        return SetLastError(ERROR_NOACCESS), FALSE;
    uint64_t offset = 0, base = 0, limit = 0;
    DWORD err = PrepareTransfer(*h, count, ov, &offset, &base, &limit);
    if (err)
        return SetLastError(err), FALSE;
    DWORD n = offset >= limit ? 0 : (DWORD)(limit - offset < count ? limit - offset : count);
    if (n) {
        err = ImageRead(*h->disk, base + offset, buf, n);
        if (err)
            return SetLastError(err), FALSE;
    }
    h->position = offset + n;
    if (read)
        *read = n;
    Complete(ov, n);
    SetLastError(0);
    return TRUE;
}

// Whether a disk-level write of [offset, offset+count) touches a volume that no handle
// has locked or dismounted.
static bool HitsMountedVolume(const Disk &d, uint64_t offset, uint64_t count)
{
    for (const Volume &v : d.volumes)
        if (offset < v.offset + v.length && v.offset < offset + count && !v.lockOwner && !v.dismounted)
            return true;
    return false;
}

// WriteFile: as ReadFile, and 5 for a volume handle without the lock, for disk writes into an
// unlocked volume and for the system disk; 27 for a write that does not fit.
BOOL WINAPI SimWriteFile(HANDLE handle, LPCVOID buf, DWORD count, LPDWORD written, LPOVERLAPPED ov)
{
    Handle *h = Find(handle);
    if (!h)
        return ::WriteFile(handle, buf, count, written, ov);
    if (written)
        *written = 0;
    if (!(h->access & GENERIC_WRITE))
        return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    if (!buf && count)
        return SetLastError(ERROR_NOACCESS), FALSE;
    uint64_t offset = 0, base = 0, limit = 0;
    DWORD err = PrepareTransfer(*h, count, ov, &offset, &base, &limit);
    if (err)
        return SetLastError(err), FALSE;
    Volume *v = h->GetVolume();
    if (v ? v->lockOwner != h : HitsMountedVolume(*h->disk, offset, count))
        return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    if (h->disk->bay == 0)
        return SetLastError(ERROR_ACCESS_DENIED), FALSE;  // never touch the system disk
    SimFaults &f = P().faults;
    if (f.failWriteAt > 0 && --f.failWriteAt == 0)
        return SetLastError(ERROR_IO_DEVICE), FALSE;
    // A write that does not fit is refused whole rather than cut short silently.
    if (offset + count > limit)
        return SetLastError(ERROR_SECTOR_NOT_FOUND), FALSE;
    if (count) {
        err = ImageWrite(*h->disk, base + offset, buf, count);
        if (err)
            return SetLastError(err), FALSE;
    }
    h->position = offset + count;
    if (written)
        *written = count;
    Complete(ov, count);
    SetLastError(0);
    return TRUE;
}

// DeviceIoControl: the access bits of the code are checked against the handle (5), then the
// pass-through or the storage controls answer; other handles go to the system.
BOOL WINAPI SimDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED ov)
{
    Handle *h = Find(handle);
    if (!h)
        return ::DeviceIoControl(handle, code, in, inSize, out, outSize, returned, ov);  // an ordinary file
    DWORD done = 0;
    DWORD err;
    DWORD needed = (code >> 14) & 3;  // FILE_READ_ACCESS 1, FILE_WRITE_ACCESS 2
    if (h->gone)
        err = ERROR_DEVICE_NOT_CONNECTED;
    else if (((needed & 1) && !(h->access & GENERIC_READ)) || ((needed & 2) && !(h->access & GENERIC_WRITE)))
        err = ERROR_ACCESS_DENIED;
    else if (h->kind == Handle::KindUsb)
        err = ERROR_INVALID_FUNCTION;
    else if (h->GetVolume() && h->GetVolume()->lockOwner && h->GetVolume()->lockOwner != h)
        err = ERROR_ACCESS_DENIED;
    else if (code == kIoctlScsiPassThrough)
        err = ScsiPassThrough(*h, in, inSize, out, outSize, &done);
    else
        err = StorageControl(*h, code, in, inSize, out, outSize, &done);
    if (returned)
        *returned = done;
    Complete(ov, done);
    SetLastError(err);
    return err == 0;
}

// Unit mask of the simulated volumes that can be reached now.
static DWORD SimLetters()
{
    DWORD mask = 0;
    for (Disk *d : AllDisks())
        if (DiskReachable(*d))
            for (const Volume &v : d->volumes)
                if (v.letter)
                    mask |= 1u << (v.letter - 'A');
    return mask;
}

// The system's letters with the simulated ones.
DWORD WINAPI SimGetLogicalDrives(void) { return ::GetLogicalDrives() | SimLetters(); }

// DRIVE_FIXED / DRIVE_REMOVABLE for a simulated letter's root, else the system's answer.
UINT WINAPI SimGetDriveTypeA(LPCSTR root)
{
    if (root && isalpha((unsigned char)root[0]) && root[1] == ':' &&
        (root[2] == 0 || (root[2] == '\\' && root[3] == 0))) {
        char letter = (char)toupper((unsigned char)root[0]);
        for (Disk *d : AllDisks())
            if (DiskReachable(*d))
                for (const Volume &v : d->volumes)
                    if (v.letter == letter)
                        return d->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
    return ::GetDriveTypeA(root);
}

}  // namespace simdock
