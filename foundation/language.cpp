/*
 * Turns binary table resources into numbered texts per language and answers lookups from them,
 * with a fallback when the current language has no text. LoadLanguages must run first: it creates
 * the list, loads the tables found through the resource source and picks the fallback and current
 * tables, two borrowed pointers into that list. A lookup then goes from LangText through GetText
 * to Find, and its result can be handed to the formatting functions. Fonts, charsets and the
 * language id follow from the current table's code, while system message texts come from Windows,
 * independently of the tables.
 */
#include "foundation/language.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/bindings.h"
#include "foundation/langcodes.h"
#include "foundation/resourcehelpers.h"
#include "foundation/textutil.h"

clZelkObjectList *LanguageList = nullptr;
clMsgObject *FallbackLanguage = nullptr;
clMsgObject *CurrentLanguage = nullptr;

// The row order becomes the list order, which decides the fallback when no English table loads:
// the first table that did. The array size is fixed by kLanguageTableCount, so a new row needs
// that constant raised too.
const LanguageTableId kLanguageTables[kLanguageTableCount] = {
    {21000, "ENG"}, {21001, "CHT"}, {21002, "CHS"}, {21003, "JPN"}, {21004, "KOR"}, {21008, "ITA"},
    {21005, "FRA"}, {21006, "DEU"}, {21007, "ESN"}, {21009, "PTG"}, {21017, "LVI"}, {21018, "ETI"},
    {21019, "HUN"}, {21020, "CSY"}, {21021, "LTH"}, {21022, "HRV"}, {21023, "SRB"}, {21024, "SLV"},
    {21025, "ROM"}, {21011, "PLK"}, {21014, "NLD"}, {21016, "DAN"}, {21026, "SKY"}, {21013, "RUS"},
    {21027, "BGR"}, {21010, "TRK"}, {21012, "THA"}, {21015, "ARA"}, {21028, "UKR"}, {21029, "ELL"},
    {21030, "SVE"},
};

namespace {

constexpr int kEnglishTableId = 21000;
constexpr uint32_t kFormatLimit = 1024;  // units of a formatted text, without the terminator

const void *ProgramResource(int resourceId, uint32_t *bytes)
{
    // The loader reports its size through a DWORD, a different type from uint32_t, so the size
    // passes through a local.
    DWORD size = 0;
    const void *data = LoadBinaryResource(resourceId, &size);
    *bytes = data ? uint32_t(size) : 0;
    return data;
}

LanguageResourceSource resourceSource = ProgramResource;
LocaleInfoQuery localeQuery = nullptr;

bool IsLineEnd(wchar_t unit) { return unit == 0 || unit == 0x0D || unit == 0x0A || unit == 0x1A; }

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Appends text to out (at most kFormatLimit units in all); false once the limit was reached.
bool AppendUnits(wchar_t *out, uint32_t &length, const wchar_t *text, uint32_t count)
{
    // A text that exactly fills the limit still returns true; only the next unit is refused. At
    // length 1023 a high surrogate followed by another unit is refused, since 1023 + 1 reaches
    // 1024, and the output ends at 1023 units.
    for (uint32_t i = 0; i < count; ++i) {
        if (length >= kFormatLimit)
            return false;
        // A pair that would not fit whole is dropped whole.
        if (IsHighSurrogate(text[i]) && i + 1 < count && length + 1 >= kFormatLimit)
            return false;
        out[length++] = text[i];
    }
    return true;
}

// Fills format's "%s" / "%ls" with args in order into out (kFormatLimit + 1 units).
void SubstituteArgs(wchar_t *out, const wchar_t *format, const wchar_t *const *args, int argCount)
{
    uint32_t length = 0;
    int used = 0;
    bool room = true;
    // Each pass consumes a run of plain text or one percent sequence, until the terminator or a
    // full buffer. For "%s: 50%%" with "Disk" the output grows by "Disk", ": 50" and "%".
    for (const wchar_t *p = format; *p && room;) {
        if (p[0] != L'%') {
            uint32_t run = 0;
            while (p[run] && p[run] != L'%')
                ++run;
            room = AppendUnits(out, length, p, run);
            p += run;
            continue;
        }
        // A '%' at the very end has the terminator in p[1] and is copied by the last branch; p[2]
        // is read only after an 'l'.
        if (p[1] == L'%') {
            room = AppendUnits(out, length, L"%", 1);
            p += 2;
        } else if (p[1] == L's' || (p[1] == L'l' && p[2] == L's')) {
            // A null argument adds nothing but still uses up its place, so later placeholders keep
            // their own arguments.
            const wchar_t *arg = used < argCount ? args[used] : nullptr;
            ++used;
            if (arg)
                room = AppendUnits(out, length, arg, uint32_t(WStrLen(arg)));
            p += p[1] == L's' ? 2 : 3;
        } else {
            room = AppendUnits(out, length, p, 1);  // any other '%' stands as it is
            ++p;
        }
    }
    out[length] = 0;
}

const wchar_t *FormatInto(const wchar_t *format, const wchar_t *const *args, int argCount)
{
    if (!format)
        return nullptr;
    // Formatted locally first: an argument may itself lie in FormatScratchW.
    wchar_t local[kFormatLimit + 1];
    SubstituteArgs(local, format, args, argCount);
    auto *buffer = static_cast<wchar_t *>(FormatScratchW((kFormatLimit + 1) * sizeof(wchar_t)));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, local, (WStrLen(local) + 1) * sizeof(wchar_t));
    return buffer;
}

}  // namespace

clMsgObject::~clMsgObject()
{
    Release();
    std::free(scratch);
}

// Leaves scratch alone, so a reload can go on using that buffer. Resetting the pointers and counts
// lets it run again on an already empty table.
void clMsgObject::Release()
{
    std::free(entries);
    std::free(text);
    entries = nullptr;
    entryCount = 0;
    text = nullptr;
    textSize = 0;
}

// Works on its own copy in passes: line ends become zeros, line starts are counted so that the
// entry array is allocated once, then each line is split at its first tab or space. Entries point
// into the copy, so the two must be released together.
bool clMsgObject::Load(const wchar_t *source, uint32_t bytes)
{
    Release();
    uint32_t units = bytes / sizeof(wchar_t);
    // One unit more than the source, so the last line is terminated even without a line end.
    text = static_cast<wchar_t *>(std::calloc(units + 1, sizeof(wchar_t)));
    if (!text)
        return false;
    textSize = units * sizeof(wchar_t);
    if (units)
        std::memcpy(text, source, units * sizeof(wchar_t));
    for (uint32_t i = 0; i < units; ++i) {
        if (IsLineEnd(text[i]))
            text[i] = 0;
    }
    // A line starts at a nonzero unit that is the first one or follows a zero. CR LF leaves two
    // zeros in a row and blank lines leave more, so neither adds an entry.
    uint32_t lines = 0;
    for (uint32_t i = 0; i < units; ++i) {
        if (text[i] && (i == 0 || !text[i - 1]))
            ++lines;
    }
    if (lines) {
        entries = static_cast<clMsgEntry *>(std::calloc(lines, sizeof(clMsgEntry)));
        if (!entries) {
            Release();
            return false;
        }
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < units; ++i) {
        if (!text[i] || (i > 0 && text[i - 1]))
            continue;
        wchar_t *line = text + i;
        uint32_t length = 0;
        while (i + length < units && line[length])
            ++length;
        uint32_t sep = 0;
        while (sep < length && line[sep] != L'\t' && line[sep] != L' ')
            ++sep;
        clMsgEntry &entry = entries[n++];
        // For 12, a tab and "Open", length is 7 and sep is 2, so the text starts at unit 3 and has
        // 4 units. Without a separator, or with one at the start of the line, the entry stays
        // zeroed but is still counted.
        if (sep > 0 && sep < length) {
            entry.id = int32_t(uint32_t(ParseDecimalW(line)));
            entry.text = line + sep + 1;
            entry.length = length - sep - 1;
        }
    }
    entryCount = n;
    return true;
}

const wchar_t *clMsgObject::Find(int32_t id) const
{
    // Lines that could not be split are stored with id 0, so a search for 0 would match them.
    if (id == 0)
        return nullptr;
    // A linear search in file order, so the first of several entries with the same id wins.
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (entries[i].id == id)
            return entries[i].text;
    }
    return nullptr;
}

const wchar_t *clMsgObject::GetText(int32_t id)
{
    const wchar_t *stored = Find(id);
    if (!stored || !*stored)
        return nullptr;
    if (!HasEscapesW(stored))
        return stored;
    uint32_t length = uint32_t(WStrLen(stored));
    // Counted in bytes, not units: a text of 100 units asks for 712. A buffer that is too small is
    // replaced rather than grown, because its old contents are not needed.
    uint32_t need = 2 * length + 512;
    if (scratchSize < need) {
        std::free(scratch);
        // Reset before the allocation, so that after a failure the next call tries again instead
        // of relying on a size without a buffer.
        scratchSize = 0;
        scratch = static_cast<wchar_t *>(std::calloc(need, 1));
        if (!scratch)
            return stored;
        scratchSize = need;
    } else {
        std::memset(scratch, 0, scratchSize);
    }
    ExpandEscapesW(stored, scratch);
    return scratch;
}

void SetLanguageResourceSource(LanguageResourceSource source)
{
    resourceSource = source ? source : ProgramResource;
}

void FreeLanguages()
{
    delete LanguageList;  // deletes the tables it owns
    LanguageList = nullptr;
    // Both pointed at tables that went with the list.
    FallbackLanguage = nullptr;
    CurrentLanguage = nullptr;
}

clMsgObject *LoadLanguageTable(int resourceId, const char *code)
{
    if (resourceId == 0 || !LanguageList)
        return nullptr;
    uint32_t bytes = 0;
    auto *data = static_cast<const uint8_t *>(resourceSource(resourceId, &bytes));
    // The mark takes the first two bytes, so a resource of that size holds no text. One of 202
    // bytes passes 200 on to Load, which makes 100 units.
    if (!data || bytes <= 2 || data[0] != 0xFF || data[1] != 0xFE)
        return nullptr;
    auto *table = new (std::nothrow) clMsgObject;
    if (!table)
        return nullptr;
    if (!table->Load(reinterpret_cast<const wchar_t *>(data + 2), bytes - 2)) {
        delete table;
        return nullptr;
    }
    // Append only links the table; the owner set next is what makes the list delete it. Both
    // happen after Load succeeded, so the failure path above can delete the table directly.
    LanguageList->Append(table);
    table->owner = LanguageList;
    // At most three characters are copied, which leaves no terminator after a full code, so the
    // fourth byte is set separately.
    if (code)
        std::strncpy(table->code, code, 3);
    table->code[3] = 0;
    return table;
}

bool LoadLanguages()
{
    FreeLanguages();
    LanguageList = new (std::nothrow) clZelkObjectList;
    if (!LanguageList)
        return false;
    const char *uiCode = UiLanguageCode();
    // A table that does not load is skipped without failing the whole load. English is recognised
    // by its resource id, not by its position.
    for (const auto &entry : kLanguageTables) {
        clMsgObject *table = LoadLanguageTable(entry.resourceId, entry.code);
        if (table && entry.resourceId == kEnglishTableId)
            FallbackLanguage = table;
    }
    if (!FallbackLanguage)
        FallbackLanguage = static_cast<clMsgObject *>(LanguageList->First());
    if (!SelectLanguage(uiCode))
        CurrentLanguage = FallbackLanguage;
    return true;
}

const wchar_t *LangText(int32_t id)
{
    if (!LanguageList)
        return nullptr;
    // GetText gives null for an empty text as well, so an entry left blank in the current language
    // also shows the fallback's text.
    const wchar_t *text = CurrentLanguage ? CurrentLanguage->GetText(id) : nullptr;
    if (!text && FallbackLanguage)
        text = FallbackLanguage->GetText(id);
    return text;
}

const wchar_t *FormatLangText(const wchar_t *format, const wchar_t *arg)
{
    const wchar_t *args[] = {arg};
    return FormatInto(format, args, 1);
}

const wchar_t *FormatLangText2(const wchar_t *format, const wchar_t *arg1, const wchar_t *arg2)
{
    const wchar_t *args[] = {arg1, arg2};
    return FormatInto(format, args, 2);
}

const char *CurrentLanguageCode()
{
    if (!LanguageList)
        return nullptr;
    if (CurrentLanguage)
        return CurrentLanguage->code;
    if (FallbackLanguage)
        return FallbackLanguage->code;
    return nullptr;
}

LANGID CurrentLanguageId()
{
    const char *code = CurrentLanguageCode();
    return code ? LanguageCodeToLangId(code) : UiLanguageId();
}

void SetCurrentLanguage(clMsgObject *table) { CurrentLanguage = table; }

bool SelectLanguage(const char *code)
{
    if (!code || !LanguageList)
        return false;
    for (clZelkObject *member = LanguageList->First(); member; member = member->next) {
        auto *table = static_cast<clMsgObject *>(member);
        // Exactly three bytes are compared, so code must point to at least three readable bytes.
        if (std::memcmp(table->code, code, 3) == 0) {
            CurrentLanguage = table;
            return true;
        }
    }
    return false;
}

int LanguageCharset()
{
    const char *code = CurrentLanguageCode();
    return code ? LanguageCodeToCharset(code) : DEFAULT_CHARSET;
}

const char *FontNameForLanguage(const char *code)
{
    return LanguageCodeToLangId(code) == 1041 ? "MS UI Gothic" : "Arial";
}

const char *LanguageFontName() { return FontNameForLanguage(CurrentLanguageCode()); }

void SetLocaleInfoQuery(LocaleInfoQuery query) { localeQuery = query; }

const wchar_t *LanguageNativeName(const char *code)
{
    static wchar_t name[513];
    LCID locale = MAKELCID(LanguageCodeToLangId(code), SORT_DEFAULT);
    // Cleared first so that a query that writes nothing cannot return the name from an earlier
    // call. The query is offered 512 of the 513 units, which keeps the last one for the
    // terminator.
    name[0] = 0;
    int n = localeQuery ? localeQuery(locale, LOCALE_SNATIVELANGNAME, name, 512)
                        : OsGetLocaleInfoW(locale, LOCALE_SNATIVELANGNAME, name, 512);
    name[512] = 0;
    return n > 0 && name[0] ? name : nullptr;
}

wchar_t *FormatSystemMessage(HMODULE module, LANGID langId, DWORD error)
{
    // No insert arguments are passed, so sequences such as %1 must be left in the text instead of
    // being filled in.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (module)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    // With the allocate flag Windows stores the address of a block of its own here, which is why
    // the address of this pointer is passed as the buffer. That block needs LocalFree, so the text
    // is copied to let callers use free().
    wchar_t *system = nullptr;
    DWORD length =
        OsFormatMessageW(flags, module, error, langId, reinterpret_cast<wchar_t *>(&system), 0, nullptr);
    if (!length || !system) {
        if (system)
            LocalFree(system);
        return nullptr;
    }
    auto *copy = static_cast<wchar_t *>(std::malloc((size_t(length) + 1) * sizeof(wchar_t)));
    if (copy) {
        std::memcpy(copy, system, size_t(length) * sizeof(wchar_t));
        copy[length] = 0;
    }
    LocalFree(system);
    return copy;
}

wchar_t *GetSystemMessageText(LANGID langId, DWORD error, int *charset)
{
    if (langId == 0) {
        if (charset)
            *charset = UiLanguageCharset();
        return FormatSystemMessage(nullptr, 0x0400, error);
    }
    // The charset reported is that of the language that answered, which may differ from the one
    // asked for. If two of the three ids are equal, the same lookup is simply repeated.
    const LANGID tries[] = {langId, 1033, UiLanguageId()};
    for (LANGID tryId : tries) {
        wchar_t *text = FormatSystemMessage(nullptr, tryId, error);
        if (text) {
            if (charset)
                *charset = LangIdToCharset(tryId);
            return text;
        }
    }
    return nullptr;
}
