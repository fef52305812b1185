// Reads the verbose text dumps that the Linux NTFS tools write about one MFT record, and
// the volume summary, into plain structures the image tests compare against.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ntfstest {

// One index entry, from the root or from a block. A field whose line is absent from the dump keeps
// its zero, so zero can also mean not reported.
struct DumpEntry {
    uint32_t entryLength = 0, keyLength = 0, flags = 0;
    uint64_t recordNumber = 0;
    std::string name;
};

// One index block: its own header values first, then the entries read up to the end-of-block line.
struct DumpBlock {
    uint32_t usaOffset = 0, usaCount = 0, usn = 0;
    uint64_t vcn = 0;
    uint32_t entriesOffset = 0, indexSize = 0, allocatedSize = 0;
    std::vector<DumpEntry> entries;
};

// One row of a runlist. For a hole lcn is 0, so test the hole flag before using lcn, because 0 is
// also a real cluster number.
struct DumpRun {
    uint64_t vcn = 0;
    bool hole = false;
    uint64_t lcn = 0, length = 0;
};

// One attribute with whatever the dump says about it. The runs, root entries and blocks stay empty
// for attributes that have none.
struct DumpAttribute {
    uint32_t type = 0, length = 0;
    bool resident = true;
    std::string name;
    uint64_t lowestVcn = 0, highestVcn = 0, dataSize = 0, allocatedSize = 0, initializedSize = 0;
    std::vector<DumpRun> runs;
    uint32_t indexBlockSize = 0;
    std::vector<DumpEntry> rootEntries;
    std::vector<DumpBlock> blocks;
};

struct DumpRecord {
    // Set by the line that names the inode. It stays false if the file cannot be opened or holds
    // no such line, so check it before trusting the zeros in the other fields.
    bool valid = false;
    uint64_t number = 0;
    uint32_t usaOffset = 0, usaCount = 0, usn = 0, sequence = 0, attributeOffset = 0, bytesUsed = 0,
             bytesAllocated = 0, nextInstance = 0;
    std::vector<DumpAttribute> attributes;
};

// Base 0 lets the text choose: "0x10" gives 16, "10" gives 10 and a leading zero means octal.
// Parsing stops at the first character that does not fit, so a unit or remark after the number is
// ignored, and text without a number gives 0.
inline uint64_t DumpNumber(const std::string &v) { return strtoull(v.c_str(), nullptr, 0); }

// "Key:<tabs> value" (or "Lowest VCN<tabs> value") split at the first colon or tab run;
// tabs gives the indentation.
inline bool SplitDumpLine(const std::string &line, int &tabs, std::string &key, std::string &value)
{
    tabs = 0;
    while (tabs < int(line.size()) && line[tabs] == '\t')
        ++tabs;
    std::string rest = line.substr(tabs);
    size_t cut = rest.find(':');
    size_t skip = 1;
    // The "Lowest VCN" line is cut at its tab even if a colon follows later in the line. Nothing
    // needs skipping after a tab, since leading blanks are trimmed from the value below.
    if (cut == std::string::npos || rest.compare(0, 10, "Lowest VCN") == 0) {
        cut = rest.find('\t');
        skip = 0;
    }
    // On failure key and value keep what they held, and only tabs is set.
    if (cut == std::string::npos)
        return false;
    key = rest.substr(0, cut);
    value = rest.substr(cut + skip);
    const size_t start = value.find_first_not_of(" \t");
    value = start == std::string::npos ? "" : value.substr(start);
    return true;
}

// Takes the text from the first to the last quote, so an apostrophe inside a name survives: 'it's'
// gives it's. Fewer than two quotes give an empty string.
inline std::string Quoted(const std::string &v)
{
    const size_t a = v.find('\''), b = v.rfind('\'');
    return a == std::string::npos || b <= a ? "" : v.substr(a + 1, b - a - 1);
}

// Reads the dump line by line and keeps its place in four variables: the current attribute, the
// list that receives entries, the current index block and whether runlist rows are expected.
// Section lines move that place, and "key: value" lines are stored according to it and to their
// indentation.
inline DumpRecord ReadRecordDump(const std::string &path)
{
    DumpRecord rec;
    std::ifstream in(path);
    std::string line;
    DumpAttribute *attr = nullptr;
    std::vector<DumpEntry> *entries = nullptr;
    DumpBlock *block = nullptr;
    bool inRunlist = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 14, "Dumping Inode ") == 0) {
            rec.valid = true;
            rec.number = DumpNumber(line.substr(14));
            continue;
        }
        if (line.compare(0, 18, "Dumping attribute ") == 0) {
            rec.attributes.emplace_back();
            // Growing the vector may move its elements, so attr is taken again after each
            // addition. The entry and block pointers may point into the moved attributes and are
            // cleared below for the same reason.
            attr = &rec.attributes.back();
            const size_t paren = line.find("(0x");
            // Starts just past the parenthesis, so "(0x80)" is read as 0x80. Base 16 accepts the
            // 0x prefix.
            attr->type = uint32_t(strtoul(line.c_str() + paren + 1, nullptr, 16));
            entries = nullptr;
            block = nullptr;
            inRunlist = false;
            continue;
        }
        if (attr && line.find("Dumping index root:") != std::string::npos) {
            entries = &attr->rootEntries;
            block = nullptr;
            inRunlist = false;
            continue;
        }
        if (attr && line.find("Dumping index block:") != std::string::npos) {
            attr->blocks.emplace_back();
            block = &attr->blocks.back();
            // Taken again for each new block, because growing blocks may move the earlier ones and
            // their entry lists.
            entries = &block->entries;
            inRunlist = false;
            continue;
        }
        if (line.find("End of index block reached") != std::string::npos) {
            entries = nullptr;
            block = nullptr;
            continue;
        }
        // Rows are indented by three tabs and split at white space into VCN, LCN and length. They
        // have to be caught before the key split below, which would not see them as runs.
        if (inRunlist && line.compare(0, 3, "\t\t\t") == 0) {
            std::istringstream row(line);
            std::string vcn, lcn, length;
            row >> vcn >> lcn >> length;
            DumpRun run;
            run.vcn = DumpNumber(vcn);
            run.hole = lcn == "<HOLE>";
            run.lcn = run.hole ? 0 : DumpNumber(lcn);
            run.length = DumpNumber(length);
            attr->runs.push_back(run);
            continue;
        }
        // The first line that is not a row ends the runlist, so later lines with three tabs are
        // not taken for runs.
        inRunlist = false;
        int tabs;
        std::string key, value;
        if (!SplitDumpLine(line, tabs, key, value))
            continue;
        const uint32_t n32 = uint32_t(DumpNumber(value));
        // Before the first attribute, the lines belong to the record header.
        if (!attr) {
            if (key == "Upd. Seq. Array Off.")
                rec.usaOffset = n32;
            else if (key == "Upd. Seq. Array Count")
                rec.usaCount = n32;
            else if (key == "Upd. Seq. Number")
                rec.usn = n32;
            else if (key == "MFT Record Seq. Numb.")
                rec.sequence = n32;
            else if (key == "Attribute Offset")
                rec.attributeOffset = n32;
            else if (key == "Bytes Used")
                rec.bytesUsed = n32;
            else if (key == "Bytes Allocated")
                rec.bytesAllocated = n32;
            else if (key == "Next Attribute Instance")
                rec.nextInstance = n32;
            continue;
        }
        // Two tabs inside an index section mean an entry or a block header. "Entry length" opens a
        // new entry, and the lines after it fill that entry until the next one. Block header keys
        // count only while the block has no entries.
        if (entries && tabs == 2) {
            if (key == "Entry length") {
                entries->emplace_back();
                entries->back().entryLength = n32;
            } else if (block && entries->empty()) {
                if (key == "Upd. Seq. Array Off.")
                    block->usaOffset = n32;
                else if (key == "Upd. Seq. Array Count")
                    block->usaCount = n32;
                else if (key == "Upd. Seq. Number")
                    block->usn = n32;
                else if (key == "Node VCN")
                    block->vcn = DumpNumber(value);
                else if (key == "Entries Offset")
                    block->entriesOffset = n32;
                else if (key == "Index Size")
                    block->indexSize = n32;
                else if (key == "Allocated Size")
                    block->allocatedSize = n32;
            } else if (!entries->empty()) {
                DumpEntry &e = entries->back();
                if (key == "Key length")
                    e.keyLength = n32;
                else if (key == "Index entry flags")
                    e.flags = n32;
                else if (key == "FILE record number")
                    e.recordNumber = DumpNumber(value);
                else if (key == "Filename")
                    e.name = Quoted(value);
            }
            continue;
        }
        // Attribute properties have exactly one tab. Deeper lines describe the attribute's value
        // and may repeat the same keys, such as a size, so they must not reach the assignments
        // below.
        if (tabs != 1)
            continue;
        if (key == "Attribute length")
            attr->length = n32;
        else if (key == "Resident")
            attr->resident = value == "Yes";
        else if (key == "Attribute name")
            attr->name = Quoted(value);
        else if (key == "Lowest VCN")
            attr->lowestVcn = DumpNumber(value);
        else if (key == "Highest VCN")
            attr->highestVcn = DumpNumber(value);
        else if (key == "Data size")
            attr->dataSize = DumpNumber(value);
        else if (key == "Allocated size")
            attr->allocatedSize = DumpNumber(value);
        else if (key == "Initialized size")
            attr->initializedSize = DumpNumber(value);
        else if (key == "Index Block Size")
            attr->indexBlockSize = n32;
        else if (key == "Runlist")
            inRunlist = true;
    }
    return rec;
}

// "Key: value" lines of the volume summary, keys trimmed.
inline std::map<std::string, std::string> ReadSummaryDump(const std::string &path)
{
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int tabs;
        std::string key, value;
        // The first line with a given key wins, and later repeats are dropped. A file that cannot
        // be opened gives an empty map.
        if (SplitDumpLine(line, tabs, key, value) && !out.count(key))
            out[key] = value;
    }
    return out;
}

}  // namespace ntfstest
