// Shared helpers of the copy log tests: the real English language tables, a fixed local
// clock, an empty event log and status around each test.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/engine/engine.h"
#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copystatus.h"
#include "foundation/langcodes.h"
#include "foundation/language.h"

namespace copylogtest {

// The local time the fixed clock reports; tests set it before use.
inline SYSTEMTIME &FixedNow()
{
    static SYSTEMTIME now = {};
    return now;
}

inline void WINAPI FixedLocalTime(LPSYSTEMTIME time) { *time = FixedNow(); }

inline SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

inline std::string Narrow(const std::wstring &w)
{
    std::string s;
    for (wchar_t c : w)
        s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

inline std::wstring Widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// English tables, fixed clock, empty log and status; everything restored afterwards.
class CopyLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartCopyEngine();
        SetUiLanguageQuery([]() -> LANGID { return 1033; });
        ASSERT_TRUE(LoadLanguages());
        ASSERT_TRUE(SelectLanguage("ENG"));
        FixedNow() = MakeTime(2026, 12, 19, 9, 5, 3, 7);
        SetLocalTimeSource(FixedLocalTime);
        ClearCopyEvents();
        ResetCopyStatus();
    }
    void TearDown() override
    {
        ClearCopyEvents();
        ResetCopyStatus();
        SetLocalTimeSource(nullptr);
        SetTickCountSource(nullptr);
        FreeLanguages();
        SetUiLanguageQuery(nullptr);
    }
};

}  // namespace copylogtest

#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"

namespace copylogtest {

// A drive root E: (not in any table) with E:\Docs\ and E:\Docs\a.txt, freed with its tree.
struct SmallTree {
    SmallTree()
    {
        root = NewDriveRoot(L'E', 0);
        folder = root ? AddListedFolder(root, L"Docs", nullptr) : nullptr;
        WIN32_FIND_DATAW d = {};
        d.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        d.nFileSizeLow = 100;
        wcscpy(d.cFileName, L"a.txt");
        file = folder ? AddListedFile(folder, &d, nullptr) : nullptr;
    }
    ~SmallTree()
    {
        if (root) {
            OldRoots[0] = root;
            FreeOldTrees();
        }
    }
    FileNode *root = nullptr;
    FileNode *folder = nullptr;
    FileNode *file = nullptr;
};

// A volume context in use for a letter.
inline VolumeContext Volume(char letter)
{
    VolumeContext context;
    InitVolumeContext(&context);
    context.letter = static_cast<uint8_t>(letter);
    return context;
}

}  // namespace copylogtest
