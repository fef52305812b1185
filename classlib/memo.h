// A multi-line text box (a system edit control); read-only on request.
#pragma once
#include <string>
#include "classlib/childbrush.h"
#include "classlib/controls.h"

enum class TScrollStyle : uint8_t { ssNone, ssVertical };

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent *owner);
    // The whole text; lines end in CR LF.
    std::wstring Text() const;
    // Replaces the text and scrolls to its beginning.
    void SetText(const std::wstring &text);
    void Clear() { SetText(std::wstring()); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle s);
    // Number of lines as the box wraps them, and the first one shown (0 without a window).
    int LineCount() const;
    int FirstVisibleLine() const;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void CreateHandleForParent() override;
    HBRUSH ChildColors(HDC dc) override;

private:
    std::wstring text_;
    bool readOnly_ = false;
    TScrollStyle scrollBars_ = TScrollStyle::ssNone;
    TChildBrush brush_;
};
