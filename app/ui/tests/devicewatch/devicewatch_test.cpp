// The device watch's handling of hot-plug states, the removal hold that protects a running
// plan operation, the dock query answer and the rule by which a new copy gives way.
#include <gtest/gtest.h>
#include "app/engine/dock/bayslots.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/instances.h"
#include "disk/device/device.h"

namespace {

// Feeds hand-set drive states and message arguments straight into the watch's functions, without
// starting the program, and reads the outcome from the drive, CurrentRoots and BaySlots. Those
// tables and the removal hold outlive a test, so the fixture clears the roots beforehand and
// undoes hold, root, tracking and slots afterwards. The instance checks need no fixture because
// they build their table on the stack.
class DeviceWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRootTable();
        EnableTreeTracking();
        drive.letter = 'Q';
    }
    void TearDown() override
    {
        SetDriveRemovalHold(false);
        RemoveDriveRootByLetter(L'Q');
        DisableTreeTracking();
        for (BaySlot &s : BaySlots)
            ClearBaySlot(s);
    }
    clWinDrive drive;
};

// HotPlugRemoved itself marks the pending work: the held call leaves it set, so the second call
// removes the root without a new device event.
TEST_F(DeviceWatch, ARemovedDriveKeepsItsTreeWhileHeldAndLosesItOnTheNextPollAfter)
{
    ASSERT_NE(GetOrCreateDriveRoot(L'Q', 1), nullptr);
    drive.hotPlugState = HotPlugRemoved;
    SetDriveRemovalHold(true);
    ApplyDeviceState(&drive);
    EXPECT_NE(CurrentRoots[DriveLetterIndex(L'Q')], nullptr) << "removed under a running plan operation";
    EXPECT_EQ(drive.hotPlugState, HotPlugRemoved) << "the removal must wait, not be forgotten";
    SetDriveRemovalHold(false);
    ApplyDeviceState(&drive);
    EXPECT_EQ(CurrentRoots[DriveLetterIndex(L'Q')], nullptr);
}

TEST_F(DeviceWatch, NewAndChangedDevicesAreAcknowledged)
{
    struct Case {
        uint8_t state, expect;
    } cases[] = {{HotPlugNew, HotPlugAcknowledged},
                 {HotPlugMediaChanged, HotPlugAcknowledged},
                 {HotPlugAcknowledged, HotPlugAcknowledged},
                 {HotPlugInitial, HotPlugInitial}};
    for (const Case &c : cases) {
        drive.hotPlugState = c.state;
        ApplyDeviceState(&drive);
        EXPECT_EQ(drive.hotPlugState, c.expect) << int(c.state);
    }
    ApplyDeviceState(nullptr);
}

TEST_F(DeviceWatch, TheDockQueryAnswersBaySlotZerosDiskNumberOnly)
{
    LRESULT answer = 0;
    // TRUE means the message was handled, even when the answer is -1 because slot 0 has no disk
    // yet.
    EXPECT_TRUE(AnswerDockQuery(kDockQueryMessage, 90, 0, &answer));
    EXPECT_EQ(answer, -1);
    BaySlots[0].diskNumber = 3;
    EXPECT_TRUE(AnswerDockQuery(kDockQueryMessage, 90, 0, &answer));
    EXPECT_EQ(answer, 3);
    EXPECT_FALSE(AnswerDockQuery(kDockQueryMessage, 91, 0, &answer));
    EXPECT_FALSE(AnswerDockQuery(WM_USER, 90, 0, &answer));
}

TEST(Instances, OnlyAnOlderCopyStillChoosingMakesThisOneGiveWay)
{
    // Both conditions must meet in one entry: index 0 is older but has number 5, index 1 has -1
    // but is not older, so index 2 is found.
    InstanceEntry entries[] = {{5, nullptr, true}, {-1, nullptr, false}, {-1, nullptr, true}};
    InstanceTable table{3, entries};
    EXPECT_EQ(FindOlderChoosingInstance(&table), 2);
    entries[2].older = false;
    EXPECT_EQ(FindOlderChoosingInstance(&table), -1) << "two copies choosing at once would both give way";
    EXPECT_EQ(FindInstance(&table, 5), 0);
    EXPECT_EQ(FindInstance(&table, 7), -1);
    InstanceTable empty;
    EXPECT_TRUE(CollectInstances(&empty, 0));
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.entries, nullptr);
}

}  // namespace
