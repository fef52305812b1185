// The language dialog: one line per language table, the chosen table becomes current.
#pragma once

struct SelectorDialog;

// The record, the window and the list of tables (each table's own name); false on failure.
bool CreateLanguageDialog();
SelectorDialog *LanguageDialog();
// OK and Cancel call the main page list's handlers.
void SetLanguageDialogHandlers();
// Shows the dialog with the current language selected; true when OK made a table current.
bool ChooseLanguage();
void LanguageDialogOk();
void LanguageDialogCancel();
