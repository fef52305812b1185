#include "setup/uninstall/formuninstall.h"

#include <new>

#include "foundation/ui/formmove.h"
#include "setup/uninstall/uninstallpagelist.h"

namespace {

// OnDestroy: the wizard goes with the form.
void FormDestroy(TObject *)
{
    if (UninstallPageList) {
        clUninstallPageList *list = UninstallPageList;
        UninstallPageList = nullptr;
        delete list;
    }
}

}  // namespace

TFormUninstall::TFormUninstall(TComponent *owner) : TForm(owner, L"TFormUninstall")
{
    SetName(L"FormUninstall");
    SetColor(clWhite);
    OnDestroy = &FormDestroy;
    clUninstallPageList *list = nullptr;
    try {
        list = new (std::nothrow) clUninstallPageList();
    } catch (...) {
        list = nullptr;
    }
    if (!list) {
        Application->Terminate();
        return;
    }
    UninstallPageList = list;
    list->frame.form = this;
    if (!list->InitWizard()) {
        Application->Terminate();
        return;
    }
    CenterForm(this, nullptr);
}

TFormUninstall::~TFormUninstall()
{
    // The wizard's controls belong to the form; it goes first, while they still exist.
    FormDestroy(this);
}
