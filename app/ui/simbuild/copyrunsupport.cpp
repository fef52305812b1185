// What the simulated-dock build adds for the copy pages: test commands that plan items and
// start the run as the selector page does, the rows of the copy event list and the state of
// the speed chart in the control dump, and the power-off seam, which in this build records
// the request instead of ending the session.
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/engine/tree/filetree.h"
#include "app/ui/mainpages.h"
#include "app/ui/pages/progresspage.h"
#include "app/ui/pages/resultpage.h"
#include "app/ui/views/copyreportlist.h"
#include "app/ui/views/speedchart.h"
#include "classlib/testchannel/testchannel.h"

namespace {

using Args = std::vector<std::string>;

std::wstring Widen(const std::string &s)
{
    std::wstring w;
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    w.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The node of "E:\a\b" in the current trees (folders listed on the way); null when missing.
FileNode *NodeOfPath(const std::wstring &path)
{
    if (path.size() < 2 || path[1] != L':')
        return nullptr;
    const wchar_t letter = static_cast<wchar_t>(towupper(path[0]));
    if (letter < L'A' || letter > L'Z')
        return nullptr;
    FileNode *node = CurrentRoots[letter - L'A'];
    size_t start = 3;
    while (node && start < path.size()) {
        if (ListFolder(node) != 0)
            return nullptr;
        size_t cut = path.find(L'\\', start);
        const std::wstring part = path.substr(start, cut == std::wstring::npos ? cut : cut - start);
        node = FindChildByName(node, part.c_str());
        if (cut == std::wstring::npos)
            break;
        start = cut + 1;
    }
    return node;
}

// plan SOURCE TARGETFOLDER: the source item planned into the target folder, as a drop does.
std::string Plan(const Args &args)
{
    if (args.size() != 2)
        return "error plan SOURCE TARGETFOLDER";
    FileNode *source = NodeOfPath(Widen(args[0]));
    FileNode *target = NodeOfPath(Widen(args[1]));
    if (!source || !target)
        return "error no item " + std::string(source ? args[1] : args[0]);
    DWORD error = AddToPlan(target, source);
    return error ? "error plan " + std::to_string(error) : "ok planned " + args[0];
}

// start: what the selector page's Start does (the whole run happens inside).
std::string Start(const Args &)
{
    ShowProgressPage();
    return "ok started";
}

uint64_t PlannedBelow(const FileNode *node)
{
    uint64_t n = 0;
    for (const FileNode *c = node->firstChild; c; c = c->next)
        n += (!c->existsOnDisk && !c->isFolder ? 1 : 0) + PlannedBelow(c);
    return n;
}

// probe planned: the planned files of every current tree.
std::string Probe(const Args &args)
{
    if (args.empty() || args[0] != "planned")
        return "error copyprobe planned";
    uint64_t n = 0;
    for (FileNode *root : CurrentRoots)
        if (root)
            n += PlannedBelow(root);
    return "ok " + std::to_string(n);
}

void Describe(TComponent *c, std::string &fields, std::string &lines)
{
    if (auto *list = dynamic_cast<TclCopyReport *>(c)) {
        for (int i = 0; i < list->Count(); ++i) {
            TListItem *item = list->Item(i);
            const auto &sub = item->SubItems();
            lines += "row\tof=" + TestEscape(c->Name()) + "\tindex=" + std::to_string(i) +
                     "\ttime=" + TestEscape(item->Caption()) +
                     "\tevent=" + TestEscape(sub.size() > 0 ? sub[0] : std::wstring()) +
                     "\treason=" + TestEscape(sub.size() > 1 ? sub[1] : std::wstring()) + "\n";
        }
        fields += "\trows=" + std::to_string(list->Count());
    }
    if (auto *chart = dynamic_cast<TclSpeedChart *>(c)) {
        int fill = 0, area = 0;
        if (chart->image) {
            const TBitmap &b = chart->image->Picture().Bitmap();
            for (uint32_t p : b.Pixels()) {
                const TColor colour = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
                fill += colour == chart->progressColour;
                area += colour == chart->speedAreaColour;
            }
        }
        char text[200];
        snprintf(text, sizeof text, "\tdata=%d\tposition=%llu\ttotal=%llu\tfill=%d\tarea=%d",
                 chart->HasData() ? 1 : 0, static_cast<unsigned long long>(chart->position),
                 static_cast<unsigned long long>(chart->total), fill, area);
        fields += text;
        if (chart->label)
            fields += "\tspeed=" + TestEscape(chart->label->Caption());
    }
}

// The power-off request in this build: written into poweroff.txt of the test's data folder
// (MORVANTIS_DATA_ROOT), with whether every report on the desktops was closed by then.
BOOL WINAPI RecordPowerOff(UINT flags, DWORD reason)
{
    int reports = 0, closed = 0;
    for (const std::wstring &folder : ReportDesktopFolders()) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"\\Morvantis Result *.txt").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        do {
            ++reports;
            HANDLE f = CreateFileW((folder + L"\\" + found.cFileName).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                ++closed;
                CloseHandle(f);
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    char root[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("MORVANTIS_DATA_ROOT", root, sizeof root);
    if (n == 0 || n >= sizeof root)
        return TRUE;
    const std::string path = std::string(root) + "\\poweroff.txt";
    if (FILE *out = fopen(path.c_str(), "a")) {
        fprintf(out, "flags=%u reason=%lu reports=%d closed=%d\n", flags, static_cast<unsigned long>(reason),
                reports, closed);
        fclose(out);
    }
    return TRUE;
}

struct Registrar {
    Registrar()
    {
        RegisterTestCommand("plan", Plan, true);
        RegisterTestCommand("start", Start, true);
        RegisterTestCommand("copyprobe", Probe, false);
        RegisterTestDescriber(Describe);
        SetExitWindowsCall(RecordPowerOff);
    }
} TheRegistrar;

}  // namespace
