// The installer's main form: a white borderless window, centred on the screen, on which
// the wizard builds itself.
#pragma once
#include "classlib/classlib.h"

class TFormInstall : public TForm {
public:
    // Makes the wizard and runs its start-up; when that fails (or after a silent install)
    // the application is told to end.
    explicit TFormInstall(TComponent *owner);
    ~TFormInstall() override;
};
