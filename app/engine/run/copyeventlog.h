// The copy event log: every step start, step failure and failed item (folder, file pair,
// volume) of a copy run, in the order they happened, and the texts of an event as the event
// list and the report file show them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/engine/run/copysteps.h"

struct FileNode;
struct CopyPair;
struct VolumeContext;

// One event (heap record).
struct CopyEvent {
    CopyEvent *next;  // next event of the log
    double time;      // local time of day as a day fraction, with milliseconds
    CopyStep step;    // the step the event belongs to
    int32_t value;    // 0, or the Windows error of the failure
    void *object;     // by step: FileNode (3, 11), CopyPair (4, 7), VolumeContext (5, 10,
                      // 12); null for step events and step results
};

// The log: events are only appended at the tail. lastShown is the last event the event list
// shows (null: none shown yet); the list owns its meaning, the log only forgets it on clear.
struct CopyEventLogRecord {
    CopyEvent *head;
    CopyEvent *tail;
    CopyEvent *lastShown;
};
extern CopyEventLogRecord CopyEventLog;

// Where the local time comes from (GetLocalTime's signature); null restores the system's.
// For tests.
using LocalTimeSource = void(WINAPI *)(LPSYSTEMTIME);
void SetLocalTimeSource(LocalTimeSource source);
// The local date and time now, from the source above.
void GetLocalTimeNow(SYSTEMTIME *time);
// The time of day of a local time as a day fraction (hour, minute, second, millisecond).
double TimeOfDayValue(const SYSTEMTIME &time);
// Hour, minute, second and millisecond of a day fraction (its whole days are ignored), rounded
// to the nearest millisecond and kept inside the day.
void DecodeTimeOfDay(double time, int *hour, int *minute, int *second, int *millisecond);

// A new event of step with value and object, next null, stamped with the time of day; null
// when memory runs out. Not linked anywhere.
CopyEvent *NewCopyEvent(CopyStep step, int32_t value, void *object);
// Links event at the tail of the log (as the head when the log is empty). Null is ignored.
void AppendCopyEvent(CopyEvent *event);

// The adders. Each appends one event and returns false only when memory for it runs out
// (the event is then not recorded).
// General form: an event of step with its object and value.
bool AddObjectEvent(CopyStep step, void *object, int32_t value);
// The start of a step (value 0, no object).
bool AddStepEvent(CopyStep step);
// The failure of a step (no object). Copy Start, Exit Copy and Search File(s) add nothing
// (the search records its failing node itself); true then.
bool AddStepResult(CopyStep step, int32_t value);
// A folder that could not be created (step 3).
bool AddCreateFolderEvent(FileNode *node, int32_t value);
// A target volume that failed the free-space check (step 5).
bool AddFreeSpaceEvent(VolumeContext *context, int32_t value);
// A volume whose file system could not be loaded (step 10).
bool AddLoadFileSystemEvent(VolumeContext *context, int32_t value);
// A folder or file that could not be found (step 11).
bool AddSearchEvent(FileNode *node, int32_t value);
// A volume whose metadata could not be written back (step 12).
bool AddUpdateFileSystemEvent(VolumeContext *context, int32_t value);

// Empties the log and frees every event; lastShown becomes null too.
void ClearCopyEvents();
// The event list's walk: the first event behind lastShown (the head when none was shown yet),
// which becomes lastShown; null when every event is shown. Setting lastShown to null makes
// the next walk start at the head again.
CopyEvent *TakeUnshownCopyEvent();

// The buffer (32769 units) in which event texts build node paths. Allocated once by the
// event list when it is made, kept for the program's life; a second call keeps it. False
// when it cannot be had.
bool AllocReportPathBuffer();
// The buffer; null before AllocReportPathBuffer.
wchar_t *ReportPathBuffer();
// Frees the buffer (null afterwards). For tests and the program's end.
void FreeReportPathBuffer();

// Units of ReportPathBuffer and the capacity passed to BuildNodePath.
constexpr uint32_t kReportPathUnits = 32769;
constexpr uint32_t kReportPathCapacity = 32768;

// The path of the event's object as the list and the report show it, built in
// ReportPathBuffer and valid until its next use: a node's full path (steps 3, 11) or a pair's
// target path (4, 7) without the "\\?\" prefix, or a volume's letter with a colon and a
// backslash (5, 10, 12). *length receives its units (the text is also terminated). Null when
// the event has no object, its step takes none, or the path cannot be built (no buffer,
// no target node, a broken chain).
const wchar_t *CopyEventObjectPath(const CopyEvent *event, uint32_t *length);
// Whether the event is one of those with a shown object (an object and a step of 3, 4, 5, 7,
// 10, 11 or 12), whether or not its path can be built.
bool CopyEventHasObjectText(const CopyEvent *event);

// "%02i:%02i:%02i.%i" (milliseconds not padded) or "%02i:%02i:%02i" of a day fraction.
std::string TimeText(double time, bool withMilliseconds);
// "%i-%02i-%02i" of year, month and day.
std::string DateText(const SYSTEMTIME &time);
// The system's text of an error number in the current language with trailing CR and LF
// removed; empty when the system has none.
std::wstring SystemErrorText(int32_t value);

// Row texts of the event list. Time column: TimeText with milliseconds.
std::string EventTimeColumnText(const CopyEvent *event);
// Event column: with an object, its path (CopyEventObjectPath; empty when it cannot be
// built); without one, the step's failure text when the value is not 0, else its text.
std::wstring EventColumnText(const CopyEvent *event);
// Reason column: SystemErrorText of the value when it is not 0, else empty.
std::wstring ReasonColumnText(const CopyEvent *event);
