/*
 * GetTickCount64 for systems that lack it (Windows XP, Server 2003).
 *
 * The runtime of the posix thread model imports GetTickCount64. Defining the
 * import slot and the call thunk here, in an object linked ahead of the
 * import libraries, keeps kernel32's entry out of the import table; the slot
 * binds the real function on first use and falls back to GetTickCount.
 */
#include <windows.h>

typedef ULONGLONG(WINAPI *TickCount64Fn)(void);

static ULONGLONG WINAPI TickCount64Fallback(void) { return GetTickCount(); }

static ULONGLONG WINAPI TickCount64FirstCall(void);

/* The slot that `call [__imp__GetTickCount64@0]` in the runtime goes through. */
TickCount64Fn tick_count64_slot __asm__("__imp__GetTickCount64@0") = TickCount64FirstCall;

static ULONGLONG WINAPI TickCount64FirstCall(void)
{
    TickCount64Fn fn = NULL;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel)
        fn = (TickCount64Fn)(void *)GetProcAddress(kernel, "GetTickCount64");
    if (!fn)
        fn = TickCount64Fallback;
    InterlockedExchangePointer((PVOID volatile *)&tick_count64_slot, (PVOID)fn);
    return fn();
}

/* Direct callers (no dllimport) reach the same slot. */
ULONGLONG WINAPI GetTickCount64(void) __asm__("_GetTickCount64@0");
ULONGLONG WINAPI GetTickCount64(void) { return tick_count64_slot(); }
