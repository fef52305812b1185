/*
 * Joins the engine's parts by filling one function table per file system and registering both,
 * along with the default hooks.
 */
#include "app/engine/engine.h"

#include "app/engine/datapath/datapath.h"
#include "app/engine/datapath/volumewriters.h"
#include "app/engine/fat/fatvolume.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/tree/filetree.h"

namespace {

// The order must follow the fields of CopyVolumeWriter. The two searches and the folder update
// share one signature, so swapping them would still compile.
const CopyVolumeWriter FatWriter = {LoadFatVolume,  SearchFatFolder, SearchFatFile,  UpdateFatFolder,
                                    FlushFatVolume, FreeFatVolume,   FatNodeByteRuns};
const CopyVolumeWriter NtfsWriter = {LoadNtfsVolume,   SearchNtfsFolder, SearchNtfsFileInRanges,
                                     UpdateNtfsFolder, FlushNtfsVolume,  FreeNtfsVolume,
                                     NtfsNodeByteRuns};

}  // namespace

void StartCopyEngine()
{
    SetCopyHandlerQuery(HasCopyHandler);
    // The tables are passed by address, which stays valid because they have static storage.
    SetVolumeWriters(&FatWriter, &NtfsWriter);
    SetCopyRunWritersForTest(nullptr, nullptr);
    SetCopyCancelTest(nullptr);
    SetMessagePump(nullptr);
}
