// The main program's side of device watching: the device lists, the 100 ms UI timer, the
// hot-plug states applied on every poll, the drive letters of the bays' disks tied to their
// file trees, and the dock query between running copies of the program.
#pragma once
#include <windows.h>
#include <cstdint>

class clDevice;
class clDisk;
class clDrive;
class TTimer;

// The DockQuery message: sent with wParam kDockQueryTag and lParam 0; the answer is the
// disk number of bay slot 0, -1 while no dock is open.
constexpr UINT kDockQueryMessage = WM_USER + 0x105;
constexpr WPARAM kDockQueryTag = 90;

// Empties the bay slots, registers the drive, disk and USB lists, creates the disabled UI
// timer (100 ms, owned by nobody), starts the lists with the window and installs the drive
// assigner of the copy run. False when a list cannot be registered or the timer made.
bool StartDeviceWatch(HWND window);
// Frees the timer, resets the bay slots and releases the device lists.
void StopDeviceWatch();
// The UI timer; null outside StartDeviceWatch..StopDeviceWatch.
TTimer *UiTimer();
// One poll: the hot-plug state of every device is applied (ApplyDeviceState).
void PollDevices();
// Applies a device's hot-plug state (new, media changed, removed); null does nothing.
void ApplyDeviceState(clDevice *device);
// While held, a drive whose removal was reported keeps its tree and its object: the removal
// is applied by the first poll after the hold ends. The wait popup's adding mode holds it
// for the length of a plan operation, whose view callbacks let timer ticks run.
void SetDriveRemovalHold(bool hold);
bool DriveRemovalHeld();

// Power suspend stops the UI timer, resume restarts it; then the device-change handling of
// the device lists. For every window message of the main form after start-up.
void HandlePowerMessage(UINT message, WPARAM wParam, LPARAM lParam);
void SuspendDeviceTimer();
void ResumeDeviceTimer();

// The file tree's root table is cleared, then both slots are emptied.
void ClearBaySlots();
// The selector page's bay views are unhooked, then both slots are emptied.
void ResetBaySlots();

// The dock query: true with the disk number of bay slot 0 for the message 0x505 with wParam
// 90; false for every other message.
bool AnswerDockQuery(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *answer);

// A drive letter of a disk in a bay gets its root in that bay's file tree.
void AssignDriveToBay(clDrive *drive);
// AssignDriveToBay for every drive of the drive list, whatever its state.
void AssignAllDrives();
// Bit (letter - 'A') for every listed drive letter whose volume lies on the disk; 0 without
// a drive list.
uint32_t DriveLetterMask(clDisk *disk);
