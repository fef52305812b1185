// The copy run's sequence, its preparation, the system's steps (folders, small files,
// placeholders, free space) and the totals for the pages.
#include "app/engine/run/copyrun.h"

#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copyruninternal.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/tree/filetree.h"
#include "foundation/bindings.h"
#include "foundation/devicebinding.h"
#include "foundation/errors.h"
#include "foundation/textutil.h"

#include <cstdio>
#include <cstdlib>

namespace copyrun {

// PrepareCopyPlan zeroes these at the start of a run. ReleaseCopyRun leaves them alone, so they
// outlive the pair records they count.
RunCounters Counters = {};

// The result is false in every case, so a step can record its error and give up in one return
// statement.
bool Fail(DWORD error)
{
    SetCopyError(static_cast<int32_t>(error));
    return false;
}

// This test has a side effect: a cancel becomes the run's error here, so callers just return
// false. The folder and file loops call it before each item, so an item already begun is finished
// first.
bool Cancelled()
{
    if (!IsCopyCancelled())
        return false;
    SetCopyError(kCopyCancelledError);
    return true;
}

}  // namespace copyrun

using namespace copyrun;

namespace {

constexpr uint64_t kCompressed = 0x800;
constexpr uint64_t kEncrypted = 0x4000;

// One folder to create; new entries go to the head.
struct FolderEntry {
    FolderEntry *next;
    FileNode *node;
};
// The list owns its entries but not the nodes they point to. PlanFromFolder fills it,
// CreateTargetFolders reads it and ReleaseCopyRun frees it. FolderCount must change along with it,
// as it is also the step's total.
FolderEntry *FoldersHead = nullptr;
uint64_t FolderCount = 0;

FreeSpaceQuery SpaceQuery = nullptr;

// Callers take 0 for success, so a failed call that left no error code must still return something
// else. Call it right after the failure, before another system call can change the code.
DWORD LastErrorOr(DWORD fallback)
{
    DWORD error = GetLastError();
    return error ? error : fallback;
}

bool PushFolder(FileNode *node)
{
    FolderEntry *entry = static_cast<FolderEntry *>(malloc(sizeof(FolderEntry)));
    if (!entry)
        return false;
    entry->next = FoldersHead;
    entry->node = node;
    FoldersHead = entry;
    ++FolderCount;
    return true;
}

// Walks a root's tree in child order: a linked file becomes a pair, a planned folder goes
// on the folders list, every folder is walked. 0 or the first error.
DWORD PlanFromFolder(FileNode *root)
{
    FileNode *node = root->firstChild;
    while (node) {
        if (!node->isFolder) {
            if (node->source) {
                DWORD error = AddCopyPair(node);
                if (error)
                    return error;
            }
        } else {
            // Existing folders are not listed, but the walk still enters them, since files to copy
            // may lie below.
            if (!node->existsOnDisk && !PushFolder(node))
                return kErrorNoMemory;
            // Children come before siblings. For a root holding folder A with file a1, then file
            // b, the visits are A, a1, b: after a1 the climb stops at A, whose sibling is b.
            if (node->firstChild) {
                node = node->firstChild;
                continue;
            }
        }
        // Next in child order: the sibling, else the next sibling of the nearest ancestor.
        while (node && !node->next) {
            // Reaching the root ends the walk; otherwise the climb could go on to the root's own
            // sibling.
            node = node->parent;
            if (node == root)
                node = nullptr;
        }
        if (node)
            node = node->next;
    }
    return 0;
}

// Index of the letter of a node's root; -1 without one.
int RootLetterIndex(FileNode *node)
{
    FileNode *root = GetNodeRoot(node);
    if (!root || !root->name)
        return -1;
    return DriveLetterIndex(root->name[0]);
}

// A letter of 0 marks a free slot. PrepareVolumeContext sets the letter and ReleaseCopyRun clears
// it.
bool IsContextInUse(const VolumeContext &context) { return context.letter != 0; }

// Creates the target as an empty file, never replacing one: 80 when the name exists.
DWORD CreatePlaceholderFile(const wchar_t *path)
{
    HANDLE file = OsCreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = LastErrorOr(1);
        return error == kErrorAlreadyExists ? kErrorFileExists : error;
    }
    CloseHandle(file);
    return 0;
}

DWORD CreateTargetFolder(FileNode *node)
{
    wchar_t *buffer = SharedPathBuffer();
    if (!buffer)
        return kErrorNoMemory;
    uint32_t length = BuildNodePath(node, buffer, kPathCapacity);
    if (!length)
        return kErrorNoMemory;
    buffer[length] = 0;
    int result = ShellCreateDirectoryW(nullptr, buffer, nullptr);
    // An existing folder has to count as success: the list yields children before their parents,
    // so a parent made along with its child reports that it exists when its own turn comes.
    if (result == 0 || result == static_cast<int>(kErrorFileExists) ||
        result == static_cast<int>(kErrorAlreadyExists)) {
        node->existsOnDisk = 1;
        return 0;
    }
    return static_cast<DWORD>(result);
}

// False when an error ends the step.
bool CreateFilesOfVolume(VolumeContext *context, uint64_t threshold)
{
    for (CopyPair *list : context->pairLists) {
        for (CopyPair *pair = list; pair; pair = pair->next) {
            // Status 0 means finished, so such a pair is neither copied again nor counted as a
            // step.
            if (pair->status == 0)
                continue;
            if (Cancelled())
                return false;
            SetCurrentPair(pair);
            pair->state = kStepCreateFiles;
            DWORD error = CreateTargetFile(pair, threshold);
            if (error) {
                // The error goes to the pair, the run and the event log. The first failing file
                // ends the step for the remaining volumes too, because CreateTargetFiles stops on
                // false.
                pair->status = static_cast<int32_t>(error);
                SetCopyError(static_cast<int32_t>(error));
                AddObjectEvent(kStepCreateFiles, pair, static_cast<int32_t>(error));
                return false;
            }
            StepDone();
        }
    }
    return true;
}

// Visits pairs by target letter, then by source letter, newest first within a list. Without run
// tables it visits nothing, so totals taken then are 0.
template <typename Visit>
void ForEachPair(Visit visit)
{
    if (!RunVolumeContexts)
        return;
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (!IsContextInUse(context))
            continue;
        for (CopyPair *list : context.pairLists)
            for (CopyPair *pair = list; pair; pair = pair->next)
                visit(context, pair);
    }
}

}  // namespace

// --- Seams ---

void SetFreeSpaceQuery(FreeSpaceQuery query) { SpaceQuery = query; }

// --- Counters ---

uint64_t PairsCreated() { return Counters.pairsCreated; }
uint64_t PairsCopiedBySystem() { return Counters.pairsBySystem; }
uint64_t PairsCopiedByDock() { return Counters.pairsByDock; }
// A pair whose system copy failed is not subtracted, so it still counts as left.
uint64_t PairsLeft() { return Counters.pairsCreated - Counters.pairsBySystem - Counters.pairsByDock; }
uint64_t FoldersToCreate() { return FolderCount; }

// The state belongs to the calling thread, so EndKeepAwake has to be called on the same one.
void BeginKeepAwake() { SetThreadExecutionState(0x80000043); }
void EndKeepAwake() { SetThreadExecutionState(0x80000000); }

// --- Prepare ---

DWORD PrepareVolumeContext(int letterIndex)
{
    if (!RunVolumeContexts || letterIndex < 0 || letterIndex >= kRunLetterCount)
        return kErrorNoMemory;
    VolumeContext &context = RunVolumeContexts[letterIndex];
    // Each new pair asks for both its volumes again. Returning here keeps the cluster sums
    // gathered so far, which the lines below would reset.
    if (IsContextInUse(context))
        return 0;
    FileNode *root = CurrentRoots[letterIndex];
    const RootVolumeInfo *volume = RootVolume(root);
    if (!volume)
        return kErrorNoMemory;
    // Only volumes with a known partition offset on one of the bays can take part.
    if (volume->partitionOffset < 0 || volume->bayIndex < 0 || volume->bayIndex >= kRunBayCount)
        return kErrorNotSupported;
    if (!OpenBayDisk(volume->bayIndex))
        return kErrorNoMemory;
    // Written only after the checks and the opening of the disk have passed, because the letter
    // marks the slot as used. Index 3 gives 'D'.
    context.letter = static_cast<uint8_t>('A' + letterIndex);
    context.bayIndex = volume->bayIndex;
    context.partitionOffset = volume->partitionOffset;
    context.fsCode = volume->fsCode;
    context.clusterSize = volume->clusterSize;
    context.clustersReleased = 0;
    context.clustersNeeded = 0;
    return 0;
}

DWORD AddCopyPair(FileNode *target)
{
    if (!target || !target->source)
        return kErrorNotFound;
    FileNode *source = target->source;
    int sourceLetter = RootLetterIndex(source);
    if (sourceLetter < 0)
        return kErrorNotFound;
    // The pair is stored with the target volume, yet the source volume needs a context too, since
    // preparing it is what opens its disk.
    DWORD error = PrepareVolumeContext(sourceLetter);
    if (error)
        return error;
    int targetLetter = RootLetterIndex(target);
    if (targetLetter < 0)
        return kErrorNotFound;
    error = PrepareVolumeContext(targetLetter);
    if (error)
        return error;
    VolumeContext &context = RunVolumeContexts[targetLetter];
    const uint64_t c = context.clusterSize;
    // Guards the divisions below.
    if (c == 0)
        return kErrorNotSupported;

    // The CopyPair sits inside a larger RunPair. Lists link the inner part, and AsRunPair leads
    // back to the block that must be freed. Zeroed memory leaves placeholderMade false.
    RunPair *made = static_cast<RunPair *>(calloc(1, sizeof(RunPair)));
    if (!made)
        return kErrorNoMemory;
    CopyPair *pair = &made->pair;
    pair->targetNode = target;
    pair->sourceNode = source;
    pair->next = context.pairLists[sourceLetter];
    context.pairLists[sourceLetter] = pair;

    // A target about to be replaced gives its clusters back. This must be counted while planning,
    // because CreateTargetFile later overwrites target->info.size with the source's size.
    if (target->existsOnDisk)
        context.clustersReleased += DivRoundUp64(target->info.size, c);
    // Sizes are rounded up to whole clusters of the target volume: 5000 bytes at 4096 per cluster
    // take 2 clusters, so bytesToCopy is 8192. Byte totals are therefore cluster-rounded sizes,
    // not exact file lengths.
    const uint64_t clusters = DivRoundUp64(source->info.size, c);
    context.clustersNeeded += clusters;
    pair->bytesToCopy = clusters * c;
    pair->bytesDone = 0;
    pair->state = 0;
    // Has to differ from 0, which the loops and totals below take for finished.
    pair->status = static_cast<int32_t>(kRunPending);
    ++Counters.pairsCreated;
    return 0;
}

bool PrepareCopyPlan()
{
    // Records a previous run left behind would put its pairs into this one.
    ReleaseCopyRun();
    Counters = {};
    ClearCopyErrorAndClock();
    SetCopyStep(kStepPrepare, 0);
    if (!AllocRunTables()) {
        SetCopyError(static_cast<int32_t>(kErrorNoMemory));
        return false;
    }
    DWORD error = 0;
    for (FileNode *root : CurrentRoots) {
        if (root && (error = PlanFromFolder(root)) != 0)
            break;
    }
    // Both bays' sector copies address the same sectors: their sizes must agree.
    if (!error) {
        // Disks are opened while pairs are added, so this can be tested only after the walk. With
        // one bay in use there is nothing to compare.
        BayDisk *first = RunBayDisk(0), *second = RunBayDisk(1);
        if (first && second && first->diskHandle != INVALID_HANDLE_VALUE &&
            second->diskHandle != INVALID_HANDLE_VALUE && first->sectorSize != second->sectorSize)
            error = kErrorNotSupported;
    }
    if (error) {
        // A half-built plan is dropped whole, so none of its folders or pairs reach the totals.
        ReleaseCopyRun();
        SetCopyError(static_cast<int32_t>(error));
        return false;
    }
    return true;
}

// --- Folders and files by the system ---

bool CreateTargetFolders()
{
    // With nothing to create, the step is not announced at all.
    if (FolderCount == 0)
        return true;
    SetCopyStep(kStepCreateFolders, FolderCount);
    for (FolderEntry *entry = FoldersHead; entry; entry = entry->next) {
        if (Cancelled())
            return false;
        DWORD error = CreateTargetFolder(entry->node);
        if (error) {
            SetCopyError(static_cast<int32_t>(error));
            AddCreateFolderEvent(entry->node, static_cast<int32_t>(error));
            return false;
        }
        StepDone();
    }
    return true;
}

bool CreateTargetFiles(uint64_t threshold)
{
    // False is not a failure here: no pair is left, so the run is over and the exit step is set.
    // RunFastCopy needs the false to skip the dock steps.
    if (PairsLeft() == 0) {
        SetExitCopyStep();
        return false;
    }
    SetCreateFilesStep(PairsLeft());
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        if (IsContextInUse(context) && !CreateFilesOfVolume(&context, threshold))
            return false;
    }
    // The same ending applies when the system has copied every pair, for example when no file is
    // longer than threshold.
    if (PairsLeft() == 0) {
        SetExitCopyStep();
        return false;
    }
    return true;
}

// Returns an error without storing it; CreateFilesOfVolume does that. On success the pair is
// either copied, with status 0, or still pending with a file of the target's name on disk. A
// larger target that already exists is left as it is.
DWORD CreateTargetFile(CopyPair *pair, uint64_t threshold)
{
    FileNode *target = pair->targetNode;
    FileNode *source = pair->sourceNode;
    wchar_t *targetPath = NewNodePathString(target);
    if (!targetPath)
        return kErrorNoMemory;
    DWORD error = 0;
    // Compressed and encrypted files go through the system at any size, because their clusters do
    // not hold the plain content. With a threshold of 1024, a plain file of 1024 bytes is copied
    // here and one of 1025 waits.
    if ((source->info.attributes & (kCompressed | kEncrypted)) || source->info.size <= threshold) {
        error = CopyWithSystem(pair, targetPath);
        if (!error) {
            target->existsOnDisk = 1;
            target->info.size = source->info.size;
            pair->status = 0;
            ++Counters.pairsBySystem;
        }
    } else if (!target->existsOnDisk) {
        // The placeholder is noted in the RunPair alone; existsOnDisk stays unset, as the file has
        // no content yet.
        error = CreatePlaceholderFile(targetPath);
        if (!error)
            AsRunPair(pair)->placeholderMade = true;
    }
    free(targetPath);
    return error;
}

DWORD CopyWithSystem(CopyPair *pair, const wchar_t *targetPath)
{
    wchar_t *sourcePath = NewNodePathString(pair->sourceNode);
    if (!sourcePath)
        return kErrorNoMemory;
    DWORD error = 0;
    // FALSE lets an existing target be replaced. Any failure leads to the second attempt, and only
    // that attempt's error is returned.
    if (!CopyFileW(sourcePath, targetPath, FALSE))
        error = CopyFileWithBackupW(sourcePath, targetPath);
    free(sourcePath);
    return error;
}

// Backup semantics let a process with the backup and restore privileges enabled pass access checks
// that can stop CopyFileW. After an error, the part written so far stays on disk.
DWORD CopyFileWithBackupW(const wchar_t *source, const wchar_t *target)
{
    constexpr DWORD kPiece = 0x10000;
    HANDLE in = OsCreateFileW(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(in, &info)) {
        DWORD error = LastErrorOr(1);
        CloseHandle(in);
        return error;
    }
    // CREATE_ALWAYS is refused on an existing read-only, hidden or system file, so those
    // attributes are cleared first. For a missing target the call fails, and that is ignored.
    OsSetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    HANDLE out = OsCreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        DWORD error = LastErrorOr(1);
        CloseHandle(in);
        return error;
    }
    uint64_t remaining = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // An empty file needs no buffer, so a null pointer is an error only when bytes remain.
    void *buffer = remaining ? malloc(remaining < kPiece ? size_t(remaining) : kPiece) : nullptr;
    DWORD error = remaining && !buffer ? kErrorNoMemory : 0;
    while (!error && remaining) {
        // A file of 150000 bytes goes in pieces of 65536, 65536 and 18928. The length was fixed
        // beforehand, so a source that shrinks meanwhile ends in kErrorShortRead, and bytes
        // appended to it are not copied.
        DWORD want = remaining < kPiece ? DWORD(remaining) : kPiece, got = 0, put = 0;
        if (!ReadFile(in, buffer, want, &got, nullptr))
            error = LastErrorOr(1);
        else if (got != want)
            error = kErrorShortRead;
        else if (!WriteFile(out, buffer, want, &put, nullptr))
            error = LastErrorOr(1);
        else if (put != want)
            error = kErrorDiskFull;
        else
            remaining -= want;
    }
    free(buffer);
    // Set after the last write, because writing changes the times, and while the handle is still
    // open.
    if (!error)
        SetFileTime(out, &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime);
    CloseHandle(out);
    CloseHandle(in);
    if (!error)
        OsSetFileAttributesW(target, info.dwFileAttributes);
    return error;
}

// --- Free space ---

DWORD CheckVolumeSpace(VolumeContext *context)
{
    // Comparing first keeps the unsigned subtraction from wrapping. With 10 clusters needed and 4
    // released at 4096 bytes, needed is 24576.
    uint64_t needed = 0;
    if (context->clustersNeeded > context->clustersReleased)
        needed = (context->clustersNeeded - context->clustersReleased) * context->clusterSize;
    // Volumes that are only read from end here, since no pair added to their needs.
    if (needed == 0)
        return 0;
    char root[4] = {static_cast<char>(context->letter), ':', '\\', 0};
    ULARGE_INTEGER available, total, totalFree;
    FreeSpaceQuery query = SpaceQuery ? SpaceQuery : DeviceBinding.GetDiskFreeSpaceExA;
    DWORD error = 0;
    // Free space equal to the need is too little: with 24576 bytes needed, 24576 free fails and
    // 24577 passes.
    if (!query(root, &available, &total, &totalFree))
        error = LastErrorOr(1);
    else if (totalFree.QuadPart <= needed)
        error = kErrorDiskFull;
    if (error)
        AddFreeSpaceEvent(context, static_cast<int32_t>(error));
    return error;
}

bool CheckFreeSpace()
{
    SetCopyStep(kStepCheckFreeSpace, 0);
    bool failed = false;
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &context = RunVolumeContexts[i];
        // There is no early exit, so the event log gets an entry for each volume that fails, not
        // just the first.
        if (context.letter && CheckVolumeSpace(&context))
            failed = true;
    }
    // The run's error is kErrorDiskFull even when a query itself failed; the volume's event keeps
    // the actual code.
    return failed ? Fail(kErrorDiskFull) : true;
}

// --- The run ---

namespace {

// For the length of a run, the data path's cancel test (between lock tries and between dock
// copy pieces) is the copy status's: it runs the message loop and reads the Cancel request.
struct RunCancelTest {
    RunCancelTest() { SetCopyCancelTest(IsCopyCancelledBeforeDeviceWork); }
    // Runs on every return from RunFastCopy, so a failed step does not leave the test installed.
    ~RunCancelTest() { SetCopyCancelTest(nullptr); }
    RunCancelTest(const RunCancelTest &) = delete;
    RunCancelTest &operator=(const RunCancelTest &) = delete;
};

}  // namespace

// Each step builds on the ones before it, and && stops at the first false. A false result also
// covers a run that ended early because the system copied everything, so it does not prove an
// error by itself.
bool RunFastCopy()
{
    RunCancelTest cancelTest;
    BeginKeepAwake();
    if (!PrepareCopyPlan() || !CreateTargetFolders() || !CreateTargetFiles(1024) || !CheckFreeSpace() ||
        !EnterDockCopyMode() || !LoadFileSystems() || !SearchFiles())
        return false;
    // Started only now, so planning, the system's copies and the search stay out of the measured
    // time.
    StartCopyClock();
    if (!CopyFiles())
        return false;
    UpdateFileSystems();
    LeaveDockCopyMode();
    SetExitCopyStep();
    return true;
}

// --- Totals ---

void GetCopyByteTotals(CopyByteTotals *totals, int32_t state)
{
    *totals = {};
    // Partial bytes count only for pairs in the given state. Take a finished pair of 8192 bytes,
    // one of 12288 in that state with 4096 done, and one of 4096 in another state: bytesToCopy is
    // 24576 and bytesDone 12288.
    ForEachPair([&](VolumeContext &, CopyPair *pair) {
        totals->bytesToCopy += pair->bytesToCopy;
        uint64_t done = 0;
        if (pair->status == 0)
            done = pair->bytesToCopy;
        else if (pair->state == state)
            done = pair->bytesDone;
        totals->bytesDone += done;
        totals->bytesDoneForChart += done;
    });
}

void GetCopyPairTotals(CopyPairTotals *totals)
{
    *totals = {};
    // Reads the live pair records, so it has to run before ReleaseCopyRun; afterwards the totals
    // are 0.
    ForEachPair([&](VolumeContext &, CopyPair *pair) {
        ++totals->pairCount;
        totals->bytesToCopy += pair->bytesToCopy;
        if (pair->status == 0) {
            ++totals->finishedPairs;
            totals->finishedBytes += pair->bytesToCopy;
        }
    });
}

// --- Release ---

void ReleaseCopyRun()
{
    while (FoldersHead) {
        FolderEntry *next = FoldersHead->next;
        free(FoldersHead);
        FoldersHead = next;
    }
    FolderCount = 0;
    if (RunVolumeContexts) {
        for (int i = 0; i < kRunLetterCount; ++i) {
            VolumeContext &context = RunVolumeContexts[i];
            // The reference makes the loop move the list head itself, so each head is null once
            // its pairs are freed.
            for (CopyPair *&list : context.pairLists) {
                while (list) {
                    CopyPair *next = list->next;
                    free(AsRunPair(list));
                    list = next;
                }
            }
            context.letter = 0;
            context.bayIndex = -1;
        }
    }
    // Comes last, because the loop above still reads the contexts. Calling the whole function
    // again finds empty lists, which is why PrepareCopyPlan can start with it.
    FreeRunTables();
}
