// NTFS volume writer: the records of a run's planned files read ahead in ranges, so that a
// folder's planned files cost a few reads instead of one read each.
#include "app/engine/ntfs/ntfsvolumeinternal.h"

#include "app/engine/datapath/datapath.h"
#include "disk/fs/ntfsrecord.h"

#include <algorithm>
#include <new>
#include <vector>

using namespace ntfsvolume;

namespace {

constexpr uint64_t kReadAheadGap = 16;  // records between two wanted ones read along

// The planned files of the run on the context's volume by folder: the targets of its pair
// lists and the sources of every pair list taken from its letter.
void CollectPlannedFiles(const VolumeContext *context, NtfsVolumeData *v)
{
    auto *byFolder = new std::unordered_map<const FileNode *, std::vector<FileNode *>>();
    v->plannedByFolder = byFolder;
    if (!RunVolumeContexts || context < RunVolumeContexts || context >= RunVolumeContexts + kRunLetterCount)
        return;
    const int me = int(context - RunVolumeContexts);
    for (int c = 0; c < kRunLetterCount; ++c) {
        for (int list = 0; list < kRunLetterCount; ++list) {
            for (CopyPair *pair = RunVolumeContexts[c].pairLists[list]; pair; pair = pair->next) {
                if (c == me && pair->targetNode)
                    (*byFolder)[pair->targetNode->parent].push_back(pair->targetNode);
                if (list == me && pair->sourceNode)
                    (*byFolder)[pair->sourceNode->parent].push_back(pair->sourceNode);
            }
        }
    }
}

void ReadAhead(const VolumeContext *context, NtfsVolumeData *v, const FileNode *file)
{
    if (!v->recordCache)
        v->recordCache = new std::unordered_map<uint64_t, std::vector<uint8_t>>();
    if (!v->plannedByFolder)
        CollectPlannedFiles(context, v);
    std::vector<uint64_t> numbers{FileRefRecordNumber(file->fileRef)};
    auto it = v->plannedByFolder->find(file->parent);
    if (it != v->plannedByFolder->end()) {
        for (const FileNode *n : it->second) {
            if (n->fsData || n->fileRef == ~0ull || n->fileRef == kNtfsAmbiguousRef)
                continue;
            const uint64_t number = FileRefRecordNumber(n->fileRef);
            if (number < v->mftRecordCount && !v->recordCache->count(number))
                numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const uint32_t size = v->mftRecordSize;
    const uint64_t most = kVolumeIoPiece / size ? kVolumeIoPiece / size : 1;
    std::vector<uint8_t> range;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i + 1;
        while (j < numbers.size() && numbers[j] - numbers[j - 1] <= kReadAheadGap + 1 &&
               numbers[j] - numbers[i] < most)
            ++j;
        const uint64_t first = numbers[i], count = numbers[j - 1] - first + 1;
        range.resize(size_t(count * size));
        if (ReadByteRunsData(context, v->mftByteRuns, first * size, range.data(), count * size, false) == 0) {
            for (size_t k = i; k < j; ++k) {
                const uint8_t *r = range.data() + (numbers[k] - first) * size;
                (*v->recordCache)[numbers[k]].assign(r, r + size);
            }
        }
        i = j;
    }
}

}  // namespace

DWORD SearchNtfsFileInRanges(VolumeContext *context, FileNode *file)
{
    auto *v = context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
    if (v && file && !file->fsData && file->fileRef != ~0ull && file->fileRef != kNtfsAmbiguousRef &&
        FileRefRecordNumber(file->fileRef) < v->mftRecordCount &&
        !(v->recordCache && v->recordCache->count(FileRefRecordNumber(file->fileRef)))) {
        try {
            ReadAhead(context, v, file);
        } catch (const std::bad_alloc &) {
            // Without the read-ahead the file's own read follows.
        }
    }
    return SearchNtfsFile(context, file);
}
