/*
 * Lets a test drive the simulated dock and read the program's state through text commands answered
 * with "ok" or "error". InstallSimBuildSupport settles the data folder first, then installs the
 * channel and registers the describers and commands; EndSimBuildSupport clears the simulation at
 * the end. The handlers keep no state of their own: they call the simulation or read the global
 * drive roots, bay slots, timer and wait popup.
 */
#include "app/ui/simbuild/simsupport.h"
#include <cstdlib>
#include <string>
#include <vector>
#include "app/engine/dock/bayslots.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainframe.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/dialogs/waitpopup.h"
#include "classlib/classlib.h"
#include "classlib/testchannel/testchannel.h"
#include "foundation/settings.h"
#include "foundation/ui/testchannel/uidescribers.h"
#include "sim/simdock.h"

namespace {

using Args = std::vector<std::string>;

// Turns the simulation's refusal of an event, such as one that does not fit the dock's present
// state, into an error answer.
std::string Result(bool ok) { return ok ? "ok" : "error the event does not apply"; }

// sim EVENT [BAY]: one of the simulation's scripted events, sent from the program's own thread.
std::string SimEvent(const Args &args)
{
    if (args.empty())
        return "error sim EVENT [BAY]";
    const std::string &e = args[0];
    // The bay falls back to 0 when it is left out, and atoi also gives 0 for text that is no
    // number.
    int bay = args.size() > 1 ? atoi(args[1].c_str()) : 0;
    if (e == "insert")
        return Result(SimInsertDisk(bay));
    if (e == "remove")
        return Result(SimRemoveDisk(bay));
    if (e == "plug")
        return Result(SimPlugDock());
    if (e == "unplug")
        return Result(SimUnplugDock());
    if (e == "suspend") {
        SimSuspend();
        return "ok";
    }
    if (e == "resume") {
        SimResume();
        return "ok";
    }
    return "error unknown event " + e;
}

std::string Probe(const Args &args)
{
    std::string what = args.empty() ? std::string() : args[0];
    if (what == "roots") {
        std::string out = "ok";
        for (int i = 0; i < kDriveLetterCount; ++i)
            if (FileNode *root = CurrentRoots[i]) {
                const RootVolumeInfo *v = RootVolume(root);
                // The array index is the letter's distance from A, so 4 is written as "E". A root
                // without volume information is shown with bay -1.
                out += " " + std::string(1, static_cast<char>('A' + i)) + ":" +
                       std::to_string(v ? v->bayIndex : -1);
            }
        return out;
    }
    if (what == "timer") {
        TTimer *t = UiTimer();
        if (!t)
            return "ok none";
        return std::string("ok enabled=") + (t->Enabled() ? "1" : "0") +
               " handler=" + (t->OnTimer() ? "1" : "0");
    }
    if (what == "dock")
        return "ok " + std::to_string(BaySlots[0].diskNumber) + " " + std::to_string(BaySlots[1].diskNumber);
    if (what == "wait") {
        TForm *f = WaitPopupForm();
        return std::string("ok running=") + (WaitRunning() ? "1" : "0") +
               " visible=" + (f && f->Visible() ? "1" : "0");
    }
    return "error probe roots|timer|dock|wait";
}

// readingorder rtl|ltr: lays the frame out in that reading order (no language of the program
// reads right to left).
std::string ReadingOrder(const Args &args)
{
    if (!MainPageList || args.empty())
        return "error readingorder rtl|ltr";
    // Any word other than "rtl" selects left to right.
    MainPageList->mainForm->SetBiDiMode(args[0] == "rtl" ? TBiDiMode::bdRightToLeft
                                                         : TBiDiMode::bdLeftToRight);
    // The controls are placed anew here, after the mode is set, so that the layout works with the
    // new order.
    LayoutMainWindow(MainPageList);
    return "ok";
}

}  // namespace

void InstallSimBuildSupport()
{
    char root[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("MORVANTIS_DATA_ROOT", root, sizeof root);
    // The call returns 0 when the variable is unset and the needed size when the buffer is too
    // small; in both cases the folder is left alone.
    if (n > 0 && n < sizeof root)
        SetDataRootForTests(root);
    InstallTestChannel();
    RegisterCustomControlDescribers();
    RegisterTestCommand("sim", SimEvent, true);
    RegisterTestCommand("probe", Probe, false);
    RegisterTestCommand("readingorder", ReadingOrder, false);
}

void EndSimBuildSupport() { SimClear(); }
