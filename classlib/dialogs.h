// The system's common dialogs: the save dialog.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include "classlib/controls.h"

// Options of the save dialog.
enum TOpenOption : uint32_t {
    ofOverwritePrompt = 1u << 0,  // asks before an existing file is replaced
    ofHideReadOnly = 1u << 1,     // no read-only check box
    ofEnableSizing = 1u << 2,     // the dialog can be resized
};
using TOpenOptions = uint32_t;

// The system's save dialog. It never changes the program's current folder (a folder left
// current on a volume keeps that volume open).
class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TComponent *owner) : TComponent(owner) {}

    // Extension added when the user types a name without one (without the dot).
    std::wstring DefaultExt;
    // Pairs of description and pattern, separated by '|': "Text (txt)|*.txt".
    std::wstring Filter;
    int FilterIndex = 1;
    // Name shown at the start; after Execute the chosen full path.
    std::wstring FileName;
    std::wstring InitialDir;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;

    // Shows the dialog modally over the owner's window (when the owner is a windowed control)
    // and returns true when the user chose a name (in FileName); false when cancelled or when
    // the dialog could not be shown.
    bool Execute();
    // The OPENFILENAME flags the options give (OFN_NOCHANGEDIR and OFN_PATHMUSTEXIST always).
    DWORD SystemFlags() const;
};
