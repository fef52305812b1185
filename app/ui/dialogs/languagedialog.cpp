/*
 * Lets the user switch the program's language through a modal dialog. The window and its list are
 * built once by CreateLanguageDialog, and ChooseLanguage can then show them repeatedly. The result
 * flag set by LanguageDialogOk or LanguageDialogCancel decides whether the list's selection is
 * applied.
 */
#include "app/ui/dialogs/languagedialog.h"
#include "app/ui/dialogs/selectordialog.h"
#include "app/ui/mainpagelist.h"
#include "foundation/language.h"
#include "foundation/ui/languagelistbox.h"

namespace {

SelectorDialog *g_lang = nullptr;
TLanguageListBox *g_list = nullptr;

}  // namespace

SelectorDialog *LanguageDialog() { return g_lang; }

bool CreateLanguageDialog()
{
    g_lang = NewControl<SelectorDialog>();
    if (!g_lang)
        return false;
    InitSelectorDialog(g_lang);
    if (!CreateSelectorDialog(g_lang, L"LanguageDialog"))
        return false;
    g_lang->form->SetClientWidth(300);
    g_lang->form->SetClientHeight(400);
    g_list = NewControl<TLanguageListBox>(g_lang->form);
    if (!AddSelectorDialogList(g_lang, g_list, L"LanguageList"))
        return false;
    FillLanguageListBox(g_list, 20001);
    return true;
}

void SetLanguageDialogHandlers()
{
    SetSelectorDialogHandlers(
        g_lang,
        [](TObject *) {
            if (MainPageList)
                MainPageList->OnLanguageOk();
        },
        [](TObject *) {
            if (MainPageList)
                MainPageList->OnLanguageCancel();
        });
}

bool ChooseLanguage()
{
    if (!g_lang)
        return false;
    // Texts are fetched at every showing, because an earlier choice may have changed the language;
    // a missing title becomes an empty caption.
    const wchar_t *title = LangText(20016);
    g_lang->title->SetCaption(title ? title : L"");
    ApplySelectorDialogLanguage(g_lang);
    SelectCurrentLanguage(g_list);
    ShowSelectorDialogModal(g_lang);
    if (!g_lang->result)
        return false;
    // The selection is read from the list only now, after closing, which is why LanguageDialogOk
    // records nothing but the flag.
    return ApplyLanguageSelection(g_list);
}

void LanguageDialogOk()
{
    g_lang->result = true;
    CloseSelectorDialog(g_lang);
}

void LanguageDialogCancel()
{
    g_lang->result = false;
    CloseSelectorDialog(g_lang);
}
