// The one seam between the program and the system's device, storage and volume services.
//
// Every call that opens or talks to a disk, a volume or the device tree goes through
// DeviceBinding and nowhere else. By default each entry is the imported function; a
// device platform installed at program start (InstallDevicePlatform) may replace them.
#pragma once
#include <windows.h>
#include <setupapi.h>
#include <dbt.h>

struct DeviceBindingTable {
    HANDLE(WINAPI *CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *CloseHandle)(HANDLE);
    BOOL(WINAPI *ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    DWORD(WINAPI *GetLogicalDrives)(void);
    UINT(WINAPI *GetDriveTypeA)(LPCSTR);
    // Free and total bytes of the volume whose root folder is named (E:\ for drive E).
    BOOL(WINAPI *GetDiskFreeSpaceExA)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    // Binds the configuration-manager entries (cfgmgr32 / setupapi).
    HMODULE(WINAPI *LoadLibraryA)(LPCSTR);
    FARPROC(WINAPI *GetProcAddress)(HMODULE, LPCSTR);
    HDEVINFO(WINAPI *SetupDiGetClassDevsA)(const GUID *, PCSTR, HWND, DWORD);
    BOOL(WINAPI *SetupDiEnumDeviceInfo)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
    BOOL(WINAPI *SetupDiEnumDeviceInterfaces)
    (HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD, PSP_DEVICE_INTERFACE_DATA);
    BOOL(WINAPI *SetupDiGetDeviceInterfaceDetailA)
    (HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
     PSP_DEVINFO_DATA);
    BOOL(WINAPI *SetupDiDestroyDeviceInfoList)(HDEVINFO);
    HDEVNOTIFY(WINAPI *RegisterDeviceNotificationA)(HANDLE, LPVOID, DWORD);
    BOOL(WINAPI *UnregisterDeviceNotification)(HDEVNOTIFY);
};

// The process's device entries; the imported functions until a platform replaces them.
extern DeviceBindingTable DeviceBinding;

// The table as the system provides it (what DeviceBinding holds at start).
const DeviceBindingTable &NativeDeviceBinding();

// Installs the device platform that this program was linked with: the native one does
// nothing; the simulated dock replaces the entries. Called first thing at program entry.
void InstallDevicePlatform();

// Makes library loading safe for an elevated program started from any folder: takes the
// current folder out of the search path and, where the system allows, limits it to the
// system folder. The very first call of every program's entry, before InstallDevicePlatform.
// Never fails (an entry the system lacks is skipped).
void HardenDllSearch();
