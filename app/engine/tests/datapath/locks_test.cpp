// Locking the bays' volumes with the shell told first, the retries of a refused lock, and
// the release that dismounts a volume before it lets go of it.
#include "dockfixture.h"
#include "recorder.h"

#include "disk/device/storageio.h"

#include <dbt.h>

namespace datapath {
namespace {

struct Broadcast {
    WPARAM change;
    DWORD size, deviceType, reserved, unitMask;
    WORD flags;
    friend bool operator==(const Broadcast &, const Broadcast &) = default;
};

std::ostream &operator<<(std::ostream &os, const Broadcast &b)
{
    return os << "{" << std::hex << b.change << " mask " << b.unitMask << "}";
}

std::vector<Broadcast> received;

LRESULT CALLBACK ShellProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE) {
        auto *v = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(lParam);
        received.push_back(
            {wParam, v->dbcv_size, v->dbcv_devicetype, v->dbcv_reserved, v->dbcv_unitmask, v->dbcv_flags});
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A window of the shell's class in this process, for the length of a test.
class ShellWindow {
public:
    ShellWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &ShellProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Progman";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "Progman", "Program Manager", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
        received.clear();
    }
    ~ShellWindow()
    {
        DestroyWindow(hwnd);
        UnregisterClassA("Progman", GetModuleHandleA(nullptr));
    }
    HWND hwnd;
};

Broadcast Volume(WPARAM change, char letter)
{
    return {change, 20, DBT_DEVTYP_VOLUME, 0, 1u << (letter - 'A'), 0};
}

int cancelAfter = -1;  // the test answers "cancelled" once it was asked this many times
int cancelAsked = 0;
bool CancelAfterSomeTries() { return cancelAsked++ >= cancelAfter; }

class Locks : public DockFixture {
protected:
    static int LockCalls(const Recorder &rec)
    {
        int n = 0;
        for (const DeviceCall &c : rec.calls)
            n += c.kind == DeviceCall::Control && c.value == kFsctlLockVolume;
        return n;
    }
};

TEST_F(Locks, BayVolumesInLetterOrderWithTheShellTold)
{
    Load(2048, "", 2048);
    Prepare('G', 0);
    Context('G').partitionOffset = int64_t(kVolumeOffset + 2048 * kSector);
    ShellWindow shell;
    ASSERT_NE(shell.hwnd, nullptr);
    ASSERT_EQ(FindWindowA("Progman", nullptr), shell.hwnd) << "another shell window is up";

    ASSERT_EQ(LockBayVolumes(0), 0u);
    std::vector<Broadcast> expected = {Volume(DBT_DEVICEREMOVECOMPLETE, 'E'), Volume(DBT_DEVICEARRIVAL, 'E'),
                                       Volume(DBT_DEVICEREMOVECOMPLETE, 'G'), Volume(DBT_DEVICEARRIVAL, 'G')};
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(SimVolumeLocked('E'));
    EXPECT_TRUE(SimVolumeLocked('G'));
    EXPECT_FALSE(SimVolumeLocked('F'));
    EXPECT_NE(Context('E').volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_NE(Context('G').volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Context('F').volumeHandle, INVALID_HANDLE_VALUE);

    // A second call keeps the locks it holds and tells nobody.
    received.clear();
    HANDLE held = Context('E').volumeHandle;
    EXPECT_EQ(LockBayVolumes(0), 0u);
    EXPECT_EQ(Context('E').volumeHandle, held);
    EXPECT_TRUE(received.empty());

    // A letter whose volume cannot be opened ends the bay with the open's error; the arrival
    // is still announced.
    received.clear();
    Prepare('H', 1);
    EXPECT_EQ(LockBayVolumes(1), DWORD(ERROR_FILE_NOT_FOUND));
    expected = {Volume(DBT_DEVICEREMOVECOMPLETE, 'F'), Volume(DBT_DEVICEARRIVAL, 'F'),
                Volume(DBT_DEVICEREMOVECOMPLETE, 'H'), Volume(DBT_DEVICEARRIVAL, 'H')};
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(SimVolumeLocked('F'));  // locked before the error: stays locked
    EXPECT_EQ(Context('H').volumeHandle, INVALID_HANDLE_VALUE);
}

TEST_F(Locks, WithoutAShellWindowNothingIsSent)
{
    Load(2048);
    if (FindWindowA("Progman", nullptr))
        GTEST_SKIP() << "the desktop has a shell window of its own";
    received.clear();
    BroadcastVolumeChange(DBT_DEVICEARRIVAL, 'E');
    ASSERT_EQ(LockBayVolumes(0), 0u);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(SimVolumeLocked('E'));
}

TEST_F(Locks, RefusedLocksAreTriedTwentyTimes)
{
    Load(2048);
    struct Case {
        int refusals;
        DWORD result;
        int lockCalls;
    } cases[] = {
        {3, 0, 4},
        {19, 0, 20},
        {20, DWORD(ERROR_ACCESS_DENIED), 20},
    };
    for (const Case &c : cases) {
        SimFaultSwitches().lockRefusals = c.refusals;
        Recorder rec;
        DWORD start = GetTickCount();
        HANDLE handle = nullptr;
        EXPECT_EQ(LockVolume('E', &handle), c.result) << c.refusals;
        DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(LockCalls(rec), c.lockCalls) << c.refusals;
        // 50 ms between tries (timer granularity allowed for).
        EXPECT_GE(elapsed + 16 * (c.lockCalls - 1), 50u * (c.lockCalls - 1)) << c.refusals;
        EXPECT_EQ(SimVolumeLocked('E'), c.result == 0) << c.refusals;
        if (c.result == 0) {
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            CloseDeviceHandle(handle);
        } else {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        }
        // Every refused try's handle was closed: only the winning one is left (closed above).
        SimLeakReport leaks = SimGetLeakReport();
        EXPECT_EQ(leaks.handles, 2) << leaks.details;  // the two bay disks
    }
    SimFaultSwitches().lockRefusals = 20;
    EXPECT_EQ(LockBayVolumes(0), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Context('E').volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(LockVolume('E', nullptr), kErrorBadParameter);
}

TEST_F(Locks, CancelEndsTheTries)
{
    Load(2048);
    SetCopyCancelTest(&CancelAfterSomeTries);
    for (int after : {0, 2}) {
        cancelAfter = after;
        cancelAsked = 0;
        SimFaultSwitches().lockRefusals = 5;
        Recorder rec;
        HANDLE handle = nullptr;
        EXPECT_EQ(LockVolume('E', &handle), kErrorCancelled) << after;
        EXPECT_EQ(LockCalls(rec), after) << after;
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(SimVolumeLocked('E'));
    }
    cancelAfter = 0;
    cancelAsked = 0;
    EXPECT_EQ(LockBayVolumes(1), kErrorCancelled);
}

TEST_F(Locks, ReleaseDismountsBeforeItUnlocks)
{
    Load(2048, "", 2048);
    Prepare('G', 0);
    EnterDockMode();
    ASSERT_EQ(LockBayVolumes(0), 0u);
    HANDLE e = Context('E').volumeHandle, g = Context('G').volumeHandle;
    {
        Recorder rec;
        CloseBayVolumes(0);
        struct Step {
            DeviceCall::Kind kind;
            HANDLE handle;
            DWORD value;
            bool ok;
        };
        std::vector<Step> steps;
        for (const DeviceCall &c : rec.calls)
            steps.push_back({c.kind, c.handle, c.value, c.ok});
        ASSERT_EQ(steps.size(), 4u);
        const HANDLE order[] = {e, e, g, g};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(steps[i].handle, order[i]) << i;
            EXPECT_TRUE(steps[i].ok) << i;
        }
        EXPECT_EQ(steps[0].kind, DeviceCall::Control);
        EXPECT_EQ(steps[0].value, kFsctlDismountVolume);
        EXPECT_EQ(steps[1].kind, DeviceCall::Close);
        EXPECT_EQ(steps[2].kind, DeviceCall::Control);
        EXPECT_EQ(steps[2].value, kFsctlDismountVolume);
        EXPECT_EQ(steps[3].kind, DeviceCall::Close);
    }
    EXPECT_EQ(Context('E').volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Context('G').volumeHandle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SimVolumeLocked('E'));
    EXPECT_FALSE(SimVolumeLocked('G'));
    EXPECT_TRUE(SimVolumeLocked('F'));  // the other bay keeps its lock
    // The volume can be opened by others again.
    HANDLE again = OpenVolumeByLetter('E');
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseDeviceHandle(again);

    // Closing again does nothing; the run's tables release the other bay the same way.
    Recorder rec;
    CloseBayVolumes(0);
    EXPECT_TRUE(rec.calls.empty());
    HANDLE f = Context('F').volumeHandle;
    FreeRunTables();
    ASSERT_GE(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].handle, f);
    EXPECT_EQ(rec.calls[0].value, kFsctlDismountVolume);
    EXPECT_EQ(rec.calls[1].handle, f);
    EXPECT_EQ(rec.calls[1].kind, DeviceCall::Close);
    EXPECT_FALSE(SimVolumeLocked('F'));
}

}  // namespace
}  // namespace datapath

namespace datapath {
namespace {

class BayDisks : public DockFixture {};

TEST_F(BayDisks, OpenedOncePerBayFromTheSlot)
{
    Load(2048, "", 0);
    for (int bay = 0; bay < 2; ++bay) {
        BayDisk *entry = RunBayDisk(bay);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->diskNumber, SimDiskNumber(bay + 1));
        EXPECT_EQ(entry->sectorSize, kSector);
        ASSERT_NE(entry->diskHandle, INVALID_HANDLE_VALUE);
        // An open entry succeeds at once, with the same handle.
        HANDLE held = entry->diskHandle;
        EXPECT_TRUE(OpenBayDisk(bay));
        EXPECT_EQ(entry->diskHandle, held);
        EXPECT_EQ(GetDiskNumberOfHandle(held), SimDiskNumber(bay + 1));
    }
    EXPECT_FALSE(OpenBayDisk(2));
    EXPECT_FALSE(OpenBayDisk(-1));

    // A slot whose disk cannot be opened, and an empty slot, fail.
    BayDisk *second = RunBayDisk(1);
    CloseDeviceHandle(second->diskHandle);
    InitBayDisk(second);
    clDisk bare;  // no device path
    SetBaySlot(1, &bare, 5);
    EXPECT_FALSE(OpenBayDisk(1));
    EXPECT_EQ(second->diskHandle, INVALID_HANDLE_VALUE);
    ClearBaySlot(BaySlots[1]);
    EXPECT_FALSE(OpenBayDisk(1));
    EXPECT_EQ(second->diskNumber, -1);
    EXPECT_EQ(second->diskHandle, INVALID_HANDLE_VALUE);

    // Without run tables nothing opens.
    FreeRunTables();
    EXPECT_FALSE(OpenBayDisk(0));
    EXPECT_EQ(LockBayVolumes(0), 0u);
    CloseBayVolumes(0);
}

}  // namespace
}  // namespace datapath
