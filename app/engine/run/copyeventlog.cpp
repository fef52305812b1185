/*
 * Keeps a timestamped list of copy steps and turns its entries into text for time, event and
 * reason columns. The Add functions allocate an event and link it at the tail;
 * TakeUnshownCopyEvent then hands events out in order, and the text functions format them. Paths
 * are built in one shared buffer, so AllocReportPathBuffer must succeed before object events can
 * yield a path. Events keep bare object pointers, which must stay valid until their text has been
 * made.
 */
#include "app/engine/run/copyeventlog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"
#include "foundation/language.h"

CopyEventLogRecord CopyEventLog = {nullptr, nullptr, nullptr};

namespace {

LocalTimeSource localTimeSource = nullptr;
wchar_t *reportPathBuffer = nullptr;

constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

void SetLocalTimeSource(LocalTimeSource source) { localTimeSource = source; }

void GetLocalTimeNow(SYSTEMTIME *time)
{
    if (localTimeSource)
        localTimeSource(time);
    else
        GetLocalTime(time);
}

// Gives the time of day as a fraction of a day, ignoring the date: 06:00:00.000 is 21600000 ms,
// which gives 0.25.
double TimeOfDayValue(const SYSTEMTIME &time)
{
    double ms = ((time.wHour * 60.0 + time.wMinute) * 60.0 + time.wSecond) * 1000.0 + time.wMilliseconds;
    return ms / kMillisecondsPerDay;
}

void DecodeTimeOfDay(double time, int *hour, int *minute, int *second, int *millisecond)
{
    // Dropping the whole part discards any day count, and floor keeps negatives in range: -0.25
    // becomes 0.75, or 18:00.
    double fraction = time - std::floor(time);
    if (!(fraction >= 0.0))  // NaN
        fraction = 0.0;
    // Rounding rather than truncating recovers the original millisecond when the division left a
    // value slightly too small.
    long long ms = std::llround(fraction * kMillisecondsPerDay);
    // A fraction within half a millisecond of 1 rounds up to a full day, which would decode as
    // hour 24; it is held at 23:59:59.999 instead.
    if (ms >= 86400000LL)
        ms = 86400000LL - 1;
    *millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    *second = static_cast<int>(ms % 60);
    ms /= 60;
    *minute = static_cast<int>(ms % 60);
    *hour = static_cast<int>(ms / 60);
}

CopyEvent *NewCopyEvent(CopyStep step, int32_t value, void *object)
{
    CopyEvent *event = static_cast<CopyEvent *>(std::malloc(sizeof(CopyEvent)));
    if (!event)
        return nullptr;
    SYSTEMTIME now;
    GetLocalTimeNow(&now);
    event->next = nullptr;
    event->time = TimeOfDayValue(now);
    event->step = step;
    event->value = value;
    event->object = object;
    return event;
}

// The log takes over the event, and ClearCopyEvents later releases it with free, so it must come
// from malloc and must not already be in the list.
void AppendCopyEvent(CopyEvent *event)
{
    if (!event)
        return;
    event->next = nullptr;
    if (CopyEventLog.tail)
        CopyEventLog.tail->next = event;
    else
        CopyEventLog.head = event;
    CopyEventLog.tail = event;
}

// The step decides which type the object is cast to later, so the two must match: a FileNode for
// folder and search steps, a CopyPair for file steps, a VolumeContext for volume steps.
bool AddObjectEvent(CopyStep step, void *object, int32_t value)
{
    CopyEvent *event = NewCopyEvent(step, value, object);
    if (!event)
        return false;
    AppendCopyEvent(event);
    return true;
}

bool AddStepEvent(CopyStep step) { return AddObjectEvent(step, nullptr, 0); }

bool AddStepResult(CopyStep step, int32_t value)
{
    // These steps get no result entry, yet count as success, so false still means only that
    // allocation failed.
    if (step == kStepCopyStart || step == kStepExitCopy || step == kStepSearchFiles)
        return true;
    return AddObjectEvent(step, nullptr, value);
}

bool AddCreateFolderEvent(FileNode *node, int32_t value)
{
    return AddObjectEvent(kStepCreateFolders, node, value);
}

bool AddFreeSpaceEvent(VolumeContext *context, int32_t value)
{
    return AddObjectEvent(kStepCheckFreeSpace, context, value);
}

bool AddLoadFileSystemEvent(VolumeContext *context, int32_t value)
{
    return AddObjectEvent(kStepLoadFileSystem, context, value);
}

bool AddSearchEvent(FileNode *node, int32_t value) { return AddObjectEvent(kStepSearchFiles, node, value); }

bool AddUpdateFileSystemEvent(VolumeContext *context, int32_t value)
{
    return AddObjectEvent(kStepUpdateFileSystem, context, value);
}

void ClearCopyEvents()
{
    CopyEvent *event = CopyEventLog.head;
    while (event) {
        // The link is read before free, since the event can't be touched afterwards.
        CopyEvent *next = event->next;
        std::free(event);
        event = next;
    }
    CopyEventLog.head = nullptr;
    CopyEventLog.tail = nullptr;
    CopyEventLog.lastShown = nullptr;
}

// Returns null when nothing is new. The event stays owned by the log, so the caller must not free
// it.
CopyEvent *TakeUnshownCopyEvent()
{
    CopyEvent *event = CopyEventLog.lastShown ? CopyEventLog.lastShown->next : CopyEventLog.head;
    // At the end of the list the marker stays on the last shown event, so one appended later is
    // found through its next link.
    if (event)
        CopyEventLog.lastShown = event;
    return event;
}

bool AllocReportPathBuffer()
{
    if (!reportPathBuffer)
        reportPathBuffer = static_cast<wchar_t *>(std::calloc(kReportPathUnits, sizeof(wchar_t)));
    return reportPathBuffer != nullptr;
}

wchar_t *ReportPathBuffer() { return reportPathBuffer; }

void FreeReportPathBuffer()
{
    std::free(reportPathBuffer);
    reportPathBuffer = nullptr;
}

bool CopyEventHasObjectText(const CopyEvent *event)
{
    if (!event || !event->object)
        return false;
    switch (event->step) {
    case kStepCreateFolders:
    case kStepSearchFiles:
    case kStepCreateFiles:
    case kStepCopyFiles:
    case kStepCheckFreeSpace:
    case kStepLoadFileSystem:
    case kStepUpdateFileSystem: return true;
    default: return false;
    }
}

// The node's path without the long-path prefix, terminated, in the report path buffer.
static const wchar_t *NodePathText(const FileNode *node, uint32_t *length)
{
    wchar_t *buffer = reportPathBuffer;
    if (!buffer || !node)
        return nullptr;
    uint32_t n = BuildNodePath(node, buffer, kReportPathCapacity);
    if (n == 0)
        return nullptr;
    // The terminator goes at index n, so the buffer needs room for one unit beyond the path.
    buffer[n] = 0;
    const wchar_t *text = buffer;
    // For \\?\C:\a, n is 8; skipping the prefix returns C:\a with length 4.
    if (n >= 4 && buffer[0] == L'\\' && buffer[1] == L'\\' && buffer[2] == L'?' && buffer[3] == L'\\') {
        text += 4;
        n -= 4;
    }
    *length = n;
    return text;
}

// The result points into the shared buffer: copy it before the next call overwrites it, and don't
// free it.
const wchar_t *CopyEventObjectPath(const CopyEvent *event, uint32_t *length)
{
    if (!CopyEventHasObjectText(event))
        return nullptr;
    uint32_t ignored = 0;
    if (!length)
        length = &ignored;
    switch (event->step) {
    case kStepCreateFolders:
    case kStepSearchFiles: return NodePathText(static_cast<const FileNode *>(event->object), length);
    case kStepCreateFiles:
    case kStepCopyFiles:
        return NodePathText(static_cast<const CopyPair *>(event->object)->targetNode, length);
    default: {
        wchar_t *buffer = reportPathBuffer;
        if (!buffer)
            return nullptr;
        buffer[0] = static_cast<const VolumeContext *>(event->object)->letter;
        buffer[1] = L':';
        buffer[2] = L'\\';
        buffer[3] = 0;
        *length = 3;
        return buffer;
    }
    }
}

std::string TimeText(double time, bool withMilliseconds)
{
    int h, m, s, ms;
    DecodeTimeOfDay(time, &h, &m, &s, &ms);
    char text[32];
    if (withMilliseconds)
        std::snprintf(text, sizeof text, "%02i:%02i:%02i.%i", h, m, s, ms);
    else
        std::snprintf(text, sizeof text, "%02i:%02i:%02i", h, m, s);
    return text;
}

std::string DateText(const SYSTEMTIME &time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%i-%02i-%02i", time.wYear, time.wMonth, time.wDay);
    return text;
}

std::wstring SystemErrorText(int32_t value)
{
    wchar_t *text = GetSystemMessageText(CurrentLanguageId(), static_cast<DWORD>(value), nullptr);
    if (!text)
        return std::wstring();
    std::wstring result(text);
    std::free(text);
    // Trailing line breaks are stripped so that the message fits on one line.
    while (!result.empty() && (result.back() == L'\r' || result.back() == L'\n'))
        result.pop_back();
    return result;
}

std::string EventTimeColumnText(const CopyEvent *event)
{
    return event ? TimeText(event->time, true) : std::string();
}

std::wstring EventColumnText(const CopyEvent *event)
{
    if (!event)
        return std::wstring();
    // An event with an object shows its path even if it failed; the error then appears only
    // through ReasonColumnText.
    if (event->object) {
        uint32_t length = 0;
        const wchar_t *path = CopyEventObjectPath(event, &length);
        return path ? std::wstring(path, length) : std::wstring();
    }
    return event->value != 0 ? StepFailedText(event->step) : StepText(event->step);
}

std::wstring ReasonColumnText(const CopyEvent *event)
{
    if (!event || event->value == 0)
        return std::wstring();
    return SystemErrorText(event->value);
}
