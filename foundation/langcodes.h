// Language codes, LANGIDs and GDI charsets; the user's interface language; the language
// list that a list box shows.
#pragma once
#include <windows.h>

class clMsgObject;

// LANGID of a three-letter code (first three bytes, exact capitals); 2057 for null or an
// unknown code.
LANGID LanguageCodeToLangId(const char *code);
// Static three-letter code of a LANGID; "ENG" for every LANGID without a code of its own.
const char *LangIdToLanguageCode(LANGID langId);
// GDI charset of a LANGID; 1 (DEFAULT_CHARSET) for those without one of their own.
int LangIdToCharset(LANGID langId);
// LangIdToCharset of LanguageCodeToLangId.
int LanguageCodeToCharset(const char *code);
// True for the Hebrew (177) and Arabic (178) charsets.
bool IsRightToLeftCharset(int charset);

// The system's user interface language (GetUserDefaultUILanguage, or the query set below).
LANGID QueryUiLanguageId();
// Code of the interface language, computed on the first call and kept; the pointer stays valid.
const char *UiLanguageCode();
// The cached interface LANGID.
LANGID UiLanguageId();
// Charset of the interface language, cached after the first call.
int UiLanguageCharset();
// Replaces the interface-language query (null restores the system's) and empties the cache.
// For tests.
using UiLanguageQuery = LANGID (*)();
void SetUiLanguageQuery(UiLanguageQuery query);

// What the language fill logic needs of a list box whose lines each carry a table.
class LanguageListView {
public:
    virtual ~LanguageListView() = default;
    // Removes every line.
    virtual void Clear() = 0;
    // Appends a line (the text is copied) carrying table; returns its index.
    virtual int Add(const wchar_t *text, clMsgObject *table) = 0;
    // Number of lines.
    virtual int Count() const = 0;
    // Selects line index (-1: none).
    virtual void Select(int index) = 0;
    // Index of the selected line, -1 when none.
    virtual int Selected() const = 0;
    // The table of line index; null out of range.
    virtual clMsgObject *TableAt(int index) const = 0;
    // Sets the charset of the list's font.
    virtual void SetFontCharset(int charset) = 0;
};

// Fills list with one line per loaded table: its own text of textId, else the system's
// native name of its code (a table with neither is left out); selects the current language's
// line, else the first; sets the font charset (the first non-default charset of the listed
// codes; "KOR" in any case gives 129). False without list or LanguageList.
bool FillLanguageListBox(LanguageListView *list, int textId);
// Selects the line whose table is CurrentLanguage; false when none is (or no list).
bool SelectCurrentLanguage(LanguageListView *list);
// Makes the selected line's table current; false without list, tables or selection.
bool ApplyLanguageSelection(LanguageListView *list);
