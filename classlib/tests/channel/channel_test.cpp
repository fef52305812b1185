// The test channel inside one process: the dump shows what a user sees, clicks go through
// the hosts' mouse routing, queued commands run inside the modal loops they open.
#include "classlib/testchannel/testchannel.h"
#include "classlib/tests/windowtest.h"
#include "tests/support/channelclient.h"

using namespace windowtest;
using testsupport::ChannelClient;
using testsupport::ControlTree;

namespace {

// The tests run the program and its test client in one process: the fixture installs the channel
// on the application window, shows a form and attaches the client to its own process id. Tests put
// controls on that form, send commands and check the replies, the dump or the log. An immediate
// command answers in its reply, while a queued one is merely accepted at first, so a test has to
// call Pump before it looks at the effects or the log.
class ChannelTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because InstallTestChannel needs an existing application;
        // the client attaches last, when the channel can already answer.
        AppTest::SetUp();
        app->SetTitle(L"Channel Probe");
        InstallTestChannel();
        form = new TForm(app);
        form->SetName(L"MainForm");
        form->SetBounds(30, 30, 400, 300);
        form->Show();
        ASSERT_TRUE(client.AttachToProcess(GetCurrentProcessId(), 2000));
    }
    // Makes an 80 by 20 label with the form as owner and parent. Automatic sizing is switched off
    // before the bounds are set, so the caption can't change the rectangle the tests count on: a
    // top of 20 gives a bottom of 40.
    TLabel *Label(const wchar_t *name, int left, int top, const wchar_t *caption)
    {
        auto *l = new TLabel(form);
        l->SetName(name);
        l->SetParent(form);
        l->SetAutoSize(false);
        l->SetBounds(left, top, 80, 20);
        l->SetCaption(caption);
        return l;
    }
    // Runs the queued commands.
    void Pump()
    {
        // Several rounds with pauses, about 100 ms in all, because work posted during one round
        // may be handled in a later one.
        for (int i = 0; i < 20; ++i) {
            app->ProcessMessages();
            Sleep(5);
        }
    }
    TForm *form = nullptr;
    ChannelClient client;
};

TEST_F(ChannelTest, DumpShowsNamesTextsStatesAndPlaces)
{
    // Tabs separate the fields of a dump line, so this one travels escaped; the check below
    // expects the client to have turned it back into a real tab.
    TLabel *title = Label(L"Title", 10, 20, L"Tab\there");
    title->Font().SetColor(0x0000FF);
    TLabel *hidden = Label(L"Hidden", 10, 60, L"x");
    hidden->Hide();
    auto *shape = new TShape(form);
    shape->SetName(L"Bar");
    shape->SetParent(form);
    shape->SetBounds(0, 0, 400, 10);
    shape->SetBrushColor(0xCC9933);
    auto *list = new TListBox(form);
    list->SetName(L"Lines");
    list->SetParent(form);
    list->SetBounds(10, 100, 200, 100);
    list->AddItem(L"first", nullptr);
    // Two characters outside ASCII, three bytes each in UTF-8, to check the encoding of item
    // texts.
    list->AddItem(L"\x65E5\x672C", nullptr);
    list->SetItemIndex(1);

    ControlTree t = client.Dump();
    ASSERT_NE(t.App(), nullptr);
    EXPECT_EQ(t.App()->Get("title"), "Channel Probe");
    const auto *f = t.Find("MainForm");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, "form");
    EXPECT_EQ(f->Get("owner"), "application");
    const auto *l = t.Find("MainForm/Title");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Get("class"), "TLabel");
    EXPECT_EQ(l->Get("caption"), "Tab\there");
    // "rect" is relative to the parent and "screen" is absolute: left 10 on a form at left 30
    // gives 40 on the screen.
    EXPECT_EQ(l->Rect("rect").left, 10);
    EXPECT_EQ(l->Rect("rect").bottom, 40);
    EXPECT_EQ(l->Rect("screen").left, form->Left() + 10);
    EXPECT_EQ(l->Get("font").substr(0, 6), "Arial,");
    EXPECT_NE(l->Get("font").find("0x0000FF"), std::string::npos);
    // Lookups take a bare name as well as the path from the form used above.
    EXPECT_TRUE(t.Showing("Title"));
    EXPECT_FALSE(t.Showing("Hidden"));
    EXPECT_EQ(t.Find("Bar")->Get("brush"), "0xCC9933");
    auto items = t.Items("Lines");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->Get("text"), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_TRUE(items[1]->Flag("selected"));
    EXPECT_EQ(t.Find("Lines")->Get("selected"), "1");
}

TEST_F(ChannelTest, ClicksGoThroughTheMouseRouting)
{
    int clicks = 0, coverClicks = 0;
    TLabel *button = Label(L"Button", 10, 20, L"Press");
    button->OnClick = [&](TObject *) { ++clicks; };
    TLabel *covered = Label(L"Covered", 10, 60, L"Under");
    // Shares the counter with Button, so a click that reached the covered label would raise clicks
    // to 2.
    covered->OnClick = [&](TObject *) { ++clicks; };
    // Has the same bounds as Covered and is created after it, so it lies on top and takes the
    // click aimed at the label below.
    TLabel *cover = Label(L"Cover", 10, 60, L"Over");
    cover->OnClick = [&](TObject *) { ++coverClicks; };
    TLabel *off = Label(L"Off", 10, 100, L"Disabled");
    off->OnClick = [&](TObject *) { ++clicks; };
    off->SetEnabled(false);
    TLabel *gone = Label(L"Gone", 10, 140, L"Hidden");
    gone->Hide();

    // All five are accepted, even for a hidden or missing control, since this reply just confirms
    // the queueing; the outcome is in the log after Pump.
    EXPECT_TRUE(client.Ok("click Button"));
    EXPECT_TRUE(client.Ok("click Covered"));
    EXPECT_TRUE(client.Ok("click Off"));
    EXPECT_TRUE(client.Ok("click Gone"));
    EXPECT_TRUE(client.Ok("click Nobody"));
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(coverClicks, 1);
    std::string log = client.Send("log");
    EXPECT_NE(log.find("click Button: ok hit=Button"), std::string::npos) << log;
    EXPECT_NE(log.find("click Covered: ok hit=Cover"), std::string::npos) << log;
    // A disabled control is still reported as the one hit, but its OnClick must not run, which
    // keeps clicks at 1.
    EXPECT_NE(log.find("click Off: ok hit=Off disabled"), std::string::npos) << log;
    EXPECT_NE(log.find("click Gone: error not showing"), std::string::npos) << log;
    EXPECT_NE(log.find("click Nobody: error no control Nobody"), std::string::npos) << log;
}

TEST_F(ChannelTest, QueuedCommandsRunInsideTheModalLoopTheyOpen)
{
    auto *dialog = new TForm(app);
    dialog->SetName(L"Dialog");
    dialog->SetBounds(60, 60, 220, 200);
    auto *list = new TListBox(dialog);
    list->SetName(L"Choices");
    list->SetParent(dialog);
    list->SetBounds(5, 5, 200, 120);
    for (const wchar_t *s : {L"one", L"two", L"three"})
        list->AddItem(s, nullptr);
    auto *ok = new TLabel(dialog);
    ok->SetName(L"OK");
    ok->SetParent(dialog);
    ok->SetAutoSize(false);
    ok->SetBounds(5, 150, 60, 24);
    ok->OnClick = [&](TObject *) { dialog->SetModalResult(mrOk); };
    // The values stay at -1 if the handler never gets past ShowModal.
    int result = -1, chosen = -1;
    TLabel *open = Label(L"Open", 10, 20, L"Open");
    open->OnClick = [&](TObject *) {
        // Blocks in a nested message loop until OK sets the modal result. The commands queued
        // behind this click have to run inside that loop; if they waited for the click to finish,
        // the dialog would never close.
        result = dialog->ShowModal();
        chosen = list->ItemIndex();
    };

    // Runs before the dialog is open and so leaves the error checked at the end. The second
    // "answer OK" closes the dialog, after "choose 2" has selected the third item, counting from
    // 0.
    EXPECT_TRUE(client.Ok("answer OK")) << "queued even without a modal window";
    EXPECT_TRUE(client.Ok("click Open"));
    EXPECT_TRUE(client.Ok("choose 2"));
    EXPECT_TRUE(client.Ok("answer OK"));
    Pump();
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(chosen, 2);
    std::string log = client.Send("log");
    EXPECT_NE(log.find("answer OK: error no modal window"), std::string::npos) << log;
}

TEST_F(ChannelTest, RegisteredCommandsAndDescribers)
{
    // Not queued, so the returned text is itself the reply to Send.
    RegisterTestCommand(
        "echo", [](const std::vector<std::string> &args) { return "ok " + (args.empty() ? "" : args[0]); },
        false);
    // The name test limits the additions to one component. The lambda captures nothing, so it
    // doesn't depend on this test's locals if it stays registered afterwards.
    RegisterTestDescriber([](TComponent *c, std::string &fields, std::string &lines) {
        if (c->Name() == L"Title") {
            fields += "\textra=" + TestColor(0x123456);
            lines += "part\tof=Title\ttext=" + TestEscape(L"a\\b") + "\n";
        }
    });
    Label(L"Title", 1, 1, L"t");
    EXPECT_EQ(client.Send("echo hello"), "ok hello");
    EXPECT_EQ(client.Send("nonsense"), "error unknown command nonsense");
    ControlTree t = client.Dump();
    EXPECT_EQ(t.Find("Title")->Get("extra"), "0x123456");
    bool part = false;
    // The added line is an entry of its own and not a field of Title, so the whole list is
    // searched. Its single backslash is escaped in the dump and decoded again by the client.
    for (const auto &e : t.entries)
        part |= e.kind == "part" && e.Get("text") == "a\\b";
    EXPECT_TRUE(part);
}

TEST_F(ChannelTest, CaptureWritesTheScreenUnderTheForm)
{
    auto *shape = new TShape(form);
    shape->SetParent(form);
    shape->SetBounds(0, 0, 400, 300);
    shape->SetBrushColor(0x00FF00);
    shape->SetPenColor(0x00FF00);
    // Lets the shape be painted before the capture reads the screen.
    app->ProcessMessages();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"channel_capture.bmp";
    std::string narrow(path.begin(), path.end());
    ASSERT_TRUE(client.Ok("capture MainForm " + narrow));
    // Share mode 0 makes the open fail while a writer still holds the file, so the capture must
    // have closed it before replying.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    DWORD n;
    ReadFile(f, &fh, sizeof fh, &n, nullptr);
    ReadFile(f, &ih, sizeof ih, &n, nullptr);
    uint8_t pixel[3] = {};
    // Aims at the middle of a 24-bit image whose rows are padded to a multiple of 4 bytes. 400 * 3
    // is already 1200, so row 150, column 200 lies 180000 + 600 bytes past the start of the
    // pixels.
    SetFilePointer(f, static_cast<LONG>(fh.bfOffBits + ((400 * 3 + 3) & ~3) * 150 + 200 * 3), nullptr,
                   FILE_BEGIN);
    ReadFile(f, pixel, 3, &n, nullptr);
    CloseHandle(f);
    DeleteFileW(path.c_str());
    EXPECT_EQ(ih.biWidth, 400);
    EXPECT_EQ(ih.biHeight, 300);
    // Pixels are stored as blue, green, red, so index 1 is green.
    EXPECT_EQ(pixel[1], 0xFF);
    EXPECT_EQ(pixel[0], 0x00);
}

}  // namespace
