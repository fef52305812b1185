// The volume writers as the copy run and the data path reach them: one entry of per-volume
// operations per file system, found by a context's file-system code. The engine's start-up
// installs the FAT and the NTFS writer.
#pragma once
#include "app/engine/datapath/runrecords.h"

#include <windows.h>

#include <cstdint>

struct FileNode;

// The per-volume operations of one file system's writer. A null entry fails with 50 (free:
// does nothing; nodeByteRuns: the node has no runs).
struct CopyVolumeWriter {
    DWORD (*load)(VolumeContext *context);
    DWORD (*searchFolder)(VolumeContext *context, FileNode *folder);
    DWORD (*searchFile)(VolumeContext *context, FileNode *file);
    DWORD (*updateFolder)(VolumeContext *context, FileNode *folder);
    DWORD (*flush)(VolumeContext *context);
    void (*free)(VolumeContext *context, FileNode *root);
    // The byte runs of a file's data that the writer keeps in the node's fsData; null when
    // the node has none.
    const ByteRunList *(*nodeByteRuns)(const FileNode *node);
};

// Installs the writer of the FAT codes (1, 6, 0x0C) and of NTFS (7); null leaves a file
// system without a writer.
void SetVolumeWriters(const CopyVolumeWriter *fat, const CopyVolumeWriter *ntfs);
// For tests: every code 1, 6, 7 and 0x0C uses this writer (null restores the installed ones).
void SetVolumeWriterForTest(const CopyVolumeWriter *writer);
// The writer of a file-system code; null for another code or when none is installed.
const CopyVolumeWriter *FindVolumeWriter(uint8_t fsCode);
// The writer of a context's file system; null for a null context (else as FindVolumeWriter).
const CopyVolumeWriter *ContextWriter(const VolumeContext *context);
