// Shared helpers of the file tree tests: in-memory drive trees, a recording view receiver and
// a full check of the planned counts and sibling links.
#pragma once
#include "app/engine/engine.h"
#include "app/engine/tree/filetree.h"
#include "foundation/textutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace treetest {

inline std::string Narrow(const wchar_t *w)
{
    std::string s;
    for (; w && *w; ++w)
        s += *w < 128 ? static_cast<char>(*w) : '?';
    return s;
}

inline std::wstring Widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// Records every notification as text: "add X", "refresh X", "remove P/X", "show B X",
// "note X" (names only).
class RecordingViews : public FileTreeViews {
public:
    void AddNodeView(FileNode *node) override { log.push_back("add " + Narrow(node->name)); }
    void RefreshNode(FileNode *node) override { log.push_back("refresh " + Narrow(node->name)); }
    void RemoveNodeView(FileNode *parent, FileNode *node) override
    {
        log.push_back("remove " + (parent ? Narrow(parent->name) : std::string("-")) + "/" +
                      Narrow(node->name));
        // The node is already out of the child list.
        if (parent) {
            for (FileNode *c = parent->firstChild; c; c = c->next)
                EXPECT_NE(c, node) << "removed node still linked";
        }
    }
    void ShowVolumeRoot(int bayIndex, FileNode *root) override
    {
        log.push_back("show " + std::to_string(bayIndex) + " " + Narrow(root->name));
    }
    void NoteItemAdding(FileNode *source) override { log.push_back("note " + Narrow(source->name)); }

    bool Has(const std::string &entry) const
    {
        for (const auto &e : log)
            if (e == entry)
                return true;
        return false;
    }
    std::vector<std::string> log;
};

inline WIN32_FIND_DATAW FindData(const wchar_t *name, bool folder, uint64_t size = 0)
{
    WIN32_FIND_DATAW d = {};
    d.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
    wcsncpy(d.cFileName, name, MAX_PATH - 1);
    return d;
}

// A node by relative path below a folder ("Docs\\Sub\\c.txt"); null when missing.
inline FileNode *Find(FileNode *folder, const std::wstring &path)
{
    size_t start = 0;
    while (folder && start <= path.size()) {
        size_t cut = path.find(L'\\', start);
        std::wstring part = path.substr(start, cut == std::wstring::npos ? cut : cut - start);
        folder = FindChildByName(folder, part.c_str());
        if (cut == std::wstring::npos)
            break;
        start = cut + 1;
    }
    return folder;
}

// Enters an on-disk path as if listed: folders on the way (and a final component ending in
// a backslash) as folders, the rest as a file. Every folder it touches is marked listed so
// that plan operations do not go to the disk.
inline FileNode *Disk(FileNode *folder, const std::wstring &path)
{
    size_t start = 0;
    for (;;) {
        folder->listed = 1;
        size_t cut = path.find(L'\\', start);
        if (cut == std::wstring::npos) {
            if (start == path.size())
                return folder;
            WIN32_FIND_DATAW d = FindData(path.substr(start).c_str(), false, 100);
            return AddListedFile(folder, &d, nullptr);
        }
        folder = AddListedFolder(folder, path.substr(start, cut - start).c_str(), nullptr);
        if (!folder)
            return nullptr;
        start = cut + 1;
    }
}

// A root in the current table.
inline FileNode *Root(wchar_t letter, int bay, uint8_t fs, int64_t offset)
{
    FileNode *root = NewDriveRoot(letter, bay);
    RootVolume(root)->fsCode = fs;
    RootVolume(root)->partitionOffset = offset;
    root->listed = 1;
    CurrentRoots[DriveLetterIndex(letter)] = root;
    return root;
}

inline void FreeAllRoots()
{
    for (FileNode *&root : CurrentRoots) {
        if (root) {
            // Freed without notifications.
            OldRoots[0] = root;
            FreeOldTrees();
            root = nullptr;
        }
    }
}

// Walks every current tree (iteratively) and checks: sibling and parent links agree, and each
// node's planned counts equal the planned folders (not on disk) and planned files (with a
// source link) found below it. Returns false with a message at the first mismatch.
inline ::testing::AssertionResult TreesConsistent()
{
    struct Item {
        FileNode *node;
        bool down;
    };
    for (FileNode *root : CurrentRoots) {
        if (!root)
            continue;
        // Post-order: counts of children summed into a parallel accumulation.
        std::vector<Item> stack{{root, true}};
        std::vector<std::pair<uint64_t, uint64_t>> sums;  // per open node: folders, files
        while (!stack.empty()) {
            Item it = stack.back();
            stack.pop_back();
            FileNode *n = it.node;
            if (it.down) {
                stack.push_back({n, false});
                sums.push_back({0, 0});
                FileNode *prev = nullptr;
                for (FileNode *c = n->firstChild; c; c = c->next) {
                    if (c->parent != n || c->previous != prev)
                        return ::testing::AssertionFailure() << "bad links at " << Narrow(c->name);
                    if (c->source && c->source->source)
                        return ::testing::AssertionFailure()
                               << "source link not final at " << Narrow(c->name);
                    prev = c;
                    stack.push_back({c, true});
                }
                continue;
            }
            auto mine = sums.back();
            sums.pop_back();
            if (n->plannedFolders != mine.first || n->plannedFiles != mine.second)
                return ::testing::AssertionFailure()
                       << "counts at " << Narrow(n->name) << ": folders " << n->plannedFolders << " files "
                       << n->plannedFiles << ", expected " << mine.first << " / " << mine.second;
            if (!sums.empty()) {
                sums.back().first += mine.first + (n->isFolder && !n->existsOnDisk ? 1 : 0);
                sums.back().second += mine.second + (!n->isFolder && n->source ? 1 : 0);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Installs a recording receiver and empties the tables around each test.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRootTable();
        SetFileTreeViews(&views);
        StartCopyEngine();
        SetDefaultListingFilters();
        ASSERT_TRUE(AllocPathBuffers());
    }
    void TearDown() override
    {
        SetFileTreeViews(nullptr);
        FreeAllRoots();
        DisableTreeTracking();
    }
    RecordingViews views;
};

}  // namespace treetest
