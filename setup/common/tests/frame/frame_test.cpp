// The setup wizard frame, its progress bar and step strip on a form of this process; the
// frame's paint routine is saved to <build>/screenshots/setup_frame.bmp.
#include <string>

#include "classlib/tests/windowtest.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupcancel.h"
#include "setup/common/stepindicators.h"
#include "setup/common/wizardframe.h"

using namespace windowtest;

namespace {

// The fixture builds a complete wizard window for each test: it shapes the form, creates the
// frame's controls, places the picture and buttons and sets a title. The tests then change one
// aspect and check control positions, colours picked from a snapshot, or what closing the window
// does. The running steps, the cancel flag and the progress bar belong to the whole program and
// not to the form. TearDown therefore resets them before the base class takes the application
// down, so that one test cannot influence the next.
class WizardFrame : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        app->SetTitle(L"Morvantis Install");
        form = new TForm(app);
        ASSERT_TRUE(ShapeSetupForm(form));
        InitSetupFrame(&frame);
        ASSERT_TRUE(CreateSetupFrame(&frame, form));
        PlaceFramePicture(&frame);
        image = CreateFrameImage(form);
        ASSERT_NE(image, nullptr);
        image->SetLeft(22);
        frame.version->SetLeft(131);
        for (TclCaptionButton *b : {frame.left, frame.middle, frame.right}) {
            // The empty handler gives each button a click action without any effect.
            b->CtlSetOnClick([](TObject *) {});
            b->CtlSetVisible(true);
        }
        frame.left->SetCaption(L"< Back");
        frame.middle->SetCaption(L"Next >");
        frame.right->SetCaption(L"Cancel");
        LayoutFrameButtons(&frame);
        SetFrameTitle(&frame, L"Welcome to the Setup Wizard");
    }
    void TearDown() override
    {
        EndSetupSteps();
        SetupCancelFlag = false;
        // The strip is a plain C block, so it is released with free; for tests that make no strip
        // the pointer is null and the call does nothing.
        free(strip);
        ForgetProgressBar();
        AppTest::TearDown();
    }
    static std::wstring ScreenshotPath(const wchar_t *name)
    {
        wchar_t dir[MAX_PATH] = {};
        // The buffer starts zeroed, so an unset variable leaves it empty and the pictures go to a
        // folder below the current one. A set path gets the drive Z: in front and must therefore
        // come without a drive letter.
        GetEnvironmentVariableW(L"MORVANTIS_BINARY_DIR", dir, MAX_PATH);
        std::wstring folder = dir[0] ? std::wstring(L"Z:") + dir + L"/screenshots" : L"screenshots";
        // The result is ignored because the folder usually exists from an earlier picture.
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder + L"/" + name;
    }
    TForm *form = nullptr;
    SetupFrame frame;
    TImage *image = nullptr;
    StepIndicatorStrip *strip = nullptr;
};

TEST_F(WizardFrame, LayoutOfTheWindow)
{
    EXPECT_EQ(form->ClientWidth(), 500);
    EXPECT_EQ(form->ClientHeight(), 400);
    struct Place {
        const char *what;
        TControl *control;
        int left, top, width, height;
    } places[] = {
        {"header", frame.header, 1, 1, 498, 24},
        {"picture", frame.picture, 166, 140, 205, 64},
        {"frame image", image, 22, 28, 42, 42},
    };
    // The header fills the client width except for the frame line: 1 + 498 + 1 = 500.
    for (const Place &p : places) {
        EXPECT_EQ(p.control->Left(), p.left) << p.what;
        EXPECT_EQ(p.control->Top(), p.top) << p.what;
        EXPECT_EQ(p.control->Width(), p.width) << p.what;
        EXPECT_EQ(p.control->Height(), p.height) << p.what;
    }
    EXPECT_EQ(frame.title->Left(), 80);
    EXPECT_EQ(frame.title->Top(), 44);
    // The title ends at 80 + 412 = 492, 8 pixels before the right edge.
    EXPECT_EQ(frame.title->Width(), 412);
    EXPECT_EQ(frame.version->Top(), 4);
    EXPECT_EQ(frame.version->Caption(), L"Ver 1.04.00");
    struct Button {
        TclCaptionButton *button;
        int left;
    } buttons[] = {{frame.left, 10}, {frame.middle, 280}, {frame.right, 390}};
    // The outer buttons keep 10 pixels from the sides (390 + 100 = 490 of 500), and the middle one
    // ends at 380, 10 before the right one. Their lower edge is 368 + 24 = 392, 8 above the
    // bottom.
    for (const Button &b : buttons) {
        EXPECT_EQ(b.button->CtlGetLeft(), b.left);
        EXPECT_EQ(b.button->CtlGetTop(), 368);
        EXPECT_EQ(b.button->CtlGetWidth(), 100);
        EXPECT_EQ(b.button->CtlGetHeight(), 24);
    }
    Snapshot shot(form);
    EXPECT_EQ(shot.At(300, 12), 0xCC9933u);  // header band
    EXPECT_EQ(shot.At(0, 200), 0x000000u);   // frame line
    EXPECT_EQ(shot.At(499, 200), 0x000000u);
    EXPECT_EQ(shot.At(470, 75), 0xF0F0F0u);   // top band
    EXPECT_EQ(shot.At(200, 390), 0xF0F0F0u);  // bottom band
    EXPECT_EQ(shot.At(250, 300), 0xFFFFFFu);
    EXPECT_EQ(shot.At(10, 380), 0x000000u);   // the left button's border
    EXPECT_EQ(shot.At(150, 380), 0xF0F0F0u);  // between the left and the middle button
    EXPECT_TRUE(shot.Save(ScreenshotPath(L"setup_frame.bmp").c_str()));
}

TEST_F(WizardFrame, LongTitleWrapsAtItsFixedWidth)
{
    // The height is measured with the short title from SetUp, so the test does not depend on the
    // exact font size.
    const int oneLine = frame.title->Height();
    SetFrameTitle(&frame, L"A title much longer than one line of the wizard can hold, so that it has to wrap "
                          L"onto further lines below");
    // A longer title may grow downwards only: width and top stay fixed while the height at least
    // doubles.
    EXPECT_EQ(frame.title->Width(), 412);
    EXPECT_GE(frame.title->Height(), 2 * oneLine);
    EXPECT_EQ(frame.title->Top(), 44);
}

TEST_F(WizardFrame, LanguageKeepsLeftToRightAndAnEmptyFontName)
{
    // Both are set to right-to-left first, so the checks below can pass only if the call really
    // sets them back.
    form->SetBiDiMode(TBiDiMode::bdRightToLeft);
    app->BiDiMode = TBiDiMode::bdRightToLeft;
    ApplyFrameLanguage(&frame, ARABIC_CHARSET, "");
    EXPECT_EQ(form->BiDiMode(), TBiDiMode::bdLeftToRight);
    EXPECT_EQ(app->BiDiMode, TBiDiMode::bdLeftToRight);
    EXPECT_EQ(form->Font().Charset(), ARABIC_CHARSET);
    EXPECT_EQ(frame.title->Font().Charset(), ARABIC_CHARSET);
    EXPECT_EQ(form->Font().Name(), L"Arial");
    ApplyFrameLanguage(&frame, SHIFTJIS_CHARSET, "MS UI Gothic");
    EXPECT_EQ(form->Font().Name(), L"MS UI Gothic");
    EXPECT_EQ(frame.title->Font().Name(), L"MS UI Gothic");
    // The caption of a button is a label of its own, so the new font has to be passed on to it
    // separately.
    EXPECT_EQ(frame.right->CaptionLabel->Font().Name(), L"MS UI Gothic");
    EXPECT_EQ(frame.right->CaptionLabel->Font().Charset(), SHIFTJIS_CHARSET);
}

TEST_F(WizardFrame, ProgressBarFillAndLabel)
{
    ASSERT_TRUE(CreateProgressBar(form));
    TclStdProgressBar *bar = ProgramProgressBar();
    ASSERT_NE(bar, nullptr);
    SetProgressBarTop(236);
    EXPECT_FALSE(bar->frameShape->Visible());
    ShowProgressBar(true);
    struct Case {
        int percent, fill;
        const wchar_t *text;
    } cases[] = {{0, 0, L"0.00 %"}, {100, 450, L"100.00 %"}, {33, 148, L"33.00 %"}};
    // The full fill is 450 pixels and fractions are cut: 33 x 450 / 100 = 148.5 gives 148. The row
    // with 33 stands last because the snapshot and the caption check at the end rely on that
    // state.
    for (const Case &c : cases) {
        SetProgress(c.percent);
        EXPECT_EQ(bar->fillShape->Width(), c.fill) << c.percent;
        EXPECT_EQ(bar->label->Caption(), c.text);
    }
    EXPECT_EQ(bar->frameShape->Left(), 24);
    // The frame is the fill's 450 pixels plus a one-pixel border on each side, and 24 + 452 + 24 =
    // 500 centres it on the form.
    EXPECT_EQ(bar->frameShape->Width(), 452);
    EXPECT_EQ(bar->frameShape->Top(), 236);
    EXPECT_EQ(bar->fillShape->Left(), 25);
    EXPECT_EQ(bar->fillShape->Top(), 237);
    EXPECT_EQ(bar->fillShape->Height(), 14);
    EXPECT_EQ(bar->label->Top(), 256);
    EXPECT_EQ(bar->label->Width(), 452);
    Snapshot shot(form);
    // At 33 % the fill covers x from 25 to 172, so x = 125 lies inside it and x = 225 beyond it.
    EXPECT_EQ(shot.At(24 + 1 + 100, 244), 0xAB5A00u);  // inside the 33 % fill
    EXPECT_EQ(shot.At(24 + 1 + 200, 244), 0xFFFFFFu);
    EXPECT_EQ(shot.At(24, 244), 0x000000u);
    // A second call keeps the bar and its state.
    EXPECT_TRUE(CreateProgressBar(form));
    EXPECT_EQ(ProgramProgressBar(), bar);
    EXPECT_EQ(bar->label->Caption(), L"33.00 %");
}

TEST_F(WizardFrame, StepStripShowsTheCurrentStep)
{
    EXPECT_EQ(CreateStepIndicatorStrip(form, 0), nullptr);
    strip = CreateStepIndicatorStrip(form, 3);
    ASSERT_NE(strip, nullptr);
    // The steps are 51 pixels apart, and each box starts 20 after its arrow. The first arrow is
    // never shown but still takes up its place, so the first box stands at 52 and not at 32.
    const int boxes[] = {52, 103, 154}, arrows[] = {32, 83, 134};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strip->steps[i].box->Left(), boxes[i]);
        EXPECT_EQ(strip->steps[i].box->Top(), 100);
        EXPECT_EQ(strip->steps[i].arrow->Left(), arrows[i]);
        EXPECT_EQ(strip->steps[i].arrow->Top(), 106);
        EXPECT_EQ(strip->steps[i].number->Caption(), std::to_wstring(i + 1));
        EXPECT_FALSE(strip->steps[i].box->Visible());
    }
    ShowStep(strip, 2);
    for (int i = 0; i < 3; ++i) {
        // ShowStep counts from 1 and the array from 0, so step 2 is entry 1.
        const bool active = i == 1;
        EXPECT_TRUE(strip->steps[i].box->Visible());
        EXPECT_EQ(strip->steps[i].arrow->Visible(), i != 0);
        EXPECT_EQ(strip->steps[i].box->Brush().Color, active ? 0xAB5A00u : 0x7A2F00u);
        EXPECT_EQ(strip->steps[i].number->Font().Color(), active ? 0xFFFFFFu : 0xB5B5B5u);
    }
    Snapshot shot(form);
    // The point is 3 pixels inside the left edge, where the box shows its brush colour beside the
    // number. The snapshot gives colours in the same byte order as the brush, so the same
    // constants serve for both.
    EXPECT_EQ(shot.At(103 + 3, 100 + 11), 0xAB5A00u);
    EXPECT_EQ(shot.At(52 + 3, 100 + 11), 0x7A2F00u);
    EXPECT_TRUE(shot.Save(ScreenshotPath(L"setup_frame_steps.bmp").c_str()));
    ShowStep(strip, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(strip->steps[i].box->Visible());
        EXPECT_FALSE(strip->steps[i].number->Visible());
        EXPECT_FALSE(strip->steps[i].arrow->Visible());
    }
    // Both calls must accept a null strip, which is what CreateStepIndicatorStrip returns when it
    // fails.
    ShowStep(nullptr, 1);
    SetStepStripTop(nullptr, 5);
}

TEST_F(WizardFrame, ClosingWhileStepsRunIsCancel)
{
    int closeQueries = 0;
    form->OnCloseQuery = [&](TObject *, bool &) { ++closeQueries; };
    // The counting handler is set before this call, so the counter shows whether it is still
    // reached: 0 closes while steps run, 1 afterwards.
    CloseFrameCancelsSteps(&frame);
    app->SetMainForm(form);
    form->Show();
    BeginSetupSteps();
    EXPECT_FALSE(SetupCancelFlag);
    SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
    EXPECT_TRUE(SetupCancelFlag);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    // The flag is cleared between the two attempts so that each way of closing has to set it by
    // itself.
    SetupCancelFlag = false;
    // The application window can be told to close separately from the form; this must also become
    // a cancel and must not end the program.
    SendMessageW(app->Handle(), WM_CLOSE, 0, 0);  // to the application window
    EXPECT_TRUE(SetupCancelFlag);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(app->Terminated());
    EXPECT_EQ(closeQueries, 0);
    // Without running steps the form closes as it did before.
    EndSetupSteps();
    SetupCancelFlag = false;
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(SetupCancelFlag);
    EXPECT_EQ(closeQueries, 1);
    // The form is the main form, so its closing ends the application.
    EXPECT_TRUE(app->Terminated());
}

}  // namespace
