// Writer benchmark (not run by the suite): every file of one folder of a large volume gets
// new clusters, its records and its index entry rewritten. The image, its folder and file
// count come from NTFS_BENCH_IMAGE, NTFS_BENCH_FOLDER and NTFS_BENCH_FILES (bench_writer.sh
// makes them); prints the time and the metadata bytes read and written.
#include "ntfsimage.h"

#include "foundation/devicebinding.h"

#include <cstdio>

namespace ntfsvolumetest {
namespace {

// Sends the engine's device reads and writes through counting wrappers while it loads a volume and
// then reallocates and rewrites the metadata of one folder's files. The real entry points are
// saved before the wrappers take their place, since the wrappers forward to them. Files are
// searched after their folder, and the folder's index is updated once, after all its files. The
// byte totals run from the start, so the load's share of the reads is noted and subtracted at the
// end.
uint64_t bytesRead = 0, bytesWritten = 0;
BOOL(WINAPI *realRead)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
BOOL(WINAPI *realWrite)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

BOOL WINAPI CountingRead(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o)
{
    // Counts the bytes asked for, not those in got, so a short or failed read counts in full.
    bytesRead += n;
    return realRead(h, b, n, got, o);
}

BOOL WINAPI CountingWrite(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o)
{
    bytesWritten += n;
    return realWrite(h, b, n, put, o);
}

double Seconds()
{
    // The counter has no fixed starting point, so only the difference of two results means
    // anything.
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

TEST(Bench, DISABLED_ManyFilesInOneFolder)
{
    const char *image = getenv("NTFS_BENCH_IMAGE");
    const char *folderName = getenv("NTFS_BENCH_FOLDER");
    const char *count = getenv("NTFS_BENCH_FILES");
    ASSERT_TRUE(image && folderName && count);
    const unsigned files = unsigned(strtoul(count, nullptr, 10));
    realRead = DeviceBinding.ReadFile;
    realWrite = DeviceBinding.WriteFile;
    DeviceBinding.ReadFile = CountingRead;
    DeviceBinding.WriteFile = CountingWrite;

    const double t0 = Seconds();
    ImageVolume vol;
    ASSERT_TRUE(vol.Open(WinePath(image), 512, true));
    ASSERT_EQ(LoadNtfsVolume(vol.context), 0u);
    const uint64_t loadRead = bytesRead;
    const double t1 = Seconds();
    vol.root = NewDriveRoot(L'E', 0);
    FileNode *folder = NodeAt(vol.root, Wide(folderName), true);
    FileNode *source = NewFileNode(L"source");
    // Stands in for a copy source: it has a size and attributes but no content, so no file data is
    // written and the byte counts stay metadata.
    source->info.size = 5000;
    source->info.attributes = 0x20;
    wchar_t name[32];
    for (unsigned i = 0; i < files; ++i) {
        swprintf(name, 32, L"f%06u.bin", i);
        FileNode *file = NewFileNode(name);
        file->existsOnDisk = 1;
        LinkChild(folder, file);
    }
    // The root's search finds the folder's reference and the folder's search finds those of its
    // files, which SearchNtfsFile needs.
    ASSERT_EQ(SearchNtfsFolder(vol.context, vol.root), 0u);
    ASSERT_EQ(SearchNtfsFolder(vol.context, folder), 0u);
    NtfsVolumeData *v = vol.data();
    for (FileNode *f = folder->firstChild; f; f = f->next) {
        ASSERT_EQ(SearchNtfsFile(vol.context, f), 0u);
        ClusterRunList *old = nullptr;
        ASSERT_EQ(AllocateNtfsTarget(v, f, source->info.size, &old), 0u);
        // The file's former runs are handed to the caller, who must free them.
        FreeClusterRunList(old);
        ASSERT_EQ(UpdateNtfsTargetMetadata(v, f, source), 0u);
        // The bitmap goes out before the records, so no record on the disk names clusters still
        // marked free.
        ASSERT_EQ(WriteDirtyBitmapRanges(vol.context, v, true), 0u);
        ASSERT_EQ(WriteRecordSet(vol.context, v, static_cast<NtfsRecordSet *>(f->fsData)), 0u);
    }
    ASSERT_EQ(UpdateNtfsFolder(vol.context, folder), 0u);
    ASSERT_EQ(FlushNtfsVolume(vol.context), 0u);
    const double t2 = Seconds();
    FreeFileNode(source);
    vol.Close();
    DeviceBinding.ReadFile = realRead;
    DeviceBinding.WriteFile = realWrite;
    printf("files %u: load %.3f s (%llu bytes read), search and update %.3f s, metadata read "
           "%llu bytes, written %llu bytes\n",
           files, t1 - t0, (unsigned long long)loadRead, t2 - t1, (unsigned long long)(bytesRead - loadRead),
           (unsigned long long)bytesWritten);
}

}  // namespace
}  // namespace ntfsvolumetest
