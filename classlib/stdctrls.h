// Standard controls: label, shape, image (windowless) and the list box (a system control).
#pragma once
#include <string>
#include <vector>
#include "classlib/controls.h"
#include "classlib/itemlist.h"
#include "classlib/picture.h"

// Text label; takes its parent's colour when parented. Accelerator prefixes are never interpreted ('&' is shown as it is).
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent *owner);
    void SetParent(TWinControl *parent) override;
    void SetCaption(const std::wstring &text) override;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout l);
    void Paint(TCanvas &canvas) override;

protected:
    void FontChanged() override;
    void TextChanged() override;
    // Resizes to the text when AutoSize is on.
    void AdjustBounds();
    UINT TextFlags() const;

private:
    bool transparent_ = false, autoSize_ = true, wordWrap_ = false;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
};

enum class TShapeType : uint8_t { stRectangle, stEllipse };

// A rectangle or ellipse outlined with the pen and filled with the brush.
class TShape : public TGraphicControl {
public:
    explicit TShape(TComponent *owner);
    const TPen &Pen() const { return pen_; }
    const TBrush &Brush() const { return brush_; }
    void SetPen(const TPen &p)
    {
        pen_ = p;
        Invalidate();
    }
    void SetBrush(const TBrush &b)
    {
        brush_ = b;
        Invalidate();
    }
    void SetPenColor(TColor c)
    {
        pen_.Color = c;
        Invalidate();
    }
    void SetPenWidth(int w)
    {
        pen_.Width = w < 0 ? 0 : w;
        Invalidate();
    }
    void SetBrushColor(TColor c)
    {
        brush_.Color = c;
        Invalidate();
    }
    void SetBrushStyle(TBrushStyle s)
    {
        brush_.Style = s;
        Invalidate();
    }
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType s)
    {
        shape_ = s;
        Invalidate();
    }
    void Paint(TCanvas &canvas) override;
    // With a clear brush only the outline takes the mouse (a frame lets clicks through).
    bool HitTest(int x, int y) const override;

private:
    TPen pen_;
    TBrush brush_;
    TShapeType shape_ = TShapeType::stRectangle;
};

// Shows a picture; AutoSize takes the picture's size, Stretch fills the control, and
// Transparent keys out the bottom-left colour of a picture without alpha.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent *owner);
    TPicture &Picture() { return picture_; }
    const TPicture &Picture() const { return picture_; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v)
    {
        stretch_ = v;
        Invalidate();
    }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v)
    {
        center_ = v;
        Invalidate();
    }
    void Paint(TCanvas &canvas) override;
    // The picture as it is painted (after transparency keying).
    const TBitmap &ShownBitmap() const { return shown_; }

private:
    void PictureChanged();
    TPicture picture_;
    TBitmap shown_;
    bool autoSize_ = false, stretch_ = false, transparent_ = false, center_ = false;
};

// A list of text lines, each carrying an object, with one selected line.
// The lines and the selection are those of TItemListControl.
class TListBox : public TItemListControl {
public:
    explicit TListBox(TComponent *owner);
    TNotifyEvent OnDblClick;

protected:
    void CreateHandleForParent() override;
    void CommandNotify(WORD code) override;
};
