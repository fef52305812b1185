// The message box under Wine: answers by real clicks and by closing, layout of the text
// and buttons, language fonts, a box replaced by another, and the system fallback.
#include <functional>
#include "classlib/tests/windowtest.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/tests/common/langfixture.h"
#include "foundation/ui/uifactory.h"

using namespace windowtest;

namespace {

// AskYesNo and the Show functions block until their box closes, so a test cannot act on the box
// after the call. The fixture therefore runs its steps from a timer, whose messages are still
// handled in the modal loop.
class MsgBoxTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The title becomes the caption of the box, and the fallback tests find the system box by
        // it.
        app->SetTitle(L"Box Probe");
        ASSERT_TRUE(langfixture::Load());
        ticker = new TTimer(app);
        ticker->SetInterval(30);
    }
    void TearDown() override
    {
        // The box and the language tables are released while the application still exists; the
        // base class takes it down last.
        FreeMsgDialog();
        FreeLanguages();
        AppTest::TearDown();
    }
    // Runs the steps one per timer tick while a box is modal.
    void Script(std::vector<std::function<void()>> steps)
    {
        // The handler is stored as a copyable function and outlives this call, so the steps and
        // the position are held by shared pointers.
        auto list = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
        auto index = std::make_shared<size_t>(0);
        // Replaces the previous handler, so each call of Script starts a new sequence from its
        // first step.
        ticker->SetOnTimer([this, list, index](TObject *) {
            // Once the steps are used up, further ticks do nothing. A box opened after that would
            // stay open and block the test.
            if (*index >= list->size())
                return;
            // The position moves on before the step runs. A step may open a box of its own and not
            // return until that closes; the ticks inside that nested loop must then find the next
            // step and not repeat this one.
            auto step = (*list)[(*index)++];
            step();
        });
    }
    // Clicks the middle of the button in form coordinates, so the answer takes the same way as a
    // user's click.
    void ClickButton(TclCaptionButton *b)
    {
        Click(MsgDialog()->form, b->CtlGetLeft() + b->CtlGetWidth() / 2,
              b->CtlGetTop() + b->CtlGetHeight() / 2);
    }
    TTimer *ticker = nullptr;
};

// No script is set here, so a box that opened by mistake would block. Returning from the calls is
// part of the check.
TEST_F(MsgBoxTest, NullTextShowsNothing)
{
    EXPECT_FALSE(AskYesNo(nullptr));  // also before the box exists: no system box either
    ShowError(nullptr);
    ASSERT_TRUE(CreateMsgDialog());
    EXPECT_FALSE(CreateMsgDialog());  // made once
    EXPECT_FALSE(AskYesNo(nullptr));
    ShowInfo(nullptr);
    EXPECT_FALSE(MsgDialog()->form->Visible());
}

// Each case uses two ticks: the first looks at the open box, the second answers it. Only the first
// button gives true; the second button and both ways of closing the window give false.
TEST_F(MsgBoxTest, AnswersByButtonsAndByClosing)
{
    ASSERT_TRUE(CreateMsgDialog());
    tclMsgDialog *d = MsgDialog();
    // The Alt+F4 message carries 0x20000001 as its key data: bit 29 says that Alt is held, and the
    // low word is a repeat count of 1.
    struct Case {
        const char *name;
        std::function<void()> answer;
        bool expected;
    } cases[] = {
        {"yes", [&] { ClickButton(d->button1); }, true},
        {"no", [&] { ClickButton(d->button2); }, false},
        {"closed", [&] { PostMessageW(d->form->Handle(), WM_CLOSE, 0, 0); }, false},
        {"alt+f4", [&] { SendMessageW(d->form->Handle(), WM_SYSKEYDOWN, VK_F4, 0x20000001); }, false},
    };
    for (const Case &c : cases) {
        bool sawIt = false;
        Script({[&] {
                    sawIt = d->showing && d->form->Visible() && d->button2->CtlGetVisible() &&
                            d->button1->CaptionLabel->Caption() == L"Yes" &&
                            d->button2->CaptionLabel->Caption() == L"No";
                },
                c.answer});
        EXPECT_EQ(AskYesNo(L"Cancel the copy?"), c.expected) << c.name;
        EXPECT_TRUE(sawIt) << c.name;
        // The form is hidden after an answer, not destroyed, so the next case uses the same box.
        EXPECT_FALSE(d->form->Visible()) << c.name;
        EXPECT_EQ(d->showing, 0) << c.name;
    }
    wchar_t cls[32];
    GetClassNameW(d->form->Handle(), cls, 32);
    EXPECT_STREQ(cls, L"TForm");
    EXPECT_EQ(d->form->Caption(), L"Box Probe");
    EXPECT_TRUE(d->form->StayOnTop());
}

TEST_F(MsgBoxTest, LayoutFollowsTheText)
{
    ASSERT_TRUE(CreateMsgDialog());
    tclMsgDialog *d = MsgDialog();
    // Holds a copy of the positions, because they can only be read while the box is open and are
    // compared after it has closed.
    struct Observed {
        int clientW = 0, clientH = 0, textTop = 0, textH = 0, textW = 0, textLeft = 0, b1Left = 0, b2Left = 0,
            buttonsTop = 0, iconTop = 0;
        bool b2Visible = false;
    } seen;
    auto observe = [&] {
        seen = {d->form->ClientWidth(),   d->form->ClientHeight(),    d->text->Top(),
                d->text->Height(),        d->text->Width(),           d->text->Left(),
                d->button1->CtlGetLeft(), d->button2->CtlGetLeft(),   d->button1->CtlGetTop(),
                d->icon->Top(),           d->button2->CtlGetVisible()};
        // Answering in the same step ends the modal call, also for boxes that have just one
        // button.
        d->AnswerYes();
    };
    // Three lines beside the icon: the buttons 16 pixels below the text.
    Script({observe});
    EXPECT_TRUE(AskYesNo(L"first line\nsecond line\nthird line"));
    EXPECT_EQ(seen.iconTop, 48);
    EXPECT_GT(seen.textH, 32);
    EXPECT_EQ(seen.textTop, 48);
    // The text is taller than the 32 pixel icon, so the text sets the button position. A text 45
    // pixels high would put the buttons at 48 + 45 + 16 = 109 and make the client area 109 + 24 +
    // 16 = 149 high.
    EXPECT_EQ(seen.buttonsTop, 48 + seen.textH + 16);
    EXPECT_EQ(seen.clientH, seen.buttonsTop + 24 + 16);
    EXPECT_EQ(seen.textLeft, 16 + 32 + 8);
    EXPECT_EQ(seen.b2Left, seen.clientW - 100 - 20);
    EXPECT_EQ(seen.b1Left, seen.b2Left - 100 - 20);
    // 260 is the room for two buttons of 100 with gaps of 20 before, between and after them.
    EXPECT_GE(seen.clientW, 260);
    // One short line: centred on the icon, one centred button, at least 140 wide.
    Script({observe});
    ShowInfo(L"Done.");
    // A text lower than the icon is centred on it: with a height of 16 it would start at 48 + 8 =
    // 56.
    EXPECT_EQ(seen.textTop, 48 + (32 - seen.textH) / 2);
    EXPECT_EQ(seen.buttonsTop, 48 + 32 + 16);
    // 38 pixels are added beside icon and text. A text 30 wide would need only 116, so the minimum
    // of 140 applies, one button of 100 with 20 on each side.
    EXPECT_EQ(seen.clientW, std::max(140, 16 + 32 + seen.textW + 38));
    EXPECT_EQ(seen.b1Left, (seen.clientW - 100) / 2);
    EXPECT_FALSE(seen.b2Visible);
    // A long line is never wrapped: the box grows.
    std::wstring wide;
    // Measures with the font of the box itself, so the width it reaches is the width the label
    // will need.
    while (MeasureText(d->text->Font(), wide, 0, 0).cx < 1000)
        wide += L"W";
    Script({observe});
    ShowError(wide.c_str());
    EXPECT_GE(seen.textW, 1000);
    EXPECT_EQ(seen.clientW, 16 + 32 + seen.textW + 38);
    EXPECT_EQ(seen.b1Left, (seen.clientW - 100) / 2);
    EXPECT_EQ(seen.textH, MeasureText(d->text->Font(), L"W", 0, 0).cy);
}

// The language is chosen after the box was made, so captions, font and character set have to reach
// a box that already exists.
TEST_F(MsgBoxTest, LanguageSetsCaptionsFontAndCharset)
{
    ASSERT_TRUE(CreateMsgDialog());
    tclMsgDialog *d = MsgDialog();
    ASSERT_TRUE(SelectLanguage("JPN"));
    std::wstring yes, font;
    int charset = 0;
    Script({[&] {
        yes = d->button1->CaptionLabel->Caption();
        font = d->button1->CaptionLabel->Font().Name();
        charset = d->text->Font().Charset();
        EXPECT_EQ(d->form->Font().Name(), L"MS UI Gothic");
        EXPECT_EQ(d->form->BiDiMode(), TBiDiMode::bdLeftToRight);
        // The step reads everything first and answers last, since the answer closes the box.
        d->AnswerNo();
    }});
    EXPECT_FALSE(AskYesNo(L"?"));
    EXPECT_EQ(yes, L"\x306F\x3044");
    EXPECT_EQ(font, L"MS UI Gothic");
    EXPECT_EQ(charset, 128);
}

// The first step runs inside the loop of the question and stays in ShowError until the error box
// closes. The second step comes from a tick in that inner loop. Both boxes use the same form and
// the same first button, yet the question must end with false.
TEST_F(MsgBoxTest, BoxReplacedByAnotherAnswersNo)
{
    ASSERT_TRUE(CreateMsgDialog());
    tclMsgDialog *d = MsgDialog();
    bool secondShown = false;
    Script({[&] {
                // An error reported from a timer while the question shows takes its place...
                ShowError(L"Device removed.");
            },
            [&] {
                // A question shows two buttons, so the hidden second button proves that the error
                // has taken over the form.
                secondShown = d->form->Visible() && !d->button2->CtlGetVisible();
                ClickButton(d->button1);  // ...and its OK must not answer the question
            }});
    EXPECT_FALSE(AskYesNo(L"Cancel the copy?"));
    EXPECT_TRUE(secondShown);
    EXPECT_FALSE(d->form->Visible());
    // The box still works afterwards.
    Script({[&] { ClickButton(d->button1); }});
    // A true answer here shows that the replaced question has left nothing behind that would turn
    // the next one into a no.
    EXPECT_TRUE(AskYesNo(L"Quit?"));
}

TEST_F(MsgBoxTest, SystemErrorAndMemoryErrorTexts)
{
    ASSERT_TRUE(CreateMsgDialog());
    tclMsgDialog *d = MsgDialog();
    std::wstring shown;
    Script({[&] {
        shown = d->text->Caption();
        d->AnswerYes();
    }});
    ShowSystemError(ERROR_FILE_NOT_FOUND);
    // The wording comes from the system and may differ with its language, so the test only asks
    // for some text.
    EXPECT_FALSE(shown.empty());
    shown.clear();
    Script({[&] {
        shown = d->text->Caption();
        d->AnswerYes();
    }});
    ShowMemoryError();
    EXPECT_EQ(shown, L"Memory allocation failed.");
    ShowSystemError(0x2FFFFFFF);  // no system text: no box (the script has no step left)
}

// The system box of the fallback, found by its dialog class and caption.
struct SystemBox {
    // Stays null when no system box was found, which the test uses to tell that one really
    // appeared.
    HWND hwnd = nullptr;
    std::wstring text;
};

// Called by EnumChildWindows for each child of the system box; lp carries the SystemBox to fill.
BOOL CALLBACK FindTextChild(HWND child, LPARAM lp)
{
    wchar_t cls[32], text[256];
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, text, 256);
    // The message is a Static control. Those with an empty text are passed over, so they cannot
    // overwrite the message already found.
    if (lstrcmpiW(cls, L"Static") == 0 && text[0])
        reinterpret_cast<SystemBox *>(lp)->text = text;
    return TRUE;
}

// Deleting the form clears the pointer in the dialog object while the object itself remains.
// AskYesNo must notice the missing form and ask through the system box.
TEST_F(MsgBoxTest, BoxOutlivedByTheApplicationFallsBack)
{
    ASSERT_TRUE(CreateMsgDialog());
    delete MsgDialog()->form;  // as the application does at exit
    EXPECT_EQ(MsgDialog()->form, nullptr);
    // The timer also fires in the message loop of the system box. #32770 is the window class of
    // system dialogs, and a WM_COMMAND with IDNO answers like the No button.
    Script({[&] {
        HWND box = FindWindowW(L"#32770", L"Box Probe");
        if (box)
            PostMessageW(box, WM_COMMAND, IDNO, 0);
    }});
    EXPECT_FALSE(AskYesNo(L"Still there?"));
}

// CreateMsgDialog is not called here, so a warning and a question both have to go through the
// system box.
TEST_F(MsgBoxTest, WithoutTheBoxTheSystemBoxIsUsed)
{
    SystemBox box;
    int answerId = IDOK;
    Script({[&] {
        box.hwnd = FindWindowW(L"#32770", L"Box Probe");
        if (box.hwnd) {
            EnumChildWindows(box.hwnd, FindTextChild, reinterpret_cast<LPARAM>(&box));
            PostMessageW(box.hwnd, WM_COMMAND, static_cast<WPARAM>(answerId), 0);
        }
    }});
    ShowWarning(L"Low disk space.");
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.text, L"Low disk space.");
    answerId = IDYES;
    // Cleared so that the handle checked at the end can only come from the second box.
    box = SystemBox();
    Script({[&] {
        box.hwnd = FindWindowW(L"#32770", L"Box Probe");
        if (box.hwnd)
            PostMessageW(box.hwnd, WM_COMMAND, IDYES, 0);
    }});
    EXPECT_TRUE(AskYesNo(L"Continue?"));
    EXPECT_NE(box.hwnd, nullptr);
}

}  // namespace
