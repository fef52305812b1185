// 32-byte FAT directory entries: short (8.3) names, long-name entries and first clusters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/fs/fatgeometry.h"

constexpr size_t kFatDirEntryBytes = 32;
constexpr uint8_t kFatAttrVolumeLabel = 0x08;
constexpr uint8_t kFatAttrLongName = 0x0F;
// Longest long name in UTF-16 units, and the most entries it may take.
constexpr size_t kFatMaxLongName = 255;
constexpr unsigned kFatMaxLongNameEntries = 20;

// Byte 0 is 0x00 (free, end of directory) or 0xE5 (deleted).
bool IsFreeDirEntry(const uint8_t *entry);
// Not free and not a volume label (attribute exactly 0x08); long-name entries count as used.
bool IsUsedDirEntry(const uint8_t *entry);
// Sequence number (byte 0 & 0x3F) of a long-name entry (attribute exactly 0x0F); 0 otherwise.
unsigned GetLongNameOrder(const uint8_t *entry);
// Checksum of the 11 name bytes of a short entry, as long-name entries carry it at 13.
uint8_t ShortNameChecksum(const uint8_t *entry);

// The displayed 8.3 name of a short entry: base name and extension with trailing blanks
// removed (a NUL also ends them), lower-cased per the case flags 0x08 / 0x10 (ASCII letters
// only), joined by '.' when there is an extension; a first byte of 0x05 stands for 0xE5.
// GetShortNameA gives the name's own (OEM) bytes, GetShortNameW converts them through the
// OEM code page. out holds at least 13 units; returns the length without the NUL.
size_t GetShortNameA(const uint8_t *entry, char *out);
size_t GetShortNameW(const uint8_t *entry, wchar_t *out);

// The long name of the short entry at index shortIndex of a directory buffer (entries
// 0 .. shortIndex - 1 lie in front of it and are the only ones read). Accepted only when
// the entries in front carry orders 1, 2, .. N without a gap, the entry of order N has 0x40
// set, N is at most 20, every entry has attribute 0x0F, a zero first-cluster word and the
// checksum of the short entry's name, and the name is 1 to 255 units up to its first NUL.
// Writes the name and a NUL to out (room for capacity units); returns its length, or 0
// when there is no acceptable long name (the 8.3 name then stands) or out is too small.
size_t GetLongNameW(const uint8_t *directory, size_t shortIndex, wchar_t *out, size_t capacity);

// First cluster of an entry: the low word at 26, with the high word at 20 on FAT32 only.
uint32_t GetEntryFirstCluster(const uint8_t *entry, FatWidth width);
// Writes cluster to offsets 20 (high word) and 26 (low word).
void SetEntryFirstCluster(uint8_t *entry, uint32_t cluster);
// File size at 28.
uint32_t GetEntryFileSize(const uint8_t *entry);
