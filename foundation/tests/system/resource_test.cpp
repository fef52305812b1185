/*
 * Adds a known binary resource to a copy of the running test program, loads the copy as data and
 * reads the resource back, then checks that failed lookups return null, clear the size and report
 * an error.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "foundation/resourcehelpers.h"
#include "testfolder.h"

namespace {

TEST(Resources, FindsBinaryResourcesByIdAndReportsMissingOnes)
{
    TestFolder dir;
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring copy = dir / L"withres.exe";
    // The running program's own file is locked against changes, so the resource goes into a copy.
    ASSERT_TRUE(::CopyFileW(self, copy.c_str(), FALSE));
    // Three leading bytes, 13 of text and the closing zero make 17; all must come back unchanged.
    const char payload[] = "\xEF\xBB\xBFpayload bytes";
    HANDLE update = ::BeginUpdateResourceW(copy.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(::UpdateResourceW(update, L"BINRES", MAKEINTRESOURCEW(21000), 0, const_cast<char *>(payload),
                                  sizeof payload));
    ASSERT_TRUE(::EndUpdateResourceW(update, FALSE));

    // Mapped as data, so none of its code runs. The resource pointer refers to this mapping and is
    // valid only until FreeLibrary.
    HMODULE module = ::LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    DWORD size = 0, error = 99;
    const void *data = LoadResourceData(module, "BINRES", MAKEINTRESOURCEA(21000), &size, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(size, sizeof payload);
    EXPECT_EQ(memcmp(data, payload, size), 0);

    // Preset so that the zero size and the error must come from the failed call.
    size = 5;
    error = 0;
    EXPECT_EQ(LoadResourceData(module, "BINRES", MAKEINTRESOURCEA(21001), &size, &error), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    error = 0;
    EXPECT_EQ(LoadResourceData(module, "NOSUCHTYPE", MAKEINTRESOURCEA(1), &size, &error), nullptr);
    EXPECT_NE(error, 0u);
    ::FreeLibrary(module);

    // The test program itself carries no such resource.
    size = 5;
    EXPECT_EQ(LoadBinaryResource(21000, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

}  // namespace
