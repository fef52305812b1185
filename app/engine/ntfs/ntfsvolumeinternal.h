// Helpers shared by the NTFS volume writer's files (byte runs, record sets, load, search).
#pragma once
#include "app/engine/ntfs/ntfsvolume.h"

#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"

#include <cstdint>
#include <cstdlib>

namespace ntfsvolume {

constexpr uint64_t kUnread = ~0ull;
constexpr uint64_t kRootRef = 5;

// Attribute fields of non-resident headers.
inline uint64_t LowestVcn(const uint8_t *a) { return NtfsGet64(a + 16); }
inline uint64_t HighestVcn(const uint8_t *a) { return NtfsGet64(a + 24); }
inline uint64_t DataSize(const uint8_t *a) { return NtfsGet64(a + 48); }
inline uint64_t InitializedSize(const uint8_t *a) { return NtfsGet64(a + 56); }
inline uint16_t AttributeFlags(const uint8_t *a) { return NtfsGet16(a + 12); }

inline bool MatchKey(const uint8_t *attr, uint32_t type, const wchar_t *name, uint8_t nameLength)
{
    NtfsAttributeKey key{type, nameLength, name};
    return MatchAttribute(attr, key);
}

inline void FreeHolder(NtfsRecordHolder *h)
{
    free(h->record);
    h->record = nullptr;
    h->position = kUnread;
}

// LoadRecordSet; anySequence accepts the base record whatever its sequence number (records
// the file system itself names by number).
DWORD LoadRecordSetOf(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                      NtfsRecordSet *set, bool anySequence);

// A zeroed record set on the heap, not read; null without memory.
NtfsRecordSet *NewRecordSet();
// Frees the node's record set (its fsData) and clears the link; a node without one is left.
void ReleaseNodeSet(FileNode *node);

}  // namespace ntfsvolume
