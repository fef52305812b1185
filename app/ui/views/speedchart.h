// The speed chart: the copy speed over the byte range of a run. The x axis is the byte
// position from 0 to the run's total, the y axis the speed; the part already copied is
// tinted, the speed history is a filled area, a grid lies over it and a line with a text
// marks the current speed. The control draws nothing itself: it places a sibling image whose
// bitmap is the drawing surface and a sibling label for the speed text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/classlib.h"

class TclSpeedChart : public TControl {
public:
    // Colour white; background 0xFFFFFF, frame 0, grid 0x808080, speed line 0, progress fill
    // 0x00FF00, speed area 0xFF0000; no parts, no samples.
    explicit TclSpeedChart(TComponent *owner);

    // Creates the image and the label (owned by the chart's owner), then the n sample slots;
    // false when anything fails.
    bool CreateParts(uint32_t n);
    // n sample slots and n + 3 polygon points; false for n = 0.
    bool AllocSamples(uint32_t n);

    // Parent of chart, image and label; with a parent also SetupLabel and BringToFront.
    void SetParent(TWinControl *parent) override;
    // Label transparent, empty, not auto-sized, right-justified.
    void SetupLabel();
    // Chart, image and label brought to the front in that order.
    void BringToFront() override;
    // Chart, image and label.
    void SetVisible(bool v) override;
    // Chart and image take the bounds, the image's bitmap the size; the label takes the left
    // and the width less 8 (its top is set when drawing).
    void SetBounds(int left, int top, int width, int height) override;
    // The chart takes no mouse; the image above it is what a user sees.
    bool HitTest(int x, int y) const override { return false; }

    void SetLabelFontHeight(int height);
    void SetLabelFontColour(TColor colour);

    // Speed, scale, total, position and bucket 0 (the samples stay as they are).
    void Reset();
    // Whether Begin ran since the last Reset (the scale is not 0).
    bool HasData() const { return scale != 0.0f; }
    // Scale 100 KiB per second, the run's total, position 0, bucket total / slots.
    void Begin(uint64_t total);
    // Fills the slots from the last position's slot up to the one after p's slot with the
    // speed, then position := p and SetCurrentSpeed.
    void AddSample(uint64_t p, float speed);
    // The current speed; raises the scale so that it lies at or below 80 % of the height.
    void SetCurrentSpeed(float speed);
    // Draws background, then (with data) progress, speed area, grid and speed line with its
    // text, or (without) the grid only, into the image.
    void Redraw();
    // "" for 0, "%f Bytes / s" below 1024, else K, M or G per second with two decimals (the
    // first step divides by 1024, the next ones by 1000).
    static std::string SpeedText(float speed);

    // Plot coordinates (W, H the chart's size): the scale lies at y = 1, speed 0 at H - 1 (0
    // when the arithmetic fails); position 0 at x = 1, the total and beyond at W - 1.
    int SpeedToY(float speed) const;
    int PositionToX(uint64_t p) const;

    TImage *image = nullptr;
    TLabel *label = nullptr;
    float scale = 0.0f;
    float currentSpeed = 0.0f;
    uint64_t bucket = 0;
    uint64_t total = 0;
    uint64_t position = 0;
    uint32_t sampleCount = 0;
    std::vector<POINT> points;
    std::vector<float> samples;
    TColor backgroundColour = 0xFFFFFF;
    TColor frameColour = 0x000000;
    TColor gridColour = 0x808080;
    TColor speedLineColour = 0x000000;
    TColor progressColour = 0x00FF00;
    TColor speedAreaColour = 0xFF0000;

private:
    void DrawBackground(TCanvas &canvas);
    void DrawProgress(TCanvas &canvas);
    void DrawSpeedArea(TCanvas &canvas);
    void DrawGrid(TCanvas &canvas);
    void DrawSpeedLine(TCanvas &canvas);
    void FitLabelHeight();

    TBitmapCanvas surface_;
    TBitmap drawn_;
};
