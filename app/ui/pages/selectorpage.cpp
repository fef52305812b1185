#include "app/ui/pages/selectorpage.h"
#include <string>
#include "app/engine/tree/filetree.h"
#include "app/ui/dialogs/waitpopup.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "foundation/ui/uifactory.h"

namespace {

// The engine's notifications: roots go to the bays' labels, added items to the wait popup.
class BayViews : public FileTreeViews {
public:
    void AddNodeView(FileNode *) override {}
    void RefreshNode(FileNode *) override {}
    void RemoveNodeView(FileNode *, FileNode *node) override;
    void ShowVolumeRoot(int bayIndex, FileNode *root) override;
    void NoteItemAdding(FileNode *source) override { ::NoteItemAdding(source); }
};

BayViews g_views;
TLabel *g_bays[2] = {};
TLabel *g_folderLabel = nullptr;
TLabel *g_nameLabel = nullptr;
bool g_visible = false;
bool g_hooked = false;

// Each bay's label lists the drive roots of its file tree.
void ShowBayRoots()
{
    for (int bay = 0; bay < 2; ++bay) {
        if (!g_bays[bay])
            continue;
        std::wstring text = L"Bay " + std::to_wstring(bay + 1) + L":";
        for (FileNode *root : CurrentRoots)
            if (root && RootVolume(root) && RootVolume(root)->bayIndex == bay && root->name)
                text += L" " + std::wstring(root->name);
        g_bays[bay]->SetCaption(text);
    }
}

void BayViews::RemoveNodeView(FileNode *parent, FileNode *node)
{
    if (!parent && g_visible && node && node->name) {
        for (TLabel *l : g_bays) {
            if (!l)
                continue;
            std::wstring text = l->Caption(), name = L" " + std::wstring(node->name);
            size_t at = text.find(name);
            if (at != std::wstring::npos)
                l->SetCaption(text.erase(at, name.size()));
        }
    }
}

void BayViews::ShowVolumeRoot(int, FileNode *)
{
    if (g_visible)
        ShowBayRoots();
}

TLabel *PageLabel(const wchar_t *name, int top)
{
    TForm *form = static_cast<TForm *>(MainPageList->mainForm);
    TLabel *l = CreateHiddenLabel(form);
    if (l) {
        l->SetName(name);
        l->SetTop(top);
        l->SetLeft(16);
        l->Font().SetHeight(-16);
    }
    return l;
}

}  // namespace

clPageFilesCopySelector::clPageFilesCopySelector() = default;

clPageFilesCopySelector::~clPageFilesCopySelector()
{
    if (GetFileTreeViews() == &g_views)
        SetFileTreeViews(nullptr);
    g_bays[0] = g_bays[1] = nullptr;
    g_folderLabel = g_nameLabel = nullptr;
    g_visible = false;
}

bool clPageFilesCopySelector::Create()
{
    g_bays[0] = PageLabel(L"Bay1Roots", 90);
    g_bays[1] = PageLabel(L"Bay2Roots", 114);
    g_folderLabel = PageLabel(L"AddingFolder", 600);
    g_nameLabel = PageLabel(L"AddingName", 616);
    if (!g_bays[0] || !g_bays[1] || !g_folderLabel || !g_nameLabel)
        return false;
    SetFileTreeViews(&g_views);
    SetDefaultListingFilters();
    return true;
}

void clPageFilesCopySelector::Show()
{
    for (TLabel *l : {g_bays[0], g_bays[1], g_folderLabel, g_nameLabel})
        l->Show();
    g_visible = true;
    ShowBayRoots();
}

void clPageFilesCopySelector::Hide()
{
    g_visible = false;
    for (TLabel *l : {g_bays[0], g_bays[1], g_folderLabel, g_nameLabel})
        if (l)
            l->Hide();
}

void clPageFilesCopySelector::UpdateTexts() { LayoutBays(); }

void ClearAllBayViews()
{
    for (TLabel *l : g_bays)
        if (l)
            l->SetCaption(L"");
}

void InitBays() {}

void ResumeSelector()
{
    g_hooked = true;
    ShowBayRoots();
}

void UnhookAllBayViews() { g_hooked = false; }

void LayoutBays()
{
    if (!MainPageList || !g_folderLabel)
        return;
    TForm *form = static_cast<TForm *>(MainPageList->mainForm);
    g_folderLabel->SetTop(form->ClientHeight() - 56);
    g_nameLabel->SetTop(form->ClientHeight() - 40);
}

void ClearAddingInfo()
{
    if (g_folderLabel)
        g_folderLabel->SetCaption(L"");
    if (g_nameLabel)
        g_nameLabel->SetCaption(L"");
}

void ShowAddingFolder(const wchar_t *path)
{
    if (g_folderLabel)
        g_folderLabel->SetCaption(path ? path : L"");
    if (g_nameLabel)
        g_nameLabel->SetCaption(L"");
}

void ShowAddingName(const wchar_t *name)
{
    if (g_nameLabel)
        g_nameLabel->SetCaption(name ? name : L"");
}
