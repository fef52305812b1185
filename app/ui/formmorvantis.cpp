#include "app/ui/formmorvantis.h"
#include <new>
#include "app/ui/mainpagelist.h"

namespace {

// OnDestroy: the page list goes with the form.
void FormDestroy(TObject *)
{
    if (MainPageList) {
        clMainPageList *list = MainPageList;
        MainPageList = nullptr;
        delete list;
    }
}

}  // namespace

TFormMorvantis::TFormMorvantis(TComponent *owner) : TForm(owner, L"TFormMorvantis")
{
    SetName(L"MainForm");
    SetColor(clWhite);
    Font().SetName(L"MS Sans Serif");
    Font().SetHeight(-12);
    OnDestroy = &FormDestroy;
    clMainPageList *list = nullptr;
    try {
        list = new (std::nothrow) clMainPageList();
    } catch (...) {
        list = nullptr;
    }
    if (!list) {
        Application->Terminate();
        return;
    }
    MainPageList = list;
    list->mainForm = this;
    if (!list->Start())
        Application->Terminate();
}

TFormMorvantis::~TFormMorvantis()
{
    // The page list's controls belong to the form; it goes first, while they still exist.
    FormDestroy(this);
}

LRESULT TFormMorvantis::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = TForm::WndProc(msg, wp, lp);
    LRESULT routed = 0;
    if (MainPageList && MainPageList->RouteWindowMessage(msg, wp, lp, &routed))
        return routed;
    return result;
}
