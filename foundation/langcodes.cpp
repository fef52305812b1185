/*
 * Maps between language codes, LANGIDs and charsets by linear search of constant tables, falling
 * back to English or the default charset. The interface language is queried once and kept in a
 * cache, which is filled on demand and emptied by SetUiLanguageQuery. The list box functions give
 * each line the pointer of its language table and later use that pointer to select or apply a
 * language.
 */
#include "foundation/langcodes.h"

#include <cstring>

#include "foundation/language.h"
#include "foundation/textutil.h"

namespace {

struct CodeLangId {
    char code[4];
    LANGID langId;
};

const CodeLangId kCodeToLangId[] = {
    {"ENU", 1033}, {"ENG", 2057}, {"CHT", 1028}, {"CHS", 2052}, {"JPN", 1041}, {"KOR", 1042}, {"DEU", 1031},
    {"ESN", 3082}, {"FRA", 1036}, {"ITA", 1040}, {"PTG", 2070}, {"TRK", 1055}, {"THA", 1054}, {"PLK", 1045},
    {"RUS", 1049}, {"NLD", 1043}, {"DAN", 1030}, {"ARA", 1025}, {"LVI", 1062}, {"ETI", 1061}, {"HUN", 1038},
    {"CSY", 1029}, {"LTH", 1063}, {"HRV", 1050}, {"SRB", 3098}, {"SLV", 1060}, {"ROM", 1048}, {"SKY", 1051},
    {"BGR", 1026}, {"UKR", 1058}, {"ELL", 1032}, {"SVE", 1053}, {"HEB", 1037}, {"VIT", 1066},
};

struct LangIdCode {
    LANGID langId;
    const char *code;
};

// Regional LANGIDs share a code, so going to the code and back can change the LANGID: 1046 gives
// PTG, which gives 2070. The English 1033 and 2057 have no row and reach ENG through the fallback.
const LangIdCode kLangIdToCode[] = {
    {1025, "ARA"},  {2049, "ARA"},  {3073, "ARA"},  {4097, "ARA"},  {5121, "ARA"},  {6145, "ARA"},
    {7169, "ARA"},  {8193, "ARA"},  {9217, "ARA"},  {10241, "ARA"}, {11265, "ARA"}, {12289, "ARA"},
    {13313, "ARA"}, {14337, "ARA"}, {15361, "ARA"}, {16385, "ARA"}, {1026, "BGR"},  {1028, "CHT"},
    {3076, "CHT"},  {2052, "CHS"},  {4100, "CHS"},  {5124, "CHS"},  {1029, "CSY"},  {1030, "DAN"},
    {1031, "DEU"},  {2055, "DEU"},  {3079, "DEU"},  {4103, "DEU"},  {5127, "DEU"},  {1032, "ELL"},
    {1034, "ESN"},  {2058, "ESN"},  {3082, "ESN"},  {4106, "ESN"},  {5130, "ESN"},  {6154, "ESN"},
    {7178, "ESN"},  {8202, "ESN"},  {9226, "ESN"},  {10250, "ESN"}, {11274, "ESN"}, {12298, "ESN"},
    {13322, "ESN"}, {14346, "ESN"}, {15370, "ESN"}, {16394, "ESN"}, {17418, "ESN"}, {18442, "ESN"},
    {19466, "ESN"}, {20490, "ESN"}, {1061, "ETI"},  {1036, "FRA"},  {2060, "FRA"},  {3084, "FRA"},
    {4108, "FRA"},  {5132, "FRA"},  {6156, "FRA"},  {1037, "HEB"},  {1050, "HRV"},  {4122, "HRV"},
    {1038, "HUN"},  {1040, "ITA"},  {2064, "ITA"},  {1041, "JPN"},  {1042, "KOR"},  {1063, "LTH"},
    {1062, "LVI"},  {1043, "NLD"},  {2067, "NLD"},  {1045, "PLK"},  {1046, "PTG"},  {2070, "PTG"},
    {1048, "ROM"},  {1049, "RUS"},  {1051, "SKY"},  {1060, "SLV"},  {2074, "SRB"},  {3098, "SRB"},
    {6170, "SRB"},  {7194, "SRB"},  {1053, "SVE"},  {2077, "SVE"},  {1054, "THA"},  {1055, "TRK"},
    {1058, "UKR"},  {1066, "VIT"},
};

struct LangIdCharset {
    LANGID langId;
    int charset;
};

// Matched by exact LANGID, not by language: 3098 gives 238 but 2074 gives DEFAULT_CHARSET,
// although both have the code SRB. LanguageCodeToCharset always arrives with the one LANGID that
// the code table holds.
const LangIdCharset kLangIdToCharset[] = {
    {1025, 178}, {1026, 238}, {1029, 238}, {1045, 238}, {1048, 238}, {1050, 238}, {1051, 238}, {1058, 238},
    {1060, 238}, {3098, 238}, {1028, 136}, {1032, 161}, {1037, 177}, {1041, 128}, {1042, 129}, {1049, 204},
    {1054, 222}, {1055, 162}, {1061, 186}, {1062, 186}, {1063, 186}, {1066, 163}, {2052, 134},
};

// The interface-language cache.
struct UiLanguageCache {
    LANGID langId = 0;  // 0 until first asked
    char code[4] = {0, 0, 0, 0};
    int charset = -1;  // -1 until first asked
};

UiLanguageCache uiCache;
UiLanguageQuery uiQuery = nullptr;

LANGID SystemUiLanguage() { return GetUserDefaultUILanguage(); }

void FillUiCache()
{
    // The code marks the cache as filled. It cannot be empty afterwards, since
    // LangIdToLanguageCode returns three letters even for an unknown LANGID, which also keeps the
    // 3-byte copy below within its source.
    if (uiCache.code[0])
        return;
    uiCache.langId = QueryUiLanguageId();
    std::memcpy(uiCache.code, LangIdToLanguageCode(uiCache.langId), 3);
    uiCache.code[3] = 0;
}

}  // namespace

LANGID LanguageCodeToLangId(const char *code)
{
    if (!code)
        return 2057;
    for (const auto &entry : kCodeToLangId) {
        if (std::strncmp(code, entry.code, 3) == 0)
            return entry.langId;
    }
    return 2057;
}

const char *LangIdToLanguageCode(LANGID langId)
{
    for (const auto &entry : kLangIdToCode) {
        if (entry.langId == langId)
            return entry.code;
    }
    return "ENG";
}

int LangIdToCharset(LANGID langId)
{
    for (const auto &entry : kLangIdToCharset) {
        if (entry.langId == langId)
            return entry.charset;
    }
    return DEFAULT_CHARSET;
}

int LanguageCodeToCharset(const char *code) { return LangIdToCharset(LanguageCodeToLangId(code)); }

bool IsRightToLeftCharset(int charset) { return charset == HEBREW_CHARSET || charset == ARABIC_CHARSET; }

LANGID QueryUiLanguageId() { return uiQuery ? uiQuery() : SystemUiLanguage(); }

const char *UiLanguageCode()
{
    FillUiCache();
    return uiCache.code;
}

LANGID UiLanguageId()
{
    FillUiCache();
    return uiCache.langId;
}

int UiLanguageCharset()
{
    // Has its own marker because filling the code does not compute the charset; no value
    // LangIdToCharset returns is negative, so -1 cannot be mistaken for a result.
    if (uiCache.charset < 0)
        uiCache.charset = LangIdToCharset(UiLanguageId());
    return uiCache.charset;
}

void SetUiLanguageQuery(UiLanguageQuery query)
{
    uiQuery = query;
    // Resets code and charset together, so both are computed again from the new query.
    // UiLanguageCode returns the address of this same array, so an earlier pointer shows empty
    // text until the next fill.
    uiCache = UiLanguageCache();
}

bool FillLanguageListBox(LanguageListView *list, int textId)
{
    if (!list || !LanguageList)
        return false;
    list->Clear();
    int charset = DEFAULT_CHARSET;
    for (clZelkObject *member = LanguageList->First(); member; member = member->next) {
        auto *table = static_cast<clMsgObject *>(member);
        const wchar_t *name = table->GetText(textId);
        if (!name)
            name = LanguageNativeName(table->code);
        // The first charset other than the default stays, except that Korean overrides it wherever
        // it comes. With ENG, RUS, ELL the value goes 1, 204, 204; a later KOR makes it 129, which
        // no further table changes.
        if (StrEqualNoCase(table->code, "KOR"))
            charset = HANGEUL_CHARSET;
        else if (charset == DEFAULT_CHARSET)
            charset = LanguageCodeToCharset(table->code);
        // A table without a name gets no line but has already taken part in the charset choice
        // above.
        if (!name)
            continue;
        int index = list->Add(name, table);
        if (table == CurrentLanguage)
            list->Select(index);
    }
    list->SetFontCharset(charset);
    // Covers a current language that is unset or has no line; an empty list stays without a
    // selection.
    if (list->Selected() < 0 && list->Count() > 0)
        list->Select(0);
    return true;
}

bool SelectCurrentLanguage(LanguageListView *list)
{
    if (!list || !CurrentLanguage)
        return false;
    for (int i = 0; i < list->Count(); ++i) {
        // Compared by pointer, not by code; when nothing matches, the list's selection is left as
        // it was.
        if (list->TableAt(i) == CurrentLanguage) {
            list->Select(i);
            return true;
        }
    }
    return false;
}

bool ApplyLanguageSelection(LanguageListView *list)
{
    if (!list || !LanguageList || !LanguageList->First())
        return false;
    int index = list->Selected();
    // Without a selection the current language stays unchanged.
    if (index < 0)
        return false;
    clMsgObject *table = list->TableAt(index);
    if (!table)
        return false;
    SetCurrentLanguage(table);
    return true;
}
