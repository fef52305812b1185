/*
 * Lets a test drive and observe the installer from outside through the test channel.
 * InstallInstallerTestSupport sets the channel up and registers a describer, which adds combo box,
 * memo and progress bar state to the dump, and a command that picks a combo box line. Both are
 * called later by the channel, while progress values take a separate path through an observer into
 * a log file.
 */
#include "setup/install/testbuild/installtestsupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "classlib/classlib.h"
#include "classlib/testchannel/testchannel.h"
#include "foundation/ui/testchannel/uidescribers.h"
#include "setup/common/progressbar.h"

namespace {

std::string progressLog;

void LogProgress(int percent)
{
    // The file is opened and closed for each value, so a test can read it while the installer runs
    // and nothing is lost in a buffer if the process is killed. If it cannot be opened, the value
    // is skipped.
    if (FILE *f = fopen(progressLog.c_str(), "a")) {
        fprintf(f, "%d\n", percent);
        fclose(f);
    }
}

// Searches depth first and returns the first match, so with duplicate names the earlier branch
// wins. The root's own name is not tested, and no match gives null.
TComponent *FindNamed(TComponent *root, const std::wstring &name)
{
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent *c = root->Component(i);
        if (c->Name() == name)
            return c;
        if (TComponent *found = FindNamed(c, name))
            return found;
    }
    return nullptr;
}

// select INDEX NAME: the line becomes the box's selection and the box tells its parent, as
// after a pick with the mouse.
std::string Select(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        return "error select INDEX NAME";
    auto *box = dynamic_cast<TComboBox *>(FindNamed(Application, WidenAnsi(args[1].c_str())));
    if (!box || !box->Handle())
        return "error no combo box " + args[1];
    if (!box->Showing())
        return "error not showing";
    const int index = atoi(args[0].c_str());
    if (index < 0 || index >= box->Count())
        return "error no line " + args[0];
    SendMessageW(box->Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a mouse pick would cause
    // is sent by hand. Without it the line would change but the form would not react.
    SendMessageW(GetParent(box->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box->Handle()), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(box->Handle()));
    return "ok";
}

// The fields extend the control's own line, while lines adds separate ones, here one for each
// combo box item. Names and texts are escaped because tabs and line ends separate the parts.
void Describe(TComponent *c, std::string &fields, std::string &lines)
{
    if (auto *box = dynamic_cast<TComboBox *>(c)) {
        fields += "\tselected=" + std::to_string(box->ItemIndex());
        for (int i = 0; i < box->Count(); ++i)
            lines += "item\tof=" + TestEscape(c->Name()) + "\tindex=" + std::to_string(i) +
                     "\ttext=" + TestEscape(box->ItemText(i)) +
                     "\tselected=" + (box->ItemIndex() == i ? "1" : "0") + "\n";
    }
    if (auto *memo = dynamic_cast<TMemo *>(c)) {
        fields += "\ttext=" + TestEscape(memo->Text());
        fields += std::string("\treadonly=") + (memo->ReadOnly() ? "1" : "0");
        fields += "\tlines=" + std::to_string(memo->LineCount());
        fields += "\tfirstline=" + std::to_string(memo->FirstVisibleLine());
        // A memo without a window has no style to read, so it is reported as having no scroll bar.
        const LONG style = memo->Handle() ? GetWindowLongW(memo->Handle(), GWL_STYLE) : 0;
        fields += std::string("\tvscroll=") + ((style & WS_VSCROLL) ? "1" : "0");
    }
    if (auto *bar = dynamic_cast<TclStdProgressBar *>(c)) {
        char position[32];
        snprintf(position, sizeof position, "%.2f", bar->GetPosition());
        fields += std::string("\tposition=") + position;
        // A width of -1 tells a missing fill shape from an empty one, which has width 0.
        fields += "\tfill=" + std::to_string(bar->fillShape ? bar->fillShape->Width() : -1);
    }
}

}  // namespace

void InstallInstallerTestSupport()
{
    InstallTestChannel();
    RegisterCustomControlDescribers();
    RegisterTestDescriber(&Describe);
    RegisterTestCommand("select", Select, true);
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("MORVANTIS_PROGRESS_LOG", path, sizeof path);
    // The call returns 0 for an unset or empty variable and the needed size when the buffer is too
    // small. Either way path holds no usable name and no observer is set.
    if (n > 0 && n < sizeof path) {
        progressLog = path;
        SetProgressObserver(&LogProgress);
    }
}
