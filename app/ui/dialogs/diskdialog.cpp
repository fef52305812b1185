/*
 * Finds out which dock disk this copy of the program is to serve. SelectDisk comes first: it
 * empties the list and has FillDiskDialog enter the free docks. ChooseDisk then answers from that
 * list, showing the modal dialog only when there are several lines, and OpenChosenDisk opens the
 * result. DiskDialogOk and DiskDialogCancel leave their outcome in the dialog record, where
 * ChooseDisk reads it once the dialog has closed.
 */
#include "app/ui/dialogs/diskdialog.h"
#include <cstdio>
#include <cstdlib>
#include "app/engine/dock/dockcommands.h"
#include "app/ui/devicewatch.h"
#include "app/ui/dialogs/selectordialog.h"
#include "app/ui/instances.h"
#include "app/ui/mainpagelist.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "foundation/language.h"

namespace {

SelectorDialog *g_disk = nullptr;

// The list line's object: the disk it stands for.
class DiskLine : public TObject {
public:
    explicit DiskLine(clDisk *d) : disk(d) {}
    // Not owned: deleting a line leaves the disk object alone.
    clDisk *disk;
};

// Owns the line objects; the list box items only point at them.
std::vector<DiskLine *> g_lines;

clDisk *LineDisk(int index)
{
    // The cast gives null for an item without a DiskLine, and the caller then gets a null disk.
    auto *line = dynamic_cast<DiskLine *>(g_disk->list->ItemObject(index));
    return line ? line->disk : nullptr;
}

void ClearLines()
{
    // The box is emptied before the lines are freed, so no item is left pointing at a deleted
    // object.
    g_disk->list->Clear();
    for (DiskLine *l : g_lines)
        delete l;
    g_lines.clear();
}

}  // namespace

SelectorDialog *DiskDialog() { return g_disk; }

bool CreateDiskDialog()
{
    g_disk = NewControl<SelectorDialog>();
    if (!g_disk)
        return false;
    InitSelectorDialog(g_disk);
    if (!CreateSelectorDialog(g_disk, L"DiskDialog"))
        return false;
    g_disk->form->SetClientWidth(500);
    g_disk->form->SetClientHeight(400);
    return AddSelectorDialogList(g_disk, NewControl<TListBox>(g_disk->form), L"DiskList");
}

void SetDiskDialogHandlers()
{
    SetSelectorDialogHandlers(
        g_disk,
        [](TObject *) {
            // Looked up at each click, so the handlers can be set before the page list exists.
            if (MainPageList)
                MainPageList->OnDiskOk();
        },
        [](TObject *) {
            if (MainPageList)
                MainPageList->OnDiskCancel();
        });
}

bool SelectDisk()
{
    if (!g_disk)
        return false;
    const wchar_t *title = LangText(20052);
    g_disk->title->SetCaption(title ? title : L"");
    // Forgets the choice of an earlier round, so PreselectDiskDialogLine falls back to the first
    // line.
    g_disk->chosenDisk = nullptr;
    ClearLines();
    return FillDiskDialog();
}

std::string FormatDockDiskLine(clDisk *disk)
{
    const char *name = disk->GetDisplayName();
    std::string size = SizeText(disk->GetDiskSize());
    std::string letters = DriveLettersText(DriveLetterMask(disk));
    // A null name leaves a line that starts with " - "; a disk without drive letters gets no
    // brackets.
    std::string line = std::string(name ? name : "") + " - " + size;
    if (!letters.empty())
        line += " (" + letters + ")";
    return line;
}

void AddDiskDialogLine(clDisk *disk, const std::string &text)
{
    DiskLine *line = NewControl<DiskLine>(disk);
    // Without memory the disk is simply left out of the list.
    if (!line)
        return;
    g_lines.push_back(line);
    g_disk->list->AddItem(WidenAnsi(text.c_str()), line);
}

// Appends to whatever the list holds, so SelectDisk clears it beforehand. Once the instance table
// is collected, both ways out free it.
bool FillDiskDialog()
{
    clDeviceList *disks = FindDeviceList(kDeviceKindDisk);
    if (!disks)
        return false;
    InstanceTable table;
    if (!CollectInstances(&table, static_cast<uint32_t>(disks->Count())))
        return false;
    int choosing = FindOlderChoosingInstance(&table);
    if (choosing != -1) {
        ActivateInstance(&table, choosing);
        FreeInstanceTable(&table);
        return false;
    }
    for (clZelkObject *o = disks->First(); o; o = o->next) {
        auto *disk = static_cast<clDisk *>(static_cast<clDevice *>(o));
        // A removed disk can stay in the device list until a poll deletes it, so it has to be
        // filtered out here.
        if (IsDeviceRemoved(disk) || !IsDockDisk(disk))
            continue;
        if (FindInstance(&table, disk->GetDeviceNumber()) != -1)
            continue;
        AddDiskDialogLine(disk, FormatDockDiskLine(disk));
    }
    FreeInstanceTable(&table);
    return true;
}

bool DiskDialogIsEmpty() { return !g_disk || g_disk->list->Count() == 0; }

void ApplyDiskDialogLanguage() { ApplySelectorDialogLanguage(g_disk); }

void PreselectDiskDialogLine()
{
    for (int i = 0; i < g_disk->list->Count(); ++i)
        if (g_disk->chosenDisk && LineDisk(i) == g_disk->chosenDisk) {
            g_disk->list->SetItemIndex(i);
            return;
        }
    if (g_disk->list->Count() > 0)
        g_disk->list->SetItemIndex(0);
}

clDisk *ChooseDisk()
{
    if (!g_disk)
        return nullptr;
    ApplyDiskDialogLanguage();
    PreselectDiskDialogLine();
    int n = g_disk->list->Count();
    if (n == 0)
        return nullptr;
    // A single dock needs no question; this path leaves the record's result flag untouched.
    if (n == 1) {
        g_disk->chosenDisk = LineDisk(0);
        return g_disk->chosenDisk;
    }
    ShowSelectorDialogModal(g_disk);
    return g_disk->result ? g_disk->chosenDisk : nullptr;
}

bool OpenChosenDisk()
{
    clDisk *disk = ChooseDisk();
    if (!disk)
        return false;
    OpenDock(disk);
    return true;
}

void DiskDialogOk()
{
    int i = g_disk->list->ItemIndex();
    // With no line selected the index is negative, and the dialog closes without recording a
    // choice.
    if (i >= 0) {
        g_disk->chosenDisk = LineDisk(i);
        g_disk->result = true;
    }
    CloseSelectorDialog(g_disk);
}

void DiskDialogCancel()
{
    g_disk->chosenDisk = nullptr;
    g_disk->result = false;
    CloseSelectorDialog(g_disk);
}
