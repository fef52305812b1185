// Basic value types, sets and event signatures of the window layer.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

// 0x00BBGGRR colour value.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clBtnFace = 0xF0F0F0;
constexpr TColor clNone = 0x1FFFFFFF;

// Cursor ids (16-bit signed): 0 is the default (the parent's) cursor.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// Anchor set (bit mask).
using TAnchors = uint8_t;
constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft };
enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

// Shift state (bit mask) of a mouse or key event.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;

// Font style set (bit mask).
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

using TNotifyEvent = std::function<void(TObject *sender)>;
using TMouseEvent =
    std::function<void(TObject *sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject *sender, TShiftState shift, int x, int y)>;
using TCloseQueryEvent = std::function<void(TObject *sender, bool &canClose)>;
using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;
using TKeyPressEvent = std::function<void(TObject *sender, wchar_t &key)>;

// Size limits of a control; 0 means no limit.
struct TSizeConstraints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
    // Returns the width clamped to the limits.
    int ClampWidth(int w) const
    {
        if (MaxWidth > 0 && w > MaxWidth)
            w = MaxWidth;
        if (w < MinWidth)
            w = MinWidth;
        return w < 0 ? 0 : w;
    }
    // Returns the height clamped to the limits.
    int ClampHeight(int h) const
    {
        if (MaxHeight > 0 && h > MaxHeight)
            h = MaxHeight;
        if (h < MinHeight)
            h = MinHeight;
        return h < 0 ? 0 : h;
    }
};

// An 8-bit text of the ANSI code page as UTF-16; empty for null.
inline std::wstring WidenAnsi(const char *s)
{
    std::wstring out;
    if (!s)
        return out;
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 1)
        return out;
    out.resize(static_cast<size_t>(n - 1));
    MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
    return out;
}
