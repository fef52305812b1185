// A demo window with every control in its three looks. Saves what the paint routine
// draws into the build tree (screenshots/demo_paint.bmp); with DEMO_HOLD_MS set it instead
// keeps the window on the screen that long after writing the DEMO_READY file, so that a
// screenshot of the display can be taken.
#include <string>
#include "classlib/tests/windowtest.h"
#include "foundation/ui/formmove.h"
#include "foundation/ui/languagelistbox.h"
#include "foundation/ui/tests/common/langfixture.h"
#include "foundation/ui/uifactory.h"

using namespace windowtest;

namespace {

std::wstring Env(const wchar_t *name)
{
    wchar_t v[MAX_PATH];
    // The call returns the length without the terminator, 0 for an unset or empty variable, and
    // the needed size when the buffer is too small. A value that does not fit therefore counts as
    // not set and is never returned cut off.
    DWORD n = GetEnvironmentVariableW(name, v, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(v) : std::wstring();
}

TLabel *Caption(TForm *form, int left, int top, const wchar_t *text)
{
    TLabel *l = new TLabel(form);
    l->SetParent(form);
    l->SetTransparent(true);
    l->SetBounds(left, top, 0, 0);
    l->SetCaption(text);
    return l;
}

TclCustomResourceImageButton *ImageButton(TForm *form, int left, int top, int id)
{
    auto *b = new TclCustomResourceImageButton(form);
    b->Kind = kImagePng;
    b->Stretch = false;
    b->ImageIds[2] = id;
    // The three image buttons share their disabled and hover pictures; just the normal one differs
    // by id.
    b->ImageIds[5] = 21422;  // disabled look
    b->ImageIds[8] = 21423;  // hover look
    EXPECT_TRUE(b->CreateControls());
    b->CtlSetParent(form);
    b->CtlSetLeft(left);
    b->CtlSetTop(top);
    // The handler does nothing, but with one set the button shows the hand cursor like a button in
    // use.
    b->CtlSetOnClick([](TObject *) {});
    b->CtlSetVisible(true);
    return b;
}

class DemoTest : public AppTest {};

TEST_F(DemoTest, EveryControlInItsThreeLooks)
{
    // The texts are loaded before the controls are made. FreeLanguages at the end of the test
    // releases them again.
    ASSERT_TRUE(langfixture::Load());
    app->SetTitle(L"Demo");
    auto *form = new TForm(app);
    form->SetBounds(40, 40, 640, 420);
    form->SetColor(0xFFFFFF);
    form->Font().SetHeight(-13);
    ASSERT_NE(CreateTitleBar(form), nullptr);
    ASSERT_NE(CreateFrameBox(form, 1, 0), nullptr);
    CreateFormMover(form, 640, 24);
    TLabel *version = CreateVersionLabel(form);
    version->SetLeft(540);
    version->SetTop(32);

    const wchar_t *looks[] = {L"normal", L"hover", L"disabled"};
    for (int i = 0; i < 3; ++i)
        Caption(form, 20 + i * 120, 40, looks[i]);
    TclCaptionButton *dialog[3];
    TclCaptionButton *text[3];
    // The columns start at 20, 140 and 260, one for each look in the order of the headings. All
    // buttons start out normal; the looks are set further down.
    for (int i = 0; i < 3; ++i) {
        dialog[i] = CreateDialogButton(form);
        dialog[i]->CtlSetLeft(20 + i * 120);
        dialog[i]->CtlSetTop(60);
        dialog[i]->SetCaption(L"Cancel");
        dialog[i]->CtlSetOnClick([](TObject *) {});
        dialog[i]->CtlSetVisible(true);
        text[i] = CreateTextButton(form);
        text[i]->CtlSetLeft(20 + i * 120);
        text[i]->CtlSetTop(95);
        text[i]->SetCaption(L"Start");
        text[i]->CtlSetOnClick([](TObject *) {});
        text[i]->CtlSetVisible(true);
    }
    TclCustomResourceImageButton *image[3];
    for (int i = 0; i < 3; ++i)
        image[i] = ImageButton(form, 20 + i * 120, 140, 21410 + i);
    // Hover by the mouse for the middle column; disable the last one.
    Move(form, 70, 72);
    Move(form, 420, 200);
    dialog[2]->CtlSetEnabled(false);
    text[2]->CtlSetEnabled(false);
    image[2]->CtlSetEnabled(false);
    // The mouse can be over just one button at a time, so the hover look is set directly on the
    // whole middle column.
    dialog[1]->EnterHover();
    text[1]->EnterHover();
    image[1]->EnterHover();

    // Check boxes: unchecked, checked, third state; enabled and disabled.
    for (int i = 0; i < 6; ++i) {
        TclCheckBox *box = CreateCheckBox(form);
        // i % 3 gives both column and state, i / 3 the row. For i = 4 that is x 140, state 1, y
        // 214, in the disabled row.
        box->SetBounds(20 + (i % 3) * 120, 190 + (i / 3) * 24, 16, 16);
        box->SetState(static_cast<uint8_t>(i % 3));
        if (i >= 3)
            box->CtlSetEnabled(false);
        Caption(form, 40 + (i % 3) * 120, 190 + (i / 3) * 24, i >= 3 ? L"disabled" : L"Power off & exit");
    }
    // Message icons, wait frames and the other pictures.
    for (int i = 0; i < 4; ++i)
        CreateResourceImage(form, 21210 + i, kImageBitmap)->SetBounds(20 + i * 40, 250, 32, 32);
    for (int i = 0; i < 8; ++i) {
        TImage *wait = CreateWaitImage(form);
        SetWaitFrame(wait, i);
        wait->SetLeft(190 + i * 34);
        wait->SetTop(250);
    }
    int x = 20;
    for (int id : {21401, 21402, 21470, 21414, 21416}) {
        TImage *img = CreateResourceImage(form, id, kImagePng);
        img->SetLeft(x);
        img->SetTop(300);
        // The pictures differ in width, so each one starts 12 pixels after the end of the one
        // before.
        x += img->Width() + 12;
    }
    IconLabel ok, cancel;
    CreateIconLabel(&ok, form, 21422);
    CreateIconLabel(&cancel, form, 21423);
    ok.TextLabel->SetCaption(L"OK");
    cancel.TextLabel->SetCaption(L"Cancel");
    SetIconLabelTop(&ok, 360);
    SetIconLabelLeft(&ok, 20);
    SetIconLabelTop(&cancel, 360);
    SetIconLabelLeft(&cancel, 120);
    SetIconLabelVisible(&ok, true);
    SetIconLabelVisible(&cancel, true);
    Caption(form, 220, 370, L"C:\\Data & Backup\\file.txt");
    FormResizeGrip grip;
    InitFormResizeGrip(&grip);
    grip.Form = form;
    grip.GripIdLtr = 21403;
    grip.GripIdRtl = 21404;
    grip.Kind = kImagePng;
    grip.Margin = 2;
    ASSERT_TRUE(CreateFormResizeGrip(&grip));
    auto *languages = new TLanguageListBox(form);
    languages->SetParent(form);
    languages->SetBounds(420, 60, 200, 120);
    ASSERT_TRUE(FillLanguageListBox(languages, 20001));
    // The fixture serves two tables, English and Japanese, and null for other ids, so exactly two
    // languages are listed.
    EXPECT_EQ(languages->Count(), 2);
    form->Show();
    // Handles the messages waiting after Show, so that the window is settled before the snapshot.
    app->ProcessMessages();

    Snapshot shot(form);
    // The samples are the top left corners of the buttons, where the border colour tells the look.
    EXPECT_EQ(shot.At(20, 60), 0x000000u);   // normal dialog button border
    EXPECT_EQ(shot.At(140, 60), 0x800080u);  // hover
    EXPECT_EQ(shot.At(260, 60), 0x808080u);  // disabled
    EXPECT_EQ(shot.At(260, 95), 0x999999u);  // disabled accent button
    std::wstring dir = Env(L"MORVANTIS_BINARY_DIR");
    std::wstring hold = Env(L"DEMO_HOLD_MS");
    if (!dir.empty() && hold.empty()) {
        std::wstring out = dir + L"/screenshots";
        // Fails when the folder is already there from an earlier run, so the result is not looked
        // at. If the folder is really missing, the check on Save reports it.
        CreateDirectoryW(out.c_str(), nullptr);
        EXPECT_TRUE(shot.Save((out + L"/demo_paint.bmp").c_str()));
    }
    if (!hold.empty()) {
        SetForegroundWindow(form->Handle());
        form->Invalidate();
        app->ProcessMessages();
        std::wstring ready = Env(L"DEMO_READY");
        // The file stays empty: that it exists is the signal. It is made after the repaint above,
        // so whoever waits for it finds the window drawn.
        HANDLE f = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
        DWORD end = GetTickCount() + static_cast<DWORD>(_wtoi(hold.c_str()));
        // The signed difference keeps working when the tick count wraps to 0: with an end of 0x10
        // and a count of 0xFFFFFFF0 it gives 32 ms left, where a plain comparison would stop at
        // once.
        while (static_cast<int>(end - GetTickCount()) > 0) {
            // Messages are still handled during the wait; otherwise the window could not repaint
            // when something uncovers it.
            app->ProcessMessages();
            Sleep(20);
        }
    }
    FreeLanguages();
}

}  // namespace
