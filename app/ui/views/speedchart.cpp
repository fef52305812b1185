/*
 * Turns a run's byte positions and speeds into a picture. A run starts with Begin, which fixes the
 * scale and the bytes per slot; AddSample then writes the speed into the slots a step covered, and
 * Redraw paints them onto surface_ and hands a copy to the image. Painting reads the size and the
 * samples afresh, so a change of bounds or data shows only after the next Redraw. CreateParts must
 * come first, since without image and slots there is nothing to fill or show.
 */
#include "app/ui/views/speedchart.h"

#include <cmath>
#include <cstdio>

TclSpeedChart::TclSpeedChart(TComponent *owner) : TControl(owner) { SetColor(clWhite); }

// --- Building ---

bool TclSpeedChart::CreateParts(uint32_t n)
{
    // Existing parts are kept, so a second call only renews the slots. The parts belong to the
    // chart's owner, which is why nothing here deletes them.
    if (!image)
        image = new TImage(Owner());
    if (!label)
        label = new TLabel(Owner());
    return AllocSamples(n);
}

bool TclSpeedChart::AllocSamples(uint32_t n)
{
    if (n == 0)
        return false;
    samples.assign(n, 0.0f);
    // The three extra points close the speed area along the bottom edge; DrawSpeedArea may use one
    // point per slot before them.
    points.assign(n + 3, POINT{0, 0});
    sampleCount = n;
    return true;
}

void TclSpeedChart::SetParent(TWinControl *parent)
{
    TControl::SetParent(parent);
    if (image)
        image->SetParent(parent);
    if (label)
        label->SetParent(parent);
    if (parent) {
        SetupLabel();
        // Moving to a parent can change the stacking, so the order is set again: the label must
        // lie over the image or its text would be covered.
        BringToFront();
    }
}

void TclSpeedChart::SetupLabel()
{
    if (!label)
        return;
    label->SetTransparent(true);
    label->SetCaption(L"");
    label->SetAutoSize(false);
    label->SetAlignment(TAlignment::taRightJustify);
    FitLabelHeight();
}

void TclSpeedChart::FitLabelHeight()
{
    // Auto-size is off, so the height follows the font only through this call; SetLabelFontHeight
    // repeats it. One digit stands for the line height, as the caption may be empty.
    if (label)
        label->SetHeight(MeasureText(label->Font(), L"0", 0, 0).cy);
}

// --- Layout ---

void TclSpeedChart::BringToFront()
{
    TControl::BringToFront();
    if (image)
        image->BringToFront();
    if (label)
        label->BringToFront();
}

void TclSpeedChart::SetVisible(bool v)
{
    TControl::SetVisible(v);
    if (image)
        image->SetVisible(v);
    if (label)
        label->SetVisible(v);
}

void TclSpeedChart::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
    if (image) {
        image->SetBounds(left, top, width, height);
        // The drawing surface must match the control, because the drawing code takes its limits
        // from Width() and Height().
        surface_.SetSize(width, height);
    }
    if (label)
        label->SetBounds(left, label->Top(), width - 8, label->Height());
}

void TclSpeedChart::SetLabelFontHeight(int height)
{
    if (!label)
        return;
    label->Font().SetHeight(height);
    FitLabelHeight();
}

void TclSpeedChart::SetLabelFontColour(TColor colour)
{
    if (label)
        label->Font().SetColor(colour);
}

// --- Samples ---

void TclSpeedChart::Reset()
{
    currentSpeed = 0.0f;
    scale = 0.0f;
    total = 0;
    position = 0;
    bucket = 0;
}

void TclSpeedChart::Begin(uint64_t runTotal)
{
    scale = 102400.0f;
    total = runTotal;
    position = 0;
    // With 100 slots a total of 1000 gives 10 bytes per slot. A total of 50 gives 0, which
    // AddSample and its slot arithmetic treat as a special case.
    bucket = sampleCount ? runTotal / sampleCount : 0;
}

void TclSpeedChart::AddSample(uint64_t p, float speed)
{
    if (sampleCount == 0)
        return;
    // Bucket 0 means fewer bytes than slots: the whole range is filled, and no division takes
    // place.
    uint64_t first = 0, last = sampleCount - 1;
    if (bucket != 0) {
        first = position / bucket;
        // One slot beyond p is filled because DrawSpeedArea ends its curve there. With 10 bytes
        // per slot, a step from 0 to 25 fills slots 0 to 3, the next one to 40 fills slots 2 to 5.
        last = p / bucket + 1;
        if (last > sampleCount - 1)
            last = sampleCount - 1;
    }
    // A previous position at the total gives slot 100 of 100, so it is drawn back to the last
    // slot.
    if (first > last)
        first = last;
    for (uint64_t i = first; i <= last; ++i)
        samples[i] = speed;
    position = p;
    SetCurrentSpeed(speed);
}

void TclSpeedChart::SetCurrentSpeed(float speed)
{
    currentSpeed = speed;
    const float limit = scale * 0.8f;
    // The scale only grows here. From 102400 the limit is 81920; a speed of 163840 raises the
    // scale to 204800 and the line stays at 80 %.
    if (speed > limit)
        scale = speed / 0.8f;
}

// --- Coordinates ---

int TclSpeedChart::SpeedToY(float speed) const
{
    const int h = Height();
    // Speed 0 is taken out first, as 0 / 0 would not be a number before a scale is set. At height
    // 200, speed 0 gives y 199 and the full scale gives y 1.
    const double ratio = speed == 0.0f ? 0.0 : static_cast<double>(speed / scale);
    const double y = (h - 1) - (h - 2) * ratio;
    if (!std::isfinite(y) || y < INT32_MIN || y > INT32_MAX)
        return 0;
    return static_cast<int>(y);
}

int TclSpeedChart::PositionToX(uint64_t p) const
{
    const int w = Width();
    // This test also catches a total of 0, so the division below has a positive divisor. At width
    // 500, half the total gives x 249.
    if (p >= total)
        return w - 1;
    if (p == 0)
        return 1;
    const float x = static_cast<float>(static_cast<double>(p) * (w - 2) / static_cast<double>(total));
    return static_cast<int>(x);
}

std::string TclSpeedChart::SpeedText(float speed)
{
    char text[64];
    if (speed == 0.0f)
        return std::string();
    if (speed < 1024.0f) {
        std::snprintf(text, sizeof text, "%f Bytes / s", speed);
        return text;
    }
    // 1536 reads "1.50K / s"; 1024000 is 1000 K and already reads "1.00M / s".
    const float k = speed / 1024.0f;
    if (k < 1000.0f) {
        std::snprintf(text, sizeof text, "%.2fK / s", k);
        return text;
    }
    const float m = k / 1000.0f;
    if (m < 1000.0f)
        std::snprintf(text, sizeof text, "%.2fM / s", m);
    else
        std::snprintf(text, sizeof text, "%.2fG / s", m / 1000.0f);
    return text;
}

// --- Drawing ---

void TclSpeedChart::Redraw()
{
    if (label)
        label->Hide();
    TCanvas *canvas = surface_.Canvas();
    if (!canvas || !image)
        return;
    // The order is the layering: the area covers the progress tint, the grid lies over both and
    // the speed line comes last.
    DrawBackground(*canvas);
    if (!HasData()) {
        DrawGrid(*canvas);
    } else {
        DrawProgress(*canvas);
        DrawSpeedArea(*canvas);
        DrawGrid(*canvas);
        DrawSpeedLine(*canvas);
        if (label && Visible())
            label->Show();
    }
    surface_.CopyTo(drawn_);
    image->Picture().Assign(drawn_);
}

void TclSpeedChart::DrawBackground(TCanvas &canvas)
{
    canvas.Brush.Color = backgroundColour;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Pen.Color = frameColour;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Rectangle(0, 0, Width(), Height());
}

void TclSpeedChart::DrawProgress(TCanvas &canvas)
{
    const int x = PositionToX(position);
    if (x == 1)
        return;
    canvas.Brush.Color = progressColour;
    canvas.Pen.Color = progressColour;
    canvas.Rectangle(1, 1, x, Height() - 1);
}

void TclSpeedChart::DrawSpeedArea(TCanvas &canvas)
{
    if (sampleCount == 0)
        return;
    canvas.Brush.Color = speedAreaColour;
    canvas.Pen.Color = speedAreaColour;
    size_t k = 0;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        // The curve stops at the first slot at or past the position and is pinned to the position
        // itself. With 10 bytes per slot and position 25, slots 0 to 2 lie at 0, 10 and 20, and
        // slot 3 is drawn at 25.
        if (i == sampleCount - 1 || bucket * i >= position) {
            points[k++] = POINT{PositionToX(position), SpeedToY(samples[i])};
            break;
        }
        points[k++] = POINT{PositionToX(bucket * i), SpeedToY(samples[i])};
    }
    const int bottom = Height() - 1;
    points[k] = POINT{points[k - 1].x, bottom};
    points[k + 1] = POINT{1, bottom};
    points[k + 2] = POINT{1, points[0].y};
    canvas.Polygon(points.data(), static_cast<int>(k + 3));
}

void TclSpeedChart::DrawGrid(TCanvas &canvas)
{
    const int w = Width(), h = Height();
    canvas.Pen.Color = gridColour;
    // Whole pixels only: at 500 x 200 the cells are 49 x 39, and the remainder widens the last
    // column and row.
    const int dy = (h - 2) / 5, dx = (w - 2) / 10;
    for (int j = 1; j <= 4; ++j) {
        canvas.MoveTo(1, dy * j);
        canvas.LineTo(w - 1, dy * j);
    }
    for (int j = 1; j <= 9; ++j) {
        canvas.MoveTo(dx * j, 1);
        canvas.LineTo(dx * j, h - 1);
    }
}

void TclSpeedChart::DrawSpeedLine(TCanvas &canvas)
{
    canvas.Brush.Color = speedLineColour;
    canvas.Pen.Color = speedLineColour;
    const int y = SpeedToY(currentSpeed);
    canvas.MoveTo(1, y);
    canvas.LineTo(Width() - 1, y);
    if (!label)
        return;
    const std::string text = SpeedText(currentSpeed);
    label->SetCaption(std::wstring(text.begin(), text.end()));
    // The label is a sibling, so the chart's own top is added. The text sits 2 pixels above the
    // line, in the space the 80 % rule leaves.
    label->SetTop(Top() + y - label->Height() - 2);
}
