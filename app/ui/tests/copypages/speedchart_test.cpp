// The speed chart: its speed text, scale, slot and coordinate rules, and what it draws.
#include <gtest/gtest.h>

#include "app/ui/views/speedchart.h"
#include "app/ui/views/speedchartutil.h"
#include "classlib/tests/windowtest.h"

using namespace windowtest;

namespace {

// 0x00BBGGRR colour of a picture pixel.
TColor ColourAt(const TBitmap &bitmap, int x, int y)
{
    const uint32_t p = bitmap.Pixel(x, y);
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

int CountColour(const TBitmap &bitmap, TColor colour)
{
    int n = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            n += ColourAt(bitmap, x, y) == colour;
    return n;
}

class SpeedChartTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        form = new TForm(app);
        form->SetBounds(0, 0, 834, 700);
        ASSERT_TRUE(CreateSpeedChart(form));
        chart = SpeedChart();
    }
    void TearDown() override
    {
        ForgetSpeedChart();
        AppTest::TearDown();
    }
    const TBitmap &Drawn() const { return chart->image->Picture().Bitmap(); }
    TForm *form = nullptr;
    TclSpeedChart *chart = nullptr;
};

TEST(SpeedText, FormsByMagnitude)
{
    const struct {
        float speed;
        const char *text;
    } cases[] = {
        {0.0f, ""},
        {512.0f, "512.000000 Bytes / s"},
        {1023.5f, "1023.500000 Bytes / s"},
        {1024.0f, "1.00K / s"},            // exactly 1024: the K form
        {1024.0f * 1000.0f, "1.00M / s"},  // the steps after the first divide by 1000
        {1024.0f * 1024.0f, "1.02M / s"},
        {1024.0f * 999.0f, "999.00K / s"},
        {1024.0f * 1000.0f * 250.0f, "250.00M / s"},
        {1024.0f * 1000.0f * 1000.0f, "1.00G / s"},
        {1024.0f * 1000.0f * 1000.0f * 3.5f, "3.50G / s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TclSpeedChart::SpeedText(c.speed), c.text) << c.speed;
}

TEST(PercentOf, DoneAgainstTotal)
{
    const struct {
        uint64_t total, done;
        float percent;
    } cases[] = {
        {0, 0, 100.0f},  // no bytes to copy: done
        {100, 0, 0.0f},
        {100, 50, 50.0f},
        {100, 150, 100.0f},
        {3, 1, 100.0f / 3.0f},
        {1ull << 40, 1ull << 39, 50.0f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(PercentOf(c.total, c.done), c.percent) << c.total << " " << c.done;
}

TEST_F(SpeedChartTest, PlacedOnTheWindowAndLaidOutAtTheStartOfARun)
{
    EXPECT_FALSE(chart->Visible());
    EXPECT_EQ(chart->sampleCount, 100u);
    EXPECT_EQ(chart->points.size(), 103u);
    ResetSpeedChart();
    EXPECT_TRUE(chart->Visible());
    EXPECT_TRUE(chart->image->Visible());
    EXPECT_EQ(chart->Left(), 16);
    EXPECT_EQ(chart->Top(), 227);
    EXPECT_EQ(chart->Width(), 834 - 32);
    EXPECT_EQ(chart->Height(), 200);
    EXPECT_EQ(chart->image->BoundsRect().right, 16 + 802);
    EXPECT_EQ(chart->label->Width(), 802 - 8);
    EXPECT_EQ(Drawn().Width(), 802);
    EXPECT_EQ(Drawn().Height(), 200);
    // Resizing a shown chart follows the window; a hidden one stays.
    form->SetBounds(0, 0, 900, 700);
    RelayoutSpeedChart();
    EXPECT_EQ(Drawn().Width(), 900 - 32);
    HideSpeedChart();
    EXPECT_FALSE(chart->image->Visible());
    EXPECT_FALSE(chart->label->Visible());
    form->SetBounds(0, 0, 834, 700);
    RelayoutSpeedChart();
    EXPECT_EQ(chart->Width(), 900 - 32);
}

TEST_F(SpeedChartTest, WithoutDataOnlyBackgroundAndGrid)
{
    ResetSpeedChart();
    EXPECT_FALSE(SpeedChartHasData());
    const TBitmap &b = Drawn();
    EXPECT_EQ(ColourAt(b, 0, 0), 0x000000u);  // frame
    EXPECT_EQ(ColourAt(b, 5, 5), 0xFFFFFFu);  // background
    const int dy = (200 - 2) / 5, dx = (802 - 2) / 10;
    EXPECT_EQ(ColourAt(b, 5, dy), 0x99CC33u);  // horizontal grid line
    EXPECT_EQ(ColourAt(b, dx, 5), 0x99CC33u);  // vertical grid line
    EXPECT_EQ(CountColour(b, 0xCCFFCC), 0);
    EXPECT_EQ(CountColour(b, 0x999900), 0);
    EXPECT_FALSE(chart->label->Visible());
}

TEST_F(SpeedChartTest, ScaleStartsAt100KiBAndRisesToKeepTheSpeedAt80Percent)
{
    ResetSpeedChart();
    BeginSpeedChart(1000000);
    EXPECT_TRUE(SpeedChartHasData());
    EXPECT_FLOAT_EQ(chart->scale, 102400.0f);
    EXPECT_EQ(chart->bucket, 10000u);
    chart->AddSample(1000, 81920.0f);  // exactly 80 %: unchanged
    EXPECT_FLOAT_EQ(chart->scale, 102400.0f);
    chart->AddSample(2000, 200000.0f);
    EXPECT_FLOAT_EQ(chart->scale, 250000.0f);
    EXPECT_EQ(chart->SpeedToY(200000.0f), static_cast<int>(199 - 198 * 0.8f));
    chart->AddSample(3000, 1000.0f);  // never shrinks within a run
    EXPECT_FLOAT_EQ(chart->scale, 250000.0f);
    EXPECT_FLOAT_EQ(chart->currentSpeed, 1000.0f);
    // The next run starts again from the start scale.
    ResetSpeedChart();
    EXPECT_FALSE(SpeedChartHasData());
    BeginSpeedChart(10);
    EXPECT_FLOAT_EQ(chart->scale, 102400.0f);
}

TEST_F(SpeedChartTest, SamplesFillFromTheLastSlotToTheOneAfterTheNewPosition)
{
    ResetSpeedChart();
    BeginSpeedChart(1000);  // bucket 10
    chart->AddSample(55, 5.0f);
    for (int i = 0; i <= 6; ++i)
        EXPECT_FLOAT_EQ(chart->samples[i], 5.0f) << i;
    EXPECT_FLOAT_EQ(chart->samples[7], 0.0f);
    chart->AddSample(100, 7.0f);
    EXPECT_FLOAT_EQ(chart->samples[4], 5.0f);
    for (int i = 5; i <= 11; ++i)
        EXPECT_FLOAT_EQ(chart->samples[i], 7.0f) << i;
    chart->AddSample(1000, 9.0f);  // at the total: up to the last slot
    EXPECT_FLOAT_EQ(chart->samples[99], 9.0f);
    EXPECT_FLOAT_EQ(chart->samples[9], 7.0f);
    chart->AddSample(1000, 11.0f);  // first slot beyond the last: only the last slot
    EXPECT_FLOAT_EQ(chart->samples[99], 11.0f);
    EXPECT_FLOAT_EQ(chart->samples[98], 9.0f);
}

TEST_F(SpeedChartTest, RunBelowTheSlotCountOverwritesEverySlot)
{
    ResetSpeedChart();
    BeginSpeedChart(50);
    EXPECT_EQ(chart->bucket, 0u);
    chart->AddSample(10, 3.0f);
    for (float s : chart->samples)
        EXPECT_FLOAT_EQ(s, 3.0f);
    chart->AddSample(20, 4.0f);
    for (float s : chart->samples)
        EXPECT_FLOAT_EQ(s, 4.0f);
}

TEST_F(SpeedChartTest, Coordinates)
{
    ResetSpeedChart();
    BeginSpeedChart(1000);
    const struct {
        uint64_t position;
        int x;
    } xs[] = {{0, 1}, {1000, 801}, {5000, 801}, {500, 400}, {999, 799}};
    for (const auto &c : xs)
        EXPECT_EQ(chart->PositionToX(c.position), c.x) << c.position;
    EXPECT_EQ(chart->SpeedToY(0.0f), 199);
    EXPECT_EQ(chart->SpeedToY(102400.0f), 1);
    EXPECT_EQ(chart->SpeedToY(51200.0f), 100);
    chart->Reset();  // scale 0: the arithmetic fails and draws at 0
    EXPECT_EQ(chart->SpeedToY(5.0f), 0);
}

TEST_F(SpeedChartTest, DrawsProgressAreaGridAndTheSpeedLineWithItsText)
{
    ResetSpeedChart();
    BeginSpeedChart(1000000);
    AddSpeedSampleAndRedraw(2.0f, 500000, 102400);  // 51200 bytes per second at half the run
    const TBitmap &b = Drawn();
    const int x = chart->PositionToX(500000);
    const int y = chart->SpeedToY(51200.0f);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 100);
    // Above the speed line the copied part is tinted; beyond the position nothing is.
    EXPECT_EQ(ColourAt(b, 30, 40), 0xCCFFCCu);
    EXPECT_EQ(ColourAt(b, 600, 40), 0xFFFFFFu);
    // Below it the speed area fills the copied part.
    EXPECT_EQ(ColourAt(b, 30, 150), 0x999900u);
    EXPECT_EQ(ColourAt(b, 600, 150), 0xFFFFFFu);
    // The speed line across the whole width, and its text above it at the right.
    EXPECT_EQ(ColourAt(b, 700, y), 0x000000u);
    ASSERT_TRUE(chart->label->Visible());
    EXPECT_EQ(chart->label->Caption(), L"50.00K / s");
    EXPECT_EQ(chart->label->Top(), chart->Top() + y - chart->label->Height() - 2);
    EXPECT_EQ(chart->label->Alignment(), TAlignment::taRightJustify);
    // Samples that carry no bytes or no time add nothing but still redraw.
    AddSpeedSampleAndRedraw(0.0f, 600000, 5000);
    AddSpeedSampleAndRedraw(3.0f, 600000, 0);
    EXPECT_EQ(chart->position, 500000u);
    // The end sample puts the position at the total: the tint spans the whole width.
    AddEndSpeedSample(4.0f, 1000000, 1000000);
    EXPECT_EQ(chart->PositionToX(chart->position), 801);
    EXPECT_EQ(ColourAt(Drawn(), 790, 5), 0xCCFFCCu);
    EXPECT_EQ(chart->label->Caption(), L"244.14K / s");
    AddEndSpeedSample(0.0f, 1000000, 5);  // no time: speed 0, no text
    EXPECT_EQ(chart->label->Caption(), L"");
}

}  // namespace
