// Token privileges and the access-list entry that gives the local Users group full access
// to a file or folder that other users must be able to change later.
#pragma once
#include <windows.h>

// Enables the program's fixed list of privileges on its own process token. False only when
// the token cannot be opened; privileges the account lacks are silently left out.
bool EnablePrivileges();
// EnablePrivilege of each listed name in order, with the given attribute; always true.
bool EnablePrivilegeList(HANDLE token, DWORD attributes);
// Sets one privilege (looked up by name on the local system) to the attribute. True when the
// adjustment call succeeded; false for an unknown name or a failed adjustment.
bool EnablePrivilege(HANDLE token, const char *name, DWORD attributes);

// The binary SID of BUILTIN Users (S-1-5-32-545), released by the caller with LocalFree;
// null with the conversion's error in *error (error may be null).
PSID UsersGroupSid(DWORD *error);

// Gives BUILTIN Users full access to the object itself (no inheritance). Windows error, 0 on
// success; 1 when the path names a reparse point (junction or link), which is never followed.
DWORD GrantUsersAccess(const char *path);
DWORD GrantUsersAccessW(const wchar_t *path);
// Adds an allow entry for sid with mask to the object's DACL (replacing the explicit entries
// for that SID), through a handle that does not follow reparse points. Windows error;
// 1 for a reparse point; 0 and nothing done off the NT family.
DWORD GrantAccessA(const char *path, PSID sid, DWORD mask);
DWORD GrantAccessW(const wchar_t *path, PSID sid, DWORD mask);

// The object's security descriptor for the requested information in a new heap block (free
// with free()); null with the error (-1 for a null path, 122 when out of memory).
PSECURITY_DESCRIPTOR ReadFileSecurityA(const char *path, SECURITY_INFORMATION information, DWORD *error);
PSECURITY_DESCRIPTOR ReadFileSecurityW(const wchar_t *path, SECURITY_INFORMATION information, DWORD *error);

// Initialises the absolute descriptor newDescriptor with the DACL of oldDescriptor plus the
// allow entry (see BuildGrantedDacl) and the carried DACL control bits. The new DACL is a heap
// block (free with free()) reachable through GetSecurityDescriptorDacl of newDescriptor; it
// is released on failure. Windows error, 0 on success.
DWORD BuildGrantedDescriptor(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor, PSID sid,
                             DWORD mask);
// A new DACL (heap block, free with free()): the old explicit entries except the allow/deny
// entries for sid, then the allow entry for sid with mask, then the old inherited entries.
// Without an old DACL only the new entry. Null with the error in *error.
PACL BuildGrantedDacl(bool hasDacl, PACL oldDacl, PSID sid, DWORD mask, DWORD *error);
// Carries the auto-inherited (with its request bit) or else the protected state of the old
// descriptor's DACL to the new descriptor. Windows error, 0 on success.
DWORD CarryDaclControl(PSECURITY_DESCRIPTOR oldDescriptor, PSECURITY_DESCRIPTOR newDescriptor);

// The object-security calls that GrantAccessA/W make on the opened handle; tests may replace
// them (the system's own are restored by assigning NativeSecurityObjectCalls()).
struct SecurityObjectCalls {
    BOOL(WINAPI *GetKernelObjectSecurity)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
    BOOL(WINAPI *SetKernelObjectSecurity)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    // Gives the attributes that tell a reparse point.
    BOOL(WINAPI *GetFileInformationByHandle)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
};
extern SecurityObjectCalls SecurityCalls;
SecurityObjectCalls NativeSecurityObjectCalls();
