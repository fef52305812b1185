// The uninstaller as a user meets it: the installed Uninstall.exe (the test build) started
// from the install folder and driven through the test channel; screenshots of its pages go to
// <build>/screenshots/uninstall.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "setup/uninstall/systemtests/seed.h"
#include "tests/support/channelclient.h"
#include "tests/support/programrun.h"

namespace wizard {

// Starts the uninstaller of the places with the command line; false when it does not start.
inline bool Start(testsupport::ProgramRun &run, const seed::Places &p, const std::wstring &args = L"",
                  const std::vector<std::pair<std::wstring, std::wstring>> &env = {})
{
    return run.Start(seed::Wide(p.uninstaller), args, env, 120);
}

// Saves the uninstaller's window as <build>/screenshots/uninstall/<name>.bmp.
inline void Screenshot(testsupport::ChannelClient &c, const std::string &name)
{
    const std::string build = scenario::Env("MORVANTIS_BINARY_DIR");
    if (build.empty())
        return;
    const std::string folder = "Z:" + build + "/screenshots";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "/uninstall").c_str(), nullptr);
    EXPECT_TRUE(c.Ok("capture FormUninstall " + folder + "/uninstall/" + name + ".bmp")) << name;
}

// The caption of a control in the last dump ("" when it is missing).
inline std::string Text(testsupport::ChannelClient &c, const std::string &name, const char *field = "caption")
{
    const testsupport::ControlTree t = c.Dump();
    const testsupport::DumpEntry *e = t.Find(name);
    return e ? e->Get(field) : std::string();
}

// Waits until the wizard's title is text.
inline bool WaitTitle(testsupport::ChannelClient &c, const std::string &text, DWORD ms = 30000)
{
    return c.WaitFor(
        [&text](const testsupport::ControlTree &t) {
            const testsupport::DumpEntry *title = t.Find("Title");
            return title && title->Get("caption") == text;
        },
        ms);
}

// From the confirmation page through Yes to the final page, with screenshots named after
// shots (none for null).
inline void ToFinalPage(testsupport::ChannelClient &c, const char *shots)
{
    ASSERT_TRUE(c.WaitShowing("QuestionLabel", 30000));
    EXPECT_EQ(Text(c, "Title"), "Uninstall Morvantis");
    EXPECT_EQ(Text(c, "QuestionLabel"), "Do you want to uninstall Morvantis ?");
    if (shots)
        Screenshot(c, std::string(shots) + "-confirm");
    ASSERT_TRUE(c.Ok("click MiddleButton"));
    ASSERT_TRUE(WaitTitle(c, "Uninstallation is complete."));
    EXPECT_EQ(Text(c, "RightButton", "text"), "Done");
    EXPECT_EQ(Text(c, "ProgressBar", "position"), "100.00");
    EXPECT_FALSE(c.Dump().Showing("MiddleButton"));
    if (shots)
        Screenshot(c, std::string(shots) + "-final");
}

// Yes, then Done; the program ends.
inline void YesThenDone(testsupport::ProgramRun &run, const char *shots)
{
    testsupport::ChannelClient c;
    ASSERT_TRUE(c.AttachToProcess(run.Pid(), 30000));
    ToFinalPage(c, shots);
    ASSERT_TRUE(c.Ok("click RightButton"));
    DWORD code = 1;
    EXPECT_TRUE(run.WaitExit(20000, &code));
    EXPECT_EQ(code, 0u);
}

// Waits until the path is gone.
inline bool WaitGone(const std::string &path, DWORD ms)
{
    for (DWORD waited = 0; waited < ms && seed::Exists(path); waited += 100)
        Sleep(100);
    return !seed::Exists(path);
}

}  // namespace wizard
