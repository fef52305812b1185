// The simulated dock's state: the description, the disks over their images, the control
// API and the scripted events.
#include "foundation/devicebinding.h"
#include "sim/siminternal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simdock {

// The one platform state of the process.
Platform &P()
{
    // A function-local static is built on the first call, so code running during static
    // initialization can use it too. The object lives for the whole process; a reset assigns new
    // values into it, so references to its members stay usable.
    static Platform platform;
    return platform;
}

// The system disk has bay 0 and does not hang on the dock, so unplugging leaves it reachable. A
// bay disk needs both its own present flag and the dock's.
bool DiskReachable(const Disk &d)
{
    if (!d.configured || !d.present)
        return false;
    return d.bay == 0 || P().dock.present;
}

// The range test comes before the index, so bay 0, bay 3 or a negative number gives nullptr. The
// system disk cannot be reached this way. An unplugged or removed disk is still returned, because
// its presence is not tested.
Disk *BayDisk(int bay)
{
    if (bay < 1 || bay > 2 || !P().bays[bay - 1].configured)
        return nullptr;
    return &P().bays[bay - 1];
}

// The pointers lead to the platform's own disks, not to copies, so changes made through them last.
// Disks that are not present are included; callers that care test DiskReachable.
std::vector<Disk *> AllDisks()
{
    std::vector<Disk *> all;
    for (Disk &d : P().bays)
        if (d.configured)
            all.push_back(&d);
    if (P().system.configured)
        all.push_back(&P().system);
    return all;
}

// ASCII lower case.
static std::string Lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast.
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// Device-id text: spaces become underscores, as the storage stack writes them.
static std::string IdText(const std::string &s)
{
    // '#' and '&' separate the fields of an interface path, so inside a name they must be replaced
    // as well: "A B&C" becomes "A_B_C".
    std::string out;
    for (char c : s)
        out += (c == ' ' || c == '#' || c == '&') ? '_' : c;
    return out;
}

// Builds the path from the identity texts, so changing vendor, product, revision or serial changes
// the path. Bay 1 with its defaults has the middle part
// ven_qmvend&prod_bay_disk_one&rev_0100#5a0000000001&0. Both bays share the default serial; the
// bay - 1 at the end keeps their paths apart even when the other texts are equal too.
std::string Disk::InterfacePath() const
{
    char buf[512];
    if (bay == 0) {
        snprintf(buf, sizeof buf,
                 "\\\\?\\ide#disk%s#5&1a2b3c4d&0&0.0.0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                 Lower(IdText(vendor + product)).c_str());
    } else {
        snprintf(buf, sizeof buf,
                 "\\\\?\\usbstor#disk&ven_%s&prod_%s&rev_%s#%s&%d#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                 Lower(IdText(vendor)).c_str(), Lower(IdText(product)).c_str(),
                 Lower(IdText(revision)).c_str(), Lower(IdText(serial)).c_str(), bay - 1);
    }
    return buf;
}

// With the defaults bay 1 is "QMVEND Bay Disk One USB Device" and the system disk "SYSDISK Fixed".
std::string Disk::FriendlyName() const
{
    std::string name = vendor + " " + product;
    if (bay != 0)
        name += " USB Device";
    return name;
}

// Returns 0 or a Win32 error. The buffer is zeroed first, so a disk without an image, or the part
// of a read beyond the image's end, succeeds and yields zeros. With a 1000-byte image, 512 bytes
// at offset 512 give 488 bytes from the file and 24 zeros.
DWORD ImageRead(Disk &d, uint64_t offset, void *buf, uint32_t count)
{
    memset(buf, 0, count);
    if (d.file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(d.file, &size))
        return GetLastError();
    if (offset >= (uint64_t)size.QuadPart)
        return 0;
    uint64_t avail = (uint64_t)size.QuadPart - offset;
    DWORD want = (DWORD)(avail < count ? avail : count);
    // The handle is opened without the overlapped flag, so the call finishes before it returns and
    // the structure just carries the position. Each transfer names its own offset and does not
    // depend on where the last one ended.
    OVERLAPPED ov = {};
    ov.Offset = (DWORD)offset;
    ov.OffsetHigh = (DWORD)(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(d.file, buf, want, &got, &ov))
        return GetLastError();
    return 0;
}

// Returns 0 or a Win32 error. Unlike a read, a write to a disk without an image fails, as
// write-protected. An image that could be opened just for reading fails in WriteFile, whose error
// is passed on.
DWORD ImageWrite(Disk &d, uint64_t offset, const void *buf, uint32_t count)
{
    if (d.file == INVALID_HANDLE_VALUE)
        return ERROR_WRITE_PROTECT;
    OVERLAPPED ov = {};
    ov.Offset = (DWORD)offset;
    ov.OffsetHigh = (DWORD)(offset >> 32);
    DWORD done = 0;
    if (!::WriteFile(d.file, buf, count, &done, &ov))
        return GetLastError();
    // WriteFile can succeed with fewer bytes than asked; that is reported as an error so the
    // caller does not take the data as stored.
    return done == count ? 0 : ERROR_WRITE_FAULT;
}

// Little-endian u32.
static uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The partition type of a file system's boot sector in sector 0 (a disk without a partition
// table), 0 when the sector is not one: a jump, a power-of-two sector size of 512 to 4096,
// a power-of-two cluster and the file system's name where FAT and NTFS keep it.
static uint8_t BootSectorType(const uint8_t *s)
{
    // x & (x - 1) is zero for a power of two: 512 & 511 is 0, while 1536 & 1535 is 1024 and is
    // refused. Zero would pass the same test, so a cluster of 0 is ruled out separately.
    const uint32_t bytes = s[11] | s[12] << 8, cluster = s[13];
    if (!((s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9) || bytes < 512 || bytes > 4096 ||
        (bytes & (bytes - 1)) || !cluster || (cluster & (cluster - 1)))
        return 0;
    if (memcmp(s + 3, "NTFS    ", 8) == 0)
        return 0x07;
    // FAT32 has a longer parameter block than FAT12 and FAT16, which moves its name from offset 54
    // to 82. The names are padded to eight characters with spaces.
    if (memcmp(s + 82, "FAT32   ", 8) == 0)
        return 0x0C;
    if (memcmp(s + 54, "FAT16   ", 8) == 0)
        return 0x06;
    if (memcmp(s + 54, "FAT12   ", 8) == 0)
        return 0x01;
    return 0;
}

// Reads the MBR's primary entries into volumes, lettered in slot order. A disk whose sector 0
// is a file system's boot sector has no partition table: one volume spans it.
static void ParseMbr(Disk &d)
{
    // Cleared before the checks, so each early return leaves the disk without volumes. A disk
    // attached again gets fresh ones, without old lock owners.
    d.volumes.clear();
    // The signature is read at offsets 510 and 511, so a smaller sector would be indexed past its
    // end.
    if (d.sectorSize < 512 || d.sectors == 0)
        return;
    std::vector<uint8_t> sector(d.sectorSize);
    if (ImageRead(d, 0, sector.data(), d.sectorSize) != 0)
        return;
    // A disk without an image reads as zeros and stops here with no volumes.
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return;
    // This test must precede the slot loop: a boot sector carries the same 55 AA signature, and
    // its boot code would be taken for partition entries.
    if (uint8_t type = BootSectorType(sector.data())) {
        Volume v;
        v.partitionNumber = 1;
        v.type = type;
        v.length = d.Bytes();
        v.letter = d.letters.empty() ? 0 : (char)toupper((unsigned char)d.letters[0]);
        d.volumes.push_back(v);
        return;
    }
    size_t letterIndex = 0;
    for (int slot = 0; slot < 4; ++slot) {
        // The four 16-byte entries start at 446; the last one covers 494 to 509, right before the
        // signature.
        const uint8_t *e = &sector[446 + 16 * slot];
        uint8_t type = e[4];
        uint32_t start = Le32(e + 8), count = Le32(e + 12);
        // Empty slots and the extended containers 05, 0F and 85 give no volume. Logical partitions
        // inside a container are not followed.
        if (type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || count == 0)
            continue;
        // The sum is taken in 64 bits; in 32 bits a start of 0xFFFFFFFF with a count of 2 would
        // wrap to 1 and pass.
        if ((uint64_t)start + count > d.sectors)
            continue;  // a partition beyond the disk is not mounted
        Volume v;
        v.partitionNumber = slot + 1;
        v.type = type;
        v.boot = e[0] == 0x80;
        v.offset = (uint64_t)start * d.sectorSize;
        v.length = (uint64_t)count * d.sectorSize;
        // Letters go to mounted partitions, not to slots, while the partition number keeps the
        // slot. With letters "EF" and slots 0 and 2 in use, partition 1 becomes E and partition 3
        // becomes F. When the letters run out, the volume stays without one (0).
        v.letter = letterIndex < d.letters.size() ? (char)toupper((unsigned char)d.letters[letterIndex]) : 0;
        ++letterIndex;
        d.volumes.push_back(v);
    }
}

// Can be called again on an attached disk: an open image is kept, and the volumes are read anew,
// so a partition table changed in the meantime shows up after the next plug.
void AttachDisk(Disk &d)
{
    if (d.file == INVALID_HANDLE_VALUE && !d.image.empty()) {
        d.file = ::CreateFileA(d.image.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // An image that cannot be opened for writing is tried again for reading, which gives a
        // disk whose writes fail.
        if (d.file == INVALID_HANDLE_VALUE)
            d.file = ::CreateFileA(d.image.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    }
    // A size from the description wins; 0 means take it from the image. A partial last sector is
    // dropped: 1,000,000 bytes at 512 give 1953 sectors.
    if (d.sectors == 0 && d.file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        if (GetFileSizeEx(d.file, &size))
            d.sectors = (uint64_t)size.QuadPart / d.sectorSize;
    }
    ParseMbr(d);
}

// Open handles are marked gone before the image closes. The field must go back to
// INVALID_HANDLE_VALUE, since ImageRead, ImageWrite and AttachDisk use it to tell whether an image
// is open.
void DetachDisk(Disk &d)
{
    OrphanHandles(d);
    if (d.file != INVALID_HANDLE_VALUE)
        ::CloseHandle(d.file);
    d.file = INVALID_HANDLE_VALUE;
}

// The entries stay in the table, marked gone, so a handle left open across a removal still counts
// in the leak report. Locks are dropped as well, as their owners no longer reach the disk.
void OrphanHandles(Disk &d)
{
    for (auto &entry : P().handles)
        if (entry.second->disk == &d)
            entry.second->gone = true;
    for (Volume &v : d.volumes)
        v.lockOwner = nullptr;
}

// ---- description ---------------------------------------------------------------------

static std::string Trim(const std::string &s)
{
    // Lines are split at '\n', so this also takes the '\r' off files with CRLF ends. Text of
    // nothing but blanks leaves b equal to e and gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b]))
        ++b;
    while (e > b && isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Decimal or 0x hexadecimal; false for anything else.
static bool ParseNumber(const std::string &s, uint64_t *out)
{
    // strtoull would take an empty text as 0 with nothing left over, so it is refused first.
    if (s.empty())
        return false;
    char *end = nullptr;
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    // Conversion stops at the first character that does not fit, so "12ab" leaves "ab" and is
    // refused. *out is written on success alone.
    if (*end != 0)
        return false;
    *out = v;
    return true;
}

// 1/0, yes/no, true/false, on/off.
static bool ParseBool(const std::string &s, bool *out)
{
    std::string l = Lower(s);
    if (l == "1" || l == "yes" || l == "true" || l == "on")
        return *out = true, true;
    if (l == "0" || l == "no" || l == "false" || l == "off")
        return *out = false, true;
    return false;
}

// A Unix path becomes its Wine drive Z: form; a relative one is taken from baseDir.
static std::string WindowsPath(const std::string &path, const std::string &baseDir)
{
    std::string p = path;
    // A leading slash or backslash, or a colon as second character, counts as absolute.
    // "/srv/a.img" becomes "Z:\srv\a.img"; "disks/a.img" with base "Z:\sim" becomes
    // "Z:\sim\disks\a.img". With an empty base a relative path stays relative to the working
    // directory.
    bool absolute = (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
    if (!absolute && !baseDir.empty())
        p = baseDir + "\\" + p;
    if (!p.empty() && p[0] == '/')
        p = "Z:" + p;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// Closes a disk's image and gives it the defaults of its bay (0: the system disk).
static void ResetDisk(Disk &d, int bay)
{
    // Must come before the assignment below, which overwrites the image handle and would leave the
    // file open.
    DetachDisk(d);
    d = Disk();
    d.bay = bay;
    // The default numbers 0, 1 and 2 differ, so a description that sets none passes the duplicate
    // check in Parse.
    d.diskNumber = bay;
    d.vendor = bay ? "QMVEND" : "SYSDISK";
    d.product = bay ? (bay == 1 ? "Bay Disk One" : "Bay Disk Two") : "Fixed";
    d.revision = "0100";
    d.serial = bay ? "5A0000000001" : "0";
    d.deviceCode = bay ? "QMH2" : "";
    d.bayIndex = (uint8_t)(bay ? bay - 1 : 0);
    d.bayCode = d.bayIndex;
    d.devnode = bay ? kDevnodeBay1 + (bay - 1) : kDevnodeSystem;
}

// Drops every view, handle, set and registration and returns to an empty platform.
static void ResetPlatform()
{
    Platform &p = P();
    // Views are given back first, while the disks still hold the settings and volumes they were
    // attached with.
    for (Disk &d : p.bays)
        DetachViews(d);
    // The table's keys are real handles, so they are closed with the system call.
    for (auto &entry : p.handles)
        ::CloseHandle(entry.first);
    p.handles.clear();
    // Walks a copy, so destroying a set may change infoSets without upsetting the loop.
    std::vector<void *> sets(p.infoSets.begin(), p.infoSets.end());
    for (void *set : sets)
        SimSetupDiDestroyDeviceInfoList(set);
    for (auto &entry : p.notifications)
        free(entry.first);
    p.notifications.clear();
    ResetDisk(p.bays[0], 1);
    ResetDisk(p.bays[1], 2);
    ResetDisk(p.system, 0);
    p.dock = Dock();
    p.faults = SimFaults();
    p.log.clear();
    // Until a description loads, SimPlugDock and SimUnplugDock refuse to act.
    p.loaded = false;
}

// File views are mounts and folders outside the process: they are given back at exit.
static void DetachAllViews()
{
    for (Disk &d : P().bays)
        DetachViews(d);
}

// Exit handlers and static destructors run in reverse order of registration. SimLoadDescription
// has already used P() by now, so DetachAllViews runs before the platform is destroyed. If atexit
// fails, the flag stays false and the next load tries again.
static void RegisterViewCleanup()
{
    static bool registered = false;
    if (!registered)
        registered = atexit(DetachAllViews) == 0;
}

// Applies one key of a bay or system section; false for an unknown key or a bad value.
static bool SetDiskKey(Disk &d, const std::string &key, const std::string &value, const std::string &baseDir)
{
    uint64_t n = 0;
    bool b = false;
    if (key == "image")
        return d.image = WindowsPath(value, baseDir), true;
    // Most keys below follow this pattern: parse, check the range, then assign. The comma makes
    // the last part true even when the stored value is 0 or false, and a value that fails a check
    // leaves the field alone.
    if (key == "sector_size")
        return ParseNumber(value, &n) && (n == 512 || n == 4096) && (d.sectorSize = (uint32_t)n, true);
    if (key == "sectors")
        return ParseNumber(value, &n) && (d.sectors = n, true);
    if (key == "disk_number")
        return ParseNumber(value, &n) && n < 1000 && (d.diskNumber = (int)n, true);
    if (key == "present")
        return ParseBool(value, &b) && (d.present = b, true);
    if (key == "started")
        return ParseBool(value, &b) && (d.started = b, true);
    if (key == "removable")
        return ParseBool(value, &b) && (d.removable = b, true);
    // Texts that are too long are cut, not refused. The limits of 8, 16 and 4 characters are the
    // widths of these fields in a SCSI inquiry reply.
    if (key == "vendor")
        return d.vendor = value.substr(0, 8), true;
    if (key == "product")
        return d.product = value.substr(0, 16), true;
    if (key == "revision")
        return d.revision = value.substr(0, 4), true;
    if (key == "serial")
        return d.serial = value, true;
    if (key == "device_code")
        return d.deviceCode = value.substr(0, 4), true;
    if (key == "inquiry_length")
        return ParseNumber(value, &n) && n >= 5 && n <= 96 && (d.inquiryLength = (int)n, true);
    if (key == "read_capacity16")
        return ParseBool(value, &b) && (d.readCapacity16 = b, true);
    if (key == "bay_index")
        return ParseNumber(value, &n) && n < 256 && (d.bayIndex = (uint8_t)n, true);
    if (key == "bay_code")
        return ParseNumber(value, &n) && n < 256 && (d.bayCode = (uint8_t)n, true);
    if (key == "volume_extents")
        return ParseNumber(value, &n) && n >= 1 && n <= 8 && (d.volumeExtents = (int)n, true);
    if (key == "file_view")
        return ParseBool(value, &b) && (d.fileView = b, true);
    if (key == "file_system") {
        std::string l = Lower(value);
        if (l != "ntfs" && l != "fat")
            return false;
        return d.fileSystem = l, true;
    }
    // One letter for each mounted partition, in slot order. An empty value is accepted and leaves
    // the volumes without letters; repeated letters are caught later, in Parse.
    if (key == "letters" || key == "letter") {
        for (char c : value)
            if (!isalpha((unsigned char)c))
                return false;
        return d.letters = value, true;
    }
    if (key == "status_format") {
        std::string l = Lower(value);
        if (l != "long" && l != "short")
            return false;
        return d.shortStatus = l == "short", true;
    }
    if (key == "status_reply") {
        d.statusReply.clear();
        std::string hex;
        for (char c : value)
            if (!isspace((unsigned char)c))
                hex += c;
        // Blanks are already gone, so "01 a0" arrives as "01a0" and gives the two bytes 01 and A0.
        // An odd digit count or more than 8 bytes is refused.
        if (hex.size() % 2 || hex.size() > 16)
            return false;
        for (size_t i = 0; i < hex.size(); i += 2) {
            if (!ParseNumber("0x" + hex.substr(i, 2), &n))
                return false;
            d.statusReply.push_back((uint8_t)n);
        }
        return true;
    }
    return false;
}

// Applies one key of the dock section; false for an unknown key or a bad value.
static bool SetDockKey(Dock &k, const std::string &key, const std::string &value)
{
    uint64_t n = 0;
    bool b = false;
    if (key == "present")
        return ParseBool(value, &b) && (k.present = b, true);
    if (key == "strict")
        return ParseBool(value, &b) && (k.strict = b, true);
    // The upper bound keeps the cast to 32 bits from cutting the number; 0 is refused.
    if (key == "max_copy_sectors")
        return ParseNumber(value, &n) && n > 0 && n <= 0xFFFFFFFFu && (k.maxCopySectors = (uint32_t)n, true);
    if (key == "copy_delay_ms")
        return ParseNumber(value, &n) && n <= 60000 && (k.copyDelayMs = (uint32_t)n, true);
    // Taken as written, without the path conversion that a disk's image goes through.
    if (key == "view_root")
        return k.viewRoot = value, true;
    if (key == "view_helper")
        return k.viewHelper = value, true;
    if (key == "usb_vid")
        return ParseNumber(value, &n) && n <= 0xFFFF && (k.vid = (uint16_t)n, true);
    if (key == "usb_pid")
        return ParseNumber(value, &n) && n <= 0xFFFF && (k.pid = (uint16_t)n, true);
    return false;
}

// Drive letter of the Windows folder ('C' when unknown).
static char WindowsLetter()
{
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    // The call returns 0 on failure, and the length test then keeps the unset buffer from being
    // read.
    return n >= 2 && dir[1] == ':' ? (char)toupper((unsigned char)dir[0]) : 'C';
}

// Parses a description into the (reset) platform and opens the images; false with a message.
static bool Parse(const char *text, const std::string &baseDir, std::string *error)
{
    Platform &p = P();
    // The system disk exists without being described; a system section changes these starting
    // values.
    p.system.configured = true;
    p.system.letters = std::string(1, WindowsLetter());
    p.system.sectors = 0x1000000;  // 8 GiB
    std::string section;
    int lineNo = 0;
    const char *s = text;
    while (*s) {
        const char *e = strchr(s, '\n');
        std::string line = e ? std::string(s, e) : std::string(s);
        // The last line may lack a newline; s then moves to the terminator and ends the loop.
        s = e ? e + 1 : s + strlen(s);
        ++lineNo;
        // The comment marks are cut wherever they stand, so a value cannot contain '#' or ';'.
        size_t hash = line.find_first_of("#;");
        if (hash != std::string::npos)
            line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty())
            continue;
        auto fail = [&](const char *what) {
            if (error)
                *error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("bad section header");
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            // Naming a bay's section is enough to configure it, even with no keys below. The digit
            // gives the index: "bay2" has '2' at position 3, and '2' - '1' is 1.
            if (section == "bay1" || section == "bay2")
                p.bays[section[3] - '1'].configured = true;
            else if (section != "dock" && section != "system")
                return fail("unknown section");
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key=value");
        std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
        bool ok = false;
        if (section == "dock")
            ok = SetDockKey(p.dock, key, value);
        else if (section == "bay1" || section == "bay2")
            ok = SetDiskKey(p.bays[section[3] - '1'], key, value, baseDir);
        else if (section == "system")
            ok = SetDiskKey(p.system, key, value, baseDir);
        else
            return fail("key outside a section");
        if (!ok)
            return fail(("bad key or value: " + key).c_str());
    }
    // present=0 in the system section removes that disk; this has to happen before AllDisks
    // gathers the configured ones.
    if (!p.system.present)
        p.system.configured = false;
    // Images are opened after the last line is read, because sector size, sector count and letters
    // may follow the image key and are needed to read the partitions. The system disk may go
    // without an image, a bay may not.
    for (Disk *d : AllDisks()) {
        if (d->bay != 0 && d->image.empty()) {
            if (error)
                *error = "bay " + std::to_string(d->bay) + " has no image";
            return false;
        }
        AttachDisk(*d);
        if (d->bay != 0 && d->file == INVALID_HANDLE_VALUE) {
            if (error)
                *error = "cannot open image " + d->image;
            return false;
        }
    }
    // Checked over the configured disks, also those not present, so a later insertion cannot bring
    // a clash. Letters are compared in upper case, and the system disk's own letter counts. The
    // searches by letter stop at the first match and rely on this.
    std::set<int> numbers;
    std::set<char> letters;
    for (Disk *d : AllDisks()) {
        if (!numbers.insert(d->diskNumber).second) {
            if (error)
                *error = "two disks with number " + std::to_string(d->diskNumber);
            return false;
        }
        for (char c : d->letters)
            if (!letters.insert((char)toupper((unsigned char)c)).second) {
                if (error)
                    *error = std::string("letter used twice: ") + c;
                return false;
            }
    }
    // The system disk has one volume spanning it (no image, so no MBR).
    if (p.system.configured && p.system.volumes.empty() && !p.system.letters.empty()) {
        Volume v;
        v.letter = (char)toupper((unsigned char)p.system.letters[0]);
        v.partitionNumber = 1;
        v.type = 7;
        // The volume starts 1 MiB into the disk, so the default 8 GiB leaves it 8191 MiB.
        v.offset = 1024 * 1024;
        v.length = p.system.Bytes() - v.offset;
        p.system.volumes.push_back(v);
    }
    return true;
}

// ---- notifications -------------------------------------------------------------------

struct TopWindows {
    std::vector<HWND> list;
};

// EnumThreadWindows callback collecting the windows.
static BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    // Windows are gathered first and messaged afterwards, so handlers that create or destroy
    // windows do not disturb the enumeration.
    reinterpret_cast<TopWindows *>(param)->list.push_back(hwnd);
    return TRUE;
}

// The calling thread's top-level windows.
static std::vector<HWND> ThreadTopWindows()
{
    TopWindows t;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, (LPARAM)&t);
    return t.list;
}

// Sends a message to every top-level window of the thread.
static void Broadcast(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A handler may destroy a window further down the list, hence the check before each send.
    // SendMessageA returns after the window has handled the message, so callers can pass pointers
    // to local data.
    for (HWND w : ThreadTopWindows())
        if (IsWindow(w))
            SendMessageA(w, msg, wParam, lParam);
}

// Broadcasts a DEV_BROADCAST_VOLUME event (nothing for an empty mask).
static void SendVolumeEvent(WPARAM event, DWORD mask, WORD flags)
{
    if (!mask)
        return;
    DEV_BROADCAST_VOLUME v = {};
    v.dbcv_size = sizeof v;
    v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    v.dbcv_unitmask = mask;
    v.dbcv_flags = flags;
    Broadcast(WM_DEVICECHANGE, event, (LPARAM)&v);
}

// Sends a device-interface event to the windows registered for the devnode's class.
static void SendInterfaceEvent(WPARAM event, DWORD devnode)
{
    GUID cls;
    std::string path;
    // A devnode without an interface sends nothing.
    if (!InterfaceOfDevnode(devnode, &cls, &path))
        return;
    // The structure already holds one character of the name, which makes room for the terminator
    // copied below.
    std::vector<uint8_t> rec(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + path.size());
    auto *r = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A *>(rec.data());
    r->dbcc_size = (DWORD)rec.size();
    r->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    r->dbcc_classguid = cls;
    memcpy(r->dbcc_name, path.c_str(), path.size() + 1);
    // Copy the recipients: a handler may unregister while we send.
    std::vector<HWND> targets;
    // A registration with an all-zero GUID receives events of any class.
    for (auto &entry : P().notifications)
        if (IsEqualGUID(entry.second.second, cls) || IsEqualGUID(entry.second.second, GUID{}))
            targets.push_back(entry.second.first);
    for (HWND w : targets)
        if (IsWindow(w))
            SendMessageA(w, WM_DEVICECHANGE, event, (LPARAM)r);
}

// Devnodes are passed parent first. Arrival announces the tree change, the interfaces in that
// order and the volumes last; removal mirrors it. Unplugging a dock with two disks sends the
// volumes, bay 2, bay 1, the dock and then the tree change.
void SendDeviceChange(bool arrival, const std::vector<DWORD> &devnodes, DWORD unitMask)
{
    if (arrival) {
        Broadcast(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        for (DWORD dn : devnodes)
            SendInterfaceEvent(DBT_DEVICEARRIVAL, dn);
        SendVolumeEvent(DBT_DEVICEARRIVAL, unitMask, 0);
    } else {
        SendVolumeEvent(DBT_DEVICEREMOVECOMPLETE, unitMask, 0);
        for (auto it = devnodes.rbegin(); it != devnodes.rend(); ++it)
            SendInterfaceEvent(DBT_DEVICEREMOVECOMPLETE, *it);
        Broadcast(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    }
}

// Unit mask of a disk's lettered volumes.
static DWORD UnitMask(const Disk &d)
{
    // Bit 0 is A, so E sets bit 4, 0x10. This needs upper-case letters, which the code creating
    // the volumes ensures.
    DWORD mask = 0;
    for (const Volume &v : d.volumes)
        if (v.letter)
            mask |= 1u << (v.letter - 'A');
    return mask;
}

}  // namespace simdock

using namespace simdock;

bool SimLoadDescription(const char *text, const char *baseDir, std::string *error)
{
    // The platform is reset before parsing and again after a failure, so a bad description leaves
    // an empty platform and not half a one. The message is in the caller's string and survives the
    // second reset.
    ResetPlatform();
    if (error)
        error->clear();
    std::string base = baseDir ? WindowsPath(baseDir, "") : std::string();
    if (!text || !Parse(text, base, error)) {
        ResetPlatform();
        return false;
    }
    P().loaded = true;
    // Disks already reachable get their views here, but no arrival events are sent for them.
    for (Disk &d : P().bays)
        if (DiskReachable(d)) {
            if (d.fileView)
                RegisterViewCleanup();
            AttachViews(d);
        }
    return true;
}

bool SimLoadDescriptionFile(const char *path, std::string *error)
{
    // Done here too, so that a missing file also leaves an empty platform.
    ResetPlatform();
    if (!path || !*path) {
        if (error)
            *error = "no description file";
        return false;
    }
    std::string win = WindowsPath(path, "");
    FILE *f = fopen(win.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open " + win;
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    // Relative image paths are taken from the description's own folder, or from "." when its path
    // names none.
    std::string dir = win;
    size_t slash = dir.find_last_of('\\');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return SimLoadDescription(text.c_str(), dir.c_str(), error);
}

void SimClear() { ResetPlatform(); }

// Redirects callers that go through DeviceBinding. Calls written with :: in the simulation still
// reach the system, which is how it works on its image files.
void SimInstall()
{
    DeviceBindingTable &t = DeviceBinding;
    t.CreateFileA = SimCreateFileA;
    t.CloseHandle = SimCloseHandle;
    t.ReadFile = SimReadFile;
    t.WriteFile = SimWriteFile;
    t.DeviceIoControl = SimDeviceIoControl;
    t.GetLogicalDrives = SimGetLogicalDrives;
    t.GetDriveTypeA = SimGetDriveTypeA;
    t.GetDiskFreeSpaceExA = SimGetDiskFreeSpaceExA;
    t.LoadLibraryA = SimLoadLibraryA;
    t.GetProcAddress = SimGetProcAddress;
    t.SetupDiGetClassDevsA = SimSetupDiGetClassDevsA;
    t.SetupDiEnumDeviceInfo = SimSetupDiEnumDeviceInfo;
    t.SetupDiEnumDeviceInterfaces = SimSetupDiEnumDeviceInterfaces;
    t.SetupDiGetDeviceInterfaceDetailA = SimSetupDiGetDeviceInterfaceDetailA;
    t.SetupDiDestroyDeviceInfoList = SimSetupDiDestroyDeviceInfoList;
    t.RegisterDeviceNotificationA = SimRegisterDeviceNotificationA;
    t.UnregisterDeviceNotification = SimUnregisterDeviceNotification;
}

// Restores the whole table but leaves the simulated state, with its open handles, as it is.
void SimUninstall() { DeviceBinding = NativeDeviceBinding(); }

void InstallDevicePlatform()
{
    std::string error;
    char path[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableA("MORVANTIS_SIM_DOCK", path, sizeof path);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small;
    // both lead to an empty platform. The simulation is installed in each case, also after a
    // failed load.
    if (n > 0 && n < sizeof path)
        SimLoadDescriptionFile(path, &error);
    else
        SimClear();
    SimInstall();
}

bool SimPlugDock()
{
    Dock &k = P().dock;
    if (k.present || !P().loaded)
        return false;
    k.present = true;
    k.sourceSet = k.targetSet = false;
    std::vector<DWORD> nodes = {kDevnodeDock};
    DWORD mask = 0;
    for (Disk &d : P().bays)
        if (d.configured && d.present) {
            // Attaching comes before UnitMask, which depends on the volumes it reads. Events go
            // out after the loop, so handlers find the disks ready.
            AttachDisk(d);
            AttachViews(d);
            nodes.push_back(d.devnode);
            mask |= UnitMask(d);
        }
    SendDeviceChange(true, nodes, mask);
    return true;
}

bool SimUnplugDock()
{
    Dock &k = P().dock;
    if (!k.present || !P().loaded)
        return false;
    // The dock goes first as the parent. Devnodes and mask are gathered before anything is taken
    // down.
    std::vector<DWORD> nodes = {kDevnodeDock};
    DWORD mask = 0;
    for (Disk &d : P().bays)
        if (d.configured && d.present) {
            nodes.push_back(d.devnode);
            mask |= UnitMask(d);
        }
    for (Disk &d : P().bays)
        DetachViews(d);
    k.present = false;
    for (Disk &d : P().bays)
        if (d.configured)
            OrphanHandles(d);
    // Sent last, so handlers already see the dock gone and their handles dead. The image files
    // stay open for the next plug.
    SendDeviceChange(false, nodes, mask);
    return true;
}

bool SimInsertDisk(int bay)
{
    Disk *d = BayDisk(bay);
    if (!d || d->present)
        return false;
    d->present = true;
    // Without the dock just the flag changes; SimPlugDock attaches and announces the disk later.
    if (!P().dock.present)
        return true;
    AttachDisk(*d);
    AttachViews(*d);
    SendDeviceChange(true, {d->devnode}, UnitMask(*d));
    return true;
}

bool SimRemoveDisk(int bay)
{
    Disk *d = BayDisk(bay);
    if (!d || !d->present)
        return false;
    // Reachability and mask are taken before the present flag is cleared. A disk removed while the
    // dock is unplugged causes no events.
    bool reachable = DiskReachable(*d);
    DWORD mask = UnitMask(*d);
    DetachViews(*d);
    d->present = false;
    OrphanHandles(*d);
    if (reachable)
        SendDeviceChange(false, {d->devnode}, mask);
    return true;
}

bool SimStartDisk(int bay)
{
    Disk *d = BayDisk(bay);
    if (!d || d->started)
        return false;
    d->started = true;
    // The disk's interface arrives again; the mask of 0 suppresses the volume event.
    if (DiskReachable(*d))
        SendDeviceChange(true, {d->devnode}, 0);
    return true;
}

bool SimMediaChange(char letter, bool removed)
{
    letter = (char)toupper((unsigned char)letter);
    for (Disk *d : AllDisks())
        for (Volume &v : d->volumes)
            if (v.letter == letter && DiskReachable(*d)) {
                // Just the event is sent; the volume and its disk stay unchanged.
                SendVolumeEvent(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL, 1u << (letter - 'A'),
                                DBTF_MEDIA);
                return true;
            }
    return false;
}

void SimSuspend() { Broadcast(WM_POWERBROADCAST, PBT_APMSUSPEND, 0); }

void SimResume()
{
    // Windows sends the automatic resume first and the second message when a user is present; both
    // are sent here in that order.
    Broadcast(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    Broadcast(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
}

// Gives the live switches. A reset, and so each load, sets them back to their defaults, so faults
// must be set after loading.
SimFaults &SimFaultSwitches() { return P().faults; }
// Refers to the live log: later commands appear in it, and SimClearCommandLog or a reset empties
// it.
const std::vector<SimCommand> &SimCommandLog() { return P().log; }
void SimClearCommandLog() { P().log.clear(); }

SimLeakReport SimGetLeakReport()
{
    SimLeakReport r;
    // Counts what is still open, including handles whose disk is gone.
    for (auto &entry : P().handles) {
        ++r.handles;
        r.details += "handle " + entry.second->name + "\n";
    }
    for (void *set : P().infoSets) {
        (void)set;
        ++r.deviceInfoSets;
        r.details += "device information set\n";
    }
    for (auto &entry : P().notifications) {
        (void)entry;
        ++r.notifications;
        r.details += "device notification\n";
    }
    return r;
}

std::string SimDiskInterfacePath(int bay)
{
    Disk *d = BayDisk(bay);
    return d ? d->InterfacePath() : std::string();
}

// -1 stands for no such bay, because 0 is a valid disk number.
int SimDiskNumber(int bay)
{
    Disk *d = BayDisk(bay);
    return d ? d->diskNumber : -1;
}

std::string SimImagePath(int bay)
{
    Disk *d = BayDisk(bay);
    return d ? d->image : std::string();
}

uint32_t SimDevnodeOfDisk(int bay)
{
    Disk *d = BayDisk(bay);
    return d ? d->devnode : 0;
}

uint32_t SimDevnodeOfDock() { return kDevnodeDock; }

// An unknown letter gives false, just like an unlocked volume. Reachability need not be tested:
// unplugging and removing clear the lock owners.
bool SimVolumeLocked(char letter)
{
    letter = (char)toupper((unsigned char)letter);
    for (Disk *d : AllDisks())
        for (Volume &v : d->volumes)
            if (v.letter == letter)
                return v.lockOwner != nullptr;
    return false;
}
