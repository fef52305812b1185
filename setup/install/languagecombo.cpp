/*
 * Lets the general language-list logic work on a combo box by wrapping the box in a small adapter,
 * and keeps the one box the start page uses. A table pointer travels as the object of its line:
 * Add stores it and TableAt reads it back. Until CreateLanguageComboBox has succeeded the shared
 * pointer is null, and showing, moving or setting a handler does nothing.
 */
#include "setup/install/languagecombo.h"

#include <vector>

#include "foundation/langcodes.h"
#include "foundation/language.h"
#include "foundation/ui/customcontrols.h"

namespace {

TComboBox *languageBox = nullptr;

// The combo box as the language fill logic sees a list.
class ComboLanguageView : public LanguageListView {
public:
    explicit ComboLanguageView(TComboBox *box) : box_(box) {}
    void Clear() override { box_->Clear(); }
    int Add(const wchar_t *text, clMsgObject *table) override
    {
        // The pointer is only cast to fit the object slot, so TableAt must cast it back before
        // anything uses it as a table.
        return box_->AddItem(text, reinterpret_cast<TObject *>(table));
    }
    int Count() const override { return box_->Count(); }
    void Select(int index) override { box_->SetItemIndex(index); }
    int Selected() const override { return box_->ItemIndex(); }
    clMsgObject *TableAt(int index) const override
    {
        return reinterpret_cast<clMsgObject *>(box_->ItemObject(index));
    }
    void SetFontCharset(int charset) override { box_->Font().SetCharset(static_cast<uint8_t>(charset)); }

private:
    TComboBox *box_;
};

}  // namespace

bool FillLanguageComboBox(TComboBox *box, int textId)
{
    if (!box)
        return false;
    // The adapter is a local, so the fill logic may use it only during this call.
    ComboLanguageView view(box);
    return FillLanguageListBox(&view, textId);
}

bool SelectComboLanguage(TComboBox *box)
{
    if (!box)
        return false;
    ComboLanguageView view(box);
    return ApplyLanguageSelection(&view);
}

bool CreateLanguageComboBox(TForm *form)
{
    // A repeated call succeeds and keeps the first box, even when another form is passed.
    if (languageBox)
        return true;
    TComboBox *box = NewControl<TComboBox>(form);
    if (!box)
        return false;
    box->SetName(L"LanguageBox");
    box->SetVisible(false);
    box->SetParent(form);
    box->SetCursor(crHandPoint);
    box->Font().SetName(L"Arial");
    box->Font().SetHeight(-12);
    box->Font().SetColor(0x000000);
    // The result is not checked: a box left without lines still counts as created.
    FillLanguageComboBox(box, 20001);
    box->SetTop(210);
    box->SetWidth(226);
    box->BringToFront();
    languageBox = box;
    return true;
}

TComboBox *LanguageComboBox() { return languageBox; }

void ShowLanguageComboBox(bool visible)
{
    if (languageBox)
        languageBox->SetVisible(visible);
}

void SetLanguageComboBoxLeft(int x)
{
    if (languageBox)
        languageBox->SetLeft(x);
}

void SetLanguageComboBoxOnChange(TNotifyEvent handler)
{
    if (languageBox)
        languageBox->OnChange = std::move(handler);
}

bool ApplyComboLanguage() { return SelectComboLanguage(languageBox); }

// A null list counts as no choice, so the start page then keeps the box hidden.
bool HasSeveralLanguages() { return LanguageList && LanguageList->Count() > 1; }
