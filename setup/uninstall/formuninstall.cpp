#include "setup/uninstall/formuninstall.h"

#include "setup/uninstall/uninstallpagelist.h"

namespace {

// OnDestroy: the wizard goes with the form.
void FormDestroy(TObject *) { CloseSetupWizard(UninstallPageList); }

}  // namespace

TFormUninstall::TFormUninstall(TComponent *owner) : TForm(owner, L"TFormUninstall")
{
    SetName(L"FormUninstall");
    SetColor(clWhite);
    OnDestroy = &FormDestroy;
    OpenSetupWizard(this, UninstallPageList);
}

TFormUninstall::~TFormUninstall()
{
    // The wizard's controls belong to the form; it goes first, while they still exist.
    FormDestroy(this);
}
