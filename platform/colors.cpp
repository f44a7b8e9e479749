#include "platform/colors.h"

namespace {

// Windows' system-colour indices, mapped onto the roles of a Qt palette that
// play the same part on a Linux desktop.
QPalette::ColorRole RoleForIndex(int index) {
    switch (index) {
    case 1:  // desktop background
    case 12: // application workspace
        return QPalette::Dark;
    case 2:  // active caption
    case 13: // highlight
        return QPalette::Highlight;
    case 3:  // inactive caption
    case 10: // active border
    case 11: // inactive border
        return QPalette::Mid;
    case 4: // menu
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 21: // 3D dark shadow
        return QPalette::Shadow;
    case 7: // menu text
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlight text
        return QPalette::HighlightedText;
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 18: // button text
        return QPalette::ButtonText;
    case 19: // inactive caption text
        return QPalette::WindowText;
    case 20: // button highlight
        return QPalette::Light;
    case 22: // 3D light
        return QPalette::Midlight;
    case 23: // tooltip text
        return QPalette::ToolTipText;
    case 24: // tooltip background
        return QPalette::ToolTipBase;
    case 0:  // scroll bar
    case 15: // button face
    default:
        return QPalette::Button;
    }
}

} // namespace

QColor ColorToQColor(TColor color, const QPalette& palette) {
    if (IsSystemColor(color))
        return palette.color(QPalette::Active, RoleForIndex(color & 0xFF));
    const auto v = static_cast<std::uint32_t>(color);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor ColorToRGB(TColor color, const QPalette& palette) {
    return QColorToColor(ColorToQColor(color, palette));
}

TColor QColorToColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(std::uint32_t(rgb.red()) | (std::uint32_t(rgb.green()) << 8) |
                               (std::uint32_t(rgb.blue()) << 16));
}
