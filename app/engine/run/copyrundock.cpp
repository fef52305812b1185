// The copy run's dock steps: dock mode, loading and searching the volumes through their
// writers, the data copies by the pairs' handlers, the metadata written back; with the
// handler table.
#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copyruninternal.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/fat/fatvolume.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "foundation/errors.h"

#include <algorithm>
#include <vector>

using namespace copyrun;

namespace {

constexpr uint8_t kFat12 = 1, kFat16 = 6, kFat32 = 0x0C, kNtfs = 7;

template <auto Handler>
DWORD Adapt(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    return Handler(source, target, pair);
}

bool IsFat(uint8_t code) { return code == kFat12 || code == kFat16 || code == kFat32; }

CopyHandler TestHandler = nullptr;

bool InUse(const VolumeContext &context) { return context.letter != 0; }

bool HasPairs(const VolumeContext &context)
{
    for (CopyPair *list : context.pairLists)
        if (list)
            return true;
    return false;
}

DWORD WriterLoad(VolumeContext *context)
{
    const CopyVolumeWriter *writer = FindVolumeWriter(context->fsCode);
    return writer && writer->load ? writer->load(context) : kErrorNotSupported;
}

DWORD WriterSearchFolder(VolumeContext *context, FileNode *folder)
{
    const CopyVolumeWriter *writer = FindVolumeWriter(context->fsCode);
    return writer && writer->searchFolder ? writer->searchFolder(context, folder) : kErrorNotSupported;
}

DWORD WriterSearchFile(VolumeContext *context, FileNode *file)
{
    const CopyVolumeWriter *writer = FindVolumeWriter(context->fsCode);
    return writer && writer->searchFile ? writer->searchFile(context, file) : kErrorNotSupported;
}

// The folders from the root (or the first one already searched) down to folder, top first.
std::vector<FileNode *> ChainDownTo(FileNode *folder, bool stopAtSearched)
{
    std::vector<FileNode *> chain;
    for (FileNode *node = folder; node; node = node->parent) {
        if (stopAtSearched && node->fsData)
            break;
        chain.push_back(node);
        if (node->isRoot)
            break;
    }
    return std::vector<FileNode *>(chain.rbegin(), chain.rend());
}

// Searches every folder of the chain that has no writer data yet, from the top. 0 or the
// first error (recorded with the folder).
DWORD LoadFolderChain(VolumeContext *context, FileNode *folder)
{
    for (FileNode *node : ChainDownTo(folder, true)) {
        DWORD error = WriterSearchFolder(context, node);
        if (error) {
            AddSearchEvent(node, static_cast<int32_t>(error));
            return error;
        }
    }
    return 0;
}

DWORD FindNodeEntry(VolumeContext *context, FileNode *node)
{
    if (node->fsData)
        return 0;
    return WriterSearchFile(context, node);
}

DWORD SearchSide(VolumeContext *context, FileNode *node)
{
    DWORD error = LoadFolderChain(context, node->parent);
    if (error)
        return error;
    error = FindNodeEntry(context, node);
    if (error)
        AddSearchEvent(node, static_cast<int32_t>(error));
    return error;
}

DWORD SearchPair(VolumeContext *source, VolumeContext *target, CopyPair *pair)
{
    SetCurrentPair(pair);
    DWORD error = SearchSide(source, pair->sourceNode);
    return error ? error : SearchSide(target, pair->targetNode);
}

void SearchVolumePairs(VolumeContext *context)
{
    for (int list = 0; list < kRunLetterCount; ++list) {
        for (CopyPair *pair = context->pairLists[list]; pair; pair = pair->next) {
            if (pair->status == 0)
                continue;
            if (Cancelled())
                return;
            DWORD error = SearchPair(&RunVolumeContexts[list], context, pair);
            if (error) {
                pair->status = static_cast<int32_t>(error);
                SetCopyError(static_cast<int32_t>(error));
                return;
            }
            StepDone();
        }
    }
}

// The end of one pair of Copy File(s): finished (counted) or failed (status and event); a
// unit of the step unless its data copy was cancelled.
void EndCopiedPair(CopyPair *pair, DWORD error)
{
    if (!error) {
        pair->status = 0;
        ++Counters.pairsByDock;
    } else {
        AddObjectEvent(kStepCopyFiles, pair, static_cast<int32_t>(error));
        pair->status = static_cast<int32_t>(error);
    }
    if (error != kErrorCancelled)
        StepDone();
}

void CopyPairList(VolumeContext *target, CopyPair *list, VolumeContext *source, CopyHandler handler)
{
    for (CopyPair *pair = list; pair; pair = pair->next) {
        if (pair->status == 0)
            continue;
        if (Cancelled())
            return;
        SetCurrentPair(pair);
        pair->state = kStepCopyFiles;
        DWORD error = handler(source, target, pair);
        EndCopiedPair(pair, error);
        // Cancelled inside the pair's data: the run stops here, also when this pair was the
        // last one.
        if (error == kErrorCancelled) {
            SetCopyError(kCopyCancelledError);
            return;
        }
    }
}

// Where the source's data starts on its volume; pairs are copied in this order within a
// batch, so that targets allocated in that order follow each other as their sources do.
uint64_t SourcePosition(const VolumeContext *source, const CopyPair *pair)
{
    const CopyVolumeWriter *writer = ContextWriter(source);
    const ByteRunList *runs =
        writer && writer->nodeByteRuns ? writer->nodeByteRuns(pair->sourceNode) : nullptr;
    for (uint32_t i = 0; runs && i < runs->runCount; ++i)
        if (runs->runs()[i].volumeOffset != kSparseByteOffset)
            return runs->runs()[i].volumeOffset;
    return ~0ull;
}

// A pair of a batch whose data was not started because the run was cancelled.
constexpr DWORD kNotStarted = ~0u;

// CopyPairList in batches: up to kCopyBatchPairs pending pairs (kCopyBatchBytes) from the
// list, in the order of their sources, are prepared, committed together and copied with
// merged dock copies; each pair ends as it would alone (status, counters, event). A cancel
// ends the list: at a batch's start, or inside a data copy, when the batch's pairs whose data
// was not started are undone and stay pending.
void CopyPairBatches(VolumeContext *target, CopyPair *list, VolumeContext *source, const BatchCopyHandler &h)
{
    CopyPair *next = list;
    std::vector<CopyPair *> batch;
    std::vector<std::pair<uint64_t, size_t>> order;
    std::vector<void *> works, prepared;
    std::vector<DWORD> results;
    for (;;) {
        batch.clear();
        uint64_t bytes = 0;
        for (; next && batch.size() < kCopyBatchPairs && bytes < kCopyBatchBytes; next = next->next) {
            if (next->status == 0)
                continue;
            batch.push_back(next);
            bytes += next->bytesToCopy;
        }
        if (batch.empty() || Cancelled())
            return;
        order.clear();
        for (size_t i = 0; i < batch.size(); ++i)
            order.push_back({SourcePosition(source, batch[i]), i});
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<CopyPair *> sorted;
        for (const auto &o : order)
            sorted.push_back(batch[o.second]);
        batch.swap(sorted);
        works.assign(batch.size(), nullptr);
        results.assign(batch.size(), 0);
        prepared.clear();
        for (size_t i = 0; i < batch.size(); ++i) {
            SetCurrentPair(batch[i]);
            batch[i]->state = kStepCopyFiles;
            results[i] = h.prepare(source, target, batch[i], &works[i]);
            if (!results[i])
                prepared.push_back(works[i]);
        }
        if (DWORD error = h.commit(target, prepared.data(), prepared.size()))
            for (size_t i = 0; i < batch.size(); ++i)
                if (works[i])
                    results[i] = error;
        bool cancelled = false;
        BeginDockCopyMerging();
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!works[i] || results[i])
                continue;
            if (cancelled) {
                DWORD error = h.undo(works[i]);
                results[i] = error ? error : kNotStarted;
                continue;
            }
            SetCurrentPair(batch[i]);
            results[i] = h.copyData(works[i]);
            cancelled = results[i] == kErrorCancelled;
        }
        SendQueuedDockCopy();
        for (size_t i = 0; i < batch.size(); ++i)
            if (works[i] && !results[i])
                results[i] = QueuedDockCopyError(batch[i]);
        EndDockCopyMerging();
        for (size_t i = 0; i < batch.size(); ++i) {
            if (works[i])
                h.finish(works[i], results[i] == kNotStarted ? kErrorCancelled : results[i]);
            if (results[i] != kNotStarted)
                EndCopiedPair(batch[i], results[i]);
        }
        // Cancelled inside a pair's data: the run stops here, also when this batch was the
        // last one.
        if (cancelled) {
            SetCopyError(kCopyCancelledError);
            return;
        }
    }
}

void CopyVolumePairs(VolumeContext *context)
{
    for (int list = 0; list < kRunLetterCount; ++list) {
        if (!context->pairLists[list])
            continue;
        VolumeContext &source = RunVolumeContexts[list];
        CopyHandler handler = FindCopyHandler(source.fsCode, context->fsCode);
        if (!handler) {
            SetCopyError(static_cast<int32_t>(kErrorNotSupported));
            return;
        }
        if (const BatchCopyHandler *batch = FindBatchCopyHandler(source.fsCode, context->fsCode))
            CopyPairBatches(context, context->pairLists[list], &source, *batch);
        else
            CopyPairList(context, context->pairLists[list], &source, handler);
        if (HasCopyError())
            return;
    }
}

// Writes the folders of every pair's target chain back, root first, then the volume's own
// metadata. A failed folder does not stop the others or the volume flush, so what was
// written stays consistent with the allocation on the disk. 0 or the first error.
DWORD FlushVolume(VolumeContext *context)
{
    const CopyVolumeWriter *writer = FindVolumeWriter(context->fsCode);
    if (!writer)
        return kErrorNotSupported;
    DWORD first = 0;
    for (CopyPair *list : context->pairLists) {
        for (CopyPair *pair = list; pair; pair = pair->next) {
            for (FileNode *folder : ChainDownTo(pair->targetNode->parent, false)) {
                DWORD error =
                    writer->updateFolder ? writer->updateFolder(context, folder) : kErrorNotSupported;
                if (error && !first)
                    first = error;
            }
        }
    }
    DWORD error = writer->flush ? writer->flush(context) : kErrorNotSupported;
    return first ? first : error;
}

// Flushes every loaded target volume; with step true each of the 26 counts as a unit.
void FlushTargets(bool step)
{
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (InUse(context) && context.volumeData && HasPairs(context)) {
            DWORD error = FlushVolume(&context);
            if (error)
                AddUpdateFileSystemEvent(&context, static_cast<int32_t>(error));
        }
        if (step)
            StepDone();
    }
}

}  // namespace

// --- Tables ---

CopyHandler FindCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode)
{
    const bool fatSource = IsFat(sourceFsCode);
    if (!fatSource && sourceFsCode != kNtfs)
        return nullptr;
    if (!IsFat(targetFsCode) && targetFsCode != kNtfs)
        return nullptr;
    if (TestHandler)
        return TestHandler;
    switch (targetFsCode) {
    case kFat12: return fatSource ? Adapt<CopyPairFromFatToFat12> : Adapt<CopyPairFromNtfsToFat12>;
    case kFat16: return fatSource ? Adapt<CopyPairFromFatToFat16> : Adapt<CopyPairFromNtfsToFat16>;
    case kFat32: return fatSource ? Adapt<CopyPairFromFatToFat32> : Adapt<CopyPairFromNtfsToFat32>;
    default: return fatSource ? Adapt<CopyPairFromFatToNtfs> : Adapt<CopyPairFromNtfsToNtfs>;
    }
}

namespace {

DWORD NtfsPrepare(VolumeContext *source, VolumeContext *target, CopyPair *pair, void **work)
{
    NtfsBatchPair *w = nullptr;
    DWORD error = PrepareNtfsPair(source, target, pair, source->fsCode == kNtfs, &w);
    *work = w;
    return error;
}

DWORD NtfsCommit(VolumeContext *target, void *const *works, size_t count)
{
    return CommitNtfsBatch(target, reinterpret_cast<NtfsBatchPair *const *>(works), count);
}

DWORD NtfsCopyData(void *work) { return CopyNtfsPairData(static_cast<NtfsBatchPair *>(work)); }
DWORD NtfsUndo(void *work) { return UndoNtfsPair(static_cast<NtfsBatchPair *>(work)); }
void NtfsFinish(void *work, DWORD result) { FinishNtfsPair(static_cast<NtfsBatchPair *>(work), result); }

const BatchCopyHandler NtfsBatchHandler = {NtfsPrepare, NtfsCommit, NtfsCopyData, NtfsUndo, NtfsFinish};

}  // namespace

const BatchCopyHandler *FindBatchCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode)
{
    if (TestHandler || targetFsCode != kNtfs || (!IsFat(sourceFsCode) && sourceFsCode != kNtfs))
        return nullptr;
    return &NtfsBatchHandler;
}

bool HasCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode)
{
    return FindCopyHandler(sourceFsCode, targetFsCode) != nullptr;
}

void SetCopyRunWritersForTest(const CopyVolumeWriter *writer, CopyHandler handler)
{
    SetVolumeWriterForTest(writer);
    TestHandler = handler;
}

// --- Dock mode ---

namespace copyrun {

void CloseVendorChannelAndVolumes()
{
    CloseVendorChannel();
    for (int bay = 0; bay < kRunBayCount; ++bay)
        CloseBayVolumes(bay);
}

void ReleaseFsData()
{
    if (!RunVolumeContexts)
        return;
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (!context.volumeData)
            continue;
        const CopyVolumeWriter *writer = FindVolumeWriter(context.fsCode);
        if (writer && writer->free)
            writer->free(&context, CurrentRoots[i]);
        context.volumeData = nullptr;
    }
}

void FlushAllVolumes() { FlushTargets(false); }

}  // namespace copyrun

bool EnterDockCopyMode()
{
    SetCopyStep(kStepEnterDockMode, 2);
    DWORD error = OpenVendorChannel();
    for (int bay = 0; !error && bay < kRunBayCount; ++bay) {
        if (IsCopyCancelled()) {
            error = kErrorCancelled;
            break;
        }
        BayDisk *disk = RunBayDisk(bay);
        if (disk && disk->diskHandle != INVALID_HANDLE_VALUE)
            error = LockBayVolumes(bay);
        if (!error)
            StepDone();
    }
    if (!error)
        return true;
    SetCopyError(static_cast<int32_t>(error));
    for (int i = 0; i < kRunLetterCount; ++i)
        CloseVolumeContext(&RunVolumeContexts[i]);
    CloseVendorChannelAndVolumes();
    return false;
}

bool LoadFileSystems()
{
    SetCopyStep(kStepLoadFileSystem, kRunLetterCount);
    bool failed = false;
    for (int i = 0; i < kRunLetterCount && !failed; ++i) {
        if (Cancelled()) {
            failed = true;
            break;
        }
        VolumeContext &context = RunVolumeContexts[i];
        if (InUse(context)) {
            DWORD error = WriterLoad(&context);
            if (error) {
                SetCopyError(static_cast<int32_t>(error));
                AddLoadFileSystemEvent(&context, static_cast<int32_t>(error));
                failed = true;
            }
        }
        StepDone();
    }
    if (!failed)
        return true;
    ReleaseFsData();
    CloseVendorChannelAndVolumes();
    return false;
}

bool SearchFiles()
{
    SetCopyStep(kStepSearchFiles, PairsLeft());
    for (int i = 0; i < kRunLetterCount && !HasCopyError(); ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (context.volumeData)
            SearchVolumePairs(&context);
    }
    if (!HasCopyError())
        return true;
    ReleaseFsData();
    CloseVendorChannelAndVolumes();
    return false;
}

bool CopyFiles()
{
    SetCopyStep(kStepCopyFiles, PairsLeft());
    for (int i = 0; i < kRunLetterCount && !HasCopyError(); ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (context.volumeData)
            CopyVolumePairs(&context);
    }
    if (!HasCopyError())
        return true;
    FlushAllVolumes();
    ReleaseFsData();
    CloseVendorChannelAndVolumes();
    return false;
}

void UpdateFileSystems()
{
    SetCopyStep(kStepUpdateFileSystem, kRunLetterCount);
    FlushTargets(true);
    ReleaseFsData();
}

void LeaveDockCopyMode()
{
    SetCopyStep(kStepLeaveDockMode, 2);
    CloseVendorChannel();
    for (int bay = 0; bay < kRunBayCount; ++bay) {
        CloseBayVolumes(bay);
        StepDone();
    }
}
