// The list box in which the user picks a language: a list box whose lines carry tables.
#pragma once
#include <vector>
#include "classlib/stdctrls.h"
#include "foundation/langcodes.h"

class TLanguageListBox : public TListBox, public LanguageListView {
public:
    explicit TLanguageListBox(TComponent *owner) : TListBox(owner) {}
    void Clear() override;
    int Add(const wchar_t *text, clMsgObject *table) override;
    int Count() const override { return TListBox::Count(); }
    void Select(int index) override { SetItemIndex(index); }
    int Selected() const override { return ItemIndex(); }
    clMsgObject *TableAt(int index) const override;
    void SetFontCharset(int charset) override { Font().SetCharset(static_cast<uint8_t>(charset)); }

private:
    std::vector<clMsgObject *> tables_;
};
