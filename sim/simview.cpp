// File-level views of simulated volumes: a Wine drive letter over a real file system
// implementation on the image's bytes, handed over to raw access while a handle holds the
// volume's lock. The work is done by a Unix helper script (fileview.sh); a Wine process
// cannot wait on a Unix child, so the helper answers through a marker file.
#include "sim/siminternal.h"

#include <cstdio>
#include <cstdlib>

namespace simdock {

namespace {

// The wait is counted in sleeps rather than by a clock: with 20 ms a round this gives 3000 tries
// at the marker file.
constexpr DWORD kHelperTimeoutMs = 60000;

// Win32 calls and fopen need the drive form of a path that the helper gets in Unix form: "/tmp/a"
// gives "Z:\tmp\a".
std::string WinePath(const std::string &unixPath)
{
    std::string p = "Z:" + unixPath;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// The image's Unix path: "Z:\x\y" gives "/x/y"; other drive paths cannot be handed over.
bool UnixPathOfImage(const std::string &image, std::string *out)
{
    // A lower-case z passes too. On false *out is left as it was. The cast matters because toupper
    // is undefined for negative char values.
    if (image.size() < 3 || toupper((unsigned char)image[0]) != 'Z' || image[1] != ':')
        return false;
    *out = image.substr(2);
    for (char &c : *out)
        if (c == '\\')
            c = '/';
    return true;
}

// An explicitly named helper wins over the one in the source tree. GetEnvironmentVariableA returns
// 0 for an unset variable and the needed size when the buffer is too small, so the two-sided test
// on n turns down both. The empty result makes RunHelper give up before it starts a process.
std::string DefaultHelper()
{
    char buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("MORVANTIS_SIM_HELPER", buf, sizeof buf);
    if (n > 0 && n < sizeof buf)
        return buf;
    n = GetEnvironmentVariableA("MORVANTIS_SOURCE_DIR", buf, sizeof buf);
    if (n > 0 && n < sizeof buf)
        return std::string(buf) + "/sim/fileview.sh";
    return "";
}

// Built on first use and then kept in the dock, so attach, sync and detach agree on the directory.
// The process id keeps simulations running side by side apart.
std::string ViewRoot()
{
    Dock &k = P().dock;
    if (k.viewRoot.empty())
        k.viewRoot = "/tmp/morvantis-simview-" + std::to_string(GetCurrentProcessId());
    return k.viewRoot;
}

// Runs the helper and waits for its answer. Returns "ok", "busy" or "error ...".
std::string RunHelper(const std::string &args, const std::string &marker)
{
    std::string helper = P().dock.viewHelper.empty() ? DefaultHelper() : P().dock.viewHelper;
    if (helper.empty())
        return "error no helper";
    std::string markerWin = WinePath(marker);
    // The marker name depends on the volume's letter, not on the operation. A marker left from an
    // earlier call would otherwise be taken for this call's answer.
    DeleteFileA(markerWin.c_str());
    // The shell is named by its Wine path because CreateProcessA starts it, while the script and
    // the marker stay Unix paths for the shell to use. The marker is the last argument.
    std::string cmd = "Z:\\bin\\sh \"" + helper + "\" " + args + " \"" + marker + "\"";
    // CreateProcessA wants a writable command line, hence the copy with its own terminating zero.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "error cannot start the helper";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (DWORD waited = 0; waited < kHelperTimeoutMs; waited += 20) {
        FILE *f = fopen(markerWin.c_str(), "rb");
        if (f) {
            char text[256] = {};
            size_t n = fread(text, 1, sizeof text - 1, f);
            fclose(f);
            std::string answer(text, n);
            // A shell's echo ends its line, and the callers compare with "ok" and "busy" exactly.
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
                answer.pop_back();
            // An empty file means the marker has been created but not yet filled, so polling goes
            // on.
            if (!answer.empty()) {
                DeleteFileA(markerWin.c_str());
                return answer;
            }
        }
        Sleep(20);
    }
    return "error the helper did not answer";
}

// A file system set for the disk wins. Otherwise the image is read on each call, and an unreadable
// boot sector counts as "fat", as does anything without the NTFS name at byte 3.
std::string FileSystemOf(Disk &d, const Volume &v)
{
    if (!d.fileSystem.empty())
        return d.fileSystem;
    uint8_t boot[512];
    if (ImageRead(d, v.offset, boot, sizeof boot) != 0)
        return "fat";
    return memcmp(boot + 3, "NTFS    ", 8) == 0 ? "ntfs" : "fat";
}

// Builds: operation, file system, image, byte offset, byte length, view path, letter. RunHelper
// appends the marker. For letter E under root /tmp/r the view is /tmp/r/e and the marker
// /tmp/r/e.marker. The image must lie on Z:, which AttachView checks beforehand.
std::string Arguments(const char *op, Disk &d, const Volume &v, std::string *marker)
{
    std::string image;
    UnixPathOfImage(d.image, &image);
    std::string view = ViewRoot() + "/" + std::string(1, (char)tolower((unsigned char)v.letter));
    *marker = view + ".marker";
    return std::string(op) + " " + FileSystemOf(d, v) + " \"" + image + "\" " + std::to_string(v.offset) +
           " " + std::to_string(v.length) + " \"" + view + "\" " + std::string(1, v.letter);
}

// Clusters of a FAT volume on the image: data clusters in *clusters and free ones (FAT
// entry 0) in *freeClusters, *clusterBytes their size. 1 when the boot sector or the FAT
// does not hold up.
DWORD CountFatClusters(Disk &d, const Volume &v, uint64_t *clusters, uint64_t *freeClusters,
                       uint32_t *clusterBytes)
{
    uint8_t boot[512];
    DWORD error = ImageRead(d, v.offset, boot, sizeof boot);
    if (error)
        return error;
    const uint32_t sectorBytes = Get16(boot, 11), perCluster = boot[13], reserved = Get16(boot, 14);
    const uint32_t fats = boot[16], rootEntries = Get16(boot, 17);
    // A 16-bit count of 0 means that the 32-bit field holds the value. The same goes for the FAT
    // size below, where FAT32 uses the field at 36.
    const uint32_t sectors = Get16(boot, 19) ? Get16(boot, 19) : Get32(boot, 32);
    const uint32_t fatSectors = Get16(boot, 22) ? Get16(boot, 22) : Get32(boot, 36);
    // These checks come before the divisions by sectorBytes and perCluster.
    if (sectorBytes < 512 || sectorBytes > 4096 || (sectorBytes & (sectorBytes - 1)) || !perCluster ||
        (perCluster & (perCluster - 1)) || !reserved || !fats || !fatSectors)
        return ERROR_GEN_FAILURE;
    // Root entries take 32 bytes, rounded up to whole sectors: 512 entries at 512 bytes a sector
    // give 32 sectors. FAT32 has 0 entries here and so 0 sectors.
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + sectorBytes - 1) / sectorBytes;
    const uint64_t meta = reserved + uint64_t(fats) * fatSectors + rootSectors;
    // The subtraction below is unsigned and would wrap if the metadata were larger than the
    // volume.
    if (meta >= sectors)
        return ERROR_GEN_FAILURE;
    const uint64_t count = (sectors - meta) / perCluster;
    // The cluster count alone decides the FAT width; the type text in the boot sector is not
    // consulted.
    const int bits = count < 4085 ? 12 : count < 65525 ? 16 : 32;
    const uint64_t fatBytes = uint64_t(fatSectors) * sectorBytes;
    // Entries 0 and 1 stand for no cluster, hence the + 2. The 64 MiB limit bounds the buffer and
    // keeps the size within the uint32_t passed to ImageRead.
    if ((count + 2) * bits / 8 > fatBytes || fatBytes > (64u << 20))
        return ERROR_GEN_FAILURE;
    std::vector<uint8_t> fat(static_cast<size_t>(fatBytes));
    error = ImageRead(d, v.offset + uint64_t(reserved) * sectorBytes, fat.data(), uint32_t(fatBytes));
    if (error)
        return error;
    uint64_t free = 0;
    for (uint64_t n = 2; n < count + 2; ++n) {
        uint32_t entry;
        if (bits == 12) {
            // Two 12-bit entries share three bytes: entry 2 is the low 12 bits at byte 3, entry 3
            // the high 12 bits at byte 4.
            uint32_t pair = Get16(fat.data(), size_t(n + n / 2));
            entry = n & 1 ? pair >> 4 : pair & 0xFFF;
        } else if (bits == 16) {
            entry = Get16(fat.data(), size_t(n * 2));
        } else {
            // The top four bits of a FAT32 entry are reserved and must not make a free cluster
            // look used.
            entry = Get32(fat.data(), size_t(n * 4)) & 0x0FFFFFFF;
        }
        if (!entry)
            ++free;
    }
    *clusters = count;
    *freeClusters = free;
    *clusterBytes = sectorBytes * perCluster;
    return 0;
}

}  // namespace

// A volume without a view, or with a view that is not FAT, gives 0 without running the helper, so
// 0 does not prove that anything was written back.
DWORD SyncView(Disk &d, Volume &v)
{
    if (!v.viewAttached || FileSystemOf(d, v) != "fat")
        return 0;
    // marker is declared first because the initializer of args fills it in.
    std::string marker, args = Arguments("sync", d, v, &marker);
    std::string answer = RunHelper(args, marker);
    if (answer != "ok") {
        fprintf(stderr, "simulated dock: file view of %c: %s\n", v.letter, answer.c_str());
        return ERROR_GEN_FAILURE;
    }
    return 0;
}

BOOL WINAPI SimGetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                   PULARGE_INTEGER totalFree)
{
    // Just "E:" and "E:\" are answered here. A null root, a deeper path, an unreachable disk or a
    // volume without a FAT view ends at the system's own call below.
    if (root && isalpha((unsigned char)root[0]) && root[1] == ':' &&
        (root[2] == 0 || (root[2] == '\\' && root[3] == 0))) {
        const char letter = (char)toupper((unsigned char)root[0]);
        for (Disk *d : AllDisks()) {
            if (!DiskReachable(*d))
                continue;
            for (Volume &v : d->volumes) {
                if (v.letter != letter || !v.viewAttached || FileSystemOf(*d, v) != "fat")
                    continue;
                // What the letter wrote goes to the image first; then its FAT tells.
                uint64_t clusters = 0, freeClusters = 0;
                uint32_t clusterBytes = 0;
                DWORD error = SyncView(*d, v);
                if (!error)
                    error = CountFatClusters(*d, v, &clusters, &freeClusters, &clusterBytes);
                if (error) {
                    SetLastError(error);
                    return FALSE;
                }
                // The three results are optional. There are no quotas, so available equals
                // totalFree: 1000 free clusters of 2048 bytes give 2048000.
                if (available)
                    available->QuadPart = freeClusters * clusterBytes;
                if (total)
                    total->QuadPart = clusters * clusterBytes;
                if (totalFree)
                    totalFree->QuadPart = freeClusters * clusterBytes;
                return TRUE;
            }
        }
    }
    return ::GetDiskFreeSpaceExA(root, available, total, totalFree);
}

// Returns 0 when there is nothing to do: file views switched off, no letter, or already attached.
// viewAttached is set after an "ok" and not before, so a failed attach can be tried again.
DWORD AttachView(Disk &d, Volume &v)
{
    if (!d.fileView || !v.letter || v.viewAttached)
        return 0;
    std::string image;
    if (!UnixPathOfImage(d.image, &image))
        return ERROR_NOT_SUPPORTED;
    // The directory may exist from an earlier attach, so the result is not looked at.
    CreateDirectoryA(WinePath(ViewRoot()).c_str(), nullptr);
    std::string marker, args = Arguments("attach", d, v, &marker);
    std::string answer = RunHelper(args, marker);
    if (answer != "ok") {
        fprintf(stderr, "simulated dock: file view of %c: %s\n", v.letter, answer.c_str());
        return ERROR_GEN_FAILURE;
    }
    v.viewAttached = true;
    return 0;
}

// With force the helper is told "drop" instead of "detach". On any answer but "ok" viewAttached
// stays true and the caller gets ERROR_ACCESS_DENIED; "busy" differs just in not being logged.
DWORD DetachView(Disk &d, Volume &v, bool force)
{
    if (!v.viewAttached)
        return 0;
    std::string marker, args = Arguments(force ? "drop" : "detach", d, v, &marker);
    std::string answer = RunHelper(args, marker);
    if (answer == "busy")
        return ERROR_ACCESS_DENIED;
    if (answer != "ok") {
        fprintf(stderr, "simulated dock: file view of %c: %s\n", v.letter, answer.c_str());
        return ERROR_ACCESS_DENIED;
    }
    v.viewAttached = false;
    return 0;
}

// A locked volume belongs to its lock holder's raw access and is passed over. A failed attach does
// not stop the volumes after it.
void AttachViews(Disk &d)
{
    for (Volume &v : d.volumes)
        if (!v.lockOwner)
            AttachView(d, v);
}

void DetachViews(Disk &d)
{
    for (Volume &v : d.volumes) {
        DetachView(d, v, true);
        v.viewAttached = false;  // a view that could not be dropped is not taken up again
    }
}

}  // namespace simdock
