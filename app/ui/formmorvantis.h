// The main form: a white borderless window of class "TFormMorvantis" whose frame and pages
// are built in code by the main page list.
#pragma once
#include "classlib/classlib.h"

class TFormMorvantis : public TForm {
public:
    // Makes the main page list and runs its start-up; a failure terminates the application.
    explicit TFormMorvantis(TComponent *owner);
    ~TFormMorvantis() override;
    // The form's own handling first, then the main page list's routing.
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};
