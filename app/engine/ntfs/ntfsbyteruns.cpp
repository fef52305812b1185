// NTFS volume writer: byte runs made from cluster runs, file offsets mapped to the volume,
// and reads and writes of data through byte runs.
#include "app/engine/ntfs/ntfsvolume.h"

#include "app/engine/datapath/datapath.h"

#include <cstdlib>
#include <cstring>

// Turns cluster runs into byte runs and moves data between a buffer and the volume through them.
// Lengths and starts are scaled to bytes and each run gets its file range; MapFileOffset then
// finds the run holding a file offset, and the read and write loops ask it again for each piece.
// Holes stay marked with kSparseByteOffset throughout, so a mapped offset must be tested for it
// before use. A null list or a failed allocation gives null.
ByteRunList *ByteRunsFromClusterRuns(const ClusterRunList *list, uint32_t clusterSize)
{
    if (!list)
        return nullptr;
    ByteRunList *out = NewByteRunList(list->runCount);
    if (!out)
        return nullptr;
    uint64_t file = 0;
    for (uint32_t i = 0; i < list->runCount; ++i) {
        const ClusterRun &c = list->runs()[i];
        ByteRun &b = out->runs()[i];
        b.length = c.length * clusterSize;
        b.volumeOffset = c.firstCluster == kSparseCluster ? kSparseByteOffset : c.firstCluster * clusterSize;
        // fileEnd is exclusive and equals the next run's fileStart. With 4096-byte clusters, runs
        // of 2 and 3 clusters cover file bytes 0 to 8192 and 8192 to 20480.
        b.fileStart = file;
        file += b.length;
        b.fileEnd = file;
    }
    out->totalBytes = file;
    out->dataSize = list->dataSize;
    return out;
}

// Fails for an empty list and for an offset at or past the last run's end. An offset equal to a
// run's fileEnd belongs to the next run: with runs ending at 8192 and 20480, offset 8192 gives the
// second. A hole is a success that yields kSparseByteOffset.
bool MapFileOffset(const ByteRunList *runs, uint64_t fileOffset, uint64_t *volumeOffset, uint64_t *runEnd)
{
    if (!runs || runs->runCount == 0)
        return false;
    // Runs are in file order and contiguous: binary search for the run holding the offset.
    uint32_t lo = 0, hi = runs->runCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (runs->runs()[mid].fileEnd <= fileOffset)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == runs->runCount)
        return false;
    const ByteRun &r = runs->runs()[lo];
    if (fileOffset < r.fileStart)
        return false;
    *volumeOffset =
        r.volumeOffset == kSparseByteOffset ? kSparseByteOffset : r.volumeOffset + (fileOffset - r.fileStart);
    if (runEnd)
        *runEnd = r.fileEnd;
    return true;
}

namespace {

constexpr uint32_t kMaxIoPiece = 0x40000000;  // bytes per VolumeRead / VolumeWrite call

// Reads count bytes at a volume offset; a range that does not lie on whole sectors of the
// bay disk is read through the sectors holding it.
DWORD ReadVolumeSectors(const VolumeContext *context, uint64_t offset, uint8_t *out, uint32_t count)
{
    const BayDisk *disk = RunBayDisk(context->bayIndex);
    const uint32_t sector = disk && disk->sectorSize >= 512 ? disk->sectorSize : 512;
    if (offset % sector == 0 && count % sector == 0)
        return VolumeRead(context, offset, out, count);
    // Widen to whole sectors: 100 bytes at offset 1000 with 512-byte sectors become 512 to 1536,
    // and the copy below starts 488 bytes into the bounce buffer.
    const uint64_t start = offset - offset % sector;
    const uint64_t end = (offset + count + sector - 1) / sector * sector;
    if (end - start > 0xFFFFFFFFull)
        return kErrorInconsistent;
    uint8_t *bounce = static_cast<uint8_t *>(malloc(size_t(end - start)));
    if (!bounce)
        return kErrorNoMemory;
    DWORD e = VolumeRead(context, start, bounce, uint32_t(end - start));
    if (!e)
        memcpy(out, bounce + (offset - start), count);
    free(bounce);
    return e;
}

}  // namespace

// Each pass handles one piece, cut at the run's end, the remaining length and kMaxIoPiece, so the
// cast to 32 bits loses nothing. Holes read as zeros when zeroSparse is set and are an error
// otherwise. On failure the buffer may already hold earlier pieces.
DWORD ReadByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                       void *buffer, uint64_t length, bool zeroSparse)
{
    auto *out = static_cast<uint8_t *>(buffer);
    while (length) {
        uint64_t at, end;
        if (!MapFileOffset(runs, fileOffset, &at, &end))
            return kErrorInconsistent;
        uint64_t piece = end - fileOffset;
        if (piece > length)
            piece = length;
        if (piece > kMaxIoPiece)
            piece = kMaxIoPiece;
        if (at == kSparseByteOffset) {
            if (!zeroSparse)
                return kErrorInconsistent;
            memset(out, 0, size_t(piece));
        } else if (DWORD e = ReadVolumeSectors(context, at, out, uint32_t(piece))) {
            return e;
        }
        out += piece;
        fileOffset += piece;
        length -= piece;
    }
    return 0;
}

// Walks the range twice, first only mapping it, then writing. An unmapped or sparse part therefore
// fails before the volume is touched, but a failing VolumeWrite leaves the earlier pieces written.
DWORD WriteByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                        const void *buffer, uint64_t length)
{
    // The whole range must have storage before anything is written.
    for (uint64_t at = fileOffset, left = length; left;) {
        uint64_t volumeOffset, end;
        if (!MapFileOffset(runs, at, &volumeOffset, &end) || volumeOffset == kSparseByteOffset)
            return kErrorInconsistent;
        const uint64_t piece = end - at < left ? end - at : left;
        at += piece;
        left -= piece;
    }
    auto *in = static_cast<const uint8_t *>(buffer);
    while (length) {
        uint64_t at, end;
        if (!MapFileOffset(runs, fileOffset, &at, &end) || at == kSparseByteOffset)
            return kErrorInconsistent;
        uint64_t piece = end - fileOffset;
        if (piece > length)
            piece = length;
        if (piece > kMaxIoPiece)
            piece = kMaxIoPiece;
        if (DWORD e = VolumeWrite(context, at, in, uint32_t(piece)))
            return e;
        in += piece;
        fileOffset += piece;
        length -= piece;
    }
    return 0;
}
