/*
 * Copies the dialog's fields into an OPENFILENAMEW, runs the system's modal save dialog and copies
 * the answer back. FileName and FilterIndex change only on success, so a cancelled dialog leaves
 * the caller's values as they were.
 */
#include "classlib/dialogs.h"
#include <commdlg.h>
#include <vector>

DWORD TSaveDialog::SystemFlags() const
{
    DWORD flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    if (Options & ofOverwritePrompt)
        flags |= OFN_OVERWRITEPROMPT;
    if (Options & ofHideReadOnly)
        flags |= OFN_HIDEREADONLY;
    if (Options & ofEnableSizing)
        flags |= OFN_ENABLESIZING;
    return flags;
}

bool TSaveDialog::Execute()
{
    // The filter as the system wants it: each part ends with a NUL, the list with two.
    std::vector<wchar_t> filter(Filter.begin(), Filter.end());
    // With the two NULs added below, "Text (txt)|*.txt" becomes "Text (txt)", NUL, "*.txt", NUL,
    // NUL: one description and its pattern.
    for (wchar_t &c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    // Room for the longest path the system accepts.
    std::vector<wchar_t> name(32768, L'\0');
    // copy() writes no terminator. The buffer starts zeroed and its last element is left out, so
    // the name stays terminated even when it is cut at 32767 characters.
    FileName.copy(name.data(), name.size() - 1);

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    auto *window = dynamic_cast<TWinControl *>(Owner());
    ofn.hwndOwner = window ? window->Handle() : nullptr;
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.data();
    ofn.nFilterIndex = static_cast<DWORD>(FilterIndex < 0 ? 0 : FilterIndex);
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    ofn.Flags = SystemFlags();
    if (!GetSaveFileNameW(&ofn))
        return false;
    FileName = name.data();
    FilterIndex = static_cast<int>(ofn.nFilterIndex);
    return true;
}
