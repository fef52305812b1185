// The start page's language choice: one combo box on the form whose lines carry the loaded
// language tables.
#pragma once
#include "classlib/classlib.h"

// Fills the box with a line per loaded table (its text of textId, else its code's native
// name), selects the current language's line (else the first) and sets the font charset.
// False without a box or without loaded tables.
bool FillLanguageComboBox(TComboBox *box, int textId);
// Makes the selected line's table the current language; false without tables or selection.
bool SelectComboLanguage(TComboBox *box);
// Creates the program's box on the form (drop-down list, hand cursor, "Arial" -12, filled
// with the tables' names, top 210, width 226, hidden); false when it cannot be made.
bool CreateLanguageComboBox(TForm *form);
// The program's box; null before CreateLanguageComboBox.
TComboBox *LanguageComboBox();
void ShowLanguageComboBox(bool visible);
void SetLanguageComboBoxLeft(int x);
void SetLanguageComboBoxOnChange(TNotifyEvent handler);
// SelectComboLanguage of the program's box.
bool ApplyComboLanguage();
// More than one language table is loaded.
bool HasSeveralLanguages();
