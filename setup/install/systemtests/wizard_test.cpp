// The wizard driven through the test channel as a user would: language, agreement and the
// Install button, the licence text, options, the installation to the final page and Done;
// Cancel while the main program refuses to close; the replace question answered No and Yes.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/install/systemtests/installscenario.h"
#include "tests/support/channelclient.h"

namespace {

using namespace installscenario;
using testsupport::ControlTree;

// Ties one installer process to the channel client that drives it. A constructor cannot use
// ASSERT, so the outcome is kept in attached, which a test has to check before using the other
// methods.
class WizardRun {
public:
    WizardRun()
    {
        // The chain stops at the first failure, so nothing is attached to a process that did not
        // start. Waiting for the button makes sure that the form is up before the first query.
        started = installer.Start("");
        attached = started && client.AttachToProcess(installer.run.Pid(), 30000) &&
                   client.WaitShowing("FormInstall/MiddleButton", 30000);
    }
    // Takes a new dump on each call, so the value is current but two calls may see different
    // moments. A control that is not found gives a text with its name, which then shows up in the
    // failed comparison.
    std::string Field(const std::string &name, const std::string &key)
    {
        const ControlTree tree = client.Dump();
        const testsupport::DumpEntry *e = tree.Find(name);
        return e ? e->Get(key) : "<missing " + name + ">";
    }
    std::string Title() { return Field("FormInstall/Title", "caption"); }
    // Polls until the title has the given caption. The tests use the title to tell which page is
    // shown, so this is how they wait for a page change before reading its controls.
    bool WaitTitle(const std::string &title, DWORD ms = 30000)
    {
        return client.WaitFor(
            [&](const ControlTree &t) {
                const testsupport::DumpEntry *e = t.Find("FormInstall/Title");
                return e && e->Get("caption") == title;
            },
            ms);
    }
    // The form's pixels into <screenshots>/<name>.bmp.
    void Capture(const std::string &name, const std::string &form = "FormInstall")
    {
        // Without a screenshot folder the call does nothing, so the tests also run without
        // pictures.
        const std::string folder = UnixEnvPath("MORVANTIS_SCREENSHOTS");
        if (folder.empty())
            return;
        // Creates the parent and then the folder, two levels at most. The results are ignored
        // because the folders may exist from an earlier capture.
        CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        client.Ok("capture " + form + " " + folder + "\\" + name + ".bmp");
    }
    bool Click(const std::string &name)
    {
        if (!client.Ok("click " + name))
            return false;
        // Gives the form time to handle the click, as the callers often read a control right
        // afterwards. Slower changes need WaitTitle as well.
        Sleep(300);
        return true;
    }

    // Declared before the client, so that the client is destroyed first, while the installer
    // object still exists.
    Installer installer;
    testsupport::ChannelClient client;
    bool started = false, attached = false;
};

TEST(Wizard, LanguageAgreementOptionsInstallAndDone)
{
    WizardRun w;
    ASSERT_TRUE(w.attached);
    EXPECT_EQ(w.Title(), "Welcome to the Setup Wizard");
    EXPECT_EQ(w.Field("MiddleButton", "text"), "Install");
    EXPECT_EQ(w.Field("MiddleButton", "buttonenabled"), "0") << "no agreement yet";
    const ControlTree tree = w.client.Dump();
    const std::vector<const testsupport::DumpEntry *> items = tree.Items("LanguageBox");
    std::vector<std::string> names;
    for (const testsupport::DumpEntry *item : items)
        names.push_back(item->Get("text"));
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(w.Field("LanguageBox", "selected"), "0");
    w.Capture("start");

    // Another language changes every text at once; English again.
    ASSERT_TRUE(w.client.Ok("select 1 LanguageBox"));
    Sleep(300);
    EXPECT_NE(w.Title(), "Welcome to the Setup Wizard");
    EXPECT_NE(w.Field("MiddleButton", "text"), "Install");
    w.Capture("start-cht");
    ASSERT_TRUE(w.client.Ok("select 0 LanguageBox"));
    ASSERT_TRUE(w.WaitTitle("Welcome to the Setup Wizard"));

    // The Install button follows the agreement box at each change.
    for (const char *expected : {"1", "0", "1"}) {
        // Three clicks check, clear and check the box again. The last one matters beyond this
        // loop: the licence step expects the box checked, and the installation needs the button
        // enabled.
        ASSERT_TRUE(w.Click("AgreementBox"));
        EXPECT_EQ(w.Field("MiddleButton", "buttonenabled"), expected);
    }

    // The licence: no byte-order mark, CR LF lines, scrolled to its beginning.
    ASSERT_TRUE(w.Click("AgreementLink"));
    // The blank at the end is part of the expected title, and the comparison is exact.
    ASSERT_TRUE(w.WaitTitle("Licensing Agreement of Morvantis "));
    const std::string text = w.Field("LicenceMemo", "text");
    // rfind with position 0 looks only at the beginning, so a leading byte-order mark or a bare LF
    // would make this fail.
    EXPECT_EQ(text.rfind("SOFTWARE LICENCE AGREEMENT\r\n\r\nPlease read", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(w.Field("LicenceMemo", "readonly"), "1");
    EXPECT_EQ(w.Field("LicenceMemo", "vscroll"), "1");
    EXPECT_EQ(w.Field("LicenceMemo", "firstline"), "0");
    EXPECT_EQ(w.Field("MiddleButton", "visible"), "0");
    w.Capture("licence");
    ASSERT_TRUE(w.Click("LeftButton"));
    ASSERT_TRUE(w.WaitTitle("Welcome to the Setup Wizard"));
    EXPECT_EQ(w.Field("AgreementBox", "state"), "1") << "the box keeps its state";
    EXPECT_EQ(w.Field("MiddleButton", "buttonenabled"), "1");
    // The first ",0x" must introduce the colour 0x800080: if it is at 12, the colour must be found
    // at 13. If neither is there, the left side is npos and the right side wraps to 0, so the
    // check still fails.
    EXPECT_EQ(w.Field("AgreementLink", "font").find("0x800080"),
              w.Field("AgreementLink", "font").find(",0x") + 1);

    // Options: the install folder, the desktop box (unchecked here).
    ASSERT_TRUE(w.Click("LeftButton"));
    ASSERT_TRUE(w.WaitTitle("Options"));
    EXPECT_EQ(w.Field("LocationLabel", "caption"), InstallFolder());
    EXPECT_EQ(w.Field("DesktopBox", "state"), "1");
    EXPECT_EQ(w.Field("DesktopLabel", "caption"), "Create desktop shortcut");
    w.Capture("options");
    // The effect of clearing the box is checked after the installation, where the desktop must
    // hold no link.
    ASSERT_TRUE(w.Click("DesktopBox"));
    EXPECT_EQ(w.Field("DesktopBox", "state"), "0");
    ASSERT_TRUE(w.Click("LeftButton"));
    ASSERT_TRUE(w.WaitTitle("Welcome to the Setup Wizard"));

    ASSERT_TRUE(w.Click("MiddleButton"));
    ASSERT_TRUE(w.WaitTitle("Installation complete."));
    EXPECT_EQ(w.Field("RightButton", "text"), "Done");
    EXPECT_EQ(w.Field("RightButton", "rect"), "384,368,100,24");
    w.Capture("final");
    // Compared with a silent run, the expected log has a 0 in front and a 100 at the end, and
    // lacks 75 because the desktop box is cleared.
    std::vector<int> progress = {0};
    for (int v : FreshProgress(true))
        if (v != 75)
            progress.push_back(v);
    progress.push_back(100);
    EXPECT_EQ(w.installer.Progress(), progress);
    const std::vector<std::string> links = scenario::Dump({DesktopFolder()}, {"link "});
    EXPECT_EQ(links, std::vector<std::string>()) << "no desktop shortcut without the option";

    ASSERT_TRUE(w.Click("RightButton"));
    DWORD code = 1;
    EXPECT_TRUE(w.installer.run.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    // The start record may appear only after the installer has ended, so it is polled for up to 50
    // times 100 ms, or 5 seconds.
    for (int i = 0; i < 50 && w.installer.Started().empty(); ++i)
        Sleep(100);
    EXPECT_EQ(w.installer.Started(), "started " + InstallFolder() + "\\Morvantis.exe dir=" + InstallFolder());
}

TEST(WizardCancel, CancelWhileTheMainProgramRefusesReturnsToStart)
{
    scenario::StubMain stub(TempFile("refusing-stub.log"), "refuse:100000");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    WizardRun w;
    ASSERT_TRUE(w.attached);
    ASSERT_TRUE(w.Click("AgreementBox"));
    ASSERT_TRUE(w.Click("MiddleButton"));
    ASSERT_TRUE(w.WaitTitle("Installing..."));
    EXPECT_EQ(w.Field("RightButton", "text"), "Cancel");
    // Attempts come about once a second, so 2.5 seconds leave room for those at 0, 1 and 2
    // seconds. The log should then hold at least the three values checked below.
    Sleep(2500);
    w.Capture("progress");
    ASSERT_TRUE(w.Click("RightButton"));
    ASSERT_TRUE(w.WaitTitle("Welcome to the Setup Wizard"));
    EXPECT_EQ(w.Field("MessageBox", "showing"), "0") << "a cancel shows no message";
    EXPECT_EQ(w.Field("AgreementBox", "state"), "1");
    EXPECT_EQ(w.Field("MiddleButton", "buttonenabled"), "1");
    EXPECT_FALSE(stub.Ended(0));
    const std::vector<int> progress = w.installer.Progress();
    ASSERT_GE(progress.size(), 3u);
    // The first 0 is the wizard's own start value; the following 0 and 1 come from the first two
    // attempts to close the main program.
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 3), std::vector<int>({0, 0, 1}));
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 5);
    EXPECT_EQ(DumpAll(), std::vector<std::string>()) << "nothing was installed";
}

TEST(WizardReplace, NewerVersionAskedNoChangesNothingYesInstalls)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ZELK\\ZelkMorvantis2", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // The number holds the version as major * 10000 + minor * 100 + the last part: 10401 is
    // 1.04.01, one step above the 1.04.00 being installed.
    const DWORD newer = 10401;
    RegSetValueExA(key, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&newer), sizeof newer);
    RegCloseKey(key);
    // Taken after seeding, so that the comparison following No covers the seeded state too.
    const std::vector<std::string> before = DumpAll();

    WizardRun w;
    ASSERT_TRUE(w.attached);
    ASSERT_TRUE(w.Click("AgreementBox"));
    ASSERT_TRUE(w.Click("MiddleButton"));
    ASSERT_TRUE(w.client.WaitShowing("MessageBox/No", 10000));
    EXPECT_EQ(w.Field("MessageBox/Text", "caption"),
              "Morvantis Version 1.04.01 is already installed. Do you want to replace Version 1.04.00 ?");
    w.Capture("replace", "MessageBox");
    ASSERT_TRUE(w.client.Ok("answer No"));
    ASSERT_TRUE(w.WaitTitle("Welcome to the Setup Wizard"));
    EXPECT_EQ(DumpAll(), before);
    // Not even the 0 that opens a wizard installation may be logged, so the question has to come
    // before any progress.
    EXPECT_EQ(w.installer.Progress(), std::vector<int>());

    // Quit asks first; No keeps the wizard.
    ASSERT_TRUE(w.Click("RightButton"));
    ASSERT_TRUE(w.client.WaitShowing("MessageBox/No", 10000));
    EXPECT_EQ(w.Field("MessageBox/Text", "caption"),
              "Morvantis setup is not complete. Are you sure you want to quit?");
    ASSERT_TRUE(w.client.Ok("answer No"));
    Sleep(300);

    // The agreement box is not clicked again: it is still checked from before, and another click
    // would disable the button.
    ASSERT_TRUE(w.Click("MiddleButton"));
    ASSERT_TRUE(w.client.WaitShowing("MessageBox/Yes", 10000));
    ASSERT_TRUE(w.client.Ok("answer Yes"));
    ASSERT_TRUE(w.WaitTitle("Installation complete."));
    EXPECT_EQ(scenario::Dump({InstallFolder()}, {"file "}).size(), 2u);
}

}  // namespace
