// File tree: the children of a large folder by name, so that listing and planning a folder
// of n entries takes time in n, not n squared.
#include "app/engine/tree/filetreeinternal.h"
#include "foundation/textutil.h"

#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>

struct FileChildIndex {
    struct Entry {
        FileNode *first;  // the first child of the name in child order
        uint32_t count;   // children of the name
    };
    std::unordered_map<std::wstring, Entry> byName;
    FileNode *head;  // the folder's first child as the index last saw it
};

namespace {

// Folders with fewer children are searched along their list.
constexpr uint32_t kIndexFrom = 16;

// The name folded as WStrEqualNoCase compares it: two names are equal ignoring case exactly
// when their keys are equal.
void FoldKey(const wchar_t *name, std::wstring &key)
{
    key.clear();
    for (const wchar_t *c = name; *c; ++c)
        key.push_back(FoldCaseW(*c));
}

bool Consistent(const FileNode *folder)
{
    return folder->childIndex && folder->childIndex->head == folder->firstChild;
}

FileChildIndex *BuildIndex(FileNode *folder)
{
    FreeChildIndex(folder);
    auto *index = new (std::nothrow) FileChildIndex;
    if (!index)
        return nullptr;
    try {
        std::wstring key;
        for (FileNode *c = folder->firstChild; c; c = c->next) {
            if (!c->name)
                continue;
            FoldKey(c->name, key);
            auto it = index->byName.find(key);
            if (it == index->byName.end())
                index->byName.emplace(key, FileChildIndex::Entry{c, 1});
            else
                ++it->second.count;
        }
    } catch (const std::bad_alloc &) {
        delete index;
        return nullptr;
    }
    index->head = folder->firstChild;
    folder->childIndex = index;
    return index;
}

FileNode *ScanChildren(FileNode *folder, const wchar_t *name, uint32_t *seen)
{
    *seen = 0;
    for (FileNode *child = folder->firstChild; child; child = child->next, ++*seen)
        if (WStrEqualNoCase(child->name, name))
            return child;
    return nullptr;
}

}  // namespace

FileNode *LookUpChildByName(FileNode *folder, const wchar_t *name)
{
    if (!Consistent(folder)) {
        uint32_t seen;
        FileNode *found = ScanChildren(folder, name, &seen);
        if (found || seen < kIndexFrom || !BuildIndex(folder))
            return found;
    }
    try {
        std::wstring key;
        FoldKey(name, key);
        auto it = folder->childIndex->byName.find(key);
        return it == folder->childIndex->byName.end() ? nullptr : it->second.first;
    } catch (const std::bad_alloc &) {
        FreeChildIndex(folder);
        uint32_t seen;
        return ScanChildren(folder, name, &seen);
    }
}

void IndexLinkedChild(FileNode *folder, FileNode *node)
{
    FileChildIndex *index = folder->childIndex;
    if (!index)
        return;
    if (index->head != node->next || !node->name) {
        FreeChildIndex(folder);
        return;
    }
    try {
        std::wstring key;
        FoldKey(node->name, key);
        auto it = index->byName.find(key);
        if (it == index->byName.end())
            index->byName.emplace(key, FileChildIndex::Entry{node, 1});
        else
            it->second = {node, it->second.count + 1};  // the new head comes first
        index->head = node;
    } catch (const std::bad_alloc &) {
        FreeChildIndex(folder);
    }
}

void IndexUnlinkingChild(FileNode *folder, FileNode *node)
{
    if (!folder || !folder->childIndex)
        return;
    FileChildIndex *index = folder->childIndex;
    if (!Consistent(folder) || !node->name) {
        FreeChildIndex(folder);
        return;
    }
    try {
        std::wstring key;
        FoldKey(node->name, key);
        auto it = index->byName.find(key);
        if (it == index->byName.end()) {
            FreeChildIndex(folder);
            return;
        }
        FileChildIndex::Entry &e = it->second;
        if (e.count <= 1) {
            index->byName.erase(it);
        } else {
            --e.count;
            if (e.first == node) {
                // The next child of that name in child order follows the one leaving.
                e.first = nullptr;
                for (FileNode *c = node->next; c && !e.first; c = c->next)
                    if (WStrEqualNoCase(c->name, node->name))
                        e.first = c;
                if (!e.first) {
                    FreeChildIndex(folder);
                    return;
                }
            }
        }
        if (index->head == node)
            index->head = node->next;
    } catch (const std::bad_alloc &) {
        FreeChildIndex(folder);
    }
}

void FreeChildIndex(FileNode *folder)
{
    if (!folder)
        return;
    delete folder->childIndex;
    folder->childIndex = nullptr;
}
