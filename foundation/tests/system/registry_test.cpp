/*
 * Tests opening a key for reading and reading a value with an optional type check, on a real key
 * under HKEY_CURRENT_USER. The fixture puts the process id into the key's name, so that test
 * programs running at the same time do not share it, writes three values through the system's own
 * calls, and deletes the key afterwards. Data comes back as a heap block with two zero bytes
 * behind it, which the caller frees.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/registry.h"

namespace {

class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = "Software\\sysbind_registry_test_" + std::to_string(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &writer_, nullptr),
                  ERROR_SUCCESS);
        // Stored in little-endian order, as the bytes 04 03 02 01 that the table below expects.
        const DWORD number = 0x01020304;
        ASSERT_EQ(::RegSetValueExA(writer_, "number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                                   sizeof number),
                  ERROR_SUCCESS);
        // Text data stored without a terminator (the 8-bit registry layer may add one to strings).
        ASSERT_EQ(::RegSetValueExA(writer_, "bare", 0, REG_BINARY, reinterpret_cast<const BYTE *>("abc"), 3),
                  ERROR_SUCCESS);
        // A value that exists but holds no data, as opposed to one that is absent.
        ASSERT_EQ(::RegSetValueExA(writer_, "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        ::RegCloseKey(writer_);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    std::string path_;
    HKEY writer_ = nullptr;
};

TEST_F(RegistryValues, OpenReportsTheSystemsResult)
{
    // Preset to a non-zero value, so that the 0 below proves the call wrote it.
    DWORD error = 99;
    HKEY key = RegOpenKeyRead(HKEY_CURRENT_USER, path_.c_str(), &error);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(error, 0u);
    ::RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyRead(HKEY_CURRENT_USER, (path_ + "\\missing").c_str(), &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyRead(HKEY_CURRENT_USER, (path_ + "\\missing").c_str(), nullptr), nullptr);
}

TEST_F(RegistryValues, ReadsWithTypeCheckAndTerminatesStrings)
{
    HKEY key = RegOpenKeyRead(HKEY_CURRENT_USER, path_.c_str(), nullptr);
    ASSERT_NE(key, nullptr);
    struct Case {
        const char *name;
        // 0 accepts any type; otherwise a different stored type gives ERROR_BAD_FORMAT.
        DWORD wanted;
        bool askData;
        // 77 is the preset from the loop: on failure, type and size must be left alone.
        DWORD error, type, size;
        const char *bytes;  // expected data (null: none), then two zero bytes
    } cases[] = {
        {"number", 0, true, 0, REG_DWORD, 4, "\x04\x03\x02\x01"},
        {"number", REG_DWORD, true, 0, REG_DWORD, 4, "\x04\x03\x02\x01"},
        {"number", REG_SZ, true, ERROR_BAD_FORMAT, 77, 77, nullptr},
        {"bare", REG_BINARY, true, 0, REG_BINARY, 3, "abc"},
        {"bare", REG_SZ, true, ERROR_BAD_FORMAT, 77, 77, nullptr},
        {"bare", 0, false, 0, REG_BINARY, 3, nullptr},
        {"empty", 0, true, 0, REG_BINARY, 0, nullptr},
        {"absent", 0, true, ERROR_FILE_NOT_FOUND, 77, 77, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " wanted " + std::to_string(c.wanted));
        DWORD type = 77, size = 77;
        // An impossible address, so that a null afterwards shows that the call cleared the
        // pointer, on failure too.
        BYTE *data = reinterpret_cast<BYTE *>(1);
        EXPECT_EQ(RegReadValue(key, c.name, c.wanted, &type, c.askData ? &data : nullptr, &size), c.error);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (!c.askData)
            continue;
        // Covers failures and also the empty value, which succeeds with size 0 and no block to
        // free.
        if (!c.bytes) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(memcmp(data, c.bytes, c.size), 0);
        // The reported size leaves out the two added zeros: "abc" has size 3, with zeros at 3 and
        // 4. Two are enough to end wide text as well.
        EXPECT_EQ(data[c.size], 0);
        EXPECT_EQ(data[c.size + 1], 0);
        free(data);
    }
    // Every out may be left out.
    EXPECT_EQ(RegReadValue(key, "number", 0, nullptr, nullptr, nullptr), 0u);
    ::RegCloseKey(key);
}

}  // namespace
