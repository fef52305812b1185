// Helpers of the language tests: table texts in memory and an in-memory resource source.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/langcodes.h"
#include "foundation/language.h"

namespace langtest {

// Bytes of a UTF-16LE table: an optional mark, then text.
inline std::vector<uint8_t> TableBytes(const std::wstring &text, bool mark = true)
{
    std::vector<uint8_t> bytes;
    if (mark) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFE);
    }
    for (wchar_t unit : text) {
        bytes.push_back(uint8_t(unit & 0xFF));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

// Resources served by MemorySource, by id.
inline std::map<int, std::vector<uint8_t>> &Resources()
{
    static std::map<int, std::vector<uint8_t>> resources;
    return resources;
}

inline const void *MemorySource(int id, uint32_t *bytes)
{
    auto found = Resources().find(id);
    if (found == Resources().end()) {
        *bytes = 0;
        return nullptr;
    }
    *bytes = uint32_t(found->second.size());
    return found->second.data();
}

inline LANGID uiLanguage = 1033;
inline LANGID FixedUiLanguage() { return uiLanguage; }

// Every test starts without tables, with in-memory resources and a fixed interface language,
// and leaves the process-wide state as it found it.
class LanguageState : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeLanguages();
        Resources().clear();
        SetLanguageResourceSource(MemorySource);
        uiLanguage = 1033;
        SetUiLanguageQuery(FixedUiLanguage);
    }
    void TearDown() override
    {
        FreeLanguages();
        Resources().clear();
        SetLanguageResourceSource(nullptr);
        SetUiLanguageQuery(nullptr);
        SetLocaleInfoQuery(nullptr);
    }
    // Loads the in-memory tables with the interface language ui.
    void Load(LANGID ui)
    {
        uiLanguage = ui;
        SetUiLanguageQuery(FixedUiLanguage);  // empties the cache
        ASSERT_TRUE(LoadLanguages());
    }
};

}  // namespace langtest
