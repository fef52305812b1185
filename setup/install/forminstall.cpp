#include "setup/install/forminstall.h"

#include "setup/install/installpagelist.h"

namespace {

// OnDestroy: the wizard goes with the form.
void FormDestroy(TObject *) { CloseSetupWizard(InstallPageList); }

}  // namespace

TFormInstall::TFormInstall(TComponent *owner) : TForm(owner, L"TFormInstall")
{
    SetName(L"FormInstall");
    SetColor(clWhite);
    OnDestroy = &FormDestroy;
    OpenSetupWizard(this, InstallPageList);
}

TFormInstall::~TFormInstall()
{
    // The wizard's controls belong to the form; it goes first, while they still exist.
    FormDestroy(this);
}
