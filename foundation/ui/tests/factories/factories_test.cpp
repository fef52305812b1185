// Part factories: size and drive texts, wait frames, icon labels, title bar, text and
// dialog buttons, version label, check box and the product text.
#include "classlib/tests/windowtest.h"
#include "foundation/ui/tests/common/langfixture.h"
#include "foundation/ui/languagelistbox.h"
#include "foundation/ui/uifactory.h"

using namespace windowtest;

namespace {

// The cases sit on both sides of each switch. 1535 bytes are 1.499K and print "1K", while 1536 are
// exactly 1.5K and print "2K". 1048575 bytes are still below 1024K before rounding, so they print
// "1024K" and not "1M". T is the last unit, so 2^50 bytes stay "1024T" and larger counts only get
// a longer number.
TEST(SizeText, UnitsAndRounding)
{
    struct Case {
        uint64_t bytes;
        const char *text;
    } cases[] = {{0, "0 Byte"},
                 {1, "1 Bytes"},
                 {512, "512 Bytes"},
                 {1023, "1023 Bytes"},
                 {1024, "1K"},
                 {1535, "1K"},
                 {1536, "2K"},
                 {1048575, "1024K"},
                 {1048576, "1M"},
                 {1073741824ull, "1G"},
                 {1099511627776ull, "1T"},
                 {1ull << 50, "1024T"},
                 {(1ull << 63) - 1, "8388608T"}};
    for (const Case &c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Bits 26 and 31 in the last case lie past Z. They must add neither a letter nor a separator, so
// only bits 0 and 25 show up.
TEST(DriveLettersText, LettersInOrder)
{
    EXPECT_EQ(DriveLettersText(1u << 4), "E:");
    EXPECT_EQ(DriveLettersText((1u << 4) | (1u << 5)), "E:, F:");
    EXPECT_EQ(DriveLettersText(0), "");
    EXPECT_EQ(DriveLettersText(1u | (1u << 25) | (1u << 26) | (1u << 31)), "A:, Z:");
}

// Gives each test a fresh form whose client area the tests take to be 400 x 300. Expected values
// such as 398 for the title bar and 300 - 40 for the text button follow from these numbers.
class FactoryTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        form = new TForm(app);
        form->SetBounds(0, 0, 400, 300);
    }
    TForm *form = nullptr;
};

// Frame numbers wrap at eight: 8 and 16 give the first picture again, 9 gives the second, 7 the
// last. The remainder of -3 is negative and falls back to the first picture.
TEST_F(FactoryTest, WaitFramesCycleThroughEightPictures)
{
    TImage *wait = CreateWaitImage(form);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->Width(), 31);
    struct Case {
        int n, id;
    } cases[] = {{0, 21430}, {8, 21430}, {16, 21430}, {9, 21431}, {7, 21437}, {-3, 21430}, {3, 21433}};
    for (const Case &c : cases) {
        SetWaitFrame(wait, c.n);
        // The probe loads the expected id directly, so the pixel comparison does not depend on the
        // arithmetic in SetWaitFrame. It has no owner and ends with each round of the loop.
        TImage probe(nullptr);
        ASSERT_TRUE(LoadResourceImage(&probe, c.id, kImagePng));
        EXPECT_EQ(wait->Picture().Bitmap().Pixels(), probe.Picture().Bitmap().Pixels()) << c.n;
    }
}

// Walks an icon label through its life: cleared, created hidden, placed from the top, left and
// right, shown and clicked. The numbers follow from the 36 pixel wide picture 21422.
TEST_F(FactoryTest, IconLabelsPlaceTheLabelBesideTheImage)
{
    IconLabel icon;
    InitIconLabel(&icon);
    EXPECT_EQ(icon.IconImage, nullptr);
    ASSERT_TRUE(CreateIconLabel(&icon, form, 21422));
    int w = icon.IconImage->Width();
    EXPECT_EQ(w, 36);
    EXPECT_FALSE(icon.IconImage->Visible());
    EXPECT_EQ(icon.IconImage->Cursor(), crHandPoint);
    EXPECT_EQ(icon.TextLabel->Font().Height(), -16);
    SetIconLabelTop(&icon, 50);
    // The label sits 10 pixels below the top of the image, so 50 gives 60.
    EXPECT_EQ(icon.TextLabel->Top(), 60);
    SetIconLabelLeft(&icon, 20);
    EXPECT_EQ(icon.TextLabel->Left(), 20 + w + 8);
    // With automatic sizing off, the label keeps a known width of 100, which the right-hand
    // placement subtracts.
    icon.TextLabel->SetAutoSize(false);
    icon.TextLabel->SetWidth(100);
    SetIconLabelRight(&icon, 300);
    EXPECT_EQ(icon.IconImage->Left(), 300 - w);
    // For the right edge 300 the image starts at 264 and the label at 300 - 36 - 100 - 8 = 156, so
    // the text ends 8 pixels left of the image.
    EXPECT_EQ(icon.TextLabel->Left(), 300 - w - 100 - 8);
    SetIconLabelVisible(&icon, true);
    EXPECT_TRUE(icon.TextLabel->Visible());
    int clicks = 0;
    SetIconLabelOnClick(&icon, [&](TObject *) { ++clicks; });
    // The click lands at x 282, y 60, inside the image, which spans 264 to 300 from top 50. The
    // handler is set on the image and not on the label, so the point has to hit the image.
    Click(form, 300 - w / 2, 60);
    EXPECT_EQ(clicks, 1);
    IconLabel empty;
    SetIconLabelLeft(&empty, 10);  // nothing created: nothing happens
    SetIconLabelOnClick(&empty, [](TObject *) {});
}

// Checks the bar by its bounds and by drawn pixels, then resizes the form to see the anchors and
// the minimum width work together.
TEST_F(FactoryTest, TitleBarSpansTheFormWithTheLogo)
{
    TShape *bar = CreateTitleBar(form);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Left(), 1);
    EXPECT_EQ(bar->Top(), 1);
    EXPECT_EQ(bar->Width(), 398);
    EXPECT_EQ(bar->Height(), 24);
    Snapshot shot(form);
    // x 300 is on the bar but right of the logo, which ends at 123, so the plain accent colour
    // shows. The point 0, 0 lies outside because the bar starts at 1, 1.
    EXPECT_EQ(shot.At(300, 12), kAccentColor);
    EXPECT_EQ(shot.At(0, 0), clWhite);
    RECT logo = {8, 5, 123, 19};
    EXPECT_GT(shot.Count(logo, clWhite), 50);  // the white logo on the bar
    // The anchors alone would give 100 - 2 = 98. The minimum of 123 wins, which is the right edge
    // of the logo.
    form->SetClientWidth(100);
    EXPECT_EQ(bar->Width(), 123);  // minimum width
    // Growing again gives 500 - 2, so the one pixel gap on the right has survived the time at
    // minimum width.
    form->SetClientWidth(500);
    EXPECT_EQ(bar->Width(), 498);
}

TEST_F(FactoryTest, TextButtonIsAnAccentButtonAboveTheBottom)
{
    TclCaptionButton *b = CreateTextButton(form);
    ASSERT_NE(b, nullptr);
    b->SetCaption(L"Start");
    b->CtlSetLeft(10);
    b->CtlSetVisible(true);
    EXPECT_EQ(b->CtlGetTop(), 300 - 40);
    EXPECT_EQ(b->CtlGetWidth(), 100);
    EXPECT_EQ(b->CtlGetHeight(), 32);
    // The button's own rectangle: left 10, top 300 - 40, size 100 x 32.
    RECT r = {10, 260, 110, 292};
    Snapshot normal(form);
    EXPECT_EQ(normal.At(10, 260), kAccentColor);  // no border
    EXPECT_GT(normal.Count(r, clWhite), 20);      // white caption
    // Moves the mouse inside the button so that the next snapshot is taken in the hover state.
    Move(form, 50, 270);
    Snapshot hover(form);
    EXPECT_EQ(hover.At(10, 260), kAccentColor);  // hover looks the same
    b->CtlSetEnabled(false);
    EXPECT_EQ(Snapshot(form).At(10, 260), 0x999999u);
    TclCaptionButton *d = CreateDialogButton(form);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CtlGetWidth(), 100);
    EXPECT_EQ(d->CtlGetHeight(), 24);
    EXPECT_EQ(d->BorderWidth, 1);
}

TEST_F(FactoryTest, VersionLabelCheckBoxAndHiddenParts)
{
    TLabel *version = CreateVersionLabel(form);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->Caption(), L"Ver 1.04.00");
    EXPECT_EQ(version->Font().Name(), L"Arial");
    EXPECT_EQ(version->Font().Style(), fsBold);
    TclCheckBox *box = CreateCheckBox(form);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Parent(), form);
    // CreateCheckBox fills the StateImageIds but not ResourceId, so the control itself has chosen
    // 21203, the entry at index 2.
    EXPECT_EQ(box->ResourceId, 21203);
    EXPECT_EQ(box->Width(), 16);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box->StateImageIds[i], 21201 + i);
    TLabel *hidden = CreateHiddenLabel(form);
    EXPECT_FALSE(hidden->Visible());
    EXPECT_TRUE(hidden->Transparent());
    EXPECT_FALSE(hidden->WordWrap());
    TImage *image = CreateHiddenImage(form, 21416);
    EXPECT_FALSE(image->Visible());
    EXPECT_EQ(image->Width(), 37);
}

// Covers both ways through LangTextWithProduct: a known id is formatted with the product name, an
// id without text returns null before any formatting.
TEST_F(FactoryTest, ProductTextFillsTheProductName)
{
    ASSERT_TRUE(langfixture::Load());
    const wchar_t *quit = LangTextWithProduct(20041);
    ASSERT_NE(quit, nullptr);
    EXPECT_STREQ(quit, L"Quit Morvantis");
    EXPECT_EQ(LangTextWithProduct(29999), nullptr);
    FreeLanguages();
}

TEST_F(FactoryTest, LanguageListBoxCarriesTheTables)
{
    ASSERT_TRUE(langfixture::Load());
    ASSERT_TRUE(SelectLanguage("JPN"));
    auto *list = new TLanguageListBox(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 150, 100);
    // The messages sent below need a real window handle, which must exist by now.
    ASSERT_TRUE(list->HandleAllocated());
    ASSERT_TRUE(FillLanguageListBox(list, 20001));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->ItemText(0), L"English");
    EXPECT_EQ(list->Selected(), 1);  // the current language's line
    EXPECT_EQ(SendMessageW(list->Handle(), LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(list->Font().Charset(), 128);
    EXPECT_EQ(SendMessageW(list->Handle(), LB_GETCOUNT, 0, 0), 2);
    int changes = 0;
    list->OnClick = [&](TObject *) { ++changes; };
    RECT item;
    SendMessageW(list->Handle(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    // Mouse messages select as a user would. LB_SETCURSEL would move the selection without the
    // list box sending LBN_SELCHANGE to its parent.
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.left + 5, item.top + 3));
    SendMessageW(list->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(item.left + 5, item.top + 3));
    EXPECT_EQ(list->Selected(), 0);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(ApplyLanguageSelection(list));
    EXPECT_STREQ(CurrentLanguageCode(), "ENG");
    EXPECT_EQ(list->TableAt(5), nullptr);
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Selected(), -1);
    FreeLanguages();
}

}  // namespace
