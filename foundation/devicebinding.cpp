/*
 * Collects the imported system functions in one constant table and starts DeviceBinding as a copy
 * of it, so replacing entries there leaves the native table intact; the initialisers are
 * positional and must follow the field order of DeviceBindingTable.
 */
#include "foundation/devicebinding.h"

const DeviceBindingTable &NativeDeviceBinding()
{
    static const DeviceBindingTable table = {
        ::CreateFileA,
        ::CloseHandle,
        ::ReadFile,
        ::WriteFile,
        ::DeviceIoControl,
        ::GetLogicalDrives,
        ::GetDriveTypeA,
        ::GetDiskFreeSpaceExA,
        ::LoadLibraryA,
        ::GetProcAddress,
        ::SetupDiGetClassDevsA,
        ::SetupDiEnumDeviceInfo,
        ::SetupDiEnumDeviceInterfaces,
        ::SetupDiGetDeviceInterfaceDetailA,
        ::SetupDiDestroyDeviceInfoList,
        ::RegisterDeviceNotificationA,
        ::UnregisterDeviceNotification,
    };
    return table;
}

DeviceBindingTable DeviceBinding = NativeDeviceBinding();
