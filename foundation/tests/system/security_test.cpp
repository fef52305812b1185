/*
 * Checks how Users access is merged into an existing DACL, and how the code behaves when a system
 * entry is absent. Grant cases go in and come out as SDDL text, while entries of unusual type or
 * length are built by hand as raw bytes. Two tests set a pointer in the shared Advapi32Binding
 * table to null to force a failure, then restore it for the tests after them. Memory has two
 * owners: what the Windows conversion calls and UsersGroupSid return goes to LocalFree, a built
 * DACL goes to free.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/bindings.h"
#include "foundation/security.h"

namespace {

// Owns the SID for the length of a scope. sid stays null when the lookup fails, and an instance
// must not be copied, since both copies would free the same SID.
struct LocalSid {
    PSID sid = nullptr;
    LocalSid() { sid = UsersGroupSid(nullptr); }
    ~LocalSid()
    {
        if (sid)
            ::LocalFree(sid);
    }
};

// The caller frees the result with LocalFree; null means the text did not parse.
PSECURITY_DESCRIPTOR FromSddl(const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return sd;
}

std::wstring ToSddl(PSECURITY_DESCRIPTOR sd)
{
    wchar_t *text = nullptr;
    // Only the DACL is asked for, so an owner such as the O:SY of the "no DACL" case cannot show
    // up in the text.
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"<unconvertible>";
    std::wstring result = text;
    ::LocalFree(text);
    return result;
}

// A descriptor filled in on the stack only points at its DACL, so the list has to be fetched and
// freed on its own.
void FreeGrantedDacl(PSECURITY_DESCRIPTOR sd)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        free(dacl);
}

// The DACL text after granting Users full access to an object with the given descriptor.
std::wstring Granted(const wchar_t *before, DWORD *error = nullptr)
{
    LocalSid users;
    PSECURITY_DESCRIPTOR old = FromSddl(before);
    // A fixture that does not parse leaves *error untouched, so the caller's preset of 99 fails
    // the check as well.
    if (!old)
        return L"<bad fixture>";
    SECURITY_DESCRIPTOR fresh;
    const DWORD e = BuildGrantedDescriptor(&fresh, old, users.sid, GENERIC_ALL);
    if (error)
        *error = e;
    // The text must be made before the DACL is freed, because the conversion reads through the
    // pointer in fresh. After an error fresh is neither read nor freed.
    std::wstring result = e ? L"<error>" : ToSddl(&fresh);
    if (!e)
        FreeGrantedDacl(&fresh);
    ::LocalFree(old);
    return result;
}

// One row of the grant table; what also becomes the test name, so it must stay unique once its
// punctuation is replaced.
struct GrantCase {
    const char *what;
    const wchar_t *before;
    const wchar_t *after;
};

class GrantDescriptor : public ::testing::TestWithParam<GrantCase> {};

TEST_P(GrantDescriptor, GivesOneFullAccessEntryInCanonicalPlace)
{
    const GrantCase &c = GetParam();
    // Preset to a value that is not success, so the check for 0 proves that the call wrote it.
    DWORD error = 99;
    const std::wstring after = Granted(c.before, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(after, c.after);
    // Granting again changes nothing.
    EXPECT_EQ(Granted(after.c_str()), after);
}

// Explicit entries for BU are dropped and one GA entry is placed after the remaining explicit
// entries but before the first inherited (ID) one. In the third row the new entry therefore lands
// between SY and the inherited FR entry, which stays although it names BU. Entries of other groups
// keep their order, even a deny that follows an allow.
const GrantCase kGrantCases[] = {
    {"explicit allow replaced", L"D:(A;;FA;;;BU)(A;;FA;;;SY)", L"D:(A;;FA;;;SY)(A;;GA;;;BU)"},
    {"explicit deny replaced", L"D:(D;;FA;;;BU)(A;;FA;;;SY)", L"D:(A;;FA;;;SY)(A;;GA;;;BU)"},
    {"inherited entries kept after the new one", L"D:(A;;FA;;;SY)(A;ID;FR;;;BU)(A;ID;FA;;;BA)",
     L"D:(A;;FA;;;SY)(A;;GA;;;BU)(A;ID;FR;;;BU)(A;ID;FA;;;BA)"},
    {"no DACL", L"O:SY", L"D:(A;;GA;;;BU)"},
    {"null DACL", L"D:NO_ACCESS_CONTROL", L"D:(A;;GA;;;BU)"},
    {"empty DACL", L"D:", L"D:(A;;GA;;;BU)"},
    {"protected carried", L"D:P(A;;FA;;;SY)", L"D:P(A;;FA;;;SY)(A;;GA;;;BU)"},
    {"auto-inherited carried with its request", L"D:AI(A;;FA;;;SY)(A;ID;FA;;;BA)",
     L"D:ARAI(A;;FA;;;SY)(A;;GA;;;BU)(A;ID;FA;;;BA)"},
    {"protected and auto-inherited both carried", L"D:PAI(A;;FA;;;SY)", L"D:PARAI(A;;FA;;;SY)(A;;GA;;;BU)"},
    {"other groups untouched", L"D:(A;;FR;;;WD)(D;;FW;;;AU)", L"D:(A;;FR;;;WD)(D;;FW;;;AU)(A;;GA;;;BU)"},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "null DACL" becomes
// null_DACL.
INSTANTIATE_TEST_SUITE_P(Cases, GrantDescriptor, ::testing::ValuesIn(kGrantCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.what; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A hand-built DACL: entries of other types than 0..3, and an allow entry too short to hold
// the SID, are copied unchanged; the new ACL keeps the old revision.
TEST(GrantDacl, CopiesUnknownAndShortEntriesAndKeepsRevision)
{
    LocalSid users;
    ASSERT_NE(users.sid, nullptr);
    const DWORD sidLength = ::GetLengthSid(users.sid);
    alignas(4) BYTE buffer[256] = {};
    auto *acl = reinterpret_cast<PACL>(buffer);
    // The DS revision differs from the usual ACL_REVISION, so a rebuilt list that fell back to the
    // default would be noticed.
    ASSERT_TRUE(::InitializeAcl(acl, sizeof buffer, ACL_REVISION_DS));
    // Type 9 (callback allow) naming Users: not compared, copied.
    alignas(4) BYTE callback[64] = {};
    auto *header = reinterpret_cast<ACE_HEADER *>(callback);
    header->AceType = 9;
    // Header and mask take 8 bytes. The Users SID has two subauthorities and so takes 8 + 2 * 4 =
    // 16, which makes this entry 24 bytes long.
    header->AceSize = static_cast<WORD>(8 + sidLength);
    *reinterpret_cast<DWORD *>(callback + 4) = FILE_GENERIC_READ;
    memcpy(callback + 8, users.sid, sidLength);
    ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, callback, header->AceSize));
    // An allow entry of 12 bytes: header, mask and only the start of a SID.
    alignas(4) BYTE shortAce[12] = {};
    reinterpret_cast<ACE_HEADER *>(shortAce)->AceType = 0;
    reinterpret_cast<ACE_HEADER *>(shortAce)->AceSize = 12;
    // Four bytes fill the entry to its 12; comparing a whole SID here would read past its end.
    memcpy(shortAce + 8, users.sid, 4);
    ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, shortAce, 12));

    DWORD error = 99;
    PACL result = BuildGrantedDacl(true, acl, users.sid, GENERIC_ALL, &error);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(result->AclRevision, ACL_REVISION_DS);
    // The two copied entries plus the new one, which comes last because neither of the others is
    // marked inherited.
    ASSERT_EQ(result->AceCount, 3);
    void *ace = nullptr;
    ASSERT_TRUE(::GetAce(result, 0, &ace));
    EXPECT_EQ(memcmp(ace, callback, 8 + sidLength), 0);
    ASSERT_TRUE(::GetAce(result, 1, &ace));
    EXPECT_EQ(memcmp(ace, shortAce, 12), 0);
    ASSERT_TRUE(::GetAce(result, 2, &ace));
    auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Zero flags mean the entry is neither passed on to children nor marked as inherited.
    EXPECT_EQ(allowed->Header.AceFlags, 0);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_TRUE(::EqualSid(&allowed->SidStart, users.sid));
    free(result);
}

TEST(GrantDacl, RefusesAnInvalidSid)
{
    // Starts at 0 here, the reverse of the success tests, so a nonzero value proves that the
    // failure was reported.
    DWORD error = 0;
    EXPECT_EQ(BuildGrantedDacl(false, nullptr, nullptr, GENERIC_ALL, &error), nullptr);
    EXPECT_NE(error, 0u);
}

TEST(UsersSid, IsBuiltinUsersAndFailsWithAnErrorWithoutTheEntry)
{
    DWORD error = 99;
    PSID sid = UsersGroupSid(&error);
    ASSERT_NE(sid, nullptr);
    EXPECT_EQ(error, 0u);
    wchar_t *text = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(sid, &text));
    // This SID is the same on every Windows installation, while the group's display name depends
    // on the language.
    EXPECT_STREQ(text, L"S-1-5-32-545");
    ::LocalFree(text);
    ::LocalFree(sid);

    // The table must be loaded before its pointers can be saved and replaced.
    ASSERT_TRUE(LoadAdvapi32Binding());
    auto saved = Advapi32Binding->ConvertStringSidToSidA;
    Advapi32Binding->ConvertStringSidToSidA = nullptr;
    error = 0;
    EXPECT_EQ(UsersGroupSid(&error), nullptr);
    EXPECT_NE(error, 0u);
    // The grant reports that error and touches nothing.
    EXPECT_EQ(GrantUsersAccessW(L"C:\\windows"), error);
    // The checks since the replacement are EXPECT, not ASSERT, so a failed one still reaches this
    // restore.
    Advapi32Binding->ConvertStringSidToSidA = saved;
}

TEST(CarryControl, FailsWhenTheControlEntryIsMissing)
{
    // The P flag gives the descriptor a control bit that has to be carried over.
    PSECURITY_DESCRIPTOR old = FromSddl(L"D:P(A;;FA;;;SY)");
    ASSERT_NE(old, nullptr);
    SECURITY_DESCRIPTOR fresh;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&fresh, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(LoadAdvapi32Binding());
    auto saved = Advapi32Binding->SetSecurityDescriptorControl;
    Advapi32Binding->SetSecurityDescriptorControl = nullptr;
    EXPECT_NE(CarryDaclControl(old, &fresh), 0u);
    Advapi32Binding->SetSecurityDescriptorControl = saved;
    // The same pair succeeds once the entry is back, which ties the failure above to the missing
    // entry alone.
    EXPECT_EQ(CarryDaclControl(old, &fresh), 0u);
    ::LocalFree(old);
}

TEST(Privileges, EnableReportsOnlyTheToken)
{
    EXPECT_TRUE(EnablePrivileges());
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_TRUE(EnablePrivilege(token, "SeBackupPrivilege", SE_PRIVILEGE_ENABLED));
    // The token is the one that just worked, so both refusals come from the name: one unknown, one
    // null.
    EXPECT_FALSE(EnablePrivilege(token, "SeNoSuchPrivilege", SE_PRIVILEGE_ENABLED));
    EXPECT_FALSE(EnablePrivilege(token, nullptr, SE_PRIVILEGE_ENABLED));
    ::CloseHandle(token);
}

}  // namespace
