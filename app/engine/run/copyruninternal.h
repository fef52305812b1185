// State shared by the copy run's files.
#pragma once
#include "app/engine/run/copyrun.h"

#include <cstdint>

struct FileNode;

namespace copyrun {

// A pair with what the run knows about its target besides the shared record. The record is
// the first member, so a CopyPair pointer of the run converts back.
struct RunPair {
    CopyPair pair;
    bool placeholderMade;  // this run created the target as an empty placeholder
};

inline RunPair *AsRunPair(CopyPair *pair) { return reinterpret_cast<RunPair *>(pair); }

struct RunCounters {
    uint64_t pairsCreated;
    uint64_t pairsBySystem;
    uint64_t pairsByDock;
};
extern RunCounters Counters;

// Stores the error as the run's error; false (for `return Fail(...)`).
bool Fail(DWORD error);
// Cancel test: true (and 1223 set as the run's error) when cancelled.
bool Cancelled();

// Closes the vendor channel and every bay's volumes, without step or counts.
void CloseVendorChannelAndVolumes();
// Flushes every target volume without a step (after a failed Copy File(s)).
void FlushAllVolumes();
// Frees every context's writer data.
void ReleaseFsData();

}  // namespace copyrun
