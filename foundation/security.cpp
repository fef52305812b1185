/*
 * Enables privileges on the process token and adds allow entries to the access lists of files and
 * folders. A grant opens the object without following links, reads its descriptor, builds a new
 * DACL in a second descriptor and writes that back through the same handle. The old descriptor
 * must outlive the building step, and the new DACL must outlive the write, because the new
 * descriptor merely points to it. Errors travel as Windows error numbers, with a fallback where a
 * failed call left none, since 0 means success.
 */
#include "foundation/security.h"

#include <cstdlib>
#include <cstring>

#include "foundation/bindings.h"
#include "foundation/osversion.h"

SecurityObjectCalls NativeSecurityObjectCalls()
{
    return {::GetKernelObjectSecurity, ::SetKernelObjectSecurity, ::GetFileInformationByHandle};
}

// GrantOnHandle and ReadHandleSecurity call through this table, so replacing an entry changes what
// they do; the path-based readers further down do not use it.
SecurityObjectCalls SecurityCalls = NativeSecurityObjectCalls();

namespace {

const DWORD kPrivilegeEnabled = SE_PRIVILEGE_ENABLED;

const char *const kPrivileges[] = {
    "SeShutdownPrivilege",
    "SeBackupPrivilege",
    "SeRestorePrivilege",
    "SeSystemtimePrivilege",
    "SeAssignPrimaryTokenPrivilege",
    "SeAuditPrivilege",
    "SeChangeNotifyPrivilege",
    "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege",
    "SeCreateTokenPrivilege",
    "SeDebugPrivilege",
    "SeEnableDelegationPrivilege",
    "SeImpersonatePrivilege",
    "SeIncreaseBasePriorityPrivilege",
    "SeIncreaseQuotaPrivilege",
    "SeLoadDriverPrivilege",
    "SeLockMemoryPrivilege",
    "SeMachineAccountPrivilege",
    "SeManageVolumePrivilege",
    "SeProfileSingleProcessPrivilege",
    "SeRemoteShutdownPrivilege",
    "SeSecurityPrivilege",
    "SeSyncAgentPrivilege",
    "SeSystemEnvironmentPrivilege",
    "SeSystemProfilePrivilege",
    "SeTakeOwnershipPrivilege",
    "SeTcbPrivilege",
    "SeUndockPrivilege",
    "SeUnsolicitedInputPrivilege",
};

const SECURITY_DESCRIPTOR_CONTROL kAutoInherited = 0x0400;   // SE_DACL_AUTO_INHERITED
const SECURITY_DESCRIPTOR_CONTROL kAutoInheritReq = 0x0100;  // SE_DACL_AUTO_INHERIT_REQ
const SECURITY_DESCRIPTOR_CONTROL kProtected = 0x1000;       // SE_DACL_PROTECTED
const BYTE kInheritedAce = 0x10;                             // INHERITED_ACE
// A 4-byte ACE_HEADER and a 4-byte access mask; in entry types 0 to 3 the SID starts right after
// them.
const DWORD kAceHeaderAndMask = 8;

// The thread's last error, or fallback when a failed call left none.
DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = ::GetLastError();
    return error ? error : fallback;
}

// True for an allow, deny, audit or alarm entry (types 0 to 3) that holds exactly sid.
bool AceNamesSid(const ACE_HEADER *ace, PSID sid, DWORD sidLength)
{
    // The size test comes first so that the comparison stays inside the entry. A SID with two
    // sub-authorities, such as S-1-5-32-545, takes 16 bytes, so the entry needs at least 24.
    // Object entries have higher type numbers and may hold further fields before the SID, so
    // offset 8 would be wrong for them.
    if (ace->AceType > 3 || ace->AceSize < kAceHeaderAndMask + sidLength)
        return false;
    // The first bytes of a SID hold its revision and sub-authority count, so equal bytes
    // over sid's length mean the same SID.
    return memcmp(reinterpret_cast<const BYTE *>(ace) + kAceHeaderAndMask, sid, sidLength) == 0;
}

// Two-phase read of an open object's security descriptor (free with free()).
PSECURITY_DESCRIPTOR ReadHandleSecurity(HANDLE object, SECURITY_INFORMATION information, DWORD *error)
{
    DWORD needed = 0;
    // Asks for the size with no buffer, so the expected outcome is a failure with
    // ERROR_INSUFFICIENT_BUFFER and the size in needed.
    if (SecurityCalls.GetKernelObjectSecurity(object, information, nullptr, 0, &needed)) {
        *error = 1;  // a descriptor never has zero length
        return nullptr;
    }
    const DWORD first = ::GetLastError();
    if (first != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        *error = first ? first : 1;
        return nullptr;
    }
    auto *descriptor = static_cast<PSECURITY_DESCRIPTOR>(malloc(needed));
    if (!descriptor) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return nullptr;
    }
    DWORD again = 0;
    // If the descriptor has grown since the size query, this fails and the error goes to the
    // caller; there is no second attempt.
    if (!SecurityCalls.GetKernelObjectSecurity(object, information, descriptor, needed, &again)) {
        *error = LastErrorOr(1);
        free(descriptor);
        return nullptr;
    }
    *error = 0;
    return descriptor;
}

// The grant on an opened object: refuses reparse points, then reads, rebuilds and writes
// the DACL through the handle.
DWORD GrantOnHandle(HANDLE object, PSID sid, DWORD mask)
{
    BY_HANDLE_FILE_INFORMATION info;
    // The attributes come from the open handle, not from the path, so the object tested here is
    // the same one that is changed below, even if the path is renamed or replaced meanwhile.
    if (!SecurityCalls.GetFileInformationByHandle(object, &info))
        return LastErrorOr(1);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return 1;
    DWORD error = 0;
    PSECURITY_DESCRIPTOR old = ReadHandleSecurity(object, DACL_SECURITY_INFORMATION, &error);
    if (!old)
        return error;
    SECURITY_DESCRIPTOR granted;
    error = BuildGrantedDescriptor(&granted, old, sid, mask);
    // On failure BuildGrantedDescriptor has already released its DACL, so just the old descriptor
    // is left to free.
    if (error) {
        free(old);
        return error;
    }
    if (!SecurityCalls.SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, &granted))
        error = LastErrorOr(1);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // The DACL is a separate heap block that the descriptor on the stack only points to. It is
    // fetched back and freed after the write, whether or not the write succeeded.
    if (::GetSecurityDescriptorDacl(&granted, &present, &dacl, &defaulted))
        free(dacl);
    free(old);
    return error;
}

// Reading the DACL needs READ_CONTROL and writing it needs WRITE_DAC; no access to the file's
// contents is requested.
const DWORD kGrantAccess = READ_CONTROL | WRITE_DAC;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The first flag opens a link itself instead of its target, which lets GrantOnHandle see the
// reparse attribute. The second is required to get a handle to a folder.
const DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

}  // namespace

bool EnablePrivilege(HANDLE token, const char *name, DWORD attributes)
{
    TOKEN_PRIVILEGES privileges = {};
    // Privileges are identified by a LUID that can differ between systems and boots, so the name
    // is looked up on each call.
    if (!name || !::LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = attributes;
    // Windows also reports success here when the account does not hold the privilege, so true does
    // not prove that it is now enabled.
    return ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != 0;
}

bool EnablePrivilegeList(HANDLE token, DWORD attributes)
{
    // Single results are ignored so that one unknown or refused name does not stop the rest.
    for (const char *name : kPrivileges)
        EnablePrivilege(token, name, attributes);
    return true;
}

bool EnablePrivileges()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    EnablePrivilegeList(token, kPrivilegeEnabled);
    ::CloseHandle(token);
    return true;
}

PSID UsersGroupSid(DWORD *error)
{
    PSID sid = nullptr;
    if (!OsConvertStringSidToSidA("S-1-5-32-545", &sid) || !sid) {
        if (error)
            *error = LastErrorOr(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (error)
        *error = 0;
    return sid;
}

DWORD GrantUsersAccess(const char *path)
{
    DWORD error = 0;
    PSID sid = UsersGroupSid(&error);
    if (!sid)
        return error;
    // The SID must stay allocated until the grant returns, because GrantAccessA works with the
    // pointer. The new entry holds its own copy of the SID, so it can be released afterwards.
    error = GrantAccessA(path, sid, GENERIC_ALL);
    ::LocalFree(sid);
    return error;
}

DWORD GrantUsersAccessW(const wchar_t *path)
{
    DWORD error = 0;
    PSID sid = UsersGroupSid(&error);
    if (!sid)
        return error;
    error = GrantAccessW(path, sid, GENERIC_ALL);
    ::LocalFree(sid);
    return error;
}

DWORD GrantAccessA(const char *path, PSID sid, DWORD mask)
{
    // Tested before the parameters, so off the NT family even a null path or SID gives 0.
    if (!IsNt())
        return 0;
    if (!path || !sid)
        return ERROR_INVALID_PARAMETER;
    HANDLE object = OsCreateFileA(path, kGrantAccess, kShareAll, nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    // The result is kept in a local because it must outlast closing the handle, which may change
    // the thread's last error.
    const DWORD error = GrantOnHandle(object, sid, mask);
    ::CloseHandle(object);
    return error;
}

// Same steps as GrantAccessA; just the opening call differs, and both hand the handle to
// GrantOnHandle.
DWORD GrantAccessW(const wchar_t *path, PSID sid, DWORD mask)
{
    if (!IsNt())
        return 0;
    if (!path || !sid)
        return ERROR_INVALID_PARAMETER;
    HANDLE object = OsCreateFileW(path, kGrantAccess, kShareAll, nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return LastErrorOr(1);
    const DWORD error = GrantOnHandle(object, sid, mask);
    ::CloseHandle(object);
    return error;
}

namespace {

// Shared body of the 8-bit and UTF-16 readers: the character type and the system function are
// deduced from the arguments. It reads by path, in the same two phases as ReadHandleSecurity.
template <typename Char, typename Get>
PSECURITY_DESCRIPTOR ReadPathSecurity(const Char *path, SECURITY_INFORMATION information, DWORD *error,
                                      Get get)
{
    DWORD ignored;
    DWORD &result = error ? *error : ignored;
    // Preset so that a null path, which returns before any system call, is told apart from Windows
    // errors.
    result = static_cast<DWORD>(-1);
    if (!path)
        return nullptr;
    DWORD needed = 0;
    // Only a failure for lack of buffer space leads on to the real read; success without a buffer
    // counts as an error too.
    if (get(path, information, nullptr, 0, &needed) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        result = LastErrorOr(1);
        return nullptr;
    }
    auto *descriptor = static_cast<PSECURITY_DESCRIPTOR>(malloc(needed ? needed : 1));
    if (!descriptor) {
        result = ERROR_INSUFFICIENT_BUFFER;
        return nullptr;
    }
    if (!get(path, information, descriptor, needed, &needed)) {
        result = LastErrorOr(1);
        free(descriptor);
        return nullptr;
    }
    result = 0;
    return descriptor;
}

}  // namespace

PSECURITY_DESCRIPTOR ReadFileSecurityA(const char *path, SECURITY_INFORMATION information, DWORD *error)
{
    return ReadPathSecurity(path, information, error, ::GetFileSecurityA);
}

PSECURITY_DESCRIPTOR ReadFileSecurityW(const wchar_t *path, SECURITY_INFORMATION information, DWORD *error)
{
    return ReadPathSecurity(path, information, error, ::GetFileSecurityW);
}

// Builds in the order initialise, DACL, control bits. The result is in absolute form and refers to
// the DACL block instead of containing it, so the caller must keep that block until the descriptor
// has been used.
DWORD BuildGrantedDescriptor(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor, PSID sid,
                             DWORD mask)
{
    if (!::InitializeSecurityDescriptor(newDescriptor, SECURITY_DESCRIPTOR_REVISION))
        return LastErrorOr(1);
    BOOL present = FALSE, defaulted = FALSE;
    PACL oldDacl = nullptr;
    if (!::GetSecurityDescriptorDacl(oldDescriptor, &present, &oldDacl, &defaulted))
        return LastErrorOr(1);
    const bool hasDacl = present && oldDacl;  // a null DACL counts as none
    DWORD error = 0;
    PACL dacl = BuildGrantedDacl(hasDacl, oldDacl, sid, mask, &error);
    if (!dacl)
        return error;
    if (!::SetSecurityDescriptorDacl(newDescriptor, TRUE, dacl, FALSE)) {
        error = LastErrorOr(1);
        free(dacl);
        return error;
    }
    error = CarryDaclControl(oldDescriptor, newDescriptor);
    if (error) {
        ::SetSecurityDescriptorDacl(newDescriptor, FALSE, nullptr, FALSE);
        // The line above detaches the DACL first, so the caller's descriptor is not left pointing
        // to freed memory.
        free(dacl);
    }
    return error;
}

// Copies the old list in two runs and puts the new entry between them, which keeps explicit
// entries ahead of inherited ones. Windows checks entries in order, so a remaining explicit deny
// for another SID still comes before the new allow. For example, deny X, allow S, inherited allow
// S becomes deny X, allow S with mask, inherited allow S.
PACL BuildGrantedDacl(bool hasDacl, PACL oldDacl, PSID sid, DWORD mask, DWORD *error)
{
    DWORD ignored;
    DWORD &result = error ? *error : ignored;
    if (!sid || !::IsValidSid(sid)) {
        result = ERROR_INVALID_SID;
        return nullptr;
    }
    hasDacl = hasDacl && oldDacl;
    DWORD inUse = sizeof(ACL);
    DWORD count = 0;
    BYTE revision = ACL_REVISION;
    if (hasDacl) {
        ACL_SIZE_INFORMATION size;
        if (!::GetAclInformation(oldDacl, &size, sizeof size, AclSizeInformation)) {
            result = LastErrorOr(1);
            return nullptr;
        }
        inUse = size.AclBytesInUse;
        count = size.AceCount;
        // A list with object entries has a higher revision, and adding such entries to a list of a
        // lower revision would fail.
        if (oldDacl->AclRevision > revision)
            revision = oldDacl->AclRevision;
    }
    const DWORD sidLength = ::GetLengthSid(sid);
    // Counts all old entries, including those dropped later, so it is an upper bound; leftover
    // space stays unused at the end. Without an old DACL and with a 16-byte SID it is 8 + 8 + 16 =
    // 32 bytes.
    const DWORD newSize = inUse + kAceHeaderAndMask + sidLength;
    if (newSize > 0xFFFC) {  // an ACL's size is a 16-bit, DWORD-aligned count
        result = ERROR_INSUFFICIENT_BUFFER;
        return nullptr;
    }
    auto *dacl = static_cast<PACL>(malloc(newSize));
    if (!dacl) {
        result = ERROR_INSUFFICIENT_BUFFER;
        return nullptr;
    }
    // Must be called directly after the failing call, since it takes the last error, and does so
    // before free.
    auto fail = [&]() -> PACL {
        result = LastErrorOr(1);
        free(dacl);
        return nullptr;
    };
    if (!::InitializeAcl(dacl, newSize, revision))
        return fail();
    // Shared by both loops: the second resumes at the inherited entry where the first stopped, so
    // no entry is lost or copied twice.
    DWORD index = 0;
    // Explicit entries, without those that name sid.
    for (; index < count; ++index) {
        void *ace = nullptr;
        if (!::GetAce(oldDacl, index, &ace))
            return fail();
        auto *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceFlags & kInheritedAce)
            break;
        if (AceNamesSid(header, sid, sidLength))
            continue;
        // MAXDWORD appends at the end of the list, which preserves the old order.
        if (!::AddAce(dacl, revision, MAXDWORD, ace, header->AceSize))
            return fail();
    }
    if (!::AddAccessAllowedAce(dacl, revision, mask, sid))
        return fail();
    // Inherited entries (and everything after the first of them), unchanged.
    for (; index < count; ++index) {
        void *ace = nullptr;
        if (!::GetAce(oldDacl, index, &ace))
            return fail();
        if (!::AddAce(dacl, revision, MAXDWORD, ace, static_cast<ACE_HEADER *>(ace)->AceSize))
            return fail();
    }
    result = 0;
    return dacl;
}

// Collects the bits to carry over and sets them in one call. A control value of 0x9404 has the
// auto-inherited and protected bits, giving 0x0400 + 0x0100 + 0x1000 = 0x1500; its other bits are
// not carried.
DWORD CarryDaclControl(PSECURITY_DESCRIPTOR oldDescriptor, PSECURITY_DESCRIPTOR newDescriptor)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorControl(oldDescriptor, &control, &revision))
        return LastErrorOr(1);
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    if (control & kAutoInherited)
        bits |= kAutoInheritReq | kAutoInherited;
    // Carried on its own too: a protected DACL is often also marked auto-inherited.
    if (control & kProtected)
        bits |= kProtected;
    if (bits == 0)
        return 0;
    ::SetLastError(0);
    // The same value serves as mask and as setting, so bits are switched on and none is cleared.
    // The last error was reset just before, so a stale one cannot be mistaken for this call's.
    if (!OsSetSecurityDescriptorControl(newDescriptor, bits, bits))
        return LastErrorOr(ERROR_PROC_NOT_FOUND);
    return 0;
}
