// The installer's licence page: the agreement text of the current language in a memo.
#pragma once
#include "foundation/pagelist.h"
#include "classlib/classlib.h"

class clPageLisence : public clCustomPage {
public:
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    void Layout();
    // < Back: the start page.
    void BackClick(TObject *sender);

    TMemo *memo = nullptr;
};
