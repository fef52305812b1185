// Containers and dividers: the panel (a window that hosts child controls) and the splitter
// that moves the boundary between an aligned control and the rest of its parent.
#pragma once
#include "classlib/controls.h"

enum class TBorderStyle : uint8_t { bsNone, bsSingle };

// A child window that hosts controls (windowed and windowless) and paints its colour; with
// BorderStyle single it has a one-pixel black frame around its client area.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent *owner);
    TBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TBorderStyle b);
    int ClientWidth() const override;
    int ClientHeight() const override;

protected:
    void CreateHandleForParent() override;

private:
    int BorderWidth() const { return border_ == TBorderStyle::bsSingle ? 1 : 0; }
    TBorderStyle border_ = TBorderStyle::bsNone;
};

// A windowless bar between a control aligned to the left (or right) and the rest of the
// parent. Dragging it resizes that control; neither side becomes smaller than MinSize, so a
// pane never collapses.
class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TComponent *owner);
    int MinSize = 30;
    // The control the splitter resizes: the visible sibling with the same alignment that ends
    // where the splitter begins; null when there is none.
    TControl *ResizedControl() const;
    // Moves the boundary so the resized control becomes width wide (limited to keep both
    // sides at MinSize); returns the width it got.
    int MoveTo(int width);
    TNotifyEvent OnMoved;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void Paint(TCanvas &canvas) override;

private:
    bool dragging_ = false;
    int downX_ = 0, downWidth_ = 0;
    TControl *resized_ = nullptr;
};
