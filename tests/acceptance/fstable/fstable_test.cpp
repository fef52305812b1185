// The copy scenario between file systems: one case per entry of the copy handler table (a
// FAT or an NTFS source onto each of FAT12, FAT16, FAT32 and NTFS), every file system also
// a source, and disks of 4096-byte sectors in both bays. The plan fits a FAT12 volume. Each
// case is a test suite of its own, which prefixrun.sh runs in a prefix copy of its own, all
// at once (the program's single-instance rule holds per prefix).
#include "tests/acceptance/copyscene.h"

namespace acceptance {
namespace {

inline constexpr Disk kFat12{"fat12", 16, 512}, kFat16{"fat16", 48, 512}, kFat32{"fat32", 48, 512},
    kNtfs{"ntfs", 48, 512};

class FsTable : public CopyScene {
protected:
    void Run(const Disk &from, const Disk &to)
    {
        if (GetFileAttributesA("Z:\\usr\\bin\\ntfs-3g") == INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesA("Z:\\usr\\sbin\\losetup") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ntfs-3g and losetup";
        ASSERT_NO_FATAL_FAILURE(MakeImages(from, to));
        ASSERT_NO_FATAL_FAILURE(StartOnImages());
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(PlanByDragAndDrop());
        ASSERT_NO_FATAL_FAILURE(ClickStart());
        ASSERT_NO_FATAL_FAILURE(WaitCompleted(""));
        ASSERT_NO_FATAL_FAILURE(SaveReport(simscene::WinPath(unix + "/report.txt")));
        ASSERT_NO_FATAL_FAILURE(CloseToSelector());
        ASSERT_NO_FATAL_FAILURE(Quit());
        JudgeImages();
    }
};

// The table: one suite per pair, named after it.
#define FS_PAIR(Suite, from, to)                                                                             \
    using Suite = FsTable;                                                                                   \
    TEST_F(Suite, CopiedAndJudged) { Run(from, to); }

// FAT sources onto each target kind.
FS_PAIR(Fat12ToNtfs, kFat12, kNtfs)
FS_PAIR(Fat16ToFat12, kFat16, kFat12)
FS_PAIR(Fat32ToFat16, kFat32, kFat16)
FS_PAIR(Fat12ToFat32, kFat12, kFat32)
// NTFS sources onto each target kind.
FS_PAIR(NtfsToFat12, kNtfs, kFat12)
FS_PAIR(NtfsToFat16, kNtfs, kFat16)
FS_PAIR(NtfsToFat32, kNtfs, kFat32)
FS_PAIR(NtfsToNtfs, kNtfs, kNtfs)
// 4096-byte sectors in both bays.
FS_PAIR(LargeSectors, (Disk{"fat16", 48, 4096}), (Disk{"ntfs", 64, 4096}))

}  // namespace
}  // namespace acceptance
