// Shared helpers of the page tests: the progress and result pages on a window of their own,
// driven by a 100 ms timer as the main window drives them, over a whole copy run on the
// simulated dock with a recording writer and handler; message boxes answered by a timer.
#pragma once
#include <shlobj.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/engine/tests/copyrun/runfixture.h"
#include "app/ui/pages/progresspage.h"
#include "app/ui/pages/resultpage.h"
#include "app/ui/views/copyreportlist.h"
#include "app/ui/views/speedchart.h"
#include "app/ui/views/speedchartutil.h"
#include "classlib/tests/windowtest.h"
#include "foundation/langcodes.h"
#include "foundation/language.h"
#include "foundation/ui/checkbox.h"
#include "foundation/ui/msgdialog.h"

namespace pagestest {

using namespace copyruntest;

// --- The recording writer ---

inline std::map<std::string, DWORD> &Failures()
{
    static std::map<std::string, DWORD> failures;
    return failures;
}
// Runs inside the handler's call for the named target file (before its bytes are done).
inline std::map<std::string, std::function<void()>> &DuringCopy()
{
    static std::map<std::string, std::function<void()>> actions;
    return actions;
}
inline DWORD Fails(const std::string &call)
{
    auto it = Failures().find(call);
    return it == Failures().end() ? 0 : it->second;
}
inline int Dummy = 0;
inline void ClearFsData(FileNode *node)
{
    node->fsData = nullptr;
    for (FileNode *c = node->firstChild; c; c = c->next)
        ClearFsData(c);
}
inline DWORD FakeLoad(VolumeContext *c)
{
    DWORD error = Fails(std::string("load ") + char(c->letter));
    if (!error)
        c->volumeData = &Dummy;
    else
        Sleep(20);  // past the status's pump interval: the engine's next call lets messages run
    return error;
}
inline DWORD FakeSearch(VolumeContext *, FileNode *node)
{
    node->fsData = &Dummy;
    return 0;
}
inline DWORD FakeUpdate(VolumeContext *, FileNode *) { return 0; }
inline DWORD FakeFlush(VolumeContext *) { return 0; }
inline void FakeFree(VolumeContext *c, FileNode *root)
{
    if (root)
        ClearFsData(root);
    c->volumeData = nullptr;
}
inline DWORD FakeCopy(VolumeContext *, VolumeContext *, CopyPair *pair)
{
    const std::string name = Narrow(pair->targetNode->name);
    auto it = DuringCopy().find(name);
    if (it != DuringCopy().end())
        it->second();
    pair->bytesDone = pair->bytesToCopy;
    return Fails("copy " + name);
}
inline const CopyVolumeWriter &FakeWriter()
{
    static const CopyVolumeWriter writer = [] {
        CopyVolumeWriter w = {};
        w.load = FakeLoad;
        w.searchFolder = FakeSearch;
        w.searchFile = FakeSearch;
        w.updateFolder = FakeUpdate;
        w.flush = FakeFlush;
        w.free = FakeFree;
        return w;
    }();
    return writer;
}

// --- Message boxes ---

// Answers of the program's message boxes, in order (true Yes), and the texts they showed.
inline std::vector<bool> &Answers()
{
    static std::vector<bool> answers;
    return answers;
}
inline std::vector<std::wstring> &BoxTexts()
{
    static std::vector<std::wstring> texts;
    return texts;
}
inline void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    tclMsgDialog *box = MsgDialog();
    if (!box || !box->showing || !box->form->Visible())
        return;
    BoxTexts().push_back(box->text->Caption());
    bool yes = true;
    if (!Answers().empty()) {
        yes = Answers().front();
        Answers().erase(Answers().begin());
    }
    if (yes)
        box->AnswerYes();
    else
        box->AnswerNo();
}

// --- Power-off seam ---

struct PowerOffCall {
    UINT flags;
    DWORD reason;
    bool reportClosed;  // the report on the desktop could be opened without sharing
};
inline std::vector<PowerOffCall> &PowerOffs()
{
    static std::vector<PowerOffCall> calls;
    return calls;
}
inline std::wstring &ExpectedReport()
{
    static std::wstring path;
    return path;
}
inline BOOL WINAPI RecordPowerOff(UINT flags, DWORD reason)
{
    HANDLE h = CreateFileW(ExpectedReport().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    PowerOffs().push_back({flags, reason, h != INVALID_HANDLE_VALUE});
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return TRUE;
}

// --- The window ---

inline clCustomPageList *&Pages()
{
    static clCustomPageList *pages = nullptr;
    return pages;
}
inline clCustomPage *&ResultPagePtr()
{
    static clCustomPage *page = nullptr;
    return page;
}
inline int ClearedBayViews = 0, SelectorShown = 0, DrivesAssigned = 0;

// What the end of a run did while the run was still on the stack.
inline bool FinishedInsideRun = false, RecordedInsideRun = false;
// The engine's message pump. Where the run's end could start inside it (the run's last step
// set, or an error stored), it waits for timer ticks first.
inline void EnginePump()
{
    Application->ProcessMessages();
    if (!CopyRunOnStack())
        return;
    if (CopyStatus.step == kStepExitCopy || HasCopyError()) {
        DWORD end = GetTickCount() + 250;
        while (static_cast<int>(end - GetTickCount()) > 0) {
            Application->ProcessMessages();
            Sleep(5);
        }
    }
    FinishedInsideRun = FinishedInsideRun || Pages()->currentPage == ResultPagePtr();
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        RecordedInsideRun = RecordedInsideRun || (!e->object && e->value != 0);
}
inline bool ShowTheResultPage() { return Pages()->SetPage(ResultPagePtr()); }

class PagesTest : public RunTest {
protected:
    void SetUp() override
    {
        windowtest::StartWatchdog(240);
        RunTest::SetUp();
        app = new TApplication();
        app->OnException = [this](const std::wstring &text) { exceptions.push_back(text); };
        SetUiLanguageQuery([]() -> LANGID { return 1033; });
        ASSERT_TRUE(LoadLanguages());
        ASSERT_TRUE(SelectLanguage("ENG"));
        ASSERT_TRUE(CreateMsgDialog());
        SetMessagePump(EnginePump);
        FinishedInsideRun = RecordedInsideRun = false;
        form = new TForm(app);
        form->SetBounds(40, 40, 834, 760);
        form->Font().SetName(L"Arial");
        Pages() = new clCustomPageList();
        progress = new clPageFilesCopyProgress(form);
        result = new clPageFilesCopyResult(form);
        ResultPagePtr() = result;
        ASSERT_TRUE(Pages()->AddPage(progress));
        ASSERT_TRUE(Pages()->AddPage(result));
        ASSERT_TRUE(CreateCopyReportList(form));
        ClearedBayViews = SelectorShown = DrivesAssigned = 0;
        ProgressPageLinks links;
        links.clearBayViews = [] { ++ClearedBayViews; };
        links.showResultPage = ShowTheResultPage;
        SetProgressPageLinks(links);
        ResultPageLinks resultLinks;
        resultLinks.showSelectorPage = [] { ++SelectorShown; };
        resultLinks.assignAllDrives = [] { ++DrivesAssigned; };
        SetResultPageLinks(resultLinks);
        PowerOffs().clear();
        SetExitWindowsCall(RecordPowerOff);
        Failures().clear();
        DuringCopy().clear();
        Answers().clear();
        BoxTexts().clear();
        boxTimer = SetTimer(nullptr, 0, 50, AnswerBoxes);
        // The main window's UI timer: it unhooks itself while it works, so ticks never nest.
        timer = new TTimer(form);
        timer->SetInterval(100);
        tick = [this](TObject *) {
            timer->SetOnTimer(nullptr);
            ++ticks;
            UpdateCopyProgress();
            ShowNewCopyEvents();
            timer->SetOnTimer(tick);
        };
        timer->SetOnTimer(tick);
        timer->SetEnabled(true);
        form->Show();

        LoadDock(512, 512, true);
        MapLetter('P', "p");
        MapLetter('Q', "q");
        source = Root('P', 0, 0x0C);
        target = Root('Q', 1, 6);
        SetCopyRunWritersForTest(&FakeWriter(), FakeCopy);
    }

    void TearDown() override
    {
        if (boxTimer)
            KillTimer(nullptr, boxTimer);
        SetExitWindowsCall(nullptr);
        SetProgressPageLinks({});
        SetResultPageLinks({});
        RunTest::TearDown();
        delete Pages();
        Pages() = nullptr;
        ForgetSpeedChart();
        ForgetCopyReportList();
        FreeMsgDialog();
        SetMessagePump(nullptr);
        delete app;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        EXPECT_TRUE(exceptions.empty()) << Narrow(exceptions.empty() ? L"" : exceptions.front().c_str());
    }

    // Files of sizes on P below D (a folder planned as a whole) and a, planned into Q's T.
    void Plan(const std::vector<std::pair<std::wstring, uint64_t>> &files)
    {
        CreateDirectoryW(On('P', L"D").c_str(), nullptr);
        CreateDirectoryW(On('Q', L"T").c_str(), nullptr);
        uint8_t seed = 1;
        for (const auto &f : files)
            ASSERT_TRUE(WriteBytes(On('P', f.first), f.second, seed++));
        ASSERT_EQ(ListFolder(source), 0u);
        ASSERT_EQ(ListFolder(target), 0u);
        FileNode *t = FindChildByName(target, L"T");
        ASSERT_NE(t, nullptr);
        for (FileNode *child = source->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(t, child), 0u);
    }

    // Switches to the progress page and runs the copy from it, as Start does; then lets the
    // timer show the end.
    bool RunFromProgressPage()
    {
        EXPECT_TRUE(Pages()->SetPage(progress));
        const bool ran = StartCopyRun();
        runReturned = true;
        PumpUntil(
            [] { return Pages()->currentPage == ResultPagePtr() && CopyStatus.step == kStepCopyStart; });
        return ran;
    }

    template <class Done>
    void PumpUntil(Done done, int ms = 10000)
    {
        DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        while (!done() && static_cast<int>(end - GetTickCount()) > 0) {
            app->ProcessMessages();
            Sleep(5);
        }
    }
    // Pumps for about ms while the run is on the stack (the ticks come in).
    void PumpFor(int ms)
    {
        DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        while (static_cast<int>(end - GetTickCount()) > 0) {
            app->ProcessMessages();
            Sleep(5);
        }
    }

    // A named control of the window.
    template <class T>
    T *Named(const wchar_t *name)
    {
        for (int i = 0; i < form->ComponentCount(); ++i)
            if (form->Component(i)->Name() == name)
                return dynamic_cast<T *>(form->Component(i));
        return nullptr;
    }
    std::wstring Text(const wchar_t *name)
    {
        TLabel *label = Named<TLabel>(name);
        return label ? label->Caption() : L"<missing>";
    }
    bool Shown(const wchar_t *name)
    {
        TControl *c = Named<TControl>(name);
        return c && c->Visible();
    }

    TApplication *app = nullptr;
    TForm *form = nullptr;
    TTimer *timer = nullptr;
    TNotifyEvent tick;
    int ticks = 0;
    UINT_PTR boxTimer = 0;
    clPageFilesCopyProgress *progress = nullptr;
    clPageFilesCopyResult *result = nullptr;
    FileNode *source = nullptr;
    FileNode *target = nullptr;
    bool runReturned = false;
    std::vector<std::wstring> exceptions;
};

}  // namespace pagestest
