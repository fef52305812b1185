// The other running main windows of the program and the docks they serve.
#pragma once
#include <windows.h>
#include <cstdint>

struct InstanceEntry {
    int32_t answer;  // DockQuery answer: disk number of the window's first bay, -1 none yet
    HWND window;
    bool older;  // the window's process started before this one
};

struct InstanceTable {
    uint32_t count = 0;
    InstanceEntry *entries = nullptr;  // heap array
};

// Asks every other top-level window of class "TFormMorvantis" and caption "Zelk Morvantis"
// which dock it serves. False when the table cannot be allocated or more windows answer
// than capacity (the table is then freed); capacity 0 gives an empty table and true.
bool CollectInstances(InstanceTable *table, uint32_t capacity);
// The window's answer to the dock query (waits for it).
LRESULT SendDockQuery(HWND window);
// Index of the first entry with that answer, or -1.
int FindInstance(const InstanceTable *table, int32_t answer);
// Index of the first entry that answered -1 and whose process is older than this one, or
// -1. Of two copies that start together and both still choose, only the younger gives way.
int FindOlderChoosingInstance(const InstanceTable *table);
// Restores the entry's window when minimised and brings it to the front; an index not
// below the count does nothing.
void ActivateInstance(const InstanceTable *table, int index);
void FreeInstanceTable(InstanceTable *table);
// Whether the process of the window started before this process (creation time, then
// process id); false when it cannot be told.
bool IsWindowOfOlderProcess(HWND window);
