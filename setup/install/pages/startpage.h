// The installer's start page: language choice, licence agreement box and link, and the
// Options, Install and Quit buttons.
#pragma once
#include "foundation/pagelist.h"
#include "foundation/ui/checkbox.h"

class clPageInstallStart : public clCustomPage {
public:
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    // The agreement link: the licence page.
    virtual void AgreementClick(TObject *sender);
    // Quit: asks, then closes the wizard.
    virtual void QuitClick(TObject *sender);
    // Install: the progress page.
    virtual void InstallClick(TObject *sender);
    void LanguageChange(TObject *sender);
    void AgreementCheckChange(TObject *sender);
    void OptionsClick(TObject *sender);

    TLabel *languageLabel = nullptr;
    TclCheckBox *agreementBox = nullptr;
    TLabel *agreementLink = nullptr;
    TImage *brandPicture = nullptr;
};

// The wizard's actions behind the start page's controls.
void QueryQuit();
void ShowAgreement();
void StartInstall();
void ShowInstallOptions();
// The Install button is enabled exactly while the agreement box is checked.
void UpdateInstallButton();
// The language chosen in the combo box becomes current and every text follows.
void InstallLanguageChanged();
