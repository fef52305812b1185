// Custom controls under Wine: resource images, frames, buttons and their looks, the image
// check box, window move and resize areas, the resize grip and centring.
#include "classlib/tests/windowtest.h"
#include "foundation/ui/buttons.h"
#include "foundation/ui/checkbox.h"
#include "foundation/ui/customcontrols.h"
#include "foundation/ui/formmove.h"

using namespace windowtest;

namespace {

constexpr int kPngWait = 21430;   // 31 x 31
constexpr int kPngClose = 21410;  // 43 x 23
constexpr int kPngMinimize = 21411;
constexpr int kPngMaximize = 21412;
constexpr int kBmpChecked = 21201;  // 16 x 16
constexpr int kBmpInfo = 21210;     // 32 x 32

// A picture that no resource has, to see whether a load replaced it.
TBitmap Marker()
{
    TBitmap b;
    // Width 3 differs from the 16, 31, 32 and 43 noted for the images, so the width alone tells a
    // kept picture from a loaded one.
    b.SetSize(3, 5);
    return b;
}

// Gives each test a fresh form at (100, 100), 300 x 200. The expected values in the drag, resize
// and grip tests are worked out from these numbers, so a change here shifts them all.
class ControlsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        form = new TForm(app);
        form->SetBounds(100, 100, 300, 200);
    }
    TForm *form = nullptr;
};

TEST_F(ControlsTest, ResourceImageLoadsByKindAndKeepsThePictureOnFailure)
{
    // Kinds 0, 1 and 3 all load the bitmap. The ids -1 and 4242 fail under either named kind, and
    // so does an existing id asked for as the wrong kind.
    struct Case {
        int id;
        ImageKind kind;
        bool loaded;
        int width;  // width shown afterwards (3 = the marker kept)
    } cases[] = {
        {-1, kImageBitmap, false, 3},       {-1, kImagePng, false, 3},
        {kBmpChecked, 0, true, 16},         {kBmpChecked, 3, true, 16},
        {kBmpChecked, 1, true, 16},         {kPngWait, kImagePng, true, 31},
        {4242, kImagePng, false, 3},        {4242, kImageBitmap, false, 3},
        {kBmpChecked, kImagePng, false, 3}, {kPngWait, kImageBitmap, false, 3},
    };
    auto *image = new TclImage(form);
    image->CtlSetParent(form);
    for (const Case &c : cases) {
        // The marker goes back in before each case; otherwise the picture loaded by an earlier
        // case could pass for a kept one.
        image->Picture().Assign(Marker());
        EXPECT_EQ(LoadResourceImage(image, c.id, c.kind), c.loaded) << c.id << " kind " << int(c.kind);
        EXPECT_EQ(image->Picture().Bitmap().Width(), c.width) << c.id << " kind " << int(c.kind);
    }
    EXPECT_FALSE(LoadPngResource(nullptr, kPngWait));
}

TEST_F(ControlsTest, ResImageRecordsIdsAndReloadsOnlyOnChange)
{
    auto *image = new TclResImage(form);
    image->CtlSetParent(form);
    // The kind is set before the id because SetResourceId loads at once: the width is already 31
    // on the next check.
    image->Kind = kImagePng;
    image->SetResourceId(kPngWait);
    EXPECT_EQ(image->Width(), 31);  // AutoSize from construction
    image->Picture().Assign(Marker());
    image->SetResourceId(kPngWait);  // same id: no reload
    EXPECT_EQ(image->Picture().Bitmap().Width(), 3);
    image->SetResourceId(kPngClose);
    EXPECT_EQ(image->Width(), 43);
    image->SetResourceId(-1);  // recorded, picture kept
    EXPECT_EQ(image->ResourceId, -1);
    EXPECT_EQ(image->Picture().Bitmap().Width(), 43);
    image->SetResourceId(kPngClose);  // the old id loads again
    EXPECT_EQ(image->ResourceId, kPngClose);
    image->SetResourceId(4242);  // a failed load still records the id
    EXPECT_EQ(image->ResourceId, 4242);
    EXPECT_EQ(image->Width(), 43);
    // With AutoSize off a new picture no longer resizes the control: the 31-wide image is asked
    // for, but the width stays at the 43 it had.
    image->CtlSetAutoSize(false);
    image->SetResourceId(kPngWait);
    EXPECT_EQ(image->Width(), 43);
}

TEST_F(ControlsTest, FrameBoxCoversTheClientAreaAfterResize)
{
    form->SetColor(0xE6E6E6);
    // The frame is made while the form is 300 x 200. No layout call follows the resize, so the
    // frame has to reach 400 x 250 by itself.
    TclCustomBox *frame = CreateFrameBox(form, 1, 0);
    ASSERT_NE(frame, nullptr);
    form->SetClientWidth(400);
    form->SetClientHeight(250);
    EXPECT_EQ(frame->Width(), 400);
    EXPECT_EQ(frame->Height(), 250);
    Snapshot shot(form);
    // The four corners and the middle of the bottom edge. In a 400 x 250 client area the last
    // column is 399 and the last row 249, so a frame one pixel short would fail here.
    for (POINT p : {POINT{0, 0}, POINT{399, 0}, POINT{0, 249}, POINT{399, 249}, POINT{200, 249}})
        EXPECT_EQ(shot.At(p.x, p.y), 0u) << p.x << "," << p.y;
    EXPECT_EQ(shot.At(200, 100), 0xE6E6E6u);  // clear brush: the inside stays the form's
    // The top comes before the left: the line lies in row 10 from x 5 on, which is why the sample
    // at (30, 10) hits it. With the two swapped it would lie in row 5.
    TShape *line = CreateHLine(form, 10, 5, 50, 0x123456);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Height(), 1);
    EXPECT_EQ(Snapshot(form).At(30, 10), 0x123456u);
    // Here 24 is the height and 100 the width; the sample at x 50 lies inside only with that
    // order.
    TShape *rect = CreateFilledRect(form, 1, 1, 24, 100, 0xCC9933);
    EXPECT_EQ(Snapshot(form).At(50, 12), 0xCC9933u);
    EXPECT_EQ(rect->Top(), 1);
}

// A caption button 100 x 24 at (20, 20) made in the documented order.
TclCaptionButton *MakeCaptionButton(TForm *form, int border = 1)
{
    auto *b = new TclCaptionButton(form);
    b->BorderWidth = border;
    // Position, size, caption and visibility come after CreateControls, because setters called
    // before the parts exist skip them.
    EXPECT_TRUE(b->CreateControls());
    b->CtlSetParent(form);
    b->CtlSetLeft(20);
    b->CtlSetTop(20);
    b->CtlSetWidth(100);
    b->CtlSetHeight(24);
    b->SetCaption(L"OK");
    b->CtlSetVisible(true);
    return b;
}

TEST_F(ControlsTest, CaptionButtonPaintsItsThreeLooks)
{
    TclCaptionButton *b = MakeCaptionButton(form);
    int looks = 0;
    b->OnLookChange = [&](TObject *s) {
        EXPECT_EQ(s, b);
        ++looks;
    };
    // The rows build on each other and must keep their order: the leave row needs the hover row
    // before it, and the last row leaves the button disabled for the checks after the loop. The
    // button covers x 20 to 119 and y 20 to 43, so (50, 30) is over it and (250, 150) is not.
    struct Look {
        const char *name;
        std::function<void()> enter;
        TColor border;
    } table[] = {
        {"normal", [] {}, 0x000000},
        {"hover", [&] { Move(form, 50, 30); }, 0x800080},
        {"normal after leave", [&] { Move(form, 250, 150); }, 0x000000},
        {"disabled", [&] { b->CtlSetEnabled(false); }, 0x808080},
    };
    for (const Look &l : table) {
        l.enter();
        Snapshot shot(form);
        EXPECT_EQ(shot.At(20, 20), l.border) << l.name;   // frame corner
        // Two pixels in from the corner is past the 1-pixel border and still clear of the centred
        // caption, so the fill shows there in every look.
        EXPECT_EQ(shot.At(22, 22), 0xFFFFFFu) << l.name;  // fill
        RECT caption = {20, 20, 120, 44};
        EXPECT_GT(shot.Count(caption, l.border), 40) << l.name;  // border plus caption text
    }
    EXPECT_EQ(looks, 2);  // hover on and off; none while disabled
    Move(form, 50, 30);   // a disabled button shows no hover
    EXPECT_EQ(Snapshot(form).At(20, 20), 0x808080u);
    // Enabling while the mouse is over the button shows the normal look.
    b->CtlSetEnabled(true);
    EXPECT_EQ(Snapshot(form).At(20, 20), 0x000000u);
    // With border width 0 the corner pixel takes the fill colour, where the button with width 1
    // showed its border. This one moves down to 100 so that it does not overlap the first.
    TclCaptionButton *flat = MakeCaptionButton(form, 0);
    flat->CtlSetTop(100);
    flat->BrushColorNormal = 0xCC9933;
    flat->PaintNormal();
    EXPECT_EQ(Snapshot(form).At(20, 100), 0xCC9933u);  // no border seen
}

TEST_F(ControlsTest, ButtonCursorClickAndSender)
{
    TclCaptionButton *b = MakeCaptionButton(form);
    EXPECT_EQ(b->CtlGetCursor(), crDefault);  // no handler yet
    TObject *sender = nullptr;
    int clicks = 0;
    // The cursor tells whether a click would do anything: it is the hand only while a handler is
    // set and the button is enabled, and the default one otherwise.
    b->CtlSetOnClick([&](TObject *s) {
        sender = s;
        ++clicks;
    });
    EXPECT_EQ(b->CtlGetCursor(), crHandPoint);
    Click(form, 50, 30);
    EXPECT_EQ(clicks, 1);
    // The hit label takes the mouse, but the handler must get the button itself as its sender.
    EXPECT_EQ(sender, b);
    b->CtlSetEnabled(false);
    EXPECT_EQ(b->CtlGetCursor(), crDefault);
    Click(form, 50, 30);
    EXPECT_EQ(clicks, 1);  // the disabled hit label takes no click
    b->CtlSetEnabled(true);
    EXPECT_EQ(b->CtlGetCursor(), crHandPoint);
    EXPECT_EQ(b->CtlGetTop(), 20);
    EXPECT_EQ(b->CtlGetWidth(), 100);
    EXPECT_TRUE(b->CtlGetEnabled());
}

TEST_F(ControlsTest, SettersBeforeThePartsExistSkipThem)
{
    // CreateControls is left out on purpose, so the part pointers are null during these calls. The
    // two checks at the end also show that no setter creates a part on its own.
    auto *b = new TclCaptionButton(form);
    b->CtlSetLeft(5);
    b->CtlSetWidth(50);
    b->CtlSetVisible(true);
    b->CtlSetEnabled(false);
    b->CtlBringToFront();
    b->SetCaption(L"x");
    b->SetFontHeight(12);
    auto *image = new TclCustomResourceImageButton(form);
    image->CtlSetLeft(5);
    image->CtlSetWidth(50);
    image->CtlSetVisible(true);
    image->PaintHover();
    EXPECT_EQ(b->HitLabel, nullptr);
    EXPECT_EQ(image->MiddleImage, nullptr);
}

TclCustomResourceImageButton *MakeImageButton(TForm *form, bool stretch, bool caps)
{
    auto *b = new TclCustomResourceImageButton(form);
    b->Kind = kImagePng;
    b->Stretch = stretch;
    // Each look has three ids, the middle image last: 2 is the normal middle and 8 the hover
    // middle. Ids 0 and 1 are the two caps of the normal look and stay unset unless asked for.
    b->ImageIds[2] = kPngClose;
    if (caps) {
        b->ImageIds[0] = kPngMinimize;
        b->ImageIds[1] = kPngMaximize;
    }
    b->ImageIds[8] = kPngWait;  // hover middle; the disabled look is not defined
    EXPECT_TRUE(b->CreateControls());
    b->CtlSetParent(form);
    b->CtlSetLeft(10);
    b->CtlSetTop(10);
    b->CtlSetVisible(true);
    return b;
}

TEST_F(ControlsTest, ImageButtonLooksReloadOnlyOnChange)
{
    TclCustomResourceImageButton *b = MakeImageButton(form, false, false);
    EXPECT_EQ(b->CtlGetWidth(), 43);
    EXPECT_EQ(b->CtlGetHeight(), 23);
    b->CtlSetWidth(200);  // without Stretch the size is the middle image's
    b->CtlSetHeight(80);
    EXPECT_EQ(b->CtlGetWidth(), 43);
    EXPECT_EQ(b->CtlGetHeight(), 23);
    b->CtlSetEnabled(false);  // disabled look undefined: the normal images
    EXPECT_EQ(b->ShownIds[2], kPngClose);
    b->CtlSetEnabled(true);
    // The marker shows whether a paint loads: PaintNormal finds the right id already shown and
    // must leave the 3-wide picture alone. The hover look has another id, so it has to replace the
    // marker.
    b->MiddleImage->Picture().Assign(Marker());
    b->PaintNormal();  // same look again: nothing reloaded
    EXPECT_EQ(b->MiddleImage->Picture().Bitmap().Width(), 3);
    Move(form, 20, 20);
    EXPECT_EQ(b->ShownIds[2], kPngWait);
    EXPECT_EQ(b->MiddleImage->Picture().Bitmap().Width(), 31);
    // An image button draws no text, so its caption becomes the tooltip of the hit label.
    b->SetCaption(L"Quit");
    EXPECT_EQ(b->HitLabel->Hint(), L"Quit");
    EXPECT_TRUE(b->HitLabel->ShowHint());
}

TEST_F(ControlsTest, StretchedImageButtonPlacesCapsAndNeverGoesNegative)
{
    TclCustomResourceImageButton *b = MakeImageButton(form, true, true);
    ASSERT_NE(b->LeftImage, nullptr);
    ASSERT_NE(b->RightImage, nullptr);
    b->CtlSetWidth(200);
    // The middle gets what the caps leave: 200 - 43 - 43 = 114. From left 10 it starts at 53, and
    // the right cap follows at 10 + 43 + 114 = 167.
    EXPECT_EQ(b->MiddleImage->Width(), 200 - 43 - 43);
    EXPECT_EQ(b->MiddleImage->Left(), 10 + 43);
    EXPECT_EQ(b->RightImage->Left(), 10 + 43 + 114);
    b->CtlSetLeft(30);
    EXPECT_EQ(b->LeftImage->Left(), 30);
    EXPECT_EQ(b->RightImage->Left(), 30 + 43 + 114);
    // 50 less both caps would be -36. The middle is held at 0 and the right cap follows the left
    // one directly, at 30 + 43 = 73.
    b->CtlSetWidth(50);  // narrower than both caps
    EXPECT_EQ(b->MiddleImage->Width(), 0);
    EXPECT_EQ(b->RightImage->Left(), 30 + 43);
}

TEST_F(ControlsTest, CheckBoxClicksAndStates)
{
    auto *box = new TclCheckBox(form);
    // The ids run in pairs, the enabled look before the disabled one: 21201 and 21202 for checked,
    // 21203 onwards for unchecked, 21205 onwards for the third state. State 0 therefore shows
    // 21203, not the first id.
    for (int i = 0; i < 6; ++i)
        box->StateImageIds[i] = 21201 + i;
    box->CtlSetParent(form);
    box->SetBounds(10, 10, 16, 16);
    EXPECT_EQ(box->ResourceId, 21203);  // unchecked
    EXPECT_EQ(box->Cursor(), crHandPoint);
    std::vector<std::string> log;
    box->OnStateChange = [&](TObject *s) {
        EXPECT_EQ(s, box);
        log.push_back("state");
    };
    box->OnUserClick = [&](TObject *s) {
        EXPECT_EQ(s, box);
        log.push_back("user");
    };
    // A click turns 0 into 1 and both 1 and 2 into 0, so no click leads to the third state; only
    // code sets it.
    struct Case {
        uint8_t from, to;
        int image;
    } clicks[] = {{0, 1, 21201}, {1, 0, 21203}, {2, 0, 21203}};
    for (const Case &c : clicks) {
        // The start state is written directly and the log cleared after it, so that the log holds
        // the events of the click alone.
        box->CheckState = c.from;
        log.clear();
        Click(form, 15, 15);
        EXPECT_EQ(box->CheckState, c.to) << int(c.from);
        EXPECT_EQ(box->ResourceId, c.image) << int(c.from);
        // The order matters: the state event comes before the user event, so a user-click handler
        // already finds the new state.
        EXPECT_EQ(log, (std::vector<std::string>{"state", "user"})) << int(c.from);
    }
    log.clear();
    box->SetState(0);  // current state: nothing
    box->SetState(3);  // out of range: nothing
    EXPECT_TRUE(log.empty());
    SetChecked(box, true);  // from code: no user click
    EXPECT_EQ(log, (std::vector<std::string>{"state"}));
    EXPECT_TRUE(IsChecked(box));
    box->CtlSetEnabled(false);
    EXPECT_EQ(box->ResourceId, 21202);
    log.clear();
    Click(form, 15, 15);  // disabled: no click
    EXPECT_TRUE(log.empty());
    box->CtlSetEnabled(true);
    EXPECT_EQ(box->ResourceId, 21201);
    // The third state counts as checked for IsChecked, although it has its own image.
    box->SetState(2);
    EXPECT_EQ(box->ResourceId, 21205);
    EXPECT_TRUE(IsChecked(box));
    EXPECT_EQ(box->Width(), 16);
}

TEST_F(ControlsTest, MoveStripDragsTheWindowWithTheLeftButtonOnly)
{
    // The strip covers the top 24 rows over the form's full width of 300, so the presses at (10,
    // 10) land on it.
    CreateFormMover(form, 300, 24);
    SendMessageW(form->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, Pos(10, 10));
    Move(form, 40, 20, MK_RBUTTON);
    SendMessageW(form->Handle(), WM_RBUTTONUP, 0, Pos(40, 20));
    EXPECT_EQ(form->Left(), 100);
    EXPECT_EQ(form->Top(), 100);
    Down(form, 10, 10);
    Move(form, 30, 15, MK_LBUTTON);  // the window follows: the pressed point is under the mouse
    EXPECT_EQ(form->Left(), 120);
    EXPECT_EQ(form->Top(), 105);
    // Mouse positions are relative to the window, which has already moved. (15, 10) is therefore 5
    // to the right of the pressed point (10, 10): the left goes from 120 to 125 and the top stays
    // at 105.
    Up(form, 15, 10);  // a last move on release
    EXPECT_EQ(form->Left(), 125);
    Move(form, 50, 10);  // no button: nothing
    EXPECT_EQ(form->Left(), 125);
    RECT r;
    // Asks the system too, so that the real window is known to have moved and not just the form's
    // own numbers.
    GetWindowRect(form->Handle(), &r);
    EXPECT_EQ(r.left, 125);
    EXPECT_EQ(r.top, 105);
}

TEST_F(ControlsTest, ResizeAreasChangeTheWindowWithinItsConstraints)
{
    form->Constraints.MinWidth = 250;
    form->Constraints.MinHeight = 150;
    // The edge codes add up: 1 is left, 2 right and 8 bottom, so 9 and 10 are the bottom corners.
    // For {1, 80} the width would be 220. It stops at the minimum of 250, and with the right side
    // fixed at 400 the left becomes 150.
    struct Case {
        int edge, dx, dy;
        int left, width, height;
    } cases[] = {
        {2, 30, 0, 100, 330, 200},    // right edge
        {8, 0, 25, 100, 300, 225},    // bottom
        {10, 10, 10, 100, 310, 210},  // bottom-right
        {1, -20, 0, 80, 320, 200},    // left edge: the right side stays at 400
        {1, 30, 0, 130, 270, 200},
        {1, 80, 0, 150, 250, 200},   // stops at the minimum width; the window does not slide
        {9, -10, 30, 90, 310, 230},  // bottom-left corner
        {8, 0, -90, 100, 300, 150},  // stops at the minimum height
        {5, 30, 30, 100, 300, 200},  // unknown edge: ignored
    };
    for (const Case &c : cases) {
        form->SetBounds(100, 100, 300, 200);
        auto *area = new TclFormResize(form);
        area->SetParent(form);
        // The area is 20 x 20 at (100, 100), so the press at (110, 110) hits its middle whichever
        // edge it stands for.
        area->SetBounds(100, 100, 20, 20);
        SetEdge(area, c.edge);
        Down(form, 110, 110);
        Move(form, 110 + c.dx, 110 + c.dy, MK_LBUTTON);
        // The mouse stays where it is on the screen while the window's left edge may move.
        int upX = 100 + 110 + c.dx - form->Left();
        // For the left edge with dx -20 the mouse is at screen x 190 and the window's left is by
        // then 80, so the release goes to x 110. Sending 90 again would count the movement twice.
        Up(form, upX, 110 + c.dy);
        EXPECT_EQ(form->Left(), c.left) << c.edge << " " << c.dx;
        EXPECT_EQ(form->Width(), c.width) << c.edge << " " << c.dx;
        EXPECT_EQ(form->Height(), c.height) << c.edge << " " << c.dx;
        // Removed before the next case, so that the next press reaches the new area and not one
        // left at the same place.
        delete area;
    }
    auto *area = new TclFormResize(form);
    area->SetParent(form);
    struct Edge {
        int code;
        TCursor cursor;
        TAnchors anchors;
    } edges[] = {{1, crSizeWE, akLeft | akTop | akBottom},
                 {2, crSizeWE, akTop | akRight | akBottom},
                 {8, crSizeNS, akLeft | akRight | akBottom},
                 {9, crSizeNESW, akLeft | akBottom},
                 {10, crSizeNWSE, akRight | akBottom}};
    // One area goes through all the codes, so each call has to replace the cursor and anchors of
    // the one before.
    for (const Edge &e : edges) {
        SetEdge(area, e.code);
        EXPECT_EQ(area->Cursor(), e.cursor) << e.code;
        EXPECT_EQ(area->Anchors(), e.anchors) << e.code;
    }
    // 3 would be left and right at once and is refused: the area keeps 10, the code of the last
    // row above.
    SetEdge(area, 3);
    EXPECT_EQ(area->ResizeEdge, 10);
}

TEST_F(ControlsTest, GripFollowsTheReadingOrder)
{
    FormResizeGrip grip;
    // Comes before the fields are filled in, since it resets them: the left-to-right id is -1
    // afterwards.
    InitFormResizeGrip(&grip);
    EXPECT_EQ(grip.GripIdLtr, -1);
    grip.Form = form;
    grip.GripIdLtr = 21403;
    grip.GripIdRtl = 21404;
    grip.Kind = kImagePng;
    grip.Margin = 2;
    ASSERT_TRUE(CreateFormResizeGrip(&grip));
    int gw = grip.GripImage->Width(), gh = grip.GripImage->Height();
    // The image sits the margin of 2 away from the right and bottom sides of the 300 x 200 client
    // area.
    EXPECT_EQ(grip.GripImage->Left(), 300 - gw - 2);
    EXPECT_EQ(grip.GripImage->Top(), 200 - gh - 2);
    EXPECT_EQ(grip.SideArea->ResizeEdge, 2);
    EXPECT_EQ(grip.BottomArea->Width(), 300);
    form->SetBiDiMode(TBiDiMode::bdRightToLeft);
    // The layout is updated by hand after each change of reading order. Right to left mirrors it:
    // the side area goes from edge 2 to 1, the corner from 10 to 9, and the image to the margin at
    // the left.
    UpdateFormResizeGripLayout(&grip);
    EXPECT_EQ(grip.GripImage->Left(), 2);
    EXPECT_EQ(grip.SideArea->Left(), 0);
    EXPECT_EQ(grip.SideArea->ResizeEdge, 1);
    EXPECT_EQ(grip.CornerArea->ResizeEdge, 9);
    EXPECT_EQ(grip.CornerArea->Left(), 2);
    form->SetClientWidth(400);  // the left-anchored grip stays in the left corner
    EXPECT_EQ(grip.GripImage->Left(), 2);
    form->SetBiDiMode(TBiDiMode::bdLeftToRight);
    UpdateFormResizeGripLayout(&grip);
    EXPECT_EQ(grip.GripImage->Left(), 400 - gw - 2);
    EXPECT_EQ(grip.SideArea->Left(), 400 - grip.SideArea->Width());
    EXPECT_EQ(grip.CornerArea->ResizeEdge, 10);
    SetFormResizeGripVisible(&grip, false);
    EXPECT_FALSE(grip.GripImage->Visible());
    EXPECT_FALSE(grip.CornerArea->Visible());
}

TEST_F(ControlsTest, CenterFormOverAReferenceOrTheScreen)
{
    auto *ref = new TForm(app);
    ref->SetBounds(100, 100, 300, 200);
    // The form is wider and lower than the reference: left is 100 + (300 - 400) / 2 = 50 and top
    // is 100 + (200 - 100) / 2 = 150.
    form->SetBounds(0, 0, 400, 100);
    CenterForm(form, ref);
    EXPECT_EQ(form->Left(), 50);
    EXPECT_EQ(form->Top(), 150);
    // One pixel larger each way: (300 - 301) / 2 is 0 when rounded toward zero, which gives 100.
    // Rounding down would give 99.
    form->SetBounds(0, 0, 301, 201);
    CenterForm(form, ref);  // halves rounded toward zero
    EXPECT_EQ(form->Left(), 100);
    EXPECT_EQ(form->Top(), 100);
    CenterForm(form, nullptr);
    EXPECT_EQ(form->Left(), (GetSystemMetrics(SM_CXSCREEN) - 301) / 2);
    // A null form has to be ignored; returning at all is the whole check.
    CenterForm(nullptr, ref);
    app->SetMainForm(ref);
    CenterOnMainForm(form);
    // The form was last centred on the screen, so 100 shows that the main form is now the
    // reference.
    EXPECT_EQ(form->Left(), 100);
}

}  // namespace
