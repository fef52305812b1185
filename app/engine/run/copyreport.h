// The report file of a copy run: a UTF-16LE text with a header, the run's outcome and totals,
// and one line per event of the copy event log. Also the default report name and the desktop
// folder the result page offers for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/engine/run/copysteps.h"

struct CopyEvent;

// The outcome of the last run as the report prints it. The result page fills it when a run
// ends; it stays until the next run's end.
struct CopyReportResult {
    CopyStep failedStep;     // the step that failed; 0 when the run completed
    uint64_t pairCount;      // file pairs of the run
    uint64_t bytesToCopy;    // bytes of all pairs
    uint64_t finishedPairs;  // pairs finished
    uint64_t finishedBytes;  // bytes of finished pairs
};
extern CopyReportResult ReportRunResult;

// Writes the report to the file of that name (created or replaced). False when the event
// list was never made (no report path buffer), the name is null or empty, the file cannot be
// created or any write fails (a partly written file stays on disk); true when every part was
// written.
bool WriteCopyReport(const wchar_t *fileName);
// "Morvantis Result yymmdd-hhmmss" of the local date and time now.
std::string DefaultReportName();
// The desktop folder (all users', else the user's) as 8-bit text; empty when none.
std::string DesktopFolderText();

// The report's event line of one event without its line end: the time with milliseconds,
// " : ", then the object's path with " -(error)" and the system's text when the event failed
// and the node's id for a search failure, or the step's (failure) text for other events.
std::wstring ReportEventLine(const CopyEvent *event);

// An open report file: its handle and its line buffer of kReportLineUnits units.
constexpr uint32_t kReportLineUnits = 1024;
struct ReportFile {
    HANDLE handle;
    wchar_t *line;
};
// Allocates the line buffer and creates the file for writing (no sharing, replacing an
// existing file, archive attribute). False (nothing held) when either fails.
bool OpenReportFile(ReportFile *file, const wchar_t *fileName);
// Closes the handle and frees the buffer; safe on a file that failed to open.
void CloseReportFile(ReportFile *file);
// One write of the whole block; false unless every byte was written.
bool WriteReportBytes(ReportFile *file, const void *data, uint32_t bytes);
// The units of a UTF-16 text without its terminator; an empty or null text writes nothing.
bool WriteReportWide(ReportFile *file, const wchar_t *text, uint32_t units);
bool WriteReportWide(ReportFile *file, const wchar_t *text);
// An 8-bit text as one UTF-16 unit per character, with CR LF when asked, in one write. Only
// the first kReportLineUnits - 2 characters are written; the rest is cut.
bool WriteReportAnsi(ReportFile *file, const char *text, bool lineEnd);
