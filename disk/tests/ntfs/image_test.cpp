// Records and index blocks of real freshly formatted and filled volumes, compared with what
// the Linux NTFS tools report about the same images.
#include "disk/fs/clusterruns.h"
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsgeometry.h"
#include "disk/fs/ntfsindex.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolsdump.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ntfstest::DumpAttribute;
using ntfstest::DumpBlock;
using ntfstest::DumpEntry;
using ntfstest::DumpRecord;
using Runs = std::vector<ClusterRun>;

// A Unix path as Wine sees it.
std::string WinePath(const std::string &path) { return !path.empty() && path[0] == '/' ? "Z:" + path : path; }

// Falls back to the current directory when the variable is not set. The result ends in a slash, so
// callers append file names directly.
std::string FixtureDir()
{
    const char *bin = getenv("MORVANTIS_BINARY_DIR");
    return WinePath(bin ? bin : ".") + "/fixtures/ntfs-records/";
}

// One image to test. The name is the prefix of its dump files and becomes part of the test name;
// the path is the image itself.
struct ImageParam {
    std::string name, path;
};

// The images the setup step made or dumped (images.list: NAME<TAB>IMAGE per line); a
// missing list gives one entry that fails with a message.
std::vector<ImageParam> ListImages()
{
    std::vector<ImageParam> images;
    FILE *f = fopen((FixtureDir() + "images.list").c_str(), "r");
    if (f) {
        char line[1024];
        while (fgets(line, sizeof line, f)) {
            std::string l(line);
            // Removes both line end characters, since a text written on one system may be read on
            // another and a stray one would become part of the path.
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                l.pop_back();
            // Splits at the first tab; a line without one is skipped.
            const size_t tab = l.find('\t');
            if (tab != std::string::npos)
                images.push_back({l.substr(0, tab), WinePath(l.substr(tab + 1))});
        }
        fclose(f);
    }
    // With no entry at all the suite would have no test that could report the missing setup. This
    // entry's path is the list file, which SetUp then fails to open when it is not there.
    if (images.empty())
        images.push_back({"missing", FixtureDir() + "images.list"});
    return images;
}

// UTF-8 form of UTF-16 units, as the tools print names.
std::string Utf8(const wchar_t *s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        uint32_t c = uint16_t(s[i]);
        // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. A high surrogate in last place has no partner and is written as a
        // three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(s[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Read access to an image file by absolute offset. A failed open leaves f_ null, so Open must be
// checked before Read is called.
class Image {
public:
    explicit Image(const std::string &path) : f_(fopen(path.c_str(), "rb")) {}
    ~Image()
    {
        if (f_)
            fclose(f_);
    }
    bool Open() const { return f_ != nullptr; }
    Bytes Read(uint64_t offset, uint32_t size)
    {
        Bytes b(size);
        // The 64-bit seek is needed for images larger than 2 GiB. A failed seek or a short read
        // gives an empty buffer, so callers compare the size with what they asked for.
        if (_fseeki64(f_, int64_t(offset), SEEK_SET) != 0 || fread(b.data(), 1, size, f_) != size)
            b.clear();
        return b;
    }

private:
    FILE *f_;
};

// Decodes an attribute's mapping pairs into runs: count first, then a list of that size.
Runs DecodeRuns(const uint8_t *attr, uint64_t volumeClusters)
{
    const uint32_t length = AttributeLength(attr);
    const uint32_t at = NtfsGet16(attr + 32);
    // Offsets 16 and 24 hold the lowest and highest VCN of this extent, and the mapping pairs run
    // from the offset stored at 32 up to the attribute's end.
    const uint64_t lowest = NtfsGet64(attr + 16), highest = NtfsGet64(attr + 24);
    const uint32_t n =
        DecodeMappingPairs(nullptr, 0, attr + at, length - at, lowest, highest, volumeClusters);
    // No runs gives an empty result. The callers decide what that means: SetUp refuses it for the
    // $MFT, and CompareRecord checks the number of runs against the dump.
    if (n == 0)
        return {};
    // The deleter frees the list on leaving the function. The runs are copied into a vector before
    // that.
    std::unique_ptr<ClusterRunList, void (*)(ClusterRunList *)> list(NewClusterRunList(n),
                                                                     FreeClusterRunList);
    EXPECT_EQ(DecodeMappingPairs(list.get(), n, attr + at, length - at, lowest, highest, volumeClusters), n);
    // The runs must cover the extent without a gap, holes included: VCN 5 to 9 is 9 + 1 - 5 = 5
    // clusters.
    EXPECT_EQ(list->totalClusters, highest + 1 - lowest);
    // Re-encoding writes the same bytes, the end byte included.
    Bytes again(length);
    const uint32_t written = EncodeMappingPairs(list.get(), again.data(), length);
    EXPECT_GT(written, 0u);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + written), Bytes(attr + at, attr + at + written));
    return Runs(list->runs(), list->runs() + list->runCount);
}

// Volume offset of byte offset within data laid out by runs; -1 when sparse or beyond.
int64_t MapOffset(const Runs &runs, uint64_t offset, uint32_t clusterSize)
{
    // Steps through the runs, taking each run's length off the cluster number. With 4096-byte
    // clusters and runs of 4 clusters at 100 and 8 at 200, offset 20490 is cluster 5 plus 10
    // bytes: 5 - 4 = 1 in the second run, so 201 * 4096 + 10 = 823306. The runs must start at VCN
    // 0. The result holds for the addressed byte, and what is read from there must lie in the same
    // run.
    uint64_t vcn = offset / clusterSize;
    for (const ClusterRun &r : runs) {
        if (vcn < r.length) {
            // A hole has no place on the volume, and its marker must not be used in the
            // calculation.
            if (r.firstCluster == kSparseCluster)
                return -1;
            return int64_t((r.firstCluster + vcn) * clusterSize + offset % clusterSize);
        }
        vcn -= r.length;
    }
    return -1;
}

// A buffer that ends right at an inaccessible page, so that any read past its end faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint32_t size) : size_(size)
    {
        const uint32_t page = 4096;
        // Rounds the size up to whole pages and adds one for the guard. A size of 1024 gives 4096
        // + 4096 = 8192, and data() returns base_ + 8192 - 4096 - 1024 = base_ + 3072, so the
        // buffer ends at byte 4096, where the guard page starts.
        span_ = (size + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, span_, MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        // If the guard cannot be set, the memory is given back and data() returns null. The test
        // checks for that, as without the guard it would prove nothing.
        if (base_ && !VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old)) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
        }
    }
    ~GuardedBuffer()
    {
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    uint8_t *data() { return base_ ? base_ + span_ - 4096 - size_ : nullptr; }

private:
    uint32_t size_, span_;
    uint8_t *base_;
};

// Walks the entries of an area the way the volume code does.
void WalkEntries(const uint8_t *area, uint32_t length)
{
    uint32_t pos = 0;
    // The order of the conditions matters: pos <= length keeps length - pos from wrapping around,
    // and the entry must pass its check before its flags, name or length are read.
    while (pos <= length && CheckIndexEntry(area + pos, length - pos) && !IsLastIndexEntry(area + pos)) {
        wchar_t name[256];
        GetIndexEntryName(area + pos, name);
        // A file name key has 66 fixed bytes and then key[64] units of 2 bytes, so 8 units take 66
        // + 16 = 82 bytes. A key that passed the check must end inside the area.
        if (const uint8_t *key = IndexEntryFileName(area + pos)) {
            EXPECT_LE(uint32_t(key - area) + 66 + 2 * key[64], length);
        }
        pos += IndexEntryLength(area + pos);
    }
}

// Every primitive over a record as read from disk; whatever it holds, nothing may read
// outside the record.
void ParseEverything(uint8_t *rec, uint32_t size, uint64_t clusters)
{
    // Verifying also puts the sector ends back in place, so it changes rec. When it refuses the
    // record, the header cannot be relied on and nothing else is tried.
    if (!VerifyFileRecord(rec, size))
        return;
    GetFileReference(rec, 5);
    uint32_t at = 0;
    // The results of these searches are ignored: the calls are made so that a read beyond the
    // record hits the guard page.
    FindAttribute(rec, size, kNtfsAttrData, &at);
    FindNonResidentAttribute(rec, size, kNtfsAttrData, 0, &at);
    // The searches used the same variable, so it goes back to 0 to start the walk at the first
    // attribute.
    at = 0;
    // Stops at the end of the list or at the first damaged attribute, so the body sees just those
    // that passed the walk's checks.
    while (NextAttribute(rec, size, &at) && at != 0) {
        uint8_t *attr = rec + at;
        ASSERT_LE(at + AttributeLength(attr), size);
        MatchAttribute(attr, kNtfsIndexRootKey);
        if (AttributeIsNonResident(attr)) {
            CheckNonResidentSizes(attr);
            const uint32_t mp = NtfsGet16(attr + 32), length = AttributeLength(attr);
            const uint64_t lowest = NtfsGet64(attr + 16), highest = NtfsGet64(attr + 24);
            const uint32_t n =
                DecodeMappingPairs(nullptr, 0, attr + mp, length - mp, lowest, highest, clusters);
            if (n != 0) {
                ClusterRunList *list = NewClusterRunList(n);
                ASSERT_NE(list, nullptr);
                // The counting pass and the filling pass must agree on the same bytes; otherwise a
                // list made from the count would not fit the runs.
                EXPECT_EQ(DecodeMappingPairs(list, n, attr + mp, length - mp, lowest, highest, clusters), n);
                for (uint32_t r = 0; r < list->runCount; ++r) {
                    const ClusterRun &run = list->runs()[r];
                    // Holes are left out because their marker is not a cluster number. Other runs
                    // must end within the volume: with 1000 clusters, 10 clusters at 990 are just
                    // allowed.
                    if (run.firstCluster != kSparseCluster) {
                        EXPECT_LE(run.firstCluster + run.length, clusters);
                    }
                }
                FreeClusterRunList(list);
            }
        } else {
            uint32_t valueLength;
            const uint8_t *value = GetResidentValue(attr, &valueLength);
            // The value must lie inside its attribute, so that whoever uses pointer and length
            // stays inside the record as well.
            EXPECT_LE(uint32_t(value - attr) + valueLength, AttributeLength(attr));
            GetIndexRootBlockSize(attr);
            uint32_t offset, length;
            // An attribute that is not a proper index root gives false here, so the call can be
            // tried on resident attributes of other types.
            if (GetIndexRootEntries(attr, &offset, &length)) {
                EXPECT_LE(offset + length, AttributeLength(attr));
                WalkEntries(attr + offset, length);
            }
        }
    }
    // Putting the protection back writes to the sector ends and the sequence array, so it too must
    // keep to the record after the damage.
    RevertFileRecordFixups(rec, size);
}

// Runs the tests once per image. SetUp finds the geometry and the runs of the $MFT, ReadRecord
// uses both to reach a record by its number, and the Compare methods set what the primitives
// return against the text dumps.
class NtfsImage : public testing::TestWithParam<ImageParam> {
protected:
    void SetUp() override
    {
        base_ = FixtureDir() + GetParam().name;
        image_ = std::make_unique<Image>(GetParam().path);
        ASSERT_TRUE(image_->Open()) << "no image " << GetParam().path
                                    << " (made by the ctest setup step disk_ntfs_images)";
        const Bytes boot = image_->Read(0, 512);
        ASSERT_EQ(boot.size(), 512u);
        // Each step needs the one before: the geometry gives the place of the first $MFT record,
        // that record gives the runs, and the runs give the place of the other records.
        ASSERT_EQ(ReadNtfsGeometry(boot.data(), geo_), 0u);
        // The $MFT's own record and data runs.
        Bytes mft = image_->Read(geo_.mftCluster * geo_.clusterSize, geo_.mftRecordSize);
        ASSERT_TRUE(VerifyFileRecord(mft.data(), geo_.mftRecordSize));
        uint32_t at = 0;
        ASSERT_TRUE(FindNonResidentAttribute(mft.data(), geo_.mftRecordSize, kNtfsAttrData, 0, &at));
        ASSERT_NE(at, 0u);
        mftRuns_ = DecodeRuns(mft.data() + at, geo_.totalClusters);
        ASSERT_FALSE(mftRuns_.empty());
        // The first run must start at the cluster named in the boot sector, which ties the decoded
        // runs to the place from which the record was read.
        ASSERT_EQ(mftRuns_[0].firstCluster, geo_.mftCluster);
    }

    // Reads record n as on disk (raw) and verified (fixed).
    void ReadRecord(uint64_t n, Bytes &raw, Bytes &fixed)
    {
        // A record number becomes a byte offset in the $MFT, which may lie in several runs. With
        // 1024-byte records, record 5 is at byte 5120.
        const int64_t pos = MapOffset(mftRuns_, n * geo_.mftRecordSize, geo_.clusterSize);
        ASSERT_GE(pos, 0);
        raw = image_->Read(uint64_t(pos), geo_.mftRecordSize);
        ASSERT_EQ(raw.size(), geo_.mftRecordSize);
        // Both forms are kept: raw still has the sequence number at the sector ends, which the
        // protection tests need, while fixed has the real data there. A failed assertion only
        // leaves this function, so callers must check for fatal failures themselves.
        fixed = raw;
        ASSERT_TRUE(VerifyFileRecord(fixed.data(), geo_.mftRecordSize));
    }

    void CompareEntries(const uint8_t *area, uint32_t length, const std::vector<DumpEntry> &want)
    {
        uint32_t pos = 0;
        size_t k = 0;
        // The loop has no end condition of its own: it leaves at the end entry, or an assertion
        // stops it when an entry is damaged or the dump has run out.
        for (;; ++k) {
            ASSERT_TRUE(CheckIndexEntry(area + pos, length - pos)) << "entry " << k;
            ASSERT_LT(k, want.size());
            const uint8_t *e = area + pos;
            EXPECT_EQ(IndexEntryLength(e), want[k].entryLength);
            EXPECT_EQ(NtfsGet16(e + 10), want[k].keyLength);
            EXPECT_EQ(NtfsGet16(e + 12), want[k].flags);
            // The end entry is compared by length, key length and flags, but it carries no file
            // name, so the loop leaves before the name is read. As k still points to it, the count
            // afterwards is k + 1.
            if (IsLastIndexEntry(e))
                break;
            EXPECT_EQ(FileRefRecordNumber(IndexEntryFileRef(e)), want[k].recordNumber);
            wchar_t name[256];
            const int n = GetIndexEntryName(e, name);
            ASSERT_GE(n, 0);
            EXPECT_EQ(Utf8(name, n), want[k].name);
            pos += IndexEntryLength(e);
        }
        EXPECT_EQ(k + 1, want.size());
        // The end entry closes the area.
        EXPECT_EQ(pos + IndexEntryLength(area + pos), length);
    }

    // Compares the index blocks in use with the dump. runs and allocated describe the index
    // allocation, and bitmap tells which of its blocks are in use.
    void CompareBlocks(const Runs &runs, const uint8_t *bitmap, uint32_t bitmapBytes, uint64_t allocated,
                       const std::vector<DumpBlock> &want)
    {
        const uint32_t size = geo_.indexBlockSize;
        size_t k = 0;
        for (uint64_t i = 0; i < allocated / size; ++i) {
            ASSERT_LT(i / 8, bitmapBytes);
            // Block i is bit i % 8 of byte i / 8: block 10 is tested with mask 4 in byte 1. A free
            // block may hold old contents and uses up no dump entry, which is why k counts apart
            // from i.
            if (!(bitmap[i / 8] & (1 << (i % 8))))
                continue;
            SCOPED_TRACE(testing::Message() << "block " << i);
            ASSERT_LT(k, want.size());
            const DumpBlock &d = want[k++];
            const int64_t pos = MapOffset(runs, i * size, geo_.clusterSize);
            ASSERT_GE(pos, 0);
            const Bytes raw = image_->Read(uint64_t(pos), size);
            ASSERT_EQ(raw.size(), size);
            // Verification works in place, so it gets a copy. The sequence number is compared in
            // raw, and the untouched bytes are needed again for the protection check below.
            Bytes b = raw;
            ASSERT_TRUE(VerifyIndexBlock(b.data(), size));
            EXPECT_EQ(NtfsGet16(&raw[4]), d.usaOffset);
            EXPECT_EQ(NtfsGet16(&raw[6]), d.usaCount);
            EXPECT_EQ(NtfsGet16(&raw[d.usaOffset]), d.usn);
            EXPECT_EQ(NtfsGet64(&b[16]), d.vcn);
            // The index header starts at byte 24 of the block, and its first three fields are the
            // entries offset, the index size and the allocated size.
            EXPECT_EQ(NtfsGet32(&b[24]), d.entriesOffset);
            EXPECT_EQ(NtfsGet32(&b[28]), d.indexSize);
            EXPECT_EQ(NtfsGet32(&b[32]), d.allocatedSize);
            uint32_t offset, length;
            ASSERT_TRUE(GetIndexBlockEntries(b.data(), size, &offset, &length));
            CompareEntries(b.data() + offset, length, d.entries);
            ExpectProtectionRestored(b, raw, size);
        }
        EXPECT_EQ(k, want.size());
    }

    // Putting the protection back gives the bytes on disk, with the next sequence number.
    static void ExpectProtectionRestored(Bytes fixed, const Bytes &raw, uint32_t size)
    {
        ASSERT_TRUE(RevertFixups(fixed.data(), size));
        Bytes expected = raw;
        const uint32_t usa = NtfsGet16(&raw[4]);
        // The next number skips 0 and 0xFFFF: 0xFFFE + 1 is 0xFFFF and becomes 1, and 0xFFFF + 1
        // wraps to 0 and also becomes 1.
        uint16_t usn = uint16_t(NtfsGet16(&raw[usa]) + 1);
        if (usn == 0 || usn == 0xFFFF)
            usn = 1;
        NtfsPut16(&expected[usa], usn);
        // The number goes into the last two bytes of each 512-byte piece, so for a 1024-byte
        // record at 510 and 1022. The saved originals in the sequence array stay as they were in
        // raw.
        for (uint32_t s = 0; s < size / 512; ++s)
            NtfsPut16(&expected[s * 512 + 510], usn);
        EXPECT_EQ(fixed, expected);
    }

    // Compares one record with its dump: header, then attributes in order, then index blocks, and
    // at the end the restored protection.
    void CompareRecord(const std::string &dumpName)
    {
        SCOPED_TRACE(dumpName);
        const DumpRecord d = ntfstest::ReadRecordDump(base_ + "." + dumpName + ".txt");
        ASSERT_TRUE(d.valid);
        Bytes raw, rec;
        ASSERT_NO_FATAL_FAILURE(ReadRecord(d.number, raw, rec));
        const uint32_t size = geo_.mftRecordSize;
        EXPECT_EQ(NtfsGet16(&raw[4]), d.usaOffset);
        EXPECT_EQ(NtfsGet16(&raw[6]), d.usaCount);
        EXPECT_EQ(NtfsGet16(&raw[d.usaOffset]), d.usn);
        EXPECT_EQ(NtfsGet16(&rec[20]), d.attributeOffset);
        EXPECT_EQ(NtfsGet32(&rec[24]), d.bytesUsed);
        EXPECT_EQ(NtfsGet32(&rec[28]), d.bytesAllocated);
        EXPECT_EQ(NtfsGet16(&rec[40]), d.nextInstance);
        // A file reference has the sequence number in the top 16 bits and the record number below:
        // sequence 5 and record 5 give 0x0005000000000005.
        EXPECT_EQ(GetFileReference(rec.data(), d.number), (uint64_t(d.sequence) << 48) | d.number);

        uint32_t at = 0;
        size_t k = 0;
        // The index allocation comes before its bitmap in the record, so the blocks cannot be
        // compared when the allocation is met. What is needed from both is collected here and used
        // after the walk.
        const uint8_t *indexBitmap = nullptr;
        uint32_t indexBitmapBytes = 0;
        Runs allocationRuns;
        uint64_t allocationBytes = 0;
        const DumpAttribute *allocationDump = nullptr;
        while (true) {
            ASSERT_TRUE(NextAttribute(rec.data(), size, &at));
            if (at == 0)
                break;
            ASSERT_LT(k, d.attributes.size());
            // Takes the dump's attributes in step with the walk, so a missing, extra or misplaced
            // attribute shows up as a mismatch or in the final count.
            const DumpAttribute &a = d.attributes[k++];
            const uint8_t *attr = rec.data() + at;
            SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << a.type);
            EXPECT_EQ(AttributeType(attr), a.type);
            EXPECT_EQ(AttributeLength(attr), a.length);
            EXPECT_EQ(!AttributeIsNonResident(attr), a.resident);
            // Must live as long as key, which holds a pointer to its characters.
            std::wstring wname(a.name.begin(), a.name.end());
            const NtfsAttributeKey key = {a.type, uint8_t(wname.size()), wname.c_str()};
            EXPECT_TRUE(MatchAttribute(attr, key));
            uint32_t found = 0;
            ASSERT_TRUE(FindAttribute(rec.data(), size, a.type, &found));
            // A record may have several attributes of one type and the search gives the first, so
            // the offset need not equal at and is only checked for being found.
            EXPECT_NE(found, 0u);
            if (a.resident) {
                uint32_t length = 0;
                const uint8_t *value = GetResidentValue(attr, &length);
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(length, a.dataSize);
                if (MatchAttribute(attr, kNtfsIndexRootKey)) {
                    EXPECT_EQ(GetIndexRootBlockSize(attr), a.indexBlockSize);
                    EXPECT_EQ(GetIndexRootBlockSize(attr), geo_.indexBlockSize);
                    uint32_t offset, entriesLength;
                    ASSERT_TRUE(GetIndexRootEntries(attr, &offset, &entriesLength));
                    CompareEntries(attr + offset, entriesLength, a.rootEntries);
                }
                if (MatchAttribute(attr, kNtfsIndexBitmapKey)) {
                    // Points into rec, which is not changed until the blocks have been compared.
                    indexBitmap = value;
                    indexBitmapBytes = length;
                }
                continue;
            }
            EXPECT_EQ(NtfsGet64(attr + 16), a.lowestVcn);
            EXPECT_EQ(NtfsGet64(attr + 24), a.highestVcn);
            EXPECT_EQ(NtfsGet64(attr + 40), a.allocatedSize);
            EXPECT_EQ(NtfsGet64(attr + 48), a.dataSize);
            EXPECT_EQ(NtfsGet64(attr + 56), a.initializedSize);
            EXPECT_TRUE(CheckNonResidentSizes(attr));
            uint32_t nr = 0;
            ASSERT_TRUE(FindNonResidentAttribute(rec.data(), size, a.type, a.lowestVcn, &nr));
            EXPECT_NE(nr, 0u);
            const Runs runs = DecodeRuns(attr, geo_.totalClusters);
            ASSERT_EQ(runs.size(), a.runs.size());
            // The decoded runs carry no VCN, so it is added up from the lengths and compared with
            // the start that the dump gives for each run.
            uint64_t vcn = a.lowestVcn;
            for (size_t r = 0; r < runs.size(); ++r) {
                EXPECT_EQ(a.runs[r].vcn, vcn);
                EXPECT_EQ(runs[r].length, a.runs[r].length);
                // A hole in the dump must appear as the sparse marker, not as a cluster number.
                EXPECT_EQ(runs[r].firstCluster, a.runs[r].hole ? kSparseCluster : a.runs[r].lcn);
                vcn += runs[r].length;
            }
            if (MatchAttribute(attr, kNtfsIndexAllocationKey)) {
                allocationRuns = runs;
                allocationBytes = a.allocatedSize;
                allocationDump = &a;
            }
        }
        EXPECT_EQ(k, d.attributes.size());
        // A small folder keeps its entries in the index root and has no allocation. Where there is
        // one, a bitmap is required, since it tells which blocks may be read.
        if (allocationDump) {
            ASSERT_NE(indexBitmap, nullptr);
            CompareBlocks(allocationRuns, indexBitmap, indexBitmapBytes, allocationBytes,
                          allocationDump->blocks);
        }
        ExpectProtectionRestored(rec, raw, size);
    }

    // The path without its ending that the dump files of this image share; tests append parts such
    // as ".m.txt" or ".i5.txt".
    std::string base_;
    std::unique_ptr<Image> image_;
    NtfsGeometry geo_{};
    // Where the $MFT lies on the volume, filled by SetUp and needed by ReadRecord.
    Runs mftRuns_;
};

TEST_P(NtfsImage, GeometryMatchesTheVolumeSummary)
{
    auto m = ntfstest::ReadSummaryDump(base_ + ".m.txt");
    EXPECT_EQ(geo_.bytesPerSector, ntfstest::DumpNumber(m["Sector Size"]));
    EXPECT_EQ(geo_.clusterSize, ntfstest::DumpNumber(m["Cluster Size"]));
    EXPECT_EQ(geo_.indexBlockSize, ntfstest::DumpNumber(m["Index Block Size"]));
    EXPECT_EQ(geo_.mftRecordSize, ntfstest::DumpNumber(m["MFT Record Size"]));
    EXPECT_EQ(geo_.totalClusters, ntfstest::DumpNumber(m["Volume Size in Clusters"]));
    EXPECT_EQ(geo_.mftCluster, ntfstest::DumpNumber(m["LCN of Data Attribute for FILE_MFT"]));
}

TEST_P(NtfsImage, SystemRecordsMatchTheToolsDump)
{
    // The number of the record to read comes from inside the dump, not from these names.
    for (const char *name : {"i0", "i5", "i6"})
        CompareRecord(name);
}

TEST_P(NtfsImage, FileAndFolderRecordsMatchTheToolsDump)
{
    FILE *f = fopen((base_ + ".files").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The setup wrote the number of file dumps into this file. A count of 0 fails, as the loop
    // below would then compare nothing.
    int count = 0;
    ASSERT_EQ(fscanf(f, "%d", &count), 1);
    fclose(f);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i)
        CompareRecord("f" + std::to_string(i));
}

// Damaged copies of real records (a few bytes changed, mostly in the header and the first
// attributes) are refused or parsed without any access outside the record.
TEST_P(NtfsImage, DamagedRecordsStayInsideTheirBuffers)
{
    std::vector<std::string> dumps = {"i0", "i5", "i6"};
    // These three dumps may not exist on an image with few files; the loop below passes over those
    // that are not valid.
    for (int i = 0; i < 3; ++i)
        dumps.push_back("f" + std::to_string(i));
    // The fixed seed gives the same damage on each run, so the record name and round number in a
    // failure message are enough to repeat it.
    std::mt19937 rng(12345);
    const uint32_t size = geo_.mftRecordSize;
    // Has exactly the record's size, so the first byte after the record is already on the guard
    // page.
    GuardedBuffer buf(size);
    ASSERT_NE(buf.data(), nullptr);
    for (const std::string &name : dumps) {
        const DumpRecord d = ntfstest::ReadRecordDump(base_ + "." + name + ".txt");
        if (!d.valid)
            continue;
        Bytes raw, fixed;
        ASSERT_NO_FATAL_FAILURE(ReadRecord(d.number, raw, fixed));
        for (int round = 0; round < 3000; ++round) {
            // Starts from the bytes on disk in each round, because parsing changes the buffer and
            // damage from earlier rounds would add up until most copies were refused at once.
            memcpy(buf.data(), raw.data(), size);
            const int changes = 1 + int(rng() % 4);
            for (int c = 0; c < changes; ++c) {
                // Makes one to four changes. Three out of four fall in the first 512 bytes, where
                // the header and first attributes are, and the rest fall anywhere in the record.
                const uint32_t pos = (rng() % 4 != 0) ? rng() % 512 : rng() % size;
                // Half of the changes set a random byte, which gives wild values; the others flip
                // a single bit, which leaves a value close to valid and gets further into the
                // parser.
                buf.data()[pos] =
                    (rng() % 2) ? uint8_t(rng()) : uint8_t(buf.data()[pos] ^ (1u << (rng() % 8)));
            }
            ASSERT_NO_FATAL_FAILURE(ParseEverything(buf.data(), size, geo_.totalClusters))
                << name << " round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsImage, testing::ValuesIn(ListImages()),
                         [](const testing::TestParamInfo<ImageParam> &p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "vol-4k" becomes "vol_4k". Image names must still differ after this
                             // change. The cast is needed because isalnum is not defined for
                             // negative char values.
                             std::string id;
                             for (char c : p.param.name)
                                 id += isalnum(uint8_t(c)) ? c : '_';
                             return id;
                         });

}  // namespace
