// The copy scenario of the acceptance tests, as a user meets it: Morvantis-sim.exe on two
// disk images of any file system (file views on), a plan of two folders and some files
// dragged from bay 1 onto bay 2, Start, the progress and result pages, Save Result, Close
// back to the selector with the copied items existing in the target tree, and the quit
// question. Afterwards the file-system checker judges the target, its files are compared
// byte for byte with the source's and the source image is unchanged.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/simscene.h"

namespace acceptance {

using testsupport::ControlTree;
using testsupport::DumpEntry;

// The colour of planned items in the target (the source bay's colour).
constexpr unsigned kPlannedColour = 0x669934;

// A disk of one bay: file system (fat12, fat16, fat32, ntfs), size and sector size.
struct Disk {
    const char *fs;
    int mib;
    int sector;
};

inline std::string DiskName(const Disk &d)
{
    return std::string(d.fs) + (d.sector == 512 ? "" : "_" + std::to_string(d.sector));
}

// The source's content: the plan takes the folders Docs and Media and the files top.txt and
// big.bin; Other and skip.txt stay behind. Seven files, some 4 MiB in all.
inline const char *const kSourceFill =
    "mkdir -p Docs/Inner Media Other && head -c 1000 /dev/urandom > Docs/a.txt && "
    "head -c 70001 /dev/urandom > Docs/b.bin && echo inner > Docs/Inner/c.txt && "
    "head -c 2621440 /dev/urandom > Media/clip.bin && : > Media/empty.txt && "
    "head -c 12345 /dev/urandom > top.txt && head -c 1572865 /dev/urandom > big.bin && "
    "echo skip > skip.txt && echo other > Other/x.txt";

class CopyScene : public simscene::SimScene {
protected:
    void TearDown() override
    {
        run.reset();  // ends the program on every path
        // The file views of a program that was ended from outside: unmounted, loops detached.
        if (!unix.empty())
            Unix("for m in $(findmnt -rn -o TARGET | grep '^" + unix +
                 "/views'); do umount $m || umount -l $m; done; for d in $(losetup -n -O NAME -j '" + unix +
                 "/bay1.img') $(losetup -n -O NAME -j '" + unix +
                 "/bay2.img'); do losetup -d $d; done; true");
        SimScene::TearDown();
    }

    // The images: bay 1 from fill (a shell command run in an empty folder), bay 2 with
    // Keep/old.txt only.
    void MakeImages(const Disk &sourceDisk, const Disk &targetDisk, const std::string &fill = kSourceFill)
    {
        source = sourceDisk;
        target = targetDisk;
        char dir[1024] = {};
        GetEnvironmentVariableA("MORVANTIS_SOURCE_DIR", dir, sizeof dir);
        tool = "bash '" + std::string(dir) + "/tests/acceptance/diskimage.sh'";
        const std::string out =
            Unix("set -e; mkdir -p '" + unix + "/fill1' '" + unix + "/fill2/Keep'; cd '" + unix +
                     "/fill1'; " + fill + "; echo old > '" + unix + "/fill2/Keep/old.txt'; " +
                     Make(1, source) + " && " + Make(2, target),
                 180000);
        ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        sourceMd5 = Md5(1);
    }

    // Starts the program on the images (letters V and W) with the dock's keys extra added
    // to [dock] and waits until both trees show their roots. Without the environment's
    // MORVANTIS_DATA_ROOT when ownData is false (the settings of an installation are read).
    void StartOnImages(const std::string &dockKeys = "", bool ownData = true)
    {
        const std::string ini = unix + "/dock.ini";
        std::ofstream(simscene::WinPath(ini))
            << "[dock]\npresent=1\n"
            << dockKeys << "\nview_root=" << unix << "/views\n[bay1]\nimage=" << unix
            << "/bay1.img\nletters=V\nfile_view=1\nsector_size=" << source.sector
            << "\n[bay2]\nimage=" << unix
            << "/bay2.img\nletters=W\nfile_view=1\nsector_size=" << target.sector << "\n";
        ASSERT_NO_FATAL_FAILURE(StartOnDock(ini, ownData));
    }

    // Starts the program on the dock description (a Unix path) and waits for both trees.
    void StartOnDock(const std::string &ini, bool ownData = true)
    {
        std::vector<std::pair<std::wstring, std::wstring>> env = {
            {L"MORVANTIS_SIM_DOCK", simscene::Widen(simscene::WinPath(ini))}};
        if (ownData)
            env.push_back({L"MORVANTIS_DATA_ROOT", simscene::Widen(simscene::WinPath(unix + "/data"))});
        run = std::make_unique<testsupport::ProgramRun>();
        ASSERT_TRUE(run->Start(exe, L"", env, 600));
        ASSERT_TRUE(channel.AttachToProcess(run->Pid(), 60000));
        ControlTree t;
        ASSERT_TRUE(channel.WaitFor([](const ControlTree &x) { return x.Showing("BottomLine"); }, 120000, &t))
            << t.text;
        if (!t.Find("Bay1Tree"))
            GTEST_SKIP() << "the copy plan selector (folder views, drag and drop) is not in this build";
        ASSERT_TRUE(channel.WaitFor(
            [](const ControlTree &x) {
                return !x.Items("Bay1Tree").empty() && !x.Items("Bay2Tree").empty() &&
                       !x.Items("Bay1List").empty();
            },
            120000, &t))
            << t.text;
        sourceRoot = t.Root("Bay1Tree");
        targetRoot = t.Root("Bay2Tree");
    }

    // The plan by drag and drop: the folder treeFolder from the source tree onto the target's
    // root in its tree, then listItems selected together in the source list and dropped
    // there too. Each planned item shows in the target list in the source's colour.
    void PlanByDragAndDrop()
    {
        EXPECT_EQ(Queued("expand Bay1Tree " + sourceRoot), "ok");
        std::string reply =
            Queued("dragitem Bay1Tree " + sourceRoot + "/" + treeFolder + " Bay2Tree " + targetRoot);
        EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
        // The source's root in its list again (the drag selected the folder in the tree).
        EXPECT_EQ(Queued("treeselect Bay1Tree " + sourceRoot), "ok");
        ControlTree t;
        EXPECT_TRUE(WaitRows("Bay1List", listItems, &t)) << t.text;
        std::string items;
        for (const std::string &item : listItems)
            items += (items.empty() ? "" : ",") + item;
        reply = Queued("dragitem Bay1List " + items + " Bay2Tree " + targetRoot);
        EXPECT_NE(reply.find("accept=1"), std::string::npos) << reply;
        const std::vector<std::string> planned = Planned();
        EXPECT_TRUE(WaitRows("Bay2List", planned, &t)) << t.text;
        for (const std::string &name : planned) {
            const DumpEntry *row = t.Row("Bay2List", name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->Color("colour"), kPlannedColour) << name;
            EXPECT_TRUE(row->Flag("planned")) << name;
        }
        for (const DumpEntry *row : t.Items("Bay2List"))
            if (std::find(planned.begin(), planned.end(), row->Get("text")) == planned.end()) {
                EXPECT_EQ(row->Color("colour"), 0u) << row->Get("text") << " was not planned";
            }
        const DumpEntry *start = t.Find("StartButton");
        ASSERT_NE(start, nullptr);
        EXPECT_TRUE(start->Flag("enabled"));
    }

    void ClickStart() { ASSERT_TRUE(channel.Ok("click StartButton")); }

    // Waits for the progress page while the dock copies, with the chart's copied part and
    // speed area drawn; a screenshot of it when shot is not empty.
    void WatchProgress(const std::string &shot)
    {
        ControlTree t;
        ASSERT_TRUE(channel.WaitFor(
            [](const ControlTree &x) {
                if (Caption(x, "ProgressTitle") != "Copy File(s)" || !x.Showing("ProgressBytes"))
                    return false;
                for (const DumpEntry &e : x.entries)
                    if (e.Get("class").find("SpeedChart") != std::string::npos)
                        return atoi(e.Get("fill").c_str()) > 0 && atoi(e.Get("area").c_str()) > 0;
                return false;
            },
            120000, &t))
            << t.text;
        EXPECT_NE(Caption(t, "ProgressCounter").find(" / "), std::string::npos);
        if (!shot.empty()) {
            ASSERT_NO_FATAL_FAILURE(Screenshot(shot));
        }
    }

    // Waits for the result page of a run that copied every planned file; its rows.
    void WaitCompleted(const std::string &shot)
    {
        ControlTree t;
        ASSERT_TRUE(channel.WaitFor(
            [](const ControlTree &x) {
                const DumpEntry *close = x.Find("ResultClose");
                return x.Showing("ResultTitle") && close && close->Flag("enabled");
            },
            300000, &t))
            << t.text;
        EXPECT_EQ(Caption(t, "ResultTitle"), "Copy completed.");
        toCopy = Caption(t, "ResultToCopy");
        EXPECT_EQ(toCopy.rfind(std::to_string(plannedFiles) + " Files (", 0), 0u) << toCopy;
        EXPECT_EQ(Caption(t, "ResultCopied"), toCopy);
        rows.clear();
        for (const DumpEntry &e : t.entries)
            if (e.kind == "row")
                rows.push_back(e);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().Get("event"), "Copy Start");
        EXPECT_EQ(rows.back().Get("event"), "Exit Copy");
        for (const DumpEntry &row : rows)
            EXPECT_EQ(row.Get("reason"), "") << row.Get("event");
        if (!shot.empty()) {
            ASSERT_NO_FATAL_FAILURE(Screenshot(shot));
        }
    }

    // Save Result through the system's save dialog into the Windows path; the report holds
    // the outcome, the totals and one line per row of the event list.
    void SaveReport(const std::string &path)
    {
        DeleteFileA(path.c_str());
        ASSERT_TRUE(channel.Ok("click ResultSave"));
        HWND dialog = simscene::WaitDialogs(run->Pid(), 1);
        ASSERT_NE(dialog, nullptr) << "no save dialog";
        Sleep(300);
        simscene::AnswerSaveDialog(dialog, path);
        ASSERT_TRUE(WaitBox("Save complete.")) << BoxText();
        ASSERT_TRUE(channel.Ok("answer OK"));
        std::vector<std::string> lines;
        ASSERT_TRUE(simscene::ReadReportLines(path, &lines)) << path;
        ASSERT_EQ(lines.size(), 8 + rows.size() + 1);
        EXPECT_EQ(lines[0], "Morvantis Copy Result");
        EXPECT_EQ(lines[2].rfind("Report Time : ", 0), 0u);
        EXPECT_EQ(lines[4], "Copy completed.");
        EXPECT_EQ(lines[5], "File(s) To Copy :" + toCopy);
        EXPECT_EQ(lines[6], "File(s) Copyed :" + toCopy);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(lines[8 + i], rows[i].Get("time") + " : " + rows[i].Get("event"));
    }

    // Close: the selector again, where the copied items are existing items of the target
    // (drawn in the normal colour, not planned) in its list and tree; nothing is planned.
    void CloseToSelector(const std::string &shot = "")
    {
        ASSERT_TRUE(channel.Ok("click ResultClose"));
        ControlTree t;
        ASSERT_TRUE(channel.WaitFor(
            [](const ControlTree &x) { return !x.Showing("ResultTitle") && !x.Items("Bay2Tree").empty(); },
            60000, &t))
            << t.text;
        targetRoot = t.Root("Bay2Tree");
        EXPECT_EQ(Queued("treeselect Bay2Tree " + targetRoot), "ok");
        EXPECT_EQ(Queued("expand Bay2Tree " + targetRoot), "ok");
        const std::vector<std::string> planned = Planned();
        EXPECT_TRUE(WaitRows("Bay2List", planned, &t)) << t.text;
        for (const std::string &name : planned) {
            const DumpEntry *row = t.Row("Bay2List", name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->Color("colour"), 0u) << name;
            EXPECT_FALSE(row->Flag("planned")) << name;
        }
        for (const std::string &folder : {treeFolder}) {
            const DumpEntry *item = TreeItem(t, "Bay2Tree", targetRoot + "/" + folder);
            ASSERT_NE(item, nullptr) << folder;
            EXPECT_EQ(item->Color("colour"), 0u) << folder;
            EXPECT_FALSE(item->Flag("planned")) << folder;
        }
        const DumpEntry *start = t.Find("StartButton");
        EXPECT_TRUE(start && !start->Flag("enabled"));
        if (!shot.empty()) {
            ASSERT_NO_FATAL_FAILURE(Screenshot(shot));
        }
    }

    // After the program ended: the checker passes the target; the target holds the planned
    // items byte for byte as the source holds them, beside what it held before, and nothing
    // else; the source image is unchanged.
    void JudgeImages()
    {
        std::string out =
            Unix(tool + " check '" + unix + "/bay2.img' " + target.fs + " " + std::to_string(target.sector),
                 120000);
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        std::vector<std::string> entries = Planned();
        entries.insert(entries.end(), targetKept.begin(), targetKept.end());
        std::sort(entries.begin(), entries.end());
        std::string expected = "entries:", compare;
        for (const std::string &e : entries)
            expected += " " + e;
        for (const std::string &item : Planned())
            compare += "; diff -r '../from/" + item + "' '" + item + "'";
        out = Unix("set -e; cd '" + unix + "'; rm -rf from copied; " + tool + " extract bay1.img " +
                       source.fs + " " + std::to_string(source.sector) + " from >/dev/null; " + tool +
                       " extract bay2.img " + target.fs + " " + std::to_string(target.sector) +
                       " copied >/dev/null; cd copied; echo entries: $(ls -A | LC_ALL=C sort)" + compare,
                   180000);
        EXPECT_NE(out.find(expected + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        // The source: a FAT image is left byte for byte (its view writes back only changes);
        // the mount of an NTFS view marks its image itself, so there the source's files are
        // compared with what was put on it, and its checker must pass.
        if (std::string(source.fs) != "ntfs") {
            EXPECT_EQ(Md5(1), sourceMd5) << "the source image changed";
        } else {
            out = Unix("cd '" + unix + "' && diff -r fill1 from && " + tool + " check bay1.img ntfs " +
                           std::to_string(source.sector),
                       120000);
            EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    // The planned top-level items.
    std::vector<std::string> Planned() const
    {
        std::vector<std::string> all = {treeFolder};
        all.insert(all.end(), listItems.begin(), listItems.end());
        return all;
    }

    // Runs a queued command and returns its reply from the program's log (the line of its
    // queue number; the replies of other queued commands are passed over).
    std::string Queued(const std::string &command, DWORD ms = 60000)
    {
        std::string queued;
        EXPECT_TRUE(channel.Ok(command, &queued)) << command;
        const std::string id = queued.rfind("ok queued ", 0) == 0 ? queued.substr(10) + " " : "?";
        for (DWORD waited = 0; waited < ms; waited += 50) {
            std::string log;
            channel.Ok("log", &log);
            pending += log;
            for (size_t at = 0; at < pending.size();) {
                size_t nl = pending.find('\n', at);
                if (nl == std::string::npos)
                    break;
                const std::string line = pending.substr(at, nl - at);
                if (line.rfind(id, 0) == 0) {
                    pending.erase(at, nl + 1 - at);
                    const size_t colon = line.find(": ");
                    return colon == std::string::npos ? line : line.substr(colon + 2);
                }
                at = nl + 1;
            }
            Sleep(50);
        }
        ADD_FAILURE() << "no reply to " << command;
        return "timeout";
    }

    // Waits until the list shows a row of each name.
    bool WaitRows(const std::string &list, const std::vector<std::string> &names, ControlTree *last)
    {
        return channel.WaitFor(
            [&](const ControlTree &x) {
                for (const std::string &name : names)
                    if (!x.Row(list, name))
                        return false;
                return true;
            },
            60000, last);
    }

    static const DumpEntry *TreeItem(const ControlTree &t, const std::string &of, const std::string &path)
    {
        return t.Item(of, "path", path);
    }

    std::string Make(int bay, const Disk &d)
    {
        return tool + " make '" + unix + "/bay" + std::to_string(bay) + ".img' " + d.fs + " " +
               std::to_string(d.mib) + " " + std::to_string(d.sector) + " '" + unix + "/fill" +
               std::to_string(bay) + "'";
    }

    // The plan (the default fits kSourceFill) and what the target held before.
    std::string treeFolder = "Docs";
    std::vector<std::string> listItems = {"Media", "top.txt", "big.bin"};
    std::vector<std::string> targetKept = {"Keep"};
    int plannedFiles = 7;
    Disk source{}, target{};
    std::string tool, sourceMd5, sourceRoot, targetRoot, toCopy, pending;
    std::vector<DumpEntry> rows;
};

}  // namespace acceptance
