/*
 * Lists the program's other main windows, asks each which dock it serves and records whether its
 * process is older. CollectInstances fills a heap table that the Find functions search and
 * FreeInstanceTable releases. An array already in the table is not freed by collecting again.
 */
#include "app/ui/instances.h"
#include <cstdlib>
#include "app/ui/devicewatch.h"
#include "classlib/classlib.h"

namespace {

// Zero means unknown. The two halves of the FILETIME are joined into one number so that times
// compare directly.
uint64_t CreationTime(DWORD pid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!h)
        return 0;
    FILETIME created, exited, kernel, user;
    uint64_t t = 0;
    if (GetProcessTimes(h, &created, &exited, &kernel, &user))
        t = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(h);
    return t;
}

}  // namespace

bool IsWindowOfOlderProcess(HWND window)
{
    DWORD other = 0;
    GetWindowThreadProcessId(window, &other);
    DWORD self = GetCurrentProcessId();
    if (!other || other == self)
        return false;
    uint64_t a = CreationTime(other), b = CreationTime(self);
    // Equal or unreadable times fall back to the process id, so two copies still agree on one
    // order: 400 counts as older than 900.
    if (a && b && a != b)
        return a < b;
    return other < self;
}

// Blocks until the other window's thread has handled the message.
LRESULT SendDockQuery(HWND window) { return SendMessageW(window, kDockQueryMessage, kDockQueryTag, 0); }

bool CollectInstances(InstanceTable *table, uint32_t capacity)
{
    table->count = 0;
    table->entries = nullptr;
    if (capacity == 0)
        return true;
    table->entries = static_cast<InstanceEntry *>(calloc(capacity, sizeof(InstanceEntry)));
    if (!table->entries)
        return false;
    HWND own = Application && Application->MainForm() ? Application->MainForm()->Handle() : nullptr;
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "TFormMorvantis", "Zelk Morvantis")) != nullptr) {
        if (window == own)
            continue;
        // An overflow is found only when one more window turns up: capacity 2 accepts two and
        // fails on the third.
        if (table->count == capacity) {
            FreeInstanceTable(table);
            return false;
        }
        InstanceEntry &e = table->entries[table->count++];
        e.window = window;
        e.answer = static_cast<int32_t>(SendDockQuery(window));
        e.older = IsWindowOfOlderProcess(window);
    }
    return true;
}

int FindInstance(const InstanceTable *table, int32_t answer)
{
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->entries[i].answer == answer)
            return static_cast<int>(i);
    return -1;
}

int FindOlderChoosingInstance(const InstanceTable *table)
{
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->entries[i].answer == -1 && table->entries[i].older)
            return static_cast<int>(i);
    return -1;
}

void ActivateInstance(const InstanceTable *table, int index)
{
    // Accepts the -1 of an unsuccessful Find call and does nothing.
    if (index < 0 || static_cast<uint32_t>(index) >= table->count)
        return;
    HWND w = table->entries[index].window;
    if (IsIconic(w))
        ShowWindow(w, SW_RESTORE);
    SetForegroundWindow(w);
}

void FreeInstanceTable(InstanceTable *table)
{
    free(table->entries);
    table->entries = nullptr;
    table->count = 0;
}
