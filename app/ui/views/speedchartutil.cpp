/*
 * Keeps one chart for the whole program and turns times and byte counts into its speeds. A run
 * goes through ResetSpeedChart, then BeginSpeedChart once the total is known, then samples, and
 * ends with AddEndSpeedSample. Before creation and after ForgetSpeedChart the chart calls do
 * nothing.
 */
#include "app/ui/views/speedchartutil.h"

#include "app/ui/views/speedchart.h"

namespace {

// Both pointers are set and cleared together, so a test of Chart covers ChartWindow too.
TclSpeedChart *Chart = nullptr;
TForm *ChartWindow = nullptr;

}  // namespace

bool CreateSpeedChart(TForm *mainWindow)
{
    auto *chart = new TclSpeedChart(mainWindow);
    chart->backgroundColour = 0xFFFFFF;
    chart->frameColour = 0x000000;
    chart->gridColour = 0x99CC33;
    chart->speedLineColour = 0x000000;
    chart->progressColour = 0xCCFFCC;
    chart->speedAreaColour = 0x999900;
    if (!chart->CreateParts(100)) {
        delete chart;
        return false;
    }
    chart->SetParent(mainWindow);
    chart->SetVisible(false);
    chart->SetLabelFontHeight(16);
    chart->SetLabelFontColour(0x000000);
    chart->SetTop(227);
    chart->SetLeft(16);
    chart->BringToFront();
    // Published only when complete, so a failed creation leaves the other functions inactive.
    Chart = chart;
    ChartWindow = mainWindow;
    return true;
}

TclSpeedChart *SpeedChart() { return Chart; }

void ForgetSpeedChart()
{
    Chart = nullptr;
    ChartWindow = nullptr;
}

void LayoutSpeedChart()
{
    if (!Chart)
        return;
    // The 32 pixels are the left margin of 16 taken on both sides: a client width of 632 gives
    // 600.
    Chart->SetBounds(Chart->Left(), Chart->Top(), ChartWindow->ClientWidth() - 32, 200);
}

void ResetSpeedChart()
{
    if (!Chart)
        return;
    Chart->Reset();
    // Layout comes before Redraw because it sizes the drawing surface.
    LayoutSpeedChart();
    Chart->SetVisible(true);
    Chart->Redraw();
}

void HideSpeedChart()
{
    if (Chart)
        Chart->SetVisible(false);
}

void RelayoutSpeedChart()
{
    if (!Chart || !Chart->Visible())
        return;
    LayoutSpeedChart();
    Chart->Redraw();
}

bool SpeedChartHasData() { return Chart && Chart->HasData(); }

void BeginSpeedChart(uint64_t total)
{
    if (!Chart)
        return;
    LayoutSpeedChart();
    Chart->Begin(total);
    Chart->SetVisible(true);
}

float PercentOf(uint64_t total, uint64_t done)
{
    if (done >= total)
        return 100.0f;
    // Calculated in double to keep large byte counts accurate; 3 of 8 gives 37.5.
    return static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

void AddSpeedSample(float seconds, uint64_t position, uint64_t bytes)
{
    if (!Chart || bytes == 0 || seconds <= 0.0f)
        return;
    // 1048576 bytes in 0.5 seconds give 2097152, shown as "2.05M / s".
    Chart->AddSample(position, static_cast<float>(bytes) / seconds);
}

void AddSpeedSampleAndRedraw(float seconds, uint64_t position, uint64_t bytes)
{
    AddSpeedSample(seconds, position, bytes);
    if (Chart)
        Chart->Redraw();
}

void AddEndSpeedSample(float seconds, uint64_t position, uint64_t bytes)
{
    if (!Chart)
        return;
    // Unlike AddSpeedSample this accepts 0 bytes or no time, so the position still reaches the end
    // of the run.
    Chart->AddSample(position, seconds <= 0.0f ? 0.0f : static_cast<float>(bytes) / seconds);
    Chart->Redraw();
}
