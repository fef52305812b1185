// Language tables for the window tests: a small English and Japanese table served in
// place of the program's resources.
#pragma once
#include <string>
#include "foundation/language.h"

namespace langfixture {

inline const std::wstring &Table(int id)
{
    static const std::wstring english = L"\xFEFF"
                                        L"20001\tEnglish\r\n20002\tYes\r\n20003\tNo\r\n20004\tOK\r\n"
                                        L"20031\tMemory allocation failed.\r\n20041\tQuit %s\r\n";
    static const std::wstring japanese =
        L"\xFEFF"
        L"20001\t\x65E5\x672C\x8A9E\r\n20002\t\x306F\x3044\r\n20003\t\x3044\x3044\x3048\r\n20004\tOK\r\n";
    static const std::wstring none;
    return id == 21000 ? english : id == 21003 ? japanese : none;
}

inline const void *Source(int resourceId, uint32_t *bytes)
{
    const std::wstring &t = Table(resourceId);
    if (t.empty())
        return nullptr;
    *bytes = static_cast<uint32_t>(t.size() * sizeof(wchar_t));
    return t.data();
}

// Loads both tables and makes English current.
inline bool Load()
{
    SetLanguageResourceSource(&Source);
    return LoadLanguages() && SelectLanguage("ENG");
}

}  // namespace langfixture
