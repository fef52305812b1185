// The removal batch file. The uninstaller cannot delete its own file while it runs, so Done
// writes "<all-users application data>\ZelkMorvantis2 Delete Files.bat" and starts it hidden:
// it runs the uninstaller again with "/Close" (which waits until this one has ended),
// deletes the uninstaller, removes the install folder when it is empty and deletes itself.
// The batch runs with the uninstaller's administrator rights, so every path written into it
// is checked, and the file is made new where only this program has put anything.
#pragma once
#include <windows.h>
#include <string>

// "<all-users application data>\ZelkMorvantis2 Delete Files.bat"; "" when that folder
// cannot be resolved.
std::string GetRemovalBatchPath();
// True when path may stand quoted in a batch line: an absolute drive path ("X:\...") without
// quotes, slashes, control characters or the characters * ? < > | (nor ':' after the drive)
// whose text comes back unchanged from the OEM code page, in which the batch is written.
bool IsBatchSafePath(const std::string &path);
// The batch's bytes in the OEM code page, four lines each ended by CR LF:
//   "<install folder>\Uninstall.exe" /Close
//   del "<install folder>\Uninstall.exe"
//   rd "<install folder>"
//   del "<batch path>"
// with every '%' doubled. False (and no bytes) when a path fails IsBatchSafePath.
bool BuildRemovalBatch(const std::string &installDir, const std::string &batchPath, std::string *bytes);
// Writes the batch of the install folder to batchPath: a file of that name is deleted first
// (its error ends the write), then the batch is created new with the folder's inherited
// access only. 0, 87 when a path fails the check, or the error of the deletion or the write.
DWORD WriteRemovalBatch(const std::string &installDir, const std::string &batchPath);
// Starts the batch hidden through "<system folder>\cmd.exe /d /v:off /c", in the batch's
// folder. 0 or the error of the start.
DWORD StartRemovalBatch(const std::string &batchPath);
// Schedules "<install folder>\Uninstall.exe" and then the folder itself (when it is empty by
// then) for deletion at the next restart; only for an absolute drive path. 0 or the error of
// the first schedule that failed.
DWORD ScheduleRemovalAtRestart(const std::string &installDir);
// Done: writes and starts the batch of GetInstallDir(); when a path fails the check the
// uninstaller and its folder are scheduled for deletion at the next restart instead. Nothing
// is reported.
void RunRemovalBatch();
