// The background brush that a system child control is painted with: one solid brush of
// the control's colour, made again when the colour changes.
#pragma once
#include <windows.h>
#include "classlib/types.h"

class TChildBrush {
public:
    ~TChildBrush() { Release(); }
    // Sets the text and background colours of dc and returns the brush of background.
    HBRUSH Apply(HDC dc, TColor text, TColor background)
    {
        SetTextColor(dc, text);
        SetBkColor(dc, background);
        if (!brush_ || color_ != background) {
            Release();
            brush_ = CreateSolidBrush(background);
            color_ = background;
        }
        return brush_;
    }
    void Release()
    {
        if (brush_)
            DeleteObject(brush_);
        brush_ = nullptr;
    }

private:
    HBRUSH brush_ = nullptr;
    TColor color_ = 0;
};
