#include "app/engine/engine.h"

#include "app/engine/datapath/datapath.h"
#include "app/engine/fat/fatvolume.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/tree/filetree.h"

void StartCopyEngine()
{
    SetCopyHandlerQuery(HasCopyHandler);
    SetFatByteRunsReader(FatNodeByteRuns);
    SetNtfsByteRunsReader(NtfsNodeByteRuns);
    SetMessagePump(nullptr);
}
