#include "app/engine/dock/bayslots.h"
#include "app/engine/engine.h"
#include "disk/device/device.h"

#include <gtest/gtest.h>

namespace {

// A disk that answers fixed values and counts how often it is asked.
class FixedDisk : public clDisk {
public:
    FixedDisk(int number, uint32_t sectorSize) : number(number), sectorSize(sectorSize) {}
    int GetDeviceNumber() override
    {
        ++asked;
        return number;
    }
    uint32_t GetSectorSize() override
    {
        ++asked;
        return sectorSize;
    }
    int number;
    uint32_t sectorSize;
    int asked = 0;
};

void ExpectSlot(int index, const clDisk *disk, int number, int code, int size)
{
    const BaySlot &s = BaySlots[index];
    EXPECT_EQ(s.disk, disk) << "slot " << index;
    EXPECT_EQ(s.diskNumber, number) << "slot " << index;
    EXPECT_EQ(s.bayCode, code) << "slot " << index;
    EXPECT_EQ(s.sectorSize, size) << "slot " << index;
}

class BaySlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartCopyEngine();
        for (BaySlot &s : BaySlots)
            ClearBaySlot(s);
    }
    void TearDown() override
    {
        for (BaySlot &s : BaySlots)
            ClearBaySlot(s);
    }
};

TEST_F(BaySlotsTest, StartEmptyAndSetFromTheDisk)
{
    ExpectSlot(0, nullptr, -1, -1, 0);
    ExpectSlot(1, nullptr, -1, -1, 0);
    FixedDisk first(3, 512), second(4, 4096);
    SetBaySlot(0, &first, 0);
    SetBaySlot(1, &second, 5);
    ExpectSlot(0, &first, 3, 0, 512);
    ExpectSlot(1, &second, 4, 5, 4096);
    // The values are taken when the slot is set, not later.
    first.number = 9;
    first.sectorSize = 2048;
    ExpectSlot(0, &first, 3, 0, 512);
    // Indices other than 0 and 1 change nothing.
    SetBaySlot(2, &first, 7);
    SetBaySlot(-1, &first, 7);
    ExpectSlot(0, &first, 3, 0, 512);
    ExpectSlot(1, &second, 4, 5, 4096);
}

TEST_F(BaySlotsTest, NullDiskEmptiesTheWholeSlot)
{
    FixedDisk disk(3, 512);
    SetBaySlot(1, &disk, 5);
    SetBaySlot(1, nullptr, 5);
    ExpectSlot(1, nullptr, -1, -1, 0);
    SetBaySlot(0, &disk, 0);
    ClearBaySlot(BaySlots[0]);
    ExpectSlot(0, nullptr, -1, -1, 0);
}

TEST_F(BaySlotsTest, BayOfDiskAndRelease)
{
    FixedDisk a(3, 512), b(4, 512), other(5, 512);
    SetBaySlot(0, &a, 0);
    SetBaySlot(1, &b, 5);
    EXPECT_EQ(BayOfDisk(&a), 0);
    EXPECT_EQ(BayOfDisk(&b), 1);
    EXPECT_EQ(BayOfDisk(&other), -1);
    EXPECT_EQ(BayOfDisk(nullptr), -1);  // even though no slot is empty of a disk yet

    ReleaseDiskFromBays(&a);
    EXPECT_EQ(BayOfDisk(&a), -1);
    ExpectSlot(0, nullptr, 3, 0, 512);  // number, code and size stay readable
    ExpectSlot(1, &b, 4, 5, 512);
    EXPECT_EQ(BayOfDisk(nullptr), -1);  // an emptied slot is not "the bay of null"

    // A disk in both slots: slot 0 is found first, and a release empties both.
    SetBaySlot(0, &b, 0);
    EXPECT_EQ(BayOfDisk(&b), 0);
    ReleaseDiskFromBays(&b);
    ExpectSlot(0, nullptr, 4, 0, 512);
    ExpectSlot(1, nullptr, 4, 5, 512);
    ReleaseDiskFromBays(nullptr);
    ExpectSlot(1, nullptr, 4, 5, 512);
}

}  // namespace
