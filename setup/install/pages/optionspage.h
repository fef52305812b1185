// The installer's options page: the install location and the desktop shortcut box.
#pragma once
#include "foundation/pagelist.h"
#include "foundation/ui/checkbox.h"

class clPageInstallOptions : public clCustomPage {
public:
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    void Layout();
    // < Back: the start page.
    void BackClick(TObject *sender);

    TLabel *caption = nullptr;
    TclCheckBox *desktopBox = nullptr;  // read when the installation starts; starts checked
    TLabel *desktopLabel = nullptr;
};
