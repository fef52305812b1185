// The uninstaller's main form: borderless, white, centred on the screen; it owns the wizard.
#pragma once
#include "classlib/classlib.h"

class TFormUninstall : public TForm {
public:
    // Creates the wizard on this form; when it cannot start, the program terminates.
    explicit TFormUninstall(TComponent *owner);
    ~TFormUninstall() override;
};
