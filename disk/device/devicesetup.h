// The configuration-manager and setup-interface calls below the device layer: devnode
// status, parent and registry properties, and the device and interface records of a
// device-information set. Every call goes through DeviceBinding.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <cstdint>

constexpr ULONG kCmDrpDeviceDesc = 0x01;
constexpr ULONG kCmDrpFriendlyName = 0x0D;
constexpr ULONG kDnStarted = 0x8;
// Offset of the path in an interface detail record.
constexpr size_t kDetailPathOffset = 4;

// Binds the configuration-manager entries once per process; false when that cannot be done.
bool LoadCmBinding();
// Status flags of a devnode; 0 on failure.
ULONG GetDevnodeStatus(uint32_t devnode);
bool IsDevnodeStarted(uint32_t devnode);
// Parent devnode; 0 on failure.
uint32_t GetParentDevnode(uint32_t devnode);
// A registry property of a devnode of the expected type (caller frees; one zero byte past the
// reported size), and its size (optional); null for devnode 0 or on failure.
void *GetDevnodePropertyA(uint32_t devnode, ULONG property, ULONG expectedType, ULONG *size);

// SetupDiEnumDeviceInfo into a zeroed record; 0 or the last error.
DWORD EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA *record);
// SetupDiEnumDeviceInterfaces (no device filter); 0 or the last error.
DWORD EnumDeviceInterface(HDEVINFO set, const GUID *classGuid, DWORD index, SP_DEVICE_INTERFACE_DATA *record);
// The interface detail (size query, then the filled buffer; caller frees; path from byte 4,
// always terminated) or null.
void *GetInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface);
