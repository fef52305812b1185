// NTFS fixture images opened as a run's volume: the image file is the volume handle of a
// context in the run tables, with a bay disk of the image's sector size; a file tree built
// from the image's manifest.
#pragma once
#include "app/engine/engine.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "app/engine/datapath/runrecords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ntfsvolumetest {

inline std::string WinePath(const std::string &path)
{
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

inline std::string BinaryDir()
{
    const char *bin = getenv("MORVANTIS_BINARY_DIR");
    return WinePath(bin ? bin : ".");
}

// The folder the writing tests leave their volumes in for the Linux-side checkers; emptied
// of earlier runs' volumes at its first use in a process.
inline std::string OutDir()
{
    static bool cleared = false;
    std::string dir = BinaryDir() + "/ntfsvolume-out";
    CreateDirectoryA(dir.c_str(), nullptr);
    if (!cleared) {
        cleared = true;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir + "/*.*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((dir + "/" + d.cFileName).c_str());
            } while (FindNextFileA(h, &d));
            FindClose(h);
        }
    }
    return dir;
}

struct ImageEntry {
    std::string name, path, manifest;
    uint64_t offset = 0, bytes = 0;
    uint32_t sector = 0, cluster = 0;
};

inline void PrintTo(const ImageEntry &e, std::ostream *os) { *os << e.name; }

// A parameterized test's name for an image: its name with every other character than a
// letter or digit as '_'.
inline std::string ImageName(const ::testing::TestParamInfo<ImageEntry> &info)
{
    std::string s = info.param.name;
    for (char &c : s)
        if (!isalnum(uint8_t(c)))
            c = '_';
    return s;
}

// The NTFS images of an image list (the fixtures' images.tsv by default) that start at
// byte 0.
inline std::vector<ImageEntry> NtfsImages(const std::string &list = "/fixtures/images/images.tsv")
{
    std::vector<ImageEntry> out;
    FILE *f = fopen((BinaryDir() + list).c_str(), "r");
    if (!f)
        return out;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#')
            continue;
        std::vector<std::string> cols;
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        size_t at = 0;
        for (;;) {
            size_t tab = l.find('\t', at);
            cols.push_back(l.substr(at, tab == std::string::npos ? tab : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (cols.size() < 8 || cols[1] != "ntfs" || cols[3] != "0")
            continue;
        ImageEntry e;
        e.name = cols[0];
        e.path = WinePath(cols[2]);
        e.bytes = strtoull(cols[4].c_str(), nullptr, 10);
        e.sector = uint32_t(strtoul(cols[5].c_str(), nullptr, 10));
        e.cluster = uint32_t(strtoul(cols[6].c_str(), nullptr, 10));
        e.manifest = WinePath(cols[7]);
        out.push_back(e);
    }
    fclose(f);
    return out;
}

struct ManifestEntry {
    bool folder;
    std::wstring path;  // '\\'-free, '/' separated
    uint64_t size;
};

inline std::wstring Wide(const std::string &utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), int(utf8.size()), &w[0], n);
    return w;
}

inline std::vector<ManifestEntry> ReadManifest(const std::string &path)
{
    std::vector<ManifestEntry> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char line[8192];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#')
            continue;
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1), t3 = l.find('\t', t2 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos)
            continue;
        out.push_back({l[0] == 'd', Wide(l.substr(t1 + 1, t2 - t1 - 1)),
                       strtoull(l.substr(t2 + 1, t3 - t2 - 1).c_str(), nullptr, 10)});
    }
    fclose(f);
    return out;
}

inline void LinkChild(FileNode *parent, FileNode *child)
{
    child->parent = parent;
    child->next = parent->firstChild;
    if (parent->firstChild)
        parent->firstChild->previous = child;
    parent->firstChild = child;
}

// The child of folder with exactly this name, made (as an existing node) when missing.
inline FileNode *Child(FileNode *folder, const std::wstring &name, bool isFolder)
{
    for (FileNode *c = folder->firstChild; c; c = c->next)
        if (name == c->name)
            return c;
    FileNode *c = NewFileNode(name.c_str());
    c->isFolder = isFolder;
    c->existsOnDisk = 1;
    LinkChild(folder, c);
    return c;
}

// The node of a '/'-separated path below root, made as needed.
inline FileNode *NodeAt(FileNode *root, const std::wstring &path, bool isFolder)
{
    FileNode *node = root;
    size_t at = 0;
    for (;;) {
        size_t slash = path.find(L'/', at);
        std::wstring part = path.substr(at, slash == std::wstring::npos ? slash : slash - at);
        node = Child(node, part, slash == std::wstring::npos ? isFolder : true);
        if (slash == std::wstring::npos)
            return node;
        at = slash + 1;
    }
}

// The file node at a manifest path (UTF-8).
inline FileNode *NodeOf(FileNode *root, const char *path) { return NodeAt(root, Wide(path), false); }

inline void FreeTree(FileNode *node)
{
    FileNode *c = node->firstChild;
    while (c) {
        FileNode *next = c->next;
        FreeTree(c);
        c = next;
    }
    FreeFileNode(node);
}

inline std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bytes.resize(size_t(size));
    size_t got = size ? fread(bytes.data(), 1, bytes.size(), f) : 0;
    bytes.resize(got);
    fclose(f);
    return bytes;
}

// Whether two files hold the same bytes (read in pieces).
inline bool FilesEqual(const std::string &a, const std::string &b)
{
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<uint8_t> x(1 << 20), y(1 << 20);
    while (same) {
        const size_t na = fread(x.data(), 1, x.size(), fa);
        const size_t nb = fread(y.data(), 1, y.size(), fb);
        same = na == nb && memcmp(x.data(), y.data(), na) == 0;
        if (na == 0)
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

inline bool WriteAll(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// A run's volume over an image file: context E of the run tables, bay 0 with the given
// sector size, the file as the volume handle.
class ImageVolume {
public:
    ~ImageVolume() { Close(); }

    bool Open(const std::string &path, uint32_t sectorSize, bool write)
    {
        StartCopyEngine();
        if (!AllocRunTables())
            return false;
        RunBayDisks[0].sectorSize = sectorSize;
        context = &RunVolumeContexts[4];
        InitVolumeContext(context);
        context->letter = 'E';
        context->bayIndex = 0;
        context->partitionOffset = 0;
        context->fsCode = 7;
        context->volumeHandle =
            CreateFileA(path.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0),
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return context->volumeHandle != INVALID_HANDLE_VALUE;
    }

    void Close()
    {
        if (!context)
            return;
        if (context->volumeData)
            FreeNtfsVolume(context, root);
        if (context->volumeHandle != INVALID_HANDLE_VALUE)
            CloseHandle(context->volumeHandle);
        context->volumeHandle = INVALID_HANDLE_VALUE;
        context = nullptr;
        if (root)
            FreeTree(root);
        root = nullptr;
        FreeRunTables();
    }

    NtfsVolumeData *data() const { return static_cast<NtfsVolumeData *>(context->volumeData); }

    VolumeContext *context = nullptr;
    FileNode *root = nullptr;
};

}  // namespace ntfsvolumetest
