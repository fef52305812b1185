// Mapping pairs: the packed run list of a non-resident NTFS attribute, decoded into and
// encoded from a ClusterRunList.
#pragma once
#include <cstdint>

#include "disk/fs/clusterruns.h"

// The sign-extended little-endian value of the first size bytes (at most 8 are read);
// -1 (all ones) for size 0.
int64_t ReadSignedLE(const uint8_t *bytes, uint32_t size);

// Decodes the mapping pairs bytes[0 .. length - 1] of an attribute extent covering VCNs
// lowestVcn .. highestVcn on a volume of volumeClusters clusters. Returns the number of
// runs, or 0 on any inconsistency: a pair not wholly inside the bytes or without its end
// byte, a length or offset size above 8, a run length of 0 or below, a real run starting
// below cluster 0 or ending beyond volumeClusters, highestVcn below lowestVcn (as signed
// values), or runs that do not cover exactly lowestVcn .. highestVcn. Without a list (null)
// the runs are only counted. With a list, run i is written at index list->runCount + i
// (the caller has made room below capacity; less room gives 0) and, on success only, the
// list's runCount and totalClusters grow by the runs and their clusters. Sparse runs get
// first cluster kSparseCluster and leave the running LCN unchanged.
uint32_t DecodeMappingPairs(ClusterRunList *list, uint32_t capacity, const uint8_t *bytes, uint32_t length,
                            uint64_t lowestVcn, uint64_t highestVcn, uint64_t volumeClusters);

// Writes value in its shortest little-endian two's-complement form (1 to 8 bytes) to out;
// returns the number of bytes.
uint32_t EncodeSignedLE(int64_t value, uint8_t out[8]);

// Encodes the runs of list as mapping pairs into out (capacity bytes), the final 0 byte
// included, and returns the number of bytes written. A null out only counts them.
// Returns 0 when list is null, the bytes do not fit in capacity, or a run cannot be
// encoded so that it decodes back to itself (length 0 or above 2^63 - 1, first cluster
// above 2^63 - 1).
uint32_t EncodeMappingPairs(const ClusterRunList *list, uint8_t *out, uint32_t capacity);
