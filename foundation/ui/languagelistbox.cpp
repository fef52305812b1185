/*
 * Keeps a vector of table pointers beside the list lines, so that a line's index finds its table.
 * Clear and Add change both together.
 */
#include "foundation/ui/languagelistbox.h"

void TLanguageListBox::Clear()
{
    TListBox::Clear();
    tables_.clear();
}

int TLanguageListBox::Add(const wchar_t *text, clMsgObject *table)
{
    int index = AddItem(text ? text : L"", nullptr);
    // A failed insertion stores no table.
    if (index < 0)
        return -1;
    tables_.push_back(table);
    return index;
}

clMsgObject *TLanguageListBox::TableAt(int index) const
{
    return index >= 0 && index < static_cast<int>(tables_.size()) ? tables_[static_cast<size_t>(index)]
                                                                  : nullptr;
}
