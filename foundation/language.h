// Language tables: the message table of one language, the loaded tables and the current
// language, language texts and their formatting, fonts and system message texts.
#pragma once
#include <windows.h>
#include <cstdint>

#include "foundation/objectlist.h"

// One line of a language table. A line without a usable id field has id 0 and no text.
struct clMsgEntry {
    int32_t id = 0;
    const wchar_t *text = nullptr;  // inside the table's text copy, zero-terminated
    uint32_t length = 0;            // units of text
};

// The table of one language: numeric text id to UTF-16 text, parsed from the table text.
// Owns its buffers; the texts it hands out live as long as the table, except expanded
// texts, which live in the table's scratch buffer until its next expanding GetText.
class clMsgObject : public clZelkObject {
public:
    clMsgObject() = default;
    ~clMsgObject() override;

    // Parses text (UTF-16 table text without its byte-order mark, `bytes` long; an odd
    // last byte is ignored) into entries, replacing any earlier contents.
    // Lines end at CR, LF, SUB or a zero unit; a line is "<decimal id><TAB or space><text>".
    // Returns false when memory ran out (the table is then empty).
    bool Load(const wchar_t *text, uint32_t bytes);
    // The stored text of the first entry with that id (may be empty); null for id 0 or an
    // id that no entry has.
    const wchar_t *Find(int32_t id) const;
    // The text of the id with \n and \r expanded; null when the id is missing or its text
    // is empty. A text without escapes or lone percent signs is the stored text itself,
    // otherwise the expanded copy in the scratch buffer (the stored text when the scratch
    // buffer cannot be had).
    const wchar_t *GetText(int32_t id);

    uint32_t EntryCount() const { return entryCount; }
    const clMsgEntry *Entries() const { return entries; }

    wchar_t *scratch = nullptr;  // expanded texts
    uint32_t scratchSize = 0;    // bytes
    clMsgEntry *entries = nullptr;
    uint32_t entryCount = 0;
    wchar_t *text = nullptr;      // own copy of the table text, lines cut in place
    uint32_t textSize = 0;        // bytes
    char code[4] = {0, 0, 0, 0};  // three-letter language code, zero-terminated

private:
    void Release();
};

// The loaded tables in load order (owned by the list); null before LoadLanguages.
extern clZelkObjectList *LanguageList;
// The English table, else the first loaded; null without tables.
extern clMsgObject *FallbackLanguage;
// The table whose texts are shown.
extern clMsgObject *CurrentLanguage;

// Number of known table resources and the resource id / code of each, in load order.
constexpr int kLanguageTableCount = 31;
struct LanguageTableId {
    int resourceId;
    const char *code;
};
extern const LanguageTableId kLanguageTables[kLanguageTableCount];

// Where table resources come from: the data of a resource id and its size in bytes, or null
// when the program does not carry it. Default: the program's own "BINRES" resources.
using LanguageResourceSource = const void *(*)(int resourceId, uint32_t *bytes);
// Replaces the source (null restores the default). For tests.
void SetLanguageResourceSource(LanguageResourceSource source);

// Loads every table the program carries, in the order of kLanguageTables; sets
// FallbackLanguage (English, else the first table) and CurrentLanguage (the user's interface
// language, else the fallback). A second call first deletes the tables of the first.
// Returns false only when the list cannot be created; true also without any table.
bool LoadLanguages();
// Deletes every table and the list; LanguageList, FallbackLanguage and CurrentLanguage end null.
void FreeLanguages();
// Loads the table of a resource id under a three-letter code and appends it to LanguageList
// (which owns it). Null for id 0, a missing resource, one of at most 2 bytes, one that does
// not start with the little-endian byte-order mark, out of memory, or before LoadLanguages.
clMsgObject *LoadLanguageTable(int resourceId, const char *code);

// The text of an id in CurrentLanguage, else in FallbackLanguage; null when neither has a
// non-empty text or before LoadLanguages. May live in a table's scratch buffer.
const wchar_t *LangText(int32_t id);
// format with its "%s" / "%ls" placeholders filled in order by arg (then empty texts), "%%" as
// "%" and every other "%x" copied as it stands; at most 1024 units, never splitting a
// surrogate pair, always terminated. The result lies in FormatScratchW until its next use;
// an argument may be an earlier result there. Null for a null format or without the buffer.
const wchar_t *FormatLangText(const wchar_t *format, const wchar_t *arg);
// The same with two arguments.
const wchar_t *FormatLangText2(const wchar_t *format, const wchar_t *arg1, const wchar_t *arg2);

// Code of CurrentLanguage, else of FallbackLanguage; null before LoadLanguages or without tables.
const char *CurrentLanguageCode();
// LANGID of CurrentLanguageCode; without a code the user's interface language.
LANGID CurrentLanguageId();
// Makes table the current language (null: the fallback language's texts are shown).
void SetCurrentLanguage(clMsgObject *table);
// Makes the first table whose code equals code exactly (three bytes, case counts) current.
// False for a null code, no such table, or before LoadLanguages.
bool SelectLanguage(const char *code);
// GDI charset of the current language; 1 (DEFAULT_CHARSET) without a code.
int LanguageCharset();
// "MS UI Gothic" for a code whose LANGID is Japanese (1041), else "Arial". code may be null.
const char *FontNameForLanguage(const char *code);
// FontNameForLanguage of CurrentLanguageCode.
const char *LanguageFontName();
// The language's own name from the system (at most 512 units) in a static buffer that the
// next call overwrites; null when the system gives none.
const wchar_t *LanguageNativeName(const char *code);
// Replaces the locale query behind LanguageNativeName (GetLocaleInfoW signature; null
// restores the system's). For tests.
using LocaleInfoQuery = int(WINAPI *)(LCID, LCTYPE, LPWSTR, int);
void SetLocaleInfoQuery(LocaleInfoQuery query);

// The system's text for a Windows error number in a language, taken from module (null: the
// system), in a new heap block (free()); null when the system has none or out of memory.
wchar_t *FormatSystemMessage(HMODULE module, LANGID langId, DWORD error);
// The system's text of an error: langId 0 asks the neutral default language and reports the
// interface language's charset; otherwise tries langId, then 1033, then the interface
// language, and reports the charset of the first that gave a text. New heap block (free());
// null when none gave a text (charset then untouched). charset may be null.
wchar_t *GetSystemMessageText(LANGID langId, DWORD error, int *charset);
