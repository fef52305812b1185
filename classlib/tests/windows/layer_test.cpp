// The window layer under Wine: application window, forms, windowless children (z-order,
// capture, enter and leave, cursors, hints), painting, modal loops, timers, exceptions.
#include <stdexcept>
#include "classlib/tests/windowtest.h"

using namespace windowtest;

namespace {

// Pumps messages until done() holds or ms milliseconds have passed (a loaded machine may
// deliver timer ticks late).
template <class Done>
void PumpUntil(TApplication *app, Done done, int ms = 5000)
{
    // The signed difference survives a wrap of the tick count: starting at 0xFFFFFFF0, an end 5000
    // ms later is 0x1378, and end minus now is still 5000. The condition is tested first, so
    // nothing is pumped if it already holds.
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (!done() && static_cast<int>(end - GetTickCount()) > 0) {
        app->ProcessMessages();
        Sleep(5);
    }
}

// Pen and brush share one colour, so every pixel of the box, outline included, can be used to
// recognise it. A box made later lies above the earlier ones.
TShape *Box(TForm *form, int l, int t, int w, int h, TColor c)
{
    auto *s = new TShape(form);
    s->SetParent(form);
    s->SetBounds(l, t, w, h);
    s->SetPenColor(c);
    s->SetBrushColor(c);
    return s;
}

class LayerTest : public AppTest {};

TEST_F(LayerTest, ApplicationWindowIsFoundByClassAndTitleAndOwnsTheForms)
{
    app->SetTitle(L"Layer Probe ");
    auto *form = new TForm(app);
    auto *custom = new TForm(app, L"TFormProbe");
    HWND found = FindWindowW(L"TApplication", L"Layer Probe ");
    EXPECT_EQ(found, app->Handle());
    EXPECT_EQ(FindWindowW(L"TApplication", L"Layer Probe"), nullptr);      // the trailing blank counts
    EXPECT_EQ(GetAncestor(app->Handle(), GA_PARENT), GetDesktopWindow());  // not message-only
    wchar_t cls[64];
    GetClassNameW(form->Handle(), cls, 64);
    EXPECT_STREQ(cls, L"TForm");
    GetClassNameW(custom->Handle(), cls, 64);
    EXPECT_STREQ(cls, L"TFormProbe");
    // Ownership by the application window is what lets the system hide and show the forms together
    // with it.
    EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), app->Handle());
    EXPECT_EQ(GetWindow(custom->Handle(), GW_OWNER), app->Handle());
    // Without a caption or a sizing frame the client area fills the bounds, so the other tests can
    // use the sizes they give to SetBounds as client sizes.
    EXPECT_EQ(GetWindowLongW(form->Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
}

TEST_F(LayerTest, MinimizeHidesOwnedFormsAndRestoreShowsThem)
{
    auto *form = new TForm(app);
    form->Show();
    ASSERT_TRUE(IsWindowVisible(form->Handle()));
    app->Minimize();
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    // The restore goes through the application window's own message handling, so that path must
    // bring back the forms and clear the minimized state.
    SendMessageW(app->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);  // as the taskbar does
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(app->Minimized());
}

TEST_F(LayerTest, TopmostChildGetsTheMouseAndIsPaintedOnTop)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 60);
    // a covers x from 10 to 49 and b from 30 to 69. A point at 40 is therefore in both, and one at
    // 60 in b alone.
    TShape *a = Box(form, 10, 10, 40, 40, 0x0000FF);
    TShape *b = Box(form, 30, 10, 40, 40, 0x00FF00);
    int clicksA = 0, clicksB = 0;
    a->OnClick = [&](TObject *) { ++clicksA; };
    b->OnClick = [&](TObject *) { ++clicksB; };
    EXPECT_EQ(Snapshot(form).At(40, 20), 0x00FF00u);
    Click(form, 40, 20);
    EXPECT_EQ(clicksB, 1);
    a->BringToFront();
    // Painting and hit testing have to use the same order, so each change is checked with a pixel
    // and with a click.
    EXPECT_EQ(Snapshot(form).At(40, 20), 0x0000FFu);
    Click(form, 40, 20);
    EXPECT_EQ(clicksA, 1);
    Click(form, 60, 20);  // only b is there
    EXPECT_EQ(clicksB, 2);
    b->SetVisible(false);
    // A hidden child neither takes the click nor leaves its colour: the count stays at 2 and the
    // form's white shows.
    Click(form, 60, 20);
    EXPECT_EQ(clicksB, 2);
    EXPECT_EQ(Snapshot(form).At(60, 20), clWhite);
    // A frame with a clear brush on top takes the mouse on its outline only.
    TShape *frame = Box(form, 0, 0, 100, 60, 0);
    frame->SetBrushStyle(TBrushStyle::bsClear);
    int frameClicks = 0;
    frame->OnClick = [&](TObject *) { ++frameClicks; };
    // The point is inside the frame but not on its line, so the click falls through to a. The next
    // one, at x = 0, is on the left edge and belongs to the frame.
    Click(form, 20, 20);
    EXPECT_EQ(clicksA, 2);
    Click(form, 0, 30);
    EXPECT_EQ(frameClicks, 1);
    EXPECT_EQ(Snapshot(form).At(20, 20), 0x0000FFu);
}

TEST_F(LayerTest, PressedControlKeepsTheMouseUntilRelease)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 200, 100);
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    TShape *other = Box(form, 100, 0, 50, 50, 0xFF00);
    std::vector<std::string> log;
    a->OnMouseMove = [&](TObject *, TShiftState s, int x, int y) {
        log.push_back("move " + std::to_string(x));
    };
    a->OnMouseUp = [&](TObject *, TMouseButton, TShiftState, int x, int y) {
        log.push_back("up " + std::to_string(x));
    };
    a->OnClick = [&](TObject *) { log.push_back("click"); };
    other->OnMouseUp = [&](TObject *, TMouseButton, TShiftState, int, int) { log.push_back("other up"); };
    // The press makes a the capture control. The form then sends it every mouse message until the
    // release, wherever the mouse is.
    Down(form, 10, 10);
    EXPECT_EQ(form->CaptureControl(), a);
    Move(form, 120, 10, MK_LBUTTON);
    Up(form, 120, 10);  // released over the other control: still reaches a, without a click
    // x is relative to a, which sits at 0, so 120 is far outside its 50 pixels. That is why the
    // release makes no click.
    EXPECT_EQ(log, (std::vector<std::string>{"move 120", "up 120"}));
    EXPECT_EQ(form->CaptureControl(), nullptr);
    log.clear();
    Down(form, 10, 10);
    Up(form, 12, 10);
    // For a release inside the control, the click is reported before the mouse-up. Handlers that
    // free the control or start something long rely on this order.
    EXPECT_EQ(log, (std::vector<std::string>{"click", "up 12"}));
}

TEST_F(LayerTest, EnterAndLeaveFollowTheMouse)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 200, 100);
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    TShape *b = Box(form, 50, 0, 50, 50, 0xFF00);
    std::vector<std::string> log;
    a->OnMouseEnter = [&](TObject *) { log.push_back("enter a"); };
    a->OnMouseLeave = [&](TObject *) { log.push_back("leave a"); };
    b->OnMouseEnter = [&](TObject *) { log.push_back("enter b"); };
    b->OnMouseLeave = [&](TObject *) { log.push_back("leave b"); };
    Move(form, 10, 10);
    // This is a second move within a, which must not report another enter.
    Move(form, 20, 10);
    Move(form, 60, 10);
    // Nothing lies at 150, so b is left and no other control is entered.
    Move(form, 150, 10);
    Move(form, 60, 10);
    // The mouse leaves the window altogether while over b, which has to end the hover as a move to
    // an empty spot does.
    SendMessageW(form->Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(log,
              (std::vector<std::string>{"enter a", "leave a", "enter b", "leave b", "enter b", "leave b"}));
}

TEST_F(LayerTest, DisabledChildGetsNoClickAndTheHostDoes)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 100);
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    int clicks = 0, hostDowns = 0;
    a->OnClick = [&](TObject *) { ++clicks; };
    form->OnMouseDown = [&](TObject *, TMouseButton, TShiftState, int, int) { ++hostDowns; };
    // A disabled child is passed over in hit testing, so the form gets the press as if the box
    // were not there.
    a->SetEnabled(false);
    Click(form, 10, 10);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(hostDowns, 1);
    a->SetEnabled(true);
    Click(form, 10, 10);
    EXPECT_EQ(clicks, 1);
}

TEST_F(LayerTest, CursorOfTheChildUnderTheMouse)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 300, 60);
    form->Show();
    struct Case {
        TCursor id;
        const wchar_t *system;
    } cases[] = {{crHandPoint, IDC_HAND}, {crSizeAll, IDC_SIZEALL},   {crSizeWE, IDC_SIZEWE},
                 {crSizeNS, IDC_SIZENS},  {crSizeNESW, IDC_SIZENESW}, {crSizeNWSE, IDC_SIZENWSE}};
    // Each box is 40 wide and the step is 45, so the sixth one ends at 5 * 45 + 40 = 265, within
    // the form's 300.
    int x = 0;
    for (const Case &c : cases) {
        TShape *s = Box(form, x, 0, 40, 40, 0xFF);
        s->SetCursor(c.id);
        // WM_SETCURSOR carries no position, so the real cursor has to be over the box. The form is
        // at the screen's origin, which makes client and screen coordinates the same.
        SetCursorPos(x + 20, 20);
        SendMessageW(form->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(form->Handle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // LoadCursorW returns the same shared handle for a system cursor each time, so comparing
        // handles is enough.
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.system)) << c.id;
        x += 45;
    }
}

TEST_F(LayerTest, HintShowsAfterThePause)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 100);
    form->Show();
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    a->SetHint(L"Quit");
    a->SetShowHint(true);
    // The short pause keeps the test quick. The hint must still be empty right after the move,
    // because no messages have been processed since.
    app->HintPause = 30;
    Move(form, 10, 10);
    EXPECT_EQ(app->ShownHint(), L"");
    PumpUntil(app, [&] { return !app->ShownHint().empty(); });
    EXPECT_EQ(app->ShownHint(), L"Quit");
    // The point is outside the box, and the hint goes away with the move itself, without waiting
    // for a timer.
    Move(form, 80, 80);
    EXPECT_EQ(app->ShownHint(), L"");
}

TEST_F(LayerTest, LabelShowsAmpersandAndWrapsNothingItself)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 40);
    auto *label = new TLabel(form);
    label->SetParent(form);
    label->Font().SetHeight(-20);
    label->SetCaption(L"&");
    EXPECT_GT(label->Width(), 0);
    Snapshot shot(form);
    RECT r = label->BoundsRect();
    EXPECT_GT(shot.Count(r, clBlack), 5);  // a prefix character would draw nothing
    label->SetCaption(L"a\nb\nc");
    int threeLines = label->Height();
    label->SetCaption(L"a");
    // Each line break starts a new line, so the height is about three times that of one line. Two
    // pixels are allowed for rounding.
    EXPECT_GE(threeLines, 3 * label->Height() - 2);
}

TEST_F(LayerTest, AnchorsFollowTheParentWithinConstraints)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 200, 100);
    // The right edge is at 190, 10 pixels from the form's. At a width of 300 the box keeps its 40
    // pixels and moves to 250.
    TShape *right = Box(form, 150, 10, 40, 20, 0xFF);
    right->SetAnchors(akRight | akTop);
    // There is a margin of 1 on each side, so the width follows the form's less 2: 298 at 300 and
    // 248 at 250.
    TShape *wide = Box(form, 1, 1, 198, 24, 0xFF);
    wide->Constraints.MinWidth = 123;
    wide->SetAnchors(akLeft | akTop | akRight);
    TShape *all = Box(form, 0, 0, 200, 100, 0);
    all->SetAnchors(akLeft | akTop | akRight | akBottom);
    form->SetClientWidth(300);
    form->SetClientHeight(150);
    EXPECT_EQ(right->Left(), 250);
    EXPECT_EQ(wide->Width(), 298);
    EXPECT_EQ(all->Width(), 300);
    EXPECT_EQ(all->Height(), 150);
    form->SetClientWidth(100);
    // A form width of 100 asks for 98, which the constraint raises to 123. The margin must not be
    // recomputed from this forced width, or growing by 150 would give 273 instead of 248.
    EXPECT_EQ(wide->Width(), 123);
    form->SetClientWidth(250);  // back above the limit: the distance to the right edge is kept
    EXPECT_EQ(wide->Width(), 248);
}

TEST_F(LayerTest, AutoSizedLabelsKeepTheSizeOfTheirTextWhenTheParentResizes)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 200, 100);
    // The two cases differ in what the form's growth of 100 does: a left anchor holds the label in
    // place, a right anchor moves it by 100. Neither may change its width.
    for (TAnchors anchors : {TAnchors(akLeft | akTop), TAnchors(akRight | akTop)}) {
        auto *label = new TLabel(form);
        label->SetParent(form);
        label->SetBounds(20, 10, 0, 0);
        label->SetAnchors(anchors);
        // The caption is set after the anchors, so the label grows from width 0 on its own. That
        // change must not be taken for a resize of the parent.
        label->SetCaption(L"A caption set later");
        int w = label->Width(), left = label->Left();
        ASSERT_GT(w, 0);
        form->SetClientWidth(300);
        EXPECT_EQ(label->Width(), w) << int(anchors);
        EXPECT_EQ(label->Left(), anchors & akRight ? left + 100 : left);
        // The next pass begins with the same form width as this one.
        form->SetClientWidth(200);
    }
}

TEST_F(LayerTest, PicturesBlendByAlphaAndOpaqueBitmapsKeyTheirCornerColour)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 40, 20);
    // Colours have red in the lowest byte, so this is red, and the blue pixels set below read back
    // as 0xFF0000.
    form->SetColor(0x0000FF);
    TBitmap pic;
    pic.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pic.SetPixelRGBA(x, y, 0, 0, 255, x < 2 ? 255 : 0);  // left half blue
    auto *img = new TImage(form);
    img->SetParent(form);
    // No size is given to the image; its width of 4 comes from the picture assigned next.
    img->SetAutoSize(true);
    img->Picture().Assign(pic);
    EXPECT_EQ(img->Width(), 4);
    Snapshot a(form);
    EXPECT_EQ(a.At(0, 0), 0xFF0000u);  // blue
    EXPECT_EQ(a.At(3, 0), 0x0000FFu);  // transparent: the red form shows
    TBitmap opaque;
    opaque.SetSize(2, 2);
    opaque.SetOpaque(true);
    // Only the top-left pixel is green. The other three are white, among them the bottom-left one
    // at (0, 1), whose colour becomes the transparent one.
    opaque.SetPixelRGBA(0, 0, 0, 255, 0, 255);
    opaque.SetPixelRGBA(1, 0, 255, 255, 255, 255);
    opaque.SetPixelRGBA(0, 1, 255, 255, 255, 255);
    opaque.SetPixelRGBA(1, 1, 255, 255, 255, 255);
    auto *key = new TImage(form);
    key->SetParent(form);
    key->SetBounds(20, 0, 2, 2);
    key->SetTransparent(true);
    key->Picture().Assign(opaque);
    Snapshot b(form);
    EXPECT_EQ(b.At(20, 0), 0x00FF00u);
    EXPECT_EQ(b.At(21, 1), 0x0000FFu);  // white was the bottom-left colour: keyed out
    auto *stretched = new TImage(form);
    stretched->SetParent(form);
    stretched->SetBounds(30, 0, 8, 8);
    stretched->SetStretch(true);
    stretched->Picture().Assign(pic);
    // Each source pixel covers two on screen. x = 31 is offset 1 and falls in source column 0,
    // which is blue; x = 37 is offset 7, column 3, where the alpha is 0 and the form shows.
    EXPECT_EQ(Snapshot(form).At(31, 7), 0xFF0000u);
    EXPECT_EQ(Snapshot(form).At(37, 7), 0x0000FFu);
}

TEST_F(LayerTest, ShowModalEndsByResultCloseOrTermination)
{
    auto *form = new TForm(app);
    auto *timer = new TTimer(app);
    // The timer keeps ticking through the whole test, and its handler is replaced for each case.
    // ShowModal blocks, so something inside its message loop has to end it.
    timer->SetInterval(20);
    // 1: ModalResult set from a timer.
    timer->SetOnTimer([&](TObject *) { form->SetModalResult(mrOk); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(form->Visible());
    // 2: WM_CLOSE refused once by OnCloseQuery, then accepted.
    int queries = 0;
    // The first query gives 1 > 1, a refusal, and the form stays open. A later tick posts WM_CLOSE
    // again and the second query passes, which ends the run with mrCancel.
    form->OnCloseQuery = [&](TObject *, bool &can) { can = ++queries > 1; };
    timer->SetOnTimer([&](TObject *) { PostMessageW(form->Handle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    form->OnCloseQuery = nullptr;
    // 3: a second modal form inside the first; each run returns its own result.
    auto *inner = new TForm(app);
    int step = 0, innerResult = -1;
    timer->SetOnTimer([&](TObject *) {
        // step is raised before the nested ShowModal starts, so the tick that arrives inside it
        // takes the other branch. The first call returns only after inner has closed, and then
        // ends the outer form.
        if (step++ == 0) {
            innerResult = -2;
            timer->SetEnabled(false);
            timer->SetEnabled(true);
            innerResult = inner->ShowModal();
            form->SetModalResult(mrNo);
        } else {
            EXPECT_FALSE(IsWindowEnabled(form->Handle()));  // the outer box takes no input meanwhile
            inner->SetModalResult(mrYes);
        }
    });
    EXPECT_EQ(form->ShowModal(), mrNo);
    EXPECT_EQ(innerResult, mrYes);
    // 4: Terminate ends the modal run; Run then returns at once.
    timer->SetOnTimer([&](TObject *) { app->Terminate(); });
    // No result was ever set in this run, so the form comes back with mrNone.
    EXPECT_EQ(form->ShowModal(), mrNone);
    timer->SetOnTimer(nullptr);
    app->SetMainForm(form);
    // The timer's handler is gone, so nothing could end a real loop here. Run has to see that the
    // application is already terminated.
    app->Run();
    EXPECT_TRUE(app->Terminated());
}

TEST_F(LayerTest, MainFormCloseTerminatesAndApplicationCloseAsksTheMainForm)
{
    TForm *main = nullptr;
    // The first form made this way becomes the main form, and its pointer is written to the
    // variable.
    app->CreateForm(main);
    EXPECT_EQ(app->MainForm(), main);
    bool asked = false;
    // The handler leaves can as it was passed in, which lets the close go ahead.
    main->OnCloseQuery = [&](TObject *, bool &can) { asked = true; };
    auto *timer = new TTimer(app);
    timer->SetInterval(20);
    // The message goes to the application window and not to the form, so the query can only be
    // reached if the application passes the close on.
    timer->SetOnTimer([&](TObject *) { PostMessageW(app->Handle(), WM_CLOSE, 0, 0); });
    app->Run();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(app->Terminated());
}

TEST_F(LayerTest, TimerStopsWhenItsHandlerIsClearedAndIgnoresQueuedTicks)
{
    auto *timer = new TTimer(app);
    timer->SetInterval(10);
    int ticks = 0;
    timer->SetOnTimer([&](TObject *) { ++ticks; });
    PumpUntil(app, [&] { return ticks > 0; });
    EXPECT_GT(ticks, 0);
    timer->SetOnTimer(nullptr);
    int stopped = ticks;
    // The timers' window is message-only, so it is searched for under HWND_MESSAGE.
    HWND wnd = FindWindowExW(HWND_MESSAGE, nullptr, L"TTimerWindow", nullptr);
    ASSERT_NE(wnd, nullptr);
    // The timer's id is not known here, so a range of ids is posted. A stale tick must find no
    // handler to call and leave the count alone.
    for (UINT_PTR id = 0; id < 64; ++id)
        PostMessageW(wnd, WM_TIMER, id, 0);  // stale ticks in the queue
    Pump(app, 100);
    EXPECT_EQ(ticks, stopped);
    timer->SetOnTimer([&](TObject *) { ++ticks; });
    // No messages are processed between setting the handler and disabling the timer, so in 60 ms
    // of pumping not one 10 ms tick may arrive.
    timer->SetEnabled(false);
    Pump(app, 60);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(LayerTest, ExceptionsInHandlersAreReportedAndTheProgramGoesOn)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 100);
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    // The exception has to be caught before it leaves the window procedure. Click returns normally
    // and the text ends up in exceptions.
    a->OnClick = [](TObject *) { throw std::runtime_error("click failed"); };
    Click(form, 10, 10);
    auto *timer = new TTimer(app);
    timer->SetInterval(10);
    timer->SetOnTimer([&](TObject *) {
        // Disabling comes before the throw; otherwise each further tick would add another report
        // and the count of 2 would not hold.
        timer->SetEnabled(false);
        throw std::runtime_error("tick failed");
    });
    PumpUntil(app, [&] { return exceptions.size() >= 2; });
    // This stops the test on a wrong count, so the indexing below stays in range.
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_EQ(exceptions[0], L"click failed");
    EXPECT_EQ(exceptions[1], L"tick failed");
}

TEST_F(LayerTest, HandlerMayFreeItsControlAndPumpMessages)
{
    auto *form = new TForm(app);
    form->SetBounds(0, 0, 100, 100);
    TShape *a = Box(form, 0, 0, 50, 50, 0xFF);
    bool upAfterFree = false;
    a->OnMouseUp = [&](TObject *, TMouseButton, TShiftState, int, int) { upAfterFree = true; };
    a->OnClick = [&](TObject *) {
        // The move is posted while the box still exists but is handled after it is gone, with the
        // click still in progress. The hover search must not find the freed box at that point.
        PostMessageW(form->Handle(), WM_MOUSEMOVE, 0, Pos(20, 20));
        delete a;
        app->ProcessMessages();
    };
    Click(form, 10, 10);
    // The mouse-up would normally follow the click, so the form has to notice that the control was
    // freed in between and skip it. The list of children and the hover pointer must have dropped
    // it too.
    EXPECT_FALSE(upAfterFree);
    EXPECT_EQ(form->ControlCount(), 0);
    EXPECT_EQ(form->HoverControl(), nullptr);
}

}  // namespace
