/*
 * Picks the agreement resource for the current language and turns its bytes into text that a memo
 * can display. LoadAgreementText ties the steps together: it maps the language code to a resource
 * id, falls back to English when that resource cannot be loaded, converts the line endings and
 * copies the result into a block the caller owns. A code's position in the table decides its id,
 * so reordering the entries would pair languages with the wrong texts.
 */
#include "setup/install/licence.h"

#include <cstdlib>
#include <cstring>

#include "foundation/language.h"
#include "foundation/resourcehelpers.h"

namespace {

// Codes in the order of the language tables; the agreement of entry i is 21100 + i.
const char *const kAgreementCodes[] = {"ENG", "CHT", "CHS", "JPN", "KOR", "FRA", "DEU", "ESN",
                                       "ITA", "PTG", "TRK", "PLK", "THA", "RUS", "NLD", "ARA",
                                       "DAN", "LVI", "ETI", "HUN", "CSY", "LTH", "HRV", "SRB",
                                       "SLV", "ROM", "SKY", "BGR", "UKR", "ELL", "SVE"};
constexpr int kEnglishAgreement = 21100;

}  // namespace

// Only the first three characters count, so a longer code matches by its prefix. "CHS" is entry 2
// and gives 21102.
int AgreementResourceId(const char *code)
{
    if (!code || strlen(code) < 3)
        return kEnglishAgreement;
    for (size_t i = 0; i < sizeof kAgreementCodes / sizeof kAgreementCodes[0]; ++i)
        if (strncmp(code, kAgreementCodes[i], 3) == 0)
            return kEnglishAgreement + static_cast<int>(i);
    return kEnglishAgreement;
}

std::wstring AgreementTextForMemo(const void *data, uint32_t size)
{
    std::wstring text;
    const uint32_t units = size / 2;
    const auto *bytes = static_cast<const unsigned char *>(data);
    text.reserve(units + units / 16);
    for (uint32_t i = 0; i < units; ++i) {
        // Built from two bytes, low one first, so the data needs no alignment.
        const wchar_t c = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (i == 0 && c == 0xFEFF)
            continue;
        if (c == L'\r') {
            // The check of i + 1 keeps both byte reads inside the data when a CR is the last unit.
            const bool pairEnd = i + 1 < units && bytes[2 * i + 2] == '\n' && bytes[2 * i + 3] == 0;
            text += L"\r\n";
            // Skipping the LF keeps a CR LF pair one line break, so CR LF LF gives two breaks and
            // not three.
            if (pairEnd)
                ++i;
        } else if (c == L'\n') {
            text += L"\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

wchar_t *LoadAgreementText()
{
    DWORD size = 0;
    const void *data = LoadBinaryResource(AgreementResourceId(CurrentLanguageCode()), &size);
    if (!data)
        data = LoadBinaryResource(kEnglishAgreement, &size);
    if (!data)
        return nullptr;
    std::wstring text;
    try {
        text = AgreementTextForMemo(data, size);
    } catch (...) {
        return nullptr;
    }
    // The extra unit holds the terminating null, which c_str() supplies to the copy below.
    auto *copy = static_cast<wchar_t *>(malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return nullptr;
    memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}
