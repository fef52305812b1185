// The copy plan selector page as a user meets it: Morvantis-sim.exe on the simulated dock
// with FAT file views, driven through the test channel. Bay buttons, lazy folder opening,
// drops from tree to tree, tree to list (through the drop area) and list to tree, drags that
// end nowhere, the Remove Copy menu, the trash, Start, keys and double clicks, a drop that
// fails, one drag made with the real mouse, and a drop of 10,000 files.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/engine/tests/copyrun/runfixture.h"
#include "tests/support/channelclient.h"
#include "tests/support/programrun.h"

using namespace testsupport;
using copyruntest::WinPath;

namespace {

constexpr unsigned kSourceColour = 0x669934, kTargetBarColour = 0xCC6634;

std::wstring W(const std::string &s) { return std::wstring(s.begin(), s.end()); }

bool RunUnix(const std::string &command, DWORD timeoutMs = 10000)
{
    std::string escaped;
    for (char c : command)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return copyruntest::RunUnix(escaped, timeoutMs);
}

class SelectorScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("MORVANTIS_SOURCE_DIR") ||
            GetFileAttributesA("Z:\\usr\\sbin\\mkfs.fat") == INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesA("Z:\\usr\\bin\\mcopy") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ctest, mkfs.fat and mtools";
        exe = FindInBuildTree(L"app\\ui\\Morvantis-sim.exe");
        ASSERT_FALSE(exe.empty());
        char prefix[1024] = {};
        GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
        unix = std::string(prefix) + "-selector-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++serial);
        ASSERT_TRUE(RunUnix("rm -rf '" + unix + "' && mkdir -p '" + unix + "/data' '" + unix + "/views'"));
    }
    void TearDown() override
    {
        run.reset();  // ends the program on every path, so its views are handed back
        // The next scene's program must not find this one still going (it would give way).
        for (int i = 0; i < 300 && FindWindowW(L"TApplication", L"Zelk Morvantis 2-Bays "); ++i)
            Sleep(100);
        if (!unix.empty())
            RunUnix("rm -rf '" + unix + "'", 120000);
    }

    std::string Unix(const std::string &command, DWORD ms = 60000)
    {
        std::string out = unix + "/out.txt";
        RunUnix("(" + command + ") > '" + out + "' 2>&1; echo rc=$? >> '" + out + "'", ms);
        std::ifstream in(WinPath(out));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Two 96 MiB images with a FAT16 partition at 1 MiB; fill is a shell command run in the
    // source's staging folder (the target holds Keep/old.txt).
    void MakeImages(const std::string &fill)
    {
        for (int bay = 1; bay <= 2; ++bay) {
            const std::string img = unix + "/bay" + std::to_string(bay) + ".img";
            const std::string staging = unix + "/fill" + std::to_string(bay);
            std::string command =
                "mkdir -p '" + staging + "' && cd '" + staging + "' && truncate -s 96M '" + img +
                "' && printf '\\000\\000\\000\\000\\006\\000\\000\\000\\000\\010\\000\\000"
                "\\000\\370\\002\\000' | dd of='" +
                img + "' bs=1 seek=446 conv=notrunc status=none && printf '\\125\\252' | dd of='" + img +
                "' bs=1 seek=510 conv=notrunc status=none && " +
                (bay == 1 ? fill : std::string("mkdir Keep && echo old > Keep/old.txt")) +
                " && export MTOOLS_SKIP_CHECK=1 && /usr/sbin/mkfs.fat -F 16 -s 4 --offset=2048 '" + img +
                "' 97280 >/dev/null && mcopy -s -p -m -i '" + img + "@@1M' '" + staging + "'/* ::/";
            std::string out = Unix(command, 600000);
            ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    void StartProgram()
    {
        const std::string ini = unix + "/dock.ini";
        std::ofstream(WinPath(ini)) << "[dock]\npresent=1\nview_root=" << unix
                                    << "/views\n[bay1]\nimage=" << unix
                                    << "/bay1.img\nletters=V\nfile_view=1\n[bay2]\nimage=" << unix
                                    << "/bay2.img\nletters=W\nfile_view=1\n";
        run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->Start(
            exe, L"",
            {{L"MORVANTIS_SIM_DOCK", W(WinPath(ini))}, {L"MORVANTIS_DATA_ROOT", W(WinPath(unix + "/data"))}},
            900));
        ASSERT_TRUE(channel.AttachToProcess(run->Pid(), 240000));
        ControlTree t;
        ASSERT_TRUE(channel.WaitFor(
            [](const ControlTree &tree) {
                return !tree.Items("Bay1Tree").empty() && !tree.Items("Bay2Tree").empty() &&
                       !tree.Items("Bay1List").empty();
            },
            120000, &t))
            << t.text;
        source = t.Root("Bay1Tree");
        target = t.Root("Bay2Tree");
    }

    // A tree item by path; an empty entry (and a failure) when it is missing.
    static const DumpEntry *TreeItem(const ControlTree &t, const std::string &of, const std::string &path)
    {
        static const DumpEntry missing;
        const DumpEntry *e = t.Item(of, "path", path);
        if (!e)
            ADD_FAILURE() << "no tree item " << path;
        return e ? e : &missing;
    }
    static bool HasTreeItem(const ControlTree &t, const std::string &of, const std::string &path)
    {
        return t.Item(of, "path", path) != nullptr;
    }

    // A right click (real input) on a row of a list opens its context menu for the n-th time.
    ControlTree OpenMenu(const std::string &list, const std::string &row, int n)
    {
        ControlTree t = channel.Dump();
        const DumpEntry *e = t.Row(list, row);
        if (!e) {
            ADD_FAILURE() << "no row " << row;
            return t;
        }
        RECT r = e->Rect("rect"), screen = t.Find(list)->Rect("screen");
        std::string out = Unix("xdotool mousemove " + std::to_string(screen.left + r.left + 20) + " " +
                               std::to_string(screen.top + (r.top + r.bottom) / 2) + " sleep 0.2 click 3");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        return Until([n](const ControlTree &x) {
            const DumpEntry *m = x.Find("RemoveCopyMenu");
            return m && m->Get("popups") == std::to_string(n);
        });
    }
    // Runs a queued command (none: only waits) and waits for its reply in the log; returns
    // the reply.
    std::string Queued(const std::string &command, DWORD ms = 60000)
    {
        if (!command.empty())
            EXPECT_TRUE(channel.Ok(command)) << command;
        for (DWORD waited = 0; waited < ms; waited += 50) {
            std::string log;
            channel.Ok("log", &log);
            logText += log;
            size_t nl = logText.find('\n');
            if (nl != std::string::npos) {
                std::string line = logText.substr(0, nl);
                logText.erase(0, nl + 1);
                size_t at = line.find(": ");
                return at == std::string::npos ? line : line.substr(at + 2);
            }
            Sleep(50);
        }
        ADD_FAILURE() << "no reply to " << command;
        return "timeout";
    }
    // Waits until the dump satisfies the predicate.
    ControlTree Until(const std::function<bool(const ControlTree &)> &pred, DWORD ms = 30000)
    {
        ControlTree t;
        EXPECT_TRUE(channel.WaitFor(pred, ms, &t)) << t.text;
        return t;
    }
    void Screenshot(const std::string &name)
    {
        char build[1024] = {};
        GetEnvironmentVariableA("MORVANTIS_BINARY_DIR", build, sizeof build);
        const std::string folder = std::string(build) + "/screenshots", bmp = unix + "/" + name + ".bmp";
        ASSERT_TRUE(channel.Ok("capture MainForm " + WinPath(bmp)));
        const std::string out =
            Unix("mkdir -p '" + folder + "' && convert '" + bmp + "' '" + folder + "/" + name + ".png'");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    std::string BoxText()
    {
        ControlTree t = channel.Dump();
        const DumpEntry *e = t.Find("MessageBox/Text");
        return e && t.Showing("MessageBox/Text") ? e->Get("caption") : std::string();
    }

    static int serial;
    std::wstring exe;
    std::string unix, source, target, logText;
    std::unique_ptr<ProgramRun> run;
    ChannelClient channel;
};
int SelectorScene::serial = 0;

TEST_F(SelectorScene, PlanBuiltAndUndoneWithTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(
        MakeImages("mkdir -p Docs/Inner Empty Files && head -c 1000 /dev/urandom > Docs/a.txt && "
                   "head -c 5000 /dev/urandom > Docs/b.bin && echo c > Docs/Inner/c.txt && "
                   "echo f > Files/f1.txt && head -c 12345 /dev/urandom > top.txt"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ControlTree t = channel.Dump();

    // Bay 1 is the source (left), bay 2 the target (right); both buttons in the current look.
    EXPECT_TRUE(t.Showing("Bay1SourceButton"));
    EXPECT_FALSE(t.Find("Bay1SourceButton")->Flag("enabled"));
    EXPECT_TRUE(t.Showing("Bay2TargetButton"));
    EXPECT_FALSE(t.Find("Bay2TargetButton")->Flag("enabled"));
    EXPECT_FALSE(t.Showing("Bay2SourceButton"));
    EXPECT_FALSE(t.Showing("Bay1TargetButton"));
    EXPECT_EQ(t.Find("Bay1SourceBar")->Get("brush"), "0x669934");
    EXPECT_EQ(t.Find("Bay2TargetBar")->Get("brush"), "0xCC6634");
    EXPECT_LT(t.Find("Bay1Panel")->Rect("rect").left, t.Find("Bay2Panel")->Rect("rect").left);
    EXPECT_FALSE(t.Find("StartButton")->Flag("enabled"));
    EXPECT_EQ(Queued("click Bay2TargetButton").substr(0, 2), "ok");
    t = channel.Dump();
    EXPECT_TRUE(t.Showing("Bay1Panel"));
    EXPECT_TRUE(t.Showing("Bay2Panel"));
    EXPECT_FALSE(t.Find("Bay2TargetButton")->Flag("enabled"));

    // The first root shows its folder in the list: folders first, sizes for files only.
    std::vector<std::string> rows;
    for (const DumpEntry *e : t.Items("Bay1List"))
        rows.push_back(e->Get("text"));
    EXPECT_EQ(rows, (std::vector<std::string>{"Docs", "Empty", "Files", "top.txt"}));
    EXPECT_EQ(t.Row("Bay1List", "Docs")->Get("size"), "");
    EXPECT_NE(t.Row("Bay1List", "top.txt")->Get("size"), "");
    EXPECT_EQ(t.Row("Bay1List", "top.txt")->Color("colour"), 0u);

    // Lazy expansion: files only, empty, collapse and again.
    EXPECT_TRUE(TreeItem(t, "Bay1Tree", source)->Flag("button"));
    EXPECT_FALSE(HasTreeItem(t, "Bay1Tree", source + "/Files"));  // opened only on demand
    Queued("expand Bay1Tree " + source);
    t = channel.Dump();
    ASSERT_TRUE(HasTreeItem(t, "Bay1Tree", source + "/Files"));
    EXPECT_TRUE(TreeItem(t, "Bay1Tree", source + "/Files")->Flag("button"));
    // Icons are normal images of the system's small-icon list (any index, not only 1 to 15).
    EXPECT_NE(TreeItem(t, "Bay1Tree", source)->Get("image"), "-1");
    EXPECT_NE(TreeItem(t, "Bay1Tree", source + "/Files")->Get("image"), "-1");
    Queued("expand Bay1Tree " + source + "/Files");
    Queued("expand Bay1Tree " + source + "/Empty");
    Queued("expand Bay1Tree " + source + "/Docs");
    t = channel.Dump();
    EXPECT_FALSE(TreeItem(t, "Bay1Tree", source + "/Files")->Flag("button"));
    EXPECT_FALSE(TreeItem(t, "Bay1Tree", source + "/Empty")->Flag("button"));
    EXPECT_FALSE(TreeItem(t, "Bay1Tree", source + "/Empty")->Flag("expanded"));
    EXPECT_TRUE(HasTreeItem(t, "Bay1Tree", source + "/Docs/Inner"));
    Queued("collapse Bay1Tree " + source + "/Docs");
    t = channel.Dump();
    EXPECT_FALSE(HasTreeItem(t, "Bay1Tree", source + "/Docs/Inner"));
    EXPECT_TRUE(TreeItem(t, "Bay1Tree", source + "/Docs")->Flag("button"));
    Queued("expand Bay1Tree " + source + "/Docs");
    EXPECT_TRUE(HasTreeItem(channel.Dump(), "Bay1Tree", source + "/Docs/Inner"));

    // Tree to tree: the planned folder in the source bay's colour, in the target's list and tree.
    std::string reply = Queued("dragitem Bay1Tree " + source + "/Docs Bay2Tree " + target);
    EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
    t = Until([](const ControlTree &x) { return x.Row("Bay2List", "Docs") != nullptr; });
    ASSERT_TRUE(t.Row("Bay2List", "Docs"));
    EXPECT_EQ(t.Row("Bay2List", "Docs")->Color("colour"), kSourceColour);
    EXPECT_EQ(t.Row("Bay2List", "Keep")->Color("colour"), 0u);
    EXPECT_TRUE(t.Find("StartButton")->Flag("enabled"));
    Queued("expand Bay2Tree " + target);
    t = channel.Dump();
    ASSERT_TRUE(HasTreeItem(t, "Bay2Tree", target + "/Docs"));
    EXPECT_EQ(TreeItem(t, "Bay2Tree", target + "/Docs")->Color("colour"), kSourceColour);

    // Tree to list through the drop area: the list is disabled during the drag only.
    EXPECT_EQ(Queued("dragstart Bay1Tree " + source + "/Files"), "ok");
    t = channel.Dump();
    EXPECT_FALSE(t.Find("Bay2List")->Flag("enabled"));
    EXPECT_TRUE(t.Showing("Bay2DropArea"));
    EXPECT_TRUE(t.Find("Bay1List")->Flag("enabled"));
    reply = Queued("dragmove Bay2List");
    EXPECT_NE(reply.find("target=Bay2DropArea accept=1"), std::string::npos) << reply;
    Queued("dragdrop");
    t = Until([](const ControlTree &x) { return x.Row("Bay2List", "Files") != nullptr; });
    EXPECT_TRUE(t.Find("Bay2List")->Flag("enabled"));
    EXPECT_FALSE(t.Showing("Bay2DropArea"));
    EXPECT_EQ(t.Row("Bay2List", "Files")->Color("colour"), kSourceColour);

    // A drag that ends outside any target (and one cancelled) leaves the list enabled, nothing planned.
    EXPECT_EQ(Queued("dragstart Bay1Tree " + source + "/Empty"), "ok");
    EXPECT_FALSE(channel.Dump().Find("Bay2List")->Flag("enabled"));
    Queued("dragmove nowhere");
    Queued("dragdrop");
    t = channel.Dump();
    EXPECT_TRUE(t.Find("Bay2List")->Flag("enabled"));
    EXPECT_FALSE(t.Showing("Bay2DropArea"));
    EXPECT_FALSE(t.Row("Bay2List", "Empty"));
    EXPECT_EQ(Queued("dragstart Bay1Tree " + source + "/Empty"), "ok");
    Queued("dragcancel");
    EXPECT_TRUE(channel.Dump().Find("Bay2List")->Flag("enabled"));
    // Own bay's list and tree refuse.
    reply = Queued("dragitem Bay1Tree " + source + "/Empty Bay1List");
    EXPECT_NE(reply.find("accept=0"), std::string::npos) << reply;

    // List to tree: a file, shown with its source's size.
    Queued("treeselect Bay1Tree " + source);
    Until([](const ControlTree &x) { return x.Row("Bay1List", "top.txt") != nullptr; });
    reply = Queued("dragitem Bay1List top.txt Bay2Tree " + target);
    EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
    t = Until([](const ControlTree &x) { return x.Row("Bay2List", "top.txt") != nullptr; });
    EXPECT_EQ(t.Row("Bay2List", "top.txt")->Get("size"), t.Row("Bay1List", "top.txt")->Get("size"));
    EXPECT_EQ(t.Row("Bay2List", "top.txt")->Color("colour"), kSourceColour);
    Queued("expand Bay2Tree " + target + "/Docs");
    // The other way round: an item of bay 2 planned into bay 1 takes bay 2's colour.
    reply = Queued("dragitem Bay2Tree " + target + "/Keep Bay1Tree " + source);
    EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
    t = Until([](const ControlTree &x) { return x.Row("Bay1List", "Keep") != nullptr; });
    EXPECT_EQ(t.Row("Bay1List", "Keep")->Color("colour"), kTargetBarColour);
    Screenshot("selector-plan");
    reply = Queued("dragitem Bay1List Keep TrashImage");
    EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
    Until([](const ControlTree &x) { return !x.Row("Bay1List", "Keep"); });
    Queued("treeselect Bay2Tree " + target);  // the drag selected Keep there
    Until([](const ControlTree &x) { return x.Row("Bay2List", "top.txt") != nullptr; });

    // Remove Copy: hidden for a selection without planned items, the menu still opens. (Under
    // Wine the program's pop-up menu closes at once, so only its opening and its item are
    // checked here; choosing the item is covered by the window layer's own tests.)
    Queued("listselect Bay2List Keep");
    t = OpenMenu("Bay2List", "Keep", 1);
    EXPECT_FALSE(t.Find("RemoveCopyItem")->Flag("visible"));
    Queued("listselect Bay2List top.txt");
    t = OpenMenu("Bay2List", "top.txt", 2);
    EXPECT_TRUE(t.Find("RemoveCopyItem")->Flag("visible"));
    EXPECT_EQ(t.Find("RemoveCopyItem")->Get("caption"), "Remove Copy");
    reply = Queued("dragitem Bay2List top.txt TrashImage");
    EXPECT_NE(reply.find("target=TrashImage accept=1"), std::string::npos) << reply;
    t = Until([](const ControlTree &x) { return !x.Row("Bay2List", "top.txt"); });

    // The trash refuses existing items and takes planned ones; Start follows the plan.
    reply = Queued("dragitem Bay2List Keep TrashImage");
    EXPECT_NE(reply.find("target=TrashImage accept=0"), std::string::npos) << reply;
    reply = Queued("dragitem Bay2List Docs,Files,Keep TrashImage");
    EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
    t = Until([](const ControlTree &x) { return !x.Row("Bay2List", "Docs") && !x.Row("Bay2List", "Files"); });
    EXPECT_TRUE(t.Row("Bay2List", "Keep"));
    EXPECT_FALSE(t.Find("StartButton")->Flag("enabled"));
    EXPECT_FALSE(HasTreeItem(t, "Bay2Tree", target + "/Docs"));

    // Keys and double clicks in the list.
    Queued("keychar Bay1List 1");
    t = channel.Dump();
    for (const DumpEntry *e : t.Items("Bay1List"))
        EXPECT_TRUE(e->Flag("selected")) << e->Get("text");
    Queued("listselect Bay1List Docs");
    Queued("keychar Bay1List 13");
    t = Until([](const ControlTree &x) { return x.Find("Bay1List")->Get("folder") == "Docs"; });
    EXPECT_TRUE(TreeItem(t, "Bay1Tree", source + "/Docs")->Flag("selected"));
    Queued("dblclick Bay1List a.txt");
    EXPECT_EQ(channel.Dump().Find("Bay1List")->Get("folder"), "Docs");
    Queued("dblclick Bay1List Inner");
    Until([](const ControlTree &x) { return x.Find("Bay1List")->Get("folder") == "Inner"; });
}

TEST_F(SelectorScene, FailedDropShowsTheSystemErrorAndKeepsWhatWasPlanned)
{
    ASSERT_NO_FATAL_FAILURE(
        MakeImages("mkdir -p Docs/Inner && echo a > Docs/a.txt && echo c > Docs/Inner/c.txt"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Queued("expand Bay1Tree " + source);
    Queued("expand Bay1Tree " + source + "/Docs");
    // The sub-folder goes away on the disk before the drop lists it.
    std::string out = Unix("find '" + unix + "/views' -type d -name Inner -exec rm -rf {} +");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_TRUE(channel.Ok("dragitem Bay1Tree " + source + "/Docs Bay2Tree " + target));
    std::string box;
    for (int i = 0; i < 150 && box.empty(); ++i, Sleep(100))
        box = BoxText();
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, ERROR_PATH_NOT_FOUND, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring expected = text ? text : L"";
    LocalFree(text);
    while (!box.empty() && (box.back() == '\r' || box.back() == '\n'))
        box.pop_back();
    while (!expected.empty() && (expected.back() == L'\r' || expected.back() == L'\n'))
        expected.pop_back();
    EXPECT_FALSE(box.empty());
    EXPECT_EQ(W(box), expected);  // the system's text of the listing's error (3)
    EXPECT_TRUE(channel.Ok("answer OK"));
    ControlTree t = Until([](const ControlTree &x) { return x.Row("Bay2List", "Docs") != nullptr; });
    EXPECT_TRUE(t.Find("StartButton")->Flag("enabled"));
    EXPECT_TRUE(t.Find("Bay2List")->Flag("enabled"));
}

TEST_F(SelectorScene, RealMouseDragFromSourceTreeOntoTargetTree)
{
    if (GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "needs xdotool";
    ASSERT_NO_FATAL_FAILURE(MakeImages("mkdir -p Photos && echo p > Photos/p.jpg"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ControlTree t = channel.Dump();
    Queued("expand Bay1Tree " + source);
    t = channel.Dump();
    ASSERT_TRUE(HasTreeItem(t, "Bay1Tree", source + "/Photos"));
    const DumpEntry *from = TreeItem(t, "Bay1Tree", source + "/Photos");
    const DumpEntry *to = TreeItem(t, "Bay2Tree", target);
    RECT a = from->Rect("rect"), b = to->Rect("rect");
    RECT tree1 = t.Find("Bay1Tree")->Rect("screen"), tree2 = t.Find("Bay2Tree")->Rect("screen");
    int x1 = tree1.left + a.left + 6, y1 = tree1.top + (a.top + a.bottom) / 2;
    int x2 = tree2.left + b.left + 6, y2 = tree2.top + (b.top + b.bottom) / 2;
    std::string moves;
    for (int i = 1; i <= 10; ++i)
        moves += " mousemove " + std::to_string(x1 + (x2 - x1) * i / 10) + " " +
                 std::to_string(y1 + (y2 - y1) * i / 10) + " sleep 0.05";
    std::string out = Unix("xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) +
                           " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(x1 + 12) + " " +
                           std::to_string(y1 + 4) + " sleep 0.2" + moves + " sleep 0.3 mouseup 1");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    t = Until([](const ControlTree &x) { return x.Row("Bay2List", "Photos") != nullptr; });
    ASSERT_TRUE(t.Row("Bay2List", "Photos"));
    EXPECT_EQ(t.Row("Bay2List", "Photos")->Color("colour"), kSourceColour);
    EXPECT_TRUE(t.Find("Bay2List")->Flag("enabled"));
}

// 10,000 files in 100 folders dropped at once; the time is printed (not a timed test). Run on
// demand (--gtest_also_run_disabled_tests): after the other scenes in the same test process its
// program does not come up under Wine (not resolved yet); alone it passes.
TEST_F(SelectorScene, DISABLED_TenThousandFilesDroppedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(
        MakeImages("mkdir Big && cd Big && for d in $(seq -w 1 100); do mkdir d$d; "
                   "(cd d$d && for f in $(seq -w 1 100); do echo $f > f$f.txt; done); done"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Queued("expand Bay1Tree " + source);
    DWORD start = GetTickCount();
    EXPECT_TRUE(channel.Ok("dragitem Bay1Tree " + source + "/Big Bay2Tree " + target));
    // While the drop runs the window keeps answering and the popup shows the size total.
    bool popupSeen = false;
    ControlTree t;
    for (int i = 0; i < 6000; ++i) {
        t = channel.Dump();
        const DumpEntry *size = t.Find("WaitSize");
        if (size && t.Showing("WaitSize") && !size->Get("caption").empty())
            popupSeen = true;
        if (t.Row("Bay2List", "Big") && !t.Showing("WaitPopup"))
            break;
        Sleep(100);
    }
    DWORD elapsed = GetTickCount() - start;
    printf("10000-file drop: %lu ms\n", static_cast<unsigned long>(elapsed));
    EXPECT_TRUE(popupSeen);
    ASSERT_TRUE(t.Row("Bay2List", "Big"));
    EXPECT_TRUE(t.Find("StartButton")->Flag("enabled"));
    EXPECT_EQ(TreeItem(t, "Bay2Tree", target)->Get("files"), "10000");
    EXPECT_TRUE(channel.Ok("probe wait"));
}

}  // namespace
