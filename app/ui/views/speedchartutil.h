// The progress page's one speed chart and the helpers the progress and result pages drive
// it with.
#pragma once
#include <cstdint>

class TForm;
class TclSpeedChart;

// Builds the chart on the main window (page colours, 100 slots, hidden, label font height 16
// in black, top 227, left 16); false when it or a part cannot be made.
bool CreateSpeedChart(TForm *mainWindow);
// The chart; null before CreateSpeedChart.
TclSpeedChart *SpeedChart();
// Forgets the chart (the main window owns and frees it). For the program's end and tests.
void ForgetSpeedChart();

// Width: the main window's client width - 32; height 200.
void LayoutSpeedChart();
// Start of a run: no data, laid out, shown, grid drawn.
void ResetSpeedChart();
// The result page's Close.
void HideSpeedChart();
// Window resize: only when visible, laid out and drawn again.
void RelayoutSpeedChart();
bool SpeedChartHasData();
// First byte update of a run: laid out, Begin (total), shown.
void BeginSpeedChart(uint64_t total);
// 100 when done >= total (so also for a total of 0), else done x 100 / total.
float PercentOf(uint64_t total, uint64_t done);
// A sample of bytes / seconds at position; nothing when bytes or seconds are not positive.
void AddSpeedSample(float seconds, uint64_t position, uint64_t bytes);
// AddSpeedSample, then Redraw in any case.
void AddSpeedSampleAndRedraw(float seconds, uint64_t position, uint64_t bytes);
// A last sample at position (speed 0 when seconds are not positive), then Redraw.
void AddEndSpeedSample(float seconds, uint64_t position, uint64_t bytes);
