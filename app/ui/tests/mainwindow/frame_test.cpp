// The main window's frame: caption buttons in both reading orders, maximise and restore,
// the minimum size, the language switch, and screenshots in English and Japanese.
#include "app/ui/tests/mainwindow/scenario.h"

using namespace scenario;

namespace {

// Drives the started program through its channel and checks the main window twice over: by the
// rectangles and flags of the control dump, and by the pixels of a captured bitmap. Positions are
// expected relative to the measured client width, so one set of rules serves the minimum and the
// maximised size. The long scenario is a chain in which each step starts from the state the last
// one left, up to a second start on the same data folder. Colours are 0xBBGGRR as Bitmap::At
// returns them, so the accent is blue 0xCC, green 0x99, red 0x33.
constexpr unsigned kAccent = 0xCC9933;

class Frame : public Scenario {
protected:
    // Left edge of each caption button in the dump.
    static std::vector<int> ButtonLefts(const ControlTree &t)
    {
        std::vector<int> lefts;
        // This order is the order of the expected vectors below. A button absent from the dump
        // gives -1, which matches no expected position; a hidden one still reports its place.
        for (const char *n :
             {"CloseButton", "MaximizeButton", "RestoreButton", "MinimizeButton", "LanguageButton"})
            lefts.push_back(t.Find(n) ? t.Find(n)->Rect("rect").left : -1);
        return lefts;
    }
    static int ClientWidth(const ControlTree &t)
    {
        return t.Find("MainForm")->Rect("rect").right - t.Find("MainForm")->Rect("rect").left;
    }

    // Captures the main form and checks the header by pixel rules: the accent band below
    // the frame line, the close button's glyph where the layout puts it, accent between
    // the buttons and at the right edge.
    void CaptureAndCheck(Program *p, const std::string &name)
    {
        std::string path = ScreenshotPath(name + ".bmp");
        ASSERT_TRUE(p->channel.Ok("capture MainForm " + path));
        Bitmap b(path);
        ASSERT_GT(b.w, 0) << path;
        // The dump is taken after the capture, so the window must stay unchanged between the two
        // for the rectangles to fit the pixels.
        ControlTree t = p->channel.Dump();
        EXPECT_EQ(b.w, ClientWidth(t)) << name;
        EXPECT_EQ(b.At(0, 0), 0x000000u) << "frame line";
        EXPECT_EQ(b.At(b.w / 2 - 100, 5), kAccent) << name;
        // Rows count from 0, so 69 is the last row of the band and 75 lies below it.
        EXPECT_EQ(b.At(b.w / 2 - 100, 69), kAccent) << name;
        EXPECT_NE(b.At(b.w / 2 - 100, 75), kAccent) << "the band is 70 pixels high";
        RECT close = t.Find("CloseButton")->Rect("rect");
        EXPECT_EQ(close.left, b.w - 59) << name;
        EXPECT_EQ(close.top, 8);
        EXPECT_GT(b.CountOther(close, kAccent), 20) << "no close glyph at " << close.left;
        // Right and bottom are exclusive: at width 848 this covers columns 833 to 845 and leaves
        // out the two outermost. The gap below covers 781 to 788, just left of the close button at
        // 789.
        RECT edge = {b.w - 15, 8, b.w - 2, 31};
        EXPECT_EQ(b.CountOther(edge, kAccent), 0) << "16 pixels of band right of the close button";
        RECT gap = {close.left - 8, 8, close.left, 31};
        EXPECT_EQ(b.CountOther(gap, kAccent), 0) << "8 pixels between the buttons";
    }
};

TEST_F(Frame, CaptionButtonsFollowTheReadingOrder)
{
    Program *p = Start(WriteDock({}));
    ASSERT_TRUE(SelectorUp(p));
    ControlTree t = p->channel.Dump();
    int w = ClientWidth(t);
    // At width 848 these are 789, 738, 738, 687 and 657. Maximise and restore share one place
    // because only one of them shows at a time.
    EXPECT_EQ(ButtonLefts(t), (std::vector<int>{w - 59, w - 110, w - 110, w - 161, w - 191}));
    EXPECT_TRUE(t.Showing("MaximizeButton"));
    EXPECT_FALSE(t.Showing("RestoreButton"));
    EXPECT_EQ(t.Find("Logo")->Rect("rect").left, 26);
    EXPECT_EQ(t.Find("Banner")->Rect("rect").left, w - 150);
    EXPECT_EQ(t.Find("Version")->Rect("rect").left, 265);
    EXPECT_EQ(t.Find("HeaderBand")->Get("brush"), "0xCC9933");
    EXPECT_EQ(t.Find("CloseButton")->Get("tooltip"), "Quit Morvantis");
    ASSERT_TRUE(p->channel.Ok("readingorder rtl"));
    t = p->channel.Dump();
    // The row mirrors: close now keeps its 16 pixel margin on the left, and each further place is
    // 51 pixels on, a 43 pixel button plus the 8 pixel gap.
    EXPECT_EQ(ButtonLefts(t), (std::vector<int>{16, 67, 67, 118, 169}));
    EXPECT_EQ(t.Find("Logo")->Rect("rect").left, w - 68);
    EXPECT_EQ(t.Find("Banner")->Rect("rect").left, 20);
    EXPECT_EQ(t.Find("ResizeGrip")->Rect("rect").left < w / 2, true) << "the grip moves to the left corner";
    ASSERT_TRUE(p->channel.Ok("readingorder ltr"));
    EXPECT_EQ(ButtonLefts(p->channel.Dump()), (std::vector<int>{w - 59, w - 110, w - 110, w - 161, w - 191}));
}

TEST_F(Frame, MinimumSizeMaximiseAndRestoreInEnglishAndJapanese)
{
    Program *p = Start(WriteDock({}));
    ASSERT_TRUE(SelectorUp(p));
    ControlTree t = p->channel.Dump();
    RECT r = t.Find("MainForm")->Rect("rect");
    // The window opens at exactly its minimum size, so the first capture needs no resizing.
    EXPECT_EQ(r.right - r.left, 848);
    EXPECT_EQ(r.bottom - r.top, 683);
    EXPECT_EQ(t.Find("MainForm")->Get("constraints"), "848x683");
    CaptureAndCheck(p, "main_en_minimum");

    ASSERT_TRUE(p->channel.Ok("click MaximizeButton"));
    // An answered click does not show that the new layout is in place. The wait does, and it
    // leaves the matching dump in t for the checks that follow.
    ASSERT_TRUE(p->channel.WaitFor([](const ControlTree &d) { return d.Find("MainForm")->Flag("zoomed"); },
                                   10000, &t));
    EXPECT_FALSE(t.Showing("MaximizeButton"));
    EXPECT_TRUE(t.Showing("RestoreButton"));
    EXPECT_FALSE(t.Showing("ResizeGrip"));
    EXPECT_FALSE(t.Showing("MoveArea"));
    int w = ClientWidth(t);
    EXPECT_EQ(w, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(t.Find("RestoreButton")->Rect("rect").left, w - 110);
    EXPECT_EQ(t.Find("CloseButton")->Rect("rect").left, w - 59);
    EXPECT_EQ(t.Find("BottomLine")->Rect("rect").right, w - 16) << "the bottom line follows the width";
    CaptureAndCheck(p, "main_en_maximised");

    ASSERT_TRUE(p->channel.Ok("click RestoreButton"));
    ASSERT_TRUE(p->channel.WaitFor([](const ControlTree &d) { return !d.Find("MainForm")->Flag("zoomed"); },
                                   10000, &t));
    EXPECT_TRUE(t.Showing("MaximizeButton"));
    EXPECT_FALSE(t.Showing("RestoreButton"));
    EXPECT_TRUE(t.Showing("ResizeGrip"));
    EXPECT_TRUE(t.Showing("MoveArea"));
    EXPECT_EQ(ClientWidth(t), 848);

    // The language dialog: Japanese rebuilds every text of the frame and is stored.
    ASSERT_TRUE(p->channel.Ok("click LanguageButton"));
    ASSERT_TRUE(p->channel.WaitFor(
        [](const ControlTree &d) { return d.Showing("LanguageDialog/LanguageList"); }, 10000, &t));
    EXPECT_EQ(t.Find("LanguageDialog/Title")->Get("caption"), "Select your language");
    int japanese = -1;
    // The entry is found by its text, so the test does not depend on the order of the list.
    for (const DumpEntry *line : t.Items("LanguageList"))
        if (line->Get("text") == "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")
            japanese = atoi(line->Get("index").c_str());
    ASSERT_NE(japanese, -1) << t.text;
    ASSERT_TRUE(p->channel.Ok("choose " + std::to_string(japanese)));
    ASSERT_TRUE(p->channel.Ok("answer OK"));
    ASSERT_TRUE(p->channel.WaitFor(
        [](const ControlTree &d) {
            // The closed dialog alone is not enough, since the frame's texts and fonts must have
            // been rebuilt too. Finding the name at position 0 with its comma makes this a test
            // for the whole face name.
            return !d.Showing("LanguageDialog") &&
                   d.Find("MainForm")->Get("font").rfind("MS UI Gothic,", 0) == 0;
        },
        10000, &t));
    std::string tooltip = t.Find("CloseButton")->Get("tooltip");
    // The translation is not pinned: the text must differ from the English one and still contain
    // the program's name.
    EXPECT_NE(tooltip, "Quit Morvantis");
    EXPECT_NE(tooltip.find("Morvantis"), std::string::npos) << tooltip;
    EXPECT_NE(t.Find("MaximizeButton")->Get("tooltip"), "Maximize");
    EXPECT_NE(t.Find("PageTitle")->Get("font").find("MS UI Gothic"), std::string::npos);
    std::string settings = "Z:" + folder + "/data/ZELK/ZelkMorvantis2/ZelkMorvantis2_Q2.ini";
    char lang[16] = {};
    // A missing file or key yields the empty default, which fails the comparison with JPN.
    GetPrivateProfileStringA("Display", "Lang", "", lang, sizeof lang, settings.c_str());
    EXPECT_STREQ(lang, "JPN");
    CaptureAndCheck(p, "main_ja_minimum");
    ASSERT_TRUE(p->channel.Ok("click MaximizeButton"));
    ASSERT_TRUE(
        p->channel.WaitFor([](const ControlTree &d) { return d.Find("MainForm")->Flag("zoomed"); }, 10000));
    CaptureAndCheck(p, "main_ja_maximised");
    // The quit question comes in the chosen language.
    ASSERT_TRUE(p->channel.Ok("click CloseButton"));
    std::string question = WaitForBox(p);
    // Checked separately because an empty text, which WaitForBox returns when no box came, would
    // pass the comparison with the English question.
    EXPECT_FALSE(question.empty());
    EXPECT_NE(question, "Are you sure you want to quit?");
    EXPECT_TRUE(p->channel.Ok("capture MessageBox " + ScreenshotPath("main_ja_question.bmp")));
    ASSERT_TRUE(p->channel.Ok("answer Yes"));
    // Ended returns -1 while the program still runs, so 0 shows that it closed in time and with
    // exit code 0 before the second start.
    EXPECT_EQ(Ended(p, 20000), 0);

    // The next start reads the stored language.
    Program *again = Start(WriteDock({}));
    ASSERT_TRUE(SelectorUp(again));
    EXPECT_EQ(again->channel.Dump().Find("MainForm")->Get("font").rfind("MS UI Gothic,", 0), 0u);
}

}  // namespace
