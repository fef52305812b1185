// File tree model: one tree of nodes per drive letter of the two bays. A tree holds what was
// listed from the disk and the copy plan (planned files and folders linked to their sources,
// with planned counts in every folder above them).
//
// Error numbers are Windows errors: 0 success, 2 not found / not a folder, 1450 when memory
// or a path cannot be had, else the error a listing reported.
#pragma once
#include <windows.h>

#include <cstdint>

class clDrive;
struct _TREEITEM;
struct FileChildIndex;

// Size, attributes and times of one entry.
struct FileInfo {
    uint64_t size;
    uint64_t allocatedSize;
    uint64_t attributes;    // FILE_ATTRIBUTE_* bits in the low half; high half 0
    uint64_t creationTime;  // FILETIME values
    uint64_t secondTime;    // a change time; the volume writers say which one
    uint64_t thirdTime;     // a second change time; likewise
    uint64_t lastAccessTime;
};

// Volume facts of a drive root.
struct RootVolumeInfo {
    uint8_t fsCode;           // boot-sector code (1, 6, 0x0C, 7, 0x0D, 0xFF); 0 none or not read
    int32_t bayIndex;         // bay slot of the disk holding the drive: 0 or 1
    int64_t partitionOffset;  // byte offset of the volume on its disk; -1 when not found
    uint32_t clusterSize;     // bytes per cluster; 0 unless fsCode is 1, 6, 7 or 0x0C
};

struct FileNode {
    FileNode *parent;      // containing folder; null for a root
    FileNode *firstChild;  // children: doubly linked sibling list, newest first
    FileNode *next;
    FileNode *previous;
    wchar_t *name;         // owned; a root's name is its letter and a colon
    wchar_t *displayName;  // owned, roots only, may be null
    uint8_t isFolder;
    uint8_t isRoot;
    FileInfo info;
    uint8_t listed;              // entries read completely; not read again
    uint8_t existsOnDisk;        // 1 for listed nodes and roots, 0 for planned nodes
    FileNode *source;            // final source of a planned or replaced file / merged folder
    uint64_t plannedFolders;     // planned folders below this node
    uint64_t plannedFiles;       // planned files below (a linked existing file counts)
    uint64_t fileRef;            // writer's first cluster or file reference; all ones unset
    int32_t entryOffset;         // writer's directory entry position; -1 unset
    void *fsData;                // writer's per-node data during a run
    _TREEITEM *treeNode;         // folder tree view item, owned by the views
    void *listItem;              // folder list view item, owned by the views
    FileChildIndex *childIndex;  // the children by name (owned); null until a large folder is searched
};

// A drive root: the common fields, then the volume facts, in one allocation.
struct DriveRootNode : FileNode {
    RootVolumeInfo volume;
};

// The volume facts of a root node; null for a null node or one that is not a root.
RootVolumeInfo *RootVolume(FileNode *root);
const RootVolumeInfo *RootVolume(const FileNode *root);

// Notifications into the user interface. The model calls them synchronously; AddNodeView and
// RemoveNodeView may let queued messages run, but must not start another plan operation.
class FileTreeViews {
public:
    virtual ~FileTreeViews() = default;
    // A new node was linked under its parent.
    virtual void AddNodeView(FileNode *node) = 0;
    // A node's planned or on-disk state or its source link changed; the node stays.
    virtual void RefreshNode(FileNode *node) = 0;
    // A node was taken out of its parent's children and is about to be freed; for a drive
    // root being removed, parent is null and the children are still there.
    virtual void RemoveNodeView(FileNode *parent, FileNode *node) = 0;
    // AddBayDriveRoot has the root of a drive.
    virtual void ShowVolumeRoot(int bayIndex, FileNode *root) = 0;
    // AddToPlan takes this source item, before anything is listed.
    virtual void NoteItemAdding(FileNode *source) = 0;
};

// Installs the receiver of the notifications (not owned); null sends none.
void SetFileTreeViews(FileTreeViews *views);
FileTreeViews *GetFileTreeViews();

// Whether the copy run has a handler for a pair of file-system codes (source, target). The
// engine's start-up (StartCopyEngine) installs the copy run's; the default answers for the
// FAT and NTFS codes (1, 6, 7, 0x0C) on both sides. Null restores the default.
using CopyHandlerQuery = bool (*)(uint8_t sourceFsCode, uint8_t targetFsCode);
void SetCopyHandlerQuery(CopyHandlerQuery query);

// --- File info ---

void ClearFileInfo(FileInfo *info);
// Copies size, attributes and the four times; allocatedSize stays.
void CopyFileInfo(FileInfo *destination, const FileInfo *source);
// attributes and size from the find data; allocatedSize and the times stay.
void FileInfoFromFindData(FileInfo *info, const WIN32_FIND_DATAW *data);

// --- Nodes ---

// Every link, flag, name and count 0 or null, info cleared, fileRef all ones, entryOffset -1.
void InitFileNode(FileNode *node);
// A new node (not a root) with a heap copy of name; null for a null name or without memory.
FileNode *NewFileNode(const wchar_t *name);
// Frees the display name, the name and the node (a root with its volume facts). Null is
// ignored. The node must already be out of its parent's child list.
void FreeFileNode(FileNode *node);

// Planned counts along the chain from node up to and including the first root.
void AddPlannedFileCount(FileNode *node, uint64_t n);
void SubPlannedFileCount(FileNode *node, uint64_t n);
void AddPlannedFolderCount(FileNode *node, uint64_t n);
void SubPlannedFolderCount(FileNode *node, uint64_t n);

// --- Root tables, tracking and filters ---

constexpr int kDriveLetterCount = 26;
// Current trees by drive letter (A = 0); the old table holds the last run's trees while its
// result page is shown.
extern FileNode *CurrentRoots[kDriveLetterCount];
extern FileNode *OldRoots[kDriveLetterCount];

// 0..25 for a letter A..Z in either case, else -1.
int DriveLetterIndex(wchar_t letter);
// Sets the 26 current pointers to null; frees nothing.
void ClearRootTable();
// Frees every old root with its whole tree and empties its slot.
void FreeOldTrees();

void EnableTreeTracking();
void DisableTreeTracking();
bool TreeTrackingEnabled();

struct ListingFilters {
    uint8_t skipAllFiles;
    uint8_t skipAllFolders;
    uint8_t skipPagefile;
    uint8_t skipHiberfil;
    uint8_t skipTrashFolders;
    uint8_t skipSystemVolumeInformation;
};
// All 0 at start.
extern ListingFilters FileListingFilters;
// Files and folders listed; pagefile, hiberfil, trash folders and System Volume Information
// skipped at a drive root.
void SetDefaultListingFilters();

// --- Paths ---

constexpr uint32_t kPathBufferUnits = 32771;  // 65542 bytes
constexpr uint32_t kPathCapacity = 32768;     // capacity every caller passes to BuildNodePath

// Allocates the listing buffer and the shared path buffer; false when either cannot be had.
// A second call keeps the buffers and returns true.
bool AllocPathBuffers();
// The shared path buffer (kPathBufferUnits units) for one call at a time; null before
// AllocPathBuffers.
wchar_t *SharedPathBuffer();

// Writes the node's full path ("\\?\E:\Docs\a.txt") into buffer, not terminated. Returns its
// length, or 0 for a null node or buffer, a node without a name or with an empty name on the
// way up, a chain that does not end at a root, or a length of capacity or more.
uint32_t BuildNodePath(const FileNode *node, wchar_t *buffer, uint32_t capacity);
// A heap copy (free with free()) of the node's terminated full path, built in the shared
// path buffer; null on failure.
wchar_t *NewNodePathString(const FileNode *node);

// --- Queries ---

// The first root on the way up (the node itself if it is one); null if none.
FileNode *GetNodeRoot(FileNode *node);
// First child, in child order, whose name equals name ignoring case; null if none.
FileNode *FindChildByName(FileNode *folder, const wchar_t *name);
// Folder: something planned below it; file: it has a source link.
bool IsInPlan(const FileNode *node);
// Some current root has planned items below it.
bool HasPlannedItems();
// Root with a known partition offset and a FAT12/16/32 or NTFS file system.
bool SupportsFastCopy(const FileNode *root);
// Whether source may be planned into target: target is a folder, source exists on disk,
// both roots exist, pass SupportsFastCopy and are different volumes, and the copy run has
// a handler for their file systems.
bool CanDropOnto(FileNode *target, FileNode *source);
// The current root with this bay and partition offset; null if none.
FileNode *FindRootByBayAndOffset(int bayIndex, int64_t partitionOffset);
// The first node (depth first over the current roots in letter order) whose source is node;
// null if none or for a null node.
FileNode *FindPlannedCopyOf(const FileNode *node);
// FindFirstFileW of the path, then FindClose. 0 or the Windows error.
DWORD FindPathEntry(const wchar_t *path, WIN32_FIND_DATAW *data);
// View order: folders before files, else names ignoring case and width.
int CompareNodes(const FileNode *a, const FileNode *b);

// --- Listing (filelisting.cpp) ---

// Reads a folder's entries into the tree (once; a listed folder returns 0 at once). 0, 2 for
// a null node or a file, 1450 when the path cannot be built or memory runs out, else the
// listing's error (the folder stays unlisted; entries added before it stay).
DWORD ListFolder(FileNode *folder);
// Whether the listing leaves out an entry. folderPath is the folder's path with a trailing
// backslash and without the "\\?\" prefix.
bool SkipListingEntry(const wchar_t *folderPath, const wchar_t *name, DWORD attributes);
// Enters one entry found on the disk under folder. 0 or 1450.
DWORD AddListedEntry(FileNode *folder, const WIN32_FIND_DATAW *data);

// --- Plan ---

// Plans source (and everything below it) into target. 0, 1450, or a listing error; items
// planned before an error stay planned. A planned source is not taken (0).
DWORD AddToPlan(FileNode *target, FileNode *source);
// Takes a node out of the plan, then every planned ancestor that became empty.
void RemoveFromPlan(FileNode *node);
// Planned file at a relative path ("a\b\c.txt") below folder, linked to source; the folders
// on the way are entered as planned folders. The file node, or null.
FileNode *AddPlannedPath(FileNode *folder, const wchar_t *relativePath, FileNode *source);
// The same for an entry found on the disk; the file's name is taken from the find data. The
// file node, or null.
FileNode *AddListedPath(FileNode *folder, const wchar_t *relativePath, const WIN32_FIND_DATAW *data);

// Lower-level plan steps; error (optional) gets 0 or 1450.
FileNode *AddPlannedFile(FileNode *folder, const wchar_t *name, FileNode *source, DWORD *error);
FileNode *AddPlannedFolder(FileNode *folder, const wchar_t *name, FileNode *source, DWORD *error);
FileNode *AddPlannedRootFolder(FileNode *folder, FileNode *rootSource, DWORD *error);
// The folder name AddPlannedRootFolder gives a root: its display name (else its name)
// without colons, characters a file name cannot hold replaced by '_', leading and trailing
// blanks and trailing dots removed; the drive letter when nothing is left. Heap string
// (free with free()), null without memory.
wchar_t *PlannedRootFolderName(const FileNode *root);
FileNode *AddListedFolder(FileNode *folder, const wchar_t *name, DWORD *error);
FileNode *AddListedFile(FileNode *folder, const WIN32_FIND_DATAW *data, DWORD *error);
// Deletes a node and everything below it, as when it vanished from the disk.
void DeleteSubtree(FileNode *node);

// --- Drive roots (driveroots.cpp) ---

// While tracking: the drive's root (made when missing), then ShowVolumeRoot.
void AddBayDriveRoot(int bayIndex, clDrive *drive);
// A new root node for a drive letter (stored as a capital) and bay: folder, root and on disk,
// fsCode 0, partitionOffset -1, clusterSize 0, not in any table. Null for a letter outside
// A..Z or without memory.
FileNode *NewDriveRoot(wchar_t letter, int bayIndex);
// The current root of a letter, or a new one identified and named and entered in the table;
// null for a letter outside A..Z or without memory.
FileNode *GetOrCreateDriveRoot(wchar_t letter, int bayIndex);
// Reads the file system, cluster size and partition offset of a root's volume.
void IdentifyRootVolume(FileNode *root);
// Decides fsCode and clusterSize from a boot sector of `length` bytes (a short one, below
// 512, is not recognised: fsCode 0).
void IdentifyBootSector(RootVolumeInfo *volume, const uint8_t *sector, uint32_t length);
// The shell's display name of the root's drive becomes its displayName (none when empty or
// on failure).
void SetRootDisplayName(FileNode *root);
// While tracking: removes the drive's root and its tree, with every planned copy of it.
void RemoveDriveRoot(clDrive *drive);
void RemoveDriveRootByLetter(wchar_t letter);

// --- Icons ---

// Small-icon index of a folder (open or closed form); -1 on failure.
int GetFolderIconIndex(FileNode *folder, bool open);
// Small-icon index of a file (its source's when it has one); -1 on failure.
int GetFileIconIndex(FileNode *file);
