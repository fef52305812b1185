// The factories that take texts from the language tables and the version helper.
#include "foundation/bindings.h"
#include "foundation/language.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"

TLabel *CreateVersionLabel(TWinControl *parent)
{
    TLabel *label = NewControl<TLabel>(parent);
    if (!label)
        return nullptr;
    label->SetParent(parent);
    label->SetTransparent(true);
    label->SetAutoSize(true);
    label->Font().SetName(L"Arial");
    label->Font().SetStyle(fsBold);
    std::wstring text = L"Ver ";
    // Without a version text the label reads just "Ver ". The cast through unsigned char keeps
    // bytes above 127 from becoming negative when widened.
    if (const char *version = VersionTextScratch(10400))
        for (const char *p = version; *p; ++p)
            text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    label->SetCaption(text);
    return label;
}

const wchar_t *LangTextWithProduct(int32_t id)
{
    const wchar_t *text = LangText(id);
    // A missing text is returned as null and never reaches the formatting.
    if (!text)
        return nullptr;
    return FormatLangText(text, L"Morvantis");
}

// If the tables have no text 20031, ShowError gets null and shows nothing.
void ShowMemoryError() { ShowError(LangText(20031)); }
