#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

// A colour as the settings file and the menu commands know it: 0x00BBGGRR for
// a plain colour, or, with the top bit set, a system colour whose low byte is
// the system-colour index. System colours are looked up in the current palette
// every time they are drawn, so they follow the desktop's colour scheme.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
inline constexpr TColor clInactiveCaptionText = static_cast<TColor>(0x80000013u);

inline constexpr bool IsSystemColor(TColor c) {
    return c < 0;
}

// The colour as it is drawn now: a system colour resolved in `palette`.
QColor ColorToQColor(TColor color, const QPalette& palette);
// The plain 0x00BBGGRR value of what `color` looks like now.
TColor ColorToRGB(TColor color, const QPalette& palette);
// A plain colour value from an on-screen colour (alpha dropped).
TColor QColorToColor(const QColor& color);
