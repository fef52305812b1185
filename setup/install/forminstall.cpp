#include "setup/install/forminstall.h"

#include <new>

#include "foundation/ui/formmove.h"
#include "setup/install/installpagelist.h"

namespace {

// OnDestroy: the wizard goes with the form.
void FormDestroy(TObject *)
{
    if (InstallPageList) {
        clInstallPageList *list = InstallPageList;
        InstallPageList = nullptr;
        delete list;
    }
}

}  // namespace

TFormInstall::TFormInstall(TComponent *owner) : TForm(owner, L"TFormInstall")
{
    SetName(L"FormInstall");
    SetColor(clWhite);
    OnDestroy = &FormDestroy;
    clInstallPageList *list = nullptr;
    try {
        list = new (std::nothrow) clInstallPageList();
    } catch (...) {
        list = nullptr;
    }
    if (!list) {
        Application->Terminate();
        return;
    }
    InstallPageList = list;
    list->frame.form = this;
    if (!list->InitWizard()) {
        Application->Terminate();
        return;
    }
    CenterForm(this, nullptr);
}

TFormInstall::~TFormInstall()
{
    // The wizard's controls belong to the form; it goes first, while they still exist.
    FormDestroy(this);
}
