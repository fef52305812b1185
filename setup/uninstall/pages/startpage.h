// The uninstaller's confirmation page: the question, the brand picture and the Yes and No
// buttons.
#pragma once
#include "foundation/pagelist.h"
#include "foundation/ui/customcontrols.h"

class clPageUninstallStart : public clCustomPage {
public:
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    // Yes: the progress page, which runs the removal.
    virtual void YesClick(TObject *sender);
    // No: closes the wizard without asking.
    virtual void NoClick(TObject *sender);

    TLabel *questionLabel = nullptr;
    TImage *brandPicture = nullptr;
};
