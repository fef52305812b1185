// The FAT volume writer on the disk image fixtures: image and manifest tables, file trees
// made from a manifest, volume contexts over image files opened with plain file calls, and
// content hashes read back through a node's byte runs.
#pragma once
#include "app/engine/datapath/datapath.h"
#include "app/engine/engine.h"
#include "app/engine/fat/fatvolume.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"
#include "disk/fs/bootsector.h"
#include "tests/support/fixturetables.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fatfix {

using fixturetables::ReadTsv;
using fixturetables::Rows;
using fixturetables::Wide;

inline std::string BinaryDir()
{
    const char *bin = getenv("MORVANTIS_BINARY_DIR");
    return bin ? bin : "/nonexistent";
}
// A Unix path in its Windows form; a Windows path stays.
inline std::string Win(const std::string &path)
{
    return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}
inline std::string ImagesDir() { return BinaryDir() + "/fixtures/images"; }
// Where the written copies go; the Linux-side check reads them from there.
inline std::string WrittenDir() { return BinaryDir() + "/fatvolume-written"; }

struct Image {
    std::string name, path, manifest;
    uint64_t offset = 0;
    uint32_t sector = 0, cluster = 0;
};

// The images of one file system ("fat" or "ntfs") of a table in the images.tsv form whose
// volume starts at byte 0 of the image file.
inline std::vector<Image> ImagesOf(const std::string &table, const std::string &fs)
{
    std::vector<Image> out;
    for (const auto &r : ReadTsv(table)) {
        if (r.size() < 8 || r[1] != fs || r[3] != "0")
            continue;
        Image i;
        i.name = r[0];
        i.path = r[2];
        i.sector = uint32_t(std::stoul(r[5]));
        i.cluster = uint32_t(std::stoul(r[6]));
        i.manifest = r[7];
        out.push_back(i);
    }
    return out;
}
inline std::vector<Image> FatImages() { return ImagesOf(ImagesDir() + "/images.tsv", "fat"); }
// The writer tests' own images (make_images.py), FAT or NTFS.
inline std::vector<Image> ExtraImages(const std::string &fs = "fat")
{
    return ImagesOf(BinaryDir() + "/fatvolume-extra/extra.tsv", fs);
}

struct Entry {
    bool folder = false;
    std::string path;
    uint64_t size = 0;
    std::string sha;
};

inline std::vector<Entry> ReadManifest(const std::string &path)
{
    std::vector<Entry> out;
    for (const auto &r : ReadTsv(path)) {
        if (r.size() < 4)
            continue;
        Entry e;
        e.folder = r[0] == "d";
        e.path = r[1];
        e.size = std::stoull(r[2]);
        e.sha = r[3];
        out.push_back(e);
    }
    return out;
}

inline void WriteManifest(const std::string &path, const std::vector<Entry> &entries)
{
    std::ofstream out(path, std::ios::binary);
    out << "# kind\tpath\tsize\tsha256\n";
    for (const Entry &e : entries)
        out << (e.folder ? "d" : "f") << '\t' << e.path << '\t' << e.size << '\t' << e.sha << '\n';
}

// The expected entry of the file at target takes the size and hash of the entry at source
// in sourceManifest (a copy of that file).
inline void TakeSourceEntry(std::vector<Entry> &expected, const std::string &target,
                            const std::vector<Entry> &sourceManifest, const std::string &source)
{
    for (Entry &e : expected)
        if (e.path == target)
            for (const Entry &from : sourceManifest)
                if (from.path == source) {
                    e.size = from.size;
                    e.sha = from.sha;
                }
}

// A file tree of listed nodes under a drive root, made from a manifest.
class Tree {
public:
    explicit Tree(const std::vector<Entry> &entries)
    {
        root = NewDriveRoot(L'E', 0);
        for (const Entry &e : entries) {
            FileNode *node = Path(e.path, e.folder);
            if (node)
                node->info.size = e.size;
        }
    }
    ~Tree() { FreeBelow(root); }
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    // The node of a '/'-separated path, made when missing.
    FileNode *Path(const std::string &path, bool folder = false)
    {
        FileNode *at = root;
        std::stringstream s(path);
        std::string part;
        std::vector<std::string> parts;
        while (std::getline(s, part, '/'))
            parts.push_back(part);
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::wstring name = Wide(parts[i]);
            FileNode *child = FindChildByName(at, name.c_str());
            if (!child) {
                child = NewFileNode(name.c_str());
                if (!child)
                    return nullptr;
                child->isFolder = uint8_t(i + 1 < parts.size() || folder);
                child->existsOnDisk = 1;
                child->listed = 1;
                child->parent = at;
                child->next = at->firstChild;
                if (at->firstChild)
                    at->firstChild->previous = child;
                at->firstChild = child;
            }
            at = child;
        }
        return at;
    }

    FileNode *root = nullptr;

private:
    static void FreeBelow(FileNode *node)
    {
        if (!node)
            return;
        for (FileNode *c = node->firstChild; c;) {
            FileNode *next = c->next;
            FreeBelow(c);
            c = next;
        }
        node->firstChild = nullptr;
        FreeFileNode(node);
    }
};

// A volume context over an image file (the volume at byte 0), on bay slot `bay` with the
// image's sector size as the bay's. The run tables must exist.
class Volume {
public:
    Volume(const std::string &path, const Image &image, int bay, bool writable)
    {
        StartCopyEngine();
        InitVolumeContext(&context);
        handle = CreateFileA(Win(path).c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        context.letter = uint8_t('E' + bay);
        context.bayIndex = bay;
        context.partitionOffset = 0;
        context.volumeHandle = handle;
        context.clusterSize = image.cluster;
        uint8_t boot[512] = {};
        DWORD got = 0;
        if (handle != INVALID_HANDLE_VALUE && ReadFile(handle, boot, 512, &got, nullptr) && got == 512)
            context.fsCode = RecognizeBootSector(boot);
        if (BayDisk *disk = RunBayDisk(bay))
            disk->sectorSize = image.sector;
    }
    ~Volume()
    {
        FreeFatVolume(&context, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    bool ok() const { return handle != INVALID_HANDLE_VALUE; }

    HANDLE handle;
    VolumeContext context;
};

// Searches every folder (parents first) and every file of the tree; errors by node.
inline std::map<FileNode *, DWORD> SearchTree(VolumeContext *volume, FileNode *root)
{
    std::map<FileNode *, DWORD> errors;
    std::vector<FileNode *> folders{root};
    for (size_t i = 0; i < folders.size(); ++i) {
        FileNode *folder = folders[i];
        DWORD error = SearchFatFolder(volume, folder);
        errors[folder] = error;
        if (error)
            continue;
        for (FileNode *c = folder->firstChild; c; c = c->next) {
            if (c->isFolder)
                folders.push_back(c);
            else
                errors[c] = SearchFatFile(volume, c);
        }
    }
    return errors;
}

inline std::string Hex(const uint8_t *bytes, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// SHA-256 (the XP headers name it only for later versions; XP SP3 has it).
constexpr ALG_ID kSha256 = 0x800C;

inline std::string Sha256(const std::vector<uint8_t> &data)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string out;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return out;
    if (CryptCreateHash(provider, kSha256, 0, 0, &hash)) {
        uint8_t digest[32];
        DWORD n = sizeof digest;
        if (CryptHashData(hash, data.data(), DWORD(data.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest, &n, 0))
            out = Hex(digest, n);
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return out;
}

// A file's content read through its byte runs (dataSize bytes); false when a read fails or
// the runs hold less.
inline bool ReadContent(const VolumeContext *volume, const FileNode *file, std::vector<uint8_t> &out)
{
    out.clear();
    const ByteRunList *runs = FatNodeByteRuns(file);
    if (!runs)
        return file->info.size == 0;
    out.resize(size_t(runs->dataSize));
    for (uint32_t i = 0; i < runs->runCount; ++i) {
        const ByteRun &r = runs->runs()[i];
        if (r.fileStart >= out.size())
            break;
        const uint64_t n = r.length < out.size() - r.fileStart ? r.length : out.size() - r.fileStart;
        std::vector<uint8_t> piece(size_t(r.length));
        if (VolumeRead(volume, r.volumeOffset, piece.data(), uint32_t(r.length)) != 0)
            return false;
        memcpy(out.data() + r.fileStart, piece.data(), size_t(n));
    }
    return runs->totalBytes >= out.size();
}

// True when the volume's FAT copies on the disk all hold the FAT in memory.
inline bool FatOnDiskEquals(const VolumeContext *volume)
{
    const FatVolumeData *v = GetFatVolumeData(volume);
    std::vector<uint8_t> copy(v->fatSize);
    for (uint32_t i = 0; i < v->fatCount; ++i) {
        if (VolumeRead(volume, v->fat1Offset + uint64_t(i) * v->fatSize, copy.data(), v->fatSize) != 0 ||
            memcmp(copy.data(), v->fat, v->fatSize) != 0)
            return false;
    }
    return true;
}

// The first `limit` bytes of a file (all of it by default).
inline std::vector<uint8_t> ReadWholeFile(const std::string &path, size_t limit = SIZE_MAX)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(Win(path).c_str(), "rb");
    if (!f)
        return bytes;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bytes.resize(std::min(size_t(size > 0 ? size : 0), limit));
    bytes.resize(bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    return bytes;
}

}  // namespace fatfix
