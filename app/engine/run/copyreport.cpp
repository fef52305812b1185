/*
 * Turns the outcome in ReportRunResult and the linked events of CopyEventLog into a text file.
 * WriteCopyReport checks for the shared path buffer, opens the file, lets WriteReportParts put out
 * the parts in order and closes the file whether or not that worked. The wide and 8-bit writers
 * end in WriteReportBytes, so a failed or short write stops the report with false. ReportEventLine
 * builds its path in the one shared buffer and copies it at once, because the next path overwrites
 * it.
 */
#include "app/engine/run/copyreport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/engine/run/copyeventlog.h"
#include "app/engine/tree/filetree.h"
#include "foundation/bindings.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

// Until it is filled, a report reads as a completed run with no files, since a failedStep of 0
// means completed.
CopyReportResult ReportRunResult = {0, 0, 0, 0, 0};

namespace {

constexpr uint32_t kReportVersion = 10400;
constexpr int32_t kCompletedTextId = 20063;
constexpr int32_t kToCopyTextId = 20065;
constexpr int32_t kCopiedTextId = 20066;

void AppendAnsi(std::wstring &line, const char *text)
{
    // The cast through unsigned char prevents sign extension: byte 0xE9 becomes unit 0x00E9, not
    // 0xFFE9.
    for (; *text; ++text)
        line += static_cast<wchar_t>(static_cast<unsigned char>(*text));
}

// "%s Files (%s Bytes)" of the size texts of a count and a byte total.
std::string FilesAndBytesText(uint64_t count, uint64_t bytes)
{
    char countText[32], bytesText[32], text[96];
    FormatSizeA(countText, count);
    FormatSizeA(bytesText, bytes);
    std::snprintf(text, sizeof text, "%s Files (%s Bytes)", countText, bytesText);
    return text;
}

bool WriteLangText(ReportFile *file, int32_t id) { return WriteReportWide(file, LangText(id)); }

bool WriteReportParts(ReportFile *file)
{
    // The byte order mark must be the first thing in the file, so that readers take the rest as
    // little-endian UTF-16.
    static const unsigned char bom[2] = {0xFF, 0xFE};
    if (!WriteReportBytes(file, bom, sizeof bom))
        return false;
    if (!WriteReportAnsi(file, "Morvantis Copy Result", true))
        return false;

    char text[128];
    char version[32];
    FormatVersionA(version, kReportVersion);
    std::snprintf(text, sizeof text, "Ver %s", version);
    if (!WriteReportAnsi(file, text, true))
        return false;

    SYSTEMTIME now;
    // Date and time come from one reading, so a report made at midnight cannot pair the old date
    // with the new time.
    GetLocalTimeNow(&now);
    std::snprintf(text, sizeof text, "Report Time : %s %s", DateText(now).c_str(),
                  TimeText(TimeOfDayValue(now), false).c_str());
    if (!WriteReportAnsi(file, text, true) || !WriteReportAnsi(file, "", true))
        return false;

    const CopyReportResult &result = ReportRunResult;
    // Language texts carry no line end here; the empty 8-bit write that follows supplies CR LF.
    const wchar_t *outcome =
        result.failedStep ? StepFailedText(result.failedStep) : LangText(kCompletedTextId);
    if (!WriteReportWide(file, outcome) || !WriteReportAnsi(file, "", true))
        return false;
    if (!WriteLangText(file, kToCopyTextId) ||
        !WriteReportAnsi(file, FilesAndBytesText(result.pairCount, result.bytesToCopy).c_str(), true))
        return false;
    if (!WriteLangText(file, kCopiedTextId) ||
        !WriteReportAnsi(file, FilesAndBytesText(result.finishedPairs, result.finishedBytes).c_str(), true))
        return false;
    if (!WriteReportAnsi(file, "", true))
        return false;

    for (const CopyEvent *event = CopyEventLog.head; event; event = event->next) {
        std::wstring line = ReportEventLine(event);
        line += L"\r\n";
        // Passing the length avoids the line buffer, so a long path is not cut as an 8-bit text
        // would be.
        if (!WriteReportWide(file, line.c_str(), static_cast<uint32_t>(line.size())))
            return false;
    }
    return WriteReportAnsi(file, "", true);
}

}  // namespace

std::wstring ReportEventLine(const CopyEvent *event)
{
    std::wstring line;
    if (!event)
        return line;
    AppendAnsi(line, TimeText(event->time, true).c_str());
    AppendAnsi(line, " : ");
    if (!CopyEventHasObjectText(event)) {
        line += event->value != 0 ? StepFailedText(event->step) : StepText(event->step);
        return line;
    }
    uint32_t length = 0;
    // A path that cannot be built leaves a gap in the line, but the error is still added. A file
    // pair failing with 5 gives, in English, "10:05:07.42 : D:\a.txt -(5)Access is denied."
    const wchar_t *path = CopyEventObjectPath(event, &length);
    if (path)
        line.append(path, length);
    char text[64];
    if (event->value != 0) {
        std::snprintf(text, sizeof text, " -(%i)", static_cast<int>(event->value));
        AppendAnsi(line, text);
        line += SystemErrorText(event->value);
    }
    if (event->step == kStepSearchFiles) {
        const FileNode *node = static_cast<const FileNode *>(event->object);
        std::snprintf(text, sizeof text, node->isFolder ? " - FolderId=[0x%llX]" : " - FileId=[0x%llX]",
                      static_cast<unsigned long long>(node->fileRef));
        AppendAnsi(line, text);
    }
    return line;
}

bool OpenReportFile(ReportFile *file, const wchar_t *fileName)
{
    // Set before anything can fail, so CloseReportFile can be called after a false result.
    file->handle = INVALID_HANDLE_VALUE;
    file->line = nullptr;
    if (!fileName || !*fileName)
        return false;
    // The buffer comes first because CREATE_ALWAYS empties an existing report; running out of
    // memory then leaves the old file untouched.
    wchar_t *line = static_cast<wchar_t *>(std::malloc(kReportLineUnits * sizeof(wchar_t)));
    if (!line)
        return false;
    HANDLE handle =
        OsCreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::free(line);
        return false;
    }
    file->handle = handle;
    file->line = line;
    return true;
}

void CloseReportFile(ReportFile *file)
{
    if (file->handle != INVALID_HANDLE_VALUE && file->handle != nullptr)
        CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
    std::free(file->line);
    file->line = nullptr;
}

bool WriteReportBytes(ReportFile *file, const void *data, uint32_t bytes)
{
    if (bytes == 0)
        return true;
    DWORD written = 0;
    if (!WriteFile(file->handle, data, bytes, &written, nullptr))
        return false;
    return written == bytes;
}

bool WriteReportWide(ReportFile *file, const wchar_t *text, uint32_t units)
{
    if (!text || units == 0)
        return true;
    // Keeps the byte count within 32 bits: at most 0x3FFFFFFF units pass.
    if (units > 0x7FFFFFFFu / sizeof(wchar_t))
        return false;
    return WriteReportBytes(file, text, units * static_cast<uint32_t>(sizeof(wchar_t)));
}

bool WriteReportWide(ReportFile *file, const wchar_t *text)
{
    return WriteReportWide(file, text, text ? static_cast<uint32_t>(WStrLen(text)) : 0);
}

bool WriteReportAnsi(ReportFile *file, const char *text, bool lineEnd)
{
    if (!file->line)
        return false;
    uint32_t n = 0;
    // Stopping at 1022 characters leaves room for CR LF in the 1024 units.
    for (; text && text[n] && n < kReportLineUnits - 2; ++n)
        file->line[n] = static_cast<wchar_t>(static_cast<unsigned char>(text[n]));
    if (lineEnd) {
        file->line[n++] = L'\r';
        file->line[n++] = L'\n';
    }
    return WriteReportWide(file, file->line, n);
}

bool WriteCopyReport(const wchar_t *fileName)
{
    // Tested before the file is opened, so that a refusal neither creates nor empties one.
    if (!ReportPathBuffer())
        return false;
    ReportFile file;
    if (!OpenReportFile(&file, fileName))
        return false;
    bool ok = WriteReportParts(&file);
    CloseReportFile(&file);
    return ok;
}

std::string DefaultReportName()
{
    SYSTEMTIME now;
    GetLocalTimeNow(&now);
    char text[64];
    // The year is cut to two digits, so 2007 gives 07. No extension is added.
    std::snprintf(text, sizeof text, "%s %02i%02i%02i-%02i%02i%02i", "Morvantis Result", now.wYear % 100,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

std::string DesktopFolderText()
{
    const char *path = GetDesktopPathA();
    // A std::string must not be built from a null pointer.
    return path ? std::string(path) : std::string();
}
